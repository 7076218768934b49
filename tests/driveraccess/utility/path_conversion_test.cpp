#include "driveraccess/utility/path_conversion.h"
#include "foundation/text.h"
#include "tests/driveraccess/utility/utility_test.h"

namespace orvane::test {
namespace {

TEST(UtilityKernelPath, EachUserFormHasItsKernelForm)
{
    const std::pair<const wchar_t*, std::wstring_view> cases[] = {
        {LR"(C:\Windows\x.exe)", LR"(\??\C:\Windows\x.exe)"},
        {LR"(\\?\C:\x)", LR"(\??\C:\x)"},
        {LR"(\\.\PhysicalDrive0)", LR"(\DosDevices\PhysicalDrive0)"},
        {LR"(\\srv\share\f)", LR"(\??\UNC\srv\share\f)"},
        {LR"(\??\C:\x)", LR"(\??\C:\x)"},
        {LR"(\DEVICE\harddiskVolume2\x)", LR"(\DEVICE\harddiskVolume2\x)"},
        {LR"(\Windows\x)", L""},
        // The characters that are skipped count against the room, too.
        {LR"(\\?\C:\12345678901234567890)", LR"(\??\C:\12345678901234567890)"},
        {LR"(\\?\C:\123456789012345678901)", L""},
    };
    for (const auto& [path, expected] : cases) {
        wchar_t out[32] = L"stale";
        EXPECT_EQ(utility::_DosPathToNtPath(path, out), !expected.empty()) << path;
        EXPECT_EQ(out, std::wstring(expected));
    }
}

// A machine with made-up drives, as a module sees it.
class Drives {
public:
    explicit Drives(HMODULE module)
        : m_listWide(module, List<wchar_t>),
          m_listNarrow(module, List<char>),
          m_queryWide(module, Query<wchar_t>),
          m_queryNarrow(module, Query<char>)
    {}

private:
    template <typename Char>
    static DWORD List(DWORD, Char* out)
    {
        static constexpr char kList[] = "A:\\\0C:\\\0D:\\\0E:\\\0F:\\\0Z:\\\0";
        std::ranges::copy(kList, out);
        return sizeof(kList) - 1;
    }

    template <typename Char>
    static DWORD Query(const Char* drive, Char* out, DWORD)
    {
        std::map<int, std::string> devices = {
            {'C', R"(\Device\HarddiskVolume1)"},
            {'D', R"(\Device\HarddiskVolume10)"},
            {'E', R"(\Device\HarddiskDmVolumes\Group\Volume12)"},
            {'F', R"(\Device\HarddiskDmVolumes\Group\Volume2)"},
            {'Z', R"(\Device\LanmanRedirector\;Z:00000000000123ab\srv\share)"},
        };
        const std::string device = devices[*drive];
        std::copy_n(device.c_str(), device.size() + 1, out);
        SetLastError(ERROR_FILE_NOT_FOUND);
        return static_cast<DWORD>(device.size());
    }

    SIM_REDIRECT(GetLogicalDriveStringsW) m_listWide;
    SIM_REDIRECT(GetLogicalDriveStringsA) m_listNarrow;
    SIM_REDIRECT(QueryDosDeviceW) m_queryWide;
    SIM_REDIRECT(QueryDosDeviceA) m_queryNarrow;
};

std::vector<std::pair<std::string, std::string>> DosPathCases()
{
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, MAX_PATH);
    const std::string block = R"(\Device\HarddiskDmVolumes\PhysicalDmVolumes\Block)";
    return {
        {R"(\SystemRoot\System32\x.sys)", windows + std::string(R"(\System32\x.sys)")},
        {R"(\systemroot\x)", ""},
        {R"(\??\UNC\srv\share\f)", R"(\\srv\share\f)"},
        {R"(\??\C:\x)", R"(C:\x)"},
        {R"(\Device\HarddiskVolume1\x)", R"(C:\x)"},
        {R"(\Device\HarddiskVolume1)", "C:"},
        {R"(\Device\HarddiskVolume10\x)", R"(D:\x)"},
        {R"(\Device\HarddiskVolume11\x)", ""},
        {R"(\Device\LanmanRedirector\srv\share\f)", R"(Z:\f)"},
        {R"(\Device\LanmanRedirector\srv\shared\f)", R"(\\srv\shared\f)"},
        {block + R"(2\x)", R"(F:\x)"},
        {block + R"(Volume12\x)", R"(E:\x)"},
        {block + R"(7\x)", ""},
        {block + R"(\x)", ""},
        {block + "2", ""},
        {R"(\??\)" + std::string(259, 'x'), std::string(259, 'x')},
        {R"(\??\)" + std::string(260, 'x'), ""},
        {R"(C:\x)", ""},
    };
}

TEST(UtilityNarrowPath, KernelPathsBecomeDrivePathsAndTheLengthLeavesTheTerminatorOut)
{
    const Drives drives(GetModuleHandleW(nullptr));
    for (const auto& [path, expected] : DosPathCases()) {
        char out[400] = "";
        uint32_t chars = 400;
        EXPECT_EQ(utility::_NtPathToDosPathA(path.c_str(), out, &chars), !expected.empty()) << path;
        EXPECT_EQ(out, expected);
        EXPECT_EQ(chars, expected.empty() ? 400 : expected.size()) << path;
    }
}

using UtilityDosPath = UtilityTest;

TEST_F(UtilityDosPath, WithoutAConnectionTheDriveTableServes)
{
    const Drives drives(Module());
    for (const auto& [path, expected] : DosPathCases()) {
        wchar_t out[400] = L"";
        uint32_t chars = 400;
        const BOOL converted = kGetDosPath(WideFromUtf8(path).c_str(), out, &chars);
        EXPECT_TRUE(GetLastError() == ERROR_NOT_READY || path[0] != '\\') << path;
        EXPECT_EQ(converted, !expected.empty()) << path;
        EXPECT_EQ(Utf8FromWide(out), expected);
        EXPECT_EQ(chars, expected.empty() ? 400 : expected.size() + 1) << path;
    }
}

TEST_F(UtilityDosPath, TheDriverIsAskedFirstAndItsRefusalDoesNotGrowTheBuffer)
{
    Start();
    Device().dosPaths[LR"(\??\C:\abc)"] = LR"(Q:\from the driver)";
    wchar_t out[32] = L"";
    uint32_t chars = 32;
    EXPECT_TRUE(kGetDosPath(LR"(\??\C:\abc)", out, &chars));
    EXPECT_STREQ(out, LR"(Q:\from the driver)");
    EXPECT_EQ(chars, 19u);

    chars = 6;
    EXPECT_FALSE(kGetDosPath(LR"(\??\C:\abc)", out, &chars));
    EXPECT_EQ(chars, 6u);
    chars = 7;
    EXPECT_TRUE(kGetDosPath(LR"(\??\C:\abc)", out, &chars));
    EXPECT_STREQ(out, LR"(C:\abc)");

    Device().TakeCodes();
    EXPECT_FALSE(kGetDosPath(nullptr, out, &chars));
    EXPECT_FALSE(kGetDosPath(L"\\x", nullptr, &chars));
    EXPECT_FALSE(kGetDosPath(L"\\x", out, nullptr));
    EXPECT_EQ(Device().TakeCodes(), Codes{});
}

} // namespace
} // namespace orvane::test
