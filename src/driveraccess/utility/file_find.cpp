// Enumerates directories.

#include "driveraccess/utility/path_conversion.h"
#include "driveraccess/utility/request.h"

#include <orvane/utility.h>

#include <algorithm>

namespace orvane::utility {
namespace {

constexpr uint32_t kNtReparse = 0x104;

// In dwReserved0, for an enumeration of a drive-letter path that goes on with the requests for kernel paths.
constexpr DWORD kReparsedMark = IO_REPARSE_TAG_SYMLINK;

// FILE_BOTH_DIR_INFORMATION, with room for the longest name.
struct DirectoryEntry {
    uint32_t nextEntryOffset;
    uint32_t fileIndex;
    FILETIME creationTime;
    FILETIME lastAccessTime;
    FILETIME lastWriteTime;
    FILETIME changeTime;
    uint32_t endOfFileLow;
    uint32_t endOfFileHigh;
    uint64_t allocationSize;
    uint32_t fileAttributes;
    uint32_t fileNameLength;
    uint32_t eaSize;
    uint8_t shortNameLength;
    wchar_t shortName[12];
    wchar_t fileName[301];
};
ORVANE_ASSERT_SIZE(DirectoryEntry, 696);
ORVANE_ASSERT_OFFSET(DirectoryEntry, fileAttributes, 56);
ORVANE_ASSERT_OFFSET(DirectoryEntry, fileName, 94);

struct FindNextRequest : QNSAL_FILE_REQUEST {
    Scratch scratch = {};
    DirectoryEntry entry = {};
};
ORVANE_ASSERT_SIZE(FindNextRequest, 128 + 696);

struct FindNextOnDriveRequest : QNSAL_FILE_REQUEST {
    DirectoryEntry entry = {};
};
ORVANE_ASSERT_SIZE(FindNextOnDriveRequest, 112 + 696);

// Carries the directory's path to the driver where the name of the first entry comes back.
class WorkBlock {
public:
    explicit WorkBlock(std::wstring_view path)
        : m_size(kSpareBytes + std::max(path.size() + 1, kUsualChars) * sizeof(wchar_t) +
                 (path.starts_with(kLongPathPrefix) ? kHeaderBytes : 0))
    {
        const LastErrorKeeper keeper;
        m_block = AllocateRequestBuffer<wchar_t>(m_size);
    }

    explicit operator bool() const { return m_block != nullptr; }
    [[nodiscard]] uint32_t Size() const { return static_cast<uint32_t>(m_size); }
    [[nodiscard]] const DirectoryEntry& Entry() const { return *reinterpret_cast<DirectoryEntry*>(m_block.get()); }

    [[nodiscard]] std::span<wchar_t> Path() const
    {
        return {m_block.get() + offsetof(DirectoryEntry, fileName) / sizeof(wchar_t),
                (m_size - kHeaderBytes) / sizeof(wchar_t)};
    }

private:
    static constexpr size_t kUsualChars = 300;
    static constexpr size_t kSpareBytes = 296;
    static constexpr size_t kHeaderBytes = 96;
    static_assert(kSpareBytes + kUsualChars * sizeof(wchar_t) >= sizeof(DirectoryEntry));

    const size_t m_size;
    HeapPtr<wchar_t[]> m_block;
};

void CopyName(std::span<wchar_t> out, std::span<const wchar_t> field, uint32_t bytes)
{
    const size_t length = std::min({bytes / sizeof(wchar_t), field.size(), out.size() - 1});
    *std::copy_n(field.begin(), length, out.begin()) = L'\0';
}

void CopyEntry(const DirectoryEntry& entry, WIN32_FIND_DATAW& data)
{
    data.dwFileAttributes = entry.fileAttributes;
    data.ftCreationTime = entry.creationTime;
    data.ftLastAccessTime = entry.lastAccessTime;
    data.ftLastWriteTime = entry.lastWriteTime;
    data.nFileSizeHigh = entry.endOfFileHigh;
    data.nFileSizeLow = entry.endOfFileLow;
    CopyName(data.cAlternateFileName, entry.shortName, entry.shortNameLength);
    CopyName(data.cFileName, entry.fileName, entry.fileNameLength);
}

// Zero when the path has no backslash.
size_t DirectoryLength(std::wstring_view path)
{
    return path.rfind(L'\\') + 1;
}

// Leaves the directory in the block, with its trailing backslash. Empty when the path has none or cannot be converted.
std::wstring_view PlaceDirectory(FileCode code, std::wstring_view path, std::span<wchar_t> out)
{
    if (code == FileCode::FindFirstOnDrive) {
        path.copy(out.data(), path.size());
    } else {
        _DosPathToNtPath(path, out);
    }
    out[DirectoryLength(out.data())] = L'\0';
    return out.data();
}

HANDLE FindFirstPastReparsePoint(const wchar_t* path, WIN32_FIND_DATAW& data)
{
    const HANDLE find = QNCL_FindFirstFile(path, &data);
    if (find != INVALID_HANDLE_VALUE) {
        data.dwReserved0 = kReparsedMark;
    }
    return find;
}

HANDLE FindFirst(FileCode code, const wchar_t* path, WIN32_FIND_DATAW* data)
{
    if (!IsConnected()) {
        return FailHandle(ERROR_NOT_READY);
    }
    if (!path || !data || (code == FileCode::FindFirstOnDrive && !StartsWithDrive(path))) {
        return FailHandle(ERROR_INVALID_PARAMETER);
    }
    const WorkBlock block(path);
    if (!block) {
        return INVALID_HANDLE_VALUE;
    }

    const std::wstring_view lastName = path + DirectoryLength(path);
    if (lastName.empty()) {
        return FailHandle(ERROR_FILE_NOT_FOUND);
    }
    const std::wstring_view pattern = lastName == L"*.*" ? L"*" : lastName;
    const std::wstring_view directory = PlaceDirectory(code, path, block.Path());
    if (directory.empty()) {
        return FailHandle(ERROR_PATH_NOT_FOUND);
    }

    PathRequest request({
        .Code = code,
        .Name = directory.data(),
        .Name2 = pattern.data(),
        .NameLength = ByteLength(directory),
        .Name2Length = ByteLength(pattern),
        .BufferSize = block.Size(),
        .Buffer = &block.Entry(),
    });
    if (!Send(request)) {
        return FailHandle(ERROR_IO_DEVICE);
    }
    if (code == FileCode::FindFirstOnDrive && request.Status == kNtReparse) {
        return FindFirstPastReparsePoint(path, *data);
    }
    if (const DWORD error = ErrorOf(request.Status)) {
        return FailHandle(error == ERROR_INVALID_NAME ? ERROR_PATH_NOT_FOUND : error);
    }
    CopyEntry(block.Entry(), *data);
    return request.Handle;
}

bool PerformFind(QNSAL_FILE_REQUEST& request)
{
    return Report(Send(request) ? ErrorOf(request.Status) : ERROR_IO_DEVICE);
}

bool FindNext(QNSAL_FILE_REQUEST& request, DirectoryEntry& entry, WIN32_FIND_DATAW* data)
{
    if (!Report(CheckHandle(request.Handle))) {
        return false;
    }
    if (!data) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    request.BufferSize = sizeof(entry);
    request.Buffer = &entry;
    if (!PerformFind(request)) {
        return false;
    }
    CopyEntry(entry, *data);
    return true;
}

} // namespace
} // namespace orvane::utility

using namespace orvane::utility;

HANDLE QNCL_FindFirstFile(const wchar_t* path, WIN32_FIND_DATAW* data)
{
    return FindFirst(FileCode::FindFirst, path, data);
}

HANDLE QNCL_FindFirstDriveFile(const wchar_t* path, WIN32_FIND_DATAW* data)
{
    return FindFirst(IsPlainApiMode() ? FileCode::FindFirst : FileCode::FindFirstOnDrive, path, data);
}

BOOL QNCL_FindNextFile(HANDLE find, WIN32_FIND_DATAW* data)
{
    FindNextRequest request = {{.Code = FileCode::FindNext, .Handle = find}};
    request.Scratch2 = &request.scratch;
    return FindNext(request, request.entry, data);
}

BOOL QNCL_FindNextDriveFile(HANDLE find, WIN32_FIND_DATAW* data)
{
    if (IsPlainApiMode() || (data && data->dwReserved0 == kReparsedMark)) {
        return QNCL_FindNextFile(find, data);
    }
    FindNextOnDriveRequest request = {{.Code = FileCode::FindNextOnDrive, .Handle = find}};
    return FindNext(request, request.entry, data);
}

BOOL QNCL_FindClose(HANDLE find)
{
    QNSAL_FILE_REQUEST request = {.Code = FileCode::FindClose, .Handle = find};
    return Report(CheckHandle(find)) && PerformFind(request);
}
