// A stand-in for the TDT driver: a real service that runs until it is told to stop.

#include <windows.h>

#include <winsvc.h>

namespace {

wchar_t g_name[] = L"qntdt";
SERVICE_STATUS_HANDLE g_service;

void Report(DWORD state)
{
    SERVICE_STATUS status = {
        .dwServiceType = SERVICE_WIN32_OWN_PROCESS, .dwCurrentState = state, .dwControlsAccepted = SERVICE_ACCEPT_STOP};
    SetServiceStatus(g_service, &status);
}

void WINAPI OnControl(DWORD control)
{
    if (control == SERVICE_CONTROL_STOP) {
        Report(SERVICE_STOPPED);
    }
}

void WINAPI Run(DWORD, wchar_t**)
{
    g_service = RegisterServiceCtrlHandlerW(g_name, OnControl);
    Report(SERVICE_RUNNING);
}

} // namespace

int main()
{
    const SERVICE_TABLE_ENTRYW services[] = {{g_name, Run}, {}};
    return StartServiceCtrlDispatcherW(services) ? 0 : 1;
}
