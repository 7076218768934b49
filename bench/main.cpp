// Measures the DLL that ships against the stand-ins, and prints lines of "name value". A ratio is the median over many
// short rounds, in each of which the library and the bare loop take turns, so that both meet the same machine.

#include "bench/bare_pipe.h"
#include "bench/bare_port.h"
#include "sim/driver/driver.h"
#include "sim/heap_watch.h"
#include "sim/hook_module/hook_module.h"
#include "sim/report_builder.h"

#include <orvane/orvane.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace bench {
namespace {

constexpr int kRounds = 101;

// What the client does with an event.
std::function<void(EventReport*)> g_client;

uint8_t OnEvent(uint32_t /*eventClass*/, EventReport* report)
{
    g_client(report);
    return 1;
}

void AllowAtOnce(EventReport* report)
{
    ORVANE_ReplyEventReport(report, FALSE);
    ORVANE_ReleaseEventReport(report);
}

void Require(bool condition, const char* what)
{
    if (!condition) {
        throw std::runtime_error(what);
    }
}

void Start(sim::Driver& driver)
{
    g_client = AllowAtOnce;
    ORVANE_RegisterCallbackFunction(ORVANE_CALLBACK_EVENT, reinterpret_cast<ORVANE_FUNCTION>(OnEvent));
    Require(ORVANE_Initialize() == QNCE_SUCCESS && ORVANE_StartExecute() == QNCE_SUCCESS &&
                driver.port.WaitForConnection(),
            "the library does not start");
}

sim::Bytes FileEvent(std::wstring_view path = L"C:\\Users\\Public\\Documents\\quarterly report.docx")
{
    return sim::FileReport(FILE_OPERATION_PRE_DELETE, path).Build();
}

double Median(std::vector<double> values)
{
    std::ranges::sort(values);
    return values[values.size() / 2];
}

template <typename Action>
double MicrosecondsEach(int count, Action action)
{
    const auto start = std::chrono::steady_clock::now();
    for (int index = 0; index < count; ++index) {
        action();
    }
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / count;
}

double PortRoundTrip(sim::FilterPort& port, int count = 200)
{
    const sim::Bytes event = FileEvent();
    return MicrosecondsEach(count, [&] { Require(port.Ask(event) == sim::kAllow, "no verdict over the port"); });
}

double PipeRoundTrip(sim::HookModule& sender)
{
    constexpr uint32_t kCount = 50;
    sender.BeginPosting(FileEvent(), kCount);
    const sim::PostResult result = sender.FinishPosting();
    Require(result.Count(sim::Outcome::Allowed) == kCount, "no verdict over the pipe");
    return result.seconds * 1e6 / kCount;
}

void Compare(const char* name, const std::function<double()>& library, const std::function<double()>& bare)
{
    std::vector<double> libraryTimes;
    std::vector<double> bareTimes;
    std::vector<double> ratios;
    for (int round = 0; round < kRounds; ++round) {
        bareTimes.push_back(bare());
        libraryTimes.push_back(library());
        ratios.push_back(libraryTimes.back() / bareTimes.back());
    }
    std::printf("%s_us %.1f\n%s_bare_us %.1f\n%s_ratio %.3f\n", name, Median(libraryTimes), name, Median(bareTimes),
                name, Median(ratios));
}

// The paths share their folder and their length with each other and with the file that is checked.
void CompareCheck(sim::Driver& driver, sim::FilterPort& barePort)
{
    const auto pathOf = [](int number) {
        return L"C:\\Program Files\\Product\\file" + std::to_wstring(number) + L".dat";
    };
    for (int number = 1000; number < 2000; ++number) {
        const std::wstring path = pathOf(number);
        ProtectedItemArray items = {.Count = 1};
        items.Items[0] = {.Type = PROTECTED_TYPE_FILE,
                          .Path = {path.c_str(), static_cast<uint32_t>(path.size()), PROTECT_PATH_TREE}};
        Require(ORVANE_AddProtectedItems(&items) == QNCE_SUCCESS, "a path cannot be protected");
    }

    EventReport* report = nullptr;
    g_client = [&](EventReport* taken) {
        report = taken;
        ORVANE_ReplyEventReport(taken, FALSE);
    };
    Require(driver.port.Ask(FileEvent(pathOf(2000))).has_value(), "no event to check");
    g_client = AllowAtOnce;

    const auto check = [&] {
        uint32_t matched = 1;
        Require(ORVANE_ProtectionCheck(report, &matched) == QNCE_SUCCESS && matched == 0, "the check does not miss");
    };
    Compare("check", [&] { return MicrosecondsEach(1000, check); }, [&] { return PortRoundTrip(barePort); });
    ORVANE_ReleaseEventReport(report);
}

void MeasureStop(sim::Driver& driver)
{
    std::vector<double> times;
    for (int round = 0; round < 11; ++round) {
        PortRoundTrip(driver.port, 1);
        times.push_back(MicrosecondsEach(1, ORVANE_DeInitialize) / 1000);
        Start(driver);
    }
    std::printf("stop_ms %.1f\n", Median(times));
}

// In the bytes that the library asks the heap for.
void MeasureMemory(sim::Driver& driver, const sim::HeapWatch& heap)
{
    // The server takes one message at a time, so once it has dropped this one it is done with the event before.
    const auto bytesAtRest = [&] {
        driver.port.TakeReply(driver.port.SendRaw(0, {}));
        return static_cast<ptrdiff_t>(heap.LiveBytes());
    };

    PortRoundTrip(driver.port, 1'000);
    const ptrdiff_t early = bytesAtRest();
    PortRoundTrip(driver.port, 99'000);
    const ptrdiff_t late = bytesAtRest();

    constexpr int kHeld = 10'000;
    std::vector<EventReport*> held;
    g_client = [&](EventReport* report) { held.push_back(report); };
    const sim::Bytes event = FileEvent();
    for (int index = 0; index < kHeld; ++index) {
        driver.port.Send(event);
    }
    const ptrdiff_t holding = bytesAtRest();
    Require(held.size() == kHeld, "not every event is held");
    std::ranges::for_each(held, AllowAtOnce);
    g_client = AllowAtOnce;

    std::printf("held_event_bytes %td\ngrowth_bytes %td\n", (holding - late) / kHeld - std::ssize(event), late - early);
}

void Run()
{
    // The bare loop's port is attached first, so that the library's calls go to the driver's.
    const HMODULE library = GetModuleHandleW(L"orvane.dll");
    sim::FilterPort barePort(library);
    const BarePort barePortServer(barePort);
    sim::Driver driver(library);
    std::optional<sim::HeapWatch> heap;
    const orvane::ScopeExit stop(ORVANE_DeInitialize);
    Start(driver);

    Compare("port", [&] { return PortRoundTrip(driver.port); }, [&] { return PortRoundTrip(barePort); });
    {
        const BarePipe barePipeServer(1);
        sim::HookModule sender(0);
        sim::HookModule bareSender(1);
        Compare("pipe", [&] { return PipeRoundTrip(sender); }, [&] { return PipeRoundTrip(bareSender); });
    }
    CompareCheck(driver, barePort);
    MeasureStop(driver);

    // Last, since watching the heap slows every allocation down.
    MeasureMemory(driver, heap.emplace(library));
}

} // namespace
} // namespace bench

int main()
{
    try {
        bench::Run();
        return 0;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "bench: %s\n", failure.what());
        return 1;
    }
}
