#include "tests/support/library.h"

namespace orvane::test {
namespace {

using IntegrityCheck = LibraryTest;

TEST_F(IntegrityCheck, TheDriverMustStartWithTheSystemAndHaveATag)
{
    constexpr auto kUnreadable = "E [_VerifyDriverServiceRegistry()]: Failed to read driver service registry!\n";
    constexpr auto kIncorrect = "E [_VerifyDriverServiceRegistry()]: Driver service registry value is incorrect!\n";
    const struct {
        std::optional<DWORD> start, tag;
        std::string log;
    } cases[] = {
        {{}, {}, kUnreadable}, {1, {}, kUnreadable}, {{}, 7, kUnreadable}, {0, 7, kIncorrect},
        {3, 7, kIncorrect},    {1, 0, kIncorrect},   {1, 7, ""},
    };
    const auto store = [](const wchar_t* name, std::optional<DWORD> value) {
        value ? SetValue(kServiceKey, name, REG_BINARY, &*value, 4) : DeleteValue(kServiceKey, name);
    };

    Load();
    for (const auto& [start, tag, log] : cases) {
        store(L"Start", start);
        store(L"Tag", tag);
        ClearLog();
        EXPECT_EQ(DLL(ORVANE_IntegrityCheck)(1), log.empty() ? 0x20000000 : 0xE0000027);
        EXPECT_EQ(LogText(), log);
    }
    EXPECT_EQ(DLL(ORVANE_IntegrityCheck)(0), 0xE0000009);
    EXPECT_EQ(DLL(ORVANE_IntegrityCheck)(2), 0xE0000009);
}

} // namespace
} // namespace orvane::test
