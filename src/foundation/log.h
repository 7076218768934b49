// The logging front end: formats a message that the filter accepts and hands it to the sink.
#pragma once

#include <cstdint>
#include <string_view>

namespace orvane {

// Lower is more severe.
constexpr uint32_t kLogCritical = 10;
constexpr uint32_t kLogError = 20;
constexpr uint32_t kLogAlert = 30;
constexpr uint32_t kLogDebug = 40;
constexpr uint32_t kLogTrace = 41;
constexpr uint32_t kLogFineTrace = 42;
constexpr uint32_t kLogData = 60;

// What the library's own lines carry in place of a source file.
inline constexpr wchar_t kNoSourceFile[] = L"  ";

// The format is FormatWide's. Logging never throws, keeps the thread's last error, and does no work beyond the test
// when the level is filtered out. No lock is held while the arguments are read, so it may be used inside Guarded.
void Log(uint32_t level, const wchar_t* function, const wchar_t* format, ...);
void Log(uint32_t level, const wchar_t* file, int line, const wchar_t* function, const wchar_t* format, ...);

// Where a message comes from. Calling it logs one.
struct LogContext {
    uint32_t level;
    const wchar_t* file;
    int line;
    const wchar_t* function;

    void operator()(const wchar_t* format, ...) const;
};

// Stores a start-up failure in the registry value OrvaneLog, where it can be read without a log file.
void WriteOrvaneLogValue(const wchar_t* format, ...);

// Sends a message to the system debugger. Returns its length, -1 when it was cut, 0 when an exception was raised.
int _DebugOutput(const wchar_t* format, ...);

// The rest is for the log writer.

constexpr size_t kMaxLogModuleName = 128;

using LogFilter = bool (*)(const LogContext& context);
using LogSink = bool (*)(const LogContext& context, const wchar_t* module, const wchar_t* text);

// Takes effect only when both are given.
void RegisterLogSink(LogSink sink, LogFilter filter);
void EnableLogFrontEnd(bool enable);
// An empty name changes nothing.
void SetLogModuleName(std::wstring_view name);
void ClearLogModuleName();

} // namespace orvane
