#include "tdt/standby_thread.h"

namespace orvane {
namespace {

constexpr DWORD kDismissTimeoutMs = 5000;

} // namespace

void StandbyThread::Start()
{
    const ScopedLock lock(m_lock);
    if (m_thread) {
        return;
    }
    m_wake.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (m_wake && !m_thread.Start(Body, this)) {
        m_wake.Reset();
    }
}

void StandbyThread::Dismiss()
{
    Run([] {}, kDismissTimeoutMs);
}

bool StandbyThread::Run(Job job, DWORD timeoutMs)
{
    const ScopedLock lock(m_lock);
    if (!m_thread) {
        job();
        return true;
    }

    m_job = job;
    SetEvent(m_wake.Get());
    const bool finished = m_thread.Join(timeoutMs);
    if (!finished) {
        m_thread.Terminate();
    }
    m_thread.Close();
    m_wake.Reset();
    return finished;
}

DWORD StandbyThread::Body(void* self)
{
    const auto& standby = *static_cast<StandbyThread*>(self);
    if (WaitForSingleObject(standby.m_wake.Get(), INFINITE) == WAIT_OBJECT_0) {
        standby.m_job();
    }
    return 0;
}

} // namespace orvane
