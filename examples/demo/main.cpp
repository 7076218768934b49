// Plays the rest of the machine for the example client: attaches the stand-in driver, starts a stand-in hook module,
// and has them report what an intruder might try. It fails unless each of them gets the verdict that it should.

#include "client.h"
#include "sim/driver/driver.h"
#include "sim/hook_module/hook_module.h"
#include "sim/report_builder.h"

#include <cstdio>

namespace {

struct Attempt {
    sim::ReportBuilder report;
    uint32_t verdict;
};

// A hooked routine whose first parameter is the process that it works on.
sim::Bytes WriteToProcess(uint64_t senderId, uint64_t targetId)
{
    constexpr char kRoutine[] = "WriteProcessMemory";
    sim::Bytes parameters(24);
    sim::Poke(parameters, 4, targetId);

    sim::ReportBuilder report(EVENT_TYPE_API, sim::kWaitsForVerdict | EVENT_FLAG_FROM_UMH);
    report.Append(kRoutine, sizeof(kRoutine));
    report.Set64(offsetof(EventReport, Api.pParameters), report.Append(parameters.data(), parameters.size()));
    report.Set32(offsetof(EventReport, Api.ulPreApiMarker), 1).Set32(offsetof(EventReport, Api.ApiCode), 4);
    return report.Subject(senderId).Build();
}

bool Play(sim::Driver& driver)
{
    constexpr uint32_t kIntruder = 0x7770;
    constexpr uint32_t kBystander = 0x7774;
    const uint32_t client = GetCurrentProcessId();
    const uint32_t dangerous = PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION;

    Attempt attempts[] = {
        {sim::ProcessReport(PROCESS_OPERATION_OPEN_PROCESS, kBystander, dangerous), sim::kAllow},
        {sim::ProcessReport(PROCESS_OPERATION_OPEN_PROCESS, client, dangerous), sim::kBlock},
        {sim::FileReport(FILE_OPERATION_PRE_DELETE, L"C:\\Temp\\notes.txt"), sim::kAllow},
        {sim::FileReport(FILE_OPERATION_PRE_DELETE, CLIENT_FOLDER L"\\scanner.exe"), sim::kBlock},
        {sim::RegistryReport(REGISTRY_ACCESS_SET_VALUE, L"HKLM\\SOFTWARE\\Editor", L"Theme"), sim::kAllow},
        {sim::RegistryReport(REGISTRY_ACCESS_SET_VALUE, CLIENT_KEY L"\\Policy", L"Enabled"), sim::kBlock},
    };

    bool asExpected = true;
    for (Attempt& attempt : attempts) {
        asExpected &= driver.port.Ask(attempt.report.Subject(kIntruder).Build()) == attempt.verdict;
    }

    sim::HookModule hooked;
    return hooked.Post(WriteToProcess(hooked.ProcessId(), client)).outcome == sim::Outcome::Blocked && asExpected;
}

} // namespace

int main()
{
    std::printf("This is the real orvane.dll, but the driver and the hook module are stand-ins with made-up events.\n"
                "The client protects its own process, %ls and %ls.\n\n",
                CLIENT_FOLDER, CLIENT_KEY);

    sim::Driver driver(GetModuleHandleW(L"orvane.dll"));
    if (const ORVANE_STATUS status = StartClient(); ORVANE_FAILED(status)) {
        std::printf("The client did not start: status 0x%08x\n", status);
        return 1;
    }
    const bool asExpected = Play(driver);
    StopClient();

    std::puts(asExpected ? "\nEvery sender got its verdict." : "\nA sender got a wrong verdict, or none.");
    return asExpected ? 0 : 1;
}
