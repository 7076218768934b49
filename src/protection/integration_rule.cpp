// The rule for a hook module's report of a device request that aims at a process.

#include "protection/protected_lists.h"
#include "protection/rules.h"
#include "schemas/integration_event_generated.h"

#include <cstring>
#include <span>

namespace orvane {
namespace {

constexpr uint32_t kDeviceIoControlFileEvent = 25;
constexpr uint64_t kSelfProtectionFilter = 1;

// The object that target_process_id refers to.
struct TargetProcess {
    uint32_t unread;
    uint32_t processId;
};
ORVANE_ASSERT_OFFSET(TargetProcess, processId, 4);

// A place in a flatbuffer that another process wrote. The verifier is of no use for it: it would judge the fields that
// only the hook modules know by our placeholders, and demand an alignment that a report does not give. So each step is
// bounded by itself. One that fails leads nowhere, and so does every step from there.
class PayloadCursor {
public:
    explicit PayloadCursor(std::span<const std::byte> payload) : m_payload(payload) {}

    template <typename T>
    [[nodiscard]] std::optional<T> Read() const
    {
        if (m_position < 0 || static_cast<size_t>(m_position) + sizeof(T) > m_payload.size()) {
            return std::nullopt;
        }
        T value;
        std::memcpy(&value, m_payload.data() + m_position, sizeof(value));
        return value;
    }

    // From a reference to its object.
    [[nodiscard]] PayloadCursor Follow() const { return Skip(Read<flatbuffers::uoffset_t>().value_or(0)); }

    // From a table to one of its fields.
    [[nodiscard]] PayloadCursor Field(flatbuffers::voffset_t field) const
    {
        const PayloadCursor vtable = Skip(-int64_t{Read<flatbuffers::soffset_t>().value_or(0)});
        const bool listed = field < vtable.Read<flatbuffers::voffset_t>().value_or(0);
        return Skip(listed ? vtable.Skip(field).Read<flatbuffers::voffset_t>().value_or(0) : 0);
    }

private:
    // A distance of 0 stands for something that is absent.
    [[nodiscard]] PayloadCursor Skip(int64_t distance) const
    {
        PayloadCursor next = *this;
        next.m_position = distance != 0 && m_position >= 0 ? m_position + distance : -1;
        return next;
    }

    std::span<const std::byte> m_payload;
    int64_t m_position = 0; // negative for nowhere
};

// Empty when the offsets lead out of the report.
std::span<const std::byte> PayloadOf(const EventReport& report)
{
    const std::span bytes(reinterpret_cast<const std::byte*>(&report), report.ulLength);
    const size_t start = size_t{report.ulDataOffset} + report.Integration.ulFlatbufferOffset;
    return bytes.subspan(std::min(start, bytes.size()));
}

} // namespace

bool ProtectionCheck_Integration(const EventReport& report)
{
    constexpr auto kName = L"ProtectionCheck_Integration( )";

    if (report.Integration.ulEventId != kDeviceIoControlFileEvent ||
        report.Integration.ullFilterBits != kSelfProtectionFilter) {
        return false;
    }

    const PayloadCursor root = PayloadCursor(PayloadOf(report)).Follow();
    const auto type = root.Field(Varo::IntegrationEvent::VT_HOOK_EVENT_TYPE).Read<Varo::HookEvent>();
    const PayloadCursor event = root.Field(Varo::IntegrationEvent::VT_HOOK_EVENT).Follow();
    if (type != Varo::HookEvent::DeviceIoControlEvent || !event.Read<flatbuffers::soffset_t>()) {
        return false;
    }

    const auto target = event.Field(Varo::DeviceIoControlEvent::VT_TARGET_PROCESS_ID).Follow().Read<TargetProcess>();
    if (!target) {
        Log(kLogData, kName, L"TargetProcessId is not present in event report, subject PID: %d",
            static_cast<uint32_t>(report.SubjectProcessId));
        return false;
    }
    if (!FindProtectedProcess(target->processId)) {
        Log(kLogData, kName, L"PID: %d is not matched self-protect.", target->processId);
        return false;
    }
    return true;
}

} // namespace orvane
