#include "foundation/service.h"

#include "sim/redirect.h"
#include "tests/support/captured_log.h"
#include "tests/support/sandbox.h"

namespace orvane::test {
namespace {

using testing::ElementsAre;

using ServiceTest = SandboxTest;

TEST_F(ServiceTest, AUserWithoutAdministratorRightsLearnsTheState)
{
    const std::wstring name = Scratch().filename();
    const UniqueServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
    const UniqueServiceHandle service(CreateServiceW(manager.Get(), name.c_str(), nullptr, DELETE,
                                                     SERVICE_WIN32_OWN_PROCESS, SERVICE_DISABLED, SERVICE_ERROR_IGNORE,
                                                     L"none.exe", nullptr, nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(service);
    const ScopeExit remove([&] { DeleteService(service.Get()); });

    const HMODULE module = GetModuleHandleW(nullptr);
    const SIM_REDIRECT(OpenSCManagerW) open(module, [&](const wchar_t* machine, const wchar_t* database, DWORD access) {
        return access == SC_MANAGER_CONNECT ? open.Next(machine, database, access) : nullptr;
    });
    EXPECT_EQ(QueryServiceNameStatus(name.c_str()), SERVICE_STOPPED);

    for (const DWORD state : {SERVICE_START_PENDING, SERVICE_RUNNING, SERVICE_PAUSED}) {
        const SIM_REDIRECT(QueryServiceStatus) query(module, [&](SC_HANDLE, SERVICE_STATUS* status) {
            status->dwCurrentState = state;
            return TRUE;
        });
        EXPECT_EQ(IsServiceNameRunning(name.c_str()), state == SERVICE_RUNNING);
    }
}

TEST_F(ServiceTest, AnUnknownServiceIsLoggedAndNotRunning)
{
    CapturedLog log;
    EXPECT_FALSE(IsServiceNameRunning(L"no such service"));
    EXPECT_THAT(log.Take(),
                ElementsAre("20 [QueryServiceNameStatus]: [QueryServiceNameStatus] OpenService failed: 1060",
                            "20 [IsServiceNameRunning]: [IsServiceNameRunning] QueryServiceNameStatus failed."));
}

} // namespace
} // namespace orvane::test
