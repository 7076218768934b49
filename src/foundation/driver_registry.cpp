#include "foundation/driver_registry.h"

#include "foundation/log.h"
#include "foundation/registry_key.h"

#include <cstring>

namespace orvane {
namespace {

constexpr REGSAM kReadWrite = KEY_READ | KEY_WRITE;
constexpr auto kGetStringName = L"GetParaRegValueString( )";

RegistryKey OpenParametersKey(const wchar_t* function)
{
    RegistryKey key = RegistryKey::Open(HKEY_LOCAL_MACHINE, kDriverParametersKey, kReadWrite);
    if (!key) {
        Log(kLogError, function, L"RegOpenKeyEx %s failed: 0x%x\n", kDriverParametersKey, key.OpenError());
    }
    return key;
}

// A wrong type is logged with the error 0.
bool CheckQuery(const wchar_t* function, const wchar_t* name, LSTATUS error, bool isExpectedType)
{
    if (error != ERROR_SUCCESS || !isExpectedType) {
        Log(kLogError, function, L"RegQueryValueEx %s failed: 0x%x", name, error);
        return false;
    }
    return true;
}

RegistryKey CreateParaRegKey()
{
    constexpr auto kName = L"CreateParaRegKey";
    constexpr auto kSubkey = L"Parameters";

    RegistryKey service = RegistryKey::Open(HKEY_LOCAL_MACHINE, kDriverServiceKey, kReadWrite);
    if (!service) {
        Log(kLogError, kName, L"RegOpenKeyEx(%ws) failed: %d", kDriverServiceKey, service.OpenError());
        return service;
    }
    RegistryKey parameters = RegistryKey::Create(service.Get(), kSubkey, KEY_ALL_ACCESS);
    if (!parameters) {
        Log(kLogError, kName, L"RegCreateKeyEx(%ws) failed: %d", kSubkey, parameters.OpenError());
    }
    return parameters;
}

} // namespace

std::optional<DWORD> GetParaRegValueDWORD(const wchar_t* name)
{
    constexpr auto kName = L"GetParaRegValueDWORD( )";

    const RegistryKey key = OpenParametersKey(kName);
    if (!key) {
        return std::nullopt;
    }
    DWORD type = REG_NONE;
    DWORD value = 0;
    DWORD size = sizeof(value);
    const LSTATUS error = key.Query(name, &type, &value, &size);
    return CheckQuery(kName, name, error, type == REG_DWORD) ? std::optional(value) : std::nullopt;
}

bool GetParaRegValueString(const wchar_t* name, std::span<wchar_t> buffer)
{
    const RegistryKey key = OpenParametersKey(kGetStringName);
    if (!key) {
        return false;
    }
    DWORD type = REG_NONE;
    const LSTATUS error = key.ReadString(name, buffer, &type);
    return CheckQuery(kGetStringName, name, error, type == REG_SZ);
}

bool GetParaRegValueString(const char* name, std::span<char> buffer)
{
    const RegistryKey key = OpenParametersKey(kGetStringName);
    DWORD type = REG_NONE;
    auto size = static_cast<DWORD>(buffer.size());
    if (!key || buffer.empty() ||
        RegQueryValueExA(key.Get(), name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ) {
        return false;
    }

    const size_t length = strnlen(buffer.data(), size);
    const bool fits = length < buffer.size();
    buffer[fits ? length : 0] = '\0';
    return fits;
}

bool SetParaRegValueDWORD(const wchar_t* name, DWORD value)
{
    RegistryKey key = RegistryKey::Open(HKEY_LOCAL_MACHINE, kDriverParametersKey, kReadWrite);
    if (key.OpenError() == ERROR_FILE_NOT_FOUND) {
        key = CreateParaRegKey();
    }
    if (!key) {
        Log(kLogError, L"SetParaRegValueDWORD( )", L"Open registry %s failed: 0x%x\n", kDriverParametersKey,
            key.OpenError());
        return false;
    }

    const LSTATUS error = key.Set(name, REG_DWORD, &value, sizeof(value));
    if (error != ERROR_SUCCESS) {
        Log(kLogError, L"SetParaRegValueDWORD", L"RegSetValueEx %ws to %d failed: 0x%x", name, value, error);
    }
    return error == ERROR_SUCCESS;
}

Status QueryRuduraDriverStatus(DWORD& status)
{
    const std::optional<DWORD> value =
        RegistryKey::Open(HKEY_LOCAL_MACHINE, kDriverServiceKey, KEY_READ).ReadTypedDword(L"DRIVER_STATUS");
    if (!value) {
        return QNCE_ERROR_FAILED;
    }
    status = *value;
    return QNCE_SUCCESS;
}

} // namespace orvane
