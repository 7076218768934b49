#include "foundation/wide_string_set.h"

#include <gmock/gmock.h>

namespace orvane {
namespace {

TEST(WideStringSet, HoldsExactlyWhatWasAddedUntilCleared)
{
    WideStringSet set;
    EXPECT_FALSE(set.Contains(L""));

    // The first three share a chain with "da".
    const auto members = {L"aj", L"bg", L"cd", L""};
    for (const wchar_t* text : members) {
        EXPECT_TRUE(set.Add(std::wstring(text)));
        EXPECT_TRUE(set.Add(text));
    }
    for (const wchar_t* text : members) {
        EXPECT_TRUE(set.Contains(text)) << text;
    }
    for (const wchar_t* text : {L"da", L"AJ", L"a", L"ajj"}) {
        EXPECT_FALSE(set.Contains(text)) << text;
    }

    set.Clear();
    for (const wchar_t* text : members) {
        EXPECT_FALSE(set.Contains(text)) << text;
    }
}

} // namespace
} // namespace orvane
