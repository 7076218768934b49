#include "foundation/file.h"

#include "foundation/log.h"
#include "foundation/owners.h"
#include "foundation/text.h"

#include <algorithm>
#include <string_view>

namespace orvane {
namespace {

// The stem is a component up to and including the digit behind its tilde. A short name's stem is eight bytes long in
// the OEM code page, where a character above U+00FF takes two and may leave one byte unused.
bool IsShortNameStem(std::wstring_view stem)
{
    constexpr size_t kStemBytes = 8;
    if (stem.size() > kStemBytes) {
        return false;
    }
    const size_t doubleBytes = std::ranges::count_if(stem, [](wchar_t c) { return c > 0xFF; });
    const size_t bytes = stem.size() + doubleBytes;
    return bytes == kStemBytes || (bytes == kStemBytes - 1 && doubleBytes != 0);
}

bool HasShortComponent(const wchar_t* path)
{
    const wchar_t* component = nullptr;
    for (const wchar_t* at = path; *at != L'\0'; ++at) {
        if (*at == L'\\') {
            component = at + 1;
        } else if (*at == L'~' && component && at[1] >= L'0' && at[1] <= L'9' &&
                   (at[2] == L'\0' || at[2] == L'.' || at[2] == L'\\') && IsShortNameStem({component, at + 2})) {
            return true;
        }
    }
    return false;
}

} // namespace

bool _FileExists(const wchar_t* path)
{
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

bool GetFileVersion(const wchar_t* path, std::span<wchar_t, kFileVersionChars> text)
{
    constexpr auto kName = L"GetFileVersion";
    if (!path) {
        return false;
    }

    const DWORD size = GetFileVersionInfoSizeW(path, nullptr);
    Log(kLogTrace, kName, L"GetFileVersionInfoSize Return value is: %d", size);
    if (size == 0) {
        Log(kLogError, kName, L"[Fail] GetFileVersionInfoSize fail, error code is: 0x%x", GetLastError());
        return false;
    }

    const UniqueLocal block(LocalAlloc(LPTR, size));
    if (!block) {
        Log(kLogError, kName, L"[Fail] LocalAlloc fail, error code is: 0x%x", GetLastError());
        return false;
    }
    if (!GetFileVersionInfoW(path, 0, size, block.Get())) {
        return false;
    }

    if (!FormatFileVersion(block.Get(), text)) {
        Log(kLogError, kName, L"[Fail] VerQueryValue %ws fail: 0x%x\n", path, GetLastError());
        return false;
    }
    return true;
}

bool FormatFileVersion(const void* versionInfo, std::span<wchar_t, kFileVersionChars> text)
{
    void* value = nullptr;
    UINT valueSize = 0;
    if (!VerQueryValueW(versionInfo, L"\\", &value, &valueSize) || valueSize < sizeof(VS_FIXEDFILEINFO)) {
        return false;
    }

    const auto& info = *static_cast<const VS_FIXEDFILEINFO*>(value);
    FormatWide(text, L"%d.%d.%d.%d", HIWORD(info.dwFileVersionMS), LOWORD(info.dwFileVersionMS),
               HIWORD(info.dwFileVersionLS), LOWORD(info.dwFileVersionLS));
    return true;
}

Status ConvertToLongPath(const wchar_t* path, std::span<wchar_t> out)
{
    if (!path || out.empty()) {
        return QNCE_ERROR_INVALID_PARAMETER;
    }
    if (!HasShortComponent(path)) {
        return QNCE_INFO_NOTHING_CHANGED;
    }

    const DWORD length = GetLongPathNameW(path, out.data(), static_cast<DWORD>(out.size()));
    if (length == 0) {
        return QNCE_ERROR_FAILED;
    }
    return length < out.size() ? QNCE_SUCCESS : QNCE_ERROR_BUFFER_TOO_SMALL;
}

} // namespace orvane
