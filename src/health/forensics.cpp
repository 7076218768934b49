#include "foundation/guard.h"
#include "foundation/log.h"
#include "foundation/owners.h"
#include "foundation/wide_string_set.h"
#include "health/loader_lists.h"
#include "health/process_privilege.h"

#include <orvane/health.h>

#include <cstring>

namespace orvane {
namespace {

constexpr auto kName = kForensicsLogName;

// Callers are asked for eight bytes more than is ever written.
constexpr uint32_t kBaseSize = sizeof(ProcessForensicData) + 8;

struct ListInfo {
    const wchar_t* name;
    HiddenModuleList ProcessForensicData::* field;
};

constexpr ListInfo kLists[kModuleOrderCount] = {
    {L"InLoadOrderModuleList", &ProcessForensicData::MissingFromLoadOrder},
    {L"InMemoryOrderModuleList", &ProcessForensicData::MissingFromMemoryOrder},
    {L"InInitializationOrderModuleList", &ProcessForensicData::MissingFromInitializationOrder},
};

// What is known about one of the loader's lists.
struct ListFindings {
    WideStringSet members;
    uint32_t memberBytes = 0; // as a multi-string; 0 when not even the first entry could be read

    WideStringSet reported;
    uint32_t missingCount = 0;
    std::wstring missingNames; // each with its NUL; the string's own NUL closes the list

    [[nodiscard]] uint32_t MissingBytes() const
    {
        return missingCount == 0 ? 0 : static_cast<uint32_t>((missingNames.size() + 1) * sizeof(wchar_t));
    }

    // False when there is no memory.
    bool ReportIfMissing(std::wstring_view name)
    {
        if (members.Contains(name) || reported.Contains(name)) {
            return true;
        }
        missingNames.append(name).push_back(L'\0');
        missingCount += 1;
        return reported.Add(name);
    }
};

using Findings = std::array<ListFindings, kModuleOrderCount>;

// The bounds of a walk keep every size far inside the record's 32 bits.
static_assert(LoaderListWalk::kMaxNameBytes < UINT32_MAX / 16);

Status GetInfo_ModuleList(const LoaderList& list, ListFindings& findings)
{
    LoaderListWalk walk(list);
    while (walk.Next()) {
        if (!findings.members.Add(walk.Name())) {
            return QNCE_ERROR_NO_MEMORY;
        }
        findings.memberBytes += (walk.Name().size() + 1) * sizeof(wchar_t);
    }
    if (walk.Faulted()) {
        Log(kLogError, kName, L"GetInfo_%s exception", kLists[list.order].name);
        return QNCE_ERROR_EXCEPTION;
    }
    if (!walk.HitUnreadableEntry()) {
        findings.memberBytes += sizeof(wchar_t);
    }
    return QNCE_SUCCESS;
}

Status Traverse_ModuleList(const LoaderList& list, Findings& findings)
{
    LoaderListWalk walk(list);
    while (walk.Next()) {
        for (const ModuleOrder other : {kLoadOrder, kMemoryOrder, kInitializationOrder}) {
            // The executable comes first in the other two lists, and is never in the initialisation order.
            const bool exempt = other == list.order || (other == kInitializationOrder && walk.IsFirstEntry());
            if (!exempt && !findings[other].ReportIfMissing(walk.Name())) {
                return QNCE_ERROR_NO_MEMORY;
            }
        }
    }
    if (walk.Faulted()) {
        Log(kLogError, kName, L"Traverse_%s exception", kLists[list.order].name);
        return QNCE_ERROR_EXCEPTION;
    }
    return QNCE_SUCCESS;
}

Status FindHiddenModules(const LoaderLists& lists, Findings& findings)
{
    for (const LoaderList& list : lists) {
        if (const Status status = GetInfo_ModuleList(list, findings[list.order]); Failed(status)) {
            return status;
        }
    }

    const auto& [load, memory, initialization] = findings;
    if (load.memberBytes == 0 || memory.memberBytes == 0 || initialization.memberBytes == 0) {
        Log(kLogError, kName, L"list is empty %d %d %d", load.memberBytes, memory.memberBytes,
            initialization.memberBytes);
        return QNCE_ERROR_FAILED;
    }

    for (const LoaderList& list : lists) {
        if (const Status status = Traverse_ModuleList(list, findings); Failed(status)) {
            return status;
        }
    }
    return QNCE_SUCCESS;
}

// When the buffer is too small, the request receives the size needed.
bool CheckBufferSize(ProcessForensicRequest& request, const Findings& findings)
{
    uint32_t needed = kBaseSize;
    for (const ListFindings& list : findings) {
        needed += list.MissingBytes();
    }
    const bool anyHidden = needed > kBaseSize;

    if (request.BufferSize >= needed) {
        if (anyHidden) {
            Log(kLogDebug, kName, L"buffer size is enough");
        }
        return true;
    }
    if (anyHidden) {
        Log(kLogDebug, kName, L"Hidden module found. But buffer is too small\n");
    } else {
        Log(kLogDebug, kName, L"No hidden module found. And buffer size(%d) is too small. Correct size is %d\n",
            request.BufferSize, needed);
    }
    request.BufferSize = needed;
    return false;
}

void WriteRecord(uint32_t processId, const Findings& findings, std::byte* buffer)
{
    ProcessForensicData header = {.HeaderSize = sizeof(header)};
    uint32_t offset = 0;
    for (size_t order = 0; order < kModuleOrderCount; ++order) {
        const ListFindings& list = findings[order];
        if (const uint32_t size = list.MissingBytes()) {
            header.*kLists[order].field = {.Count = list.missingCount, .Offset = offset, .Size = size};
            std::memcpy(buffer + sizeof(header) + offset, list.missingNames.c_str(), size);
            offset += size;
        }
    }

    if (QueryProcessPrivilege(processId, L"SeDebugPrivilege")) {
        Log(kLogDebug, kName, L"QueryProcessPrivilege(%d) true", processId);
        header.Flags = ORVANE_FORENSIC_DEBUG_PRIVILEGE;
    }
    std::memcpy(buffer, &header, sizeof(header));
}

Status GetProcessForensicData(ProcessForensicRequest& request, void** data)
{
    const uint32_t processId = request.ProcessId;
    if (processId == 0) {
        Log(kLogError, kName, L"PID is zero");
        return QNCE_ERROR_INVALID_PARAMETER;
    }
    const UniqueHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId));
    if (!process) {
        const DWORD error = GetLastError();
        Log(kLogError, kName, L"Open process %d fail %d\n", processId, error);
        return error == ERROR_ACCESS_DENIED ? QNCE_ERROR_OPEN_PROCESS : QNCE_ERROR_INVALID_PARAMETER;
    }
    const std::optional<LoaderLists> lists = FindLoaderLists(process.Get());
    if (!lists) {
        return QNCE_ERROR_FAILED;
    }

    const std::unique_ptr<Findings> findings = CatchAll(nullptr, [] { return std::make_unique<Findings>(); });
    if (!findings) {
        Log(kLogError, kName, L"malloc() return NULL, ulPFDSize: %d", kBaseSize);
        return QNCE_ERROR_NO_MEMORY;
    }
    const Status status = CatchAsStatus([&] { return FindHiddenModules(*lists, *findings); });
    if (status == QNCE_ERROR_NO_MEMORY) {
        const auto& [load, memory, initialization] = *findings;
        Log(kLogError, kName, L"malloc() return NULL: %d, %d, %d", load.memberBytes, memory.memberBytes,
            initialization.memberBytes);
    }
    if (Failed(status)) {
        return status;
    }

    if (!CheckBufferSize(request, *findings) || !data || !*data) {
        return QNCE_ERROR_BUFFER_TOO_SMALL;
    }
    WriteRecord(processId, *findings, static_cast<std::byte*>(*data));
    return QNCE_SUCCESS;
}

} // namespace
} // namespace orvane

using namespace orvane;

ORVANE_STATUS ORVANE_GetProcessForensicData(ProcessForensicRequest* request, void** data)
{
    if (!request) {
        return QNCE_ERROR_INVALID_PARAMETER;
    }
    const Status status = GetProcessForensicData(*request, data);
    Log(kLogDebug, L"ORVANE_GetProcessForensicData( )", L"GetProcessForensicData PID %d data address 0x%x",
        request->ProcessId, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)));
    return status;
}
