#include "foundation/os_version.h"

namespace orvane {
namespace {

INIT_ONCE g_versionRead = INIT_ONCE_STATIC_INIT;
OsVersionInfo g_version;

bool VerifyVersion(uint16_t major, uint16_t minor, uint16_t servicePackMajor, BYTE comparison)
{
    OSVERSIONINFOEXW wanted = {.dwOSVersionInfoSize = sizeof(wanted),
                               .dwMajorVersion = major,
                               .dwMinorVersion = minor,
                               .wServicePackMajor = servicePackMajor};

    ULONGLONG conditions = VerSetConditionMask(0, VER_MAJORVERSION, comparison);
    conditions = VerSetConditionMask(conditions, VER_MINORVERSION, comparison);
    conditions = VerSetConditionMask(conditions, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
    return VerifyVersionInfoW(&wanted, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, conditions);
}

} // namespace

OsVersionInfo& InitOsVersionInfo(OsVersionInfo& record)
{
    record = {.info = {.dwOSVersionInfoSize = sizeof(record.info)}};
    if (GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&record.info))) {
        record.code = MAKEWORD(record.info.dwMajorVersion, record.info.dwMinorVersion);
    }
    return record;
}

const OsVersionInfo& GetOsVersionInfo()
{
    const auto read = [](INIT_ONCE*, void*, void**) {
        InitOsVersionInfo(g_version);
        return BOOL{TRUE};
    };
    InitOnceExecuteOnce(&g_versionRead, read, nullptr, nullptr);
    return g_version;
}

bool IsWindowsVersionEqual(uint16_t major, uint16_t minor, uint16_t servicePackMajor)
{
    return VerifyVersion(major, minor, servicePackMajor, VER_EQUAL);
}

bool IsWindowsVersionOrGreater(uint16_t major, uint16_t minor, uint16_t servicePackMajor)
{
    return VerifyVersion(major, minor, servicePackMajor, VER_GREATER_EQUAL);
}

} // namespace orvane
