#include "api/hook_add_ons.h"

#include "driveraccess/config_record.h"
#include "driveraccess/control_protocol.h"
#include "foundation/registry_key.h"

#include <shlobj.h>

#include <algorithm>

namespace orvane {
namespace {

constexpr wchar_t kHookServiceKey[] = L"SYSTEM\\CurrentControlSet\\services\\rozur";
constexpr const wchar_t* kModuleValues[] = {L"ROZURMonDllName", L"ROZURMonDll64Name"};
constexpr const wchar_t* kAddOnKeys[] = {
    L"SYSTEM\\CurrentControlSet\\services\\rozur\\AddOn\\QnUmEvt",
    L"SYSTEM\\CurrentControlSet\\services\\rozur\\AddOn\\QnUmEvt64",
};
constexpr const wchar_t* kSystemLibraries[] = {L"\\msvcr110.dll", L"\\msvcp110.dll", L"\\sfc.dll", L"\\sfc_os.dll"};

// Appends to a list that is all zeros, and always leaves it the NUL that ends it.
class PathWriter {
public:
    explicit PathWriter(UmhAddOnList& list) : m_room(list.paths) {}

    void AppendValue(const RegistryKey& key, const wchar_t* name)
    {
        // An empty path would end the list, and hide the others from the driver.
        wchar_t path[MAX_PATH + 1];
        if (key.ReadString(name, path) == ERROR_SUCCESS && path[0] != L'\0') {
            Append({path});
        }
    }

    void AppendSystemLibraries(int folderId, std::wstring_view subfolder)
    {
        wchar_t folder[MAX_PATH] = {};
        if (SUCCEEDED(SHGetFolderPathW(nullptr, folderId, nullptr, SHGFP_TYPE_CURRENT, folder))) {
            for (const wchar_t* library : kSystemLibraries) {
                Append({folder, subfolder, library});
            }
        }
    }

private:
    void Append(std::initializer_list<std::wstring_view> pieces)
    {
        size_t size = 1;
        for (const std::wstring_view piece : pieces) {
            size += piece.size();
        }
        if (size >= m_room.size()) {
            return;
        }

        auto end = m_room.begin();
        for (const std::wstring_view piece : pieces) {
            end = std::ranges::copy(piece, end).out;
        }
        m_room = m_room.subspan(size);
    }

    std::span<wchar_t> m_room;
};

} // namespace

void _ReadUmhAddOnConfig()
{
    const std::unique_ptr<UmhAddOnList> list(new (std::nothrow) UmhAddOnList);
    if (!list) {
        return;
    }

    PathWriter writer(*list);
    if (const RegistryKey service = RegistryKey::Open(HKEY_LOCAL_MACHINE, kHookServiceKey, KEY_READ)) {
        for (const wchar_t* name : kModuleValues) {
            writer.AppendValue(service, name);
        }
        for (const wchar_t* addOn : kAddOnKeys) {
            writer.AppendValue(RegistryKey::Open(HKEY_LOCAL_MACHINE, addOn, KEY_READ), L"path");
        }
    }
    writer.AppendSystemLibraries(CSIDL_SYSTEM, L"");
    writer.AppendSystemLibraries(CSIDL_WINDOWS, L"\\SysWOW64");
    SendConfigRecord(CFG_UMH_ADDON, list.get());
}

} // namespace orvane
