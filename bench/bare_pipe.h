// The least program that answers a hook module: the system calls of the library's server, and no more. It checks
// nothing, and trusts its sender completely.
#pragma once

#include "sim/worker.h"

#include <cstdint>
#include <optional>

namespace bench {

class BarePipe {
public:
    explicit BarePipe(int instance);
    ~BarePipe();

private:
    struct Instance {
        OVERLAPPED overlapped;
        orvane::UniqueHandle pipe;
        bool reading;
        uint8_t request[40];
    };

    void Serve();

    Instance m_instances[256] = {};
    orvane::UniqueHandle m_completions{CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 4)};
    std::optional<sim::Worker> m_thread;
};

} // namespace bench
