#include "transport/event_tracker.h"

#include "foundation/debug_log.h"
#include "foundation/guard.h"
#include "foundation/log.h"
#include "foundation/registry_key.h"

#include <string>

namespace orvane {
namespace {

FILETIME Now()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return now;
}

// Empty when there is no such setting, which stands for the current directory.
std::wstring GetLogDir()
{
    std::wstring folder;
    const Status status = ReadOrvaneLogFolder(folder);
    if (status != QNCE_SUCCESS) {
        Log(kLogDebug, L"GetLogDir()", L"failed to get module log folder: 0x%x", status);
        return {};
    }
    return folder + L'\\';
}

void _WriteLocalTime(FILE* file, const char* before, const FILETIME& time)
{
    SYSTEMTIME shown = {};
    FILETIME local;
    if ((time.dwLowDateTime != 0 || time.dwHighDateTime != 0) && FileTimeToLocalFileTime(&time, &local)) {
        FileTimeToSystemTime(&local, &shown);
    }
    std::fprintf(file, "%s%d/%d/%d %d:%d:%d.%d", before, shown.wYear, shown.wMonth, shown.wDay, shown.wHour,
                 shown.wMinute, shown.wSecond, shown.wMilliseconds);
}

} // namespace

void EventTracker::init()
{
    constexpr auto kName = L"EventTracker::init()";
    constexpr auto kValueName = L"EventTrackCapacity";

    const ScopedLock lock(*this);
    m_initTime = Now();

    const RegistryKey key = RegistryKey::Open(HKEY_LOCAL_MACHINE, kProductKey, KEY_READ);
    DWORD type = REG_NONE;
    DWORD capacity = 0;
    DWORD size = sizeof(capacity);
    const LSTATUS error = key.Query(kValueName, &type, &capacity, &size);
    if (!key) {
        Log(kLogDebug, kName, L"open key: %s failed: 0x%x", kProductKey, error);
    } else if (error != ERROR_SUCCESS) {
        Log(kLogDebug, kName, L"query value: %s\\%s failed: 0x%x", kProductKey, kValueName, error);
    } else if (type != REG_DWORD) {
        Log(kLogDebug, kName, L"invalid value type: 0x%x", type);
    } else {
        m_capacity = capacity;
        m_enabled = capacity != 0;
        Log(kLogDebug, kName, L"capacity: 0x%x", capacity);
    }
    Log(kLogDebug, kName, L"event tracking enabled: %d", m_enabled.load());
}

void EventTracker::setEnabled(bool enabled)
{
    Log(kLogDebug, L"EventTracker::setEnabled()", L"event tracking enabled: %d", enabled);
    m_enabled = enabled;
}

EventTracker::Record* EventTracker::Insert(const EventAction& action)
{
    if (m_records.size() >= m_capacity && !m_records.empty()) {
        m_records.erase(m_records.begin());
    }
    if (m_records.size() >= m_capacity) {
        return nullptr;
    }
    return CatchAll(nullptr, [&] {
        const Record record = {.address = action.pReport.get(), .type = action.pReport->ulEventType};
        return &m_records.try_emplace(action.messageId, record).first->second;
    });
}

EventTracker::Record* EventTracker::FindOrInsert(const EventAction& action)
{
    const auto found = m_records.find(action.messageId);
    Record* record = found != m_records.end() ? &found->second : Insert(action);
    if (!record) {
        Log(kLogDebug, L"EventTracker::FindOrInsert()", L"suspicious event. But failed to re-track message id: 0x%x",
            action.messageId);
    }
    return record;
}

void EventTracker::Track(const EventAction& action)
{
    if (!m_enabled) {
        return;
    }
    {
        const ScopedLock lock(*this);
        if (Insert(action)) {
            ++m_trackedCount;
            return;
        }
    }
    Log(kLogDebug, L"EventTracker::Track()", L"failed to track message id: 0x%x", action.messageId);
}

void EventTracker::NoteReply(const EventAction& action, uint32_t result)
{
    if (!m_enabled) {
        return;
    }
    const ScopedLock lock(*this);
    m_lastReplyTime = Now();
    if (Record* record = FindOrInsert(action)) {
        if (record->replyCount++ == 0) {
            record->firstReplyTime = m_lastReplyTime;
        }
        record->lastReplyResult = result;
    }
}

void EventTracker::NoteRelease(const EventAction& action)
{
    if (!m_enabled) {
        return;
    }
    const ScopedLock lock(*this);
    m_lastReleaseTime = Now();
    if (Record* record = FindOrInsert(action)) {
        if (record->releaseCount++ == 0) {
            record->firstReleaseTime = m_lastReleaseTime;
        }
        // A cleanly handled event leaves no trace.
        if (record->replyCount == 1 && record->releaseCount == 1 && record->lastReplyResult == 0) {
            m_records.erase(action.messageId);
        }
    }
}

void EventTracker::Write(FILE* file) const
{
    _WriteLocalTime(file, "        Init time: ", m_initTime);
    _WriteLocalTime(file, "\n      DeInit time: ", m_deinitTime);
    _WriteLocalTime(file, "\n  Last Reply time: ", m_lastReplyTime);
    _WriteLocalTime(file, "\nLast Release time: ", m_lastReleaseTime);
    std::fprintf(file, "\n\n%llu events have been tracked\n\n", m_trackedCount);
    std::fputs("message id, address, type, suspicious, reply count, first reply time, release count, "
               "first release time, last reply return code\n",
               file);

    for (const auto& [messageId, record] : m_records) {
        std::fprintf(file, "%08x, %016llX, %08x, %d, %llu", messageId, reinterpret_cast<uintptr_t>(record.address),
                     record.type, record.suspicious, record.replyCount);
        _WriteLocalTime(file, ", ", record.firstReplyTime);
        std::fprintf(file, ", %llu", record.releaseCount);
        _WriteLocalTime(file, ", ", record.firstReleaseTime);
        std::fprintf(file, ", %08x\n", record.lastReplyResult);
    }
}

void EventTracker::Dump(const wchar_t* fileName)
{
    constexpr auto kName = L"EventTracker::Dump()";

    const ScopedLock lock(*this);
    m_deinitTime = Now();

    CatchAll([&] {
        const std::wstring path = GetLogDir() + fileName;
        const UniqueFile file(_wfopen(path.c_str(), L"wt"));
        if (!file) {
            Log(kLogDebug, kName, L"failed to open file: %s", path.c_str());
            return;
        }
        Log(kLogDebug, kName, L"dump to: %s", path.c_str());
        Write(file.Get());
        Log(kLogDebug, kName, L"Number of problematic events: %d", static_cast<int>(m_records.size()));
    });
}

} // namespace orvane
