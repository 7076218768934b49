#include "foundation/debug_log.h"

#include "foundation/text.h"
#include "tests/support/library.h"

#include <regex>

namespace orvane::test {
namespace {

using DebugLogTest = LibraryTest;

TEST_F(DebugLogTest, LoadingAndUnloadingLeavesTheBannersAndTheVersion)
{
    SetDword(kSettingsKey, L"DebugLogFlags", 40);
    Load();
    Unload();

    const std::filesystem::path file = std::filesystem::directory_iterator(LogFolder())->path();
    EXPECT_TRUE(std::regex_match(file.filename().string(), std::regex(R"(orvane_foundation_tests_\d{8}_00\.log)")));

    const sim::Bytes bytes = ReadBytes(file);
    const std::string text = Utf8FromWide({reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2});
    const std::string time = R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d)";
    const std::string head = time + R"( GMT[+-]\d\d:\d\d\t\d{4,}:\d{4,}\t00\t)";
    const std::string tail = R"(\t\[  \(0\)\]\r\n)";
    const auto banner = [&](const char* what) {
        return head + R"(F\t\[LogWritter_setEnable\(\)\]:  -\+-\+-\+  orvane_foundation_tests_,)" + time + what +
               R"( -\+-\+-\+ )" + tail;
    };
    const std::string version = head + R"(D\t\[InitializeDebugLog\(\)\]: Module Version: 8\.55\.1429)" + tail;
    EXPECT_TRUE(std::regex_match(text, std::regex(banner(" Turn ON logging") + version + banner(" Turn OFF logging"))))
        << text;
}

TEST_F(DebugLogTest, TheSettingIsTheThresholdAndWithoutItOnlyTheFolderIsMade)
{
    DeleteValue(kSettingsKey, L"DebugLogFlags");
    Load();
    Unload();
    EXPECT_TRUE(std::filesystem::is_empty(LogFolder()));

    SetDword(kSettingsKey, L"DebugLogFlags", 20);
    Load();
    EXPECT_TRUE(Logged("Turn ON logging"));
    EXPECT_FALSE(Logged("Module Version"));
}

TEST_F(DebugLogTest, WithoutAFolderSettingTheLogLiesBesideTheLibrary)
{
    DeleteValue(kSettingsKey, L"OrvaneLogFolder");
    const std::filesystem::path folder = Scratch() / L"product";
    std::filesystem::create_directory(folder);
    std::filesystem::copy_file(ShippingDll(), folder / L"orvane.dll");
    Load(folder / L"orvane.dll");

    EXPECT_FALSE(ReadLogLines(folder / L"log").empty());
}

TEST_F(DebugLogTest, AFolderSettingOfAnyLengthNeedsNoNul)
{
    const std::wstring source(1000, L'x');
    for (const size_t length : {1, 260, 261, 262, 999}) {
        SetValue(kSettingsKey, L"OrvaneLogFolder", REG_SZ, source.data(), length * 2);
        std::wstring folder;
        EXPECT_EQ(ReadOrvaneLogFolder(folder), 0x20000000u);
        EXPECT_EQ(folder, source.substr(0, length));
    }
}

TEST_F(DebugLogTest, AskingForTheFolderTellsWhatIsMissing)
{
    wchar_t buffer[4];
    DWORD count = 0;
    EXPECT_EQ(GetOrvaneLogFolder(buffer, &count), 0xE0000009);

    for (const size_t stored : {8, 10}) {
        SetValue(kSettingsKey, L"OrvaneLogFolder", REG_SZ, stored == 8 ? L"abcd#" : L"abcd", stored);
        count = 4;
        EXPECT_EQ(GetOrvaneLogFolder(buffer, &count), 0xE000000E);
        EXPECT_GE(count, 5u);
    }

    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kSettingsKey);
    count = 4;
    EXPECT_EQ(GetOrvaneLogFolder(buffer, &count), 0xE0000001);
}

} // namespace
} // namespace orvane::test
