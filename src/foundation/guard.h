// Keeps faults in foreign memory and foreign code, and our own exceptions, from travelling any further.
#pragma once

#include "foundation/status.h"

#include <new>
#include <type_traits>

namespace orvane {

// True when a guarded body did not run to its end.
struct [[nodiscard]] Fault {
    DWORD code = 0;

    explicit operator bool() const { return code != 0; }
};

// The code of a Fault that was a C++ exception.
constexpr DWORD kCppExceptionCode = 0xE06D7363;

Fault RunGuarded(void (*body)(void*), void* context) noexcept;

// Runs the body and catches whatever it raises. A machine fault skips destructors, so nothing inside the body may hold
// a lock or own memory while it touches what can fault: declare the owners outside and let the body fill them.
template <typename Body>
Fault Guarded(Body body) noexcept
{
    return RunGuarded([](void* context) { (*static_cast<Body*>(context))(); }, &body);
}

// Copies to or from memory that may not be there.
Fault GuardedCopy(void* destination, const void* source, size_t size) noexcept;

// The body's result, or the fallback when it throws. Destructors run, and machine faults are not caught.
template <typename Body>
auto CatchAll(std::type_identity_t<std::invoke_result_t<Body&>> fallback, Body body) noexcept
{
    try {
        return body();
    } catch (...) {
        return fallback;
    }
}

// The same for a body without a result. False when it threw.
template <typename Body>
bool CatchAll(Body body) noexcept
{
    return CatchAll(false, [&] {
        body();
        return true;
    });
}

// The same for a body that returns a status: the outermost frame of an export that allocates.
template <typename Body>
Status CatchAsStatus(Body body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return QNCE_ERROR_NO_MEMORY;
    } catch (...) {
        return QNCE_ERROR_FAILED;
    }
}

} // namespace orvane
