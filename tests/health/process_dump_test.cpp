#include "tests/health/target_process.h"
#include "tests/support/library.h"

namespace orvane::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

using DumpFunction = sim::Redirect<"MiniDumpWriteDump", BOOL(HANDLE, DWORD, HANDLE, int, void*, void*, void*)>;

class ProcessDump : public LibraryTest {
protected:
    ProcessDump()
    {
        Load();
        std::filesystem::create_directory(m_folder);
    }

    static uint32_t Dump(uint64_t processId, const wchar_t* folder, size_t size = 24)
    {
        uint64_t request[4] = {processId, 0xDEAD, reinterpret_cast<uint64_t>(folder)};
        return DLL(ORVANE_ExecuteCommand)(2, request, size, nullptr, nullptr);
    }

    [[nodiscard]] std::vector<std::wstring> Files() const
    {
        std::vector<std::wstring> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder)) {
            names.push_back(entry.path().filename());
        }
        std::ranges::sort(names);
        return names;
    }

    const std::filesystem::path m_folder = Scratch() / L"dumps";
};

TEST_F(ProcessDump, HoldsTheMemoryOfAnotherProcess)
{
    const TargetProcess target(L"debug OnlyInTheTargetsMemory");
    ASSERT_EQ(Dump(target.Id(), m_folder.c_str()), 0x20000000u);
    EXPECT_EQ(GetModuleHandleW(L"dbghelp.dll"), nullptr);

    ASSERT_EQ(Files().size(), 1u);
    const sim::Bytes dump = ReadBytes(m_folder / Files()[0]);
    const std::string_view bytes(reinterpret_cast<const char*>(dump.data()), dump.size());
    EXPECT_TRUE(bytes.starts_with("MDMP"));
    EXPECT_EQ(sim::Peek<uint64_t>(dump, 24), 2u) << "not a full-memory dump";
    EXPECT_NE(bytes.find("OnlyInTheTargetsMemory"), bytes.npos);
}

TEST_F(ProcessDump, IsNamedByTheTimeAndMovesOnToTheNextSecond)
{
    SIM_REDIRECT(GetLocalTime) clock(Module(), [](SYSTEMTIME* now) { *now = {2026, 2, 0, 9, 7, 5, 59}; });
    uint8_t number = 0;
    DumpFunction write(Module(), [&](HANDLE, DWORD, HANDLE file, auto...) {
        DWORD written = 0;
        return WriteFile(file, &++number, 1, &written, nullptr);
    });

    // The folder ends in a backslash and cannot be written to.
    const std::wstring text = m_folder.native() + L'\\';
    FencedBuffer memory(1024);
    void* readOnly = memory.Place(text.c_str(), 2 * text.size() + 2);
    DWORD old = 0;
    ASSERT_TRUE(VirtualProtect(readOnly, 1, PAGE_READONLY, &old));

    const uint64_t id = GetCurrentProcessId();
    EXPECT_EQ(Dump(id, static_cast<const wchar_t*>(readOnly)), 0x20000000u);
    EXPECT_EQ(Dump(id | 1ull << 40, m_folder.c_str()), 0x20000000u);
    EXPECT_EQ(Dump(id, m_folder.c_str(), 32), 0x20000000u);

    const std::wstring tail = L"_RidovidUV[" + std::to_wstring(id) + L"].dmp";
    ASSERT_THAT(Files(), ElementsAre(L"20260209_070559" + tail, L"20260209_070560" + tail));
    EXPECT_THAT(ReadBytes(m_folder / Files()[0]), ElementsAre(1));
    EXPECT_THAT(ReadBytes(m_folder / Files()[1]), ElementsAre(3));
}

TEST_F(ProcessDump, ABadRequestOrFolderMakesNoFile)
{
    const uint32_t id = GetCurrentProcessId();
    EXPECT_EQ(Dump(id, m_folder.c_str(), 23), 0xE0000009);
    EXPECT_EQ(Dump(id, nullptr), 0xE0000009);
    EXPECT_EQ(Dump(id, (m_folder / L"missing\\").c_str()), 0xE0000009);
    EXPECT_TRUE(Logged("missing\\2")) << LogText();
    EXPECT_TRUE(Logged(".dmp, [last_error: 0x3]\n"));

    // Cut short, the name would still be that of a file in the folder.
    std::wstring longFolder = m_folder;
    longFolder.resize(510, L'\\');
    EXPECT_EQ(Dump(id, longFolder.c_str()), 0xE0000009);
    EXPECT_THAT(Files(), IsEmpty());
}

TEST_F(ProcessDump, ALaterFailureLeavesItsFile)
{
    DumpFunction write(Module(), [](auto...) {
        SetLastError(0x800704C7);
        return FALSE;
    });
    EXPECT_EQ(Dump(0x7FFFFFF0, m_folder.c_str()), 0xE0000009);
    EXPECT_EQ(Dump(GetCurrentProcessId(), m_folder.c_str()), 0xE0000001);
    EXPECT_TRUE(Logged("E [WriteProcessDump( )]: MiniDumpWriteDump() failed! ERROR_CANCELLED\n"));
    EXPECT_EQ(Files().size(), 2u);
}

TEST_F(ProcessDump, IsNotSupportedWithoutTheSystemsDumpFunction)
{
    for (const wchar_t* instead : {L"missing.dll", L"version.dll"}) {
        SIM_REDIRECT(LoadLibraryW) load(Module(), [&](auto) { return LoadLibraryW(instead); });
        EXPECT_EQ(Dump(GetCurrentProcessId(), m_folder.c_str()), 0xE0000014);
    }
    EXPECT_TRUE(Logged("LoadLibaray failed(dbghelp.dll).. [last_error: 0x7e]\n"));
    EXPECT_TRUE(Logged("Cannot link the function point of MiniDumpWriteDump."));
    EXPECT_THAT(Files(), IsEmpty());
}

} // namespace
} // namespace orvane::test
