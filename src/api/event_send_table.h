// The event-send table: how the hook modules report each type of event. This process keeps the modes that it has set;
// the shared rows hold those of all three instances.
#pragma once

#include "api/hook_config.h"
#include "api/hook_config_layout.h"

namespace orvane {

// An event type is the number of its row, and must be below kEventTypeCount.
class EventSendTable {
public:
    using SharedRows = std::span<EventSendRow, kEventTypeCount>;

    constexpr EventSendTable() { m_modes[kSentFromTheStart] = 1; }

    // Fills the rows of a new section.
    void CopyTo(SharedRows rows) const;

    [[nodiscard]] EventSendEntry Get(uint32_t eventType) const;
    void Set(SharedRows rows, int instance, uint32_t eventType, uint32_t sendMode);

private:
    static constexpr uint32_t kSentFromTheStart = 288;

    std::array<uint32_t, kEventTypeCount> m_modes = {};
};

} // namespace orvane
