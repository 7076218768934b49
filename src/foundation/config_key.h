// The key under which the content keys of the configuration files are wrapped.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>

namespace orvane {

// The setting ConfigKey: sixteen bytes, protected with DPAPI for the machine. The clear copy is wiped with the object.
class ConfigKey {
public:
    ConfigKey() = default;
    ConfigKey(const ConfigKey&) = delete;
    ConfigKey& operator=(const ConfigKey&) = delete;
    ~ConfigKey() { SecureZeroMemory(m_bytes, sizeof(m_bytes)); }

    // False when the setting is missing or does not yield a key.
    [[nodiscard]] bool Read();

    [[nodiscard]] std::span<uint8_t> Bytes() { return m_bytes; }

private:
    uint8_t m_bytes[16] = {};
};

} // namespace orvane
