#include "tdt/product_services.h"

#include "foundation/file.h"
#include "foundation/log.h"
#include "foundation/text.h"
#include "tdt/service_control.h"
#include "transport/client_callbacks.h"

namespace orvane {
namespace {

bool My_FileExists(const std::wstring& path)
{
    return HasClientFileExists() ? ClientFileExists(path) : _FileExists(path.c_str());
}

bool My_LoadLibrary(const std::wstring& path, HMODULE& module)
{
    if (HasClientLoadLibrary()) {
        return ClientLoadLibrary(path, &module);
    }
    module = LoadLibraryW(path.c_str());
    return module != nullptr;
}

bool My_FreeLibrary(HMODULE module)
{
    if (HasClientFreeLibrary()) {
        return ClientFreeLibrary(module);
    }
    FreeLibrary(module);
    return true;
}

bool My_StartService(const std::wstring& name)
{
    return HasClientStartService() ? ClientStartService(name)
                                   : _UpdateService(name.c_str(), ServiceOperation::Start) == 0;
}

bool My_StopService(const std::wstring& name)
{
    return HasClientStopService() ? ClientStopService(name) : _UpdateService(name.c_str(), ServiceOperation::Stop) == 0;
}

bool My_QueryServiceState(const std::wstring& name, uint32_t& state)
{
    if (HasClientQueryServiceState()) {
        return ClientQueryServiceState(name, &state);
    }
    state = _UpdateService(name.c_str(), ServiceOperation::Query);
    return true;
}

bool _ReplaceServicePathPrefix(std::wstring& text, std::wstring_view find, std::wstring_view replacement)
{
    bool replaced = false;
    for (size_t at = text.find(find); at != text.npos; at = text.find(find, at + replacement.size())) {
        text.replace(at, find.size(), replacement);
        replaced = true;
    }
    return replaced;
}

bool ExpandVariables(std::wstring& text)
{
    // The counts include the NUL.
    std::wstring expanded;
    DWORD needed = MAX_PATH;
    while (needed > expanded.size()) {
        expanded.resize(needed);
        needed = ExpandEnvironmentStringsW(text.c_str(), expanded.data(), needed);
    }
    text = expanded.c_str();
    return needed != 0;
}

bool My_QueryServiceImagePath(const std::wstring& name, std::wstring& path)
{
    constexpr auto kName = L"My_QueryServiceImagePath";
    if (HasClientQueryServiceImagePath()) {
        return ClientQueryServiceImagePath(name, path);
    }

    const UniqueServiceHandle manager = OpenServiceManager(kName);
    if (!manager) {
        return false;
    }
    const UniqueServiceHandle service = OpenServiceToRead(kName, manager.Get(), name.c_str());
    if (!service) {
        return false;
    }

    DWORD size = 0;
    if (!QueryServiceConfigW(service.Get(), nullptr, 0, &size) && GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        Log(kLogError, kName, L"QueryServiceConfig 1st fail: %08x", GetLastError());
        return false;
    }
    const auto config = AllocateArray<QUERY_SERVICE_CONFIGW>(size / sizeof(QUERY_SERVICE_CONFIGW) + 1);
    if (!config || !QueryServiceConfigW(service.Get(), config.get(), size, &size)) {
        Log(kLogError, kName, L"QueryServiceConfig 2nd fail: %08x", GetLastError());
        return false;
    }

    const wchar_t* configured = config[0].lpBinaryPathName;
    if (!configured || *configured == L'\0') {
        Log(kLogError, kName, L"Service image path is empty");
        return false;
    }
    path = configured;
    return !_ReplaceServicePathPrefix(path, L"\\SystemRoot\\", L"%SystemRoot%\\") || ExpandVariables(path);
}

bool My_QueryImageVersion(const std::wstring& path, std::wstring& version)
{
    constexpr auto kName = L"My_QueryImageVersion";
    constexpr std::wstring_view kNativePrefix = L"\\??\\";
    if (HasClientQueryImageVersion()) {
        return ClientQueryImageVersion(path, version);
    }

    const wchar_t* file = path.c_str() + (path.starts_with(kNativePrefix) ? kNativePrefix.size() : 0);
    const DWORD size = GetFileVersionInfoSizeW(file, nullptr);
    if (size == 0) {
        Log(kLogError, kName, L"GetFileVersionInfoSize fail: %ws -> 0x%08x\n", file, GetLastError());
        return false;
    }
    const auto block = AllocateArray<std::byte>(size);
    if (!block) {
        Log(kLogError, kName, L"malloc fail: %d\n", GetLastError());
        return false;
    }
    if (!GetFileVersionInfoW(file, 0, size, block.get())) {
        Log(kLogError, kName, L"GetFileVersionInfo fail: %ws -> 0x%08x\n", file, GetLastError());
        return false;
    }

    wchar_t text[kFileVersionChars];
    if (!FormatFileVersion(block.get(), text)) {
        Log(kLogError, kName, L"VerQueryValue fail: %ws -> %d\n", file, GetLastError());
        return false;
    }
    version = text;
    return true;
}

} // namespace

const TDTProductCallbacks kProductCallbacks = {
    My_FileExists,  My_LoadLibrary,       My_FreeLibrary,           My_StartService,
    My_StopService, My_QueryServiceState, My_QueryServiceImagePath, My_QueryImageVersion,
};

} // namespace orvane
