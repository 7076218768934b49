// The process-wide words that say how far initialisation and execution have come. Each is atomic on its own; the
// exports are not serialised against each other.
#pragma once

#include <cstdint>

namespace orvane {

// The parts of the library, as the bits of the mode word name them.
enum class Mode : uint32_t {
    Kernel = 0x1,
    User = 0x2,
    Tdt = 0x4,
};

// The mode word: the low half of the flags of the last initialisation, also of one that failed.
uint32_t GetInitFlag();
void SetInitFlag(uint32_t initFlag);
bool IsModeSelected(Mode mode);

enum class StateFlag {
    Initialized,
    KmInitialized,
    UmInitialized,
    KmStarted,
    UmStarted,
    Buffering,
    InDetach,
    ProcessTerminating,
    Windows8OrLater,
    Count,
};

bool IsSet(StateFlag flag);
void SetState(StateFlag flag, bool value);

bool IsOrvaneInitialized();

// The word g_bStartExecuteTDT as it stands.
uint32_t GetStartExecuteTDT();
// Logs the word, and is false while the library is not initialised.
bool IsTDTStarted();
void SetTDTStarted(uint8_t value);

// The setting SkipInitDriver as the last initialisation read it: the library is not registered with the driver.
bool IsDriverInitSkipped();
void SetSkipInitDriver(uint32_t value);

// Which of the three kinds of client this process is: 0, 1 or 2, and kNoInstance before the first initialisation.
constexpr int kNoInstance = 8;
int GetInstanceIndex();
void SetInstanceIndex(int index);

// The process id of the local security authority, as initialisation found it.
uint32_t GetLsaProcessId();
void SetLsaProcessId(uint32_t processId);

} // namespace orvane
