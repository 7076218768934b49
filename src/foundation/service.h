// Asks the service control manager for a service's state.
#pragma once

#include "foundation/owners.h"

#include <winsvc.h>

#include <optional>

namespace orvane {

namespace closers {
inline constexpr auto kService = [](SC_HANDLE handle) { CloseServiceHandle(handle); };
} // namespace closers

using UniqueServiceHandle = Unique<SC_HANDLE, closers::kService>;

// SERVICE_STOPPED to SERVICE_PAUSED. Needs no administrator rights.
std::optional<DWORD> QueryServiceNameStatus(const wchar_t* name);
bool IsServiceNameRunning(const wchar_t* name);

} // namespace orvane
