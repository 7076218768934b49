#include "transport/server.h"

#include "foundation/log.h"
#include "foundation/state.h"
#include "transport/client_callbacks.h"

namespace orvane {

void DeliverEvent(EventActionPtr action, const Delivery& delivery)
{
    const bool senderWaits = (action->pReport->ulFlags & EVENT_FLAG_SYNC) != 0;
    const uint32_t error = senderWaits ? 0 : SendVerdict(*action, false, delivery.reply);
    delivery.tracker.Track(*action);

    if (error != 0) {
        if (delivery.immediateReplyFailed) {
            Log(kLogDebug, delivery.function, delivery.immediateReplyFailed, action.get(), error);
        }
        delivery.tracker.NoteReply(*action, error);
        delivery.tracker.NoteRelease(*action);
    } else if (QueueEventItemCallback(ORVANE_EVENT_CLASS_REPORT, action.get())) {
        std::ignore = action.release();
    } else {
        // Logged first, so that the line is there by the time the sender goes on.
        Log(kLogDebug, delivery.function, L"%s", delivery.refused);
        SendVerdict(*action, false, delivery.reply);
    }
}

void JoinServerThread(Thread& thread, const wchar_t* function, const wchar_t* lineEnd)
{
    if (!thread) {
        return;
    }

    const ULONG handle = HandleToULong(thread.Handle());
    const bool inDetach = IsSet(StateFlag::InDetach);
    Log(kLogDebug, function, L"Waiting for server thread[%X] %d:%d", handle, 0, kServerStopMs / 1000);
    if (inDetach) {
        Log(kLogDebug, function, L"***Wait for server thread [%x] in DLL_PROCESS_DETACH!%s", handle, lineEnd);
    }

    if (!thread.Join(kServerStopMs)) {
        // Logged first: the thread may take the log's lock with it.
        if (inDetach) {
            Log(kLogDebug, function, L"***Terminate server thread [%x] in DLL_PROCESS_DETACH!%s", handle, lineEnd);
        } else {
            Log(kLogDebug, function, L"Server thread [%x] is busy! Force terminate it!", handle);
        }
        thread.Terminate();
    }
    thread.Close();
}

} // namespace orvane
