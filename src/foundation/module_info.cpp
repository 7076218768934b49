#include "foundation/module_info.h"

#include "foundation/guard.h"

#include <utility>

namespace orvane {
namespace {

CCurrentModuleInfo* g_instance;

// Never cut: a cut path would name a folder higher up, and code is loaded from the folder.
std::wstring ModulePath(HMODULE module)
{
    for (DWORD capacity = MAX_PATH;; capacity *= 2) {
        std::wstring path(capacity, L'\0');
        path.resize(GetModuleFileNameW(module, path.data(), capacity));
        if (path.size() < capacity) {
            return path;
        }
    }
}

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

    return CatchAll(false, [&] {
        const std::wstring path = ModulePath(module);
        if (const size_t separator = path.rfind(L'\\'); separator != path.npos) {
            m_folder = path.substr(0, separator);
        }
        return !path.empty();
    });
}

} // namespace orvane
