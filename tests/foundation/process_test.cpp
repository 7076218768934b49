#include "foundation/process.h"

#include "sim/redirect.h"
#include "tests/support/sandbox.h"

#include <psapi.h>
#include <tlhelp32.h>

namespace orvane::test {
namespace {

using testing::ElementsAre;

constexpr wchar_t kLsaKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Lsa";

struct Process {
    DWORD id;
    std::wstring path;
    DWORD grantedAccess = PROCESS_QUERY_INFORMATION;
};

// Shows the linked-in code a list of processes in place of the machine's.
class ProcessListTest : public SandboxTest {
protected:
    static uint32_t Lsass(uint32_t processId = 0)
    {
        const bool found = GetLsassProcessId(processId);
        EXPECT_EQ(found, processId != 0);
        return processId;
    }

    std::vector<Process> m_processes;

private:
    BOOL First(HANDLE snapshot, PROCESSENTRY32W* entry)
    {
        m_position = 0;
        return Next(snapshot, entry);
    }

    BOOL Next(HANDLE, PROCESSENTRY32W* entry)
    {
        if (m_position == m_processes.size()) {
            return FALSE;
        }
        const Process& process = m_processes[m_position++];
        entry->th32ProcessID = process.id;
        wcscpy_s(entry->szExeFile, MAX_PATH, std::filesystem::path(process.path).filename().c_str());
        return TRUE;
    }

    HANDLE Open(DWORD access, BOOL, DWORD id)
    {
        m_opened = std::ranges::find(m_processes, id, &Process::id);
        const bool granted = m_opened != m_processes.end() && m_opened->grantedAccess == access;
        return granted ? CreateEventW(nullptr, FALSE, FALSE, nullptr) : nullptr;
    }

    DWORD ModuleFileName(HANDLE process, HMODULE, wchar_t* path, DWORD size)
    {
        return m_opened->grantedAccess == PROCESS_QUERY_INFORMATION && ImageName(process, 0, path, &size) ? size : 0;
    }

    BOOL ImageName(HANDLE, DWORD, wchar_t* path, DWORD* size)
    {
        wcscpy_s(path, *size, m_opened->path.c_str());
        *size = static_cast<DWORD>(m_opened->path.size());
        return TRUE;
    }

    size_t m_position = 0;
    std::vector<Process>::iterator m_opened;

    const HMODULE m_module = GetModuleHandleW(nullptr);
    SIM_REDIRECT(Process32FirstW) m_first { m_module, this, &ProcessListTest::First };
    SIM_REDIRECT(Process32NextW) m_next { m_module, this, &ProcessListTest::Next };
    SIM_REDIRECT(OpenProcess) m_open { m_module, this, &ProcessListTest::Open };
    SIM_REDIRECT(K32GetModuleFileNameExW) m_moduleFileName { m_module, this, &ProcessListTest::ModuleFileName };
    SIM_REDIRECT(QueryFullProcessImageNameW) m_imageName { m_module, this, &ProcessListTest::ImageName };
};

TEST_F(ProcessListTest, WholeNamesMatchInOrderUntilTheListIsFull)
{
    uint64_t ids[3] = {};
    EXPECT_EQ(FindProcessIdsByName(L"a.exe", ids), std::nullopt);

    m_processes = {{4, L"a.exe2"}, {8, L"A.EXE"}, {12, L"aa.exe"}, {16, L"a.exe"}, {20, L"a.exe"}};
    EXPECT_EQ(FindProcessIdsByName(L"a", ids), 0u);
    EXPECT_EQ(FindProcessIdsByName(L"a.exe", {ids, 2}), 2u);
    EXPECT_THAT(ids, ElementsAre(8, 16, 0));
}

TEST_F(ProcessListTest, TheSecurityAuthorityIsFoundByTheRegistryThenByPathAndOnlyThenByName)
{
    m_processes = {
        {4, L"C:\\temp\\lsass.exe"},
        {8, L"C:\\WINDOWS\\SYSTEM32\\LSASS.EXE", PROCESS_QUERY_LIMITED_INFORMATION},
        {12, L"C:\\Windows\\System32\\lsass.exe"},
    };
    SetDword(kLsaKey, L"LsaPid", 12);
    EXPECT_EQ(Lsass(99), 12u);

    SetDword(kLsaKey, L"LsaPid", 4);
    EXPECT_EQ(Lsass(), 8u);
    EXPECT_EQ(Lsass(99), 99u);

    m_processes = {{4, L"C:\\other.exe"}, {8, L"lsass.exe", 0}};
    EXPECT_EQ(Lsass(), 8u);
    m_processes.pop_back();
    EXPECT_EQ(Lsass(), 0u);
}

using ProcessTest = SandboxTest;

TEST_F(ProcessTest, AChildNamesThisProcessAsItsParent)
{
    wchar_t command[] = L"cmd.exe";
    STARTUPINFOW startup = {sizeof(startup)};
    PROCESS_INFORMATION child = {};
    ASSERT_TRUE(CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_SUSPENDED | DETACHED_PROCESS, nullptr,
                               nullptr, &startup, &child));
    const UniqueHandle process(child.hProcess);
    const UniqueHandle thread(child.hThread);
    const ScopeExit end([&] { TerminateProcess(process.Get(), 0); });

    uint32_t parent = 0;
    EXPECT_TRUE(QNCLGetParentProcessId(child.dwProcessId, parent));
    EXPECT_EQ(parent, GetCurrentProcessId());
    EXPECT_FALSE(QNCLGetParentProcessId(0x7FFFFFF0, parent));
    EXPECT_EQ(parent, 0u);
}

} // namespace
} // namespace orvane::test
