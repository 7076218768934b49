// A hash of a path that is the same for all the spellings that EqualsNoCase takes as equal.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string_view>

// Reads the table by which CompareStringOrdinal folds letter case. The user-mode headers do not declare it.
extern "C" NTSYSAPI WCHAR NTAPI RtlUpcaseUnicodeChar(WCHAR character);

namespace orvane {

// FNV-1a. It grows by a character at a time, so one pass over a path gives the hashes of all its parents.
class PathHash {
public:
    static uint32_t Of(std::wstring_view path)
    {
        PathHash hash;
        for (const wchar_t character : path) {
            hash.Add(character);
        }
        return hash.Value();
    }

    void Add(wchar_t character) { m_value = (m_value ^ Fold(character)) * 16777619u; }
    [[nodiscard]] uint32_t Value() const { return m_value; }

private:
    static uint32_t Fold(wchar_t character)
    {
        if (character > 0x7F) {
            return RtlUpcaseUnicodeChar(character);
        }
        return character >= L'a' && character <= L'z' ? character - (L'a' - L'A') : character;
    }

    uint32_t m_value = 2166136261u;
};

} // namespace orvane
