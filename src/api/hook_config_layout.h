// The two sections of the hook modules' configuration, as they lie in memory. Every process on the machine can write to
// them, so nothing that is read back from them is ever used as an offset or a size.
#pragma once

#include <orvane/base.h>

#include <array>
#include <atomic>

namespace orvane {

// A word that other processes use at the same time.
template <typename T = uint32_t>
using SharedWord = std::atomic<T>;
static_assert(SharedWord<>::is_always_lock_free);

enum class UMHCfgState : uint32_t {
    Initialized,
    Changing,
    Started,
    Stopped,
};

template <typename Data>
struct UMHCfgNode {
    uint32_t ulDataSize;
    uint32_t ulDataOffset; // from the start of the node
    Data data;
};

constexpr uint32_t kEventTypeCount = 336;

struct EventSendRow {
    uint32_t eventType;
    SharedWord<> sendWord; // four bits for each instance
    uint32_t flagA;
    uint32_t flagB;
};
ORVANE_ASSERT_SIZE(EventSendRow, 16);

struct UMHConfigSection {
    SharedWord<UMHCfgState> state;
    uint32_t nodeCount;
    uint32_t nodeOffsetsOffset;
    std::array<uint32_t, 4> nodeOffsets;
    uint32_t reserved28;
    UMHCfgNode<std::array<EventSendRow, kEventTypeCount>> eventSend;
    UMHCfgNode<std::array<SharedWord<>, 8>> instanceWords;
    UMHCfgNode<uint32_t> bufferSize;
    uint32_t reserved5468;
    UMHCfgNode<std::array<uint8_t, 4096>> exclusions;
};
ORVANE_ASSERT_SIZE(UMHConfigSection, 5480 + 4096);
ORVANE_ASSERT_OFFSET(UMHConfigSection, nodeOffsets, 12);
ORVANE_ASSERT_OFFSET(UMHConfigSection, eventSend, 32);
ORVANE_ASSERT_OFFSET(UMHConfigSection, instanceWords, 5416);
ORVANE_ASSERT_OFFSET(UMHConfigSection, bufferSize, 5456);
ORVANE_ASSERT_OFFSET(UMHConfigSection, exclusions, 5472);

enum class Config2State : uint32_t {
    Filling = 1,
    Ready = 2,
};

constexpr uint32_t kConfig2EntryCount = 10;
constexpr uint32_t kNoActiveBuffer = 0xFFFFFFFF;

// A buffer is a section of its own, named after its data length, the entry's number and its own.
struct Config2Entry {
    uint32_t number;
    SharedWord<> activeBuffer;
    struct {
        uint32_t sectionSize;
        uint32_t dataLength;
    } buffers[2];
};
ORVANE_ASSERT_SIZE(Config2Entry, 24);

struct ShareMemoryConfig2 {
    SharedWord<Config2State> state;
    Config2Entry entries[kConfig2EntryCount];
    uint8_t reserved244[3852];
};
ORVANE_ASSERT_SIZE(ShareMemoryConfig2, 4096);
ORVANE_ASSERT_OFFSET(ShareMemoryConfig2, entries, 4);

} // namespace orvane
