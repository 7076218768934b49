#include "driveraccess/utility/filter_oplock.h"

#include "driveraccess/utility/request.h"
#include "foundation/list.h"
#include "foundation/load_order.h"

#include <winioctl.h>

namespace orvane::utility {
namespace {

// The second handle of a file, and the request that is pending on it for as long as the oplock is held.
struct Oplock {
    HANDLE handle;
    OVERLAPPED* record;
};

struct OplockEntry {
    HANDLE file;
    Oplock oplock;
};
ORVANE_ASSERT_SIZE(OplockEntry, 24);

// Takes an oplock that is empty or half made, too.
void ReleaseOplock(const Oplock& oplock)
{
    constexpr DWORD kCompletionWaitMs = 1000;

    const LastErrorKeeper keeper;
    UniqueHandle(oplock.handle).Reset();
    if (!oplock.record) {
        return;
    }

    // Closing the handle ends the request, but the system writes its result on the thread that made it, which may be
    // later. A record that it has yet to write to is better lost than freed.
    const UniqueHandle event(oplock.record->hEvent);
    if (HasOverlappedIoCompleted(oplock.record) ||
        WaitForSingleObject(event.Get(), kCompletionWaitMs) == WAIT_OBJECT_0) {
        std::free(oplock.record);
    }
}

// Owns the oplocks. Whoever takes one out releases it, without the lock.
class CFilterOplockList : public CLockList {
public:
    CFilterOplockList() : CLockList(sizeof(OplockEntry)) {}

    // An entry for the same handle is left from a file that the client closed itself. Its oplock is handed back.
    bool Add(const OplockEntry& added, Oplock& replaced)
    {
        const ScopedLock lock(GetLock());
        if (OplockEntry* entry = Find(added.file)) {
            replaced = std::exchange(entry->oplock, added.oplock);
            return true;
        }
        auto* entry = static_cast<OplockEntry*>(AllocNode());
        if (!entry) {
            return false;
        }
        *entry = added;
        InsertNode(entry, false);
        return true;
    }

    // These two return an empty entry when there is none.
    OplockEntry Remove(HANDLE file)
    {
        const ScopedLock lock(GetLock());
        return Take(Find(file));
    }

    OplockEntry RemoveFirst()
    {
        const ScopedLock lock(GetLock());
        return Take(static_cast<OplockEntry*>(GetHead()));
    }

private:
    OplockEntry* Find(HANDLE file)
    {
        for (OplockEntry& entry : Elements<OplockEntry>()) {
            if (entry.file == file) {
                return &entry;
            }
        }
        return nullptr;
    }

    OplockEntry Take(OplockEntry* entry)
    {
        const OplockEntry taken = Unlink(entry) ? *entry : OplockEntry{};
        FreeNode(entry);
        return taken;
    }
};

[[gnu::init_priority(load_order::kFilterOplockList)]] CFilterOplockList g_filterOplocks;

bool RequestOplock(const wchar_t* path, Oplock& oplock)
{
    oplock.handle = CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!IsHandle(oplock.handle)) {
        return false;
    }
    oplock.record->hEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!oplock.record->hEvent) {
        return false;
    }

    DWORD returned = 0;
    if (!DeviceIoControl(oplock.handle, FSCTL_REQUEST_FILTER_OPLOCK, nullptr, 0, nullptr, 0, &returned,
                         oplock.record) &&
        GetLastError() == ERROR_IO_PENDING) {
        return true;
    }

    // A request that is refused at once leaves the record marked as pending.
    oplock.record->Internal = kNtUnsuccessful;
    return false;
}

} // namespace

HANDLE OpenOplockedFile(const wchar_t* path, DWORD shareMode, SECURITY_ATTRIBUTES* security, DWORD disposition,
                        DWORD flags, HANDLE templateFile)
{
    Oplock oplock = {.record = AllocateArray<OVERLAPPED>(1).release()};
    if (!oplock.record) {
        return FailHandle(ERROR_OUTOFMEMORY);
    }
    ScopeExit release([&] { ReleaseOplock(oplock); });
    if (!RequestOplock(path, oplock)) {
        return FailHandle(ERROR_OPLOCK_NOT_GRANTED);
    }

    UniqueHandle file(CreateFileW(path, GENERIC_READ, shareMode, security, disposition, flags, templateFile));
    Oplock replaced = {};
    if (!file || !g_filterOplocks.Add({file.Get(), oplock}, replaced)) {
        return FailHandle(ERROR_OPLOCK_NOT_GRANTED);
    }
    release.Dismiss();
    ReleaseOplock(replaced);
    SetLastError(ERROR_SUCCESS);
    return file.Release();
}

bool CloseOplockedFile(HANDLE file)
{
    const OplockEntry entry = g_filterOplocks.Remove(file);
    const bool closed = CloseHandle(file);
    ReleaseOplock(entry.oplock);
    return closed;
}

void CloseAllOplockedFiles()
{
    for (OplockEntry entry; (entry = g_filterOplocks.RemoveFirst()).file;) {
        CloseHandle(entry.file);
        ReleaseOplock(entry.oplock);
    }
}

} // namespace orvane::utility
