#include "health/amsi_trace.h"

#include "foundation/log.h"
#include "foundation/owners.h"

#include <evntrace.h>

#include <algorithm>
#include <cwchar>

namespace orvane {
namespace {

// Microsoft-Antimalware-Scan-Interface
constexpr GUID kAmsiProvider = {0x5D2C5A5B, 0xFCE4, 0x4E0E, {0xAF, 0xF2, 0x11, 0x49, 0x0B, 0x2F, 0xF4, 0xD3}};

constexpr TRACEHANDLE kNoTrace = ~TRACEHANDLE{0};
constexpr ULONG kSystemTimeClock = 2;

struct TraceSession {
    const wchar_t* const name;
    const GUID guid;
    TRACEHANDLE handle = kNoTrace;
    bool started = false;
};

constinit TraceSession g_sessions[kAmsiTraceSessionCount] = {
    {L"PRAXSession", {0x9B1CD74A, 0x5CA5, 0x428D, {0x91, 0xB0, 0xF3, 0x56, 0xF0, 0x42, 0xD3, 0x18}}},
    {L"VOSKSession", {0xA5B7C951, 0x1568, 0x457F, {0xBA, 0x49, 0x7D, 0xD4, 0xB4, 0xCE, 0x17, 0x72}}},
    {L"KORLSession", {0x7834BF31, 0xEE03, 0x4386, {0xA0, 0xFA, 0x91, 0x8F, 0x2E, 0x6F, 0xDD, 0xF5}}},
    {L"ZELTANSession", {0xEC8AAACA, 0x7989, 0x43C7, {0x8D, 0xAE, 0x20, 0xCF, 0x87, 0xD0, 0xE4, 0x7E}}},
};

struct TraceProperties {
    EVENT_TRACE_PROPERTIES header;
    wchar_t loggerName[1024];
    wchar_t logFileName[1024];
};
ORVANE_ASSERT_SIZE(TraceProperties, 4216);
ORVANE_ASSERT_OFFSET(TraceProperties, loggerName, 120);
ORVANE_ASSERT_OFFSET(TraceProperties, logFileName, 2168);

// Filled as far as a stop needs it. Null is logged.
HeapPtr<TraceProperties> AllocateProperties(const wchar_t* function, const TraceSession& session)
{
    HeapPtr<TraceProperties> properties(AllocateArray<TraceProperties>(1).release());
    if (!properties) {
        Log(kLogDebug, function, L"No enough memory for trace properties.");
        return nullptr;
    }
    WNODE_HEADER& node = properties->header.Wnode;
    node.BufferSize = sizeof(TraceProperties);
    node.Guid = session.guid;
    node.Flags = WNODE_FLAG_TRACED_GUID;
    return properties;
}

void FillForStart(TraceProperties& properties, const AMSITraceConfig& config)
{
    EVENT_TRACE_PROPERTIES& header = properties.header;
    header.Wnode.ClientContext = kSystemTimeClock;
    header.MaximumFileSize = config.MaximumFileSize;
    header.LogFileMode = EVENT_TRACE_FILE_MODE_NEWFILE | EVENT_TRACE_NO_PER_PROCESSOR_BUFFERING;
    header.LoggerNameOffset = offsetof(TraceProperties, loggerName);
    header.LogFileNameOffset = offsetof(TraceProperties, logFileName);
    std::copy_n(config.LogPath, wcsnlen(config.LogPath, std::size(properties.logFileName) - 1), properties.logFileName);
}

ULONG EnableProvider(const TraceSession& session, bool enable)
{
    return EnableTraceEx(&kAmsiProvider, &session.guid, session.handle, enable, TRACE_LEVEL_VERBOSE, 0, 0, 0, nullptr);
}

ULONG StopSession(const wchar_t* function, TRACEHANDLE handle, const wchar_t* name, TraceProperties& properties)
{
    const ULONG error = ControlTraceW(handle, name, &properties.header, EVENT_TRACE_CONTROL_STOP);
    if (error != ERROR_SUCCESS) {
        Log(kLogDebug, function, L"Stopping session failed: %lu", error);
    }
    return error;
}

Status StopAMSITrace(TraceSession& session)
{
    constexpr auto kName = L"StopAMSITrace()";

    const HeapPtr<TraceProperties> properties = AllocateProperties(kName, session);
    if (!properties) {
        return QNCE_ERROR_FAILED;
    }

    const bool byName = session.handle == kNoTrace;
    if (const ULONG error = byName ? ERROR_SUCCESS : EnableProvider(session, false)) {
        Log(kLogDebug, kName, L"Stopping provider failed: %lu", error);
    }
    const ULONG error = byName ? StopSession(kName, 0, session.name, *properties)
                               : StopSession(kName, session.handle, nullptr, *properties);

    // A session that somebody else has ended must be forgotten too, or every later start would take it for running.
    if (error == ERROR_SUCCESS || error == ERROR_WMI_INSTANCE_NOT_FOUND) {
        session.handle = kNoTrace;
        session.started = false;
    }
    return error == ERROR_SUCCESS ? QNCE_SUCCESS : QNCE_ERROR_FAILED;
}

Status StartAMSITrace(const AMSITraceConfig& config, TraceSession& session)
{
    constexpr auto kName = L"StartAMSITrace()";

    if (session.handle != kNoTrace && session.started) {
        Log(kLogDebug, kName, L"The trace has been created");
        return QNCE_SUCCESS;
    }

    // An earlier process may have left the session running.
    StopAMSITrace(session);

    const HeapPtr<TraceProperties> properties = AllocateProperties(kName, session);
    if (!properties) {
        return QNCE_ERROR_FAILED;
    }
    FillForStart(*properties, config);

    ScopeExit undo([&] {
        if (session.handle != 0) {
            StopSession(kName, session.handle, session.name, *properties);
        }
    });
    if (const ULONG error = StartTraceW(&session.handle, session.name, &properties->header)) {
        Log(kLogDebug, kName, L"StartTrace failed: %lu", error);
        return QNCE_ERROR_FAILED;
    }
    if (const ULONG error = EnableProvider(session, true)) {
        Log(kLogDebug, kName, L"Enabling provider failed: %lu", error);
        return QNCE_ERROR_FAILED;
    }
    undo.Dismiss();
    session.started = true;
    return QNCE_SUCCESS;
}

} // namespace

Status TogglePRAXTrace(const AMSITraceConfig* config, int instanceIndex)
{
    constexpr auto kName = L"TogglePRAXTrace()";

    if (!config) {
        Log(kLogDebug, kName, L"Invalid parameters, pAMSITraceConfig: %p", config);
        return QNCE_ERROR_INVALID_PARAMETER;
    }
    TraceSession& session = g_sessions[instanceIndex];
    if (config->Enable == 0) {
        return StopAMSITrace(session);
    }
    if (!config->LogPath || config->MaximumFileSize == 0) {
        Log(kLogDebug, kName, L"Log path: %ws,\nMaximumFileSize: %d", config->LogPath ? config->LogPath : L"(NULL)",
            config->MaximumFileSize);
        return QNCE_ERROR_INVALID_PARAMETER;
    }
    return StartAMSITrace(*config, session);
}

} // namespace orvane
