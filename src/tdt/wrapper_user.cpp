#include "tdt/wrapper_user.h"

#include "foundation/guard.h"
#include "foundation/load_order.h"
#include "foundation/lock.h"
#include "foundation/log.h"
#include "foundation/module_info.h"
#include "tdt/wrapper.h"

namespace orvane {
namespace {

[[gnu::init_priority(load_order::kTdtWrapper)]] CLockEvent g_lock;
uint32_t g_users;
bool g_keptForGood;

bool TDTAdapter_SetupCallback(CTDTWrapper& wrapper)
{
    if (!wrapper.SetCallbacks(kProductCallbacks)) {
        Log(kLogError, L"TDTAdapter_SetupCallback", L"SetupProductCallback fail\n");
        return false;
    }
    return true;
}

bool SetUp(CTDTWrapper& wrapper)
{
    const CCurrentModuleInfo* library = CCurrentModuleInfo::GetInstance();
    if (!library) {
        return false;
    }
    wrapper.SetWorkingFolder(library->GetModuleFolder());
    wrapper.BuildPaths();

    // The callbacks come last, so that a lack of memory leaves state 0 and the next user tries again.
    return TDTAdapter_SetupCallback(wrapper);
}

} // namespace

WrapperUser::WrapperUser()
{
    const ScopedLock lock(g_lock);
    CTDTWrapper& wrapper = GetTDTWrapper();
    if (!wrapper.IsState(TDT_STATE_NONE) || CatchAll(false, [&] { return SetUp(wrapper); })) {
        m_counted = true;
        ++g_users;
    }
}

WrapperUser::~WrapperUser()
{
    const ScopedLock lock(g_lock);
    if (m_counted && --g_users == 0 && !g_keptForGood) {
        GetTDTWrapper().ClearCallbacks();
    }
}

void WrapperUser::KeepForGood() const
{
    const ScopedLock lock(g_lock);
    g_keptForGood = true;
}

} // namespace orvane
