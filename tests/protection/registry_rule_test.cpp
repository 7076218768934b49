#include "tests/protection/protection_test.h"

#include "foundation/registry_key.h"
#include "foundation/text.h"

namespace orvane::test {
namespace {

using namespace std::string_literals;
using RegistryRuleTest = ProtectionTest;
using KeyListTest = QuietProtectionTest;

const std::wstring kSessionManager = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
const std::wstring kPolicies = L"HKLM\\SOFTWARE\\Policies\\Microsoft\\Windows\\Safer\\CodeIdentifiers\\";
const std::wstring kVersion = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\";
const std::wstring kVersion32 = L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows NT\\CurrentVersion\\";
const std::wstring kOptions = L"Image File Execution Options";

// A bar stands for a NUL, and there is no other.
sim::Bytes Data(std::wstring text)
{
    std::ranges::replace(text, L'|', L'\0');
    return sim::CopyOf(text.data(), text.size() * sizeof(wchar_t));
}

sim::ReportBuilder PendingRenames(const std::wstring& entries)
{
    return sim::RegistryReport(15, L"HKLM\\" + kSessionManager, L"pendingFileRenameOperations", Data(entries))
        .Subject(42);
}

void SetPendingRenames(const std::wstring& entries, DWORD type = REG_MULTI_SZ)
{
    const sim::Bytes data = Data(entries);
    SetValue(kSessionManager.c_str(), L"PendingFileRenameOperations", type, data.data(), data.size());
}

sim::ReportBuilder Rename(const std::wstring& key, const std::wstring& newName)
{
    sim::ReportBuilder report = sim::RegistryReport(21, key);
    return report.Set64(216, report.Append(newName)).Set32(224, static_cast<uint32_t>(newName.size()));
}

TEST_F(KeyListTest, AKeyReachesAsFarAsItsFlagAndTheKindOfAccessSay)
{
    Add({TextItem(kKey, L"HKLM\\Near", 0), TextItem(kKey, L"HKLM\\Tree", 1), TextItem(kKey, L"HKLM\\Only", 2)});

    const std::vector<uint32_t> all = {15, 17, 19, 21, 23};
    const struct {
        const wchar_t* key;
        const wchar_t* valueName;
        std::vector<uint32_t> matchedAccess;
    } cases[] = {
        {L"hklm\\NEAR", L"", all},
        {L"HKLM\\Near\\", L"v", all},
        {L"HKLM\\Near\\", L"", {17, 21, 23}},
        {L"HKLM\\Near\\child", L"v", {17, 21, 23}},
        {L"HKLM\\Near\\child\\", L"v", {}},
        {L"HKLM\\Near\\child\\grandchild", L"v", {}},
        {L"HKLM\\Tree\\child\\grandchild", L"", all},
        {L"HKLM\\Treetop", L"v", {}},
        {L"HKCU\\Tree", L"v", {}},
        {L"HKLM\\Only", L"v", all},
        {L"HKLM\\Only\\", L"v", {}},
    };
    for (const auto& row : cases) {
        std::vector<uint32_t> matched;
        for (uint32_t access = 14; access <= 24; ++access) {
            if (Matches(sim::RegistryReport(access, row.key, row.valueName))) {
                matched.push_back(access);
            }
        }
        EXPECT_EQ(matched, row.matchedAccess) << Utf8FromWide(row.key);
    }
}

TEST_F(RegistryRuleTest, OnlyANewPendingOperationOnAProtectedFileIsMatched)
{
    const ShortNames shortNames(Module());
    Add({TextItem(kFile, L"C:\\Program Files\\Ours")});
    SetPendingRenames(LR"(\??\C:\PROGRA~1\Ours\one||\??\C:\NOSUCH~1||\??\C:\PROGRA~1\Ours\two|||)");

    const std::pair<const wchar_t*, bool> cases[] = {
        {LR"(\??\C:\Theirs|\??\C:\Elsewhere||)", false},
        {LR"(\??\C:\Program Files\Ours\ONE||\??\C:\Program Files\Ours\two|||)", false},
        {LR"(\??\C:\PROGRA~1\Ours\one||\??\C:\PROGRA~1\Ours\new|||)", true},
        {LR"(C:\Program Files\Ours\on|||)", true},
        {LR"(\??\C:\Theirs|\??\C:\Program Files\Ours\new||)", true},
        {LR"(\??\C:\Theirs|!\??\C:\Program Files\Ours\new||)", true},
        {LR"(\??\C:\NOSUCH~1||\??\C:\Program Files\Ours\new|||)", true},
        {LR"(\??\C:\Program Files\Ours\NOSUCH~1|||)", true},
        {LR"(|\??\||)", false},
    };
    for (const auto& [entries, expected] : cases) {
        EXPECT_EQ(Matches(PendingRenames(entries)), expected) << Utf8FromWide(entries);
    }
    EXPECT_TRUE(Logged("D [CheckPendingFileRenameOperations( )]: Hit PendingFileRenameOperations check! Subject pid: "
                       "0x2a, file path: C:\\Program Files\\Ours\\new.\n"));
    EXPECT_TRUE(Logged("E [FindNextFileItemInMultiString( )]: C:\\NOSUCH~1 is a short path! Translate to long path "
                       "failed! Last error code is 0x3\n"));
    {
        // The destination of a rename does not exist yet, so only its folder can be expanded.
        const ShortNames existing(Module(), L"C:\\PROGRA~1\\Ours");
        EXPECT_TRUE(Matches(PendingRenames(LR"(\??\C:\Theirs|\??\C:\PROGRA~1\Ours\new||)")));
    }

    const std::wstring one = LR"(C:\Program Files\Ours\one|||)";
    SetPendingRenames(one, REG_BINARY);
    EXPECT_TRUE(Matches(PendingRenames(one)));
    EXPECT_FALSE(Matches(PendingRenames(one).Set32(184, 19)));
    EXPECT_FALSE(Matches(sim::RegistryReport(15, L"HKLM\\" + kSessionManager, L"Other", Data(one))));
    EXPECT_FALSE(Matches(
        sim::RegistryReport(15, L"HKLM\\" + kSessionManager + L"2", L"PendingFileRenameOperations", Data(one))));
}

TEST_F(RegistryRuleTest, PendingOperationsAreReadOnlyWithinTheirSize)
{
    Add({TextItem(kFile, L"C:\\Ours", 2)});
    FencedBuffer memory(64);
    const auto matchesAtFence = [&](const std::wstring& entries, uint32_t extraBytes) {
        const sim::Bytes data = Data(entries);
        Received report(PendingRenames(entries));
        sim::Poke(report.Get(), 168, memory.Place(data));
        sim::Poke(report.Get(), 188, static_cast<uint32_t>(data.size() + extraBytes));
        return Matches(report.Get());
    };

    EXPECT_TRUE(matchesAtFence(L"C:\\a||C:\\Ours", 0));
    EXPECT_TRUE(matchesAtFence(L"C:\\Ours", 1));
    EXPECT_FALSE(matchesAtFence(L"C:\\a||\\??", 0));
    EXPECT_FALSE(matchesAtFence(L"C:\\a|||", 0));
    EXPECT_FALSE(Matches(PendingRenames(L"C:\\Ours|").Set32(188, 12)));
    EXPECT_FALSE(Logged("Exception"));

    SetPendingRenames(L"C:\\Something\\Pending|||");
    EXPECT_FALSE(matchesAtFence(L"C:\\Something\\Else|", 100));
    EXPECT_TRUE(Logged("E [FindNextFileItemInMultiString( )]: Exception occurs while checking event!! Exception code "
                       "is 0xc0000005."));
}

TEST_F(RegistryRuleTest, APathRuleOfTheRestrictionPoliciesMayNotNameAProtectedImage)
{
    Add({TextItem(kImage, L"C:\\Apps\\app.exe", 2), TextItem(kImage, L"C:\\Apps", 0), TextItem(kFile, L"C:\\File")});

    const struct {
        const wchar_t* key;
        const wchar_t* valueName;
        const wchar_t* data;
        bool expected;
    } cases[] = {
        {L"0\\Paths\\{r}", L"ItemData", L"c:\\apps\\APP.exe|", true},
        {L"262144\\PATHS\\{r}", L"itemdata", L"C:\\Apps", true},
        {L"0\\Paths\\{r}", L"ItemData", L"C:\\Apps||", true},
        {L"0\\Paths\\{r}", L"ItemData", L"C:\\Apps\\app.exe|C:\\Other|", true},
        {L"0\\Paths\\{r}", L"ItemData", L"C:\\Apps\\sub\\app.exe|", false},
        {L"0\\Paths\\{r}", L"ItemData", L"C:\\File|", false},
        {L"0\\Paths\\{r}", L"ItemData", L"|", false},
        {L"0\\Paths\\{r}", L"ItemDataX", L"C:\\Apps|", false},
        {L"0\\Paths\\{r}", L"", L"C:\\Apps|", false},
        {L"0\\Paths\\{r}\\sub", L"ItemData", L"C:\\Apps|", false},
        {L"0\\Paths", L"ItemData", L"C:\\Apps|", false},
        {L"0\\Hashes\\{r}", L"ItemData", L"C:\\Apps|", false},
        {L"Paths\\{r}", L"ItemData", L"C:\\Apps|", false},
        {L"0", L"ItemData", L"C:\\Apps|", false},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(Matches(sim::RegistryReport(15, kPolicies + row.key, row.valueName, Data(row.data))), row.expected)
            << Utf8FromWide(row.key + L" "s + row.valueName + L" " + row.data);
    }

    // Both images match the first row, and the newer one is found.
    EXPECT_TRUE(Logged("CodeIdentifiers\\0\\Paths\\{r}.\nD [CProtectedImageList::DumpInfo( )]: Dump protected image, "
                       "Path:C:\\Apps, Length:7, Flag:0, IsFile:1\n"));
}

TEST_F(RegistryRuleTest, TheExecutionOptionsOfAProtectedImageMayNotBeTouched)
{
    Add({TextItem(kImage, L"C:\\Apps\\äpp.exe"), TextItem(kImage, L"C:\\windows")});
    const std::wstring options = kVersion + kOptions + L'\\';

    const std::pair<std::wstring, bool> cases[] = {
        {L"HKLM\\" + options + L"Äpp.EXE", true},
        {L"HKLM\\" + kVersion32 + kOptions + L"\\äpp.exe\\x", true},
        {L"hkcu\\" + options + L"äpp.exe", true},
        {L"HKU\\S-1-5-18\\" + options + L"äpp.exe", true},
        {L"HKU\\" + options + L"äpp.exe", false},
        {L"HKU\\S-1-5-18", false},
        {L"HKCR\\" + options + L"äpp.exe", false},
        {L"HKLM\\" + options + L"äpp.exe2", false},
        {L"HKLM\\" + options + L"x\\äpp.exe", false},
        {L"HKLM\\" + options + L"windows", false},
        {L"HKLM\\" + options, false},
    };
    for (const auto& [key, expected] : cases) {
        EXPECT_EQ(Matches(sim::RegistryReport(15, key, L"Debugger", Data(L"x|"))), expected) << Utf8FromWide(key);
        EXPECT_EQ(Matches(sim::RegistryReport(23, key)), expected) << Utf8FromWide(key);
    }

    const std::wstring key = cases[0].first;
    EXPECT_FALSE(Matches(sim::RegistryReport(15, key, L"Debugger")));
    EXPECT_FALSE(Matches(sim::RegistryReport(17, key)));
    EXPECT_FALSE(Matches(sim::RegistryReport(23, key).Set32(192, 4)));
    EXPECT_TRUE(Matches(Rename(L"HKLM\\" + options + L"other.exe", L"äpp.exe")));
    EXPECT_FALSE(Matches(Rename(key, L"other.exe")));
    EXPECT_FALSE(Logged("Exception"));
}

TEST_F(RegistryRuleTest, AKeyWithOptionsForAProtectedImageMayNotBeRenamedIntoPlace)
{
    Add({TextItem(kImage, L"C:\\Apps\\app.exe"), TextItem(kImage, L"C:\\windows")});
    for (const std::wstring& key : {kVersion + L"Armed\\APP.exe", kVersion32 + L"Armed\\app.exe",
                                    kVersion + L"Harmless\\windows", L"SOFTWARE\\Armed\\app.exe"s}) {
        RegistryKey::Create(HKEY_LOCAL_MACHINE, key.c_str(), KEY_READ);
    }

    EXPECT_TRUE(Matches(Rename(L"HKLM\\" + kVersion + L"Armed", kOptions)));
    EXPECT_TRUE(Matches(Rename(L"HKLM\\" + kVersion32 + L"Armed", L"IMAGE file execution options")));
    EXPECT_FALSE(Matches(Rename(L"HKLM\\" + kVersion + L"Armed", kOptions + L"2")));
    EXPECT_FALSE(Matches(Rename(L"HKLM\\" + kVersion + L"Harmless", kOptions)));
    EXPECT_FALSE(Matches(Rename(L"HKLM\\SOFTWARE\\Armed", kOptions)));
    EXPECT_FALSE(Matches(Rename(L"HKCU\\" + kVersion + L"Armed", kOptions)));
    EXPECT_TRUE(
        Logged("D [CheckIFEO( )]:  Open key error or not matched, RegOpenKeyExW status : 0x2, Src Key path : HKCU"));
}

} // namespace
} // namespace orvane::test
