#include "foundation/log.h"
#include "foundation/registry_key.h"
#include "foundation/status.h"

#include <orvane/health.h>

namespace orvane {
namespace {

Status _VerifyDriverServiceRegistry()
{
    constexpr auto kName = L"_VerifyDriverServiceRegistry()";

    const RegistryKey key = RegistryKey::Open(HKEY_LOCAL_MACHINE, kDriverServiceKey, KEY_READ);
    const std::optional<DWORD> tag = key.ReadDword(L"Tag");
    const std::optional<DWORD> start = key.ReadDword(L"Start");
    if (!tag || !start) {
        Log(kLogError, kName, L"Failed to read driver service registry!");
        return QNCE_ERROR_INVALID_DRIVER_SERVICE_REGISTRY;
    }

    // Without a tag the driver loses its place in the load order of its group.
    if (*start != SERVICE_SYSTEM_START || *tag == 0) {
        Log(kLogError, kName, L"Driver service registry value is incorrect!");
        return QNCE_ERROR_INVALID_DRIVER_SERVICE_REGISTRY;
    }
    return QNCE_SUCCESS;
}

} // namespace
} // namespace orvane

using namespace orvane;

ORVANE_STATUS ORVANE_IntegrityCheck(uint32_t kind)
{
    return kind == ORVANE_INTEGRITY_DRIVER_SERVICE ? _VerifyDriverServiceRegistry() : QNCE_ERROR_INVALID_PARAMETER;
}
