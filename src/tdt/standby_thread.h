// A thread that waits to do one job in place of the thread that unloads the library.
#pragma once

#include "foundation/lock.h"
#include "foundation/thread.h"

namespace orvane {

// The unloading thread holds the loader lock, under which no thread can begin or end. It must not enter foreign code
// that may wait for a thread to end, and it cannot start another thread to do so: that one has to be there already.
class StandbyThread {
public:
    using Job = void (*)();

    // Does nothing when the thread is there already.
    void Start();
    void Dismiss();

    // Runs the job, and ends the thread by force when the time runs out; that alone gives false. Without a thread the
    // job runs on the caller's.
    bool Run(Job job, DWORD timeoutMs);

private:
    static DWORD Body(void* self);

    CLockEvent m_lock;
    Job m_job = nullptr;
    UniqueHandle m_wake;
    Thread m_thread;
};

} // namespace orvane
