// A diagnostic record of the events that a transport handled, dumped to a file when the transport stops. It is off
// unless the setting EventTrackCapacity says how many events to keep.
#pragma once

#include "foundation/lock.h"
#include "transport/event_action.h"

#include <cstdio>
#include <map>

namespace orvane {

// No operation throws or fails.
class EventTracker : private CLockEvent {
public:
    // Reads the setting. The records outlast a stop and a new start.
    void init();
    void setEnabled(bool enabled);

    void Track(const EventAction& action);
    void NoteReply(const EventAction& action, uint32_t result);
    void NoteRelease(const EventAction& action);

    // Replaces the file of that name in the log folder.
    void Dump(const wchar_t* fileName);

private:
    struct Record {
        bool suspicious = false;
        const void* address;
        uint32_t type;
        uint64_t replyCount = 0;
        uint64_t releaseCount = 0;
        FILETIME firstReplyTime = {};
        FILETIME firstReleaseTime = {};
        uint32_t lastReplyResult = QNCE_ERROR_NOT_INITIALIZED;
    };

    Record* Insert(const EventAction& action);
    Record* FindOrInsert(const EventAction& action);
    void Write(FILE* file) const;

    std::atomic<bool> m_enabled = false;
    uint64_t m_capacity = 0;
    uint64_t m_trackedCount = 0;
    std::map<uint32_t, Record> m_records; // by message id
    FILETIME m_initTime = {};
    FILETIME m_deinitTime = {};
    FILETIME m_lastReplyTime = {};
    FILETIME m_lastReleaseTime = {};
};

} // namespace orvane
