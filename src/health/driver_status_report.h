// The report for a client that polls the driver's health: it holds only what changed since the last one delivered.
#pragma once

#include "foundation/lock.h"
#include "foundation/status.h"

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace orvane {

class DriverStatusReport {
public:
    // The one holder. It remembers from load to unload, whether or not the library is initialised.
    static DriverStatusReport& Instance();

    // The size changes only when the buffer is missing or too small. After any failure the changes are still due.
    Status Build(wchar_t* buffer, uint64_t& sizeBytes);

private:
    // One member of the report.
    struct Watched {
        std::string lastSeen; // in its JSON form; empty before the first look
        bool due = false;

        // True when the value has changed, now or earlier, and has not been delivered since.
        bool Observe(const nlohmann::json& value);
    };

    static void ReadToleratedFail(nlohmann::json& data);
    // Empty when the driver's status cannot be gathered.
    std::string Compose();
    void ClearReported();

    CLockEvent m_lock;
    Watched m_data;
    Watched m_driverStatus;
};

} // namespace orvane
