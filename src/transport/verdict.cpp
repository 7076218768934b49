#include "transport/verdict.h"

#include "foundation/log.h"
#include "foundation/state.h"

namespace orvane {
namespace {

using SetVerdictFunction = void (*)(EventAction& action, bool block);
using ReleaseFunction = void (*)(EventAction* action);

void SetKernelVerdict(KernelVerdict& verdict, const EventReport& report, bool block)
{
    if (!IsModeSelected(Mode::Kernel)) {
        return;
    }
    verdict.status = block ? kNtAccessDenied : kNtSuccess;
    if (block && report.ulEventType == EVENT_TYPE_PROCESS &&
        (report.Process.ulOperation == PROCESS_OPERATION_OPEN_PROCESS ||
         report.Process.ulOperation == PROCESS_OPERATION_OPEN_THREAD)) {
        verdict.grantedAccess = report.Process.ulGrantedAccess;
    }
}

void _SetVerdictLPC(EventAction& action, bool block)
{
    SetKernelVerdict(action.lpcReply.verdict, *action.pReport, block);
}

void _SetVerdictCommPort(EventAction& action, bool block)
{
    SetKernelVerdict(action.commPortReply.verdict, *action.pReport, block);
}

void _SetVerdictUmSharedMem(EventAction& action, bool block)
{
    action.replyWord = block ? CommandStatus::Block : CommandStatus::Allow;
}

void _SetVerdictIEvent(EventAction& /*action*/, bool /*block*/) {}

constexpr SetVerdictFunction g_SetVerdictFuncTable[kTransportKindCount] = {
    _SetVerdictLPC,
    _SetVerdictCommPort,
    _SetVerdictUmSharedMem,
    _SetVerdictIEvent,
};

// Written under the transport lock, and read without it.
std::atomic<ReplyFunction> g_ReplyFuncTable[kTransportKindCount];
std::atomic<CompleteReplyFunction> g_CompleteReplyFuncTable[kTransportKindCount];

// Where a transport would act before a release. None does.
constexpr ReleaseFunction g_ReleaseFuncTable[kTransportKindCount] = {};

EventAction* ActionOf(const EventReport* report)
{
    return report ? static_cast<EventAction*>(report->pEventAction) : nullptr;
}

} // namespace

void SetReplyFunctions(TransportKind kind, ReplyFunction reply, CompleteReplyFunction complete)
{
    g_CompleteReplyFuncTable[kind] = complete;
    g_ReplyFuncTable[kind] = reply;
}

uint32_t SendVerdict(EventAction& action, bool block, ReplyFunction reply, const ReplyExtension* extension)
{
    AcquireSRWLockExclusive(&action.replyLock);
    const ScopeExit unlock([&] { ReleaseSRWLockExclusive(&action.replyLock); });

    g_SetVerdictFuncTable[action.kind](action, block);
    return reply ? reply(&action, extension) : kNtUnsuccessful;
}

} // namespace orvane

using namespace orvane;

ORVANE_STATUS ORVANE_ReplyEventReport(EventReport* report, BOOL block)
{
    return ORVANE_ReplyEventReportEx(report, block, nullptr);
}

ORVANE_STATUS ORVANE_ReplyEventReportEx(EventReport* report, BOOL block, const ReplyExtension* extension)
{
    if (!IsOrvaneInitialized()) {
        return QNCE_ERROR_NOT_INITIALIZED;
    }
    EventAction* action = ActionOf(report);
    if (!action) {
        return QNCE_ERROR_INVALID_PARAMETER;
    }

    const bool downgraded = block && (report->ulFlags & EVENT_FLAG_BLOCKABLE) == 0;
    if (downgraded) {
        Log(kLogError, L"ORVANE_ReplyEventReportEx",
            L"Try to block a non-blockable event (type: 0x%x, sub: 0x%x:0x%x, option: 0x%x)\n", report->ulEventType,
            static_cast<uint32_t>(report->SubjectProcessId), static_cast<uint32_t>(report->SubjectThreadId),
            report->ulFlags);
    }

    const uint32_t result = SendVerdict(*action, block && !downgraded, g_ReplyFuncTable[action->kind], extension);
    if (const CompleteReplyFunction complete = g_CompleteReplyFuncTable[action->kind]) {
        complete(action, result);
    }

    if (result != 0) {
        SetLastError(result);
        return QNCE_ERROR_FAILED;
    }
    return downgraded ? QNCE_INFO_BLOCK_IGNORED : QNCE_SUCCESS;
}

ORVANE_STATUS ORVANE_ReferenceEventReport(EventReport* report)
{
    EventAction* action = ActionOf(report);
    if (!action) {
        return QNCE_ERROR_INVALID_PARAMETER;
    }
    ReferenceEventAction(action);
    return QNCE_SUCCESS;
}

ORVANE_STATUS ORVANE_ReleaseEventReport(EventReport* report)
{
    EventAction* action = ActionOf(report);
    if (!action) {
        return QNCE_ERROR_INVALID_PARAMETER;
    }
    if (const ReleaseFunction release = g_ReleaseFuncTable[action->kind]) {
        release(action);
    }
    ReleaseEventAction(action);
    return QNCE_SUCCESS;
}
