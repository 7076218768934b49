#include "protection/protected_lists.h"

#include "foundation/load_order.h"
#include "foundation/registry_key.h"

namespace orvane {
namespace {

[[gnu::init_priority(load_order::kProtectedProcessList)]] CProtectedProcessList g_processes;
[[gnu::init_priority(load_order::kProtectedRegistryList)]] CProtectedRegistryList g_keys;
[[gnu::init_priority(load_order::kProtectedFileList)]] CProtectedFileList g_files;
[[gnu::init_priority(load_order::kProtectedImageList)]] CProtectedImageList g_images;

std::wstring_view BaseNameOf(const ProtectedImageItem& item)
{
    return {item.pwszBaseName, item.ulBaseNameChCount};
}

void SetBaseName(const wchar_t* path, ProtectedImageItem& item)
{
    // Without a backslash the position is npos, and npos + 1 is 0.
    const std::wstring_view whole = path;
    const std::wstring_view name = whole.substr(whole.rfind(L'\\') + 1);
    item.pwszBaseName = name.data();
    item.ulBaseNameChCount = static_cast<uint32_t>(name.size());
    Log(kLogDebug, L"SetBaseName( )", L"Find base name:%s of %s", item.pwszBaseName, path);
}

} // namespace

void CProtectedProcessList::DumpInfo(const Item& element) const
{
    Log(kLogDebug, L"CProtectedProcessList::DumpInfo( )", L"Dump protected process, PID:%d, Flag:%d",
        static_cast<uint32_t>(element.ProcessId), element.Flag);
}

bool CProtectedProcessList::CopyItem(Item& element, const Item& item) const
{
    element = item;
    return true;
}

bool CProtectedProcessList::IsValidItem(const Item& item) const
{
    return item.ProcessId != 0 && item.ProcessId != UINT64_MAX;
}

bool CProtectedProcessList::Match(MatchKind /*kind*/, const Item& element, const Item& query,
                                  const EventReport* /*report*/) const
{
    return IsEqualItem(element, query);
}

void CProtectedRegistryList::DumpInfo(const ProtectedPathItem& element) const
{
    Log(kLogDebug, L"CProtectedRegistryList::DumpInfo( )", L"Dump protected registry, Path:%ws, Length:%d, Flag:%d",
        element.Path, element.CharacterCount, element.Flag);
}

bool CProtectedRegistryList::IsDirectChild(std::wstring_view rest, const EventReport* report) const
{
    if (!report) {
        return false;
    }
    const RegistryEventBlock& event = report->Registry;
    switch (event.ulAccessType) {
    case REGISTRY_ACCESS_SET_VALUE:
    case REGISTRY_ACCESS_VALUE_OPERATION:
        return rest.empty() && event.pwszValueName && *event.pwszValueName != L'\0';
    case REGISTRY_ACCESS_CREATE_KEY:
    case REGISTRY_ACCESS_RENAME_KEY:
    case REGISTRY_ACCESS_KEY_OPERATION:
        return rest.find(L'\\') == rest.npos;
    default:
        return false;
    }
}

void CProtectedFileList::DumpInfo(const ProtectedPathItem& element) const
{
    Log(kLogDebug, L"CProtectedFileList::DumpInfo( )", L"Dump protected file, Path:%ws, Length:%d, Flag:%d",
        element.Path, element.CharacterCount, element.Flag);
}

void CProtectedImageList::DumpInfo(const Item& element) const
{
    Log(kLogDebug, L"CProtectedImageList::DumpInfo( )",
        L"Dump protected image, Path:%ws, Length:%d, Flag:%d, IsFile:%d", element.Path, element.CharacterCount,
        element.Flag, element.IsFile);
}

bool CProtectedImageList::CopyItem(Item& element, const Item& item) const
{
    if (!CProtectedPathList::CopyItem(element, item)) {
        return false;
    }
    const DWORD attributes = GetFileAttributesW(element.Path);
    element.IsFile = attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    if (element.IsFile) {
        SetBaseName(element.Path, element);
    }
    return true;
}

bool CProtectedImageList::IsValidItem(const Item& item) const
{
    return CProtectedPathList::IsValidItem(item) || (item.pwszBaseName && item.ulBaseNameChCount != 0) || item.hKey;
}

bool CProtectedImageList::Match(MatchKind kind, const Item& element, const Item& query, const EventReport* report) const
{
    switch (kind) {
    case MatchKind::SubKey:
        return MatchSubKeyInfo(element, query);
    case MatchKind::FirstComponent:
        return MatchPathFirstComponentInfo(element, query);
    default:
        return CProtectedPathList::Match(kind, element, query, report);
    }
}

auto CProtectedImageList::Search(MatchKind kind, const Item& query, const EventReport* report) const -> const Entry*
{
    if (kind == MatchKind::Item) {
        return CProtectedPathList::Search(kind, query, report);
    }
    for (const Entry& entry : Elements<Entry>()) {
        if (Match(kind, entry.item, query, report)) {
            return &entry;
        }
    }
    return nullptr;
}

bool CProtectedImageList::MatchSubKeyInfo(const Item& element, const Item& query)
{
    // Without a name the open would succeed, for the key itself.
    if (BaseNameOf(element).empty()) {
        return false;
    }
    const LSTATUS error = RegistryKey::Open(query.hKey, element.pwszBaseName, KEY_READ).OpenError();
    const bool matched = error == ERROR_SUCCESS;
    Log(kLogDebug, L"CProtectedImageList::MatchSubKeyInfo( )",
        L" RegOpenKeyExW status : 0x%x, Subkey name : %ws\n result: %d", error, element.pwszBaseName, matched);
    return matched;
}

bool CProtectedImageList::MatchPathFirstComponentInfo(const Item& element, const Item& query)
{
    constexpr auto kName = L"CProtectedImageList::MatchPathFirstComponentInfo( )";

    const std::wstring_view name = BaseNameOf(element);
    bool matched = false;
    if (!name.empty() && StartsWithNoCase(BaseNameOf(query), name)) {
        Log(kLogDebug, kName, L"Matching Basename, pwszBaseName %ws", query.pwszBaseName);
        matched = EndsComponentAt(BaseNameOf(query), name.size());
    }
    Log(kLogDebug, kName,
        L"After matching path first component, checked pwszBaseName %ws, protected pwszBaseName: %ws result: %d",
        query.pwszBaseName, element.pwszBaseName, matched);
    return matched;
}

CProtectedProcessList& ProtectedProcesses()
{
    return g_processes;
}

CProtectedRegistryList& ProtectedKeys()
{
    return g_keys;
}

CProtectedFileList& ProtectedFiles()
{
    return g_files;
}

CProtectedImageList& ProtectedImages()
{
    return g_images;
}

std::optional<uint32_t> FindProtectedProcess(uint64_t processId)
{
    return g_processes.FindMatch(MatchKind::Item, {.ProcessId = processId});
}

bool IsProtectedFile(std::wstring_view path)
{
    return g_files.FindMatch(MatchKind::Item, PathItem(path)).has_value();
}

} // namespace orvane
