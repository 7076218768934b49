// The functions that the client has plugged in, and the ways in which the library calls them.
#pragma once

#include "transport/event_action.h"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

namespace orvane {

// The one place where an event enters the client: fixes the report up and calls the event callback. True means that
// the client has taken the caller's reference over, so the record may already be gone.
[[nodiscard]] bool QueueEventItemCallback(uint32_t eventClass, EventAction* action);
void ClearEventCallback();

// Null without a replacement, and when it faults.
HANDLE OpenProcessCallback(uint32_t desiredAccess, BOOL inherit, uint32_t processId);

bool HasClientFileExists();
bool HasClientLoadLibrary();
bool HasClientFreeLibrary();
bool HasClientStartService();
bool HasClientStopService();
bool HasClientQueryServiceState();
bool HasClientQueryServiceImagePath();
bool HasClientQueryImageVersion();

// True when the client's function is there and succeeds. Its faults are not caught.
bool ClientFileExists(const std::wstring& path);
bool ClientLoadLibrary(const std::wstring& path, HMODULE* module);
bool ClientFreeLibrary(HMODULE module);
bool ClientStartService(const std::wstring& name);
bool ClientStopService(const std::wstring& name);
bool ClientQueryServiceState(const std::wstring& name, uint32_t* state);
bool ClientQueryServiceImagePath(const std::wstring& name, std::wstring& path);
bool ClientQueryImageVersion(const std::wstring& path, std::wstring& version);

bool HasClientTelemetryFunction();

// Gives the document to both telemetry functions, unless it is null or an empty object or array. Never throws.
void SendTelemetry(const char* channelA, const wchar_t* channelW, const nlohmann::json& document);

} // namespace orvane
