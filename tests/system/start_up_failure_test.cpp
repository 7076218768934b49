#include "sim/hook_module/sender.h"
#include "tests/support/driver_test.h"
#include "tests/support/tdt_setup.h"

#include <psapi.h>
#include <sddl.h>
#include <shlobj.h>
#include <tlhelp32.h>

namespace orvane::test {
namespace {

constexpr uint32_t kFailedStatus = 0xC000009A;

// Picks the one call that fails.
class Fuse {
public:
    void Arm(int which) { m_left = which; }

    // True when the call was made.
    bool Disarm() { return m_left.exchange(0) <= 0; }

    // The driver lets the port's thread connect when it likes, so what that thread does is no part of the start.
    void SpareThisThread() { m_spared = GetCurrentThreadId(); }

    bool Blows() { return GetCurrentThreadId() != m_spared && m_left-- == 1; }

private:
    std::atomic<int> m_left = 0;
    std::atomic<DWORD> m_spared = 0;
};

template <typename Redirect, typename Result>
std::shared_ptr<void> Sabotage(HMODULE module, Fuse& fuse, Result failure)
{
    const auto redirect = std::make_shared<std::optional<Redirect>>();
    redirect->emplace(module, [self = redirect.get(), &fuse, failure](auto... arguments) {
        if (!fuse.Blows()) {
            return (*self)->Next(arguments...);
        }
        SetLastError(ERROR_NO_SYSTEM_RESOURCES);
        return static_cast<decltype((*self)->Next(arguments...))>(failure);
    });
    return redirect;
}

struct SystemCall {
    const char* name;
    std::shared_ptr<void> (*sabotage)(HMODULE module, Fuse& fuse);
    int mostFailures = INT_MAX; // for a call that is made alike for every pipe instance or every process
};

// clang-format off
#define FAILING(function, failure, ...) \
    {#function, [](HMODULE module, Fuse& fuse) { return Sabotage<SIM_REDIRECT(function)>(module, fuse, failure); }, __VA_ARGS__}
#define FAILING_NATIVE(function, ...) \
    {#function, [](HMODULE module, Fuse& fuse) { \
        return Sabotage<sim::Redirect<#function, uint32_t(__VA_ARGS__)>>(module, fuse, kFailedStatus); }}
// clang-format on

const SystemCall kSystemCalls[] = {
    FAILING(ConnectNamedPipe, FALSE, 3),
    FAILING(ConvertStringSecurityDescriptorToSecurityDescriptorW, FALSE),
    FAILING(CreateEventW, nullptr),
    FAILING(CreateFileMappingW, nullptr),
    FAILING(CreateFileW, INVALID_HANDLE_VALUE),
    FAILING(CreateIoCompletionPort, nullptr, 3),
    FAILING(CreateNamedPipeW, INVALID_HANDLE_VALUE, 3),
    FAILING(CreateThread, nullptr),
    FAILING(CreateToolhelp32Snapshot, INVALID_HANDLE_VALUE),
    FAILING(DeviceIoControl, FALSE),
    FAILING(GetFileAttributesW, INVALID_FILE_ATTRIBUTES),
    FAILING(GetModuleHandleW, nullptr),
    FAILING(GetOverlappedResult, FALSE),
    FAILING(GetProcAddress, nullptr),
    FAILING(GetVersionExW, FALSE),
    FAILING(GetVolumeInformationW, FALSE),
    FAILING(GetWindowsDirectoryW, 0),
    FAILING(LoadLibraryW, nullptr),
    FAILING(MapViewOfFile, nullptr),
    FAILING(OpenProcess, nullptr, 3),
    FAILING(Process32FirstW, FALSE),
    FAILING(RegOpenKeyExW, ERROR_NO_SYSTEM_RESOURCES),
    FAILING(RegQueryValueExW, ERROR_NO_SYSTEM_RESOURCES),
    FAILING(SetEvent, FALSE),
    FAILING(SetThreadPriority, FALSE),
    FAILING(SetWindowsHookExW, nullptr),
    FAILING(SHGetFolderPathW, E_FAIL),
    FAILING(VirtualQuery, 0),
    FAILING_NATIVE(NtCreateEvent, HANDLE*, ACCESS_MASK, void*, uint32_t, BOOLEAN),
    FAILING_NATIVE(NtCreatePort, HANDLE*, OBJECT_ATTRIBUTES*, ULONG, ULONG, ULONG),
    FAILING_NATIVE(NtSetEvent, HANDLE, LONG*),
};

class StartUpFailureTest : public DriverTest {
protected:
    void AttachAfresh()
    {
        LogOnlyErrors();
        m_noteConnection.reset();
        Attach(m_tdt.Library());
        TdtSetup::ReportServiceRunning();
        OnEvent([](EventReport* report) {
            Finish(report, true);
            return uint8_t{1};
        });
        m_noteConnection.emplace(Module(), [this](auto... arguments) {
            m_fuse.SpareThisThread();
            return m_noteConnection->Next(arguments...);
        });
    }

    static ORVANE_STATUS StartUp()
    {
        const ORVANE_STATUS status = DLL(ORVANE_InitializeEx)(0x10007);
        return ORVANE_FAILED(status) ? status : DLL(ORVANE_StartExecute)();
    }

    // After a failure status the library must be able to start again.
    void ExpectWorking(ORVANE_STATUS status, bool namesMayDiffer = false)
    {
        if (ORVANE_FAILED(status)) {
            DLL(ORVANE_DeInitialize)();
            EXPECT_FALSE(Driver().device.IsOpen());
            ASSERT_NO_THROW(Start(0x10007));
        }
        const sim::Bytes event = sim::DummyReport().Build();
        EXPECT_EQ(Driver().port.Ask(event), sim::kBlock);
        if (!namesMayDiffer) {
            EXPECT_EQ(sim::HookSender().Post(event).outcome, sim::Outcome::Blocked);
        }
    }

    Fuse m_fuse;

private:
    TdtSetup m_tdt{Scratch() / L"bin"};
    std::optional<sim::Redirect<"FilterConnectCommunicationPort",
                                HRESULT(const wchar_t*, DWORD, const void*, WORD, void*, HANDLE*)>>
        m_noteConnection;
};

TEST_F(StartUpFailureTest, AnyAllocationMayFail)
{
    size_t which = 0;
    for (bool reached = true; reached && !HasFailure();) {
        SCOPED_TRACE(++which);
        AttachAfresh();
        Heap().FailAllocation(which);
        const ORVANE_STATUS status = StartUp();
        reached = !Heap().IsFailurePending();
        Heap().FailAllocation(0);

        ExpectWorking(status);
        Unload();
    }
    EXPECT_GT(which, 10u);
}

class FailingCallTest : public StartUpFailureTest, public testing::WithParamInterface<SystemCall> {};

TEST_P(FailingCallTest, GivesAFailureStatusOrAWorkingLibrary)
{
    // A library that cannot read the installation date takes the fallback seed, which its peers here do not.
    const bool namesMayDiffer = std::string_view(GetParam().name).starts_with("Reg");

    for (int which = 1; which <= GetParam().mostFailures && !HasFailure(); ++which) {
        SCOPED_TRACE(which);
        AttachAfresh();
        const std::shared_ptr<void> sabotage = GetParam().sabotage(Module(), m_fuse);
        m_fuse.Arm(which);
        const ORVANE_STATUS status = StartUp();
        const bool reached = m_fuse.Disarm();

        ExpectWorking(status, namesMayDiffer);
        Unload();
        if (!reached) {
            EXPECT_GT(which, 1) << "the start does not make this call";
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(, FailingCallTest, testing::ValuesIn(kSystemCalls),
                         [](const auto& call) { return call.param.name; });

} // namespace
} // namespace orvane::test
