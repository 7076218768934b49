#include "tdt/notification.h"

#include "foundation/guard.h"
#include "foundation/log.h"
#include "foundation/state.h"
#include "schemas/tdt_module_generated.h"
#include "tdt/detection.h"

#include <atomic>

namespace orvane {
namespace {

constexpr auto kName = L"my_notify_callback";

constexpr int32_t kDebugLogType = 0;
constexpr int32_t kNotificationType = 1;
constexpr uint32_t kDetectionCode = 1;

constexpr uint32_t kLevelBySeverity[] = {kLogData, kLogDebug, kLogDebug, kLogAlert, kLogError, kLogCritical};

std::atomic<uint32_t> g_notifications;
thread_local uint32_t g_notificationsOfThread;

void notification_debuglog(const QnTDT::DebugLog& line)
{
    const uint32_t severity = line.severity();
    if (const auto* text = line.text(); text && severity < std::size(kLevelBySeverity)) {
        Log(kLevelBySeverity[severity], L"[TDT]", 0, L"notification_debuglog", L"%hs", text->c_str());
    }
}

// Gives the text of a detection, and nothing for any other notification.
std::string_view ReadNotification(const QnTDT::Notification& notification)
{
    const uint32_t code = notification.code();
    Log(kLogDebug, kName, L"[TDT] Notify Callback: %d", code);

    const auto* data = notification.data();
    if (!data) {
        return {};
    }
    if (code == kDetectionCode) {
        return data->c_str();
    }
    Log(kLogDebug, kName, L"(%Id): %hs", size_t{data->size()}, data->c_str());
    return {};
}

void HandleNotification(int32_t type, const uint8_t* buffer)
{
    // The buffer comes without a size, so it cannot be verified.
    std::string detection;
    bool isDetection = false;
    const Fault fault = Guarded([&] {
        if (type == kDebugLogType) {
            notification_debuglog(*flatbuffers::GetRoot<QnTDT::DebugLog>(buffer));
        } else if (type == kNotificationType) {
            const std::string_view text = ReadNotification(*flatbuffers::GetRoot<QnTDT::Notification>(buffer));
            isDetection = text.data() != nullptr;
            detection.resize(text.size());
            text.copy(detection.data(), text.size());
        }
    });

    if (fault) {
        Log(kLogError, kName, L"Notification of type %d cannot be read: 0x%x", type, fault.code);
    } else if (isDetection && !IsSet(StateFlag::InDetach)) {
        // A client that is unloading the library could not release a report any more.
        WrapAndSendTDTEventReport(detection);
    }
}

} // namespace

void my_notify_callback(int32_t type, const uint8_t* buffer) noexcept
{
    if (!buffer) {
        return;
    }
    ++g_notifications;
    ++g_notificationsOfThread;
    CatchAll([=] { HandleNotification(type, buffer); });
    --g_notificationsOfThread;
    --g_notifications;
}

bool IsInsideNotification()
{
    return g_notificationsOfThread != 0;
}

bool AwaitNotifications(DWORD timeoutMs)
{
    // Polling leaves a notification nothing to do once it has counted itself out. A module that has stopped properly
    // has none under way, so there is rarely any wait.
    const DWORD start = GetTickCount();
    while (g_notifications != 0) {
        if (IsInsideNotification() || GetTickCount() - start > timeoutMs) {
            return false;
        }
        Sleep(1);
    }
    return true;
}

} // namespace orvane
