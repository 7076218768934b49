#include "tests/protection/protection_test.h"

#include "foundation/process.h"

namespace orvane::test {
namespace {

using ProcessRulesTest = ProtectionTest;

// An id that no process has.
constexpr uint64_t kGuarded = 0x7FFF0000;

sim::ReportBuilder ApiCall(uint32_t apiCode, uint64_t subjectId, uint64_t objectId)
{
    sim::Bytes parameters(64);
    sim::Poke(parameters, 4, objectId);

    sim::ReportBuilder report(64);
    report.Append("Routine", 8);
    report.Set64(208, report.Append(parameters.data(), parameters.size()));
    return report.Subject(subjectId).Set32(200, 1).Set32(216, apiCode);
}

TEST_F(ProcessRulesTest, AnOpenIsMatchedByItsDangerousRightsAndGrantedTheRest)
{
    Add({ProcessItem(kGuarded)});

    for (const auto& [operation, mask] : {std::pair(14u, 0x286Bu), {16u, 0x403u}, {15u, 0u}}) {
        uint32_t dangerous = 0;
        for (uint32_t bit = 1; bit != 0; bit <<= 1) {
            dangerous |= Matches(sim::ProcessReport(operation, kGuarded, bit)) ? bit : 0;
        }
        EXPECT_EQ(dangerous, mask);

        Received report(sim::ProcessReport(operation, kGuarded, 0x1FFFFF).Set32(228, 77));
        Matches(report.Get());
        EXPECT_EQ(sim::Peek<uint32_t>(report.Get(), 228), mask != 0 ? 0x1FFFFF & ~mask : 77);
    }

    Received other(sim::ProcessReport(16, kGuarded + (1ull << 32), 0x1FFFFF).Set32(228, 77));
    EXPECT_FALSE(Matches(other.Get()));
    EXPECT_EQ(sim::Peek<uint32_t>(other.Get(), 228), 77u);
    EXPECT_TRUE(Logged("I [ProtectionCheck_Process( )]: QnPreOpenThreadEx & DesiredAccess matched! PID: 2147418112 is "
                       "not matched."));
}

TEST_F(ProcessRulesTest, TheChildrenOfAFamilyJoinTheListAndLeaveItWhenTheyEnd)
{
    const auto dump = reinterpret_cast<uint32_t (*)(int32_t)>(FindExport(MAKEINTRESOURCEA(22)));

    for (const auto& [flag, inherited] : {std::pair(0, ""), {1, "1"}, {2, ""}, {3, "1"}, {5, "5"}}) {
        DLL(ORVANE_RemoveProtectedItemsByType)(1);
        Add({ProcessItem(kGuarded, flag), ProcessItem(9004, 2)});
        EXPECT_FALSE(Matches(sim::ProcessReport(8, 9000).Subject(kGuarded)));
        Matches(sim::ProcessReport(8, 9004).Subject(kGuarded));
        Matches(sim::ProcessReport(8, 9008).Subject(kGuarded + 4));

        ClearLog();
        dump(1);
        EXPECT_EQ(Logged(std::string("PID:9000, Flag:") + inherited), *inherited != '\0') << flag;
        EXPECT_TRUE(Logged("PID:9004, Flag:2"));
        EXPECT_FALSE(Logged("PID:9008"));
    }

    EXPECT_FALSE(Matches(sim::ProcessReport(9, 9000).Subject(kGuarded)));
    EXPECT_FALSE(GuardsProcess(9000));
    EXPECT_TRUE(GuardsProcess(kGuarded));
}

TEST_F(ProcessRulesTest, AHookModuleCannotTellTheListOfAProcesssStartOrEnd)
{
    Add({ProcessItem(kGuarded, 1)});
    Matches(sim::ProcessReport(8, 9000).Subject(kGuarded).Set32(40, EVENT_FLAG_FROM_UMH));
    Matches(sim::ProcessReport(9, kGuarded).Set32(40, EVENT_FLAG_FROM_UMH));
    EXPECT_FALSE(GuardsProcess(9000));
    EXPECT_TRUE(GuardsProcess(kGuarded));
}

TEST_F(ProcessRulesTest, AFamilyMayReachItsChildrenAndTheyEachOther)
{
    const uint64_t parent = GetCurrentProcessId();
    const IdleProcess child;
    const IdleProcess sibling;
    uint64_t stranger = 0;
    ASSERT_EQ(FindProcessIdsByName(L"services.exe", {&stranger, 1}), 1u);

    const struct {
        const char* what;
        uint64_t subject;
        uint64_t object;
        bool allowedInAFamily;
    } cases[] = {
        {"parent to child", parent, child.Id(), true},      {"sibling to sibling", sibling.Id(), child.Id(), true},
        {"child to parent", child.Id(), parent, false},     {"parent to stranger", parent, stranger, false},
        {"stranger to child", stranger, child.Id(), false}, {"no parents to be read", kGuarded + 4, kGuarded, false},
    };
    for (const uint32_t flag : {1, 2}) {
        DLL(ORVANE_RemoveProtectedItemsByType)(1);
        Add({ProcessItem(parent, flag), ProcessItem(child.Id()), ProcessItem(stranger), ProcessItem(kGuarded, 1)});

        for (const auto& row : cases) {
            SCOPED_TRACE(row.what + (" with flag " + std::to_string(flag)));
            const bool expected = !(row.allowedInAFamily && flag == 1);
            Received open(sim::ProcessReport(14, row.object, 0x401).Subject(row.subject));
            EXPECT_EQ(Matches(open.Get()), expected);
            EXPECT_EQ(sim::Peek<uint32_t>(open.Get(), 228), 0x400u);
            EXPECT_EQ(Matches(ApiCall(4, row.subject, row.object)), expected);
        }
    }
}

TEST_F(ProcessRulesTest, AProcessWithoutAReadableImageIsNotTakenForAnUnpreparedServiceHost)
{
    const sim::Redirect<"QueryFullProcessImageNameW", BOOL(HANDLE, DWORD, wchar_t*, DWORD*)> unreadable(
        Module(), [](auto...) { return FALSE; });
    Add({ProcessItem(kGuarded, 2)});
    EXPECT_TRUE(Matches(sim::ProcessReport(14, kGuarded, 1).Subject(GetCurrentProcessId())));
}

TEST_F(ProcessRulesTest, ThreeHookedRoutinesAreMatchedBeforeTheyRun)
{
    Add({ProcessItem(kGuarded)});

    for (const uint32_t apiCode : {0, 3, 4, 5, 6, 7}) {
        EXPECT_EQ(Matches(ApiCall(apiCode, 0, kGuarded)), apiCode >= 4 && apiCode <= 6) << apiCode;
        EXPECT_EQ(Matches(ApiCall(apiCode, 4, kGuarded)), apiCode == 4 || apiCode == 5) << apiCode;
    }
    EXPECT_FALSE(Matches(ApiCall(4, 0, kGuarded).Set32(176, 1)));
    EXPECT_FALSE(Matches(ApiCall(4, 0, kGuarded).Set32(200, 0)));
    EXPECT_FALSE(Matches(ApiCall(4, 0, 0)));
    EXPECT_FALSE(Matches(ApiCall(4, 0, kGuarded + (1ull << 32))));
}

} // namespace
} // namespace orvane::test
