#include "sim/heap_watch.h"

namespace sim {

using orvane::ScopedLock;

template <typename Allocate>
void* HeapWatch::Watch(void* replaced, size_t size, Allocate allocate)
{
    const ScopedLock lock(m_lock);
    ++m_allocations;
    if (m_untilFailure != 0 && --m_untilFailure == 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    void* block = allocate();
    if (block) {
        m_live.erase(replaced);
        m_live[block] = size;
    }
    return block;
}

HeapWatch::HeapWatch(HMODULE module)
    : m_malloc(module, [this](size_t size) { return Watch(nullptr, size, [&] { return m_malloc.Next(size); }); }),
      m_calloc(module,
               [this](size_t count, size_t size) {
                   return Watch(nullptr, count * size, [&] { return m_calloc.Next(count, size); });
               }),
      m_realloc(
          module,
          [this](void* block, size_t size) { return Watch(block, size, [&] { return m_realloc.Next(block, size); }); }),
      m_free(module, [this](void* block) {
          const ScopedLock lock(m_lock);
          m_live.erase(block);
          m_free.Next(block);
      })
{}

size_t HeapWatch::Allocations() const
{
    const ScopedLock lock(m_lock);
    return m_allocations;
}

size_t HeapWatch::LiveBlocks() const
{
    const ScopedLock lock(m_lock);
    return m_live.size();
}

size_t HeapWatch::LiveBytes() const
{
    const ScopedLock lock(m_lock);
    size_t total = 0;
    for (const auto& [block, size] : m_live) {
        total += size;
    }
    return total;
}

void HeapWatch::FailAllocation(size_t which)
{
    const ScopedLock lock(m_lock);
    m_untilFailure = which;
}

bool HeapWatch::IsFailurePending() const
{
    const ScopedLock lock(m_lock);
    return m_untilFailure != 0;
}

} // namespace sim
