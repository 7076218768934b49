// The checks read a caller's report where it lies, under one guard. These two keep a fault from passing over a lock or
// an owner on its way to that guard.
#pragma once

#include "foundation/guard.h"

namespace orvane {

// Guarded, for a body that may use ReadForeign.
template <typename Body>
Fault CatchFaults(Body body) noexcept
{
    Fault thrown;
    const Fault raised = Guarded([&] {
        try {
            body();
        } catch (const Fault& fault) {
            thrown = fault;
        }
    });
    return raised ? raised : thrown;
}

// For reading while a lock is held or something is owned. A fault leaves as a thrown Fault, so destructors run.
template <typename Body>
void ReadForeign(Body body)
{
    if (const Fault fault = Guarded(body)) {
        throw fault;
    }
}

} // namespace orvane
