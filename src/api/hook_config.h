// The configuration that the hook modules read from other processes: a start and a stop event, a section with the
// event-send table, and a section that leads to each instance's published document. The three kinds of client share
// the sections, and each changes only its own bits, word and entry.
#pragma once

#include "foundation/status.h"

#include <optional>
#include <span>

namespace orvane {

// No function throws. All but the first two fail while the configuration is not initialised.

Status UMH_EvtCfgMonInit();
void UMH_EvtCfgMonDeInit();

// Switch the reporting of this instance's hook modules, and of the WMI monitor.
bool StartUMHConfig();
bool StopUMHConfig();

struct EventSendEntry {
    uint32_t sendMode; // as this process last set it
    uint32_t flagA;
};

// Both fail for an event type that the table does not have.
bool SetEventSendConfigEntry(uint32_t eventType, uint32_t sendMode);
std::optional<EventSendEntry> GetEventSendConfigEntry(uint32_t eventType);

bool SetInstanceConfigValue(uint32_t value);

// Publishes the document in the entry, and withdraws it. After a failed update the entry leads to the old document.
bool UpdateShareMemoryConfig2(uint32_t entry, std::span<const uint8_t> document);
bool _DeinitShareMemoryConfig2(uint32_t entry);

} // namespace orvane
