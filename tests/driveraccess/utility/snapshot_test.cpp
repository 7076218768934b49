#include "tests/driveraccess/utility/utility_test.h"

namespace orvane::test {
namespace {

// Those that take no selector ignore it.
using CreateOrdinal = Ordinal<HANDLE(uint64_t)>;
using WalkOrdinal = Ordinal<BOOL(HANDLE, void*, uint32_t)>;

struct Kind {
    CreateOrdinal create;
    WalkOrdinal first, next;
    CloseOrdinal free;
    uint32_t open, fetch, close;
    uint32_t entrySize, recordSize;

    [[nodiscard]] bool IsModules() const { return entrySize == 760; }
};

constexpr Kind kAllModules = {{51}, {53}, {54}, {55}, 50000, 50013, 50001, 760, 558};
constexpr Kind kSelectedModules = {{52}, {53}, {54}, {55}, 50018, 50013, 50001, 760, 558};
constexpr Kind kNarrow = {{57}, {58}, {59}, {60}, 50004, 50014, 50005, 752, 346};
constexpr Kind kFiles = {{61}, {62}, {63}, {64}, 50009, 50015, 50010, 1472, 1072};
constexpr Kind kDetails = {{65}, {66}, {67}, {68}, 50028, 50032, 50029, 592, 590};
constexpr Kind kKeyed = {{84}, {86}, {87}, {85}, 50025, 50027, 50026, 48, 16};
constexpr Kind kKinds[] = {kAllModules, kSelectedModules, kNarrow, kFiles, kDetails, kKeyed};

constexpr WalkOrdinal kGetDescriptor{56};
constexpr uint8_t kUntouched = 0xEE;

template <typename Char>
void PokeText(sim::Bytes& entry, size_t offset, const std::basic_string<Char>& text)
{
    for (size_t index = 0; index <= text.size(); ++index) {
        sim::Poke(entry, offset + index * sizeof(Char), text[index]);
    }
}

template <typename Char>
std::basic_string<Char> PeekText(const sim::Bytes& record, size_t offset)
{
    return reinterpret_cast<const Char*>(&record.at(offset));
}

sim::Bytes ModuleEntry(uint64_t id, const std::wstring& path)
{
    sim::Bytes entry;
    sim::Poke(entry, 8, id);
    sim::Poke(entry, 16, 0xFF);
    PokeText(entry, 38, path);
    return entry;
}

class UtilitySnapshot : public ConnectedUtilityTest {
protected:
    // The records of a class, each written right up to a fence.
    static std::vector<sim::Bytes> Walk(const Kind& kind, HANDLE snapshot, uint32_t classId)
    {
        FencedBuffer fenced(kind.recordSize);
        std::vector<sim::Bytes> records;
        for (WalkOrdinal step = kind.first;; step = kind.next) {
            void* record = fenced.Place(sim::Bytes(kind.recordSize, kUntouched));
            if (const DWORD error = ErrorOf(step(snapshot, record, classId))) {
                EXPECT_EQ(error, 259u);
                return records;
            }
            records.push_back(sim::CopyOf(record, kind.recordSize));
        }
    }

    static std::vector<sim::Bytes> TakeClass(const Kind& kind, uint32_t classId)
    {
        const HANDLE snapshot = kind.create(0);
        const ScopeExit free([&] { kind.free(snapshot); });
        return Walk(kind, snapshot, classId);
    }

    sim::Bytes RecordOf(const Kind& kind, const sim::Bytes& entry)
    {
        Device().snapshot = {{0, {entry}}};
        return TakeClass(kind, 0).at(0);
    }
};

TEST_F(UtilitySnapshot, EveryKindIsFetchedClassByClassAndWalkedWithoutTheDriver)
{
    Device().snapshot = {{7, {{1}, {2}}, {9, 8}}, {3, {}}, {5, {{3}}}};
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.create.number);
        const HANDLE snapshot = kind.create(0x5'0000'0002);
        const std::map<uint32_t, uint32_t> selectors = {{50000, 0xFFFFFFFF}, {50018, 2}, {50025, 2}};
        EXPECT_EQ(Sent(kind.open, 24), selectors.contains(kind.open) ? selectors.at(kind.open) : 0);
        EXPECT_EQ(Sent(kind.open, 8), 388u);
        EXPECT_EQ(Sent(kind.fetch, 8), kind.entrySize);
        EXPECT_EQ(Sent<uint64_t>(kind.close, 16), sim::UtilityDevice::kSnapshotKey);
        const Codes usual = {kind.open, kind.fetch, kind.fetch, kind.close};
        const Codes modules = {50036, kind.open, 50008, 50013, 50008, 50008, 50013, 50001};
        EXPECT_EQ(Device().TakeCodes(), kind.IsModules() ? modules : usual);

        // Each class has a cursor of its own, which a first call puts back.
        sim::Bytes record(kind.recordSize);
        const auto step = [&](WalkOrdinal walk, uint32_t classId) {
            return walk(snapshot, record.data(), classId) ? record[0] : GetLastError();
        };
        const std::vector<DWORD> steps = {step(kind.first, 7), step(kind.next, 5),  step(kind.next, 7),
                                          step(kind.next, 7),  step(kind.first, 7), step(kind.first, 3),
                                          step(kind.first, 4)};
        EXPECT_THAT(steps, testing::ElementsAre(1, 3, 2, 259, 1, 259, 50));

        sim::Bytes descriptor(56, kUntouched);
        EXPECT_TRUE(kGetDescriptor(snapshot, descriptor.data(), 7));
        EXPECT_EQ(descriptor[1], kind.IsModules() ? 8 : 0);
        EXPECT_EQ(descriptor[55], 0);
        EXPECT_TRUE(kind.free(snapshot));
        EXPECT_EQ(Device().TakeCodes(), Codes{});
    }
}

TEST_F(UtilitySnapshot, RecordsHoldTheFieldsOfTheirEntriesAndCutTextsThatHaveNoEnd)
{
    struct Layout {
        Kind kind;
        std::vector<std::array<size_t, 3>> copied; // to, from, length
        std::vector<std::array<size_t, 2>> zeroed;
    };
    const Layout layouts[] = {
        {kAllModules, {{0, 0, 16}, {20, 20, 16}, {38, 38, 518}}, {{16, 4}, {36, 1}, {556, 2}}},
        {kNarrow, {{0, 0, 4}, {8, 8, 77}, {86, 386, 259}}, {{85, 1}, {345, 1}}},
        {kFiles, {{0, 0, 20}, {24, 24, 526}, {552, 752, 518}}, {{20, 4}, {550, 2}, {1070, 2}}},
        {kDetails, {{0, 0, 68}, {70, 70, 518}}, {{68, 1}, {588, 2}}},
        {kKeyed, {{0, 0, 16}}, {}},
    };
    for (const auto& [kind, copied, zeroed] : layouts) {
        sim::Bytes entry(kind.entrySize);
        std::ranges::generate(entry, [index = 0]() mutable { return static_cast<uint8_t>('a' + index++ % 23); });
        sim::Bytes expected(kind.recordSize, kUntouched);
        for (const auto& [to, from, length] : copied) {
            std::copy_n(&entry[from], length, &expected[to]);
        }
        for (const auto& [at, length] : zeroed) {
            std::fill_n(&expected[at], length, 0);
        }
        EXPECT_EQ(RecordOf(kind, entry), expected) << kind.create.number;
    }
}

TEST_F(UtilitySnapshot, KernelPathsAreConvertedAndTheirOffsetsMoved)
{
    Device().dosPaths[LR"(\Device\HarddiskVolume3\Windows\a.exe)"] = LR"(C:\Windows\a.exe)";
    const std::tuple<std::wstring, std::wstring, uint32_t> cases[] = {
        {LR"(\Device\HarddiskVolume3\Windows\a.exe)", LR"(C:\Windows\a.exe)", 12},
        {LR"(\??\C:\local)", LR"(C:\local)", 29},
        {LR"(\Unknown\x)", LR"(\Unknown\x)", 32},
    };
    for (const auto& [path, converted, offset] : cases) {
        sim::Bytes entry;
        sim::Poke(entry, 28, 32);
        PokeText(entry, 32, path);
        const sim::Bytes record = RecordOf(kFiles, entry);
        EXPECT_EQ(PeekText<wchar_t>(record, 32), converted);
        EXPECT_EQ(sim::Peek<uint32_t>(record, 28), offset);
        EXPECT_EQ(PeekText<wchar_t>(RecordOf(kSelectedModules, ModuleEntry(1, path)), 38), converted);
    }

    sim::Bytes entry;
    sim::Poke<uint16_t>(entry, 24, 7);
    PokeText<char>(entry, 386, R"(\??\C:\a.sys)");
    const sim::Bytes record = RecordOf(kNarrow, entry);
    EXPECT_EQ(PeekText<char>(record, 86), R"(C:\a.sys)");
    EXPECT_EQ(sim::Peek<uint16_t>(record, 24), 3);

    // A length that the driver claims beyond the field moves the offset only to the field's end.
    sim::Bytes claimed;
    sim::Poke(claimed, 28, 32);
    PokeText(claimed, 32, std::get<0>(cases[0]));
    Device().Tamper(12001, [](void* record) { sim::Poke(sim::Peek<void*>(record, 40), 0, 100000); });
    EXPECT_EQ(sim::Peek<uint32_t>(RecordOf(kFiles, claimed), 28), 32u + 360 - 37);
    Device().Behave();

    // A path that fills its field ends there.
    PokeText(entry, 32, std::wstring(500, L'\\'));
    RecordOf(kFiles, entry);
    EXPECT_EQ(Device().Last(12001).name.size(), 360u);
}

TEST_F(UtilitySnapshot, AFileRecordTellsWhenItsFileWasCreated)
{
    const std::wstring path = MakeFile(L"a");
    const SIM_REDIRECT(GetFileTime) fileTime(Module(), [](HANDLE, FILETIME* created, FILETIME*, FILETIME*) {
        sim::Poke<int64_t>(created, 0, 116444736000000000 + 1'700'000'000'9999999);
        return TRUE;
    });
    for (const auto& [file, seconds] : {std::pair(path, 1'700'000'000u), {path + L"-missing", 0}}) {
        sim::Bytes entry;
        PokeText(entry, 32, L"\\??\\" + file);
        EXPECT_EQ(sim::Peek<uint32_t>(RecordOf(kFiles, entry), 20), seconds);
    }
}

TEST_F(UtilitySnapshot, ModulesThatALowerRankingClassLacksAreFlagged)
{
    const sim::Bytes everywhere = ModuleEntry(1, L"C:\\a");
    const sim::Bytes notIn1 = ModuleEntry(2, L"C:\\a");
    const sim::Bytes notIn0 = ModuleEntry(1, L"C:\\b");
    const sim::Bytes onlyIn2 = ModuleEntry(3, L"C:\\c");
    Device().snapshot = {
        {2, {everywhere, notIn1, notIn0, onlyIn2}, {3}},
        {0, {everywhere, notIn1}, {2}},
        {1, {ModuleEntry(1, L"\\??\\c:\\A"), notIn0}, {1}},
    };
    const auto flags = [](const Kind& kind, uint32_t classId) {
        std::string digits;
        for (const sim::Bytes& record : TakeClass(kind, classId)) {
            digits += std::to_string(sim::Peek<uint32_t>(record, 16));
        }
        return digits;
    };
    EXPECT_EQ(flags(kAllModules, 2), "0123");
    EXPECT_EQ(flags(kAllModules, 0), "01");
    EXPECT_EQ(flags(kAllModules, 1), "00");
    EXPECT_EQ(flags(kSelectedModules, 2), "0000");

    Device().snapshot[1].descriptor = {3};
    EXPECT_EQ(flags(kAllModules, 2), "0101");
    Device().snapshot[2].entries.clear();
    EXPECT_EQ(flags(kAllModules, 2), "0000");
}

TEST_F(UtilitySnapshot, AFailureIsReportedAfterTheDriversCopyIsDropped)
{
    Device().snapshot = {{0, {{1}}}, {1, {{2}}}};
    for (const Kind& kind : {kAllModules, kNarrow, kFiles, kDetails}) {
        SCOPED_TRACE(kind.create.number);
        const auto expectFailure = [&](DWORD error, uint32_t lastRequest) {
            const HANDLE snapshot = kind.create(0);
            EXPECT_EQ(GetLastError(), error);
            EXPECT_EQ(snapshot, INVALID_HANDLE_VALUE);
            EXPECT_EQ(Device().TakeCodes().back(), lastRequest);
            Device().Behave();
        };
        const auto lieInHeader = [&](size_t offset, uint32_t value) {
            Device().Tamper(kind.open, [=](void* record) { sim::Poke(sim::Peek<void*>(record, 32), offset, value); });
        };

        Device().Refuse(kind.open, kAccessDenied);
        expectFailure(5, kind.open);
        Device().Tamper(kind.open, [](void* record) { sim::Poke<int64_t>(record, 16, -1); });
        expectFailure(0, kind.open);
        Device().Tamper(kind.open, [](void* record) { sim::Poke<int64_t>(record, 16, 0); });
        expectFailure(87, kind.close);
        lieInHeader(0, 33);
        expectFailure(13, kind.close);
        lieInHeader(132, 0xFFFFFFFF); // with the second class, the count wraps to 0
        expectFailure(8, kind.close);
        lieInHeader(132, 0xFFFFFFFF / kind.entrySize);
        expectFailure(8, kind.close);
        Device().FailCall(kind.fetch, ERROR_GEN_FAILURE);
        expectFailure(31, kind.close);
        Device().Refuse(kind.IsModules() ? 50008 : kind.fetch, kAccessDenied);
        expectFailure(5, kind.close);
        for (size_t allocation = 1; allocation <= 3 && !kind.IsModules(); ++allocation) {
            Heap().FailAllocation(allocation);
            expectFailure(8, kind.close);
        }
    }

    Device().Tamper(50027, [](void* record) { sim::Poke(record, 4, kAccessDenied); });
    EXPECT_THAT(TakeClass(kKeyed, 0), testing::ElementsAre(sim::Bytes(16)));
    EXPECT_EQ(Device().TakeCodes(), (Codes{50025, 50027, 50026}));

    EXPECT_EQ(ErrorOf(kSelectedModules.create(3)), 87u);
    EXPECT_EQ(ErrorOf(kSelectedModules.create(0xFFFFFFFE)), 87u);
    EXPECT_EQ(Device().TakeCodes(), Codes{});
}

TEST_F(UtilitySnapshot, OnlyALiveSnapshotOfTheRightKindIsUsed)
{
    const HANDLE empty = kKeyed.create(0);
    Device().snapshot = {{0, {{1}}}};
    const HANDLE keyed = kKeyed.create(0);
    sim::Bytes record(1072);
    sim::Bytes junk(1024, 1);
    const FencedBuffer unreadable(0);

    EXPECT_EQ(ErrorOf(kKeyed.first(empty, record.data(), 0)), 50u);
    EXPECT_EQ(ErrorOf(kKeyed.first(keyed, nullptr, 0)), 87u);
    EXPECT_EQ(ErrorOf(kFiles.first(keyed, record.data(), 0)), 87u);
    for (const HANDLE bad : {HANDLE{junk.data()}, unreadable.Fence(), INVALID_HANDLE_VALUE}) {
        EXPECT_EQ(ErrorOf(kKeyed.first(bad, record.data(), 0)), 87u);
        EXPECT_EQ(ErrorOf(kGetDescriptor(bad, record.data(), 0)), 87u);
        SetLastError(1234);
        EXPECT_EQ(ErrorOf(kKeyed.free(bad)), bad == unreadable.Fence() ? 87u : 1234u);
    }
    SetLastError(1234);
    EXPECT_EQ(ErrorOf(kKeyed.free(nullptr)), 1234u);
    EXPECT_EQ(ErrorOf(kGetDescriptor(nullptr, record.data(), 0)), 1234u);
    EXPECT_EQ(ErrorOf(kGetDescriptor(keyed, record.data(), 1)), 1234u);

    // The block is held back, so that the second free meets what the first one left.
    kStop();
    SIM_REDIRECT(free) holdBack(Module(), [&](void* block) { holdBack.Next(block == keyed ? nullptr : block); });
    EXPECT_TRUE(kKeyed.free(empty));
    EXPECT_TRUE(kKeyed.free(keyed));
    EXPECT_FALSE(kKeyed.free(keyed));
    holdBack.Next(keyed);
}

// Made-up volumes, whose names are their indexes.
class UtilityVolumes : public UtilityTest {
protected:
    struct Volume {
        std::wstring device;
        std::wstring mountPoints;
    };

    void SetUp() override { Start(); }

    // The table that a snapshot sends, as "device=mount point".
    std::vector<std::wstring> SentTable()
    {
        Device().TakeCodes();
        EXPECT_TRUE(kAllModules.free(kAllModules.create(0)));
        std::vector<std::wstring> rows;
        const sim::Bytes& table = Device().Requests().front().data;
        for (size_t at = 0; at < table.size(); at += 1040) {
            rows.push_back(PeekText<wchar_t>(table, at) + L'=' + PeekText<wchar_t>(table, at + 520));
        }
        return rows;
    }

    BOOL NextVolume(HANDLE, wchar_t* name, DWORD)
    {
        wcscpy(name, (L"\\\\?\\" + std::to_wstring(m_next) + L"\\").c_str());
        return m_next++ < m_volumes.size();
    }

    HANDLE FirstVolume(wchar_t* name, DWORD chars)
    {
        m_next = 0;
        NextVolume(nullptr, name, chars);
        return this;
    }

    BOOL EndSearch(HANDLE)
    {
        std::ranges::copy(std::exchange(m_appearing, {}), std::back_inserter(m_volumes));
        return TRUE;
    }

    DWORD QueryDevice(const wchar_t* name, wchar_t* out, DWORD)
    {
        return static_cast<DWORD>(wcslen(wcscpy(out, m_volumes.at(std::stoul(name)).device.c_str())));
    }

    BOOL QueryMountPoints(const wchar_t* name, wchar_t* out, DWORD chars, DWORD* needed)
    {
        const std::wstring& list = m_volumes.at(std::stoul(name + 4)).mountPoints;
        *needed = static_cast<DWORD>(list.size() + 2);
        SetLastError(ERROR_MORE_DATA);
        return *needed <= chars && std::ranges::copy(list, out).out;
    }

    std::vector<Volume> m_volumes;
    std::vector<Volume> m_appearing; // once the volumes have been counted
    size_t m_next = 0;

    SIM_REDIRECT(FindFirstVolumeW) m_first { Module(), this, &UtilityVolumes::FirstVolume };
    SIM_REDIRECT(FindNextVolumeW) m_following { Module(), this, &UtilityVolumes::NextVolume };
    SIM_REDIRECT(FindVolumeClose) m_end { Module(), this, &UtilityVolumes::EndSearch };
    SIM_REDIRECT(QueryDosDeviceW) m_query { Module(), this, &UtilityVolumes::QueryDevice };
    SIM_REDIRECT(GetVolumePathNamesForVolumeNameW) m_mountPoints { Module(), this, &UtilityVolumes::QueryMountPoints };
};

TEST_F(UtilityVolumes, TheDriverLearnsTheFirstMountPointOfEveryHardDiskVolume)
{
    m_volumes = {
        {LR"(\Device\HarddiskVolume3)", L"C:\\"},
        {LR"(\Device\HarddiskVolume4)", L""},
        {LR"(\Device\CdRom0)", L"D:\\"},
        {LR"(\DEVICE\HarddiskDmVolumes\V1)", std::wstring(L"C:\\mount\\") + L'\0' + std::wstring(3000, L'x')},
    };
    m_appearing = {{LR"(\Device\HarddiskVolume5)", L"E:\\"}};
    EXPECT_THAT(SentTable(),
                testing::ElementsAre(LR"(\Device\HarddiskVolume3=C:)", LR"(\DEVICE\HarddiskDmVolumes\V1=C:\mount)"));

    // The snapshot is taken whatever becomes of the table.
    Device().Refuse(50036, kAccessDenied);
    EXPECT_EQ(SentTable().size(), 3u);
    for (const size_t allocation : {1, 2, 3, 4, 5}) {
        Heap().FailAllocation(allocation);
        EXPECT_THAT(SentTable(), testing::IsEmpty());
    }
    m_volumes[1].mountPoints = std::wstring(261, L'x');
    EXPECT_THAT(SentTable(), testing::IsEmpty());
}

} // namespace
} // namespace orvane::test
