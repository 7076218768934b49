// Reads the JSON text in which the TDT module describes a detection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

struct Detection {
    std::string processPath;
    std::string processName;
    std::string profileName;
    uint64_t startTimestamp;
    uint64_t stopTimestamp;
    double severity;

    // These two alone may be missing or of a wrong kind, and are then 0.
    uint32_t processId;
    uint32_t threadId;
};

std::optional<Detection> ParseDetection(std::string_view text);

} // namespace orvane
