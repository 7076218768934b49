#include "tests/support/library.h"
#include "tests/support/sealed_files.h"

namespace orvane::test {
namespace {

using sim::Bytes;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;

constexpr uint32_t kSuccess = 0x20000000;
constexpr uint32_t kFailed = 0xE0000001;
constexpr uint32_t kInvalidParameter = 0xE0000009;
constexpr uint32_t kNoMemory = 0xE000000D;
constexpr uint32_t kChecksum = 0xE000002A;

class DriverConfigFileTest : public LibraryTest {
protected:
    DriverConfigFileTest()
    {
        Load();
        m_files.emplace(Module(), Scratch());
        std::filesystem::copy_file(ORVANE_SOURCE_DIR L"/tests/fixtures/container.bin", m_path);
    }

    uint32_t Run(uint32_t command, const void* path, uint64_t pathBytes)
    {
        ClearLog();
        return DLL(ORVANE_ExecuteCommand)(command, const_cast<void*>(path), pathBytes, m_output, &m_outputSize);
    }

    uint32_t Run(uint32_t command) { return Run(command, m_path.c_str(), m_path.size() * 2); }

    static Bytes StoredConfig()
    {
        Bytes value(4096);
        auto size = static_cast<DWORD>(value.size());
        const LSTATUS error = RegGetValueW(HKEY_LOCAL_MACHINE, kParametersKey, L"Config", RRF_RT_REG_BINARY, nullptr,
                                           value.data(), &size);
        value.resize(error == ERROR_SUCCESS ? size : 0);
        return value;
    }

    const std::wstring m_path = Scratch() / L"driver.cfg";
    std::optional<SealedFiles> m_files;
    std::array<uint32_t, 4> m_version = {9, 9, 9, 9};
    void* m_output = m_version.data();
    uint64_t m_outputSize = 16;
};

TEST_F(DriverConfigFileTest, TheQueryWritesThreeNumbersAndLeavesTheSize)
{
    EXPECT_EQ(Run(3), kSuccess);
    EXPECT_THAT(m_version, ElementsAre(7, 2, 1031, 9));
    EXPECT_EQ(m_outputSize, 16u);
    EXPECT_EQ(LogText(), "");

    EXPECT_EQ(Run(3, m_path.c_str(), m_path.size()), kSuccess) << "the path ends at its NUL";
}

TEST_F(DriverConfigFileTest, BadArgumentsAreRefusedBeforeAnyFileIsTouched)
{
    const std::wstring longPath(260, L'x');
    for (const uint32_t command : {3, 4}) {
        EXPECT_EQ(Run(command, nullptr, 2), kInvalidParameter);
        EXPECT_EQ(Run(command, m_path.c_str(), 0), kInvalidParameter);
        EXPECT_EQ(Run(command, m_path.c_str(), (1ull << 32) + m_path.size() * 2), kInvalidParameter);
        EXPECT_NE(Run(command, longPath.c_str(), 519), kInvalidParameter);
        EXPECT_EQ(Run(command, longPath.c_str(), 520), kInvalidParameter);
        EXPECT_EQ(LogText(), command == 3 ? "E [QueryDriverConfigVersion( )]: input parameter invalid\n\n" : "");
    }

    EXPECT_EQ(DLL(ORVANE_ExecuteCommand)(3, const_cast<wchar_t*>(L"x"), 2, m_output, nullptr), kInvalidParameter);
    m_outputSize = 11;
    EXPECT_EQ(Run(3, L"x", 2), 0xE000000E);
    EXPECT_THAT(LogText(), EndsWith("input BUFFER_TOO_SMALL\n\n"));
    m_output = nullptr;
    EXPECT_EQ(Run(3), kInvalidParameter);
}

TEST_F(DriverConfigFileTest, MemoryThatIsNotThereIsAnInvalidParameter)
{
    FencedBuffer buffer(520);
    const size_t size = m_path.size() * 2;
    const void* unterminated = buffer.Place(m_path.data(), size);

    EXPECT_EQ(Run(4, unterminated, size), kSuccess) << "only the query needs the NUL";
    EXPECT_EQ(Run(4, unterminated, size + 1), kInvalidParameter);
    EXPECT_EQ(LogText(), "E [SetFileContentToRuduraConfig( )]: memcpy path exception \n\n");
    EXPECT_EQ(Run(3, unterminated, size), kInvalidParameter);
    EXPECT_EQ(LogText(), "E [QueryDriverConfigVersion( )]: memcpy path exception \n\n");

    m_output = buffer.Place(Bytes(11));
    EXPECT_EQ(Run(3), kInvalidParameter);
    EXPECT_THAT(LogText(), EndsWith("Input buffer is invalid \n\n"));
}

TEST_F(DriverConfigFileTest, TheQueryTellsAMissingFileFromADamagedOne)
{
    Bytes damagedData = Seal(WithChecksum(Bytes(12)));
    damagedData.at(76) ^= 1;
    Bytes damagedKey = Seal(WithChecksum(Bytes(12)));
    damagedKey.at(52) ^= 1;

    const std::tuple<Bytes, uint32_t, const char*> cases[] = {
        {{}, kFailed, "GetFileSizeEx fail"},
        {damagedKey, kFailed, "Decrypt size incorrect : 0"},
        {damagedData, kChecksum, "Checksum no match."},
        {Seal(Bytes(7)), kChecksum, "Exception occur while check checksum"},
        {Seal(WithChecksum(Bytes(11))), kChecksum, "Exception occur while check checksum"},
    };
    for (const auto& [file, status, line] : cases) {
        WriteBytes(m_path, file);
        EXPECT_EQ(Run(3), status) << line;
        EXPECT_THAT(LogText(), HasSubstr(line));
    }

    EXPECT_EQ(Run(3, L"C:\\none", 14), 0xE0000022);
    EXPECT_THAT(LogText(), EndsWith("CreateFileW fail 2, C:\\none\n\n"));
    EXPECT_THAT(m_version, ElementsAre(9, 9, 9, 9));
}

TEST_F(DriverConfigFileTest, TheCryptographyLibraryIsBoundWholeAndOnlyOnce)
{
    int loads = 0;
    const SIM_REDIRECT(LoadLibraryA) load(Module(), [&](const char* name) {
        ++loads;
        return LoadLibraryA(loads == 1 ? "kernel32.dll" : name);
    });

    EXPECT_EQ(Run(3), kFailed);
    EXPECT_THAT(LogText(), EndsWith("QN_CRYPT_Init fail\n\n"));
    EXPECT_EQ(Run(3), kSuccess);
    EXPECT_EQ(Run(3), kSuccess);
    EXPECT_EQ(loads, 2);
}

TEST_F(DriverConfigFileTest, EveryAllocationMayFail)
{
    // In order: the path, the file, two key objects for the size, the plaintext, two key objects for decrypting.
    const std::vector<uint32_t> query = {kNoMemory, kNoMemory, kFailed, kFailed, kFailed, kChecksum, kChecksum};
    const std::vector<uint32_t> store = {kNoMemory, kFailed};

    for (const auto& [command, statuses] : {std::pair(3, query), std::pair(4, store)}) {
        for (size_t index = 0; index < statuses.size(); ++index) {
            Heap().FailAllocation(index + 1);
            EXPECT_EQ(Run(command), statuses[index]) << command << ", " << index;
            EXPECT_EQ(Logged("Decrypt fail 3221225495 \n"), statuses[index] == kChecksum);
        }
    }
}

TEST_F(DriverConfigFileTest, StoringCreatesTheKeyAndKeepsTheBytesOfAFileThatIsStillOpenForWriting)
{
    const UniqueHandle writer(CreateFileW(m_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
    EXPECT_EQ(Run(4), kSuccess);
    EXPECT_EQ(StoredConfig(), ReadBytes(m_path));

    WriteBytes(m_path, {1, 2, 3});
    EXPECT_EQ(Run(4), kSuccess);
    EXPECT_THAT(StoredConfig(), ElementsAre(1, 2, 3));
}

TEST_F(DriverConfigFileTest, AFailedStoreKeepsTheOldConfiguration)
{
    SetValue(kParametersKey, L"Config", REG_BINARY, "old", 3);

    EXPECT_EQ(Run(4, L"C:\\none", 14), kFailed);
    EXPECT_EQ(LogText(), "");
    {
        const SIM_REDIRECT(ReadFile) shortRead(Module(), [](HANDLE file, void* data, DWORD size, auto... rest) {
            return ReadFile(file, data, size - 1, rest...);
        });
        EXPECT_EQ(Run(4), kFailed);
        EXPECT_EQ(LogText(), "E [SetFileContentToRuduraConfig( )]: ReadFile fail 38\n\n");
    }
    {
        const SIM_REDIRECT(RegSetValueExW) refuse(Module(), [](auto...) { return ERROR_ACCESS_DENIED; });
        EXPECT_EQ(Run(4), kFailed);
        EXPECT_EQ(LogText(), "E [WriteDataToRuduraRegConfig( )]: RegSetKeyValue 0x5 \n\n");
    }
    {
        const SIM_REDIRECT(RegOpenKeyExW) refuse(Module(), [](auto...) { return ERROR_ACCESS_DENIED; });
        EXPECT_EQ(Run(4), kFailed);
        EXPECT_THAT(LogText(),
                    EndsWith("RegOpenKeyEx SYSTEM\\CurrentControlSet\\services\\derure\\Parameters : 0x5\n\n"));
    }
    WriteBytes(m_path, {});
    EXPECT_EQ(Run(4), kFailed);
    EXPECT_THAT(LogText(), HasSubstr("GetFileSizeEx fail "));

    EXPECT_THAT(StoredConfig(), ElementsAre('o', 'l', 'd'));
}

} // namespace
} // namespace orvane::test
