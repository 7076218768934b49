#include "foundation/service.h"

#include "foundation/log.h"

namespace orvane {

std::optional<DWORD> QueryServiceNameStatus(const wchar_t* name)
{
    const auto failAt = [](const wchar_t* step) {
        Log(kLogError, L"QueryServiceNameStatus", L"[QueryServiceNameStatus] %s failed: %d", step, GetLastError());
        return std::nullopt;
    };

    const UniqueServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) {
        return failAt(L"OpenSCManager");
    }
    const UniqueServiceHandle service(OpenServiceW(manager.Get(), name, SERVICE_QUERY_STATUS));
    if (!service) {
        return failAt(L"OpenService");
    }
    SERVICE_STATUS status;
    if (!QueryServiceStatus(service.Get(), &status)) {
        return failAt(L"QueryServiceStatus");
    }
    return status.dwCurrentState;
}

bool IsServiceNameRunning(const wchar_t* name)
{
    const std::optional<DWORD> state = QueryServiceNameStatus(name);
    if (!state) {
        Log(kLogError, L"IsServiceNameRunning", L"[IsServiceNameRunning] QueryServiceNameStatus failed.");
    }
    return state == SERVICE_RUNNING;
}

} // namespace orvane
