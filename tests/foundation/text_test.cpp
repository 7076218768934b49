#include "foundation/text.h"

#include "foundation/wide_string_set.h"
#include "tests/support/sandbox.h"

namespace orvane::test {
namespace {

using namespace std::literals;

using TextTest = SandboxTest;

TEST_F(TextTest, FormattingCutsWithinTheBufferAndTerminates)
{
    const FencedBuffer buffer(8);
    const std::span<wchar_t> out(static_cast<wchar_t*>(buffer.Fence()) - 4, 4);

    EXPECT_EQ(FormatWide(out, L"%ws%S", L"ab", "c"), 3);
    EXPECT_STREQ(out.data(), L"abc");
    EXPECT_EQ(FormatWide(out, L"%s", L"wxyz"), -1);
    EXPECT_STREQ(out.data(), L"wxy");
}

TEST_F(TextTest, ConversionsKeepEveryCharacterAndReplaceWhatIsNone)
{
    EXPECT_EQ(Utf8FromWide(L"a\0\u00e4\U0001F600"sv), "a\0\xC3\xA4\xF0\x9F\x98\x80"s);
    EXPECT_EQ(WideFromUtf8("a\0\xC3\xA4\xF0\x9F\x98\x80"sv), L"a\0\u00e4\U0001F600"s);
    EXPECT_EQ(Utf8FromWide(L"\xD800z"), "\xEF\xBF\xBDz");
    EXPECT_EQ(WideFromUtf8("\xFFz"), L"\uFFFDz");
}

TEST_F(TextTest, ASetTellsStringsApartByCaseAndWithinAChain)
{
    // "be" and "ah" have the same hash.
    WideStringSet set;
    EXPECT_TRUE(set.Add(L"be"));
    for (const wchar_t* other : {L"ah", L"BE", L""}) {
        EXPECT_FALSE(set.Contains(other));
        EXPECT_TRUE(set.Add(other));
        EXPECT_TRUE(set.Contains(other) && set.Contains(L"be"));
    }
    set.Clear();
    EXPECT_FALSE(set.Contains(L"be") || set.Contains(L""));
}

} // namespace
} // namespace orvane::test
