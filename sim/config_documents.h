// The documents of the dynamic configuration as peers write and read them: by vtable offsets, without the schema.
#pragma once

#include "sim/bytes.h"

#include <optional>
#include <string>

namespace sim {

// A field without a value is absent from the document.

struct MemRange {
    std::optional<std::string> name;
    std::optional<uint64_t> start;
    std::optional<uint64_t> end;

    bool operator==(const MemRange&) const = default;
};

struct DcFilter {
    std::optional<uint64_t> bit;
    std::optional<uint8_t> type;
    std::optional<std::vector<std::string>> strings; // type 1
    std::optional<std::vector<MemRange>> ranges;     // type 2
    bool hasConfig = true;                           // the table that holds the list

    bool operator==(const DcFilter&) const = default;
};

struct DcEvent {
    std::optional<uint32_t> id;
    std::optional<std::vector<DcFilter>> filters;

    bool operator==(const DcEvent&) const = default;
};

using DcEvents = std::vector<DcEvent>;

// The two events that take parameters, each with its one filter.
DcEvent OpenDeviceEvent(std::optional<std::vector<std::string>> strings);
DcEvent ReadMemoryEvent(std::optional<std::vector<MemRange>> ranges);

Bytes WriteDcSet(std::optional<uint64_t> moduleId, const std::optional<DcEvents>& events);

struct Event2Config {
    std::vector<Bytes> setupConfigs; // 32 bytes each
    std::optional<DcEvents> events;
    std::optional<uint64_t> lsassPid;

    [[nodiscard]] uint64_t SpecialFilter(uint32_t eventId) const
    {
        return Peek<uint64_t>(setupConfigs.at(eventId), 24);
    }
};

Event2Config ReadEvent2Config(const Bytes& document);

} // namespace sim
