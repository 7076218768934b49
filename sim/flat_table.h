// Flatbuffers tables as a peer without our schemas sees them: fields by number.
#pragma once

#include "sim/bytes.h"

#include <flatbuffers/flatbuffers.h>

#include <map>
#include <optional>
#include <string>
#include <variant>

namespace sim {

// A flag is a byte: a bool would also take the string literals.
using FlatField = std::variant<uint8_t, uint32_t, std::string>;

// A finished buffer with these fields in its root table. Zeros are written like any other value.
Bytes MakeFlatTable(const std::map<int, FlatField>& fields);

// Reads a table that is trusted to be well formed. An absent field gives nothing.
class FlatTable {
public:
    explicit FlatTable(const void* buffer) : m_table(flatbuffers::GetRoot<flatbuffers::Table>(buffer)) {}

    template <typename T>
    [[nodiscard]] std::optional<T> Scalar(int field) const
    {
        const uint8_t* value = m_table->GetAddressOf(Slot(field));
        return value ? std::optional(Peek<T>(value, 0)) : std::nullopt;
    }

    [[nodiscard]] std::optional<std::string> Text(int field) const;
    [[nodiscard]] FlatTable Child(int field) const;

    static flatbuffers::voffset_t Slot(int field) { return static_cast<flatbuffers::voffset_t>(4 + 2 * field); }

private:
    const flatbuffers::Table* m_table;
};

} // namespace sim
