#include "tdt/service_control.h"

#include "foundation/log.h"

#include <algorithm>

namespace orvane {
namespace {

constexpr DWORD kStartTimeoutMs = 10'000;
constexpr DWORD kStopTimeoutMs = 5000;
constexpr DWORD kShortestPauseMs = 1000;
constexpr DWORD kLongestPauseMs = 10'000;

// The status is the last one that could be read.
bool WaitForServiceState(SC_HANDLE service, DWORD wantedState, SERVICE_STATUS& status, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    SERVICE_STATUS previous = {};
    while (QueryServiceStatus(service, &status)) {
        if (status.dwCurrentState == wantedState) {
            return true;
        }
        if (GetTickCount() - start > timeoutMs) {
            SetLastError(ERROR_TIMEOUT);
            return false;
        }
        if (status.dwCurrentState == previous.dwCurrentState && status.dwCheckPoint < previous.dwCheckPoint) {
            return false;
        }
        previous = status;
        Sleep(std::clamp(status.dwWaitHint / 10, kShortestPauseMs, kLongestPauseMs));
    }
    return false;
}

DWORD StartDriver(SC_HANDLE manager, const wchar_t* name)
{
    constexpr auto kName = L"StartDriver";

    const UniqueServiceHandle service(OpenServiceW(manager, name, SERVICE_START | SERVICE_QUERY_STATUS));
    if (!service) {
        return GetLastError();
    }
    if (!StartServiceW(service.Get(), 0, nullptr)) {
        const DWORD error = GetLastError();
        if (error == ERROR_SERVICE_ALREADY_RUNNING) {
            return ERROR_SUCCESS;
        }
        Log(kLogError, kName, L"StartService fail: %d\n", error);
        return error;
    }

    SERVICE_STATUS status = {};
    if (WaitForServiceState(service.Get(), SERVICE_RUNNING, status, kStartTimeoutMs)) {
        return ERROR_SUCCESS;
    }
    Log(kLogError, kName, L"dwCurrentState %d, dwWin32ExitCode %d", status.dwCurrentState, status.dwWin32ExitCode);
    Log(kLogError, kName, L"WaitForServiceState fail: %d\n", ERROR_SERVICE_REQUEST_TIMEOUT);
    return ERROR_SERVICE_REQUEST_TIMEOUT;
}

DWORD StopDriver(SC_HANDLE manager, const wchar_t* name)
{
    const auto fail = [](DWORD error) {
        Log(kLogError, L"StopDriver", L"err = %d\n", error);
        return error;
    };

    const UniqueServiceHandle service(OpenServiceW(manager, name, SERVICE_STOP | SERVICE_QUERY_STATUS));
    if (!service) {
        const DWORD error = GetLastError();
        return error == ERROR_SERVICE_DOES_NOT_EXIST ? ERROR_SUCCESS : fail(error);
    }

    // A service that is stopped or stopping refuses the control, so only the state that follows counts.
    SERVICE_STATUS status = {};
    ControlService(service.Get(), SERVICE_CONTROL_STOP, &status);
    const bool stopped = WaitForServiceState(service.Get(), SERVICE_STOPPED, status, kStopTimeoutMs);
    return stopped ? ERROR_SUCCESS : fail(ERROR_SERVICE_REQUEST_TIMEOUT);
}

DWORD QueryService(SC_HANDLE manager, const wchar_t* name)
{
    constexpr auto kName = L"QueryService";

    const UniqueServiceHandle service = OpenServiceToRead(kName, manager, name);
    if (!service) {
        return 0;
    }
    SERVICE_STATUS_PROCESS status = {};
    DWORD needed = 0;
    if (!QueryServiceStatusEx(service.Get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof(status),
                              &needed)) {
        Log(kLogError, kName, L"QueryServiceStatusEx fail %d\n", GetLastError());
        return 0;
    }
    return status.dwCurrentState;
}

} // namespace

int _UpdateService(const wchar_t* name, ServiceOperation operation)
{
    const UniqueServiceHandle manager = OpenServiceManager(L"_UpdateService");
    if (!manager) {
        return kServiceManagerUnavailable;
    }
    switch (operation) {
    case ServiceOperation::Start:
        return StartDriver(manager.Get(), name) == ERROR_SUCCESS ? 0 : kServiceOperationFailed;
    case ServiceOperation::Stop:
        return StopDriver(manager.Get(), name) == ERROR_SUCCESS ? 0 : kServiceOperationFailed;
    case ServiceOperation::Query:
        return static_cast<int>(QueryService(manager.Get(), name));
    }
    return kServiceOperationUnknown;
}

UniqueServiceHandle OpenServiceManager(const wchar_t* function)
{
    UniqueServiceHandle manager(OpenSCManagerW(nullptr, nullptr, GENERIC_ALL));
    if (!manager) {
        Log(kLogError, function, L"OpenSCManager fail: %d\n", GetLastError());
    }
    return manager;
}

UniqueServiceHandle OpenServiceToRead(const wchar_t* function, SC_HANDLE manager, const wchar_t* name)
{
    UniqueServiceHandle service(OpenServiceW(manager, name, GENERIC_READ));
    if (!service) {
        Log(kLogError, function, L"OpenService fail %d\n", GetLastError());
    }
    return service;
}

} // namespace orvane
