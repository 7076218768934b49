#include <orvane/orvane.h>
#include <stdio.h>

/* Runs on one of the library's threads. A real client queues the report and decides on a thread of its own. */
static uint8_t OnEvent(uint32_t eventClass, EventReport* report)
{
    (void)eventClass;
    uint32_t harmful = 0;
    ORVANE_ProtectionCheck(report, &harmful);
    ORVANE_ReplyEventReport(report, harmful != 0);
    ORVANE_ReleaseEventReport(report);
    return 1; /* the report was ours to answer and to release */
}

int main(void)
{
    ORVANE_RegisterCallbackFunction(ORVANE_CALLBACK_EVENT, (ORVANE_FUNCTION)OnEvent);

    /* Add ORVANE_INIT_KERNEL_MODE on a machine that has the driver. */
    ORVANE_STATUS status = ORVANE_InitializeEx(ORVANE_INIT_INSTANCE_0 | ORVANE_INIT_USER_MODE);
    if (ORVANE_SUCCEEDED(status)) {
        ProtectedItemArray self = {.Count = 1};
        self.Items[0].Type = PROTECTED_TYPE_PROCESS;
        self.Items[0].Process.ProcessId = GetCurrentProcessId();
        status = ORVANE_AddProtectedItems(&self);
    }
    if (ORVANE_SUCCEEDED(status)) {
        status = ORVANE_StartExecute();
        Sleep(100); /* events flow until the library is de-initialised */
    }
    ORVANE_DeInitialize();

    printf("status 0x%08x\n", status);
    return ORVANE_FAILED(status);
}
