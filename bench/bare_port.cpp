#include "bench/bare_port.h"

namespace bench {

BarePort::BarePort(sim::FilterPort& driver) : m_driver(driver)
{
    m_driver.Connect(L"bare", 0, nullptr, 0, nullptr, m_port.Put());
    m_completions.Reset(CreateIoCompletionPort(m_port.Get(), nullptr, 0, 1));
    m_thread.emplace([this] { Serve(); });
}

BarePort::~BarePort()
{
    m_driver.Disconnect();
}

void BarePort::Serve()
{
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);

    uint8_t message[272];
    uint8_t reply[272] = {};
    for (;;) {
        OVERLAPPED overlapped = {};
        const HRESULT posted = m_driver.Get(m_port.Get(), message, sizeof(message), &overlapped);

        DWORD size = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* completed = nullptr;
        if ((posted != S_OK && posted != HRESULT_FROM_WIN32(ERROR_IO_PENDING)) ||
            !GetQueuedCompletionStatus(m_completions.Get(), &size, &key, &completed, INFINITE)) {
            return;
        }

        sim::Poke(reply, 8, sim::Peek<uint64_t>(message, 8));
        m_driver.Reply(m_port.Get(), reply, sizeof(reply));
    }
}

} // namespace bench
