#include "tests/tdt/tdt_test.h"

namespace orvane::test {
namespace {

using sim::MakeFlatTable;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;

// A client function of type 9 or 10, which notes what it is asked.
template <uint32_t Type>
struct TextFunction {
    static inline std::wstring text;
    static inline std::optional<uint64_t> refusesWithSize;
    static inline std::wstring subject;
    static inline std::vector<uint64_t> sizes;

    static void Answer(std::wstring answer, std::optional<uint64_t> refusal = std::nullopt)
    {
        text = std::move(answer);
        refusesWithSize = refusal;
        sizes.clear();
    }

    static BOOL Call(const wchar_t* name, size_t length, wchar_t* buffer, uint64_t* size)
    {
        subject.assign(name, length);
        sizes.push_back(*size);
        const uint64_t needed = (text.size() + 1) * 2;
        if (refusesWithSize || needed > *size) {
            *size = refusesWithSize.value_or(needed);
            return FALSE;
        }
        std::memcpy(buffer, text.c_str(), needed);
        return TRUE;
    }
};
using ImagePath = TextFunction<9>;
using ImageVersion = TextFunction<10>;

class TdtDriverStatusTest : public TdtTest {
protected:
    TdtDriverStatusTest()
    {
        Prepare();
        ImagePath::Answer(L"qntdt.sys");
        ImageVersion::Answer(L"1.2.3.4");
        Register(9, ImagePath::Call);
        Register(10, ImageVersion::Call);
    }

    // Each setter's command, and the value that it carried.
    void ExpectSettersToReachTheModule(size_t handshakeCommands)
    {
        const auto sent = [&](BOOLEAN result, uint32_t command) {
            const std::vector<sim::TdtCall> calls = Script().TakeCalls();
            EXPECT_EQ(result, 1);
            EXPECT_EQ(calls.size(), handshakeCommands + 1);
            EXPECT_EQ(calls.at(handshakeCommands).command, command);
            EXPECT_EQ(calls.back().outputSize, std::nullopt);
            return calls.back();
        };
        EXPECT_TRUE(sent(DLL(TDTAdapter_ResetDriverStatus)(), 16).input.empty());
        EXPECT_EQ(sent(DLL(TDTAdapter_SetFailureCountThreshold)(9), 17).Input().Scalar<uint32_t>(0), 9u);
        EXPECT_EQ(sent(DLL(TDTAdapter_SetFailureCountThreshold)(0), 17).Input().Scalar<uint32_t>(0), std::nullopt);
        EXPECT_EQ(sent(DLL(TDTAdapter_SetBsodLoopPreventionSwitch)(2), 18).Input().Scalar<uint8_t>(0), 1u);
        EXPECT_EQ(sent(DLL(TDTAdapter_SetAutoReset)(300), 19).Input().Scalar<uint32_t>(0), 300u);
    }
};

TEST_F(TdtDriverStatusTest, WithoutTheTdtPartTheModuleIsLoadedForTheQueryAlone)
{
    Script().Answer(15, {.reply = MakeFlatTable({{0, 10u}, {1, 11u}, {2, 12u}, {3, uint8_t{1}}, {5, 15u}, {6, 16u}})});
    sim::Bytes expected(1120);
    sim::Poke(expected, 0, "qntdt");
    sim::Poke(expected, 32, "1.2.3.4");
    sim::Poke(expected, 64, std::array<uint32_t, 8>{11, 12, 4, 10, 15, 16, 1, 1});
    sim::Poke(expected, 96, "STATUS_STOPPED_BY_THRESHOLD");

    EXPECT_EQ(QueryStatus().bytes, expected);
    EXPECT_THAT(Script().TakeCommands(), ElementsAre(0, 1, 15));
    EXPECT_FALSE(Script().IsLoaded());

    Script().Answer(15, {.reply = MakeFlatTable({{4, uint8_t{1}}})});
    const TdtStatus flagged = QueryStatus();
    EXPECT_EQ(flagged.Flags(), 8u);
    EXPECT_EQ(flagged.Text(96), "");

    // The callbacks were taken back, so nothing else can reach the module.
    sim::Bytes setting = MakeFlatTable({{0, "name"}});
    EXPECT_EQ(DLL(ORVANE_ExecuteCommand)(16, setting.data(), setting.size(), nullptr, nullptr), 0xE0000001u);
    EXPECT_EQ(DLL(TDTAdapter_QueryDriverStatus)(nullptr), 0);
    EXPECT_EQ(Script().loads, 2);
}

TEST_F(TdtDriverStatusTest, TheSettersWorkWithAndWithoutTheTdtPart)
{
    ExpectSettersToReachTheModule(2);
    EXPECT_FALSE(Script().IsLoaded());

    RunTdt();
    ExpectSettersToReachTheModule(0);
    const TdtStatus status = QueryStatus();
    EXPECT_EQ(status.Number(84), 300u);
    EXPECT_EQ(status.WrapperState(), 12u);

    Script().Answer(16, {0x1234});
    EXPECT_EQ(DLL(TDTAdapter_ResetDriverStatus)(), 0);
    EXPECT_TRUE(Logged("E [CTDTWrapperImpl::ResetDriverStatus]: qntdt_resetTDTDriverStatus fail: 0x00001234"));
}

TEST_F(TdtDriverStatusTest, AModuleThatFailsTheHandshakeIsFreedAndTriedAgain)
{
    const struct {
        uint32_t command;
        sim::TdtAnswer answer;
        std::string logged;
    } cases[] = {
        {0, {.faults = true}, "qntdt query interface version fail: 0x00010003"},
        {0, {}, "qntdt query interface version fail: 0x00010009"},
        {0, {.reply = MakeFlatTable({{0, 2u}})}, "qntdt interface version mismatch: query 2, should be 1"},
        {0, {.reply = MakeFlatTable({})}, "qntdt interface version mismatch: query 0, should be 1"},
        {1, {5}, "qntdt set callback fail: 0x00000005"},
    };
    for (const auto& [command, answer, logged] : cases) {
        SCOPED_TRACE(logged);
        Script().Answer(command, answer);
        const TdtStatus status = QueryStatus();
        EXPECT_EQ(status.Flags(), 2u);
        EXPECT_EQ(status.WrapperState(), 1u);
        EXPECT_TRUE(Logged("E [CTDTWrapperImpl::InitTDT]: " + logged));
        EXPECT_FALSE(Script().IsLoaded());
        Script().AnswerNormally(command);
    }
    EXPECT_EQ(QueryStatus().Flags(), 0u);
}

TEST_F(TdtDriverStatusTest, AReplyGetsOneLargerBufferAndIsVerified)
{
    sim::Bytes large = MakeFlatTable({{1, 77u}});
    large.resize(300);
    sim::Bytes pointsOutside = MakeFlatTable({{1, 77u}});
    sim::Poke(pointsOutside, 0, 128u);

    const struct {
        sim::TdtAnswer answer;
        std::vector<size_t> sizes;
        std::string logged;
        uint32_t failCount = 0;
    } cases[] = {
        {{.reply = large}, {128, 300}, "Out size not enougth: resize to 300", 77},
        {{.demands = 200}, {128, 200}, "qntdt_getTDTDriverStatus fail: 0x00010008"},
        {{.demands = 0}, {128, 0}, "qntdt_getTDTDriverStatus fail: 0x00010008"},
        {{.demands = SIZE_MAX}, {128}, "qntdt_getTDTDriverStatus fail: 0x00010008"},
        {{.reply = pointsOutside}, {128}, "qntdt_getTDTDriverStatus fail: 0x00010009"},
        {{.reply = sim::Bytes(128, 0x44)}, {128}, "qntdt_getTDTDriverStatus fail: 0x00010009"},
        {{.faults = true}, {128}, "qntdt_getTDTDriverStatus fail: 0x00010003"},
    };
    RunTdt();

    for (const auto& test : cases) {
        SCOPED_TRACE(&test - cases);
        ClearLog();
        Script().Answer(15, test.answer);
        const TdtStatus status = QueryStatus();
        EXPECT_EQ(status.Number(64), test.failCount);
        EXPECT_EQ(status.Flags(), test.failCount != 0 ? 0u : 4u);
        EXPECT_THAT(LogText(), HasSubstr(test.logged));

        std::vector<size_t> sizes;
        for (const sim::TdtCall& call : Script().TakeCalls()) {
            sizes.push_back(call.outputSize.value());
        }
        EXPECT_THAT(sizes, ElementsAreArray(test.sizes));
    }
}

TEST_F(TdtDriverStatusTest, AMissingModuleIsNotLookedForAgain)
{
    std::filesystem::rename(m_tdt.ModuleFile(), Scratch() / L"away");
    const TdtStatus status = QueryStatus();
    EXPECT_EQ(status.WrapperState(), 2u);
    EXPECT_EQ(status.Flags(), 2u);
    EXPECT_EQ(status.Version(), "1.2.3.4");

    std::filesystem::rename(Scratch() / L"away", m_tdt.ModuleFile());
    EXPECT_EQ(DLL(TDTAdapter_SetAutoReset)(1), 0);
    EXPECT_TRUE(Logged("D [CTDTWrapperImpl::__SetQNTDTWithoutOutput]: <<< return 0x10009"));
    EXPECT_EQ(Script().loads, 0);
}

TEST_F(TdtDriverStatusTest, AnImageWithoutTheEntryPointIsFreedAndOneThatIsNoImageFailsToLoad)
{
    std::filesystem::remove(m_tdt.ModuleFile());
    std::filesystem::copy_file(ORVANE_BUILD_DIR L"/sim/tdt_module/qntdt.exe", m_tdt.ModuleFile());
    const TdtStatus status = QueryStatus();
    EXPECT_EQ(status.WrapperState(), 1u);
    EXPECT_EQ(status.Flags(), 2u);
    EXPECT_FALSE(Script().IsLoaded());

    WriteBytes(m_tdt.ModuleFile(), {1, 2, 3});
    EXPECT_EQ(QueryStatus().WrapperState(), 3u);
    EXPECT_TRUE(Logged("E [CTDTWrapperImpl::LoadTDT]: Load TDT image fail"));
}

TEST_F(TdtDriverStatusTest, TheClientsFunctionsFindLoadAndFreeTheModule)
{
    static std::filesystem::path elsewhere;
    static std::vector<std::wstring> asked;
    elsewhere = Scratch() / L"qnsystdt.dll";
    asked.clear();
    std::filesystem::rename(m_tdt.ModuleFile(), elsewhere);

    Register(
        3, +[](const wchar_t* path, size_t length) -> BOOL {
            asked.emplace_back(path, length);
            return 0x100;
        });
    Register(
        4, +[](const wchar_t* path, size_t length, HMODULE* module) -> BOOL {
            asked.emplace_back(path, length);
            *module = LoadLibraryW(elsewhere.c_str());
            return TRUE;
        });
    Register(
        5, +[](HMODULE module) {
            asked.emplace_back(L"free");
            return FreeLibrary(module);
        });
    EXPECT_EQ(DLL(TDTAdapter_ResetDriverStatus)(), 1);
    EXPECT_THAT(asked, ElementsAre(m_tdt.ModuleFile().native(), m_tdt.ModuleFile().native(), L"free"));
}

TEST_F(TdtDriverStatusTest, TheClientsTextFunctionsAreAskedOnceMoreWithTheRoomTheyWant)
{
    ImagePath::Answer(std::wstring(149, L'p'));
    ImageVersion::Answer(std::wstring(31, L'7'));
    EXPECT_EQ(QueryStatus().Version(), std::string(31, '7'));
    EXPECT_EQ(ImagePath::subject, L"qntdt");
    EXPECT_THAT(ImagePath::sizes, ElementsAre(256, 300));
    EXPECT_EQ(ImageVersion::subject, ImagePath::text);
    EXPECT_THAT(ImageVersion::sizes, ElementsAre(256));

    ImageVersion::Answer(std::wstring(32, L'7'));
    EXPECT_EQ(QueryStatus().Version(), "Error!!");
    EXPECT_TRUE(Logged("QnTDTAgentVersion too long for buffer"));

    for (const auto& [demand, calls] : {std::pair{256ull, 1u}, {257, 2}, {UINT64_MAX, 1}}) {
        ImageVersion::Answer(L"1.0", demand);
        EXPECT_EQ(QueryStatus().Version(), "");
        EXPECT_EQ(ImageVersion::sizes.size(), calls) << demand;
    }
    EXPECT_TRUE(Logged("Get driver image version fail"));

    ImagePath::Answer(L"", 200);
    Register(8, +[](const wchar_t*, size_t, uint32_t* state) -> BOOL { return *state = 4, FALSE; });
    EXPECT_EQ(QueryStatus().ServiceState(), 0u);
    EXPECT_TRUE(Logged("Get driver image path fail"));
    EXPECT_TRUE(Logged("Query qntdt status fail"));
}

} // namespace
} // namespace orvane::test
