#include "tests/support/library.h"

#include "foundation/text.h"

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

} // namespace
} // namespace orvane::test
