#include "client.h"

#include <orvane/orvane.h>

#include <stdio.h>
#include <wchar.h>

/* A completion port makes a plain queue: the key of each packet is a report, and null ends the worker. */
static HANDLE g_queue;
static HANDLE g_worker;

/* Called on a thread of the library, which delivers nothing else until this returns. */
static uint8_t OnEvent(uint32_t eventClass, EventReport* report)
{
    (void)eventClass;
    return PostQueuedCompletionStatus(g_queue, 0, (ULONG_PTR)report, NULL) != FALSE;
}

static void PrintEvent(const EventReport* report, BOOL block)
{
    printf("%s  ", block ? "BLOCK" : "allow");
    switch (report->ulEventType) {
    case EVENT_TYPE_PROCESS:
        printf("process   open %s with access 0x%x",
               report->Process.ObjectProcessId == GetCurrentProcessId() ? "this client" : "another process",
               report->Process.ulDesiredAccess);
        if (block) {
            printf(", cut down to 0x%x", report->Process.ulGrantedAccess);
        }
        break;
    case EVENT_TYPE_FILE:
        printf("file      %s %ls", report->File.ulOperation == FILE_OPERATION_PRE_DELETE ? "delete" : "open",
               report->File.pwszFilePath);
        break;
    case EVENT_TYPE_REGISTRY:
        printf("registry  set %ls\\%ls", report->Registry.pwszKeyPath, report->Registry.pwszValueName);
        break;
    case EVENT_TYPE_API:
        printf("hook      call %s", report->Api.pszRoutineName);
        break;
    default:
        printf("type 0x%x", report->ulEventType);
        break;
    }
    printf("\n");
    fflush(stdout);
}

static void Decide(EventReport* report)
{
    uint32_t harmful = 0;
    if (ORVANE_SUCCEEDED(ORVANE_CheckEventValid(report))) {
        ORVANE_ProtectionCheck(report, &harmful);
        PrintEvent(report, harmful != 0);
    }

    /* The sender waits for this however long it takes, so every report gets its reply. */
    ORVANE_ReplyEventReport(report, harmful != 0);
    ORVANE_ReleaseEventReport(report);
}

static EventReport* TakeReport(DWORD timeoutMs)
{
    DWORD size = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* overlapped = NULL;
    return GetQueuedCompletionStatus(g_queue, &size, &key, &overlapped, timeoutMs) ? (EventReport*)key : NULL;
}

static DWORD WINAPI Work(void* context)
{
    (void)context;
    for (EventReport* report; (report = TakeReport(INFINITE)) != NULL;) {
        Decide(report);
    }
    return 0;
}

static ORVANE_STATUS Protect(ProtectedItem item)
{
    ProtectedItemArray items = {.Count = 1, .Items = {item}};
    return ORVANE_AddProtectedItems(&items);
}

static ORVANE_STATUS ProtectTree(uint32_t type, const wchar_t* path)
{
    return Protect((ProtectedItem){.Type = type, .Path = {path, (uint32_t)wcslen(path), PROTECT_PATH_TREE}});
}

ORVANE_STATUS StartClient(void)
{
    g_queue = CreateIoCompletionPort(INVALID_HANDLE_VALUE, NULL, 0, 0);
    g_worker = g_queue ? CreateThread(NULL, 0, Work, NULL, 0, NULL) : NULL;
    ORVANE_STATUS status = g_worker ? QNCE_SUCCESS : QNCE_ERROR_FAILED;

    if (ORVANE_SUCCEEDED(status)) {
        ORVANE_RegisterCallbackFunction(ORVANE_CALLBACK_EVENT, (ORVANE_FUNCTION)OnEvent);
        status = ORVANE_Initialize();
    }
    if (ORVANE_SUCCEEDED(status)) {
        status = Protect((ProtectedItem){.Type = PROTECTED_TYPE_PROCESS, .Process = {GetCurrentProcessId(), 0}});
    }
    if (ORVANE_SUCCEEDED(status)) {
        status = ProtectTree(PROTECTED_TYPE_FILE, CLIENT_FOLDER);
    }
    if (ORVANE_SUCCEEDED(status)) {
        status = ProtectTree(PROTECTED_TYPE_REGISTRY, CLIENT_KEY);
    }
    if (ORVANE_SUCCEEDED(status)) {
        status = ORVANE_StartExecute();
    }

    if (ORVANE_FAILED(status)) {
        StopClient();
    }
    return status;
}

void StopClient(void)
{
    /* The library allows what comes from now on. What is queued is answered while a reply can still be sent. */
    ORVANE_UnRegisterCallbackFunction(ORVANE_CALLBACK_EVENT);
    if (g_worker) {
        PostQueuedCompletionStatus(g_queue, 0, 0, NULL);
        WaitForSingleObject(g_worker, INFINITE);
        CloseHandle(g_worker);
    }

    /* After this no callback runs. One that was under way may have queued a last report behind the end mark. */
    ORVANE_DeInitialize();
    if (g_queue) {
        for (EventReport* report; (report = TakeReport(0)) != NULL;) {
            ORVANE_ReleaseEventReport(report);
        }
        CloseHandle(g_queue);
    }
    g_worker = g_queue = NULL;
}
