#include "foundation/file.h"

#include "tests/support/captured_log.h"
#include "tests/support/library.h"

namespace orvane::test {
namespace {

using testing::ElementsAre;
using testing::StartsWith;

using FileTest = LibraryTest;

TEST_F(FileTest, TheLibraryCarriesItsVersionAndAPlainFileHasNone)
{
    wchar_t version[kFileVersionChars];
    ASSERT_TRUE(GetFileVersion(ShippingDll().c_str(), version));
    EXPECT_STREQ(version, L"8.55.1429.0");

    CapturedLog log;
    WriteBytes(Scratch() / L"plain", {1, 2, 3});
    EXPECT_FALSE(GetFileVersion((Scratch() / L"plain").c_str(), version));
    EXPECT_THAT(log.Take(),
                ElementsAre("41 [GetFileVersion]: GetFileVersionInfoSize Return value is: 0",
                            StartsWith("20 [GetFileVersion]: [Fail] GetFileVersionInfoSize fail, error code is: 0x")));
}

TEST_F(FileTest, OnlyAPathWithAShortNameIsExpanded)
{
    const SIM_REDIRECT(GetLongPathNameW) expand(GetModuleHandleW(nullptr), [](const wchar_t*, wchar_t* out, DWORD) {
        wcscpy_s(out, 5, L"long");
        return 4;
    });
    const std::pair<const wchar_t*, bool> cases[] = {
        {L"C:\\PROGRA~1", true},
        {L"C:\\PROGRA~1\\a", true},
        {L"C:\\a~1\\LONGNA~2.TXT", true},
        {L"C:\\\u4e2d\u6587\u540d~1", true},
        {L"C:\\A\u4e2d\u6587~1", true},
        {L"C:\\PROGR~1", false},
        {L"C:\\PROGRAM~1", false},
        {L"C:\\PROGRA~1x", false},
        {L"C:\\PROGRA~x", false},
        {L"C:\\PROGRAM~", false},
        {L"C:\\A\u4e2d\u6587\u540d~1", false},
        {L"PROGRA~1\\a", false},
    };
    FencedBuffer buffer(64);
    for (const auto& [text, isShort] : cases) {
        const auto* path = static_cast<wchar_t*>(buffer.Place(text, (std::wcslen(text) + 1) * 2));
        wchar_t out[5] = L"same";
        EXPECT_EQ(ConvertToLongPath(path, out), isShort ? 0x20000000u : 0x60000001u) << text;
        EXPECT_STREQ(out, isShort ? L"long" : L"same");
    }
}

TEST_F(FileTest, AnExpansionFailsForAMissingFileOrASmallBuffer)
{
    const std::wstring path = Scratch() / L"SHORTN~1";
    std::vector<wchar_t> out(MAX_PATH);
    EXPECT_FALSE(_FileExists(path.c_str()));
    EXPECT_EQ(ConvertToLongPath(path.c_str(), out), 0xE0000001);

    std::filesystem::create_directory(path);
    EXPECT_TRUE(_FileExists(path.c_str()));
    EXPECT_EQ(ConvertToLongPath(path.c_str(), out), 0x20000000u);
    EXPECT_EQ(ConvertToLongPath(path.c_str(), {out.data(), std::wcslen(out.data())}), 0xE000000E);
}

} // namespace
} // namespace orvane::test
