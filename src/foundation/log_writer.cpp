#include "foundation/log_writer.h"

#include "foundation/guard.h"
#include "foundation/load_order.h"
#include "foundation/lock.h"
#include "foundation/log.h"
#include "foundation/owners.h"
#include "foundation/text.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <string>

namespace orvane {
namespace {

constexpr uint32_t kMinLimitKB = 1024;
constexpr uint32_t kMaxLimitKB = 102400;
constexpr int kLastSequenceNumber = 99;
constexpr wchar_t kBannerMark[] = L" -+-+-+ ";

struct LevelRow {
    uint32_t level;
    const wchar_t* letter;
    const wchar_t* name;
};

constexpr LevelRow kLevels[] = {
    {kLogCritical, L"F", L"Critical"}, {kLogError, L"E", L"Error"}, {kLogAlert, L"W", L"Alert"},
    {kLogDebug, L"D", L"Debug"},       {kLogTrace, L"D", L"Trace"}, {kLogFineTrace, L"D", L"Trace"},
    {kLogData, L"I", L"Data"},
};

struct WriterState {
    std::atomic<bool> initialised = false;
    std::atomic<bool> enabled = false;
    std::atomic<uint32_t> threshold = kLogAlert;
    wchar_t moduleName[kMaxLogModuleName + 1] = {};

    CLockEvent lock; // guards the files, and what follows
    int64_t limitBytes = int64_t{kMinLimitKB} * 1024;
    std::wstring configuredPath;
    std::wstring currentPath;
};

[[gnu::init_priority(load_order::kFoundation)]] WriterState g_writer;

const LevelRow& RowOf(uint32_t level)
{
    return *std::find_if(std::begin(kLevels), std::end(kLevels) - 1,
                         [level](const LevelRow& row) { return row.level >= level; });
}

struct LocalTime : SYSTEMTIME {
    int minutesFromUtc;
};

LocalTime Now()
{
    constexpr int64_t kTicksPerMinute = 600'000'000;

    FILETIME utc;
    GetSystemTimeAsFileTime(&utc);
    FILETIME local = utc;
    FileTimeToLocalFileTime(&utc, &local);

    LocalTime now = {};
    FileTimeToSystemTime(&local, &now);
    now.minutesFromUtc =
        static_cast<int>((std::bit_cast<int64_t>(local) - std::bit_cast<int64_t>(utc)) / kTicksPerMinute);
    return now;
}

int64_t SizeOf(const UniqueFile& file)
{
    _fseeki64(file.Get(), 0, SEEK_END);
    return _ftelli64(file.Get());
}

std::wstring CurrentDirectory()
{
    std::wstring folder;
    DWORD length = 0;
    do {
        folder.resize(folder.size() + 512);
        length = GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data());
    } while (length >= folder.size());
    folder.resize(length);
    return folder;
}

// The first file of the day that has room. When all are full, the last one starts afresh.
std::wstring ChooseFile(const std::wstring& stem, std::wstring_view extension)
{
    const LocalTime now = Now();
    for (int number = 0;; ++number) {
        wchar_t stamp[24];
        FormatWide(stamp, L"%04d%02d%02d_%02d.", now.wYear, now.wMonth, now.wDay, number);
        std::wstring candidate = (stem + stamp).append(extension);

        if (number == kLastSequenceNumber) {
            DeleteFileW(candidate.c_str());
            return candidate;
        }
        const UniqueFile file(_wfopen(candidate.c_str(), L"rb"));
        if (!file || SizeOf(file) < g_writer.limitBytes) {
            return candidate;
        }
    }
}

// Chooses the current file for the path. Without memory the previous one stays.
bool LogWritter_rotate(std::wstring_view path)
{
    return CatchAll([&] {
        const size_t separator = path.find_last_of(L"/\\");
        const std::wstring folder =
            separator == path.npos ? CurrentDirectory() : std::wstring(path.substr(0, separator));
        const std::wstring_view fileName = path.substr(separator + 1);
        const size_t dot = fileName.rfind(L'.');

        g_writer.currentPath = ChooseFile((folder + L'\\').append(fileName.substr(0, dot)),
                                          dot == fileName.npos ? L"log" : fileName.substr(dot + 1));
        CreateDirectoryW(folder.c_str(), nullptr);
    });
}

// Opened anew for every line, so that the file can be read or moved at any time.
UniqueFile OpenCurrentFile()
{
    if (g_writer.currentPath.empty()) {
        return {};
    }
    UniqueFile file(_wfopen(g_writer.currentPath.c_str(), L"ab"));
    if (file && SizeOf(file) > g_writer.limitBytes) {
        file.Reset();
        LogWritter_rotate(g_writer.configuredPath);
        file.Reset(_wfopen(g_writer.currentPath.c_str(), L"ab"));
    }
    return file;
}

bool LogWritter_filter(const LogContext& context)
{
    return g_writer.initialised && context.level <= g_writer.threshold;
}

bool LogWritter_write(const LogContext& context, const wchar_t* /*module*/, const wchar_t* text)
{
    const LocalTime now = Now();
    wchar_t head[96];
    FormatWide(head, L"%04d/%02d/%02d %02d:%02d:%02d GMT%+03d:%02d\t%04d:%04d\t00\t%s\t[", now.wYear, now.wMonth,
               now.wDay, now.wHour, now.wMinute, now.wSecond, now.minutesFromUtc / 60,
               std::abs(now.minutesFromUtc % 60), GetCurrentProcessId(), GetCurrentThreadId(),
               RowOf(context.level).letter);
    wchar_t tail[24];
    FormatWide(tail, L"(%d)]\r\n", context.line);

    // Written piece by piece, so that a line of any length needs no buffer of its own.
    const wchar_t* const pieces[] = {head, context.function, L"]: ", text, L"\t[", context.file, tail};

    const ScopedLock lock(g_writer.lock);
    if (const UniqueFile file = OpenCurrentFile()) {
        for (const wchar_t* piece : pieces) {
            const std::wstring_view shown = piece ? piece : L"n/a";
            std::fwrite(shown.data(), sizeof(wchar_t), shown.size(), file.Get());
        }
    }
    return true;
}

void LogSwitchBanner(const wchar_t* what)
{
    const LocalTime now = Now();
    Log(kLogCritical, L"LogWritter_setEnable()", L"%s %s,%04d/%02d/%02d %02d:%02d:%02d %s%s", kBannerMark,
        g_writer.moduleName, now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, what, kBannerMark);
}

} // namespace

void LogWritter_init(std::wstring_view moduleName)
{
    g_writer.initialised = true;
    g_writer.moduleName[moduleName.copy(g_writer.moduleName, kMaxLogModuleName)] = L'\0';
    SetLogModuleName(moduleName);
    RegisterLogSink(LogWritter_write, LogWritter_filter);
}

void LogWritter_deinit()
{
    LogWritter_setEnable(false);
    ClearLogModuleName();

    const ScopedLock lock(g_writer.lock);
    g_writer.initialised = false;
    std::wstring().swap(g_writer.configuredPath);
    std::wstring().swap(g_writer.currentPath);
}

void LogWritter_configure(std::wstring_view path, uint32_t level, bool enable, uint32_t maxKB)
{
    if (!g_writer.initialised) {
        return;
    }
    {
        const ScopedLock lock(g_writer.lock);
        g_writer.threshold = level;
        g_writer.limitBytes = int64_t{std::clamp(maxKB, kMinLimitKB, kMaxLimitKB)} * 1024;
        if (LogWritter_rotate(path)) {
            CatchAll([&] { g_writer.configuredPath = path; });
        }
    }
    LogWritter_setEnable(enable);
}

void LogWritter_setEnable(bool on)
{
    if (!g_writer.initialised) {
        return;
    }
    g_writer.enabled = on;
    if (on) {
        EnableLogFrontEnd(true);
        LogSwitchBanner(L"Turn ON logging");
    } else {
        LogSwitchBanner(L"Turn OFF logging");
        EnableLogFrontEnd(false);
    }
}

void LogWritter_setLogLevel(uint32_t level)
{
    if (!g_writer.initialised) {
        return;
    }
    g_writer.threshold = level;
    if (g_writer.enabled) {
        const LocalTime now = Now();
        Log(kLogCritical, L"LogWritter_setLogLevel()", L"%s%04d/%02d/%02d %02d:%02d:%02d %s:%d(%s) %s", kBannerMark,
            now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, L"Change logging level to", level,
            RowOf(level).name, kBannerMark);
    }
}

uint32_t LogWritter_getLogLevel()
{
    return g_writer.initialised ? g_writer.threshold.load() : 0;
}

} // namespace orvane
