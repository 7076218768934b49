// What the tests of the protection exports share: items as a client lays them out, reports, and real processes.
#pragma once

#include "sim/report_builder.h"
#include "tests/support/library.h"

#include <vector>

namespace orvane::test {

constexpr uint32_t kProcess = 1;
constexpr uint32_t kKey = 2;
constexpr uint32_t kFile = 3;
constexpr uint32_t kImage = 4;

struct ClientItem {
    uint32_t type;
    uint32_t unread;
    uint64_t at8;
    uint32_t at16;
    uint32_t at20;
};

inline ClientItem ProcessItem(uint64_t processId, uint32_t flag = 0)
{
    return {kProcess, 0xDEAD, processId, flag, 0xDEAD};
}

// Refers to the text.
inline ClientItem TextItem(uint32_t type, std::wstring_view path, uint32_t flag = 1)
{
    return {type, 0xDEAD, reinterpret_cast<uint64_t>(path.data()), static_cast<uint32_t>(path.size()), flag};
}

sim::Bytes ItemArray(const std::vector<ClientItem>& items);
uint32_t Add(const std::vector<ClientItem>& items);
uint32_t Remove(const std::vector<ClientItem>& items);

// A report as the client receives it. Its pointers lead into itself, so it cannot be copied.
class Received {
public:
    Received(const sim::ReportBuilder& report);
    Received(const Received&) = delete;

    [[nodiscard]] EventReport* Get() { return reinterpret_cast<EventReport*>(m_bytes.data()); }

private:
    sim::Bytes m_bytes;
};

// The check must succeed, and answer 0 or 1.
bool Matches(void* report);
bool Matches(const sim::ReportBuilder& report);

// Whether a stranger would be kept from terminating the process, from deleting the file, and from creating the key.
bool GuardsProcess(uint64_t processId);
bool GuardsFile(std::wstring_view path);
bool GuardsKey(std::wstring_view path);

std::filesystem::path OwnImage();

// A child process that never runs, and ends with this object.
class IdleProcess {
public:
    explicit IdleProcess(const std::filesystem::path& image = OwnImage());
    ~IdleProcess();

    [[nodiscard]] uint32_t Id() const { return GetProcessId(m_process.Get()); }

private:
    UniqueHandle m_process;
};

// Knows one 8.3 name of the form that Windows makes and Wine does not: C:\PROGRA~1 is C:\Program Files. Given the one
// path that exists, it expands only that, as the system does.
class ShortNames {
public:
    explicit ShortNames(HMODULE module, std::wstring_view onlyExisting = {});

private:
    SIM_REDIRECT(GetLongPathNameW) m_getLongPathName;
};

class ProtectionTest : public LibraryTest {
protected:
    void SetUp() override { Load(); }
};

// Logs nothing. Even errors are too many, since without a driver every file that is added logs one.
class QuietProtectionTest : public ProtectionTest {
protected:
    QuietProtectionTest() { DeleteValue(kSettingsKey, L"DebugLogFlags"); }
};

} // namespace orvane::test
