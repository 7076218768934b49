// The object that holds a snapshot in the client's memory. Its address is the handle that the client gets.
#pragma once

#include <orvane/utility.h>

#include <memory>
#include <optional>
#include <span>

namespace orvane::utility {

constexpr uint32_t kMaxSnapshotClasses = 32;

// The driver's answer to an open request.
struct SnapshotHeader {
    uint32_t classCount;
    uint32_t classIds[kMaxSnapshotClasses];
    uint32_t entryCounts[kMaxSnapshotClasses];
    uint32_t cursors[kMaxSnapshotClasses];
};
ORVANE_ASSERT_SIZE(SnapshotHeader, 388);

struct Snapshot {
    uint32_t headMagic;
    SnapshotHeader header;
    QNCL_CLASS_DESCRIPTOR* descriptors;
    uint8_t* classEntries[kMaxSnapshotClasses];
    uint8_t* entries;
    uint32_t entryCount;
    uint32_t entrySize;
    uint32_t tailMagic;
    uint32_t reserved;

    // The class's index in the header.
    [[nodiscard]] std::optional<size_t> FindClass(uint32_t classId) const;

    template <typename Entry>
    [[nodiscard]] std::span<Entry> Entries() const
    {
        return {reinterpret_cast<Entry*>(entries), entryCount};
    }

    template <typename Entry>
    [[nodiscard]] std::span<Entry> EntriesOfClass(size_t index) const
    {
        return {reinterpret_cast<Entry*>(classEntries[index]), header.entryCounts[index]};
    }
};
ORVANE_ASSERT_SIZE(Snapshot, 680);
ORVANE_ASSERT_OFFSET(Snapshot, tailMagic, 672);

struct SnapshotDeleter {
    void operator()(Snapshot* snapshot) const;
};
using SnapshotPtr = std::unique_ptr<Snapshot, SnapshotDeleter>;

// With zeroed descriptors and entries; null when there is no memory for them. The class count must be within its limit.
SnapshotPtr _AllocSnapshot(const SnapshotHeader& header, uint32_t entrySize);

// Moves the class's cursor and returns the entry, which stays in the snapshot. Null leaves the reason in the last
// error.
const void* _SnapshotNextEntry(HANDLE handle, uint32_t entrySize, uint32_t classId, bool first);

} // namespace orvane::utility
