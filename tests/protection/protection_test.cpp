#include "tests/protection/protection_test.h"

#include "transport/fixup.h"

namespace orvane::test {
namespace {

DWORD ExpandProgramFiles(const wchar_t* path, wchar_t* out, DWORD /*capacity*/)
{
    constexpr std::wstring_view kShort = L"C:\\PROGRA~1";
    if (!std::wstring_view(path).starts_with(kShort)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    const std::wstring expanded = L"C:\\Program Files" + std::wstring(path + kShort.size());
    std::wcscpy(out, expanded.c_str());
    return static_cast<DWORD>(expanded.size());
}

} // namespace

sim::Bytes ItemArray(const std::vector<ClientItem>& items)
{
    sim::Bytes array(8, 0xEE);
    sim::Poke(array, 0, static_cast<uint32_t>(items.size()));
    for (const ClientItem& item : items) {
        sim::Poke(array, array.size(), item);
    }
    return array;
}

uint32_t Add(const std::vector<ClientItem>& items)
{
    return DLL(ORVANE_AddProtectedItems)(reinterpret_cast<ProtectedItemArray*>(ItemArray(items).data()));
}

uint32_t Remove(const std::vector<ClientItem>& items)
{
    return DLL(ORVANE_RemoveProtectedItems)(reinterpret_cast<ProtectedItemArray*>(ItemArray(items).data()));
}

Received::Received(const sim::ReportBuilder& report) : m_bytes(report.Build())
{
    m_bytes.resize(m_bytes.size() + sizeof(EventReport));
    EXPECT_NE(FixupEventRecord(Get()), kReportOutOfBounds);
}

bool Matches(void* report)
{
    uint32_t matched = 7;
    EXPECT_EQ(DLL(ORVANE_ProtectionCheck)(static_cast<EventReport*>(report), &matched), 0x20000000u);
    EXPECT_LE(matched, 1u);
    return matched == 1;
}

bool Matches(const sim::ReportBuilder& report)
{
    return Matches(Received(report).Get());
}

bool GuardsProcess(uint64_t processId)
{
    return Matches(sim::ProcessReport(14, processId, PROCESS_TERMINATE));
}

bool GuardsFile(std::wstring_view path)
{
    return Matches(sim::FileReport(7, path));
}

bool GuardsKey(std::wstring_view path)
{
    return Matches(sim::RegistryReport(17, path));
}

std::filesystem::path OwnImage()
{
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

IdleProcess::IdleProcess(const std::filesystem::path& image)
{
    STARTUPINFOW startup = {.cb = sizeof(startup)};
    PROCESS_INFORMATION process = {};
    EXPECT_TRUE(CreateProcessW(image.c_str(), nullptr, nullptr, nullptr, FALSE, CREATE_SUSPENDED | DETACHED_PROCESS,
                               nullptr, nullptr, &startup, &process));
    CloseHandle(process.hThread);
    m_process.Reset(process.hProcess);
}

IdleProcess::~IdleProcess()
{
    TerminateProcess(m_process.Get(), 0);
    WaitForSingleObject(m_process.Get(), INFINITE);
}

ShortNames::ShortNames(HMODULE module, std::wstring_view onlyExisting)
    : m_getLongPathName(module,
                        [existing = std::wstring(onlyExisting)](const wchar_t* path, wchar_t* out, DWORD capacity) {
                            if (!existing.empty() && path != existing) {
                                SetLastError(ERROR_FILE_NOT_FOUND);
                                return DWORD{0};
                            }
                            return ExpandProgramFiles(path, out, capacity);
                        })
{}

} // namespace orvane::test
