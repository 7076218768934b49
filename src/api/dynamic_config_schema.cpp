#include "api/dynamic_config_schema.h"

#include "foundation/log.h"

#include <orvane/event_config.h>

namespace orvane {
namespace {

using flatbuffers::IsFieldPresent;

constexpr const char* EventIdNameTable[] = {
    "WMISubScription",
    "WMIDefault",
    "COPYFILE",
    "MOVEFILE",
    "DELETEFILE",
    "URLDOWNLOADTOFILE",
    "LOADLIBRARYNOTIFY",
    "GETCLIPBOARDDATA",
    "GETKEYBOARDSTATE",
    "GETKEYSTATE",
    "GETASYNCKEYSTATE",
    "ADDCLIPBOARDFORMATLISTENER",
    "SETCLIPBOARDVIEWER",
    "EVTLOG_WMIACTIVITY",
    "SETINFORMATIONTHREAD",
    "LOGONUSER",
    "DUPLICATETOKEN",
    "CREATEPROCESSWITHTOKEN",
    "ENUMERATEKEY",
    "ENCRYPTFILE",
    "READCONSOLE",
    "CREATECOMPATIBLEBITMAP",
    "COCREATEINSTANCE",
    "LOOKUPACCOUNTSID",
    "CREATETOOLHELP32SNAPSHOT",
    "DEVICEIOCONTROLFILE",
    "BITBLT",
    "StretchBlt",
    "WSAIOCTL",
    "GETADAPTERSADDRESSES",
    "GETIPNETTABLE",
    "PROTECTVIRTUALMEMORY",
    "OPENDEVICE",
    "READVIRTUALMEMORY",
    "TDTREPORT",
    "HW_BREAKPOINT_HIT",
};
static_assert(std::size(EventIdNameTable) == EVENT_ID_COUNT);

DcStatus Refuse(DcStatus status, const wchar_t* function, const wchar_t* message)
{
    Log(kLogError, function, L"%s", message);
    return status;
}

} // namespace

Status _DcParseStatusToStatus(DcStatus status)
{
    switch (status) {
    case DcStatus::Success:
        return QNCE_SUCCESS;
    case DcStatus::Malformed:
        return QNCE_ERROR_DC_PARSE;
    case DcStatus::Empty:
        return QNCE_ERROR_INVALID_PARAMETER;
    }
    return QNCE_ERROR_FAILED;
}

const char* EventIdName(uint32_t eventId)
{
    return eventId < EVENT_ID_COUNT ? EventIdNameTable[eventId] : "";
}

DcStatus CDynamicConfigFlatbufferParser::ParseDcSet(std::span<const uint8_t> buffer, ParsedDcSet& result)
{
    constexpr auto kName = L"CDynamicConfigFlatbufferParser::ParseDcSet";

    if (buffer.size() >= FLATBUFFERS_MAX_BUFFER_SIZE ||
        !flatbuffers::Verifier(buffer.data(), buffer.size()).VerifyBuffer<Varo::DcSet>()) {
        return Refuse(DcStatus::Malformed, kName, L"ParseDcSet can not verify the buffer\n");
    }
    const auto* set = flatbuffers::GetRoot<Varo::DcSet>(buffer.data());

    if (!IsFieldPresent(set, Varo::DcSet::VT_MODULEID)) {
        return Refuse(DcStatus::Malformed, kName, L"ParseDcSet can not find the ModuleID field\n");
    }
    result.moduleId = set->ModuleID();
    Log(kLogDebug, kName, L"ParseDcSet for Module: %d\n", result.moduleId);

    if (!set->Events()) {
        return Refuse(DcStatus::Malformed, kName, L"ParseDcSet can not find the Events field\n");
    }
    return ParseDcEventVec(*set, result.events);
}

DcStatus CDynamicConfigFlatbufferParser::ParseDcEventVec(const Varo::DcSet& set,
                                                         std::vector<ParsedDcSet::Event>& events)
{
    Log(kLogDebug, L"CDynamicConfigFlatbufferParser::ParseDcEventVec", L"ParseDcEventVec Events size: %d\n",
        set.Events()->size());
    for (const Varo::DcEvent* event : *set.Events()) {
        if (const DcStatus status = ParseDcEvent(*event, events.emplace_back()); status != DcStatus::Success) {
            return status;
        }
    }
    return DcStatus::Success;
}

DcStatus CDynamicConfigFlatbufferParser::ParseDcEvent(const Varo::DcEvent& event, ParsedDcSet::Event& result)
{
    constexpr auto kName = L"CDynamicConfigFlatbufferParser::ParseDcEvent";

    if (!IsFieldPresent(&event, Varo::DcEvent::VT_EVENTID)) {
        return Refuse(DcStatus::Malformed, kName, L"ParseDcEvent can not find the EventID field\n");
    }
    result.eventId = event.EventID();
    Log(kLogDebug, kName, L"ParseDcEvent for Event: %d\n", result.eventId);

    if (!event.Filters()) {
        return Refuse(DcStatus::Malformed, kName, L"ParseDcEvent can not find the Filters field\n");
    }
    Log(kLogDebug, kName, L"ParseDcEvent Filters size: %d\n", event.Filters()->size());

    for (const Varo::DcFilter* filter : *event.Filters()) {
        if (const DcStatus status = ParseDcFilter(*filter); status != DcStatus::Success) {
            return status;
        }
        result.filters.push_back(filter);
    }
    return DcStatus::Success;
}

DcStatus CDynamicConfigFlatbufferParser::ParseDcFilter(const Varo::DcFilter& filter)
{
    constexpr auto kName = L"CDynamicConfigFlatbufferParser::ParseDcFilter";

    if (!IsFieldPresent(&filter, Varo::DcFilter::VT_SPECIALFILTER)) {
        return Refuse(DcStatus::Malformed, kName, L"ParseDcFilter can not find the SpecialFilter field\n");
    }
    Log(kLogDebug, kName, L"ParseDcFilter for SpecialFilter: %x\n", filter.SpecialFilter());

    if (!IsFieldPresent(&filter, Varo::DcFilter::VT_DYNAMICCONFIG_TYPE)) {
        return Refuse(DcStatus::Malformed, kName, L"ParseDcFilter can not find the DynamicConfig_type field\n");
    }
    Log(kLogDebug, kName, L"ParseDcFilter for DynamicConfig_type: %d\n", static_cast<int>(filter.DynamicConfig_type()));

    if (!filter.DynamicConfig()) {
        return Refuse(DcStatus::Malformed, kName, L"ParseDcFilter can not find the DynamicConfig field\n");
    }
    return DcStatus::Success;
}

DcStatus CDynamicConfigFlatbufferBuilder::CreateFlatDcEventVector(flatbuffers::FlatBufferBuilder& builder,
                                                                  std::span<const Event> events, EventVector& result)
{
    if (events.empty()) {
        return Refuse(DcStatus::Empty, L"CDynamicConfigFlatbufferBuilder::CreateFlatDcEventVector",
                      L"CreateFlatDcEventVector: vecDcEvents is empty\n");
    }

    std::vector<flatbuffers::Offset<Varo::DcEvent>> tables;
    for (const Event& event : events) {
        if (const DcStatus status = CreateFlatDcEvent(builder, event, tables.emplace_back());
            status != DcStatus::Success) {
            return status;
        }
    }
    result = builder.CreateVector(tables);
    return DcStatus::Success;
}

DcStatus CDynamicConfigFlatbufferBuilder::CreateFlatDcEvent(flatbuffers::FlatBufferBuilder& builder, const Event& event,
                                                            flatbuffers::Offset<Varo::DcEvent>& result)
{
    if (event.filters.empty()) {
        return Refuse(DcStatus::Empty, L"CDynamicConfigFlatbufferBuilder::CreateFlatDcEvent",
                      L"CreateFlatDcEvent: vecFilters is empty\n");
    }

    std::vector<flatbuffers::Offset<Varo::DcFilter>> tables;
    for (const DynamicConfigFilterT* filter : event.filters) {
        if (const DcStatus status = CreateFlatDcFilter(builder, filter, tables.emplace_back());
            status != DcStatus::Success) {
            return status;
        }
    }
    const auto filters = builder.CreateVector(tables);

    Varo::DcEventBuilder table(builder);
    table.add_EventID(event.eventId);
    table.add_Filters(filters);
    result = table.Finish();
    return DcStatus::Success;
}

DcStatus CDynamicConfigFlatbufferBuilder::CreateFlatDcFilter(flatbuffers::FlatBufferBuilder& builder,
                                                             const DynamicConfigFilterT* filter,
                                                             flatbuffers::Offset<Varo::DcFilter>& result)
{
    constexpr auto kName = L"CDynamicConfigFlatbufferBuilder::CreateFlatDcFilter";

    if (!filter) {
        return Refuse(DcStatus::Empty, kName, L"CreateFlatDcFilter failed: pPackFilter is empty\n");
    }
    if (filter->DynamicConfig.type == Varo::DynamicConfigUnion::NONE) {
        return Refuse(DcStatus::Empty, kName, L"CreateFlatDcFilter failed: DynamicConfigUnion::NONE\n");
    }
    result = Varo::DcFilter::Pack(builder, filter);
    return DcStatus::Success;
}

} // namespace orvane
