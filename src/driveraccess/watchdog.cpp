#include "driveraccess/watchdog.h"

#include "foundation/load_order.h"
#include "foundation/registry_key.h"
#include "foundation/thread.h"

namespace orvane {
namespace {

constexpr uint32_t kDefaultConfig = 0x8000000A;
constexpr uint32_t kTickEnabled = 0x80000000;
constexpr DWORD kTickMs = 3000;
constexpr DWORD kStopMs = 30000;

struct Watchdog {
    uint32_t WDC = kDefaultConfig;
    UniqueHandle stopEvent;
    UniqueHandle tickEvent;
    Thread thread;
};

[[gnu::init_priority(load_order::kConnections)]] Watchdog g_watchdog;

DWORD _WatchdogTickThread(void* /*context*/)
{
    while (WaitForSingleObject(g_watchdog.stopEvent.Get(), kTickMs) == WAIT_TIMEOUT) {
        SetEvent(g_watchdog.tickEvent.Get());
    }
    return 0;
}

} // namespace

bool StartWatchdogTick(HANDLE device)
{
    if (!device || device == INVALID_HANDLE_VALUE) {
        return false;
    }
    if (g_watchdog.thread) {
        return true;
    }

    g_watchdog.WDC = ReadProductSetting(L"WDC").value_or(kDefaultConfig);
    if ((g_watchdog.WDC & kTickEnabled) == 0) {
        return false;
    }

    g_watchdog.stopEvent.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    g_watchdog.tickEvent.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!g_watchdog.stopEvent || !g_watchdog.tickEvent || !g_watchdog.thread.Start(_WatchdogTickThread)) {
        StopWatchdogTick();
        return false;
    }
    SetThreadPriority(g_watchdog.thread.Handle(), THREAD_PRIORITY_HIGHEST);
    return true;
}

void StopWatchdogTick()
{
    g_watchdog.WDC = kDefaultConfig;
    if (g_watchdog.stopEvent) {
        SetEvent(g_watchdog.stopEvent.Get());
    }
    if (!g_watchdog.thread.Join(kStopMs)) {
        g_watchdog.thread.Terminate();
    }
    g_watchdog.thread.Close();
    g_watchdog.stopEvent.Reset();
    g_watchdog.tickEvent.Reset();
}

uint32_t GetWatchdogConfig()
{
    return g_watchdog.WDC;
}

HANDLE GetWatchdogTickEvent()
{
    return g_watchdog.tickEvent ? g_watchdog.tickEvent.Get() : INVALID_HANDLE_VALUE;
}

} // namespace orvane
