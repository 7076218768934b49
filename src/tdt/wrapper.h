// The one owner of the external TDT module: loads it on demand, carries it through its states and sends its commands.
#pragma once

#include "tdt/product_services.h"

#include <orvane/tdt.h>

#include <string>
#include <string_view>

namespace orvane {

enum class TDTVersionKind {
    Pattern,
    Module,
    Tdt,
    DriverImage, // the only one that needs no loaded module
};

enum class TDTExceptionOperation {
    Add,
    Delete,
    Reset,
};

// QueryFlags
constexpr uint8_t kTdtReferenceFailed = 0x1;
constexpr uint8_t kTdtStatusCommandFailed = 0x2;

struct TDTInformation {
    uint32_t StopCode;
    uint32_t FailCount;
    uint32_t FailCountThreshold;
    uint32_t BsodLoopPreventionSwitch;
    uint32_t AutoResetSeconds;
    bool StoppedByThreshold;
    bool ModuleFlag;
    uint32_t ServiceState;
    uint32_t WrapperState;
    uint8_t QueryFlags;
};

// The states are the TDT_STATE_ numbers, and are compared by their order. Any thread may take references and send
// commands; a command that finds the module unloaded loads it for its own duration. The set-up is for WrapperUser to
// change, and Init, Deinit, Start and Stop are for the holder of a reference. Those that store or hand out a text, and
// GetTDTInformation, may throw for lack of memory.
class CTDTWrapper {
public:
    virtual ~CTDTWrapper() = default;

    virtual bool SetCallbacks(const TDTProductCallbacks& callbacks) = 0;
    virtual bool ClearCallbacks() = 0;
    virtual bool SetWorkingFolder(std::wstring_view folder) = 0;
    virtual bool LoadTDT() = 0;
    virtual void ReleaseTDT() = 0;
    virtual void BuildPaths() = 0;
    virtual bool CheckImage() = 0;

    virtual bool Init() = 0;
    virtual void Deinit() = 0;
    virtual bool Start() = 0;
    virtual bool Stop() = 0;

    // With a pattern file, the pattern version is that file's and not the one in use.
    virtual bool GetVersion(TDTVersionKind kind, std::string& version, std::wstring_view patternFile) = 0;
    virtual bool GetStatus(uint32_t& status) = 0;
    virtual bool ExceptionByPID(TDTExceptionOperation operation, uint32_t processId) = 0;
    virtual bool SetDebugLevel(uint32_t logLevel) = 0;
    virtual bool GetTDTInformation(TDTInformation& information) = 0;
    virtual bool ResetDriverStatus() = 0;
    virtual bool SetFailureCountThreshold(uint32_t threshold) = 0;
    virtual bool SetBsodLoopPreventionSwitch(bool on) = 0;
    virtual bool SetAutoReset(uint32_t seconds) = 0;
    virtual bool QueryString(std::string& text) = 0;

    // False for a module that is only there for another thread's command, and may be gone the next moment.
    virtual bool IsLoaded() = 0;
    virtual bool IsState(uint32_t state) = 0;
    virtual bool SetConfigValue(std::string_view name, uint32_t value, uint32_t extra) = 0;
    virtual bool SetConfigStrings(std::string_view first, std::string_view second) = 0;
    virtual bool GetState(uint32_t& state) = 0;
};

CTDTWrapper& GetTDTWrapper();

} // namespace orvane
