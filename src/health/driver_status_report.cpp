#include "health/driver_status_report.h"

#include "foundation/driver_registry.h"
#include "foundation/guard.h"
#include "foundation/json_owner.h"
#include "foundation/load_order.h"
#include "health/driver_status.h"

#include <orvane/commands.h>

namespace orvane {
namespace {

using nlohmann::json;

[[gnu::init_priority(load_order::kDriverStatusReport)]] DriverStatusReport g_driverStatusReport;

Status CopyAsWide(std::string_view text, wchar_t* buffer, uint64_t& sizeBytes)
{
    // No byte of UTF-8 makes more than one character.
    const uint64_t needed = (text.size() + 1) * sizeof(wchar_t);
    if (!buffer || sizeBytes < needed) {
        sizeBytes = needed;
        return QNCE_ERROR_BUFFER_TOO_SMALL;
    }
    const int bytes = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, buffer, bytes + 1);
    if (length == 0) {
        return QNCE_ERROR_FAILED;
    }
    buffer[length] = L'\0';
    return QNCE_SUCCESS;
}

} // namespace

DriverStatusReport& DriverStatusReport::Instance()
{
    return g_driverStatusReport;
}

Status DriverStatusReport::Build(wchar_t* buffer, uint64_t& sizeBytes)
{
    const ScopedLock lock(m_lock);

    const std::string text = CatchAll({}, [&] { return Compose(); });
    if (text.empty()) {
        return QNCE_ERROR_FAILED;
    }

    // Guarded, because a fault on the caller's memory that the caller caught would leave the lock held.
    Status status = QNCE_ERROR_FAILED;
    if (!Guarded([&] { status = CopyAsWide(text, buffer, sizeBytes); }) && status == QNCE_SUCCESS) {
        ClearReported();
    }
    return status;
}

bool DriverStatusReport::Watched::Observe(const json& value)
{
    std::string seen = value.dump();
    due |= seen != lastSeen;
    lastSeen = std::move(seen);
    return due;
}

void DriverStatusReport::ReadToleratedFail(json& data)
{
    char text[20] = {};
    if (GetParaRegValueString("ToleratedFail", text)) {
        data["DriverStartToleratedFail"] = text;
    }
}

std::string DriverStatusReport::Compose()
{
    JsonOwner root;

    json& data = (*root)["Data"] = json::object();
    ReadToleratedFail(data);
    if (!m_data.Observe(data)) {
        data.clear();
    }

    JsonOwner status;
    if (!CGenerateDriverStatus::JsonObject(ORVANE_DRIVER_VARO, *status)) {
        return {};
    }
    if (m_driverStatus.Observe(*status)) {
        (*root)["DriverStatus"].swap(*status);
    }
    return root->dump();
}

void DriverStatusReport::ClearReported()
{
    m_data.due = false;
    m_driverStatus.due = false;
}

} // namespace orvane
