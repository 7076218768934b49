// Takes snapshots: the driver collects one under a key, and the library fetches it class by class and has it dropped.

#include "driveraccess/utility/path_conversion.h"
#include "driveraccess/utility/request.h"
#include "driveraccess/utility/snapshot.h"
#include "driveraccess/utility/snapshot_entries.h"
#include "driveraccess/utility/volume_table.h"
#include "foundation/text.h"

#include <cstring>

namespace orvane::utility {
namespace {

constexpr uint64_t kNoSnapshotKey = UINT64_MAX;
constexpr uint32_t kLastModuleSelector = 2;

// Converts a kernel path in its field. Returns what an offset into it moves by, modulo 2^32: the length that the
// conversion reports, less the former one.
template <typename Char, typename Convert>
uint32_t ConvertPathField(Char (&field)[kEntryTextChars], Convert convert)
{
    TerminatedText<Char> path(field);
    uint32_t length = kEntryTextChars;
    if (!convert(path.text, path.text, &length)) {
        return 0;
    }
    const size_t formerLength = TextOf(field).size();
    std::copy_n(path.text, kEntryTextChars, field);
    return static_cast<uint32_t>(std::min<size_t>(length, kEntryTextChars) - formerLength);
}

void FinishNarrowEntries(Snapshot& snapshot)
{
    for (NarrowEntry& entry : snapshot.Entries<NarrowEntry>()) {
        entry.pathOffset = static_cast<uint16_t>(entry.pathOffset + ConvertPathField(entry.path, _NtPathToDosPathA));
    }
}

void FinishFileEntries(Snapshot& snapshot)
{
    for (FileEntry& entry : snapshot.Entries<FileEntry>()) {
        entry.pathOffset += ConvertPathField(entry.path, QNCL_GetDosPathFromNtPath);
    }
}

void FinishModuleEntries(Snapshot& snapshot)
{
    for (ModuleEntry& entry : snapshot.Entries<ModuleEntry>()) {
        entry.differenceFlags = 0;
        ConvertPathField(entry.path, QNCL_GetDosPathFromNtPath);
    }
}

// Flags the entries of class A that class B lacks, provided that A ranks higher and B is not empty.
void _MarkSnapshotDifferences(Snapshot& snapshot, uint32_t classA, uint32_t classB, uint32_t flag)
{
    const std::optional<size_t> a = snapshot.FindClass(classA);
    const std::optional<size_t> b = snapshot.FindClass(classB);
    if (!a || !b || snapshot.header.entryCounts[*b] == 0 ||
        snapshot.descriptors[*a].Rank <= snapshot.descriptors[*b].Rank) {
        return;
    }

    for (ModuleEntry& entry : snapshot.EntriesOfClass<ModuleEntry>(*a)) {
        const auto isSame = [&entry](const ModuleEntry& other) {
            return other.id == entry.id && EqualsNoCase(TextOf(other.path), TextOf(entry.path));
        };
        if (std::ranges::none_of(snapshot.EntriesOfClass<ModuleEntry>(*b), isSame)) {
            entry.differenceFlags |= flag;
        }
    }
}

void FinishAllModuleEntries(Snapshot& snapshot)
{
    FinishModuleEntries(snapshot);
    _MarkSnapshotDifferences(snapshot, 0, 1, QNCL_MISSING_FROM_CLASS_1);
    _MarkSnapshotDifferences(snapshot, 2, 0, QNCL_MISSING_FROM_CLASS_0);
    _MarkSnapshotDifferences(snapshot, 2, 1, QNCL_MISSING_FROM_CLASS_1);
}

struct SnapshotKind {
    GeneralCode open;
    GeneralCode fetch;
    GeneralCode close;
    uint32_t entrySize;
    void (*finish)(Snapshot&) = nullptr;
    bool hasDescriptors = false;
    bool survivesFailedFetch = false;
};

using enum GeneralCode;

constexpr SnapshotKind kAllModules = {
    .open = OpenAllModules,
    .fetch = FetchModules,
    .close = CloseModules,
    .entrySize = sizeof(ModuleEntry),
    .finish = FinishAllModuleEntries,
    .hasDescriptors = true,
};
constexpr SnapshotKind kSelectedModules = {
    .open = OpenSelectedModules,
    .fetch = FetchModules,
    .close = CloseModules,
    .entrySize = sizeof(ModuleEntry),
    .finish = FinishModuleEntries,
    .hasDescriptors = true,
};
constexpr SnapshotKind kNarrow = {OpenNarrow, FetchNarrow, CloseNarrow, sizeof(NarrowEntry), FinishNarrowEntries};
constexpr SnapshotKind kFiles = {OpenFiles, FetchFiles, CloseFiles, sizeof(FileEntry), FinishFileEntries};
constexpr SnapshotKind kDetails = {OpenDetails, FetchDetails, CloseDetails, sizeof(DetailEntry)};
constexpr SnapshotKind kKeyed = {
    .open = OpenKeyed,
    .fetch = FetchKeyed,
    .close = CloseKeyed,
    .entrySize = sizeof(KeyedEntry),
    .survivesFailedFetch = true,
};

// A failure leaves the buffer zeroed.
bool Fetch(GeneralCode code, uint64_t key, uint32_t classId, void* buffer, uint32_t length)
{
    if (!IsConnected()) {
        return Fail(ERROR_NOT_READY);
    }
    if (key == 0 && code != FetchClassDescriptor) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    QNSAL_GENERAL_REQUEST request = {.Code = code, .Length = length, .Key = key, .Selector = classId, .Buffer = buffer};
    if (!TryPerform(request)) {
        std::memset(buffer, 0, length);
        return false;
    }
    return true;
}

bool FetchClasses(const SnapshotKind& kind, uint64_t key, Snapshot& snapshot)
{
    for (size_t index = 0; index < snapshot.header.classCount; ++index) {
        const uint32_t classId = snapshot.header.classIds[index];
        const uint32_t length = snapshot.header.entryCounts[index] * kind.entrySize;
        if (kind.hasDescriptors &&
            !Fetch(FetchClassDescriptor, key, classId, &snapshot.descriptors[index], sizeof(QNCL_CLASS_DESCRIPTOR))) {
            return false;
        }
        if (length != 0 && !Fetch(kind.fetch, key, classId, snapshot.classEntries[index], length)) {
            return false;
        }
    }
    return true;
}

// Null leaves the reason in the last error.
SnapshotPtr CopyFromDriver(const SnapshotKind& kind, uint32_t selector)
{
    SnapshotHeader header = {};
    QNSAL_GENERAL_REQUEST open = {.Code = kind.open, .Length = sizeof(header), .Selector = selector, .Buffer = &header};
    if (!Report(Perform(open)) || open.Key == kNoSnapshotKey) {
        return nullptr;
    }
    const ScopeExit dropDriverCopy([&] {
        QNSAL_GENERAL_REQUEST close = {.Code = kind.close, .Key = open.Key};
        Send(close);
    });

    if (header.classCount > kMaxSnapshotClasses) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    SnapshotPtr snapshot = _AllocSnapshot(header, kind.entrySize);
    if (!snapshot) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (!FetchClasses(kind, open.Key, *snapshot) && !kind.survivesFailedFetch) {
        return nullptr;
    }
    return snapshot;
}

HANDLE TakeSnapshot(const SnapshotKind& kind, uint32_t selector = 0)
{
    if (!IsConnected()) {
        return FailHandle(ERROR_NOT_READY);
    }
    SnapshotPtr snapshot = CopyFromDriver(kind, selector);
    if (!snapshot) {
        return INVALID_HANDLE_VALUE;
    }
    if (kind.finish) {
        kind.finish(*snapshot);
    }
    return snapshot.release();
}

HANDLE _CreateModuleSnapshot(uint32_t selector)
{
    if (!IsConnected()) {
        return FailHandle(ERROR_NOT_READY);
    }
    if (selector > kLastModuleSelector && selector != QNCL_ALL_CLASSES) {
        return FailHandle(ERROR_INVALID_PARAMETER);
    }
    SendVolumeTable();
    return TakeSnapshot(selector == QNCL_ALL_CLASSES ? kAllModules : kSelectedModules, selector);
}

} // namespace
} // namespace orvane::utility

using namespace orvane::utility;

HANDLE QNCL_CreateModuleSnapshot()
{
    return _CreateModuleSnapshot(QNCL_ALL_CLASSES);
}

HANDLE QNCL_CreateModuleSnapshotEx(uint32_t selector)
{
    return _CreateModuleSnapshot(selector);
}

HANDLE QNCL_CreateNarrowSnapshot()
{
    return TakeSnapshot(kNarrow);
}

HANDLE QNCL_CreateFileSnapshot()
{
    return TakeSnapshot(kFiles);
}

HANDLE QNCL_CreateDetailSnapshot()
{
    return TakeSnapshot(kDetails);
}

HANDLE QNCL_CreateKeyedSnapshot(uint64_t key)
{
    return TakeSnapshot(kKeyed, static_cast<uint32_t>(key));
}
