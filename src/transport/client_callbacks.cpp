#include "transport/client_callbacks.h"

#include "foundation/export_frame.h"
#include "foundation/guard.h"
#include "foundation/text.h"
#include "transport/fixup.h"

#include <nlohmann/json.hpp>

#include <cwchar>

namespace orvane {
namespace {

// By callback type. A call uses the pointer that it read at its start.
std::atomic<ORVANE_FUNCTION> g_clientFunctions[ORVANE_CALLBACK_TELEMETRY_A + 1];

bool Has(uint32_t type)
{
    return g_clientFunctions[type] != nullptr;
}

template <typename Callback>
Callback Get(uint32_t type)
{
    return reinterpret_cast<Callback>(g_clientFunctions[type].load());
}

// A client declares its functions with types of its own, which need only be passed like ours.
template <typename Callback, typename... Arguments>
[[clang::no_sanitize("function")]] auto Invoke(Callback callback, Arguments... arguments)
{
    return callback(arguments...);
}

template <typename Callback, typename... Arguments>
bool CallService(uint32_t type, Arguments... arguments)
{
    const auto callback = Get<Callback>(type);
    return callback && Invoke(callback, arguments...) != FALSE;
}

bool QueryText(uint32_t type, const std::wstring& subject, std::wstring& text)
{
    uint64_t size = 0;
    const auto query = [&](wchar_t* buffer, uint64_t capacity) {
        size = capacity;
        if (!CallService<ORVANE_QUERY_TEXT_CALLBACK>(type, subject.c_str(), subject.size(), buffer, &size)) {
            return false;
        }
        text.assign(buffer, wcsnlen(buffer, capacity / sizeof(wchar_t)));
        return true;
    };

    wchar_t first[128] = {};
    if (query(first, sizeof(first))) {
        return true;
    }
    if (size <= sizeof(first)) {
        return false;
    }
    const auto second = AllocateArray<wchar_t>(size / sizeof(wchar_t) + 1);
    return second && query(second.get(), size);
}

void LogCallbackFault(const wchar_t* function, DWORD code)
{
    Log(kLogError, function, L"Invoke function pointer failed! Exception code is %d.", code);
}

template <typename Callback, typename Char>
void CallTelemetry(const wchar_t* function, Callback callback, std::basic_string_view<Char> channel,
                   const std::basic_string<Char>& text)
{
    BOOL taken = FALSE;
    const Fault fault = Guarded([&] {
        taken =
            Invoke(callback, channel.data(), channel.size() * sizeof(Char), text.c_str(), text.size() * sizeof(Char));
    });
    if (fault || !taken) {
        Log(kLogError, function, fault ? L"%s exception" : L"%s fail", function);
    }
}

void SendTelemetryA(std::string_view channel, const std::string& text)
{
    if (const auto callback = Get<ORVANE_TELEMETRY_A_CALLBACK>(ORVANE_CALLBACK_TELEMETRY_A)) {
        CallTelemetry(L"SendTelemetryA", callback, channel, text);
    }
}

void SendTelemetryW(std::wstring_view channel, const std::string& text)
{
    if (const auto callback = Get<ORVANE_TELEMETRY_W_CALLBACK>(ORVANE_CALLBACK_TELEMETRY_W)) {
        CallTelemetry(L"SendTelemetryW", callback, channel, WideFromUtf8(text));
    }
}

Status SetClientFunction(const wchar_t* exportName, uint32_t type, uint32_t lastType, ORVANE_FUNCTION function)
{
    if (type < ORVANE_CALLBACK_EVENT || type > lastType) {
        Log(kLogError, exportName, L"Function type is invalid!");
        return LogExit(exportName, QNCE_ERROR_INVALID_PARAMETER);
    }
    g_clientFunctions[type] = function;
    return LogExit(exportName, QNCE_SUCCESS);
}

} // namespace

bool QueueEventItemCallback(uint32_t eventClass, EventAction* action)
{
    constexpr auto kName = L"QueueEventItemCallback( )";

    const auto callback = Get<ORVANE_EVENT_CALLBACK>(ORVANE_CALLBACK_EVENT);
    if (!callback || !action) {
        Log(kLogDebug, kName, L"Function pointer is NULL or event action is NULL!");
        return false;
    }

    EventReport* report = action->pReport.get();
    bool inBounds = false;
    bool accepted = false;
    const Fault fault = Guarded([&] {
        inBounds = FixupEventRecord(report) != kReportOutOfBounds;
        accepted = inBounds && Invoke(callback, eventClass, report) != 0;
    });
    if (fault) {
        LogCallbackFault(kName, fault.code);
    } else if (!inBounds) {
        Log(kLogError, kName, L"Event report is out of bounds, not delivered! ulEventType=0x%x, ulLength=0x%x.",
            report->ulEventType, report->ulLength);
    }
    return accepted;
}

void ClearEventCallback()
{
    g_clientFunctions[ORVANE_CALLBACK_EVENT] = nullptr;
}

HANDLE OpenProcessCallback(uint32_t desiredAccess, BOOL inherit, uint32_t processId)
{
    constexpr auto kName = L"OpenProcessCallback( )";

    const auto callback = Get<ORVANE_OPEN_PROCESS_CALLBACK>(ORVANE_CALLBACK_OPEN_PROCESS);
    if (!callback) {
        Log(kLogDebug, kName, L"Function pointer is NULL!");
        return nullptr;
    }

    HANDLE process = nullptr;
    if (const Fault fault = Guarded([&] { process = Invoke(callback, desiredAccess, inherit, processId, 0ull); })) {
        LogCallbackFault(kName, fault.code);
    }
    return process;
}

bool HasClientFileExists()
{
    return Has(ORVANE_CALLBACK_FILE_EXISTS);
}

bool HasClientLoadLibrary()
{
    return Has(ORVANE_CALLBACK_LOAD_LIBRARY);
}

bool HasClientFreeLibrary()
{
    return Has(ORVANE_CALLBACK_FREE_LIBRARY);
}

bool HasClientStartService()
{
    return Has(ORVANE_CALLBACK_START_SERVICE);
}

bool HasClientStopService()
{
    return Has(ORVANE_CALLBACK_STOP_SERVICE);
}

bool HasClientQueryServiceState()
{
    return Has(ORVANE_CALLBACK_QUERY_SERVICE_STATE);
}

bool HasClientQueryServiceImagePath()
{
    return Has(ORVANE_CALLBACK_QUERY_SERVICE_IMAGE_PATH);
}

bool HasClientQueryImageVersion()
{
    return Has(ORVANE_CALLBACK_QUERY_IMAGE_VERSION);
}

bool ClientFileExists(const std::wstring& path)
{
    return CallService<ORVANE_FILE_EXISTS_CALLBACK>(ORVANE_CALLBACK_FILE_EXISTS, path.c_str(), path.size());
}

bool ClientLoadLibrary(const std::wstring& path, HMODULE* module)
{
    return CallService<ORVANE_LOAD_LIBRARY_CALLBACK>(ORVANE_CALLBACK_LOAD_LIBRARY, path.c_str(), path.size(), module);
}

bool ClientFreeLibrary(HMODULE module)
{
    return CallService<ORVANE_FREE_LIBRARY_CALLBACK>(ORVANE_CALLBACK_FREE_LIBRARY, module);
}

bool ClientStartService(const std::wstring& name)
{
    return CallService<ORVANE_CONTROL_SERVICE_CALLBACK>(ORVANE_CALLBACK_START_SERVICE, name.c_str(), name.size());
}

bool ClientStopService(const std::wstring& name)
{
    return CallService<ORVANE_CONTROL_SERVICE_CALLBACK>(ORVANE_CALLBACK_STOP_SERVICE, name.c_str(), name.size());
}

bool ClientQueryServiceState(const std::wstring& name, uint32_t* state)
{
    return CallService<ORVANE_QUERY_SERVICE_STATE_CALLBACK>(ORVANE_CALLBACK_QUERY_SERVICE_STATE, name.c_str(),
                                                            name.size(), state);
}

bool ClientQueryServiceImagePath(const std::wstring& name, std::wstring& path)
{
    return QueryText(ORVANE_CALLBACK_QUERY_SERVICE_IMAGE_PATH, name, path);
}

bool ClientQueryImageVersion(const std::wstring& path, std::wstring& version)
{
    return QueryText(ORVANE_CALLBACK_QUERY_IMAGE_VERSION, path, version);
}

bool HasClientTelemetryFunction()
{
    return Has(ORVANE_CALLBACK_TELEMETRY_W) || Has(ORVANE_CALLBACK_TELEMETRY_A);
}

void SendTelemetry(const char* channelA, const wchar_t* channelW, const nlohmann::json& document)
{
    if (document.empty()) {
        return;
    }
    CatchAll([&] {
        // A text from outside need not be valid UTF-8, and must not cost the whole document.
        const std::string text = document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        SendTelemetryA(channelA, text);
        SendTelemetryW(channelW, text);
    });
}

} // namespace orvane

using namespace orvane;

ORVANE_STATUS ORVANE_RegisterCallbackFunction(uint32_t type, ORVANE_FUNCTION function)
{
    constexpr auto kName = L"ORVANE_RegisterCallbackFunction( )";
    if (!function) {
        Log(kLogError, kName, L"Function pointer is invalid!");
        return LogExit(kName, QNCE_ERROR_INVALID_PARAMETER);
    }
    return SetClientFunction(kName, type, ORVANE_CALLBACK_TELEMETRY_A, function);
}

ORVANE_STATUS ORVANE_UnRegisterCallbackFunction(uint32_t type)
{
    // The telemetry functions cannot be cleared.
    return SetClientFunction(L"ORVANE_UnRegisterCallbackFunction( )", type, ORVANE_CALLBACK_QUERY_IMAGE_VERSION,
                             nullptr);
}
