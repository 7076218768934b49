#include "driveraccess/utility/path_conversion.h"

#include "driveraccess/utility/request.h"

#include <orvane/utility.h>

#include <algorithm>
#include <initializer_list>
#include <optional>

namespace orvane::utility {
namespace {

template <typename Char>
using Text = std::basic_string_view<Char>;

constexpr std::string_view kSystemRoot = "\\SystemRoot\\";
constexpr std::string_view kUncRoot = "\\??\\UNC\\";
constexpr std::string_view kDosRoot = "\\??\\";
constexpr std::string_view kBlockDevice = "\\Device\\HarddiskDmVolumes\\PhysicalDmVolumes\\Block";
constexpr std::string_view kRedirector = "\\Device\\LanmanRedirector\\";

template <typename Char>
constexpr Char kUncPrefix[] = {'\\', '\\', '\0'};

struct DosForm {
    std::wstring_view start;
    std::wstring_view prefix;
    size_t skipped;
};

// The first that matches counts.
constexpr DosForm kBackslashForms[] = {
    {L"\\\\?\\", L"\\??\\", 4},         // a long path
    {L"\\??\\", L"", 0},                // a kernel path already
    {L"\\\\.\\", L"\\DosDevices\\", 4}, // a device
    {L"\\\\", L"\\??\\UNC\\", 2},       // a share
    {L"\\Device\\Harddisk", L"", 0},    // a kernel path already
};
constexpr DosForm kDriveForm = {L"", L"\\??\\", 0};

// The system's functions, for either kind of character.
template <typename Char>
struct System;

template <>
struct System<wchar_t> {
    static DWORD WindowsFolder(wchar_t* out, DWORD chars) { return GetWindowsDirectoryW(out, chars); }
    static DWORD Drives(wchar_t* out, DWORD chars) { return GetLogicalDriveStringsW(chars, out); }
    static DWORD Device(const wchar_t* drive, wchar_t* out, DWORD chars) { return QueryDosDeviceW(drive, out, chars); }
};

template <>
struct System<char> {
    static DWORD WindowsFolder(char* out, DWORD chars) { return GetWindowsDirectoryA(out, chars); }
    static DWORD Drives(char* out, DWORD chars) { return GetLogicalDriveStringsA(chars, out); }
    static DWORD Device(const char* drive, char* out, DWORD chars) { return QueryDosDeviceA(drive, out, chars); }
};

template <typename Char>
bool HasPrefix(Text<Char> text, std::string_view prefix)
{
    return std::ranges::equal(text.substr(0, prefix.size()), prefix);
}

// Writes the pieces and a terminator, or nothing when they do not fit.
template <typename Char>
bool Join(std::span<Char> out, std::initializer_list<Text<Char>> pieces)
{
    size_t length = 0;
    for (const Text<Char> piece : pieces) {
        length += piece.size();
    }
    if (length >= out.size()) {
        return false;
    }

    Char* end = out.data();
    for (const Text<Char> piece : pieces) {
        end += piece.copy(end, piece.size());
    }
    *end = '\0';
    return true;
}

// Offers each drive's device name in turn. The first for which `restOf` returns the rest of the path gives the result.
// Nothing when no drive matches, and false when the result does not fit.
template <typename Char, typename RestOf>
std::optional<bool> JoinToFirstDrive(std::span<Char> out, RestOf restOf)
{
    Char drives[MAX_PATH] = {};
    const DWORD length = System<Char>::Drives(drives, MAX_PATH - 1);
    if (length >= MAX_PATH - 1) {
        return std::nullopt;
    }

    for (size_t at = 0; at < length && drives[at] != '\0'; at += Text<Char>(drives + at).size() + 1) {
        const Char drive[] = {drives[at], ':', '\0'};
        Char device[MAX_PATH + 1] = {};
        if (System<Char>::Device(drive, device, MAX_PATH) == 0) {
            continue;
        }
        if (const std::optional<Text<Char>> rest = restOf(Text<Char>(drive), Text<Char>(device))) {
            return Join<Char>(out, {drive, *rest});
        }
    }
    return std::nullopt;
}

// A mapped network drive's device is \Device\LanmanRedirector\;X:logon\server\share, and paths on it lack the part from
// the semicolon to the server. Returns the server and share of such a device.
template <typename Char>
std::optional<Text<Char>> MappedShare(Text<Char> drive, Text<Char> device)
{
    if (!HasPrefix(device, kRedirector)) {
        return std::nullopt;
    }
    device.remove_prefix(kRedirector.size());
    const size_t logonEnd = device.find('\\');
    if (!device.starts_with(';') || !device.substr(1).starts_with(drive) || logonEnd == device.npos) {
        return std::nullopt;
    }
    return device.substr(logonEnd + 1);
}

// What follows the name, if the path is that name or lies below it.
template <typename Char>
std::optional<Text<Char>> RestBelow(Text<Char> path, Text<Char> name)
{
    if (name.empty() || name.size() >= MAX_PATH || !path.starts_with(name)) {
        return std::nullopt;
    }
    path.remove_prefix(name.size());
    return path.empty() || path.front() == '\\' ? std::optional(path) : std::nullopt;
}

template <typename Char>
bool _NtPathToDosPathRedirector(Text<Char> path, std::span<Char> out)
{
    const bool isRemote = HasPrefix(path, kRedirector);
    const std::optional<bool> onDrive = JoinToFirstDrive(out, [&](Text<Char> drive, Text<Char> device) {
        if (const std::optional<Text<Char>> share = MappedShare(drive, device)) {
            return isRemote ? RestBelow(path.substr(kRedirector.size()), *share) : std::nullopt;
        }
        return RestBelow(path, device);
    });
    if (onDrive) {
        return *onDrive;
    }
    return isRemote && Join<Char>(out, {kUncPrefix<Char>, path.substr(kRedirector.size())});
}

// Whether a component of the device's name ends in the number, and not in a longer one.
template <typename Char>
bool HasBlockNumber(Text<Char> device, Text<Char> number)
{
    for (size_t at = device.find(number); at != device.npos; at = device.find(number, at + 1)) {
        const size_t end = at + number.size();
        const bool followsDigit = at != 0 && device[at - 1] >= '0' && device[at - 1] <= '9';
        if (!followsDigit && (end == device.size() || device[end] == '\\')) {
            return true;
        }
    }
    return false;
}

template <typename Char>
bool ConvertBlockPath(Text<Char> path, std::span<Char> out)
{
    const size_t numberEnd = path.find('\\', kBlockDevice.size());
    if (numberEnd >= MAX_PATH || numberEnd == kBlockDevice.size()) {
        return false;
    }
    const Text<Char> number = path.substr(kBlockDevice.size(), numberEnd - kBlockDevice.size());
    const auto restOf = [&](Text<Char>, Text<Char> device) {
        return HasBlockNumber(device, number) ? std::optional(path.substr(numberEnd)) : std::nullopt;
    };
    return JoinToFirstDrive(out, restOf).value_or(false);
}

template <typename Char>
bool ConvertNtPath(Text<Char> path, std::span<Char> out)
{
    if (HasPrefix(path, kSystemRoot)) {
        Char folder[MAX_PATH];
        const DWORD length = System<Char>::WindowsFolder(folder, MAX_PATH);
        return length != 0 && length < MAX_PATH &&
               Join<Char>(out, {{folder, length}, path.substr(kSystemRoot.size() - 1)});
    }
    if (HasPrefix(path, kUncRoot)) {
        return Join<Char>(out, {kUncPrefix<Char>, path.substr(kUncRoot.size())});
    }
    if (HasPrefix(path, kDosRoot)) {
        return Join<Char>(out, {path.substr(kDosRoot.size())});
    }
    return HasPrefix(path, kBlockDevice) ? ConvertBlockPath(path, out) : _NtPathToDosPathRedirector(path, out);
}

template <typename Char>
bool AreConvertible(const Char* path, const Char* out, const uint32_t* outChars)
{
    return path && *path == '\\' && out && outChars && *outChars != 0;
}

template <typename Char>
bool NtPathToDosPath(const Char* path, Char* out, uint32_t* outChars, bool countTerminator)
{
    const LastErrorKeeper keeper;
    Char result[MAX_PATH];
    if (!AreConvertible(path, out, outChars) || !ConvertNtPath<Char>(path, result) ||
        !Join<Char>({out, *outChars}, {result})) {
        return false;
    }
    *outChars = static_cast<uint32_t>(Text<Char>(result).size() + countTerminator);
    return true;
}

const DosForm* FindDosForm(std::wstring_view path)
{
    if (!path.starts_with(L'\\')) {
        return &kDriveForm;
    }
    const auto matches = [path](const DosForm& form) { return StartsWithAsciiNoCase(path, form.start); };
    const DosForm* form = std::ranges::find_if(kBackslashForms, matches);
    return form != std::end(kBackslashForms) ? form : nullptr;
}

bool MakeCurrentUserPath(std::span<wchar_t> out, std::wstring_view subkey)
{
    UNICODE_STRING user = {};
    if (Ntdll_RtlFormatCurrentUserKeyPath(&user) != kNtSuccess) {
        return false;
    }
    const ScopeExit freeUser([&] { Ntdll_RtlFreeUnicodeString(&user); });
    return Join<wchar_t>(out, {{user.Buffer, user.Length / sizeof(wchar_t)}, L"\\", subkey});
}

bool MakeFullRegistryPath(std::span<wchar_t> out, HKEY root, std::wstring_view subkey)
{
    const std::pair<HKEY, std::wstring_view> prefixes[] = {
        {HKEY_CLASSES_ROOT, L"\\Registry\\Machine\\Software\\Classes\\"},
        {HKEY_LOCAL_MACHINE, L"\\Registry\\Machine\\"},
        {HKEY_USERS, L"\\Registry\\User\\"},
        {HKEY_CURRENT_CONFIG, L"\\Registry\\Machine\\System\\CurrentControlSet\\Hardware Profiles\\Current\\"},
    };
    for (const auto& [key, prefix] : prefixes) {
        if (key == root) {
            return Join<wchar_t>(out, {prefix, subkey});
        }
    }
    return root == HKEY_CURRENT_USER && MakeCurrentUserPath(out, subkey);
}

wchar_t ToAsciiLower(wchar_t character)
{
    return character >= L'A' && character <= L'Z' ? static_cast<wchar_t>(character - L'A' + L'a') : character;
}

bool ConvertThroughDriver(const wchar_t* path, wchar_t* out, uint32_t* outChars)
{
    if (!IsConnected()) {
        return Fail(ERROR_NOT_READY);
    }
    const uint32_t capacity = *outChars;
    QNSAL_OBJECT_REQUEST request = {
        .Code = ObjectCode::ConvertPath, .Path = path, .Output = out, .OutputLength = outChars};
    if (Send(request) && !IsNegative(request.Status)) {
        return true;
    }

    // A refusal may have left the length that the driver wanted, which the buffer does not have.
    *outChars = capacity;
    return false;
}

} // namespace

bool StartsWithAsciiNoCase(std::wstring_view text, std::wstring_view prefix)
{
    return std::ranges::equal(text.substr(0, prefix.size()), prefix, {}, ToAsciiLower, ToAsciiLower);
}

bool StartsWithDrive(std::wstring_view path)
{
    return path.size() >= 2 && ToAsciiLower(path[0]) >= L'a' && ToAsciiLower(path[0]) <= L'z' && path[1] == L':';
}

bool _DosPathToNtPath(std::wstring_view path, std::span<wchar_t> out)
{
    Join<wchar_t>(out, {});
    const DosForm* form = FindDosForm(path);
    return form && form->prefix.size() + path.size() < out.size() &&
           Join<wchar_t>(out, {form->prefix, path.substr(form->skipped)});
}

bool _NtPathToDosPathW(const wchar_t* path, wchar_t* out, uint32_t* outChars)
{
    return NtPathToDosPath(path, out, outChars, true);
}

bool _NtPathToDosPathA(const char* path, char* out, uint32_t* outChars)
{
    return NtPathToDosPath(path, out, outChars, false);
}

bool _MakeKernelRegistryPath(std::span<wchar_t> out, HKEY root, std::wstring_view subkey)
{
    if (MakeFullRegistryPath(out, root, subkey)) {
        return true;
    }
    Join<wchar_t>(out, {subkey});
    return false;
}

} // namespace orvane::utility

using namespace orvane::utility;

BOOL QNCL_GetDosPathFromNtPath(const wchar_t* ntPath, wchar_t* out, uint32_t* outChars)
{
    return AreConvertible(ntPath, out, outChars) &&
           (ConvertThroughDriver(ntPath, out, outChars) || _NtPathToDosPathW(ntPath, out, outChars));
}
