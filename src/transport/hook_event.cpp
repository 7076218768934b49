#include "transport/hook_event.h"

#include "foundation/checksum.h"
#include "foundation/log.h"
#include "transport/client_callbacks.h"
#include "transport/command_context.h"

#include <winternl.h>

#include <atomic>

namespace orvane {
namespace {

constexpr auto kAllocateName = L"AllocateEventActionSharedMem()";

UniqueHandle OpenSender(uint32_t processId)
{
    UniqueHandle process(OpenProcess(PROCESS_DUP_HANDLE, FALSE, processId));
    if (process) {
        return process;
    }
    if (GetLastError() != ERROR_ACCESS_DENIED) {
        Log(kLogDebug, kAllocateName, L"OpenProcess failed(%u).", GetLastError());
        return {};
    }

    Log(kLogDebug, kAllocateName, L"OpenProcess failed(%u) -> try OpenProcessCallback().", GetLastError());
    process.Reset(OpenProcessCallback(PROCESS_DUP_HANDLE, FALSE, processId));
    if (!process) {
        Log(kLogDebug, kAllocateName, L"OpenProcessCallback failed(%u).", GetLastError());
    }
    return process;
}

std::atomic<decltype(&NtQueryObject)> g_queryObject;

// The rights of a handle; none when they cannot be told.
ACCESS_MASK GrantedAccess(HANDLE handle)
{
    auto query = g_queryObject.load();
    if (!query && !BindFunction(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject", query)) {
        return 0;
    }
    g_queryObject = query;

    PUBLIC_OBJECT_BASIC_INFORMATION information = {};
    return IsNegative(query(handle, ObjectBasicInformation, &information, sizeof(information), nullptr))
               ? 0
               : information.GrantedAccess;
}

// Null unless the sender's own handle has the access. Asked for more than its source has, the system checks the
// object against this process's token, and would so lend the sender our rights.
UniqueHandle DuplicateWithAccess(HANDLE sender, HANDLE handle, DWORD access)
{
    HANDLE duplicate = nullptr;
    if (!DuplicateHandle(sender, handle, GetCurrentProcess(), &duplicate, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        return {};
    }
    UniqueHandle owned(duplicate);
    if ((GrantedAccess(owned.Get()) & access) != access) {
        owned.Reset();
        SetLastError(ERROR_ACCESS_DENIED);
    }
    return owned;
}

UniqueHandle DuplicateFromSender(HANDLE sender, const Mid& mid, uint64_t value, DWORD access, const wchar_t* failure)
{
    // No handle table reaches this far. The pseudo-handles lie beyond it, and the system would take them to mean our
    // own thread, token or standard streams.
    constexpr uint64_t kHandleLimit = 1 << 30;

    DWORD error = ERROR_INVALID_HANDLE;
    if (value < kHandleLimit) {
        if (UniqueHandle duplicate = DuplicateWithAccess(sender, reinterpret_cast<HANDLE>(value), access)) {
            return duplicate;
        }
        error = GetLastError();
    }

    if (error == ERROR_ACCESS_DENIED) {
        Log(kLogDebug, kAllocateName, L"DuplicateHandle failed(%u)", error);
    }
    Log(kLogDebug, kAllocateName, failure, mid[0], mid[1], mid[2], static_cast<uint32_t>(value), error);
    return {};
}

bool FillDescriptor(SharedMemDescriptor& descriptor, const PipeEventRequest& request)
{
    const UniqueHandle sender = OpenSender(request.mid[0]);
    if (!sender) {
        return false;
    }

    descriptor.mid = request.mid;
    descriptor.contextOffset = request.contextOffset;
    descriptor.completionEvent =
        DuplicateFromSender(sender.Get(), request.mid, request.completionEvent, EVENT_MODIFY_STATE,
                            L"Duplicate Mid(x%x,x%x,x%x) hComp[x%x] failed(%u)");
    if (!descriptor.completionEvent) {
        return false;
    }
    descriptor.section = DuplicateFromSender(sender.Get(), request.mid, request.section, SECTION_MAP_WRITE,
                                             L"Duplicate Mid(x%x,x%x,x%x) hSharedMem[%u] failed(%u)");
    return static_cast<bool>(descriptor.section);
}

HeapPtr<EventReport> TakeReport(const SharedMemDescriptor& descriptor, bool& faulted)
{
    const std::optional<CommandContextView> view = _OpenCommandContextSharedMemory(descriptor);
    if (!view) {
        Log(kLogDebug, kAllocateName, L"Cannot open command context");
        return nullptr;
    }

    const auto migrate = [&](CommandStatus expected, CommandStatus next, const wchar_t* when) {
        const Migration migration = _CommandStatusMigrate(*view, descriptor.mid, expected, next);
        if (migration == Migration::Refused) {
            Log(kLogDebug, kAllocateName, L"Command status migrate failed %s copy data, context corrupted", when);
        }
        faulted = migration == Migration::Faulted;
        return migration == Migration::Moved;
    };

    if (!migrate(CommandStatus::Posted, CommandStatus::Copying, L"before")) {
        return nullptr;
    }
    HeapPtr<EventReport> report = CopyContextReport(*view);
    if (!report) {
        Log(kLogDebug, kAllocateName, L"Duplicate report data failed");
        return nullptr;
    }
    // Whatever the sender says of itself, the report does not come from the driver.
    report->ulFlags |= EVENT_FLAG_FROM_UMH;
    if (!migrate(CommandStatus::Copying, CommandStatus::Waiting, L"after")) {
        return nullptr;
    }
    return report;
}

// How much of a reply reached the sender's context.
enum class Written {
    Nothing,
    VerdictOnly, // the reply extension faulted
    All,
};

Written WriteVerdict(const SharedMemDescriptor& descriptor, CommandStatus verdict, const ReplyExtension* extension)
{
    const std::optional<CommandContextView> view = _OpenCommandContextSharedMemory(descriptor);
    if (!view || _CommandStatusMigrate(*view, descriptor.mid, CommandStatus::Waiting, verdict) != Migration::Moved) {
        return Written::Nothing;
    }
    return !extension || WriteReplyExtension(*view, *extension) ? Written::All : Written::VerdictOnly;
}

void _CloseCommandContextHandles(SharedMemDescriptor& descriptor)
{
    descriptor.completionEvent.Reset();
    descriptor.section.Reset();
}

} // namespace

EventActionPtr AllocateEventActionSharedMem(const PipeEventRequest& request, bool& faulted)
{
    faulted = false;
    EventActionPtr action = AllocateEventAction(EventTransportSharedMem);
    if (!action) {
        Log(kLogDebug, kAllocateName, L"Alloc memory fail");
        return nullptr;
    }
    if (!FillDescriptor(action->sharedMem, request) ||
        !AttachEventReport(*action, TakeReport(action->sharedMem, faulted))) {
        return nullptr;
    }
    action->messageId = Crc32Update(request.mid.data(), 0, sizeof(request.mid));
    return action;
}

uint32_t ReplyEventActionUmSharedMem(EventAction* action, const ReplyExtension* extension)
{
    if (!action) {
        return ERROR_INVALID_PARAMETER;
    }
    SharedMemDescriptor& descriptor = action->sharedMem;
    if (!descriptor.completionEvent || !descriptor.section) {
        return ERROR_SUCCESS;
    }

    // A verdict has not arrived until its sender is woken. Once the status word holds it no later reply can, so the
    // sender is woken even when the rest of the reply has failed.
    const Written written = WriteVerdict(descriptor, action->replyWord, extension);
    const bool woken = written != Written::Nothing && SetEvent(descriptor.completionEvent.Get());
    _CloseCommandContextHandles(descriptor);
    return woken && written == Written::All ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
}

} // namespace orvane
