#include "tests/protection/protection_test.h"

#include "foundation/text.h"
#include "protection/path_hash.h"

#include <numeric>

namespace orvane::test {
namespace {

using FileRuleTest = ProtectionTest;
using FileSearchTest = QuietProtectionTest;

sim::ReportBuilder WithSecondPath(uint32_t operation, std::wstring_view path, std::wstring_view second)
{
    sim::ReportBuilder report = sim::FileReport(operation, path);
    report.Set64(operation == 18 ? 368 : 240, report.Append(second));
    return report.Set32(operation == 18 ? 376 : 236, static_cast<uint32_t>(second.size()));
}

TEST_F(FileSearchTest, TheFlagSaysHowFarBelowItsPathAnItemReaches)
{
    // The flags with which C:\Äb protects the path.
    const std::pair<const wchar_t*, std::string> cases[] = {
        {L"C:\\Äb", "01235"},     {L"c:\\äB", "01235"},     {L"C:\\Äb\\", "0135"},     {L"C:\\Äb\\c", "0135"},
        {L"C:\\äb\\c\\", "0135"}, {L"C:\\Äb\\c\\d", "135"}, {L"C:\\Äb\\c\\\\", "135"}, {L"C:\\Äbc", ""},
        {L"C:\\Ab", ""},          {L"C:\\Ä", ""},           {L"D:\\x\\C:\\Äb", ""},    {L"", ""},
    };
    for (const uint32_t flag : {0, 1, 2, 3, 5}) {
        Add({TextItem(kFile, L"C:\\Äb", flag)});
        for (const auto& [path, flags] : cases) {
            EXPECT_EQ(GuardsFile(path), flags.find(std::to_string(flag)) != flags.npos) << flag << Utf8FromWide(path);
        }
        DLL(ORVANE_RemoveProtectedItemsByType)(3);
    }

    Add({TextItem(kFile, L"C:\\a", 1), TextItem(kFile, L"C:\\a\\b", 2)});
    EXPECT_TRUE(GuardsFile(L"C:\\a\\b\\c")) << "a narrower item must not hide a wider one";
}

TEST(PathHashTest, CharactersThatCompareEqualHashAlike)
{
    std::vector<wchar_t> all(0x10000);
    std::iota(all.begin(), all.end(), L'\0');
    std::ranges::sort(all,
                      [](wchar_t a, wchar_t b) { return CompareStringOrdinal(&a, 1, &b, 1, TRUE) == CSTR_LESS_THAN; });

    size_t pairs = 0;
    for (size_t at = 1; at < all.size(); ++at) {
        const std::wstring_view a(&all[at - 1], 1);
        const std::wstring_view b(&all[at], 1);
        pairs += EqualsNoCase(a, b);
        ASSERT_EQ(PathHash::Of(a) == PathHash::Of(b), EqualsNoCase(a, b)) << int{a[0]} << " and " << int{b[0]};
    }
    EXPECT_GT(pairs, 500u);
}

TEST_F(FileSearchTest, AMissAmongManyPathsAllocatesNothingLocksOnceAndComparesNoText)
{
    for (int number = 1000; number < 2000; ++number) {
        Add({TextItem(kFile, L"C:\\Dir\\" + std::to_wstring(number))});
    }

    int comparisons = 0;
    int locks = 0;
    SIM_REDIRECT(CompareStringOrdinal)
    compare(Module(), [&](auto... arguments) {
        ++comparisons;
        return CompareStringOrdinal(arguments...);
    });
    SIM_REDIRECT(EnterCriticalSection)
    enter(Module(), [&](CRITICAL_SECTION* section) {
        ++locks;
        EnterCriticalSection(section);
    });
    const size_t allocations = Heap().Allocations();

    EXPECT_FALSE(GuardsFile(L"C:\\Dir\\2000"));
    EXPECT_EQ(comparisons, 0);
    EXPECT_TRUE(GuardsFile(L"C:\\Dir\\1000\\" + std::wstring(5000, L'x')));
    EXPECT_EQ(comparisons, 1);
    EXPECT_EQ(locks, 2);
    EXPECT_EQ(Heap().Allocations(), allocations);
}

TEST_F(FileSearchTest, OnlyOperationsThatChangeAFileAreMatched)
{
    Add({TextItem(kFile, L"C:\\Dir")});

    std::vector<uint32_t> matched;
    for (uint32_t operation = 0; operation < 40; ++operation) {
        if (Matches(sim::FileReport(operation, L"C:\\Dir\\a", GENERIC_WRITE))) {
            matched.push_back(operation);
        }
        EXPECT_FALSE(Matches(sim::FileReport(operation, L"C:\\Free\\a", GENERIC_WRITE)));
    }
    EXPECT_THAT(matched, testing::ElementsAre(1, 5, 7, 9, 16, 18, 20, 22));
}

TEST_F(FileSearchTest, ACreateIsMatchedWhenItsAccessOrItsDispositionWrites)
{
    const std::wstring present = Scratch() / L"present";
    const std::wstring absent = Scratch() / L"absent";
    WriteBytes(present, {});
    Add({TextItem(kFile, Scratch().native())});
    const auto create = [](const std::wstring& path, uint32_t access, uint32_t disposition) {
        return Matches(sim::FileReport(1, path, access).Set32(156, disposition << 24 | 0x60));
    };

    uint32_t dangerous = 0;
    for (uint32_t bit = 1; bit != 0; bit <<= 1) {
        dangerous |= create(present, bit, 1) ? bit : 0;
    }
    EXPECT_EQ(dangerous, 0x50010116u);

    for (uint32_t disposition = 0; disposition <= 6; ++disposition) {
        EXPECT_EQ(create(present, GENERIC_READ, disposition), "1010110"[disposition] == '1') << disposition;
        EXPECT_EQ(create(absent, GENERIC_READ, disposition), "1011110"[disposition] == '1') << disposition;
        EXPECT_FALSE(create(L"C:\\Free\\absent", GENERIC_READ, disposition)) << disposition;
    }
}

TEST_F(FileRuleTest, ARenameOrLinkIsMatchedAtEitherEnd)
{
    Add({TextItem(kFile, L"C:\\Dir")});
    for (const uint32_t operation : {5, 18}) {
        EXPECT_TRUE(Matches(WithSecondPath(operation, L"C:\\Dir\\a", L"C:\\b")));
        EXPECT_TRUE(Matches(WithSecondPath(operation, L"C:\\a", L"C:\\Dir\\b")));
        EXPECT_FALSE(Matches(WithSecondPath(operation, L"C:\\a", L"C:\\b")));
    }
    EXPECT_FALSE(Matches(WithSecondPath(7, L"C:\\a", L"C:\\Dir\\b")));
    EXPECT_TRUE(Logged("I [ProtectionCheck_File( )]: PreSetHardLink matched! Path: C:\\a is not matched.\n"
                       "I [ProtectionCheck_File( )]: PreSetHardLink matched! Path: C:\\b is not matched.\n"));
}

TEST_F(FileRuleTest, AShortPathIsCheckedInItsLongForm)
{
    const ShortNames shortNames(Module());
    Add({TextItem(kFile, L"C:\\Program Files\\Ours")});

    EXPECT_TRUE(GuardsFile(L"C:\\PROGRA~1\\Ours\\a"));
    EXPECT_FALSE(GuardsFile(L"C:\\PROGRA~1\\Theirs"));
    EXPECT_TRUE(Logged("PreDelete matched! Path: C:\\PROGRA~1\\Theirs is not matched."));
    EXPECT_FALSE(GuardsFile(L"C:\\NOSUCH~1\\a"));
    EXPECT_TRUE(Logged("E [ProtectionCheck_File( )]: C:\\NOSUCH~1\\a is a short path! Translate to long path failed! "
                       "Last error code is 3\n"));
}

TEST_F(FileRuleTest, WhatACreateMakesIsCheckedThoughItsPathCannotBeExpandedWhole)
{
    const ShortNames shortNames(Module(), L"C:\\PROGRA~1\\Ours");
    Add({TextItem(kFile, L"C:\\Program Files\\Ours", 0)});

    const std::pair<const wchar_t*, bool> cases[] = {
        {L"C:\\PROGRA~1\\Ours\\new.dll", true},
        {L"C:\\PROGRA~1\\Ours\\ABCDEF~1.DLL", true},
        {L"C:\\Program Files\\Ours\\ABCDEF~1.DLL", true},
        {L"C:\\PROGRA~1\\Theirs\\new.dll", false},
        {L"C:\\Program Files\\Theirs\\ABCDEF~1.DLL", false},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(Matches(sim::FileReport(1, path, GENERIC_WRITE)), expected) << Utf8FromWide(path);
        EXPECT_EQ(Matches(sim::FileReport(22, path)), expected) << Utf8FromWide(path);
    }
}

TEST_F(FileRuleTest, TheNewNameOfARenameOrLinkIsCheckedInItsLongForm)
{
    Add({TextItem(kFile, L"C:\\Program Files\\Ours", 0)});
    const auto matches = [](uint32_t operation, const wchar_t* newPath) {
        return Matches(WithSecondPath(operation, L"C:\\a", newPath));
    };

    for (const uint32_t operation : {5, 18}) {
        {
            // A rename or a link may replace a file that exists.
            const ShortNames shortNames(Module());
            EXPECT_TRUE(matches(operation, L"C:\\PROGRA~1\\Ours\\b")) << operation;
            EXPECT_FALSE(matches(operation, L"C:\\PROGRA~1\\Theirs\\b")) << operation;
        }
        const ShortNames onlyTheFolder(Module(), L"C:\\PROGRA~1\\Ours");
        EXPECT_TRUE(matches(operation, L"C:\\PROGRA~1\\Ours\\b")) << operation;
        EXPECT_TRUE(matches(operation, L"C:\\PROGRA~1\\Ours\\ABCDEF~1.DLL")) << operation;
        EXPECT_FALSE(matches(operation, L"C:\\PROGRA~1\\Theirs\\b")) << operation;
    }
}

TEST_F(FileRuleTest, TheReportsFlagsCanPresetTheResultOrForbidTheCheck)
{
    Add({TextItem(kFile, L"C:\\Dir")});
    EXPECT_FALSE(Matches(sim::FileReport(7, L"C:\\Dir").Set32(40, 0x10)));
    EXPECT_TRUE(Matches(sim::FileReport(2, L"C:\\Free").Set32(40, 0x30)));
    EXPECT_FALSE(Matches(sim::FileReport(7, L"C:\\Free").Set32(40, 0x20)));
    EXPECT_FALSE(Matches(sim::DummyReport(0x30)));

    Received report(sim::FileReport(7, L"C:\\Dir"));
    uint32_t matched = 7;
    EXPECT_EQ(DLL(ORVANE_ProtectionCheck)(nullptr, &matched), 0xE0000009);
    EXPECT_EQ(DLL(ORVANE_ProtectionCheck)(report.Get(), nullptr), 0xE0000009);
    sim::Poke<uint32_t>(report.Get(), 40, 0x4);
    EXPECT_EQ(DLL(ORVANE_ProtectionCheck)(report.Get(), &matched), 0xE0000009);
    EXPECT_EQ(matched, 7u);
}

} // namespace
} // namespace orvane::test
