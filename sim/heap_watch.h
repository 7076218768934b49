// Watches what a module allocates from the C heap, and makes an allocation fail on request.
#pragma once

#include "foundation/lock.h"
#include "sim/redirect.h"

#include <cstdlib>
#include <unordered_map>

namespace sim {

// It sees the calls from its construction on. The module must not be the program that holds the watch.
class HeapWatch {
public:
    explicit HeapWatch(HMODULE module);

    // All that were asked for, the failed one included.
    [[nodiscard]] size_t Allocations() const;
    [[nodiscard]] size_t LiveBlocks() const;
    [[nodiscard]] size_t LiveBytes() const;

    // Fails one allocation: the next for 1, the one after it for 2, and so on. 0 takes the request back.
    void FailAllocation(size_t which);
    [[nodiscard]] bool IsFailurePending() const;

private:
    template <typename Allocate>
    void* Watch(void* replaced, size_t size, Allocate allocate);

    orvane::CLockEvent m_lock;
    std::unordered_map<void*, size_t> m_live;
    size_t m_allocations = 0;
    size_t m_untilFailure = 0;

    SIM_REDIRECT(malloc) m_malloc;
    SIM_REDIRECT(calloc) m_calloc;
    SIM_REDIRECT(realloc) m_realloc;
    SIM_REDIRECT(free) m_free;
};

} // namespace sim
