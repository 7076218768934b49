#include "tests/support/driver_test.h"
#include "tests/transport/report_samples.h"

namespace orvane::test {
namespace {

constexpr auto kFile = L"C:\\Guarded\\agent.exe";
constexpr auto kKey = L"HKLM\\SOFTWARE\\Guarded";

// Counts the faults of the whole process, before any guard can hide them.
class FaultCounter {
public:
    FaultCounter() { s_count = 0; }
    ~FaultCounter() { RemoveVectoredExceptionHandler(m_handler); }

    [[nodiscard]] int Count() const { return s_count; }

private:
    static LONG WINAPI Note(EXCEPTION_POINTERS* exception)
    {
        s_count += exception->ExceptionRecord->ExceptionCode >= 0xC0000000;
        return EXCEPTION_CONTINUE_SEARCH;
    }

    static inline std::atomic<int> s_count;
    void* m_handler = AddVectoredExceptionHandler(TRUE, Note);
};

// Reports that the protection check reads to their ends, and finds harmful while they are whole.
std::vector<ReportSample> Attacks()
{
    const std::wstring options = L"HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options";
    const std::wstring renames = std::wstring(L"\\??\\") + kFile + std::wstring(3, L'\0');
    const sim::Bytes path = sim::CopyOf(kFile, (wcslen(kFile) + 1) * sizeof(wchar_t));

    sim::ReportBuilder keyRename = sim::RegistryReport(21, options + L"\\other.exe");
    keyRename.Set64(216, keyRename.Append(L"agent.exe")).Set32(224, 9);
    sim::ReportBuilder fileRename = sim::FileReport(5, L"C:\\other.exe");
    fileRename.Set64(240, fileRename.Append(kFile)).Set32(236, 20);
    sim::ReportBuilder link = sim::FileReport(18, L"C:\\other.exe");
    link.Set64(368, link.Append(kFile)).Set32(376, 20);

    std::vector<ReportSample> attacks;
    for (const sim::ReportBuilder& report : {
             sim::RegistryReport(15, L"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager",
                                 L"PendingFileRenameOperations", sim::CopyOf(renames.data(), renames.size() * 2)),
             sim::RegistryReport(15,
                                 L"HKLM\\SOFTWARE\\Policies\\Microsoft\\Windows\\Safer\\CodeIdentifiers\\0\\Paths\\a",
                                 L"ItemData", path),
             sim::RegistryReport(15, options + L"\\agent.exe", L"Debugger", path),
             sim::RegistryReport(17, kKey),
             keyRename,
             fileRename,
             link,
         }) {
        ReportSample& attack = attacks.emplace_back("attack " + std::to_string(attacks.size()), report.Build());
        for (const size_t at : {152, 160, 168, 172, 188, 192, 216, 224, 236, 240, 368, 376}) {
            attack.numbers.push_back({.at = at, .width = 4});
        }
    }
    return attacks;
}

void Protect(uint32_t type, const wchar_t* path)
{
    ProtectedItemArray items = {.Count = 1};
    items.Items[0] = {.Type = type, .Path = {path, static_cast<uint32_t>(wcslen(path)), PROTECT_PATH_TREE}};
    ASSERT_EQ(DLL(ORVANE_AddProtectedItems)(&items), QNCE_SUCCESS);
}

using DamagedStreamTest = DriverTest;

TEST_F(DamagedStreamTest, EachReportGetsOneAnswerWithoutAFaultAndTheClientGoesOnProtecting)
{
    constexpr int kReportsPerSeries = 2000;

    Attach();
    std::atomic<int> delivered = 0;
    OnEvent([&](EventReport* report) {
        ++delivered;
        uint32_t harmful = 0;
        const bool valid = DLL(ORVANE_CheckEventValid)(report) == QNCE_SUCCESS;
        DLL(ORVANE_ProtectionCheck)(report, &harmful);
        EXPECT_FALSE(ORVANE_FAILED(Finish(report, valid && harmful)));
        return uint8_t{1};
    });
    Start();
    Protect(PROTECTED_TYPE_FILE, kFile);
    Protect(PROTECTED_TYPE_IMAGE, kFile);
    Protect(PROTECTED_TYPE_REGISTRY, kKey);

    const FaultCounter faults;
    for (DamagedReports reports : {DamagedReports(ReportSamplesOfEveryShape(), 2), DamagedReports(Attacks(), 3)}) {
        delivered = 0;
        for (int i = 0; i < kReportsPerSeries; ++i) {
            ASSERT_TRUE(Driver().port.Ask(reports.Next())) << "report " << i << " from " << reports.Original().name;
            ASSERT_EQ(faults.Count(), 0) << "report " << i << " from " << reports.Original().name;
        }
        EXPECT_GT(delivered, kReportsPerSeries / 5);
        EXPECT_LT(delivered, kReportsPerSeries * 4 / 5);
    }

    for (const ReportSample& attack : Attacks()) {
        EXPECT_EQ(Driver().port.Ask(attack.report), sim::kBlock) << attack.name;
    }
    EXPECT_EQ(Driver().port.Ask(sim::FileReport(7, L"C:\\other.exe").Build()), sim::kAllow);

    // The callback may still be on its way out.
    EXPECT_EQ(DLL(ORVANE_DeInitialize)(), QNCE_SUCCESS);
    EXPECT_EQ(Driver().port.StrayReplies(), 0u);
    EXPECT_EQ(faults.Count(), 0);
}

} // namespace
} // namespace orvane::test
