#include "foundation/driver_registry.h"

#include "foundation/registry_key.h"
#include "tests/support/captured_log.h"
#include "tests/support/sandbox.h"

namespace orvane::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

const std::string kParametersPath = "SYSTEM\\CurrentControlSet\\services\\derure\\Parameters";

class DriverRegistryTest : public SandboxTest {
protected:
    CapturedLog m_log;
};

TEST_F(DriverRegistryTest, WritingCreatesTheParametersKeyButNotTheServiceKey)
{
    EXPECT_FALSE(SetParaRegValueDWORD(L"BSW", 7));
    EXPECT_EQ(GetParaRegValueDWORD(L"BSW"), std::nullopt);
    EXPECT_THAT(
        m_log.Take(),
        ElementsAre("20 [CreateParaRegKey]: RegOpenKeyEx(SYSTEM\\CurrentControlSet\\Services\\derure) failed: 2",
                    "20 [SetParaRegValueDWORD( )]: Open registry " + kParametersPath + " failed: 0x2\n",
                    "20 [GetParaRegValueDWORD( )]: RegOpenKeyEx " + kParametersPath + " failed: 0x2\n"));

    SetDword(kServiceKey, L"Start", 1);
    EXPECT_TRUE(SetParaRegValueDWORD(L"BSW", 7));
    EXPECT_EQ(GetDword(kParametersKey, L"BSW"), 7u);
    EXPECT_EQ(GetParaRegValueDWORD(L"BSW"), 7u);
    EXPECT_THAT(m_log.Take(), IsEmpty());
}

TEST_F(DriverRegistryTest, AValueOfAnotherTypeIsUnreadable)
{
    SetValue(kParametersKey, L"Value", REG_BINARY, "1\0\0", 4);
    wchar_t wide[8];
    char narrow[8];

    EXPECT_EQ(GetParaRegValueDWORD(L"Value"), std::nullopt);
    EXPECT_FALSE(GetParaRegValueString(L"Value", wide));
    EXPECT_FALSE(GetParaRegValueString("Value", narrow));
    EXPECT_FALSE(GetParaRegValueString(L"Missing", wide));
    EXPECT_THAT(m_log.Take(), ElementsAre("20 [GetParaRegValueDWORD( )]: RegQueryValueEx Value failed: 0x0",
                                          "20 [GetParaRegValueString( )]: RegQueryValueEx Value failed: 0x0",
                                          "20 [GetParaRegValueString( )]: RegQueryValueEx Missing failed: 0x2"));

    DWORD status = 9;
    SetString(kServiceKey, L"DRIVER_STATUS", L"1");
    EXPECT_EQ(QueryRuduraDriverStatus(status), 0xE0000001);
    EXPECT_EQ(status, 9u);
    SetDword(kServiceKey, L"DRIVER_STATUS", 1);
    EXPECT_EQ(QueryRuduraDriverStatus(status), 0x20000000u);
    EXPECT_EQ(status, 1u);
}

TEST_F(DriverRegistryTest, AStringWithoutItsNulComesBackTerminatedOrNotAtAll)
{
    // The system would take in a NUL that follows the data.
    SetValue(kParametersKey, L"Text", REG_SZ, L"abcd#", 8);
    FencedBuffer buffer(16);

    for (const size_t capacity : {3, 4, 5}) {
        auto* wide = static_cast<wchar_t*>(buffer.Place(L"#####", capacity * 2));
        ASSERT_EQ(GetParaRegValueString(L"Text", {wide, capacity}), capacity == 5);
        EXPECT_STREQ(wide, capacity == 5 ? L"abcd" : L"");

        auto* narrow = static_cast<char*>(buffer.Place("#####", capacity));
        ASSERT_EQ(GetParaRegValueString("Text", {narrow, capacity}), capacity == 5);
    }
    EXPECT_STREQ(static_cast<char*>(buffer.Fence()) - 5, "abcd");
}

TEST_F(DriverRegistryTest, AStringOfAnyLengthIsReadWithOrWithoutItsNul)
{
    const std::wstring source(2000, L'x');
    for (const size_t length : {0, 259, 260, 261, 1999}) {
        SetValue(kParametersKey, L"Text", REG_SZ, source.data(), length * 2);
        EXPECT_EQ(RegistryKey::Open(HKEY_LOCAL_MACHINE, kParametersKey, KEY_READ).ReadString(L"Text"),
                  source.substr(0, length));
    }
}

} // namespace
} // namespace orvane::test
