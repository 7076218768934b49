#include "foundation/registry_key.h"

#include <cwchar>

namespace orvane {

RegistryKey RegistryKey::Open(HKEY root, const wchar_t* path, REGSAM access)
{
    RegistryKey key;
    key.m_openError = RegOpenKeyExW(root, path, 0, access, key.m_key.Put());
    return key;
}

RegistryKey RegistryKey::Create(HKEY root, const wchar_t* path, REGSAM access)
{
    RegistryKey key;
    key.m_openError = RegCreateKeyExW(root, path, 0, nullptr, 0, access, nullptr, key.m_key.Put(), nullptr);
    return key;
}

LSTATUS RegistryKey::Query(const wchar_t* name, DWORD* type, void* data, DWORD* size) const
{
    return m_key ? RegQueryValueExW(Get(), name, nullptr, type, static_cast<BYTE*>(data), size) : m_openError;
}

LSTATUS RegistryKey::Set(const wchar_t* name, DWORD type, const void* data, size_t size) const
{
    return m_key ? RegSetValueExW(Get(), name, 0, type, static_cast<const BYTE*>(data), static_cast<DWORD>(size))
                 : m_openError;
}

std::optional<DWORD> RegistryKey::ReadDword(const wchar_t* name) const
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    return Query(name, nullptr, &value, &size) == ERROR_SUCCESS ? std::optional(value) : std::nullopt;
}

std::optional<DWORD> RegistryKey::ReadTypedDword(const wchar_t* name) const
{
    DWORD type = REG_NONE;
    DWORD value = 0;
    DWORD size = sizeof(value);
    return Query(name, &type, &value, &size) == ERROR_SUCCESS && type == REG_DWORD ? std::optional(value)
                                                                                   : std::nullopt;
}

LSTATUS RegistryKey::ReadString(const wchar_t* name, std::span<wchar_t> buffer, DWORD* type) const
{
    if (buffer.empty()) {
        return ERROR_MORE_DATA;
    }

    auto size = static_cast<DWORD>(buffer.size_bytes());
    LSTATUS error = Query(name, type, buffer.data(), &size);
    size_t length = error == ERROR_SUCCESS ? wcsnlen(buffer.data(), size / sizeof(wchar_t)) : 0;
    if (length == buffer.size()) {
        error = ERROR_MORE_DATA;
        length = 0;
    }
    buffer[length] = L'\0';
    return error;
}

std::optional<std::wstring> RegistryKey::ReadString(const wchar_t* name) const
{
    std::wstring text(MAX_PATH, L'\0');
    for (;;) {
        auto size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        const LSTATUS error = Query(name, nullptr, text.data(), &size);
        if (error == ERROR_SUCCESS) {
            text.resize(wcsnlen(text.data(), size / sizeof(wchar_t)));
            return text;
        }
        if (error != ERROR_MORE_DATA) {
            return std::nullopt;
        }
        // With room to spare, as the value may grow before the next attempt.
        text.resize(size / sizeof(wchar_t) + MAX_PATH);
    }
}

std::optional<DWORD> ReadProductSetting(const wchar_t* name)
{
    return RegistryKey::Open(HKEY_LOCAL_MACHINE, kProductKey, KEY_READ).ReadDword(name);
}

} // namespace orvane
