#include "health/wmi_event.h"

#include "foundation/log.h"
#include "health/com_owners.h"
#include "transport/integration_report.h"

#include <optional>

namespace orvane {
namespace {

using Varo::WmiEventKind;

// Nothing for a property that is missing or of another type.
std::optional<std::wstring> ReadString(IWbemClassObject& object, const wchar_t* property)
{
    Variant value;
    if (FAILED(object.Get(property, 0, &value, nullptr, nullptr)) || value.vt != VT_BSTR) {
        return std::nullopt;
    }
    return value.bstrVal ? value.bstrVal : L"";
}

bool ReadTarget(IWbemClassObject& event, const wchar_t* property, Variant& target, const wchar_t* function)
{
    const HRESULT result = event.Get(property, 0, &target, nullptr, nullptr);
    if (FAILED(result)) {
        Log(kLogError, function, L"TargetInstance fail: 0x%x\n", result);
    }
    return SUCCEEDED(result);
}

ComPtr<IWbemClassObject> AsObject(const Variant& value)
{
    ComPtr<IWbemClassObject> object;
    if (value.vt == VT_UNKNOWN && value.punkVal) {
        value.punkVal->QueryInterface(IID_IWbemClassObject, reinterpret_cast<void**>(object.Put()));
    }
    return object;
}

bool ReadClassName(const ComPtr<IWbemClassObject>& object, WmiEventRecord& record)
{
    std::optional<std::wstring> name = object ? ReadString(*object.Get(), L"__CLASS") : std::nullopt;
    if (name) {
        record.className = std::move(*name);
    }
    return name.has_value();
}

// The filter bits that are switched on and ask for the record's kind.
uint64_t MatchingFilters(const WmiEventRecord& record)
{
    switch (record.kind) {
    case WmiEventKind::OtherInstance:
        return record.filterMask & WMI_FILTER_ALL_INSTANCES;
    case WmiEventKind::ClassCreated:
        return record.filterMask & WMI_FILTER_CLASS_CREATED;
    case WmiEventKind::ClassModified:
        return record.filterMask & WMI_FILTER_CLASS_MODIFIED;
    default:
        return record.filterMask & (WMI_FILTER_ALL_INSTANCES | WMI_FILTER_SUBSCRIPTIONS);
    }
}

using TextOffset = flatbuffers::Offset<flatbuffers::Vector<uint16_t>>;

TextOffset CreateText(flatbuffers::FlatBufferBuilder& builder, const std::wstring& text)
{
    return builder.CreateVector(reinterpret_cast<const uint16_t*>(text.c_str()), text.size() + 1);
}

TextOffset CreateOptionalText(flatbuffers::FlatBufferBuilder& builder, const std::wstring& text)
{
    return text.empty() ? TextOffset() : CreateText(builder, text);
}

// The order of these calls fixes the payload's bytes, and differs from that of the generated Create functions.
void BuildPayload(flatbuffers::FlatBufferBuilder& builder, uint32_t eventId, const WmiEventRecord& record)
{
    const TextOffset wmiNamespace = CreateText(builder, record.wmiNamespace);
    const TextOffset className = CreateText(builder, record.className);
    const TextOffset objectText = CreateText(builder, record.objectText);
    const TextOffset filterName = CreateOptionalText(builder, record.filterName);
    const TextOffset consumerName = CreateOptionalText(builder, record.consumerName);
    const TextOffset path = CreateOptionalText(builder, record.path);

    Varo::WmiDetectionBuilder detection(builder);
    detection.add_kind(record.kind);
    detection.add_wmi_namespace(wmiNamespace);
    detection.add_class_name(className);
    detection.add_filter_name(filterName);
    detection.add_consumer_name(consumerName);
    detection.add_path(path);
    detection.add_object_text(objectText);
    const auto wmi = detection.Finish();

    Varo::IntegrationEventBuilder root(builder);
    root.add_wmi(wmi);
    root.add_event_id(eventId);
    root.add_timestamp(IntegrationTimestamp());
    builder.Finish(root.Finish());
}

} // namespace

bool UpdataData(WmiEventRecord& record)
{
    constexpr auto kName = L"UpdataData";

    Variant target;
    if (!ReadTarget(record.event, L"TargetInstance", target, kName)) {
        return false;
    }
    const ComPtr<IWbemClassObject> instance = AsObject(target);
    if (!ReadClassName(instance, record)) {
        return false;
    }

    if (std::optional<std::wstring> path = ReadString(*instance.Get(), L"__PATH")) {
        record.path = std::move(*path);
    } else {
        Log(kLogDebug, kName, L"Query PATH fail\n");
    }

    const auto read = [&](const wchar_t* property) { return ReadString(*instance.Get(), property).value_or(L""); };
    if (record.className == L"__FilterToConsumerBinding") {
        record.kind = WmiEventKind::FilterToConsumerBinding;
        record.filterName = read(L"Filter");
        record.consumerName = read(L"Consumer");
    } else if (record.className == L"ActiveScriptEventConsumer" || record.className == L"CommandLineEventConsumer") {
        record.kind = WmiEventKind::EventConsumer;
        record.consumerName = read(L"Name");
    } else if (record.className == L"__EventFilter") {
        record.kind = WmiEventKind::EventFilter;
        record.filterName = read(L"Name");
    } else {
        record.kind = WmiEventKind::OtherInstance;
    }
    return MatchingFilters(record) != 0;
}

bool UpdataData_ClassOperation(WmiEventRecord& record)
{
    constexpr auto kName = L"UpdataData_ClassOperation";

    const std::optional<std::wstring> operation = ReadString(record.event, L"__CLASS");
    if (!operation) {
        Log(kLogError, kName, L"Get Operation Class fail");
        return false;
    }
    if (operation == L"__ClassCreationEvent") {
        record.kind = WmiEventKind::ClassCreated;
    } else if (operation == L"__ClassModificationEvent") {
        record.kind = WmiEventKind::ClassModified;
    } else {
        Log(kLogError, kName, L"Not support type: %ws", operation->c_str());
        return false;
    }

    Variant target;
    if (MatchingFilters(record) == 0 || !ReadTarget(record.event, L"TargetClass", target, kName)) {
        return false;
    }
    return target.vt != VT_UNKNOWN || ReadClassName(AsObject(target), record);
}

HeapPtr<EventReport> wrap_event_report(uint32_t eventId, const WmiEventRecord& record)
{
    const auto build = [&record](uint32_t id, flatbuffers::FlatBufferBuilder& builder) {
        BuildPayload(builder, id, record);
        return true;
    };
    return CommonWrapEventReport(eventId, 0, MatchingFilters(record), build, L"wrap_event_report");
}

} // namespace orvane
