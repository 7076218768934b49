// The library's own service functions, against a real service.

#include "tdt/product_services.h"
#include "tdt/service_control.h"
#include "tests/support/captured_log.h"
#include "tests/tdt/tdt_test.h"

namespace orvane::test {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;

constexpr const TDTProductCallbacks& kServices = kProductCallbacks;

class TdtServiceTest : public TdtTest {
protected:
    ~TdtServiceTest() override
    {
        if (m_service) {
            kServices.pfnStopService(m_name);
            DeleteService(m_service.Get());
        }
    }

    // Other tests count on a machine without the service "qntdt", so this one has a name of its own.
    void Install(const std::wstring& imagePath)
    {
        m_service.Reset(CreateServiceW(m_manager.Get(), m_name.c_str(), nullptr, SERVICE_ALL_ACCESS,
                                       SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                                       imagePath.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
        ASSERT_TRUE(m_service) << GetLastError();
    }

    std::wstring ImagePathFor(const std::wstring& configured)
    {
        EXPECT_TRUE(ChangeServiceConfigW(m_service.Get(), SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE,
                                         configured.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
        std::wstring path;
        EXPECT_TRUE(kServices.pfnQueryServiceImagePath(m_name, path));
        return path;
    }

    const std::wstring m_program =
        std::filesystem::path(ORVANE_BUILD_DIR L"/sim/tdt_module/qntdt.exe").make_preferred();
    const std::wstring m_name =
        L"qntdt-" + std::to_wstring(GetCurrentProcessId()) + L'-' + std::to_wstring(GetTickCount());
    const UniqueServiceHandle m_manager{OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)};
    UniqueServiceHandle m_service;
    CapturedLog m_log;
};

TEST_F(TdtServiceTest, TheLibraryFollowsARealServiceThroughItsStartAndStop)
{
    Attach(m_tdt.Library());
    SIM_REDIRECT(OpenServiceW)
    renamed(Module(), [&](SC_HANDLE manager, const wchar_t* name, DWORD access) {
        EXPECT_STREQ(name, L"qntdt");
        return renamed.Next(manager, m_name.c_str(), access);
    });
    EXPECT_EQ(QueryStatus().ServiceState(), 0u);
    EXPECT_TRUE(Logged("E [QueryService]: OpenService fail 1060"));
    EXPECT_TRUE(kServices.pfnStopService(m_name));
    EXPECT_FALSE(kServices.pfnStartService(m_name));

    Install(m_program);
    EXPECT_EQ(DLL(ORVANE_InitializeEx)(0x10004), 0xE0000042u);

    EXPECT_TRUE(kServices.pfnStartService(m_name));
    EXPECT_TRUE(kServices.pfnStartService(m_name));
    EXPECT_EQ(DLL(ORVANE_InitializeEx)(0x10004), 0x20000000u);
    const TdtStatus status = QueryStatus();
    EXPECT_EQ(status.ServiceState(), 4u);
    EXPECT_EQ(status.Version(), "3.14.40000.7");

    EXPECT_TRUE(kServices.pfnStopService(m_name));
    EXPECT_EQ(QueryStatus().ServiceState(), 1u);
    EXPECT_THAT(m_log.Take(), IsEmpty());

    SIM_REDIRECT(OpenSCManagerW)
    denied(Module(), [](const wchar_t*, const wchar_t*, DWORD) {
        SetLastError(ERROR_ACCESS_DENIED);
        return SC_HANDLE{};
    });
    EXPECT_EQ(QueryStatus().ServiceState(), 0xFFFFFFFFu);
    EXPECT_TRUE(Logged("E [_UpdateService]: OpenSCManager fail: 5"));
}

TEST_F(TdtServiceTest, AStartIsWaitedForWhileItMakesProgressButNoLongerThanTenSeconds)
{
    const struct {
        std::vector<std::pair<DWORD, DWORD>> statesAndCheckpoints; // the last one repeats
        DWORD waitHint;
        std::vector<DWORD> pauses;
        bool starts;
    } cases[] = {
        {{{2, 5}, {2, 5}, {5, 1}, {4, 0}}, 0, {1000, 1000, 1000}, true},
        {{{2, 5}, {2, 4}, {4, 0}}, 0, {1000}, false},
        {{{2, 0}}, 40'000, {4000, 4000, 4000}, false},
        {{{2, 0}}, 500'000, {10'000, 10'000}, false},
    };
    Install(m_program);

    for (const auto& test : cases) {
        const HMODULE self = GetModuleHandleW(nullptr);
        DWORD now = 0xFFFFFF00;
        std::vector<DWORD> pauses;
        const SIM_REDIRECT(StartServiceW) start(self, [](SC_HANDLE, DWORD, const wchar_t**) { return TRUE; });
        const SIM_REDIRECT(GetTickCount) clock(self, [&] { return now; });
        const SIM_REDIRECT(Sleep) sleep(self, [&](DWORD ms) { now += pauses.emplace_back(ms); });
        const SIM_REDIRECT(QueryServiceStatus) query(self, [&](SC_HANDLE, SERVICE_STATUS* status) {
            const auto& steps = test.statesAndCheckpoints;
            const auto [state, checkpoint] = steps[std::min(pauses.size(), steps.size() - 1)];
            *status = {
                .dwCurrentState = state, .dwWin32ExitCode = 7, .dwCheckPoint = checkpoint, .dwWaitHint = test.waitHint};
            return TRUE;
        });

        EXPECT_EQ(_UpdateService(m_name.c_str(), ServiceOperation::Start), test.starts ? 0 : -2);
        EXPECT_THAT(pauses, ElementsAreArray(test.pauses));
        if (!test.starts) {
            EXPECT_THAT(m_log.Take(), ElementsAre("20 [StartDriver]: dwCurrentState 2, dwWin32ExitCode 7",
                                                  "20 [StartDriver]: WaitForServiceState fail: 1053\n"));
            EXPECT_EQ(_UpdateService(m_name.c_str(), ServiceOperation::Stop), -2);
            EXPECT_THAT(m_log.Take(), ElementsAre("20 [StopDriver]: err = 1053\n"));
        }
    }
}

TEST_F(TdtServiceTest, OnlyAnImagePathUnderTheSystemRootIsExpandedAndItComesBackWhole)
{
    Install(m_program);
    const std::wstring root = _wgetenv(L"SystemRoot");
    const std::wstring longName(300, L'n');
    EXPECT_EQ(ImagePathFor(L"\\SystemRoot\\drivers\\a.sys"), root + L"\\drivers\\a.sys");
    EXPECT_EQ(ImagePathFor(L"\\SystemRoot\\" + longName), root + L'\\' + longName);
    EXPECT_EQ(ImagePathFor(L"%SystemRoot%\\a.sys"), L"%SystemRoot%\\a.sys");
}

TEST_F(TdtServiceTest, TheVersionIsReadBehindANativePrefixAndNotFromAFileWithoutOne)
{
    std::wstring version;
    EXPECT_TRUE(kServices.pfnQueryImageVersion(L"\\??\\" + m_program, version));
    EXPECT_EQ(version, L"3.14.40000.7");

    EXPECT_FALSE(kServices.pfnQueryImageVersion(L"\\??\\" + m_tdt.ModuleFile().native(), version));
    EXPECT_THAT(m_log.Take(), ElementsAre(HasSubstr("GetFileVersionInfoSize fail: " + m_tdt.ModuleFile().string())));
}

TEST_F(TdtServiceTest, TheClientsFunctionsStartAndStopInPlaceOfTheLibrarys)
{
    // Nothing in the DLL calls these two, so this test registers with the linked-in copy.
    const ORVANE_CONTROL_SERVICE_CALLBACK answer = [](const wchar_t* name, size_t length) -> BOOL {
        return std::wstring_view(name, length) == L"known";
    };
    for (const auto& [type, control] : {std::pair{6u, kServices.pfnStartService}, {7u, kServices.pfnStopService}}) {
        ORVANE_RegisterCallbackFunction(type, reinterpret_cast<ORVANE_FUNCTION>(answer));
        EXPECT_TRUE(control(L"known"));
        EXPECT_FALSE(control(L"unknown"));
        ORVANE_UnRegisterCallbackFunction(type);
    }
}

} // namespace
} // namespace orvane::test
