#include "foundation/shared_object.h"

#include "foundation/os_version.h"
#include "sim/redirect.h"
#include "tests/support/captured_log.h"
#include "tests/support/sandbox.h"

#include <sddl.h>

namespace orvane::test {
namespace {

using testing::ElementsAre;

using SharedObjectTest = SandboxTest;
using OsVersionTest = SandboxTest;

TEST_F(SharedObjectTest, TheDescriptorNamesOnlyTheSandboxesThatTheSystemKnows)
{
    const std::wstring everybody = L"D:(A;;GA;;;WD)";
    const std::wstring standard = L"D:(A;;GRGW;;;WD)(A;;GA;;;BA)(A;;GA;;;SY)";
    const std::wstring low = L"S:(ML;;NW;;;LW)";
    const struct {
        DWORD major, minor, build;
        std::wstring standard, open;
    } cases[] = {
        {10, 0, 15063, standard + L"(A;;GRGW;;;AC)(A;;GRGW;;;S-1-15-2-2)" + low,
         everybody + L"(A;;GA;;;AC)(A;;GA;;;S-1-15-2-2)" + low},
        {10, 0, 15062, standard + L"(A;;GRGW;;;AC)" + low, everybody + L"(A;;GA;;;AC)" + low},
        {6, 2, 20000, standard + L"(A;;GRGW;;;AC)" + low, everybody + L"(A;;GA;;;AC)" + low},
        {6, 1, 7601, standard + low, everybody + L"(A;;GA;;;BA)" + low},
        {5, 2, 3790, standard, everybody + L"(A;;GA;;;BA)(A;;GA;;;SY)"},
    };

    const HMODULE module = GetModuleHandleW(nullptr);
    for (const auto& system : cases) {
        const SIM_REDIRECT(GetVersionExW) version(module, [&](OSVERSIONINFOW* info) {
            *info = {info->dwOSVersionInfoSize, system.major, system.minor, system.build};
            return TRUE;
        });
        std::vector<std::wstring> converted;
        const SIM_REDIRECT(ConvertStringSecurityDescriptorToSecurityDescriptorW)
            convert(module, [&](const wchar_t* text, auto... rest) {
                converted.emplace_back(text);
                return convert.Next(text, rest...);
            });

        SharedObjSecurityAttributes first;
        SharedObjSecurityAttributes second;
        EXPECT_TRUE(CreateStandardSharedObjSecurityAttribute(first));
        EXPECT_TRUE(CreateOpenSharedObjSecurityAttribute(second));
        EXPECT_THAT(converted, ElementsAre(system.standard, system.open));
        EXPECT_TRUE(IsValidSecurityDescriptor(first.lpSecurityDescriptor));
        EXPECT_FALSE(first.bInheritHandle);
    }
}

TEST_F(SharedObjectTest, TheSecondCreatorOfASectionOpensTheFirstOnes)
{
    const std::wstring name = Scratch().filename();
    bool created = false;
    const UniqueHandle first = CreateSharedObjFileMapping(4096, name.c_str(), created);
    EXPECT_TRUE(created);
    const UniqueHandle second = CreateSharedObjFileMapping(4096, name.c_str(), created);
    EXPECT_FALSE(created);

    const UniqueView whole(MapSharedObjView(first.Get(), 0));
    const UniqueView inside(MapSharedObjView(second.Get(), 100));
    sim::Poke(inside.Get(), 0, 42);
    EXPECT_EQ(sim::Peek<int>(whole.Get(), 100), 42);
    EXPECT_EQ(MapSharedObjView(nullptr, 100), nullptr);
}

TEST_F(SharedObjectTest, NoSectionIsMadeWithoutItsDescriptor)
{
    CapturedLog log;
    const SIM_REDIRECT(ConvertStringSecurityDescriptorToSecurityDescriptorW)
        convert(GetModuleHandleW(nullptr), [](auto...) {
            SetLastError(ERROR_INVALID_ACL);
            return FALSE;
        });

    bool created = false;
    EXPECT_FALSE(CreateSharedObjFileMapping(4096, nullptr, created));
    EXPECT_THAT(log.Take(), ElementsAre("40 [CreateSharedObjSecurityAttribute()]: "
                                        "ConvertStringSecurityDescriptorToSecurityDescriptorW failed 1336\n"));
}

// The tests run on Windows 10.
TEST_F(OsVersionTest, AGreaterMajorVersionOutweighsTheMinorOne)
{
    EXPECT_EQ(GetOsVersionInfo().code, 0x000Au);
    EXPECT_TRUE(IsWindowsVersionOrGreater(6, 3, 1));
    EXPECT_TRUE(IsWindowsVersionOrGreater(10, 0, 0));
    EXPECT_FALSE(IsWindowsVersionOrGreater(10, 1, 0));
    EXPECT_TRUE(IsWindowsVersionEqual(10, 0, 0));
    EXPECT_FALSE(IsWindowsVersionEqual(6, 0, 0));
}

} // namespace
} // namespace orvane::test
