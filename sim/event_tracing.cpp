#include "sim/event_tracing.h"

#include <cwchar>
#include <utility>

namespace sim {
namespace {

constexpr uint32_t kHeaderSize = 120;
constexpr uint32_t kTracedGuid = 0x20000;
constexpr uint32_t kNewFileMode = 0x8;

constexpr size_t kGuidAt = 24;
constexpr size_t kFlagsAt = 44;
constexpr size_t kMaximumFileSizeAt = 60;
constexpr size_t kLogFileModeAt = 64;
constexpr size_t kLogFileNameOffsetAt = 112;
constexpr size_t kLoggerNameOffsetAt = 116;

// Empty when the block is not one that the system takes.
Bytes CopyProperties(const void* properties)
{
    if (!properties || Peek<uint32_t>(properties, 0) < kHeaderSize ||
        !(Peek<uint32_t>(properties, kFlagsAt) & kTracedGuid)) {
        return {};
    }
    return CopyOf(properties, Peek<uint32_t>(properties, 0));
}

// The characters from the offset in that field to the end of the block.
std::span<wchar_t> TextArea(void* properties, size_t offsetField)
{
    const auto size = Peek<uint32_t>(properties, 0);
    const auto offset = Peek<uint32_t>(properties, offsetField);
    if (offset < kHeaderSize || offset > size) {
        return {};
    }
    return {reinterpret_cast<wchar_t*>(static_cast<uint8_t*>(properties) + offset), (size - offset) / 2};
}

} // namespace

EventTracing::EventTracing(HMODULE module)
    : m_start(module, this, &EventTracing::OnStart),
      m_enable(module, this, &EventTracing::OnEnable),
      m_control(module, this, &EventTracing::OnControl)
{}

std::vector<std::string> EventTracing::TakeCalls()
{
    return std::exchange(m_calls, {});
}

ULONG EventTracing::OnStart(TRACEHANDLE* handle, const wchar_t* name, EVENT_TRACE_PROPERTIES* properties)
{
    *handle = 0;
    if (const ULONG error = Note("start")) {
        return error;
    }
    const Bytes block = CopyProperties(properties);
    if (block.empty()) {
        return ERROR_INVALID_PARAMETER;
    }

    const std::span<wchar_t> nameArea = TextArea(properties, kLoggerNameOffsetAt);
    const std::span<wchar_t> fileArea = TextArea(properties, kLogFileNameOffsetAt);
    const std::wstring logFile(fileArea.begin(), std::ranges::find(fileArea, L'\0'));
    if (nameArea.size() <= std::wcslen(name) || logFile.size() == fileArea.size()) {
        return ERROR_BAD_LENGTH;
    }
    if ((Peek<uint32_t>(block, kLogFileModeAt) & kNewFileMode) &&
        (Peek<uint32_t>(block, kMaximumFileSizeAt) == 0 || logFile.find(L"%d") == logFile.npos)) {
        return ERROR_INVALID_PARAMETER;
    }
    for (const auto& [otherName, other] : sessions) {
        if (otherName == name || Peek<GUID>(other.properties, kGuidAt) == Peek<GUID>(block, kGuidAt)) {
            return ERROR_ALREADY_EXISTS;
        }
    }

    std::wcscpy(nameArea.data(), name);
    *handle = ++m_lastHandle;
    sessions[name] = {*handle, block, logFile};
    return ERROR_SUCCESS;
}

ULONG EventTracing::OnEnable(const GUID* provider, const GUID* source, TRACEHANDLE handle, ULONG enable, UCHAR level,
                             ULONGLONG anyKeyword, ULONGLONG allKeywords, ULONG property,
                             EVENT_FILTER_DESCRIPTOR* filter)
{
    if (const ULONG error = Note(enable ? "enable" : "disable")) {
        return error;
    }
    if (anyKeyword != 0 || allKeywords != 0 || property != 0 || filter) {
        return ERROR_NOT_SUPPORTED;
    }
    const auto session = Find(handle);
    if (session == sessions.end()) {
        return ERROR_INVALID_PARAMETER;
    }
    session->second.provider = enable ? std::optional(Provider{*provider, *source, level}) : std::nullopt;
    return ERROR_SUCCESS;
}

ULONG EventTracing::OnControl(TRACEHANDLE handle, const wchar_t* name, EVENT_TRACE_PROPERTIES* properties, ULONG code)
{
    if (const ULONG error = Note(handle == 0 ? "stop by name" : "stop by handle")) {
        return error;
    }
    if (code != EVENT_TRACE_CONTROL_STOP || CopyProperties(properties).empty() || (handle == 0 && !name)) {
        return ERROR_INVALID_PARAMETER;
    }

    // With both given, the system goes by the name.
    const auto session = name ? sessions.find(name) : Find(handle);
    if (session == sessions.end()) {
        return ERROR_WMI_INSTANCE_NOT_FOUND;
    }
    sessions.erase(session);
    return ERROR_SUCCESS;
}

ULONG EventTracing::Note(const std::string& call)
{
    m_calls.push_back(call);
    return std::exchange(m_failures[call], ERROR_SUCCESS);
}

std::map<std::wstring, EventTracing::Session>::iterator EventTracing::Find(TRACEHANDLE handle)
{
    return std::ranges::find(sessions, handle, [](const auto& entry) { return entry.second.handle; });
}

} // namespace sim
