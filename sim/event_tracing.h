// The system's event tracing, as far as starting and stopping a session goes.
#pragma once

#include "sim/bytes.h"
#include "sim/redirect.h"

#include <evntrace.h>

#include <map>
#include <optional>
#include <string>

namespace sim {

// Keeps its sessions by name, and refuses a properties block that the system would. For one thread at a time.
class EventTracing {
public:
    struct Provider {
        GUID id;
        GUID source;
        UCHAR level;
    };

    struct Session {
        TRACEHANDLE handle;
        Bytes properties; // as they were given
        std::wstring logFile;
        std::optional<Provider> provider;
    };

    explicit EventTracing(HMODULE module);

    // A test may add one as another process's, or erase one as an administrator would stop it.
    std::map<std::wstring, Session> sessions;

    // Each call is "start", "enable", "disable", "stop by name" or "stop by handle".
    std::vector<std::string> TakeCalls();
    // The next such call fails with the error.
    void FailNext(const std::string& call, ULONG error) { m_failures[call] = error; }

private:
    ULONG OnStart(TRACEHANDLE* handle, const wchar_t* name, EVENT_TRACE_PROPERTIES* properties);
    ULONG OnEnable(const GUID* provider, const GUID* source, TRACEHANDLE handle, ULONG enable, UCHAR level,
                   ULONGLONG anyKeyword, ULONGLONG allKeywords, ULONG property, EVENT_FILTER_DESCRIPTOR* filter);
    ULONG OnControl(TRACEHANDLE handle, const wchar_t* name, EVENT_TRACE_PROPERTIES* properties, ULONG code);

    // Notes the call, and returns the error that it is to fail with.
    ULONG Note(const std::string& call);
    std::map<std::wstring, Session>::iterator Find(TRACEHANDLE handle);

    std::vector<std::string> m_calls;
    std::map<std::string, ULONG> m_failures;
    TRACEHANDLE m_lastHandle = 0x100;

    SIM_REDIRECT(StartTraceW) m_start;
    SIM_REDIRECT(EnableTraceEx) m_enable;
    SIM_REDIRECT(ControlTraceW) m_control;
};

} // namespace sim
