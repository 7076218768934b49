// The least program that answers the stand-in driver's messages: the system calls of the library's server, and no more.
#pragma once

#include "sim/driver/filter_port.h"
#include "sim/worker.h"

namespace bench {

class BarePort {
public:
    explicit BarePort(sim::FilterPort& driver);
    ~BarePort();

private:
    void Serve();

    sim::FilterPort& m_driver;
    orvane::UniqueHandle m_port;
    orvane::UniqueHandle m_completions;
    std::optional<sim::Worker> m_thread;
};

} // namespace bench
