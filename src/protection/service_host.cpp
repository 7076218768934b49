#include "protection/service_host.h"

#include "foundation/load_order.h"
#include "foundation/lock.h"
#include "foundation/log.h"
#include "foundation/registry_key.h"
#include "foundation/text.h"

#include <psapi.h>

namespace orvane {
namespace {

constexpr auto kExcludedName = L"IsProtectionExcludedProcess( )";

struct ServiceHost {
    CLockEvent lock; // checks need no initialisation, so one may run while the path is written
    wchar_t path[MAX_PATH] = {};
    size_t length = 0;
};

[[gnu::init_priority(load_order::kProtectedProcessList)]] ServiceHost g_serviceHost;

// The length, or 0.
DWORD ReadImagePath(HANDLE process, uint32_t processId, std::span<wchar_t, MAX_PATH> path)
{
    decltype(&QueryFullProcessImageNameW) query = nullptr;
    if (BindFunction(GetModuleHandleW(L"kernel32.dll"), "QueryFullProcessImageNameW", query)) {
        DWORD length = MAX_PATH;
        return query(process, 0, path.data(), &length) ? length : 0;
    }

    const DWORD length = GetModuleFileNameExW(process, nullptr, path.data(), MAX_PATH);
    if (length == 0) {
        Log(kLogError, kExcludedName, L"GetModuleFileNameEx() for process 0x%x failed, err=0x%x", processId,
            GetLastError());
    }
    return length;
}

} // namespace

void InitSvcHostPath()
{
    constexpr auto kName = L"InitSvcHostPath( )";
    constexpr std::wstring_view kImage = L"\\System32\\svchost.exe";

    wchar_t value[MAX_PATH];
    DWORD size = sizeof(value);
    const RegistryKey key = RegistryKey::Open(HKEY_LOCAL_MACHINE, kWindowsVersionKey, KEY_READ);
    if (key.Query(L"SystemRoot", nullptr, value, &size) != ERROR_SUCCESS || size < sizeof(wchar_t)) {
        return;
    }
    std::wstring_view root(value, size / sizeof(wchar_t));
    if (root.ends_with(L'\0')) {
        root.remove_suffix(1);
    }
    if (root.size() + kImage.size() >= MAX_PATH) {
        Log(kLogError, kName, L"SystemRoot path is too long. Skip copying... Fix me!");
        return;
    }

    const ScopedLock lock(g_serviceHost.lock);
    size_t length = root.copy(g_serviceHost.path, root.size());
    length += kImage.copy(g_serviceHost.path + length, kImage.size());
    g_serviceHost.path[length] = L'\0';
    g_serviceHost.length = length;
    Log(kLogDebug, kName, L"svchost.exe: %ws, charlen: %d", g_serviceHost.path, static_cast<uint32_t>(length));
}

bool IsProtectionExcludedProcess(uint32_t processId)
{
    UniqueHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId));
    if (!process) {
        process.Reset(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    }
    if (!process) {
        Log(kLogError, kExcludedName, L"cannot open process 0x%x, err=0x%x", processId, GetLastError());
        return false;
    }

    wchar_t path[MAX_PATH] = {};
    const DWORD length = ReadImagePath(process.Get(), processId, path);

    // A path that cannot be read must not equal one that was never prepared.
    const ScopedLock lock(g_serviceHost.lock);
    return length != 0 && EqualsNoCase({path, length}, {g_serviceHost.path, g_serviceHost.length});
}

} // namespace orvane
