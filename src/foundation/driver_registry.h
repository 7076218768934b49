// Typed access to the driver's service key and its Parameters subkey.
#pragma once

#include "foundation/status.h"

#include <optional>
#include <span>

namespace orvane {

// A value of another type counts as unreadable. The strings come back terminated, or not at all.
std::optional<DWORD> GetParaRegValueDWORD(const wchar_t* name);
bool GetParaRegValueString(const wchar_t* name, std::span<wchar_t> buffer);
bool GetParaRegValueString(const char* name, std::span<char> buffer);

// Creates the Parameters subkey when it is missing, but not the service key.
bool SetParaRegValueDWORD(const wchar_t* name, DWORD value);

// The value DRIVER_STATUS, which the driver writes.
constexpr DWORD kDriverStatusFailed = 1;
Status QueryRuduraDriverStatus(DWORD& status);

} // namespace orvane
