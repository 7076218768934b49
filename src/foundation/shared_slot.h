// Holds an object that one thread may take away while others still use it.
#pragma once

#include "foundation/lock.h"

#include <memory>

namespace orvane {

// The object is destroyed by whoever lets go of it last, and never under the slot's lock.
template <typename T>
class SharedSlot {
public:
    [[nodiscard]] std::shared_ptr<T> Get() const
    {
        const ScopedLock lock(m_lock);
        return m_object;
    }

    // Returns the previous object.
    std::shared_ptr<T> Set(std::shared_ptr<T> object)
    {
        const ScopedLock lock(m_lock);
        m_object.swap(object);
        return object;
    }

private:
    CLockEvent m_lock;
    std::shared_ptr<T> m_object;
};

} // namespace orvane
