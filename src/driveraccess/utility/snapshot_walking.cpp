// Walks snapshots, and turns the driver's entries into the records that clients get.

#include "driveraccess/utility/request.h"
#include "driveraccess/utility/snapshot.h"
#include "driveraccess/utility/snapshot_entries.h"

#include <bit>
#include <cstring>

namespace orvane::utility {
namespace {

// A wide text is copied with whatever follows its terminator.
template <size_t Size, size_t FieldSize>
void CopyText(wchar_t (&out)[Size], const wchar_t (&field)[FieldSize])
{
    static_assert(Size <= FieldSize);
    *std::copy_n(field, Size - 1, out) = L'\0';
}

template <size_t Size, size_t FieldSize>
void CopyText(char (&out)[Size], const char (&field)[FieldSize])
{
    std::fill(out + TextOf(field).copy(out, Size - 1), std::end(out), '\0');
}

// In seconds since 1970, and 0 when it cannot be read.
uint32_t ReadCreationTime(const wchar_t* path)
{
    constexpr int64_t kTicksBefore1970 = 116'444'736'000'000'000;
    constexpr int64_t kTicksPerSecond = 10'000'000;

    const HANDLE file =
        QNCL_CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 0;
    }
    const ScopeExit close([file] { QNCL_CloseFileWithOplock(file); });

    FILETIME created;
    if (!GetFileTime(file, &created, nullptr, nullptr)) {
        return 0;
    }
    const auto ticks = static_cast<int64_t>(std::bit_cast<uint64_t>(created) - kTicksBefore1970);
    return static_cast<uint32_t>(ticks / kTicksPerSecond);
}

void FillRecord(const ModuleEntry& entry, QNCL_MODULE_RECORD& record)
{
    record.Value = entry.value;
    record.Id = entry.id;
    record.DifferenceFlags = entry.differenceFlags;
    std::memcpy(record.Data, entry.data, sizeof(record.Data));
    record.DataEnd = 0;
    CopyText(record.Path, entry.path);
}

void FillRecord(const NarrowEntry& entry, QNCL_NARROW_RECORD& record)
{
    std::memcpy(record.Words, entry.words, sizeof(record.Words));
    std::memcpy(record.Values, entry.values, sizeof(record.Values));
    record.PathOffset = entry.pathOffset;
    CopyText(record.Text, entry.text);
    CopyText(record.Path, entry.path);
}

void FillRecord(const FileEntry& entry, QNCL_FILE_RECORD& record)
{
    std::memcpy(record.Values, entry.values, sizeof(record.Values));
    record.FirstNumber = entry.firstNumber;
    record.CreationTime = ReadCreationTime(TerminatedText(entry.path).text);
    record.SecondNumber = entry.secondNumber;
    record.PathOffset = entry.pathOffset;
    CopyText(record.Path, entry.path);
    CopyText(record.Text, entry.text);
}

void FillRecord(const DetailEntry& entry, QNCL_DETAIL_RECORD& record)
{
    std::memcpy(record.Data, entry.data, sizeof(record.Data));
    record.DataEnd = 0;
    CopyText(record.Text, entry.text);
}

void FillRecord(const KeyedEntry& entry, QNCL_KEYED_RECORD& record)
{
    std::memcpy(record.Values, entry.values, sizeof(record.Values));
}

enum class Step {
    First,
    Next,
};

template <typename Entry, typename Record>
bool Walk(HANDLE snapshot, Record* record, uint32_t classId, Step step)
{
    if (!record || !IsHandle(snapshot)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    const void* entry = _SnapshotNextEntry(snapshot, sizeof(Entry), classId, step == Step::First);
    if (!entry) {
        return false;
    }
    FillRecord(*static_cast<const Entry*>(entry), *record);
    return true;
}

} // namespace
} // namespace orvane::utility

using namespace orvane::utility;

BOOL QNCL_FirstModuleEntry(HANDLE snapshot, QNCL_MODULE_RECORD* record, uint32_t classId)
{
    return Walk<ModuleEntry>(snapshot, record, classId, Step::First);
}

BOOL QNCL_NextModuleEntry(HANDLE snapshot, QNCL_MODULE_RECORD* record, uint32_t classId)
{
    return Walk<ModuleEntry>(snapshot, record, classId, Step::Next);
}

BOOL QNCL_FirstNarrowEntry(HANDLE snapshot, QNCL_NARROW_RECORD* record, uint32_t classId)
{
    return Walk<NarrowEntry>(snapshot, record, classId, Step::First);
}

BOOL QNCL_NextNarrowEntry(HANDLE snapshot, QNCL_NARROW_RECORD* record, uint32_t classId)
{
    return Walk<NarrowEntry>(snapshot, record, classId, Step::Next);
}

BOOL QNCL_FirstFileEntry(HANDLE snapshot, QNCL_FILE_RECORD* record, uint32_t classId)
{
    return Walk<FileEntry>(snapshot, record, classId, Step::First);
}

BOOL QNCL_NextFileEntry(HANDLE snapshot, QNCL_FILE_RECORD* record, uint32_t classId)
{
    return Walk<FileEntry>(snapshot, record, classId, Step::Next);
}

BOOL QNCL_FirstDetailEntry(HANDLE snapshot, QNCL_DETAIL_RECORD* record, uint32_t classId)
{
    return Walk<DetailEntry>(snapshot, record, classId, Step::First);
}

BOOL QNCL_NextDetailEntry(HANDLE snapshot, QNCL_DETAIL_RECORD* record, uint32_t classId)
{
    return Walk<DetailEntry>(snapshot, record, classId, Step::Next);
}

BOOL QNCL_FirstKeyedEntry(HANDLE snapshot, QNCL_KEYED_RECORD* record, uint32_t classId)
{
    return Walk<KeyedEntry>(snapshot, record, classId, Step::First);
}

BOOL QNCL_NextKeyedEntry(HANDLE snapshot, QNCL_KEYED_RECORD* record, uint32_t classId)
{
    return Walk<KeyedEntry>(snapshot, record, classId, Step::Next);
}
