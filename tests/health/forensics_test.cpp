#include "tests/health/target_process.h"
#include "tests/support/library.h"

namespace orvane::test {
namespace {

using sim::Peek;
using testing::ElementsAre;
using testing::HasSubstr;
using Names = std::vector<std::wstring>;

// The file names in the three lists of a record, which must be laid out without gaps.
std::array<Names, 3> ListsOf(const sim::Bytes& record)
{
    EXPECT_EQ(Peek<uint32_t>(record, 4), 0u);
    EXPECT_EQ(Peek<uint32_t>(record, 8), 48u);

    std::array<Names, 3> lists;
    size_t at = 48;
    for (size_t list = 0; list < 3; ++list) {
        const auto [count, offset, size] = Peek<std::array<uint32_t, 3>>(record, 12 + 12 * list);
        const size_t start = at;
        EXPECT_EQ(offset, count != 0 ? start - 48 : 0);
        for (uint32_t index = 0; index < count; ++index) {
            const std::wstring path = reinterpret_cast<const wchar_t*>(&record.at(at));
            lists[list].push_back(path.substr(path.rfind(L'\\') + 1));
            at += 2 * path.size() + 2;
        }
        if (count != 0) {
            EXPECT_EQ(Peek<uint16_t>(record, at), 0);
            at += 2;
        }
        EXPECT_EQ(size, at - start);
    }
    EXPECT_EQ(record.size(), at + 8);
    return lists;
}

class Forensics : public LibraryTest {
protected:
    Forensics() { Load(); }

    // Returns the status; the request's size is left in m_size.
    uint32_t Ask(uint32_t processId, size_t size, void* buffer)
    {
        ProcessForensicRequest request = {processId, static_cast<uint32_t>(size)};
        const uint32_t status = DLL(ORVANE_GetProcessForensicData)(&request, &buffer);
        m_size = Peek<uint32_t>(&request, 4);
        return status;
    }

    // Asks for the size, and then for the record in a buffer of just that size.
    sim::Bytes Examine(const TargetProcess& target)
    {
        EXPECT_EQ(Ask(target.Id(), 0, nullptr), 0xE000000E);
        sim::Bytes record(m_size, 0xAA);
        EXPECT_EQ(Ask(target.Id(), record.size(), record.data()), 0x20000000u);
        return record;
    }

    uint32_t m_size = 0;
};

TEST_F(Forensics, EachListReportsWhatItLacksAndAnotherHolds)
{
    const struct {
        const wchar_t* steps;
        Names load, memory, initialization;
    } cases[] = {
        {L""},
        {L"unlink l version.dll", {L"version.dll"}},
        {L"unlink m version.dll", {}, {L"version.dll"}},
        {L"unlink i version.dll", {}, {}, {L"version.dll"}},
        {L"unlink li version.dll unlink lm psapi.dll",
         {L"version.dll", L"psapi.dll"},
         {L"psapi.dll"},
         {L"version.dll"}},
        {L"unlink l module_hider.exe", {L"module_hider.exe"}},
        {L"nameless m forge m 1 3", {L"0xx"}, {}, {L"0xx"}},
        {L"forge i 1 0 forge i 1 3", {L"", L"0xx"}, {L"", L"0xx"}},
        {L"unlink m version.dll ring lmi", {}, {L"version.dll"}},
        {L"unlink m version.dll dangle lmi", {}, {L"version.dll"}},
    };
    for (const auto& [steps, load, memory, initialization] : cases) {
        SCOPED_TRACE(testing::PrintToString(steps));
        EXPECT_THAT(ListsOf(Examine(TargetProcess(steps))), ElementsAre(load, memory, initialization));
    }
}

TEST_F(Forensics, ReportsAllOfMoreHiddenModulesThanTheListHolds)
{
    const auto [load, memory, initialization] = ListsOf(Examine(TargetProcess(L"forge m 300 200")));
    ASSERT_EQ(load.size(), 300u);
    EXPECT_EQ(load.back(), L"299" + std::wstring(197, L'x'));
    EXPECT_EQ(initialization, load);
}

TEST_F(Forensics, AForgedListIsFollowedOnlySoFar)
{
    // Each forged name is missing from two lists.
    const auto namesReported = [&](const std::wstring& count, size_t chars) {
        Ask(TargetProcess(L"forge i " + count + L' ' + std::to_wstring(chars)).Id(), 0, nullptr);
        return (m_size - 56) / (2 * (2 * chars + 2));
    };
    EXPECT_THAT(namesReported(L"9000", 5), testing::AllOf(testing::Gt(8100u), testing::Lt(8192u)));
    EXPECT_EQ(namesReported(L"200", 32767), 128u);
}

TEST_F(Forensics, ARingIsLeftAtTheFirstEntrySeenAgain)
{
    const TargetProcess target(L"ring lmi");
    size_t reads = 0;
    SIM_REDIRECT(ReadProcessMemory)
    read(Module(), [&](auto... arguments) {
        ++reads;
        return read.Next(arguments...);
    });
    EXPECT_EQ(Ask(target.Id(), 0, nullptr), 0xE000000E);
    EXPECT_LT(reads, 1000u);
}

TEST_F(Forensics, TellsWhetherTheDebugPrivilegeIsEnabled)
{
    EXPECT_EQ(Peek<uint32_t>(Examine(TargetProcess(L"debug 1")), 0), 0x80000u);
    EXPECT_EQ(Peek<uint32_t>(Examine(TargetProcess(L"debug 0")), 0), 0u);
}

TEST_F(Forensics, ABufferThatIsTooSmallOrMissingIsNotWritten)
{
    const TargetProcess target(L"forge lm 1 3");
    const sim::Bytes untouched(66, 0xAA);
    sim::Bytes buffer = untouched;

    EXPECT_EQ(Ask(target.Id(), 65, buffer.data()), 0xE000000E);
    EXPECT_EQ(m_size, 66u);
    EXPECT_EQ(buffer, untouched);
    EXPECT_TRUE(Logged("D [GetProcessForensicData( )]: Hidden module found. But buffer is too small\n"));

    EXPECT_EQ(Ask(target.Id(), 100, nullptr), 0xE000000E);
    EXPECT_EQ(m_size, 100u);
    ProcessForensicRequest request = {target.Id(), 100};
    EXPECT_EQ(DLL(ORVANE_GetProcessForensicData)(&request, nullptr), 0xE000000E);
}

TEST_F(Forensics, RefusesAProcessThatCannotBeOpenedOrRead)
{
    EXPECT_EQ(DLL(ORVANE_GetProcessForensicData)(nullptr, nullptr), 0xE0000009);
    EXPECT_EQ(Ask(0, 0, nullptr), 0xE0000009);
    EXPECT_EQ(Ask(0x7FFFFFF0, 0, nullptr), 0xE0000009);
    EXPECT_EQ(Ask(TargetProcess(L"sever m").Id(), 0, nullptr), 0xE0000001);
    EXPECT_TRUE(Logged("list is empty "));

    SIM_REDIRECT(OpenProcess)
    open(Module(), [](auto...) {
        SetLastError(ERROR_ACCESS_DENIED);
        return HANDLE();
    });
    EXPECT_EQ(Ask(4, 0, nullptr), 0xE0000028);
    EXPECT_TRUE(Logged("E [GetProcessForensicData( )]: Open process 4 fail 5\n"));
}

TEST_F(Forensics, AFaultInEitherPassEndsTheCall)
{
    const TargetProcess target;
    size_t reads = 0;
    size_t faultAt = 0;
    SIM_REDIRECT(ReadProcessMemory)
    read(Module(), [&](auto... arguments) {
        if (++reads == faultAt) {
            RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, nullptr);
        }
        return read.Next(arguments...);
    });
    Ask(target.Id(), 0, nullptr);

    // The first two reads find the lists.
    const std::pair<size_t, const char*> cases[] = {{3, "GetInfo_InLoadOrderModuleList exception"},
                                                    {reads, "Traverse_InInitializationOrderModuleList exception"}};
    for (const auto& [at, line] : cases) {
        reads = 0;
        faultAt = at;
        EXPECT_EQ(Ask(target.Id(), 0, nullptr), 0xE0000018);
        EXPECT_THAT(LogText(), HasSubstr(line));
    }
}

TEST_F(Forensics, ALackOfMemoryNeverShortensTheLists)
{
    const TargetProcess target(L"unlink l version.dll debug 0");
    const sim::Bytes expected = Examine(target);

    size_t refusals = 0;
    for (size_t which = 1; !Heap().IsFailurePending(); ++which) {
        sim::Bytes record(expected.size(), 0xAA);
        Heap().FailAllocation(which);
        const uint32_t status = Ask(target.Id(), record.size(), record.data());
        refusals += status == 0xE000000D;
        ASSERT_TRUE(status == 0xE000000D || record == expected) << "allocation " << which;
    }
    Heap().FailAllocation(0);
    EXPECT_GT(refusals, 20u);
}

} // namespace
} // namespace orvane::test
