// The parts of protection that need an initialised library.

#include "tests/protection/protection_test.h"
#include "tests/support/driver_test.h"

namespace orvane::test {
namespace {

using ProtectionWithDriverTest = DriverTest;

constexpr uint64_t kGuarded = 0x7FFF0000;

TEST_F(ProtectionWithDriverTest, TheDriverIsToldOfEveryChangeToTheFileList)
{
    Start();
    const ShortNames shortNames(Module());
    Driver().device.ForgetRequests();

    Add({TextItem(kFile, L"C:\\PROGRA~1\\a\\", 5), TextItem(kFile, L"C:\\Program Files\\A"), TextItem(kKey, L"HKLM\\a"),
         TextItem(kImage, L"C:\\a.exe"), ProcessItem(8)});
    Remove({TextItem(kFile, L"C:\\Unknown"), TextItem(kFile, L"C:\\Program Files\\a", 9)});
    for (const int32_t type : {1, 2, 3, 4, -1}) {
        DLL(ORVANE_RemoveProtectedItemsByType)(type);
    }

    ASSERT_THAT(Driver().device.ConfigIds(), testing::ElementsAre(0x12220001, 0x12220002, 0x12220003, 0x12220003));
    const auto configs = Driver().device.Configs();
    constexpr wchar_t kLongPath[] = L"C:\\Program Files\\a";
    for (const auto& [config, flag] : {std::pair(configs[0], 5u), {configs[1], 9u}}) {
        EXPECT_EQ(config.pointedData, sim::CopyOf(kLongPath, sizeof(kLongPath)));
        EXPECT_EQ(sim::Peek<uint32_t>(config.data, 8), 18u);
        EXPECT_EQ(sim::Peek<uint32_t>(config.data, 12), flag);
    }
    EXPECT_FALSE(configs[2].hasData);

    Driver().device.Refuse(sim::ioctl::kSetConfig);
    EXPECT_EQ(Add({TextItem(kFile, L"C:\\Refused")}), 0x20000000u);
    EXPECT_TRUE(GuardsFile(L"C:\\Refused"));
}

TEST_F(ProtectionWithDriverTest, DeInitialisingEmptiesTheLists)
{
    Start();
    Add({ProcessItem(kGuarded), TextItem(kFile, L"C:\\a")});
    ASSERT_TRUE(GuardsProcess(kGuarded));

    EXPECT_EQ(DLL(ORVANE_DeInitialize)(), 0x20000000u);
    EXPECT_FALSE(GuardsProcess(kGuarded));
    EXPECT_FALSE(GuardsFile(L"C:\\a"));
}

TEST_F(ProtectionWithDriverTest, TheServiceHostMayOpenAProcessWhoseFlagAllowsIt)
{
    const std::filesystem::path elsewhere = Scratch() / L"svchost.exe";
    std::filesystem::copy_file(OwnImage(), elsewhere);
    const IdleProcess impostor(elsewhere);
    const IdleProcess serviceHost(L"C:\\windows\\system32\\svchost.exe");
    const auto opens = [](uint32_t subjectId) {
        return Matches(sim::ProcessReport(14, kGuarded, 1).Subject(subjectId));
    };

    SetString(kCurrentVersionKey, L"SystemRoot", L"C:\\WINDOWS");
    Start();
    for (const uint32_t flag : {0, 1, 2, 3, 5}) {
        Remove({ProcessItem(kGuarded)});
        Add({ProcessItem(kGuarded, flag)});
        EXPECT_EQ(opens(serviceHost.Id()), flag < 2) << flag;
        EXPECT_TRUE(opens(impostor.Id())) << flag;
        EXPECT_TRUE(opens(kGuarded + 4)) << flag;
    }
    EXPECT_TRUE(Logged("D [InitSvcHostPath( )]: svchost.exe: C:\\WINDOWS\\System32\\svchost.exe, charlen: 31\n"));

    DLL(ORVANE_DeInitialize)();
    SetString(kCurrentVersionKey, L"SystemRoot", std::wstring(239, L'x'));
    ASSERT_EQ(DLL(ORVANE_InitializeEx)(kKernelModeOnly), 0x20000000u);
    Add({ProcessItem(kGuarded, 2)});
    EXPECT_FALSE(opens(serviceHost.Id()));
    EXPECT_TRUE(Logged("E [InitSvcHostPath( )]: SystemRoot path is too long. Skip copying... Fix me!\n"));
}

} // namespace
} // namespace orvane::test
