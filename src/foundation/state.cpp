#include "foundation/state.h"

#include "foundation/log.h"

#include <atomic>

namespace orvane {
namespace {

std::atomic<uint32_t> g_init_flag;
std::atomic<bool> g_flags[static_cast<size_t>(StateFlag::Count)];
std::atomic<uint32_t> g_bStartExecuteTDT;
std::atomic<uint32_t> g_dwSkipInitDriver;
std::atomic<int> g_instanceIndex = kNoInstance;
std::atomic<uint32_t> g_lsaProcessId;

} // namespace

uint32_t GetInitFlag()
{
    return g_init_flag;
}

void SetInitFlag(uint32_t initFlag)
{
    g_init_flag = initFlag;
}

bool IsModeSelected(Mode mode)
{
    return (g_init_flag & static_cast<uint32_t>(mode)) != 0;
}

bool IsSet(StateFlag flag)
{
    return g_flags[static_cast<size_t>(flag)];
}

void SetState(StateFlag flag, bool value)
{
    g_flags[static_cast<size_t>(flag)] = value;
}

bool IsOrvaneInitialized()
{
    return IsSet(StateFlag::Initialized);
}

uint32_t GetStartExecuteTDT()
{
    return g_bStartExecuteTDT;
}

bool IsTDTStarted()
{
    const uint32_t started = g_bStartExecuteTDT;
    Log(kLogDebug, L"IsTDTStarted", L">>>: g_bStartExecuteTDT %d", started);
    return IsOrvaneInitialized() && started != 0;
}

void SetTDTStarted(uint8_t value)
{
    g_bStartExecuteTDT = value;
}

bool IsDriverInitSkipped()
{
    return g_dwSkipInitDriver != 0;
}

void SetSkipInitDriver(uint32_t value)
{
    g_dwSkipInitDriver = value;
}

int GetInstanceIndex()
{
    return g_instanceIndex;
}

void SetInstanceIndex(int index)
{
    g_instanceIndex = index;
}

uint32_t GetLsaProcessId()
{
    return g_lsaProcessId;
}

void SetLsaProcessId(uint32_t processId)
{
    g_lsaProcessId = processId;
}

} // namespace orvane
