#include "foundation/thread.h"

#include "foundation/guard.h"
#include "foundation/state.h"

namespace orvane {
namespace {

constexpr DWORD kForcedExitCode = 0xFFFFFFFF;

// Ample for the few instructions that a thread has left to run.
constexpr DWORD kSettleMs = 200;

} // namespace

bool Thread::Start(Body body, void* context)
{
    m_body = body;
    m_context = context;
    m_phase = Phase::Starting;

    m_exitEvent.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (m_exitEvent) {
        m_thread.Reset(CreateThread(nullptr, 0, Run, this, 0, nullptr));
    }
    if (!m_thread) {
        m_exitEvent.Reset();
        return false;
    }

    // A thread cannot begin while the loader lock is held, so one that had not begun could not be stopped at unload.
    while (m_phase == Phase::Starting && WaitForSingleObject(m_thread.Get(), 1) == WAIT_TIMEOUT) {
    }
    return true;
}

// The cast of SetEvent below is deliberate, so the sanitizer's test of function types is off.
[[clang::no_sanitize("function")]] DWORD WINAPI Thread::Run(void* self)
{
    auto& thread = *static_cast<Thread*>(self);
    const HANDLE exitEvent = thread.m_exitEvent.Get();
    thread.m_phase = Phase::Running;

    const DWORD exitCode = CatchAll(kCppExceptionCode, [&] { return thread.m_body(thread.m_context); });
    if (thread.m_phase.exchange(Phase::Ended) != Phase::AwaitedInDetach) {
        return exitCode;
    }

    // The library may be unmapped the moment the event is set, so SetEvent must return to the system and not to us.
    const auto setEvent = reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(&SetEvent));
    [[clang::musttail]] return setEvent(exitEvent);
}

bool Thread::Join(DWORD timeoutMs)
{
    if (!m_thread || IsSet(StateFlag::ProcessTerminating)) {
        return true;
    }
    if (!IsSet(StateFlag::InDetach)) {
        return WaitForSingleObject(m_thread.Get(), timeoutMs) == WAIT_OBJECT_0;
    }

    if (m_phase.exchange(Phase::AwaitedInDetach) == Phase::Ended) {
        WaitForSingleObject(m_thread.Get(), kSettleMs);
        return true;
    }
    return WaitForSingleObject(m_exitEvent.Get(), timeoutMs) == WAIT_OBJECT_0;
}

void Thread::Terminate()
{
    // Termination is asynchronous, and the caller is about to free what the thread uses.
    TerminateThread(m_thread.Get(), kForcedExitCode);
    WaitForSingleObject(m_thread.Get(), kSettleMs);
}

void Thread::Close()
{
    m_thread.Reset();
    m_exitEvent.Reset();
}

} // namespace orvane
