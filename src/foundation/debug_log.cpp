#include "foundation/debug_log.h"

#include "foundation/guard.h"
#include "foundation/log.h"
#include "foundation/log_writer.h"
#include "foundation/registry_key.h"
#include "version.h"

#include <psapi.h>

namespace orvane {
namespace {

constexpr wchar_t kLogFolderValue[] = L"OrvaneLogFolder";
constexpr uint32_t kFileLimitKB = 10240;

// Null stands for the process's executable.
std::wstring ModulePath(HMODULE module)
{
    wchar_t path[MAX_PATH + 1] = {};
    GetModuleFileNameExW(GetCurrentProcess(), module, path, MAX_PATH);
    return path;
}

std::wstring BaseName(const std::wstring& path)
{
    constexpr size_t kExtensionLength = 4;

    const std::wstring name = path.substr(path.rfind(L'\\') + 1);
    return name.substr(0, name.size() - kExtensionLength);
}

std::wstring DefaultLogFolder(const std::wstring& libraryPath)
{
    const size_t separator = libraryPath.rfind(L'\\');
    return separator == libraryPath.npos ? L"" : libraryPath.substr(0, separator) + L"\\log\\";
}

} // namespace

Status InitializeDebugLog(HMODULE module)
{
    return CatchAsStatus([&] {
        const std::wstring libraryPath = ModulePath(module);
        const std::wstring logName = BaseName(libraryPath) + L'_' + BaseName(ModulePath(nullptr)) + L'_';
        LogWritter_init(logName);

        std::wstring folder;
        const Status status = ReadOrvaneLogFolder(folder);
        if (status != QNCE_SUCCESS) {
            folder = DefaultLogFolder(libraryPath);
        } else if (!folder.ends_with(L'\\')) {
            folder += L'\\';
        }
        LogWritter_configure(folder + logName + L".log", 0, false, kFileLimitKB);

        if (const std::optional<DWORD> level = ReadProductSetting(L"DebugLogFlags")) {
            LogWritter_setLogLevel(*level);
            LogWritter_setEnable(true);
            Log(kLogDebug, L"InitializeDebugLog()", L"Module Version: %d.%d.%d", ORVANE_VERSION_MAJOR,
                ORVANE_VERSION_MINOR, ORVANE_VERSION_BUILD);
        }
        return status;
    });
}

void DeInitializeDebugLog()
{
    LogWritter_setEnable(false);
    LogWritter_deinit();
}

Status GetOrvaneLogFolder(wchar_t* buffer, DWORD* count)
{
    if (!buffer || !count || *count == 0) {
        return QNCE_ERROR_INVALID_PARAMETER;
    }
    const RegistryKey key = RegistryKey::Open(HKEY_LOCAL_MACHINE, kProductKey, KEY_READ);
    if (!key) {
        return QNCE_ERROR_FAILED;
    }
    if (key.ReadString(kLogFolderValue, {buffer, *count}) == ERROR_SUCCESS) {
        return QNCE_SUCCESS;
    }

    // One more than is stored, as the stored text may lack its NUL.
    DWORD size = 0;
    if (key.Query(kLogFolderValue, nullptr, nullptr, &size) == ERROR_SUCCESS) {
        *count = (size + 1) / sizeof(wchar_t) + 1;
    }
    return QNCE_ERROR_BUFFER_TOO_SMALL;
}

Status ReadOrvaneLogFolder(std::wstring& folder)
{
    DWORD count = MAX_PATH + 1;
    folder.assign(count, L'\0');
    Status status = GetOrvaneLogFolder(folder.data(), &count);
    if (status == QNCE_ERROR_BUFFER_TOO_SMALL && count > folder.size()) {
        folder.resize(count);
        status = GetOrvaneLogFolder(folder.data(), &count);
    }
    folder.resize(folder.find(L'\0'));
    return status;
}

} // namespace orvane
