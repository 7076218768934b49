#include "tdt/detection_json.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <variant>

namespace orvane {
namespace {

// The first alternative stands for an absent member and for every kind that is of no use here.
using Value = std::variant<std::monostate, int64_t, uint64_t, double, std::string>;
using Members = std::map<std::string, Value>;

// Collects the members of the object "detection" while the text is parsed. No document is built, because destroying one
// allocates, and ends the process when that fails.
class MemberCollector final : public nlohmann::json::json_sax_t {
public:
    Members members;

    bool null() override { return Store({}); }
    bool boolean(bool) override { return Store({}); }
    bool binary(binary_t&) override { return Store({}); }
    bool number_integer(int64_t value) override { return Store(value); }
    bool number_unsigned(uint64_t value) override { return Store(value); }
    bool number_float(double value, const std::string&) override { return Store(value); }
    bool string(std::string& value) override { return Store(std::move(value)); }

    bool start_object(size_t) override { return Enter(); }
    bool start_array(size_t) override { return Enter(); }
    bool end_object() override { return Leave(); }
    bool end_array() override { return Leave(); }

    // Of two members with one name the later counts.
    bool key(std::string& name) override
    {
        if (m_depth == 1) {
            m_inDetection = name == "detection";
            if (m_inDetection) {
                members.clear();
            }
        } else if (m_depth == 2 && m_inDetection) {
            m_next = &members[name];
        }
        return true;
    }

    bool parse_error(size_t, const std::string&, const nlohmann::json::exception&) override { return false; }

private:
    bool Store(Value value)
    {
        if (Value* member = std::exchange(m_next, nullptr)) {
            *member = std::move(value);
        }
        return true;
    }

    bool Enter()
    {
        ++m_depth;
        return Store({});
    }

    bool Leave()
    {
        --m_depth;
        return true;
    }

    size_t m_depth = 0;
    bool m_inDetection = false;
    Value* m_next = nullptr; // the member that the next value belongs to
};

template <typename Number>
std::optional<Number> IntegerAs(const Value& value)
{
    if (const auto* number = std::get_if<int64_t>(&value)) {
        return static_cast<Number>(*number);
    }
    if (const auto* number = std::get_if<uint64_t>(&value)) {
        return static_cast<Number>(*number);
    }
    return std::nullopt;
}

std::optional<double> AsDouble(const Value& value)
{
    const auto* number = std::get_if<double>(&value);
    return number ? *number : IntegerAs<double>(value);
}

// A negative number keeps the bits that it has as a signed one. One that no 64 bits hold gives the nearest that they
// do.
std::optional<uint64_t> AsTimestamp(const Value& value)
{
    const auto* number = std::get_if<double>(&value);
    if (!number) {
        return IntegerAs<uint64_t>(value);
    }
    if (*number < 0) {
        return static_cast<int64_t>(std::max(*number, -0x1p63));
    }
    return *number < 0x1p64 ? static_cast<uint64_t>(*number) : UINT64_MAX;
}

} // namespace

std::optional<Detection> ParseDetection(std::string_view text)
{
    MemberCollector collector;
    if (!nlohmann::json::sax_parse(text, &collector)) {
        return std::nullopt;
    }

    Members& members = collector.members;
    auto* processPath = std::get_if<std::string>(&members["process_path"]);
    auto* processName = std::get_if<std::string>(&members["process_name"]);
    auto* profileName = std::get_if<std::string>(&members["profile_name"]);
    const std::optional<uint64_t> start = AsTimestamp(members["start_timestamp"]);
    const std::optional<uint64_t> stop = AsTimestamp(members["stop_timestamp"]);
    const std::optional<double> severity = AsDouble(members["severity"]);
    if (!processPath || !processName || !profileName || !start || !stop || !severity) {
        return std::nullopt;
    }

    return Detection{.processPath = std::move(*processPath),
                     .processName = std::move(*processName),
                     .profileName = std::move(*profileName),
                     .startTimestamp = *start,
                     .stopTimestamp = *stop,
                     .severity = *severity,
                     .processId = IntegerAs<uint32_t>(members["pid"]).value_or(0),
                     .threadId = IntegerAs<uint32_t>(members["tid"]).value_or(0)};
}

} // namespace orvane
