#include "tests/support/tdt_setup.h"

namespace orvane::test {

TdtSetup::TdtSetup(std::filesystem::path folder) : m_folder(std::move(folder))
{
    std::filesystem::create_directories(m_folder);
    std::filesystem::copy_file(ORVANE_BUILD_DIR L"/bin/orvane.dll", Library());
    std::filesystem::copy_file(ORVANE_BUILD_DIR L"/sim/tdt_module/qnsystdt.dll", ModuleFile());
}

void TdtSetup::ReportServiceRunning()
{
    const ORVANE_QUERY_SERVICE_STATE_CALLBACK query = [](const wchar_t* name, size_t length, uint32_t* state) -> BOOL {
        *state = 4;
        return std::wstring_view(name, length) == L"qntdt";
    };
    ASSERT_EQ(DLL(ORVANE_RegisterCallbackFunction)(8, reinterpret_cast<ORVANE_FUNCTION>(query)), QNCE_SUCCESS);
}

ORVANE_STATUS TdtSetup::Switch(bool on)
{
    const EventSetupConfig record = {.EventID = 34, .Version = 1, .SpecialFilter = on};
    return DLL(ORVANE_SetEventSendConfig2)(&record, sizeof(record));
}

std::string TdtSetup::DetectionJson(std::map<std::string, std::string> changes)
{
    changes.insert({{"process_path", R"("C:\\Temp\\miner.exe")"},
                    {"process_name", R"("miner.exe")"},
                    {"start_timestamp", "1700000000123"},
                    {"stop_timestamp", "1700000009876"},
                    {"profile_name", R"("cryptomining")"},
                    {"severity", "0.75"},
                    {"pid", "1234"},
                    {"tid", "5678"}});

    std::string members;
    for (const auto& [name, value] : changes) {
        if (!value.empty()) {
            members += (members.empty() ? "\"" : ", \"") + name + "\": " + value;
        }
    }
    return R"({"detection": {)" + members + "}}";
}

sim::FlatTable TdtSetup::Payload(const EventReport* report)
{
    return sim::FlatTable(reinterpret_cast<const uint8_t*>(report) + 196);
}

} // namespace orvane::test
