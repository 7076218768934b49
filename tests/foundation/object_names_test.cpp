#include "foundation/object_names.h"

#include "foundation/name_seeds.h"
#include "sim/redirect.h"
#include "tests/support/captured_log.h"
#include "tests/support/sandbox.h"

namespace orvane::test {
namespace {

using testing::ElementsAre;

// The expected names were computed with zlib's CRC-32. They are what the driver and the hook modules look for, so a
// change of name_seeds.h must show here. A seed is kept for the life of the process: no two tests can share one.
class ObjectNameTest : public SandboxTest {
protected:
    template <typename Calculate, typename... Arguments>
    static std::wstring Name(Calculate calculate, Arguments... arguments)
    {
        wchar_t name[30];
        return calculate(name, arguments...) ? name : L"refused";
    }

    static std::wstring SecondSection(uint32_t extra1, uint32_t extra2, uint32_t extra3)
    {
        return Name(CalculateUMHCFGSharedMemNameEx2, ObjectKind::ConfigSection2, 4, extra1, extra2, extra3);
    }

    wchar_t m_start[27];
    wchar_t m_stop[27];
};

TEST_F(ObjectNameTest, NamesComeFromTheInstallationDateAsItWasFirstRead)
{
    SetDword(kCurrentVersionKey, L"InstallDate", 1'700'000'000);
    EXPECT_EQ(Name(CalculatePipeNameEx, 0), L"\\\\.\\pipe\\FD94F628");
    EXPECT_EQ(SecondSection(0, 5, 6), L"Global\\882D762A31");

    SetDword(kCurrentVersionKey, L"InstallDate", 1);
    CapturedLog log;
    EXPECT_EQ(Name(CalculatePipeNameEx, 2), L"\\\\.\\pipe\\89341874");
    EXPECT_EQ(Name(CalculateUMHCFGSharedMemNameEx, 4), L"Global\\2AB409841633");
    EXPECT_EQ(SecondSection(3, 0xFFFFFFFF, 70000), L"Global\\234CAF99");
    EXPECT_TRUE(CalculateUMHEventNamesEx(m_start, m_stop, 1));
    EXPECT_STREQ(m_start, L"Global\\D6FCE133FFAD4A");
    EXPECT_STREQ(m_stop, L"Global\\D7A37830");

    EXPECT_THAT(log.Take(), ElementsAre("40 [CalculatePipeNameEx]: name: \\\\.\\pipe\\89341874",
                                        "40 [CalculateUMHCFGSharedMemNameEx]: name: Global\\2AB409841633",
                                        "40 [CalculateUMHCFGSharedMemNameEx2]: name: Global\\234CAF99",
                                        "40 [CalculateUMHEventNamesEx]: start event name: Global\\D6FCE133FFAD4A",
                                        "40 [CalculateUMHEventNamesEx]: stop event name: Global\\D7A37830"));
}

TEST_F(ObjectNameTest, WithoutADateTheFirstKindThatIsNamedChoosesTheSeed)
{
    DeleteValue(kCurrentVersionKey, L"InstallDate");

    EXPECT_TRUE(CalculateUMHEventNamesEx(m_start, m_stop, 0));
    EXPECT_STREQ(m_start, L"Global\\7FC1CAA61B23A6");
    EXPECT_STREQ(m_stop, L"Global\\7E9E53A5");
    EXPECT_EQ(Name(CalculatePipeNameEx, 0), L"\\\\.\\pipe\\ED8F430A");
    EXPECT_EQ(SecondSection(0, 0, 0), L"Global\\46EC55047FB86F");
}

TEST_F(ObjectNameTest, TooLittleRoomAndUnknownIndexesAreRefused)
{
    wchar_t name[29];
    EXPECT_TRUE(CalculatePipeNameEx(name, 9));
    EXPECT_FALSE(CalculatePipeNameEx(name, 10));
    EXPECT_FALSE(CalculatePipeNameEx(name, -1));
    EXPECT_FALSE(CalculatePipeNameEx({name, 28}, 0));
    EXPECT_FALSE(CalculateUMHCFGSharedMemNameEx({name, 26}, 4));

    EXPECT_TRUE(_CalculateObjectBaseName(1, std::string(126, 'A'), std::string(126, 'B'), name));
    EXPECT_FALSE(_CalculateObjectBaseName(1, std::string(126, 'A'), std::string(127, 'B'), name));
}

TEST_F(ObjectNameTest, ABaseNameOfEightToFourteenDigitsNeverWritesPastItsRoom)
{
    const auto baseName = [](uint32_t seed, size_t room) {
        const FencedBuffer buffer(64);
        const std::span out(static_cast<wchar_t*>(buffer.Fence()) - room, room);
        return _CalculateObjectBaseName(seed, name_seeds::kKindStrings[0], name_seeds::kIndexStrings[0], out)
                   ? std::wstring(out.data())
                   : L"refused";
    };

    // The seed 8 leaves no tail of the second checksum, 24 the longest.
    EXPECT_EQ(baseName(8, 9), L"refused");
    EXPECT_EQ(baseName(8, 10), L"4DCC1A57");
    EXPECT_EQ(baseName(24, 14), L"refused");
    EXPECT_EQ(baseName(24, 15), L"74333753838C8C");
}

TEST_F(ObjectNameTest, TheMachineIdentifierComesFromTheWindowsVolume)
{
    bool readable = true;
    const SIM_REDIRECT(GetVolumeInformationW)
        volume(GetModuleHandleW(nullptr), [&](const wchar_t* root, wchar_t*, DWORD, DWORD* serial, auto...) {
            *serial = 0x1234ABCD;
            return readable && std::wstring_view(root) == L"C:\\";
        });
    wchar_t name[26];

    EXPECT_FALSE(_BuildMachineNameSuffix({name, 9}));
    EXPECT_TRUE(_BuildMachineNameSuffix({name, 10}));
    EXPECT_STREQ(name, L"\\EB73DA17");

    readable = false;
    EXPECT_FALSE(_BuildMachineNameSuffix({name, 25}));
    EXPECT_STREQ(name, L"");
    EXPECT_TRUE(_BuildMachineNameSuffix(name));
    EXPECT_STREQ(name, L"\\QnUserCommnunicationPort");
}

} // namespace
} // namespace orvane::test
