// The log lines that exports and their steps share. Those that end a call return its status, to be returned in turn.
#pragma once

#include "foundation/log.h"
#include "foundation/state.h"
#include "foundation/status.h"

namespace orvane {

inline void LogEntry(const wchar_t* function)
{
    Log(kLogDebug, function, L">>>");
}

inline Status LogExit(const wchar_t* function, Status status)
{
    Log(kLogDebug, function, L"<<< status = 0x%x", status);
    return status;
}

inline Status LogExitWithMode(const wchar_t* function, Status status)
{
    Log(kLogDebug, function, L"<<< status = 0x%x, init_flag = 0x%x", status, GetInitFlag());
    return status;
}

inline Status RefuseNotInitialized(const wchar_t* function)
{
    Log(kLogError, function, L"Orvane is not initialized!");
    return LogExit(function, QNCE_ERROR_NOT_INITIALIZED);
}

inline Status RefuseKmNotInitialized(const wchar_t* function)
{
    Log(kLogError, function, L"Orvane KM is not initialized!");
    return LogExitWithMode(function, QNCE_ERROR_NOT_INITIALIZED);
}

} // namespace orvane
