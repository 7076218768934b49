// The file, library and service work of the TDT wrapper. A function that the client has registered for a job takes the
// place of the library's own.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace orvane {

inline constexpr wchar_t kTdtServiceName[] = L"qntdt";

struct TDTProductCallbacks {
    bool (*pfnFileExists)(const std::wstring& path);
    bool (*pfnLoadLibrary)(const std::wstring& path, HMODULE& module);
    bool (*pfnFreeLibrary)(HMODULE module);
    bool (*pfnStartService)(const std::wstring& name);
    bool (*pfnStopService)(const std::wstring& name);
    bool (*pfnQueryServiceState)(const std::wstring& name, uint32_t& state);
    bool (*pfnQueryServiceImagePath)(const std::wstring& name, std::wstring& path);
    bool (*pfnQueryImageVersion)(const std::wstring& path, std::wstring& version);
};

extern const TDTProductCallbacks kProductCallbacks;

} // namespace orvane
