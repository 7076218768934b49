// A queue between threads.
#pragma once

#include "foundation/lock.h"
#include "foundation/owners.h"

#include <deque>
#include <optional>

namespace sim {

// Only a failure ever waits this long.
constexpr DWORD kPatienceMs = 20'000;

// A waiting thread holds no lock, so it may be terminated.
template <typename T>
class Channel {
public:
    void Push(T value)
    {
        {
            const orvane::ScopedLock lock(m_lock);
            m_values.push_back(std::move(value));
        }
        ReleaseSemaphore(m_count.Get(), 1, nullptr);
    }

    std::optional<T> Pop(DWORD timeoutMs = kPatienceMs)
    {
        if (WaitForSingleObject(m_count.Get(), timeoutMs) != WAIT_OBJECT_0) {
            return std::nullopt;
        }
        const orvane::ScopedLock lock(m_lock);
        std::optional<T> value = std::move(m_values.front());
        m_values.pop_front();
        return value;
    }

    void Clear()
    {
        while (Pop(0)) {
        }
    }

private:
    orvane::CLockEvent m_lock;
    std::deque<T> m_values;
    const orvane::UniqueHandle m_count{CreateSemaphoreW(nullptr, 0, MAXLONG, nullptr)};
};

} // namespace sim
