#include "foundation/log.h"

#include "foundation/guard.h"
#include "foundation/owners.h"
#include "foundation/registry_key.h"
#include "foundation/text.h"

#include <algorithm>
#include <atomic>
#include <cwchar>

namespace orvane {
namespace {

constexpr size_t kShortMessage = 1024;
constexpr size_t kLongMessage = 65536;

std::atomic<bool> g_enabled;
std::atomic<LogSink> g_sink;
std::atomic<LogFilter> g_filter;
wchar_t g_moduleName[kMaxLogModuleName + 1];

// Formats on the stack when the text is short, else on the heap; without memory the message is dropped.
template <typename Consumer>
void WithFormattedText(const wchar_t* format, va_list arguments, Consumer consume)
{
    wchar_t shortText[kShortMessage + 1];
    va_list firstPass;
    va_copy(firstPass, arguments);
    const bool fits = FormatWideV(shortText, format, firstPass) >= 0;
    va_end(firstPass);

    if (fits) {
        consume(shortText);
    } else if (const auto longText = AllocateArray<wchar_t>(kLongMessage + 1)) {
        // An argument that ends in unreadable memory may get this far, and its fault would skip the owner above.
        const Fault fault = Guarded([&] { FormatWideV({longText.get(), kLongMessage + 1}, format, arguments); });
        if (!fault) {
            consume(longText.get());
        }
    }
}

const wchar_t* WithoutFolder(const wchar_t* path)
{
    // Without a separator the position is npos, and npos + 1 is 0.
    return path ? path + (std::wstring_view(path).find_last_of(L"/\\") + 1) : nullptr;
}

[[gnu::noinline]] void Emit(LogContext context, const wchar_t* format, va_list arguments)
{
    const LastErrorKeeper keeper;
    context.file = WithoutFolder(context.file);
    WithFormattedText(format, arguments, [&](const wchar_t* text) { g_sink.load()(context, g_moduleName, text); });
}

void LogV(const LogContext& context, const wchar_t* format, va_list arguments)
{
    if (!g_enabled) {
        return;
    }
    const LogFilter filter = g_filter;
    if (filter && filter(context)) {
        Emit(context, format, arguments);
    }
}

} // namespace

void Log(uint32_t level, const wchar_t* function, const wchar_t* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    LogV({level, kNoSourceFile, 0, function}, format, arguments);
    va_end(arguments);
}

void Log(uint32_t level, const wchar_t* file, int line, const wchar_t* function, const wchar_t* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    LogV({level, file, line, function}, format, arguments);
    va_end(arguments);
}

void LogContext::operator()(const wchar_t* format, ...) const
{
    va_list arguments;
    va_start(arguments, format);
    LogV(*this, format, arguments);
    va_end(arguments);
}

void WriteOrvaneLogValue(const wchar_t* format, ...)
{
    const LastErrorKeeper keeper;
    const RegistryKey key = RegistryKey::Open(HKEY_LOCAL_MACHINE, kProductKey, KEY_SET_VALUE);
    if (!key) {
        return;
    }

    va_list arguments;
    va_start(arguments, format);
    WithFormattedText(format, arguments, [&](const wchar_t* text) {
        key.Set(L"OrvaneLog", REG_SZ, text, (std::wcslen(text) + 1) * sizeof(wchar_t));
    });
    va_end(arguments);
}

int _DebugOutput(const wchar_t* format, ...)
{
    static constexpr wchar_t kCutMark[] = L"...\n";

    const LastErrorKeeper keeper;
    wchar_t text[4096] = {};
    int length = 0;

    va_list arguments;
    va_start(arguments, format);
    const Fault fault = Guarded([&] {
        length = FormatWideV(text, format, arguments);
        if (length < 0) {
            std::ranges::copy(kCutMark, std::end(text) - std::size(kCutMark));
        }
        OutputDebugStringW(text);
    });
    va_end(arguments);
    return fault ? 0 : length;
}

void RegisterLogSink(LogSink sink, LogFilter filter)
{
    if (sink && filter) {
        // In this order: whoever sees the filter may call the sink.
        g_sink = sink;
        g_filter = filter;
    }
}

void EnableLogFrontEnd(bool enable)
{
    g_enabled = enable;
}

void SetLogModuleName(std::wstring_view name)
{
    if (!name.empty()) {
        g_moduleName[name.copy(g_moduleName, kMaxLogModuleName)] = L'\0';
    }
}

void ClearLogModuleName()
{
    g_moduleName[0] = L'\0';
}

} // namespace orvane
