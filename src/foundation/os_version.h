// The version of Windows, as the system reports it to the host process.
#pragma once

#include <orvane/base.h>

namespace orvane {

struct OsVersionInfo {
    OSVERSIONINFOEXW info;
    uint32_t code; // the major version in the low byte, the minor in the next; 0 when the version cannot be read
};
ORVANE_ASSERT_SIZE(OsVersionInfo, 288);

OsVersionInfo& InitOsVersionInfo(OsVersionInfo& record);

// Read once and kept.
const OsVersionInfo& GetOsVersionInfo();

// Any service pack from the given one on counts as equal.
bool IsWindowsVersionEqual(uint16_t major, uint16_t minor, uint16_t servicePackMajor);
bool IsWindowsVersionOrGreater(uint16_t major, uint16_t minor, uint16_t servicePackMajor);

} // namespace orvane
