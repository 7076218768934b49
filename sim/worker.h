// A thread for a stand-in or a test. Unlike std::thread it leaves no handle of the runtime's behind.
#pragma once

#include "foundation/owners.h"

#include <functional>

namespace sim {

// The destructor waits for the function to return.
class Worker {
public:
    explicit Worker(std::function<void()> function)
        : m_function(std::move(function)), m_thread(CreateThread(nullptr, 0, Run, this, 0, nullptr))
    {}
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    ~Worker() { WaitForSingleObject(m_thread.Get(), INFINITE); }

private:
    static DWORD WINAPI Run(void* self)
    {
        static_cast<Worker*>(self)->m_function();
        return 0;
    }

    const std::function<void()> m_function;
    const orvane::UniqueHandle m_thread;
};

} // namespace sim
