// The folder that the library was loaded from.
#pragma once

#include <windows.h>

#include <string>

namespace orvane {

// Filled at process attach and read-only from then on.
class CCurrentModuleInfo {
public:
    virtual ~CCurrentModuleInfo() = default;

    // Null when there is no memory for it.
    static CCurrentModuleInfo* GetInstance();
    static void DestroyInstance();

    bool Initialize(HMODULE module);

    // Without a trailing backslash; empty when it is not known.
    [[nodiscard]] const std::wstring& GetModuleFolder() const { return m_folder; }

private:
    CCurrentModuleInfo() = default;

    std::wstring m_folder;
};

} // namespace orvane
