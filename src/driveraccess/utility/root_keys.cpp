#include "driveraccess/utility/root_keys.h"

#include "driveraccess/utility/request.h"

#include <orvane/utility.h>

#include <array>
#include <atomic>

namespace orvane::utility {
namespace {

struct RootAccess {
    HKEY root;
    REGSAM access;

    bool operator==(const RootAccess&) const = default;
};

constexpr size_t kCachedKeyCount = 6;

// In the order of opening and closing. The predefined keys are not constants to the compiler.
std::array<RootAccess, kCachedKeyCount> CachedRoots()
{
    return {{
        {HKEY_USERS, KEY_WRITE},
        {HKEY_CLASSES_ROOT, KEY_WRITE},
        {HKEY_LOCAL_MACHINE, KEY_WRITE},
        {HKEY_USERS, KEY_READ},
        {HKEY_CLASSES_ROOT, KEY_READ},
        {HKEY_LOCAL_MACHINE, KEY_READ},
    }};
}

constinit std::atomic<HKEY> g_cachedKeys[kCachedKeyCount];

bool IsPredefined(HKEY key)
{
    return key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE || key == HKEY_USERS ||
           key == HKEY_CURRENT_CONFIG;
}

// Null when it does not open.
HKEY OpenRoot(RootAccess wanted)
{
    HKEY key = nullptr;
    QNCL_RegOpenKeyEx(wanted.root, nullptr, 0, wanted.access, &key);
    return key;
}

HKEY FindCachedKey(RootAccess wanted)
{
    for (size_t slot = 0; slot < kCachedKeyCount; ++slot) {
        if (CachedRoots()[slot] == wanted) {
            return g_cachedKeys[slot];
        }
    }
    return nullptr;
}

// A predefined key that does not open becomes null, which the driver refuses.
HKEY _ResolveRegistryHandle(HKEY root, REGSAM access)
{
    if (!IsPredefined(root)) {
        return root;
    }
    const HKEY cached = FindCachedKey({root, access});
    return cached ? cached : OpenRoot({root, access});
}

void _ReleaseResolvedHandle(HKEY root, HKEY key)
{
    if (IsPredefined(root) && key != FindCachedKey({root, KEY_READ}) && key != FindCachedKey({root, KEY_WRITE})) {
        UniqueKey(key).Reset();
    }
}

} // namespace

void OpenRootKeys()
{
    for (size_t slot = 0; slot < kCachedKeyCount; ++slot) {
        g_cachedKeys[slot] = OpenRoot(CachedRoots()[slot]);
    }
}

void CloseRootKeys()
{
    for (std::atomic<HKEY>& key : g_cachedKeys) {
        UniqueKey(key.exchange(nullptr)).Reset();
    }
}

DWORD PerformOnKey(HKEY key, REGSAM access, QNSAL_REGISTRY_REQUEST& request)
{
    const HKEY resolved = _ResolveRegistryHandle(key, access);
    const ScopeExit release([=] { _ReleaseResolvedHandle(key, resolved); });
    request.Key = resolved;
    return Perform(request);
}

} // namespace orvane::utility
