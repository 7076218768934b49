// The library's entry point.

#include "foundation/debug_log.h"
#include "foundation/log.h"
#include "foundation/module_info.h"
#include "foundation/os_version.h"
#include "foundation/state.h"

#include <orvane/control.h>

namespace orvane {
namespace {

void OnProcessAttach(HMODULE module)
{
    InitializeDebugLog(module);
    if (CCurrentModuleInfo* info = CCurrentModuleInfo::GetInstance()) {
        info->Initialize(module);
    }
    SetState(StateFlag::Windows8OrLater, IsWindowsVersionOrGreater(6, 2, 0));
}

void OnProcessDetach(bool processTerminating)
{
    SetState(StateFlag::ProcessTerminating, processTerminating);
    SetState(StateFlag::InDetach, true);
    if (IsOrvaneInitialized()) {
        Log(kLogDebug, L"DllMain", L"Call ORVANE_DeInitialize");
        ORVANE_DeInitialize();
    }
    DeInitializeDebugLog();
    CCurrentModuleInfo::DestroyInstance();
}

} // namespace
} // namespace orvane

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, void* reserved)
{
    if (reason == DLL_PROCESS_ATTACH) {
        orvane::OnProcessAttach(module);
    } else if (reason == DLL_PROCESS_DETACH) {
        orvane::OnProcessDetach(reserved != nullptr);
    }
    return TRUE;
}
