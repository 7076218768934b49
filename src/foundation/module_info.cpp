#include "foundation/module_info.h"

#include "foundation/guard.h"

#include <utility>

namespace orvane {
namespace {

CCurrentModuleInfo* g_instance;

} // namespace

CCurrentModuleInfo* CCurrentModuleInfo::GetInstance()
{
    if (!g_instance) {
        g_instance = new (std::nothrow) CCurrentModuleInfo;
    }
    return g_instance;
}

void CCurrentModuleInfo::DestroyInstance()
{
    delete std::exchange(g_instance, nullptr);
}

bool CCurrentModuleInfo::Initialize(HMODULE module)
{
    m_folder.clear();

    wchar_t buffer[MAX_PATH];
    const std::wstring_view path(buffer, GetModuleFileNameW(module, buffer, MAX_PATH));
    if (path.empty()) {
        return false;
    }
    const size_t separator = path.rfind(L'\\');
    return separator == path.npos || CatchAll([&] { m_folder = path.substr(0, separator); });
}

} // namespace orvane
