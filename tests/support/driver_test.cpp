#include "tests/support/driver_test.h"

namespace orvane::test {
namespace {

std::atomic<std::function<uint8_t(EventReport*)>*> g_handler;

uint8_t EventCallback(uint32_t eventClass, EventReport* report)
{
    EXPECT_EQ(eventClass, 1u);
    return (*g_handler)(report);
}

void Require(ORVANE_STATUS status, const char* step)
{
    if (status != QNCE_SUCCESS) {
        throw std::runtime_error((testing::Message() << step << " answered " << std::hex << status).GetString());
    }
}

} // namespace

void DriverTest::Attach(const std::filesystem::path& file)
{
    Load(file);
    m_driver.emplace(Module());
}

void DriverTest::Start(uint32_t flags)
{
    if (!Module()) {
        Attach();
    }
    // Registered anew each time, as de-initialisation clears the callback.
    OnEvent(m_handler ? m_handler : [this](EventReport* report) {
        m_events.Push(report);
        return uint8_t{1};
    });
    Require(DLL(ORVANE_InitializeEx)(flags), "ORVANE_InitializeEx");
    Require(DLL(ORVANE_StartExecute)(), "ORVANE_StartExecute");
}

void DriverTest::OnEvent(EventHandler handler)
{
    m_handler = std::move(handler);
    g_handler = &m_handler;
    Require(DLL(ORVANE_RegisterCallbackFunction)(1, reinterpret_cast<ORVANE_FUNCTION>(EventCallback)),
            "ORVANE_RegisterCallbackFunction");
}

bool DriverTest::HasEvent(DWORD timeoutMs)
{
    if (!m_peeked) {
        m_peeked = m_events.Pop(timeoutMs).value_or(nullptr);
    }
    return m_peeked != nullptr;
}

EventReport* DriverTest::NextEvent()
{
    if (!HasEvent(sim::kPatienceMs)) {
        throw std::runtime_error("no event reached the client");
    }
    return std::exchange(m_peeked, nullptr);
}

ORVANE_STATUS DriverTest::Finish(EventReport* report, bool block)
{
    // Looked up first: the reply may let another thread go on to unload the library.
    const auto release = DLL(ORVANE_ReleaseEventReport);
    const ORVANE_STATUS status = DLL(ORVANE_ReplyEventReport)(report, block);
    EXPECT_EQ(release(report), QNCE_SUCCESS);
    return status;
}

} // namespace orvane::test
