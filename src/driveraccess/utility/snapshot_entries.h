// The entries of the five kinds of snapshot, as the driver writes them.
#pragma once

#include <orvane/base.h>

#include <algorithm>
#include <string_view>

namespace orvane::utility {

constexpr size_t kEntryTextChars = 360;

// A text may fill its field without a terminator.
template <typename Char, size_t Size>
std::basic_string_view<Char> TextOf(const Char (&field)[Size])
{
    return {field, std::ranges::find(field, Char{})};
}

// A copy of a text that is sure to be terminated.
template <typename Char>
struct TerminatedText {
    explicit TerminatedText(const Char (&field)[kEntryTextChars]) { std::ranges::copy(field, text); }

    Char text[kEntryTextChars + 1] = {};
};

struct ModuleEntry {
    uint64_t value;
    uint64_t id;
    uint32_t differenceFlags;
    uint8_t data[16];
    uint16_t unused;
    wchar_t path[kEntryTextChars];
};
ORVANE_ASSERT_SIZE(ModuleEntry, 760);
ORVANE_ASSERT_OFFSET(ModuleEntry, path, 38);

struct NarrowEntry {
    uint16_t words[2];
    uint64_t values[2];
    uint16_t pathOffset;
    char text[60];
    char unused[300];
    char path[kEntryTextChars];
};
ORVANE_ASSERT_SIZE(NarrowEntry, 752);
ORVANE_ASSERT_OFFSET(NarrowEntry, text, 26);
ORVANE_ASSERT_OFFSET(NarrowEntry, path, 386);

struct FileEntry {
    uint64_t values[2];
    uint32_t firstNumber;
    uint32_t unused;
    uint32_t secondNumber;
    uint32_t pathOffset;
    wchar_t path[kEntryTextChars];
    wchar_t text[kEntryTextChars];
};
ORVANE_ASSERT_SIZE(FileEntry, 1472);
ORVANE_ASSERT_OFFSET(FileEntry, path, 32);

struct DetailEntry {
    uint8_t data[68];
    uint16_t unused;
    wchar_t text[261];
};
ORVANE_ASSERT_SIZE(DetailEntry, 592);
ORVANE_ASSERT_OFFSET(DetailEntry, text, 70);

struct KeyedEntry {
    uint64_t values[2];
    uint8_t unused[32];
};
ORVANE_ASSERT_SIZE(KeyedEntry, 48);

} // namespace orvane::utility
