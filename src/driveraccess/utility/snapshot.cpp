#include "driveraccess/utility/snapshot.h"

#include "driveraccess/utility/request.h"
#include "foundation/guard.h"

#include <algorithm>
#include <atomic>
#include <numeric>

namespace orvane::utility {
namespace {

constexpr uint32_t kHeadMagic = 0x12345678;
constexpr uint32_t kTailMagic = 0x87654321;

enum class Probe {
    Snapshot,
    SomethingElse,
    Unreadable,
};

Probe ProbeHandle(HANDLE handle)
{
    Snapshot copy;
    if (GuardedCopy(&copy, handle, sizeof(copy))) {
        return Probe::Unreadable;
    }
    return copy.headMagic == kHeadMagic && copy.tailMagic == kTailMagic ? Probe::Snapshot : Probe::SomethingElse;
}

Snapshot* FindSnapshot(HANDLE handle)
{
    return ProbeHandle(handle) == Probe::Snapshot ? static_cast<Snapshot*>(handle) : nullptr;
}

bool AllocateClasses(Snapshot& snapshot)
{
    const auto counts = std::span(snapshot.header.entryCounts).first(snapshot.header.classCount);
    const size_t total = std::accumulate(counts.begin(), counts.end(), size_t{0});
    snapshot.descriptors = AllocateArray<QNCL_CLASS_DESCRIPTOR>(counts.size()).release();
    snapshot.entries = AllocateRequestBuffer<uint8_t>(total * snapshot.entrySize).release();
    if (!snapshot.descriptors || !snapshot.entries) {
        return false;
    }

    snapshot.entryCount = static_cast<uint32_t>(total);
    uint8_t* next = snapshot.entries;
    for (size_t index = 0; index < counts.size(); ++index) {
        snapshot.classEntries[index] = next;
        next += size_t{counts[index]} * snapshot.entrySize;
    }
    return true;
}

const void* NoEntry(DWORD error)
{
    SetLastError(error);
    return nullptr;
}

bool _FreeSnapshot(HANDLE handle)
{
    const Probe probe = IsHandle(handle) ? ProbeHandle(handle) : Probe::SomethingElse;
    if (probe == Probe::Unreadable) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if (probe == Probe::SomethingElse) {
        return false;
    }
    SnapshotDeleter()(static_cast<Snapshot*>(handle));
    return true;
}

} // namespace

std::optional<size_t> Snapshot::FindClass(uint32_t classId) const
{
    const auto ids = std::span(header.classIds).first(header.classCount);
    const auto found = std::ranges::find(ids, classId);
    return found != ids.end() ? std::optional<size_t>(found - ids.begin()) : std::nullopt;
}

void SnapshotDeleter::operator()(Snapshot* snapshot) const
{
    const LastErrorKeeper keeper;
    std::free(snapshot->descriptors);
    std::free(snapshot->entries);

    // A stale handle must not pass for a snapshot, and the compiler would drop plain stores to a dying block.
    SecureZeroMemory(snapshot, sizeof(*snapshot));
    std::free(snapshot);
}

SnapshotPtr _AllocSnapshot(const SnapshotHeader& header, uint32_t entrySize)
{
    SnapshotPtr snapshot(AllocateArray<Snapshot>(1).release());
    if (!snapshot) {
        return nullptr;
    }
    *snapshot = {.headMagic = kHeadMagic, .header = header, .entrySize = entrySize, .tailMagic = kTailMagic};
    if (header.classCount != 0 && !AllocateClasses(*snapshot)) {
        return nullptr;
    }
    return snapshot;
}

const void* _SnapshotNextEntry(HANDLE handle, uint32_t entrySize, uint32_t classId, bool first)
{
    if (!IsConnected()) {
        return NoEntry(ERROR_NOT_READY);
    }
    // No two kinds have entries of the same size.
    Snapshot* snapshot = FindSnapshot(handle);
    if (!snapshot || snapshot->entrySize != entrySize) {
        return NoEntry(ERROR_INVALID_PARAMETER);
    }
    const std::optional<size_t> index = snapshot->FindClass(classId);
    if (!index) {
        return NoEntry(ERROR_NOT_SUPPORTED);
    }

    // The cursor is read once, so that two threads on one class may repeat an entry but never pass the end.
    const std::atomic_ref cursor(snapshot->header.cursors[*index]);
    const uint32_t position = first ? 0 : cursor.load();
    if (position >= snapshot->header.entryCounts[*index]) {
        return NoEntry(ERROR_NO_MORE_ITEMS);
    }
    cursor = position + 1;
    return snapshot->classEntries[*index] + size_t{position} * entrySize;
}

} // namespace orvane::utility

using namespace orvane::utility;

BOOL QNCL_GetClassDescriptor(HANDLE handle, QNCL_CLASS_DESCRIPTOR* descriptor, uint32_t classId)
{
    if (!IsConnected()) {
        return Fail(ERROR_NOT_READY);
    }
    if (!descriptor) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if (!handle) {
        return FALSE;
    }
    const Snapshot* snapshot = FindSnapshot(handle);
    if (!snapshot) {
        return Fail(ERROR_INVALID_PARAMETER);
    }

    const std::optional<size_t> index = snapshot->FindClass(classId);
    if (index) {
        *descriptor = snapshot->descriptors[*index];
    }
    return index.has_value();
}

BOOL QNCL_FreeModuleSnapshot(HANDLE snapshot)
{
    return _FreeSnapshot(snapshot);
}

BOOL QNCL_FreeNarrowSnapshot(HANDLE snapshot)
{
    return _FreeSnapshot(snapshot);
}

BOOL QNCL_FreeFileSnapshot(HANDLE snapshot)
{
    return _FreeSnapshot(snapshot);
}

BOOL QNCL_FreeDetailSnapshot(HANDLE snapshot)
{
    return _FreeSnapshot(snapshot);
}

BOOL QNCL_FreeKeyedSnapshot(HANDLE snapshot)
{
    return _FreeSnapshot(snapshot);
}
