#include "sim/worker.h"
#include "tests/protection/protection_test.h"

namespace orvane::test {
namespace {

using testing::HasSubstr;
using ProtectedItemsTest = ProtectionTest;
using ProtectedItemsLoadTest = QuietProtectionTest;

uint32_t Dump(int32_t type)
{
    return reinterpret_cast<uint32_t (*)(int32_t)>(FindExport(MAKEINTRESOURCEA(22)))(type);
}

std::vector<ClientItem> OneOfEach(uint32_t flag = 1)
{
    return {ProcessItem(1000, flag), TextItem(kKey, L"HKLM\\Key", flag), TextItem(kFile, L"C:\\Dir", flag),
            TextItem(kImage, L"C:\\app.exe", flag)};
}

// Which of those are in force.
std::string InForce()
{
    const bool image = Matches(sim::RegistryReport(
        23, L"HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\app.exe"));
    return {GuardsProcess(1000) ? 'P' : '-', GuardsKey(L"HKLM\\Key") ? 'K' : '-', GuardsFile(L"C:\\Dir") ? 'F' : '-',
            image ? 'I' : '-'};
}

TEST_F(ProtectedItemsTest, ABatchSaysWhetherAllSomeOrNoneOfItsItemsWereTaken)
{
    EXPECT_EQ(DLL(ORVANE_AddProtectedItems)(nullptr), 0xE0000009);
    EXPECT_EQ(DLL(ORVANE_RemoveProtectedItems)(nullptr), 0xE0000009);
    EXPECT_EQ(Add({}), 0xE0000001);

    EXPECT_EQ(Add({ProcessItem(0), TextItem(kFile, L"C:\\Dir"), TextItem(kFile, L"c:\\DIR\\", 0)}), 0x60000001u);
    EXPECT_EQ(InForce(), "--F-");
    EXPECT_EQ(Add(OneOfEach()), 0x60000001u);
    EXPECT_EQ(Add(OneOfEach(2)), 0xE0000001);
    EXPECT_EQ(InForce(), "PKFI");

    EXPECT_EQ(Remove({ProcessItem(1000, 99), TextItem(kKey, L"hklm\\KEY\\", 99), TextItem(kFile, L"c:\\dir\\", 99),
                      TextItem(kImage, L"C:\\APP.EXE", 99)}),
              0x20000000u);
    EXPECT_EQ(InForce(), "----");
    EXPECT_EQ(Remove(OneOfEach()), 0xE0000001);

    const std::string log = LogText();
    for (
        const char* line : {
            "E [ORVANE_AddProtectedItems( )]: Process item (index 0) add failed! (PID: 0); PID can not be 0 or "
            "INVALID_HANDLE_VALUE; Protection flag may be invalid; Target already exists in protection list.\n",
            "D [ORVANE_AddProtectedItems( )]: File item (index 1) add successfully! (Path: C:\\Dir).\n",
            "D [ORVANE_AddProtectedItems( )]: <<< status = 60000001\n",
            "E [ORVANE_RemoveProtectedItems( )]: Image item (index 3) remove failed! (Path: C:\\app.exe); Path can not "
            "be NULL; CharacterCount must be grater than 0; Target does not exist in protection list.\n",
        }) {
        EXPECT_THAT(log, HasSubstr(line));
    }
}

TEST_F(ProtectedItemsTest, InvalidItemsAreRefused)
{
    for (const uint32_t flag : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 9u, 0x80000001u}) {
        EXPECT_EQ(Add(OneOfEach(flag)), flag <= 3 || flag == 5 ? 0x20000000 : 0xE0000001) << flag;
        DLL(ORVANE_RemoveProtectedItemsByType)(-1);
    }

    std::vector<ClientItem> items = {ProcessItem(0), ProcessItem(~0ull), TextItem(0, L"C:\\a"), TextItem(5, L"C:\\a")};
    for (const uint32_t type : {kKey, kFile, kImage}) {
        items.insert(items.end(), {TextItem(type, L""), TextItem(type, L"\\"), {type, 0, 0, 4, 1}});
    }
    EXPECT_EQ(Add(items), 0xE0000001);
    EXPECT_TRUE(Logged("Item (index 3) add failed! Item type is invalid!!!"));
}

TEST_F(ProtectedItemsTest, OnlyARegistryItemHasItsCountShortenedForATrailingBackslash)
{
    sim::Bytes array = ItemArray({TextItem(kKey, L"HKLM\\Key\\"), TextItem(kFile, L"C:\\Dir\\")});
    sim::Bytes expected = array;
    sim::Poke<uint32_t>(expected, 8 + 16, 8);

    EXPECT_EQ(DLL(ORVANE_AddProtectedItems)(reinterpret_cast<ProtectedItemArray*>(array.data())), 0x20000000u);
    EXPECT_EQ(array, expected);
    EXPECT_EQ(InForce(), "-KF-");
}

TEST_F(ProtectedItemsTest, TheDumpShowsEachListFromItsNewestItemAndInTheStoredForm)
{
    const ShortNames shortNames(Module());
    EXPECT_EQ(Add({ProcessItem(8, 5), ProcessItem(12), TextItem(kKey, std::wstring_view(L"HKLM\\KeyAndMore", 8), 2),
                   TextItem(kFile, L"C:\\PROGRA~1\\a\\"), TextItem(kFile, L"C:\\NOSUCH~1"),
                   TextItem(kImage, L"C:\\windows", 0), TextItem(kImage, L"C:\\PROGRA~1\\a.exe")}),
              0x60000001u);
    EXPECT_TRUE(Logged("File item (index 3) add successfully! (Path: C:\\PROGRA~1\\a\\)."));
    EXPECT_TRUE(Logged("Item (index 4) add failed! Translate to long path failed! Last error code is 3"));

    ClearLog();
    EXPECT_EQ(Dump(-1), 0x20000000u);
    EXPECT_EQ(Dump(0), 0xE0000009);
    EXPECT_EQ(LogText(), R"(D [CProtectedItemList::DumpList( )]: Dump protected count: 2
D [CProtectedProcessList::DumpInfo( )]: Dump protected process, PID:12, Flag:0
D [CProtectedProcessList::DumpInfo( )]: Dump protected process, PID:8, Flag:5
D [CProtectedItemList::DumpList( )]: Dump protected count: 1
D [CProtectedRegistryList::DumpInfo( )]: Dump protected registry, Path:HKLM\Key, Length:8, Flag:2
D [CProtectedItemList::DumpList( )]: Dump protected count: 1
D [CProtectedFileList::DumpInfo( )]: Dump protected file, Path:C:\Program Files\a, Length:18, Flag:1
D [CProtectedItemList::DumpList( )]: Dump protected count: 2
D [CProtectedImageList::DumpInfo( )]: Dump protected image, Path:C:\Program Files\a.exe, Length:22, Flag:1, IsFile:1
D [CProtectedImageList::DumpInfo( )]: Dump protected image, Path:C:\windows, Length:10, Flag:0, IsFile:0
D [ORVANE_DumpProtectionListByType( )]: <<< status = 20000000
D [ORVANE_DumpProtectionListByType( )]: <<< status = e0000009
)");
    EXPECT_EQ(GetProcAddress(Module(), "ORVANE_DumpProtectionListByType"), nullptr);
}

TEST_F(ProtectedItemsLoadTest, RemovingByTypeEmptiesJustThatList)
{
    const std::pair<int32_t, std::string> cases[] = {{1, "-KFI"},  {2, "P-FI"}, {3, "PK-I"}, {4, "PKF-"},
                                                     {-1, "----"}, {0, "PKFI"}, {5, "PKFI"}};
    for (const auto& [type, left] : cases) {
        Add(OneOfEach());
        EXPECT_EQ(DLL(ORVANE_RemoveProtectedItemsByType)(type), left == "PKFI" ? 0xE0000009 : 0x20000000) << type;
        EXPECT_EQ(InForce(), left) << type;
    }
}

TEST_F(ProtectedItemsTest, BadPointersAreCaughtAndLeaveNoListLocked)
{
    FencedBuffer memory(64);
    const auto* fence = static_cast<const wchar_t*>(memory.Fence());
    EXPECT_EQ(Add({TextItem(kKey, {fence, 4}), TextItem(kFile, {fence, 4}), TextItem(kImage, {fence, 4})}), 0xE0000001);
    EXPECT_EQ(Add({TextItem(kFile, {fence, 4}), TextItem(kKey, L"HKLM\\Zero", 0)}), 0x60000001u);
    EXPECT_EQ(Remove({TextItem(kKey, {fence, 4})}), 0xE0000001);
    EXPECT_EQ(DLL(ORVANE_AddProtectedItems)(static_cast<ProtectedItemArray*>(memory.Fence())), 0xE0000001);
    EXPECT_TRUE(Logged("Exception occurs while adding item (index 2)!! Exception code is 0xc0000005."));
    EXPECT_TRUE(Logged("Exception occurs while removing item (index 0)!! Exception code is 0xc0000005."));

    // Each of these pointers is first followed in a search, under the list's lock.
    const auto expectFault = [&](const sim::ReportBuilder& built, size_t field) {
        Received report(built);
        sim::Poke(report.Get(), field, fence);
        ClearLog();
        EXPECT_FALSE(Matches(report.Get()));
        EXPECT_TRUE(Logged("E [ORVANE_ProtectionCheck( )]: Exception occurs while checking event!! Exception code is "
                           "0xc0000005."));
    };
    expectFault(sim::FileReport(5, L"C:\\ab").Set32(236, 4), 240);
    expectFault(sim::RegistryReport(17, L"HKLM\\Key"), 144);
    expectFault(sim::RegistryReport(19, L"HKLM\\Zero\\"), 160);
    expectFault(
        sim::RegistryReport(15, L"HKLM\\SOFTWARE\\Policies\\Microsoft\\Windows\\Safer\\CodeIdentifiers\\0\\Paths\\r",
                            L"ItemData", sim::Bytes(8)),
        168);

    const sim::Worker other([] {
        EXPECT_EQ(Add(OneOfEach()), 0x20000000u);
        EXPECT_EQ(InForce(), "PKFI");
    });
}

TEST_F(ProtectedItemsLoadTest, WithoutMemoryOnlyTheItemThatNeededItFails)
{
    for (size_t failing = 1;; ++failing) {
        Heap().FailAllocation(failing);
        const uint32_t status = Add(OneOfEach());
        if (Heap().IsFailurePending()) {
            EXPECT_EQ(status, 0x20000000u);
            EXPECT_GT(failing, 7u);
            break;
        }
        EXPECT_EQ(status, 0x60000001u) << failing;
        EXPECT_EQ(std::ranges::count(InForce(), '-'), 1) << failing;
        DLL(ORVANE_RemoveProtectedItemsByType)(-1);
    }
    Heap().FailAllocation(0);
}

TEST_F(ProtectedItemsLoadTest, ChecksStayRightWhileAnotherThreadChangesTheLists)
{
    // More than there are buckets, so that the items that stay share theirs with some that come and go.
    std::vector<std::wstring> paths;
    std::vector<ClientItem> passing;
    for (uint32_t number = 0; number < 1500; ++number) {
        paths.push_back(L"C:\\Other\\" + std::to_wstring(number));
    }
    for (const std::wstring& path : paths) {
        passing.insert(passing.end(),
                       {TextItem(kFile, path), TextItem(kKey, path), ProcessItem(5000 + passing.size())});
    }
    Add(OneOfEach());

    std::atomic<int> checking = 2;
    const auto check = [&] {
        const ScopeExit done([&] { --checking; });
        for (int round = 0; round < 500; ++round) {
            ASSERT_EQ(InForce(), "PKFI");
            ASSERT_FALSE(GuardsFile(L"C:\\Other\\1500"));
            GuardsFile(paths[7]);
        }
    };
    const sim::Worker checkers[] = {sim::Worker(check), sim::Worker(check)};
    do {
        EXPECT_EQ(Add(passing), 0x20000000u);
        EXPECT_TRUE(std::ranges::all_of(paths, GuardsFile));
        EXPECT_EQ(Remove(passing), 0x20000000u);
        EXPECT_TRUE(std::ranges::none_of(paths, GuardsFile));
    } while (checking != 0);
}

} // namespace
} // namespace orvane::test
