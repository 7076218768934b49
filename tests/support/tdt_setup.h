// What a test needs to bring TDT up. Its folder names the target qnsystdt, and its fixture keeps one as a member:
//
//     Attach(m_tdt.Library());
//     TdtSetup::ReportServiceRunning();
//     Start(flags | ORVANE_INIT_USER_MODE | ORVANE_INIT_TDT);
//     TdtSetup::Switch(true);
//     m_tdt.script.StreamDetections(TdtSetup::DetectionJson());
#pragma once

#include "sim/tdt_script.h"
#include "tests/support/library.h"

namespace orvane::test {

class TdtSetup {
public:
    // The library looks for the module beside itself, so both are copied into the folder.
    explicit TdtSetup(std::filesystem::path folder);

    [[nodiscard]] std::filesystem::path Library() const { return m_folder / L"orvane.dll"; }
    [[nodiscard]] std::filesystem::path ModuleFile() const { return m_folder / L"qnsystdt.dll"; }

    // Registers a client function that says so, which spares the test the real service.
    static void ReportServiceRunning();

    // Sets or clears the filter of the TDT event.
    static ORVANE_STATUS Switch(bool on);

    // A complete detection by process 1234 and thread 5678. The changes are members with their JSON text, and an
    // empty text leaves the member out.
    static std::string DetectionJson(std::map<std::string, std::string> changes = {});

    // The root table of an integration report.
    static sim::FlatTable Payload(const EventReport* report);

    sim::TdtScript script;

private:
    const std::filesystem::path m_folder;
};

} // namespace orvane::test
