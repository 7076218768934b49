/*
 * Receiving events and answering them, and the other functions that a client can plug in.
 *
 * Every function here may be called from any thread, from a callback too. Only the replies need an initialised library.
 */
#ifndef ORVANE_EVENTS_H
#define ORVANE_EVENTS_H

#include <orvane/control.h>
#include <orvane/event_report.h>

/* ---- Callbacks ---- */

#define ORVANE_CALLBACK_EVENT 1u
#define ORVANE_CALLBACK_OPEN_PROCESS 2u
#define ORVANE_CALLBACK_FILE_EXISTS 3u
#define ORVANE_CALLBACK_LOAD_LIBRARY 4u
#define ORVANE_CALLBACK_FREE_LIBRARY 5u
#define ORVANE_CALLBACK_START_SERVICE 6u
#define ORVANE_CALLBACK_STOP_SERVICE 7u
#define ORVANE_CALLBACK_QUERY_SERVICE_STATE 8u
#define ORVANE_CALLBACK_QUERY_SERVICE_IMAGE_PATH 9u
#define ORVANE_CALLBACK_QUERY_IMAGE_VERSION 10u
#define ORVANE_CALLBACK_TELEMETRY_W 11u
#define ORVANE_CALLBACK_TELEMETRY_A 12u

/* The one event class there is. */
#define ORVANE_EVENT_CLASS_REPORT 1u

/*
 * Receives every event, on the thread of the transport that brought it. Each transport delivers one event at a time,
 * so queue the report and return at once; different transports call at the same time.
 *
 * Return non-zero to take the report over: you then reply, if it has EVENT_FLAG_SYNC, and release it. Its sender waits
 * without a time limit. Return zero, and the library answers allow and frees the report; the same happens when the
 * callback faults or throws.
 */
typedef uint8_t (*ORVANE_EVENT_CALLBACK)(uint32_t eventClass, EventReport* report);

/*
 * Asked on the pipe server's thread when the library is denied access to a hook module's process. The library closes
 * the handle.
 */
typedef HANDLE (*ORVANE_OPEN_PROCESS_CALLBACK)(uint32_t desiredAccess, BOOL inherit, uint32_t processId,
                                               uint64_t reserved);

/*
 * These replace the library's own ways of reaching the TDT module and its service; register them before initialising.
 * Lengths are in characters. They must not fault or throw.
 */
typedef BOOL (*ORVANE_FILE_EXISTS_CALLBACK)(const wchar_t* path, size_t length);
typedef BOOL (*ORVANE_LOAD_LIBRARY_CALLBACK)(const wchar_t* path, size_t length, HMODULE* module);
typedef BOOL (*ORVANE_FREE_LIBRARY_CALLBACK)(HMODULE module);
typedef BOOL (*ORVANE_CONTROL_SERVICE_CALLBACK)(const wchar_t* name, size_t length); /* start and stop */
typedef BOOL (*ORVANE_QUERY_SERVICE_STATE_CALLBACK)(const wchar_t* name, size_t length, uint32_t* state);

/*
 * A service's image path, and an image's version. The size is in bytes. When the buffer is too small, write the size
 * needed and return FALSE; you are then called once more.
 */
typedef BOOL (*ORVANE_QUERY_TEXT_CALLBACK)(const wchar_t* subject, size_t length, wchar_t* buffer, uint64_t* size);

/* Receive JSON documents, in UTF-16 and in UTF-8. The sizes are in bytes, and the texts last only for the call. */
typedef BOOL (*ORVANE_TELEMETRY_W_CALLBACK)(const wchar_t* channel, uint64_t channelSize, const wchar_t* json,
                                            uint64_t jsonSize);
typedef BOOL (*ORVANE_TELEMETRY_A_CALLBACK)(const char* channel, uint64_t channelSize, const char* json,
                                            uint64_t jsonSize);

/*
 * Set, replace and clear the function of a type. A call that is already under way still runs the old one. The two
 * telemetry functions can be replaced but not cleared. QNCE_ERROR_INVALID_PARAMETER answers a wrong type or a null
 * function.
 */
ORVANE_API ORVANE_STATUS ORVANE_RegisterCallbackFunction(uint32_t type, ORVANE_FUNCTION function);
ORVANE_API ORVANE_STATUS ORVANE_UnRegisterCallbackFunction(uint32_t type);

/* ---- Verdicts ---- */

#define REPLY_ENTRY_VALUE 1u

#pragma pack(push, 4)
typedef struct ReplyExtensionEntry {
    uint32_t ulType; /* the last REPLY_ENTRY_VALUE counts; other types are passed over */
    uint64_t ullValue;
} ReplyExtensionEntry;
#pragma pack(pop)
ORVANE_ASSERT_SIZE(ReplyExtensionEntry, 12);

/* A tag and a value that go back to a hook module with the verdict. The other senders take none. */
typedef struct ReplyExtension {
    uint32_t Reserved;
    uint32_t ulEntryOffset; /* of the first ReplyExtensionEntry, from the start of this record */
    uint32_t ulReplyTag;    /* 0: the extension is ignored */
    uint32_t ulEntryCount;
} ReplyExtension;
ORVANE_ASSERT_SIZE(ReplyExtension, 16);

/*
 * Sends the verdict on a report that you hold a reference to, and keeps that reference. Only the first reply is sent;
 * a later one, and one to an event whose sender did not wait, succeeds without effect. The extension and its entries
 * stay yours, and are read only during the call.
 *
 * QNCE_INFO_BLOCK_IGNORED       the report lacks EVENT_FLAG_BLOCKABLE, so allow was sent
 * QNCE_ERROR_NOT_INITIALIZED, QNCE_ERROR_INVALID_PARAMETER
 * QNCE_ERROR_FAILED             the verdict or the extension did not reach the sender; GetLastError has the
 *                               transport's reason. A hook module still gets the verdict when only the extension fails.
 */
ORVANE_API ORVANE_STATUS ORVANE_ReplyEventReport(EventReport* report, BOOL block);
ORVANE_API ORVANE_STATUS ORVANE_ReplyEventReportEx(EventReport* report, BOOL block, const ReplyExtension* extension);

/* ---- Reports ---- */

/*
 * Add and drop a reference; the last release frees the report. Releasing sends no verdict. Release every report before
 * you unload the DLL. They fail only for a null report or one that the library did not deliver.
 */
ORVANE_API ORVANE_STATUS ORVANE_ReferenceEventReport(EventReport* report);
ORVANE_API ORVANE_STATUS ORVANE_ReleaseEventReport(EventReport* report);

/*
 * Tests a report, as you received it, against the rules of its type. QNCE_ERROR_INVALID_PARAMETER answers one that
 * breaks a rule or cannot be read; the log says which.
 */
ORVANE_API ORVANE_STATUS ORVANE_CheckEventValid(const EventReport* report);

#endif
