// Reads a client's DcSet document, and writes filter parameters into an Event2Config document.
#pragma once

#include "foundation/status.h"
#include "schemas/dynamic_config_generated.h"

#include <span>
#include <vector>

namespace orvane {

// The parameters of one filter, copied out of their document.
using DynamicConfigFilterT = Varo::DcFilterT;

enum class DcStatus {
    Success,
    Malformed, // the buffer does not verify, or lacks a field that it must have
    Empty,
};

Status _DcParseStatusToStatus(DcStatus status);

// Empty for an unknown event ID.
const char* EventIdName(uint32_t eventId);

// Points into the buffer that it was parsed from.
struct ParsedDcSet {
    struct Event {
        uint32_t eventId;
        std::vector<const Varo::DcFilter*> filters;
    };

    uint64_t moduleId;
    std::vector<Event> events;
};

class CDynamicConfigFlatbufferParser {
public:
    // The buffer must be aligned to 8 bytes and must not change. A filter's parameters are verified only when their
    // type is a known one.
    static DcStatus ParseDcSet(std::span<const uint8_t> buffer, ParsedDcSet& result);

private:
    static DcStatus ParseDcEventVec(const Varo::DcSet& set, std::vector<ParsedDcSet::Event>& events);
    static DcStatus ParseDcEvent(const Varo::DcEvent& event, ParsedDcSet::Event& result);
    static DcStatus ParseDcFilter(const Varo::DcFilter& filter);
};

class CDynamicConfigFlatbufferBuilder {
public:
    struct Event {
        uint32_t eventId;
        std::vector<const DynamicConfigFilterT*> filters;
    };
    using EventVector = flatbuffers::Offset<flatbuffers::Vector<flatbuffers::Offset<Varo::DcEvent>>>;

    static DcStatus CreateFlatDcEventVector(flatbuffers::FlatBufferBuilder& builder, std::span<const Event> events,
                                            EventVector& result);

private:
    static DcStatus CreateFlatDcEvent(flatbuffers::FlatBufferBuilder& builder, const Event& event,
                                      flatbuffers::Offset<Varo::DcEvent>& result);
    static DcStatus CreateFlatDcFilter(flatbuffers::FlatBufferBuilder& builder, const DynamicConfigFilterT* filter,
                                       flatbuffers::Offset<Varo::DcFilter>& result);
};

} // namespace orvane
