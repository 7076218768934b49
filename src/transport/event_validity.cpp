// The rules that a client can hold a report to.
//
// The report is passed by pointer throughout: it may be shorter than EventReport, and a reference would entitle the
// compiler to read all of it.
#include "foundation/guard.h"
#include "foundation/log.h"

#include <orvane/events.h>

namespace orvane {
namespace {

constexpr auto kName = L"ORVANE_CheckEventValid";

template <typename... Arguments>
Status Reject(const wchar_t* format, Arguments... arguments)
{
    Log(kLogError, kName, format, arguments...);
    return QNCE_ERROR_INVALID_PARAMETER;
}

// The messages print 32 bits of a field of 64.
uint32_t Low(uint64_t value)
{
    return static_cast<uint32_t>(value);
}

bool IsFromHookModule(const EventReport* report)
{
    return (report->ulFlags & EVENT_FLAG_FROM_UMH) != 0;
}

Status CheckHeader(const EventReport* report)
{
    if (report->ulDataOffset == 0 || report->ulDataOffset > report->ulLength) {
        return Reject(L"ulDataOffset:0x%x and ulLength:0x%x can't be 0", report->ulDataOffset, report->ulLength);
    }
    if (report->ulModuleCategory != 0 || report->ulpReportCallBackRoutine != 0 || report->ulpUserParameter != 0) {
        return Reject(L"Un-used field of event should be 0, ulModuleCategory=0x%x, ulpReportCallBackRoutine=0x%x, "
                      L"ulpUserParameter=0x%x",
                      report->ulModuleCategory, Low(report->ulpReportCallBackRoutine), Low(report->ulpUserParameter));
    }
    if (IsFromHookModule(report) && report->Sid != 0) {
        return Reject(L"Event came from UMH should not set Sid=0x%x", Low(report->Sid));
    }
    if (IsFromHookModule(report) && report->hContext != 0) {
        return Reject(L"Event came from UMH should not set hContext=0x%x", Low(report->hContext));
    }
    return QNCE_SUCCESS;
}

Status CheckApi(const EventReport* report)
{
    const auto start = reinterpret_cast<uintptr_t>(report);
    const auto name = reinterpret_cast<uintptr_t>(report->Api.pszRoutineName);
    if (name < start + report->ulDataOffset || name >= start + report->ulLength) {
        return Reject(L"API event pszRoutineName address invalid, pszFullPath=0x%x", Low(name));
    }
    if (IsFromHookModule(report) && report->Api.ulOperation > API_OPERATION_POST) {
        return Reject(L"API event came from UMH should be pre or post, ulOperation=%d", report->Api.ulOperation);
    }
    if (IsFromHookModule(report) && report->Api.ApiCode == 0) {
        return Reject(L"API event came from UMH should not set ApiCode to Any, ApiCode=%d", 0);
    }
    return QNCE_SUCCESS;
}

Status CheckExploit(const EventReport* report)
{
    return IsFromHookModule(report) ? QNCE_SUCCESS : Reject(L"Exploit event not came from UMH, pEvent=%p", report);
}

Status CheckSuspicious(const EventReport* report)
{
    if (!IsFromHookModule(report)) {
        return Reject(L"Suspicious event not came from UMH, pEvent=%p", report);
    }
    if (report->Suspicious.SuspiciousID == 0) {
        return Reject(L"Suspicious event type shouldn't be 0, SuspiciousID=%d", 0);
    }
    return QNCE_SUCCESS;
}

Status CheckAmsi(const EventReport* report)
{
    if (report->Amsi.SubType > AMSI_SUBTYPE_CLOSE_SESSION) {
        return Reject(L"AMSI event type only contains Scan and CloseSession now, SubType=%d", report->Amsi.SubType);
    }
    return QNCE_SUCCESS;
}

Status CheckIntegration(const EventReport* report)
{
    if (report->Integration.Version != INTEGRATION_EVENT_VERSION) {
        return Reject(L"Integration event Version is not 1, pEvent=%p", report);
    }
    if (report->Integration.Flags != 0) {
        return Reject(L"Integration event Flags should be 0, pEvent=%p", report);
    }
    if (report->Integration.ulFlatbufferSize == 0) {
        return Reject(L"Integration event flatbuffer size shouldn't be 0, pEvent=%p", report);
    }
    return QNCE_SUCCESS;
}

Status CheckBlock(const EventReport* report)
{
    switch (report->ulEventType) {
    case EVENT_TYPE_PROCESS:
    case EVENT_TYPE_REGISTRY:
    case EVENT_TYPE_FILE:
    // The types whose blocks the library does not interpret.
    case 2:
    case 16:
    case 32:
    case 128:
    case 256:
    case 512:
    case 8192:
        return QNCE_SUCCESS;
    case EVENT_TYPE_API:
        return CheckApi(report);
    case EVENT_TYPE_EXPLOIT:
        return CheckExploit(report);
    case EVENT_TYPE_SUSPICIOUS:
        return CheckSuspicious(report);
    case EVENT_TYPE_AMSI:
        return CheckAmsi(report);
    case EVENT_TYPE_INTEGRATION:
        return CheckIntegration(report);
    default:
        return Reject(L"Not support event type, pEvent=%p", report);
    }
}

Status CheckReport(const EventReport* report)
{
    if (report->ulVersion != EVENT_REPORT_VERSION) {
        return Reject(L"Event version wrong, ulVersion=0x%x", report->ulVersion);
    }
    if (report->ulEventType == EVENT_TYPE_DUMMY) {
        Log(kLogError, kName, L"Pass Dummy event, pEvent=%p", report);
        return QNCE_SUCCESS;
    }
    const Status status = CheckHeader(report);
    return Failed(status) ? status : CheckBlock(report);
}

} // namespace
} // namespace orvane

using namespace orvane;

ORVANE_STATUS ORVANE_CheckEventValid(const EventReport* report)
{
    Status status = QNCE_SUCCESS;
    if (!report || Guarded([&] { status = CheckReport(report); })) {
        return Reject(L"Access event content violation, pEvent=%p", report);
    }
    return status;
}
