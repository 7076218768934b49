// The library's lock and its guard.
#pragma once

#include <windows.h>

namespace orvane {

// A recursive critical section. Anything that process detach can reach must use this and no other kind of lock: it is
// the only one that does not block for good when the process's exit has ended its holder.
class CLockEvent {
public:
    CLockEvent() { InitializeCriticalSection(&m_section); }
    CLockEvent(const CLockEvent&) = delete;
    CLockEvent& operator=(const CLockEvent&) = delete;
    virtual ~CLockEvent() { DeleteCriticalSection(&m_section); }

    void Enter() const { EnterCriticalSection(&m_section); }
    void Leave() const { LeaveCriticalSection(&m_section); }

private:
    mutable CRITICAL_SECTION m_section;
};

class [[nodiscard]] ScopedLock {
public:
    explicit ScopedLock(const CLockEvent& lock) : m_lock(lock) { m_lock.Enter(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;
    ~ScopedLock() { m_lock.Leave(); }

private:
    const CLockEvent& m_lock;
};

} // namespace orvane
