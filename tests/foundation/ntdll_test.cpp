#include "foundation/ntdll.h"

#include "sim/native_functions.h"
#include "tests/support/sandbox.h"

namespace orvane::test {
namespace {

class NativeTableTest : public SandboxTest {
protected:
    // Bound, the answer is ERROR_ACCESS_DENIED.
    static bool IsBound() { return Ntdll_RtlNtStatusToDosError(0xC0000022) != ERROR_NOT_READY; }

    const HMODULE m_module = GetModuleHandleW(nullptr);
    const sim::MissingNativeFunctions m_missing{m_module};
};

TEST_F(NativeTableTest, ItStaysBoundUntilItsLastUserReleasesIt)
{
    _ReleaseNtDllWrapper();
    ASSERT_TRUE(InitializeNtDllWrapper());
    ASSERT_TRUE(InitializeNtDllWrapper());
    _ReleaseNtDllWrapper();

    UniqueHandle event;
    EXPECT_EQ(Ntdll_RtlNtStatusToDosError(0xC0000022), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Ntdll_NtCreateEvent(event.Put(), EVENT_ALL_ACCESS, nullptr, kNotificationEvent, FALSE), 0u);
    EXPECT_EQ(Ntdll_NtSetEvent(event.Get(), nullptr), 0u);
    EXPECT_EQ(WaitForSingleObject(event.Get(), 0), WAIT_OBJECT_0);
    _ReleaseNtDllWrapper();

    UNICODE_STRING path = {};
    EXPECT_FALSE(IsBound());
    EXPECT_EQ(Ntdll_NtSetEvent(event.Get(), nullptr), 0xC0000001);
    EXPECT_EQ(Ntdll_RtlFormatCurrentUserKeyPath(&path), ERROR_NOT_READY);
    EXPECT_EQ(Ntdll_RtlFormatCurrentUserKeyPath(nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(NativeTableTest, AnyMissingFunctionLeavesAllOfItUnbound)
{
    int missing = 0;
    int lookUps = 0;
    const SIM_REDIRECT(GetProcAddress) lookUp(m_module, [&](HMODULE module, const char* name) {
        return ++lookUps == missing ? nullptr : lookUp.Next(module, name);
    });

    for (missing = 1; missing <= 23; ++missing) {
        lookUps = 0;
        EXPECT_FALSE(InitializeNtDllWrapper()) << missing;
        EXPECT_FALSE(IsBound()) << missing;
    }

    lookUps = 0;
    EXPECT_TRUE(InitializeNtDllWrapper());
    _ReleaseNtDllWrapper();
    EXPECT_FALSE(IsBound()) << "a failed attempt is not a user";
}

} // namespace
} // namespace orvane::test
