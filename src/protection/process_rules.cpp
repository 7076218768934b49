// The rules for events that aim at a process: opening it or one of its threads, and hooked calls on it.

#include "foundation/process.h"
#include "foundation/state.h"
#include "protection/protected_lists.h"
#include "protection/rules.h"
#include "protection/service_host.h"

#include <algorithm>

namespace orvane {
namespace {

constexpr uint32_t kProcessSetLimitedInformation = 0x2000;

struct OpenRule {
    uint32_t operation;
    uint32_t dangerousAccess;
    const wchar_t* name;
};

constexpr OpenRule kOpenRules[] = {
    {PROCESS_OPERATION_OPEN_PROCESS,
     PROCESS_TERMINATE | PROCESS_CREATE_THREAD | PROCESS_VM_OPERATION | PROCESS_VM_WRITE | PROCESS_DUP_HANDLE |
         PROCESS_SUSPEND_RESUME | kProcessSetLimitedInformation,
     L"QnPreOpenProcessEx"},
    {PROCESS_OPERATION_OPEN_THREAD, THREAD_TERMINATE | THREAD_SUSPEND_RESUME | THREAD_SET_LIMITED_INFORMATION,
     L"QnPreOpenThreadEx"},
};
static_assert(kOpenRules[0].dangerousAccess == 0x286B && kOpenRules[1].dangerousAccess == 0x403);

// The first of the serialised parameters of a hooked call that aims at a process.
#pragma pack(push, 1)
struct ProcessParameter {
    uint32_t tag;
    uint64_t processId;
};
#pragma pack(pop)
ORVANE_ASSERT_OFFSET(ProcessParameter, processId, 4);

bool IsFamilyProcess(uint64_t processId)
{
    return (FindProtectedProcess(processId).value_or(0) & PROTECT_PROCESS_FAMILY) != 0;
}

// 0 when it cannot be read.
uint32_t ParentOf(uint64_t processId)
{
    uint32_t parentId = 0;
    QNCLGetParentProcessId(static_cast<uint32_t>(processId), parentId);
    return parentId;
}

// A family process may reach its own children, and they may reach each other.
bool IsWithinFamily(uint64_t subjectId, uint64_t objectId)
{
    const uint32_t objectParent = ParentOf(objectId);
    if (objectParent == 0) {
        return false;
    }
    if (objectParent == static_cast<uint32_t>(subjectId) && IsFamilyProcess(subjectId)) {
        return true;
    }
    return IsFamilyProcess(objectParent) && ParentOf(subjectId) == objectParent;
}

bool IsCheckedRoutine(uint32_t apiCode, uint64_t subjectId)
{
    constexpr uint64_t kSystemProcessId = 4;

    if (apiCode == 6) {
        return !(IsSet(StateFlag::Windows8OrLater) && subjectId == kSystemProcessId);
    }
    return apiCode == 4 || apiCode == 5;
}

} // namespace

void _TrackProtectedProcessFamily(const EventReport& report)
{
    const ProcessEventBlock& event = report.Process;
    if (event.ulOperation == PROCESS_OPERATION_ENDED) {
        ProtectedProcesses().Erase({.ProcessId = event.ObjectProcessId});
    } else if (event.ulOperation == PROCESS_OPERATION_CREATED) {
        const uint32_t creatorFlag = FindProtectedProcess(report.SubjectProcessId).value_or(0);
        if ((creatorFlag & PROTECT_PROCESS_FAMILY) != 0) {
            const uint32_t inherited = creatorFlag & (PROTECT_PROCESS_FAMILY | PROTECT_FAMILY_ALLOW_SERVICE_HOST);
            ProtectedProcesses().Insert({event.ObjectProcessId, inherited});
        }
    }
}

bool ProtectionCheck_Process(EventReport& report)
{
    constexpr auto kName = L"ProtectionCheck_Process( )";

    ProcessEventBlock& event = report.Process;
    const auto objectId = static_cast<uint32_t>(event.ObjectProcessId);
    const auto subjectId = static_cast<uint32_t>(report.SubjectProcessId);

    const OpenRule* rule = std::ranges::find(kOpenRules, event.ulOperation, &OpenRule::operation);
    if (rule == std::end(kOpenRules)) {
        Log(kLogData, kName, L"Process protection rule not matched! PID: %d.", objectId);
        return false;
    }
    if ((event.ulDesiredAccess & rule->dangerousAccess) == 0) {
        Log(kLogData, kName, L"%ws matched & DesiredAccess not matched! PID: %d.", rule->name, objectId);
        return false;
    }
    const std::optional<uint32_t> flag = FindProtectedProcess(event.ObjectProcessId);
    if (!flag) {
        Log(kLogData, kName, L"%ws & DesiredAccess matched! PID: %d is not matched.", rule->name, objectId);
        return false;
    }

    event.ulGrantedAccess = event.ulDesiredAccess & ~rule->dangerousAccess;

    if ((*flag & (PROTECT_PROCESS_ALLOW_SERVICE_HOST | PROTECT_FAMILY_ALLOW_SERVICE_HOST)) != 0 &&
        IsProtectionExcludedProcess(subjectId)) {
        Log(kLogDebug, kName,
            L"Process event (%d) causes violation on process (PID: %d). Subject process (PID: %d) is excluded!",
            event.ulOperation, objectId, subjectId);
        return false;
    }
    return !IsWithinFamily(report.SubjectProcessId, event.ObjectProcessId);
}

bool ProtectionCheck_API(const EventReport& report)
{
    constexpr auto kName = L"ProtectionCheck_API( )";

    const ApiEventBlock& event = report.Api;
    if (event.ulOperation != API_OPERATION_PRE || event.ulPreApiMarker == 0) {
        Log(kLogData, kName, L"Not PreApi.");
        return false;
    }
    if (!IsCheckedRoutine(event.ApiCode, report.SubjectProcessId)) {
        Log(kLogData, kName, L"PreApi matched & RoutineName not matched!");
        return false;
    }

    const uint64_t objectId = static_cast<const ProcessParameter*>(event.pParameters)->processId;
    if (objectId == 0) {
        return false;
    }
    if (!FindProtectedProcess(objectId)) {
        Log(kLogData, kName, L"PreApi & RoutineName matched, Object PID: %d is not matched.",
            static_cast<uint32_t>(objectId));
        return false;
    }
    return !IsWithinFamily(report.SubjectProcessId, objectId);
}

} // namespace orvane
