#include "health/driver_status.h"

#include "driveraccess/control_protocol.h"
#include "foundation/file.h"
#include "foundation/guard.h"
#include "foundation/json_owner.h"
#include "foundation/log.h"
#include "foundation/service.h"
#include "foundation/text.h"
#include "health/safety_net.h"
#include "tdt/adapter.h"

#include <orvane/commands.h>
#include <orvane/tdt.h>

#include <cstring>

namespace orvane {
namespace {

using nlohmann::json;

constexpr auto kUnknownText = "NULL";
constexpr int32_t kUnknownNumber = -1;
constexpr auto kJsonObjectFailure = L"[GetJsonObject] GetJsonObject raise an unknown exception.";

// The fields are named after their members in the document.
struct DriverStatusRecord {
    std::string driver_name;
    std::string driver_version;
    std::string driver_service_status;
    int32_t fail_count = 0;
    int32_t fail_count_threshold = 0;
    int32_t enable_bsod_loop_prevention = 0;
    int32_t auto_reset_second = 0;
    int32_t stop_code = 0;
    std::string reason;
};

const char* _ServiceStateName(uint32_t state)
{
    static constexpr const char* kNames[] = {kUnknownText, "STOPPED",          "START_PENDING", "STOP_PENDING",
                                             "RUNNING",    "CONTINUE_PENDING", "PAUSE_PENDING", "PAUSED"};
    return state < std::size(kNames) ? kNames[state] : kUnknownText;
}

class CQueryDriverStatus {
public:
    virtual ~CQueryDriverStatus() = default;
    virtual void Query(DriverStatusRecord& record) const = 0;

    bool GetJsonObject(json& entry) const;
};

bool CQueryDriverStatus::GetJsonObject(json& entry) const
{
    const bool done = CatchAll([&] {
        DriverStatusRecord record;
        Query(record);
        entry["driver_name"] = record.driver_name;
        entry["driver_version"] = record.driver_version;
        entry["driver_service_status"] = record.driver_service_status;
        entry["fail_count"] = record.fail_count;
        entry["fail_count_threshold"] = record.fail_count_threshold;
        entry["enable_bsod_loop_prevention"] = record.enable_bsod_loop_prevention;
        entry["auto_reset_second"] = record.auto_reset_second;
        entry["stop_code"] = record.stop_code;
        entry["reason"] = record.reason;
    });
    if (!done) {
        Log(kLogError, L"CQueryDriverStatus::GetJsonObject", kJsonObjectFailure);
    }
    return done;
}

class CQueryVaroDriverStatus : public CQueryDriverStatus {
public:
    void Query(DriverStatusRecord& record) const override;

private:
    static std::string QueryDriverVersion();
    static std::string QueryDriverServiceStatus();
    static void QueryReason(DriverStatusRecord& record);
};

void CQueryVaroDriverStatus::Query(DriverStatusRecord& record) const
{
    const auto read = [](const wchar_t* name) {
        uint32_t value = 0;
        return Failed(CUmSafetyNet::GetSafetyNetRegValueDWORD(name, value)) ? kUnknownNumber
                                                                            : static_cast<int32_t>(value);
    };

    record.driver_name = Utf8FromWide(kDriverServiceName);
    record.driver_version = QueryDriverVersion();
    record.driver_service_status = QueryDriverServiceStatus();

    uint32_t failures = 0;
    record.fail_count =
        Failed(CUmSafetyNet::GetFailureCount(failures)) ? kUnknownNumber : static_cast<int32_t>(failures);
    record.fail_count_threshold = read(CUmSafetyNet::kFailureThreshold);
    record.enable_bsod_loop_prevention = read(CUmSafetyNet::kSwitch);
    record.auto_reset_second = read(CUmSafetyNet::kAutoResetSeconds);
    record.stop_code = read(CUmSafetyNet::kStopCode);
    QueryReason(record);
}

std::string CQueryVaroDriverStatus::QueryDriverVersion()
{
    constexpr auto kName = L"CQueryVaroDriverStatus::QueryDriverVersion";

    wchar_t directory[MAX_PATH + 1] = {};
    if (GetSystemDirectoryW(directory, MAX_PATH) == 0) {
        ExpandEnvironmentStringsW(L"%windir%\\system32\\", directory, MAX_PATH);
    }
    std::wstring path = directory;
    if (!path.ends_with(L'\\')) {
        path += L'\\';
    }
    path.append(L"drivers\\").append(kDriverServiceName).append(L".sys");
    Log(kLogTrace, kName, L"[QueryDriverVersion] driver path: %s", path.c_str());

    wchar_t version[kFileVersionChars];
    if (!GetFileVersion(path.c_str(), version)) {
        Log(kLogError, kName, L"[QueryDriverVersion] Get %s file version failed.", path.c_str());
        return kUnknownText;
    }
    return Utf8FromWide(version);
}

std::string CQueryVaroDriverStatus::QueryDriverServiceStatus()
{
    constexpr auto kName = L"CQueryVaroDriverStatus::QueryDriverServiceStatus";

    const std::optional<DWORD> state = QueryServiceNameStatus(kDriverServiceName);
    if (!state) {
        Log(kLogError, kName, L"[QueryDriverServiceStatus] QueryServiceNameStatus failed.");
        return kUnknownText;
    }
    Log(kLogTrace, kName, L"[QueryDriverServiceStatus] Current driver state: 0x%x", *state);
    return _ServiceStateName(*state);
}

void CQueryVaroDriverStatus::QueryReason(DriverStatusRecord& record)
{
    record.reason = Utf8FromWide(CUmSafetyNet::GetSafetyNetRegValueString());
}

class CQueryTdtDriverStatus : public CQueryDriverStatus {
public:
    void Query(DriverStatusRecord& record) const override;
};

void CQueryTdtDriverStatus::Query(DriverStatusRecord& record) const
{
    static constexpr const char* kReasons[] = {"STATUS_SUCCESS", "STATUS_STOPPED_BY_THRESHOLD"};

    // A query that fails still gives the driver's name.
    TDTDriverStatus status = {};
    TDTAdapter_QueryDriverStatus(&status);

    record.driver_name = status.DriverName;
    record.driver_version = status.QnTDTAgentVersion;
    record.driver_service_status = _ServiceStateName(status.ServiceState);
    record.fail_count = static_cast<int32_t>(status.FailCount);
    record.fail_count_threshold = static_cast<int32_t>(status.FailCountThreshold);
    record.enable_bsod_loop_prevention = static_cast<int32_t>(status.BsodLoopPreventionSwitch);
    record.auto_reset_second = static_cast<int32_t>(status.AutoResetSeconds);
    record.stop_code = static_cast<int32_t>(status.StopCode);
    record.reason = status.StopCode < std::size(kReasons) ? kReasons[status.StopCode] : "STATUS_UNKNOWN_ERROR";
}

} // namespace

bool CGenerateDriverStatus::JsonObject(uint32_t flags, json& root)
{
    // An entry fails only for lack of memory, and a document with a hole in it would pass for a true one.
    bool complete = true;
    const bool done = CatchAll([&] {
        json& entries = root["status"] = json::array();
        const auto add = [&](const CQueryDriverStatus& query) {
            complete &= query.GetJsonObject(entries.emplace_back(json::object()));
        };
        if (flags & ORVANE_DRIVER_VARO) {
            add(CQueryVaroDriverStatus());
        }
        if ((flags & ORVANE_DRIVER_TDT) && _IsWindows10OrGreater()) {
            add(CQueryTdtDriverStatus());
        }
        root["count"] = entries.size();
    });
    if (!done) {
        Log(kLogError, L"CGenerateDriverStatus::JsonObject", kJsonObjectFailure);
    }
    return done && complete;
}

Status CGenerateDriverStatus::JsonString(uint32_t flags, void* buffer, uint32_t bufferSize, uint64_t& neededSize)
{
    constexpr auto kName = L"CGenerateDriverStatus::JsonString";

    const std::string text = CatchAll({}, [&] {
        JsonOwner root;
        return JsonObject(flags, *root) ? root->dump() : std::string();
    });
    if (text.empty()) {
        Log(kLogError, kName, L"[JsonString] GenerateJson raise an unknown exception.");
        return QNCE_ERROR_FAILED;
    }

    const auto size = static_cast<uint32_t>(text.size() + 1);
    neededSize = size;
    if (!buffer || size > bufferSize) {
        Log(kLogTrace, kName, L"[JsonString] Buffer size is %d, json size is %d", bufferSize, size);
        return QNCE_ERROR_BUFFER_TOO_SMALL;
    }
    std::memcpy(buffer, text.c_str(), size);
    return QNCE_SUCCESS;
}

} // namespace orvane
