#include "sim/flat_table.h"

#include <stdexcept>

namespace sim {

Bytes MakeFlatTable(const std::map<int, FlatField>& fields)
{
    flatbuffers::FlatBufferBuilder builder;
    builder.ForceDefaults(true);

    std::map<int, flatbuffers::Offset<flatbuffers::String>> strings;
    for (const auto& [field, value] : fields) {
        if (const auto* text = std::get_if<std::string>(&value)) {
            strings[field] = builder.CreateString(*text);
        }
    }

    const flatbuffers::uoffset_t start = builder.StartTable();
    for (const auto& [field, value] : fields) {
        if (const auto* flag = std::get_if<uint8_t>(&value)) {
            builder.AddElement<uint8_t>(FlatTable::Slot(field), *flag, 0);
        } else if (const auto* number = std::get_if<uint32_t>(&value)) {
            builder.AddElement<uint32_t>(FlatTable::Slot(field), *number, 0);
        } else {
            builder.AddOffset(FlatTable::Slot(field), strings[field]);
        }
    }
    builder.Finish(flatbuffers::Offset<flatbuffers::Table>(builder.EndTable(start)));
    return CopyOf(builder.GetBufferPointer(), builder.GetSize());
}

std::optional<std::string> FlatTable::Text(int field) const
{
    const auto* text = m_table->GetPointer<const flatbuffers::String*>(Slot(field));
    return text ? std::optional(text->str()) : std::nullopt;
}

FlatTable FlatTable::Child(int field) const
{
    // A field that refers to a table holds an offset from itself, just as the start of a buffer does.
    const uint8_t* reference = m_table->GetAddressOf(Slot(field));
    if (!reference) {
        throw std::runtime_error("no table in field " + std::to_string(field));
    }
    return FlatTable(reference);
}

} // namespace sim
