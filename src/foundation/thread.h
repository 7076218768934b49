// A thread of the library, which can be stopped within a bound even while the library is being unloaded.
#pragma once

#include "foundation/owners.h"

#include <atomic>

namespace orvane {

// Whoever stops one does so in this order: set the flag, wake the thread, Join, free what it used.
class Thread {
public:
    using Body = DWORD (*)(void* context);

    Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Returns once the thread runs; false leaves the reason in the last error. The body's result is the exit code, and
    // an exception ends only the thread.
    [[nodiscard]] bool Start(Body body, void* context = nullptr);

    // True from a successful Start to Close, also when the body has ended by itself.
    explicit operator bool() const { return static_cast<bool>(m_thread); }
    [[nodiscard]] HANDLE Handle() const { return m_thread.Get(); }

    // False when the time ran out. During process detach no thread can finish, for the caller holds the loader lock;
    // then it is enough that the thread has left the library's code. When the process is terminating there is nothing
    // to wait for.
    [[nodiscard]] bool Join(DWORD timeoutMs);

    // The last resort: whatever the thread holds stays held.
    void Terminate();

    void Close();

private:
    enum class Phase {
        Starting,
        Running,
        AwaitedInDetach,
        Ended,
    };

    static DWORD WINAPI Run(void* self);

    Body m_body = nullptr;
    void* m_context = nullptr;
    std::atomic<Phase> m_phase = Phase::Ended;
    UniqueHandle m_exitEvent; // set only for a Join during process detach
    UniqueHandle m_thread;
};

} // namespace orvane
