// The JSON document that tells how the product's driver and the TDT driver are doing. Each one is gathered afresh.
#pragma once

#include "foundation/status.h"

#include <nlohmann/json_fwd.hpp>

namespace orvane {

// The flags are the ORVANE_DRIVER_ bits. Neither function throws.
class CGenerateDriverStatus {
public:
    // Adds "count" and "status" to the object. False leaves it incomplete.
    [[nodiscard]] static bool JsonObject(uint32_t flags, nlohmann::json& root);

    // The size includes the NUL, and is written unless the document cannot be made.
    static Status JsonString(uint32_t flags, void* buffer, uint32_t bufferSize, uint64_t& neededSize);
};

} // namespace orvane
