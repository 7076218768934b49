#include "api/event_send_table.h"

#include <algorithm>

namespace orvane {
namespace {

// What the two flags mean is the hook modules' business. A type that is not listed has both.
constexpr uint16_t kWithNeitherFlag[] = {
    1,  5,  7,  9,  11, 13, 14,  15,  17,  19,  21,  23,  25,  27,  29,  31,  32,  34,  36,  38,  39, 40,
    43, 45, 47, 49, 50, 51, 53,  55,  58,  60,  62,  64,  66,  68,  70,  74,  76,  78,  80,  82,  84, 86,
    88, 90, 92, 94, 96, 98, 100, 102, 113, 114, 116, 146, 316, 318, 325, 327, 329, 331, 333, 335,
};
constexpr uint16_t kWithOnlyFlagA[] = {2, 3, 16, 26, 54, 115, 323};
constexpr uint16_t kWithOnlyFlagB[] = {83, 85, 87, 89, 91, 93};

// Where an instance's bits lie in a send word, by instance index.
constexpr uint32_t kModeShifts[] = {0, 8, 4};
constexpr uint32_t kModeMask = 0xF;

bool IsListed(std::span<const uint16_t> types, uint32_t eventType)
{
    return std::ranges::find(types, eventType) != types.end();
}

bool HasFlagA(uint32_t eventType)
{
    return !IsListed(kWithNeitherFlag, eventType) && !IsListed(kWithOnlyFlagB, eventType);
}

bool HasFlagB(uint32_t eventType)
{
    return !IsListed(kWithNeitherFlag, eventType) && !IsListed(kWithOnlyFlagA, eventType);
}

} // namespace

void EventSendTable::CopyTo(SharedRows rows) const
{
    for (uint32_t eventType = 0; eventType < kEventTypeCount; ++eventType) {
        EventSendRow& row = rows[eventType];
        row.eventType = eventType;
        row.sendWord = m_modes[eventType];
        row.flagA = HasFlagA(eventType);
        row.flagB = HasFlagB(eventType);
    }
}

EventSendEntry EventSendTable::Get(uint32_t eventType) const
{
    return {.sendMode = m_modes[eventType], .flagA = HasFlagA(eventType)};
}

void EventSendTable::Set(SharedRows rows, int instance, uint32_t eventType, uint32_t sendMode)
{
    m_modes[eventType] = sendMode;

    // Flips those of our bits that differ, in one atomic step, while other instances may be changing theirs.
    const uint32_t shift = kModeShifts[instance];
    SharedWord<>& word = rows[eventType].sendWord;
    word ^= (word ^ (sendMode << shift)) & (kModeMask << shift);
}

} // namespace orvane
