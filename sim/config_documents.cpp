#include "sim/config_documents.h"

#include <flatbuffers/flatbuffers.h>

#include <array>

namespace sim {
namespace {

using Builder = flatbuffers::FlatBufferBuilder;
using flatbuffers::Table;
using Offset = flatbuffers::Offset<void>;

// Scalars and offsets, in the order of their vtable slots.
template <typename... Fields>
Offset WriteTable(Builder& builder, const Fields&... fields)
{
    const auto start = builder.StartTable();
    flatbuffers::voffset_t slot = 2;
    const auto add = [&]<typename Field>(const Field& field) {
        slot += 2;
        if constexpr (std::is_same_v<Field, Offset>) {
            builder.AddOffset(slot, field);
        } else if (field) {
            builder.AddElement(slot, *field);
        }
    };
    (add(fields), ...);
    return builder.EndTable(start);
}

Offset Write(Builder& builder, const std::string& text)
{
    return builder.CreateString(text).Union();
}

Offset Write(Builder& builder, const MemRange& range);
Offset Write(Builder& builder, const DcFilter& filter);
Offset Write(Builder& builder, const DcEvent& event);

template <typename Item>
Offset Write(Builder& builder, const std::optional<std::vector<Item>>& items)
{
    if (!items) {
        return 0;
    }
    std::vector<Offset> offsets;
    for (const Item& item : *items) {
        offsets.push_back(Write(builder, item));
    }
    return builder.CreateVector(offsets).Union();
}

Offset Write(Builder& builder, const MemRange& range)
{
    return WriteTable(builder, range.name ? Write(builder, *range.name) : 0, range.start, range.end);
}

Offset Write(Builder& builder, const DcFilter& filter)
{
    const Offset list = filter.strings ? Write(builder, filter.strings) : Write(builder, filter.ranges);
    return WriteTable(builder, filter.bit, filter.type, filter.hasConfig ? WriteTable(builder, list) : 0);
}

Offset Write(Builder& builder, const DcEvent& event)
{
    return WriteTable(builder, event.id, Write(builder, event.filters));
}

template <typename Scalar>
std::optional<Scalar> ReadScalar(const Table& table, flatbuffers::voffset_t slot)
{
    return table.CheckField(slot) ? std::optional(table.GetField<Scalar>(slot, 0)) : std::nullopt;
}

template <typename Stored, typename Item>
std::optional<std::vector<Item>> ReadVector(const Table& table, flatbuffers::voffset_t slot,
                                            Item (*read)(const Stored&))
{
    const auto* stored = table.GetPointer<const flatbuffers::Vector<flatbuffers::Offset<Stored>>*>(slot);
    if (!stored) {
        return std::nullopt;
    }
    std::vector<Item> items;
    for (const Stored* item : *stored) {
        items.push_back(read(*item));
    }
    return items;
}

std::string ReadString(const flatbuffers::String& text)
{
    return text.str();
}

MemRange ReadRange(const Table& table)
{
    const auto* name = table.GetPointer<const flatbuffers::String*>(4);
    return {name ? std::optional(name->str()) : std::nullopt, ReadScalar<uint64_t>(table, 6),
            ReadScalar<uint64_t>(table, 8)};
}

DcFilter ReadFilter(const Table& table)
{
    const auto* config = table.GetPointer<const Table*>(8);
    DcFilter filter = {ReadScalar<uint64_t>(table, 4), ReadScalar<uint8_t>(table, 6), {}, {}, config != nullptr};
    if (config && filter.type == 1) {
        filter.strings = ReadVector(*config, 4, ReadString);
    } else if (config) {
        filter.ranges = ReadVector(*config, 4, ReadRange);
    }
    return filter;
}

DcEvent ReadEvent(const Table& table)
{
    return {ReadScalar<uint32_t>(table, 4), ReadVector(table, 6, ReadFilter)};
}

} // namespace

DcEvent OpenDeviceEvent(std::optional<std::vector<std::string>> strings)
{
    return {32, std::vector<DcFilter>{{.bit = 1, .type = 1, .strings = std::move(strings)}}};
}

DcEvent ReadMemoryEvent(std::optional<std::vector<MemRange>> ranges)
{
    return {33, std::vector<DcFilter>{{.bit = 1, .type = 2, .ranges = std::move(ranges)}}};
}

Bytes WriteDcSet(std::optional<uint64_t> moduleId, const std::optional<DcEvents>& events)
{
    Builder builder;
    builder.Finish(WriteTable(builder, moduleId, Write(builder, events)));
    return CopyOf(builder.GetBufferPointer(), builder.GetSize());
}

Event2Config ReadEvent2Config(const Bytes& document)
{
    using SetupConfig = std::array<uint64_t, 4>;

    const Table& root = *flatbuffers::GetRoot<Table>(&document.at(0));
    Event2Config config = {.events = ReadVector(root, 6, ReadEvent)};
    if (const auto* entries = root.GetPointer<const flatbuffers::Vector<const SetupConfig*>*>(4)) {
        for (const SetupConfig* entry : *entries) {
            config.setupConfigs.push_back(CopyOf(entry, sizeof(*entry)));
        }
    }
    if (const auto* processInfo = root.GetPointer<const Table*>(8)) {
        config.lsassPid = ReadScalar<uint64_t>(*processInfo, 4);
    }
    return config;
}

} // namespace sim
