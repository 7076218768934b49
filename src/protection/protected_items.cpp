// The exports through which a client fills, empties and shows the lists of protected items.

#include "driveraccess/config_record.h"
#include "foundation/file.h"
#include "protection/protected_lists.h"

#include <string>

namespace orvane {
namespace {

// All that adding and removing differ in.
struct Change {
    bool adds;
    uint32_t fileConfigId;
    const wchar_t* function;
    const wchar_t* verb;
    const wchar_t* activity;
    const wchar_t* failureCauses;

    template <typename Item>
    bool ApplyTo(CProtectedItemList<Item>& list, const Item& item) const
    {
        return adds ? list.Insert(item) : list.Erase(item);
    }
};

constexpr Change kAdd = {
    .adds = true,
    .fileConfigId = CFG_PROTECTED_FILE_ADD,
    .function = L"ORVANE_AddProtectedItems( )",
    .verb = L"add",
    .activity = L"adding",
    .failureCauses = L"Protection flag may be invalid; Target already exists in protection list.",
};

constexpr Change kRemove = {
    .adds = false,
    .fileConfigId = CFG_PROTECTED_FILE_REMOVE,
    .function = L"ORVANE_RemoveProtectedItems( )",
    .verb = L"remove",
    .activity = L"removing",
    .failureCauses = L"Target does not exist in protection list.",
};

std::wstring_view WithoutTrailingBackslash(std::wstring_view path)
{
    return path.substr(0, path.size() - path.ends_with(L'\\'));
}

// The change of one item. Apply runs inside Guarded; the object stays outside, and owns the copy of the path.
class ItemChange {
public:
    ItemChange(const Change& change, uint32_t index) : m_change(change), m_index(index) {}

    void Apply(ProtectedItem& callersItem)
    {
        const ProtectedItem item = callersItem;
        switch (item.Type) {
        case PROTECTED_TYPE_PROCESS:
            return ApplyToProcess(item.Process);
        case PROTECTED_TYPE_REGISTRY:
            return ApplyToKey(item.Path, callersItem.Path.CharacterCount);
        case PROTECTED_TYPE_FILE:
            return ApplyToFile(item.Path);
        case PROTECTED_TYPE_IMAGE:
            return ApplyToImage(item.Path);
        default:
            Log(kLogError, m_change.function, L"Item (index %d) %ws failed! Item type is invalid!!!", m_index,
                m_change.verb);
        }
    }

    // True once the list has changed, even if the caller's text then faults in the log line.
    [[nodiscard]] bool IsDone() const { return m_done; }

private:
    void ApplyToProcess(const ProtectedProcessItem& item)
    {
        m_done = m_change.ApplyTo(ProtectedProcesses(), item);

        const auto processId = static_cast<uint32_t>(item.ProcessId);
        if (m_done) {
            Log(kLogDebug, m_change.function, L"Process item (index %d) %ws successfully! (PID: %d).", m_index,
                m_change.verb, processId);
        } else {
            Log(kLogError, m_change.function,
                L"Process item (index %d) %ws failed! (PID: %d); PID can not be 0 or INVALID_HANDLE_VALUE; %ws",
                m_index, m_change.verb, processId, m_change.failureCauses);
        }
    }

    void ApplyToKey(const ProtectedPathItem& item, uint32_t& callersCount)
    {
        if (item.Path) {
            KeepPath(PathOf(item));
            if (m_path.size() != item.CharacterCount) {
                callersCount = static_cast<uint32_t>(m_path.size());
            }
            m_done = m_change.ApplyTo(ProtectedKeys(), PathItem(m_path, item.Flag));
        }
        LogPathResult(L"Registry", item);
    }

    void ApplyToFile(const ProtectedPathItem& item)
    {
        if (!KeepLongPath(item)) {
            return;
        }
        const ProtectedPathItem file = PathItem(m_path, item.Flag);
        m_done = m_change.ApplyTo(ProtectedFiles(), file);
        if (m_done) {
            SendConfigRecord(m_change.fileConfigId, &file);
        }
        LogPathResult(L"File", item);
    }

    void ApplyToImage(const ProtectedPathItem& item)
    {
        if (!KeepLongPath(item)) {
            return;
        }
        m_done = m_change.ApplyTo(ProtectedImages(), ProtectedImageItem{PathItem(m_path, item.Flag)});
        LogPathResult(L"Image", item);
    }

    // In two steps, since an assignment would own a new block while it reads.
    void KeepPath(std::wstring_view path)
    {
        path = WithoutTrailingBackslash(path);
        m_path.resize(path.size());
        path.copy(m_path.data(), path.size());
    }

    bool KeepLongPath(const ProtectedPathItem& item)
    {
        wchar_t longPath[MAX_PATH] = {};
        const Status status = ConvertToLongPath(item.Path, longPath);
        if (Failed(status)) {
            Log(kLogError, m_change.function,
                L"Item (index %d) add failed! Translate to long path failed! Last error code is %d", m_index,
                GetLastError());
            return false;
        }
        KeepPath(status == QNCE_SUCCESS ? longPath : PathOf(item));
        return true;
    }

    void LogPathResult(const wchar_t* type, const ProtectedPathItem& item) const
    {
        if (m_done) {
            Log(kLogDebug, m_change.function, L"%ws item (index %d) %ws successfully! (Path: %ws).", type, m_index,
                m_change.verb, item.Path);
        } else {
            Log(kLogError, m_change.function,
                L"%ws item (index %d) %ws failed! (Path: %ws); Path can not be NULL; CharacterCount must be grater "
                L"than 0; %ws",
                type, m_index, m_change.verb, item.Path, m_change.failureCauses);
        }
    }

    const Change& m_change;
    const uint32_t m_index;
    std::wstring m_path; // as the list is to have it
    bool m_done = false;
};

// An array that cannot be read holds nothing.
uint32_t CountOf(const ProtectedItemArray* items)
{
    uint32_t count = 0;
    return GuardedCopy(&count, &items->Count, sizeof(count)) ? 0 : count;
}

Status ApplyToAll(const Change& change, ProtectedItemArray* items)
{
    if (!items) {
        return QNCE_ERROR_INVALID_PARAMETER;
    }

    bool anyDone = false;
    bool anyFailed = false;
    for (uint32_t index = 0; index < CountOf(items); ++index) {
        ItemChange item(change, index);
        if (const Fault fault = Guarded([&] { item.Apply(items->Items[index]); })) {
            Log(kLogError, change.function, L"Exception occurs while %ws item (index %d)!! Exception code is 0x%x.",
                change.activity, index, fault.code);
        }
        (item.IsDone() ? anyDone : anyFailed) = true;
    }

    if (!anyDone) {
        return QNCE_ERROR_FAILED;
    }
    return anyFailed ? QNCE_INFO_NOTHING_CHANGED : QNCE_SUCCESS;
}

Status LogResult(const wchar_t* function, Status status)
{
    Log(kLogDebug, function, L"<<< status = %x", status);
    return status;
}

// Calls the visitor with each list that the type selects, and with that list's own type.
template <typename Visitor>
Status ForEachList(int32_t type, Visitor visit)
{
    Status status = QNCE_ERROR_INVALID_PARAMETER;
    const auto offer = [&](auto& list, int32_t listType) {
        if (type == listType || type == PROTECTED_TYPE_ALL) {
            visit(list, listType);
            status = QNCE_SUCCESS;
        }
    };
    offer(ProtectedProcesses(), PROTECTED_TYPE_PROCESS);
    offer(ProtectedKeys(), PROTECTED_TYPE_REGISTRY);
    offer(ProtectedFiles(), PROTECTED_TYPE_FILE);
    offer(ProtectedImages(), PROTECTED_TYPE_IMAGE);
    return status;
}

} // namespace
} // namespace orvane

using namespace orvane;

ORVANE_STATUS ORVANE_AddProtectedItems(ProtectedItemArray* items)
{
    return LogResult(kAdd.function, ApplyToAll(kAdd, items));
}

ORVANE_STATUS ORVANE_RemoveProtectedItems(ProtectedItemArray* items)
{
    return LogResult(kRemove.function, ApplyToAll(kRemove, items));
}

ORVANE_STATUS ORVANE_RemoveProtectedItemsByType(int32_t type)
{
    const Status status = ForEachList(type, [](CLockList& list, int32_t listType) {
        list.RemoveAll();
        if (listType == PROTECTED_TYPE_FILE) {
            SendConfigRecord(CFG_PROTECTED_FILE_CLEAR, nullptr);
        }
    });
    Log(kLogDebug, L"ORVANE_RemoveProtectedItemsByType( )", L"<<< type: 0x%x, status = 0x%x", type, status);
    return status;
}

ORVANE_STATUS ORVANE_DumpProtectionListByType(int32_t type)
{
    return LogResult(L"ORVANE_DumpProtectionListByType( )",
                     ForEachList(type, [](const auto& list, int32_t /*listType*/) { list.DumpList(); }));
}
