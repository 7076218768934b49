#include "foundation/config_key.h"

#include "foundation/registry_key.h"

#include <wincrypt.h>

#include <cstring>

namespace orvane {

bool ConfigKey::Read()
{
    // DPAPI adds a few hundred bytes and the description, if there is one.
    BYTE stored[4096];
    DATA_BLOB sealed = {sizeof(stored), stored};
    DWORD type = REG_NONE;
    const RegistryKey key = RegistryKey::Open(HKEY_LOCAL_MACHINE, kProductKey, KEY_READ);
    if (key.Query(L"ConfigKey", &type, stored, &sealed.cbData) != ERROR_SUCCESS || type != REG_BINARY) {
        return false;
    }

    DATA_BLOB clear = {};
    if (!CryptUnprotectData(&sealed, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &clear)) {
        return false;
    }
    const UniqueLocal block(clear.pbData);
    const ScopeExit wipe([&] { SecureZeroMemory(clear.pbData, clear.cbData); });

    if (clear.cbData != sizeof(m_bytes)) {
        return false;
    }
    std::memcpy(m_bytes, clear.pbData, sizeof(m_bytes));
    return true;
}

} // namespace orvane
