// The rule for file events.

#include "foundation/file.h"
#include "protection/long_form.h"
#include "protection/protected_lists.h"
#include "protection/rules.h"

#include <winternl.h>

#include <algorithm>
#include <span>

namespace orvane {
namespace {

constexpr auto kName = L"ProtectionCheck_File( )";

constexpr uint32_t kWriteAccess =
    GENERIC_WRITE | GENERIC_ALL | DELETE | FILE_WRITE_ATTRIBUTES | FILE_WRITE_EA | FILE_APPEND_DATA | FILE_WRITE_DATA;
static_assert(kWriteAccess == 0x50010116);

struct CheckedOperation {
    uint32_t code;
    const wchar_t* missText;
};

constexpr CheckedOperation kCheckedOperations[] = {
    {FILE_OPERATION_PRE_CREATE, nullptr},
    {FILE_OPERATION_PRE_RENAME, L"PreRename matched! Path: %ws is not matched."},
    {FILE_OPERATION_PRE_DELETE, L"PreDelete matched! Path: %ws is not matched."},
    {FILE_OPERATION_PRE_SET_SECURITY, L"PreSetSecurity matched! Path: %ws is not matched."},
    {FILE_OPERATION_PRE_SET_ATTRIBUTES, L"PreSetAttributes matched! Path: %ws is not matched."},
    {FILE_OPERATION_PRE_SET_HARD_LINK, L"PreSetHardLink matched! Path: %ws is not matched."},
    {FILE_OPERATION_PRE_SET_REPARSE_POINT, L"PreSetReparsePoint matched! Path: %ws is not matched."},
    {FILE_OPERATION_PRE_CREATE_DIRECTORY, L"PreCreateDirectory matched! Path: %ws is not matched."},
};

// A miss is logged with the path as the report has it.
bool CheckPath(std::wstring_view path, const wchar_t* missText, const wchar_t* reportedPath)
{
    if (IsProtectedFile(path)) {
        return true;
    }
    Log(kLogData, kName, missText, reportedPath);
    return false;
}

bool CheckCreate(const FileEventBlock& event, std::wstring_view path)
{
    const wchar_t* reported = event.pwszFilePath;
    if ((event.ulDesiredAccess & kWriteAccess) != 0) {
        return CheckPath(path, L"PreCreate & DesiredAccess matched! Path: %ws is not matched.", reported);
    }

    switch (event.ulCreateOptions >> 24) {
    case FILE_OPEN_IF:
        if (_FileExists(reported)) {
            Log(kLogData, kName, L"PreCreate matched & CreateDispositions is FILE_OPEN_IF! Path: %ws exists. Skip!",
                reported);
            return false;
        }
        return CheckPath(
            path, L"PreCreate matched & CreateDispositions is FILE_OPEN_IF! Path: %ws does not exist and not matched!",
            reported);
    case FILE_SUPERSEDE:
    case FILE_CREATE:
    case FILE_OVERWRITE:
    case FILE_OVERWRITE_IF:
        return CheckPath(path, L"PreCreate & CreateDispositions matched! Path: %ws not matched!", reported);
    default:
        Log(kLogData, kName, L"PreCreate matched & CreateDispositions not matched! Path: %ws. Skip!", reported);
        return false;
    }
}

// The path as the report gives it, terminated, in its long form as far as that can be had: in the buffer, or else as
// it is written.
std::wstring_view LongFormOf(std::wstring_view path, std::span<wchar_t, MAX_PATH> out)
{
    const Status conversion = ConvertToLongPath(path.data(), out);
    if (conversion == QNCE_SUCCESS) {
        return out.data();
    }
    if (!Failed(conversion)) {
        return path;
    }
    Log(kLogError, kName, L"%ws is a short path! Translate to long path failed! Last error code is %d", path.data(),
        GetLastError());
    return ExpandAllButTheName(path, out);
}

// The name that a rename or a hard link gives the file.
std::wstring_view NewPathOf(const FileEventBlock& event)
{
    if (event.ulOperation == FILE_OPERATION_PRE_RENAME && event.pwszTargetPath) {
        return {event.pwszTargetPath, event.ulTargetPathLength};
    }
    if (event.ulOperation == FILE_OPERATION_PRE_SET_HARD_LINK && event.pwszLinkName) {
        return {event.pwszLinkName, event.ulLinkNameLength};
    }
    return {};
}

} // namespace

bool ProtectionCheck_File(const EventReport& report)
{
    if ((report.ulFlags & EVENT_FLAG_FILE_MATCH_PRESET) != 0) {
        return (report.ulFlags & EVENT_FLAG_FILE_MATCH) != 0;
    }

    const FileEventBlock& event = report.File;
    const auto* operation = std::ranges::find(kCheckedOperations, event.ulOperation, &CheckedOperation::code);
    if (operation == std::end(kCheckedOperations)) {
        return false;
    }

    wchar_t longPath[MAX_PATH];
    const std::wstring_view path = LongFormOf({event.pwszFilePath, event.ulFilePathLength}, longPath);
    if (operation->code == FILE_OPERATION_PRE_CREATE) {
        return CheckCreate(event, path);
    }
    if (CheckPath(path, operation->missText, event.pwszFilePath)) {
        return true;
    }

    const std::wstring_view newPath = NewPathOf(event);
    if (newPath.empty()) {
        return false;
    }
    wchar_t longNewPath[MAX_PATH];
    return CheckPath(LongFormOf(newPath, longNewPath), operation->missText, newPath.data());
}

} // namespace orvane
