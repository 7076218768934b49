// The parameters of the filters that take some: who may give them, those that a module has set up, and those in force.
// Both kinds outlast a de-initialisation.
#pragma once

#include "api/dynamic_config_schema.h"

#include <orvane/event_config.h>

#include <array>

namespace orvane {

// The filter words of every event, indexed by event ID.
using RegistrationTable = std::array<EventSetupConfig, EVENT_ID_COUNT>;

// Tests every filter of the set, and stops at the first that is refused.
Status CheckDynamicConfig(const ParsedDcSet& set, const RegistrationTable& registrations);

// Holds the parameters of a checked set back for its module. Those stored before a failure stay.
Status StorePendingDynamicConfig(const ParsedDcSet& set);

// Puts the module's parameters into force. False when it has none.
bool CommitPendingDynamicConfig(uint64_t moduleId);

// Discards the parameters in force whose filter is off.
void RemoveUselessDynamicConfig(const RegistrationTable& registrations);

// Switches off, in a table that is to be published, the filters that take parameters and have none.
void UnregisterUselessDcFilter(RegistrationTable& published);

// The parameters in force, by event. The result is good until they next change.
std::vector<CDynamicConfigFlatbufferBuilder::Event> CreateDcEventVector();

} // namespace orvane
