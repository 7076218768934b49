#include "foundation/guard.h"

#include <cstring>
#include <malloc.h>

namespace orvane {
namespace {

// A C++ exception must not reach __except: unwinding to it through a frame with destructors crashes the process.
[[gnu::noinline]] DWORD CallCatchingCpp(void (*body)(void*), void* context)
{
    try {
        body(context);
        return 0;
    } catch (...) {
        return kCppExceptionCode;
    }
}

// __try covers only the calls inside it, and only those that the compiler thinks can throw: hence the pointer that it
// cannot see through.
[[gnu::noinline]] DWORD CallCatchingFaults(void (*body)(void*), void* context)
{
    DWORD (*volatile call)(void (*)(void*), void*) = CallCatchingCpp;
    volatile DWORD code = 0;
    __try {
        return call(body, context);
    } __except (code = GetExceptionCode(), EXCEPTION_EXECUTE_HANDLER) {
        return code != 0 ? code : kNtUnsuccessful;
    }
}

} // namespace

Fault RunGuarded(void (*body)(void*), void* context) noexcept
{
    const DWORD code = CallCatchingFaults(body, context);
    if (code == EXCEPTION_STACK_OVERFLOW) {
        // Without a new guard page the thread's next overflow would end the process.
        _resetstkoflw();
    }
    return {code};
}

Fault GuardedCopy(void* destination, const void* source, size_t size) noexcept
{
    if (size == 0) {
        return {};
    }
    if (!destination || !source) {
        return {EXCEPTION_ACCESS_VIOLATION};
    }
    return Guarded([=] { std::memcpy(destination, source, size); });
}

} // namespace orvane
