// The statically linked C++ runtime is written for programs, not for a DLL that is unloaded and must outlive a failed
// allocation. These two adjustments make it fit.

#include "foundation/load_order.h"

#include <cxxabi.h>

// The runtime's own per-thread exception state is allocated at a thread's first throw. That aborts the process when
// memory is short, and is never freed for a thread that outlives the DLL. Native thread-local storage has neither flaw.
namespace __cxxabiv1 {

struct __cxa_eh_globals {
    void* caughtExceptions;
    unsigned int uncaughtExceptions;
};

extern "C" __cxa_eh_globals* __cxa_get_globals() noexcept
{
    static thread_local __cxa_eh_globals globals;
    return &globals;
}

extern "C" __cxa_eh_globals* __cxa_get_globals_fast() noexcept
{
    return __cxa_get_globals();
}

} // namespace __cxxabiv1

namespace __gnu_cxx {
void __freeres() noexcept;
}

namespace orvane {
namespace {

// The runtime sets about 70 KB aside at every load, for throwing when the heap is exhausted, and never returns them.
struct EmergencyPoolOwner {
    ~EmergencyPoolOwner() { __gnu_cxx::__freeres(); }
};

[[gnu::init_priority(load_order::kRuntime)]] EmergencyPoolOwner g_emergencyPool;

} // namespace
} // namespace orvane
