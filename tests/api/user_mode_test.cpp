#include "sim/hook_module/hook_module.h"
#include "sim/hook_module/names.h"
#include "tests/support/driver_test.h"

#include <shlobj.h>

namespace orvane::test {
namespace {

using Paths = std::vector<std::wstring>;

constexpr uint32_t kBothParts = 0x10003;
constexpr wchar_t kHookServiceKey[] = L"SYSTEM\\CurrentControlSet\\Services\\rozur";

class UserModeTest : public DriverTest {
protected:
    void SetUp() override { Attach(); }

    static void SetModulePaths(const Paths& paths)
    {
        const std::wstring addOn = kHookServiceKey + std::wstring(L"\\AddOn\\QnUmEvt");
        SetString(kHookServiceKey, L"ROZURMonDllName", paths[0]);
        SetString(kHookServiceKey, L"ROZURMonDll64Name", paths[1]);
        SetString(addOn.c_str(), L"path", paths[2]);
        SetString((addOn + L"64").c_str(), L"path", paths[3]);
    }

    // Initialises and de-initialises, with a system that has the given folders. It has none for an empty name.
    Paths SentAddOns(const std::wstring& system, const std::wstring& windows)
    {
        const SIM_REDIRECT(SHGetFolderPathW) folders(Module(), [&](HWND, int id, HANDLE, DWORD, wchar_t* path) {
            const std::wstring& folder = id == CSIDL_SYSTEM ? system : windows;
            std::wcscpy(path, folder.c_str());
            return folder.empty() ? E_FAIL : S_OK;
        });
        Driver().device.ForgetRequests();
        EXPECT_EQ(DLL(ORVANE_Initialize)(), QNCE_SUCCESS);
        DLL(ORVANE_DeInitialize)();

        const auto configs = Driver().device.Configs();
        const auto sent = std::ranges::find(configs, 0x1224A003u, &sim::ControlDevice::Config::id);
        const sim::Bytes& list = configs.at(sent - configs.begin()).data;
        EXPECT_EQ(sim::Peek<uint32_t>(list, 0), 12u);
        EXPECT_LE(list.size(), 6264u);

        Paths paths;
        for (auto* path = reinterpret_cast<const wchar_t*>(&list.at(4)); *path; path += paths.back().size() + 1) {
            paths.emplace_back(path);
        }
        return paths;
    }
};

TEST_F(UserModeTest, TheDriverIsToldOfTheHookModulesFiles)
{
    EXPECT_EQ(SentAddOns(L"S", L""), (Paths{L"S\\msvcr110.dll", L"S\\msvcp110.dll", L"S\\sfc.dll", L"S\\sfc_os.dll"}));

    SetModulePaths({L"a", L"b", L"c", L"d"});
    EXPECT_EQ(SentAddOns(L"", L"W"),
              (Paths{L"a", L"b", L"c", L"d", L"W\\SysWOW64\\msvcr110.dll", L"W\\SysWOW64\\msvcp110.dll",
                     L"W\\SysWOW64\\sfc.dll", L"W\\SysWOW64\\sfc_os.dll"}));

    const std::wstring longest(260, L'x');
    SetModulePaths({L"", longest + L'x', longest, L"d"});
    EXPECT_EQ(SentAddOns(L"", L""), (Paths{longest, L"d"}));

    SetModulePaths(Paths(4, longest));
    EXPECT_EQ(SentAddOns(longest.substr(1), longest.substr(1)).size(), 11u) << "the last does not fit";
}

TEST_F(UserModeTest, AloneItLeavesTheDriverInPeace)
{
    Start(0x20002);
    DLL(ORVANE_DeInitialize)();
    EXPECT_EQ(Driver().device.Codes(), std::vector<DWORD>());
    EXPECT_FALSE(Logged("ConfigID: 0x1224a003"));
}

TEST_F(UserModeTest, ItsFailureUndoesTheKernelModePart)
{
    const UniqueHandle squatter(CreateMutexW(nullptr, FALSE, sim::StartEventName(0).c_str()));
    EXPECT_EQ(DLL(ORVANE_InitializeEx)(kBothParts), QNCE_ERROR_UMH_CFG_EVENT);
    EXPECT_THAT(Driver().device.Codes(), testing::Contains(sim::ioctl::kDeInitializeDrivers));
    EXPECT_FALSE(Driver().device.IsOpen());
}

TEST_F(UserModeTest, ItStartsAndStopsThoughTheDriverRefuses)
{
    sim::HookModule hook;
    ASSERT_EQ(DLL(ORVANE_InitializeEx)(kBothParts), QNCE_SUCCESS);
    Driver().device.Refuse(sim::ioctl::kSetConfig);

    EXPECT_EQ(DLL(ORVANE_StartExecute)(), QNCE_ERROR_DEVICE_IO);
    EXPECT_EQ(hook.ReadSignals(), sim::HookSignals{.start = true});
    EXPECT_EQ(DLL(ORVANE_StopExecute)(), QNCE_ERROR_DEVICE_IO);
    EXPECT_EQ(hook.ReadSignals(), sim::HookSignals{.stop = true});
}

} // namespace
} // namespace orvane::test
