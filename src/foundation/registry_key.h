// An open registry key, and the keys that the product keeps its settings in.
#pragma once

#include "foundation/owners.h"

#include <optional>
#include <span>
#include <string>

namespace orvane {

// All under HKEY_LOCAL_MACHINE.
inline constexpr wchar_t kProductKey[] = L"SOFTWARE\\Quillon\\KESTOR";
inline constexpr wchar_t kDriverServiceKey[] = L"SYSTEM\\CurrentControlSet\\Services\\derure";
inline constexpr wchar_t kDriverParametersKey[] = L"SYSTEM\\CurrentControlSet\\services\\derure\\Parameters";
inline constexpr wchar_t kWindowsVersionKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// A key that did not open may still be used: every operation then fails with the error of the open.
class RegistryKey {
public:
    static RegistryKey Open(HKEY root, const wchar_t* path, REGSAM access);
    static RegistryKey Create(HKEY root, const wchar_t* path, REGSAM access);

    explicit operator bool() const { return static_cast<bool>(m_key); }
    [[nodiscard]] HKEY Get() const { return m_key.Get(); }
    [[nodiscard]] LSTATUS OpenError() const { return m_openError; }

    LSTATUS Query(const wchar_t* name, DWORD* type, void* data, DWORD* size) const;
    LSTATUS Set(const wchar_t* name, DWORD type, const void* data, size_t size) const;

    // A value of at most four bytes, whatever its type.
    [[nodiscard]] std::optional<DWORD> ReadDword(const wchar_t* name) const;
    // Only a value of the type REG_DWORD.
    [[nodiscard]] std::optional<DWORD> ReadTypedDword(const wchar_t* name) const;

    // The two read a value of any type as text. A stored string need not end in a NUL; what they return does. A text
    // that leaves no room for the NUL fails with ERROR_MORE_DATA.
    LSTATUS ReadString(const wchar_t* name, std::span<wchar_t> buffer, DWORD* type = nullptr) const;
    [[nodiscard]] std::optional<std::wstring> ReadString(const wchar_t* name) const;

private:
    UniqueKey m_key;
    LSTATUS m_openError = ERROR_INVALID_HANDLE;
};

// One of the product's numeric settings, whatever its type.
std::optional<DWORD> ReadProductSetting(const wchar_t* name);

} // namespace orvane
