// The rule for registry events. Besides the protected keys it guards three places through which a program can be
// disabled without its files being touched: the renames that wait for the next boot, the software restriction policies
// and the image file execution options.

#include "foundation/registry_key.h"
#include "protection/pending_renames.h"
#include "protection/protected_lists.h"
#include "protection/rules.h"

#include <span>

namespace orvane {
namespace {

constexpr auto kIfeoName = L"CheckIFEO( )";

constexpr std::wstring_view IfeoKeyTable[] = {
    L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\",
    L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\",
};

constexpr std::wstring_view IfeoParentKeyTable[] = {
    L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\",
    L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows NT\\CurrentVersion\\",
};

std::wstring_view CountedText(const wchar_t* text, uint32_t length)
{
    return {text, text ? length : 0};
}

std::wstring_view KeyPathOf(const RegistryEventBlock& event)
{
    return CountedText(event.pwszKeyPath, event.ulKeyPathLength);
}

std::wstring_view NewKeyNameOf(const RegistryEventBlock& event)
{
    return CountedText(event.pwszNewKeyName, event.ulNewKeyNameLength);
}

bool HasValueData(const RegistryEventBlock& event)
{
    return event.pValueData && event.ulValueDataSize != 0;
}

bool IsValueNamed(const RegistryEventBlock& event, std::wstring_view name)
{
    return event.pwszValueName && EqualsNoCase(event.pwszValueName, name);
}

bool CheckPendingFileRenameOperations(const EventReport& report)
{
    const RegistryEventBlock& event = report.Registry;
    if (!HasValueData(event) ||
        !EqualsNoCase(KeyPathOf(event), L"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager") ||
        !IsValueNamed(event, kPendingRenamesValue)) {
        return false;
    }

    // From here on memory is owned, so the report is read only by the walk, which guards itself.
    const auto subjectId = static_cast<uint32_t>(report.SubjectProcessId);
    MultiStringWalk walk(event.pValueData, event.ulValueDataSize);
    const CPendingFileRenameList pending;

    // Whoever adds an operation writes the earlier ones again, and is not to blame for those.
    while (FindNextFileItemInMultiString(walk)) {
        if (IsProtectedFile(walk.path) && !pending.Find(walk.path)) {
            Log(kLogDebug, L"CheckPendingFileRenameOperations( )",
                L"Hit PendingFileRenameOperations check! Subject pid: 0x%x, file path: %ws.", subjectId,
                walk.path.c_str());
            return true;
        }
    }
    return false;
}

// ...\CodeIdentifiers\level\Paths\rule
bool IsPathRuleKey(std::wstring_view keyPath)
{
    constexpr std::wstring_view kPolicies = L"HKLM\\SOFTWARE\\Policies\\Microsoft\\Windows\\Safer\\CodeIdentifiers\\";
    constexpr std::wstring_view kPaths = L"\\Paths\\";

    if (!StartsWithNoCase(keyPath, kPolicies)) {
        return false;
    }
    const size_t levelEnd = keyPath.find(L'\\', kPolicies.size());
    if (levelEnd == keyPath.npos || !StartsWithNoCase(keyPath.substr(levelEnd), kPaths)) {
        return false;
    }
    const std::wstring_view rule = keyPath.substr(levelEnd + kPaths.size());
    return !rule.empty() && rule.find(L'\\') == rule.npos;
}

bool CheckSRP(const EventReport& report)
{
    const RegistryEventBlock& event = report.Registry;
    if (!HasValueData(event) || !IsPathRuleKey(KeyPathOf(event)) || !IsValueNamed(event, L"ItemData")) {
        return false;
    }

    // The policy reads the path only up to its first NUL, whatever follows.
    std::wstring_view path(static_cast<const wchar_t*>(event.pValueData), event.ulValueDataSize / sizeof(wchar_t));
    path = path.substr(0, path.find(L'\0'));
    return ProtectedImages().FindMatch(
        MatchKind::Item, {PathItem(path)}, &report, [&](const ProtectedImageItem& image) {
            Log(kLogDebug, L"CheckSRP( )", L"Hit SRP check! Subject pid: 0x%x, registry key: %ws.",
                static_cast<uint32_t>(report.SubjectProcessId), event.pwszKeyPath);
            ProtectedImages().DumpInfo(image);
        });
}

struct RootPrefix {
    HKEY root = nullptr;
    size_t length = 0; // of all that stands before SOFTWARE, which under HKU includes the user's key; 0 for other roots
};

RootPrefix GetRootKeyPrefixChCountForIFEO(const RegistryEventBlock& event)
{
    const std::wstring_view keyPath = KeyPathOf(event);
    const auto keyAddress = reinterpret_cast<uintptr_t>(event.pwszKeyPath);
    const auto subKeyAddress = reinterpret_cast<uintptr_t>(event.pwszSubKeyPath);
    const size_t rootLength = (subKeyAddress - keyAddress) / sizeof(wchar_t) - 1;
    const std::wstring_view rootName = rootLength < keyPath.size() ? keyPath.substr(0, rootLength) : L"";

    RootPrefix prefix;
    if (EqualsNoCase(rootName, L"HKLM")) {
        prefix = {HKEY_LOCAL_MACHINE, rootLength + 1};
    } else if (EqualsNoCase(rootName, L"HKCU")) {
        prefix = {HKEY_CURRENT_USER, rootLength + 1};
    } else if (EqualsNoCase(rootName, L"HKU")) {
        // Without a backslash the position is npos, and npos + 1 is 0.
        prefix = {HKEY_USERS, keyPath.find(L'\\', rootLength + 1) + 1};
    }

    Log(prefix.length != 0 ? kLogDebug : kLogData, L"GetRootKeyPrefixChCountForIFEO( )",
        L"After get root key prefix pwszKeyPath %ws, pwszKeyPath addrss 0x%x, pwszSubKeyPath %ws, pwszSubKeyPath "
        L"address 0x%x, ulRootChCount %d, ulRootPrefixChCount %d",
        event.pwszKeyPath, static_cast<uint32_t>(keyAddress), event.pwszSubKeyPath,
        static_cast<uint32_t>(subKeyAddress), static_cast<uint32_t>(rootLength), static_cast<uint32_t>(prefix.length));
    return prefix;
}

// The length of the entry that the path begins with, or 0.
size_t _MatchKeyPathTable(std::wstring_view path, std::span<const std::wstring_view> table)
{
    for (const std::wstring_view entry : table) {
        if (StartsWithNoCase(path, entry)) {
            return entry.size();
        }
    }
    return 0;
}

bool NamesProtectedImage(std::wstring_view name, const EventReport& report)
{
    ProtectedImageItem query = {};
    query.pwszBaseName = name.data();
    query.ulBaseNameChCount = static_cast<uint32_t>(name.size());
    Log(kLogDebug, kIfeoName,
        L" For basename matching TmpImageItem.pwszBaseName %ws, TmpImageItem.ulBaseNameChCount : %d\n",
        query.pwszBaseName, query.ulBaseNameChCount);
    return ProtectedImages().FindMatch(MatchKind::FirstComponent, query, &report).has_value();
}

bool HasSubKeyForProtectedImage(HKEY root, const EventReport& report)
{
    const RegistryKey key = RegistryKey::Open(root, report.Registry.pwszSubKeyPath, KEY_READ);
    if (!key) {
        Log(kLogDebug, kIfeoName, L" Open key error or not matched, RegOpenKeyExW status : 0x%x, Src Key path : %ws\n",
            key.OpenError(), report.Registry.pwszKeyPath);
        return false;
    }
    ProtectedImageItem query = {};
    query.hKey = key.Get();
    return ProtectedImages().FindMatch(MatchKind::SubKey, query, &report).has_value();
}

bool CheckIFEO(const EventReport& report)
{
    const RegistryEventBlock& event = report.Registry;
    if (!event.pwszSubKeyPath || *event.pwszSubKeyPath == L'\0' ||
        (event.ulAccessType == REGISTRY_ACCESS_SET_VALUE && !HasValueData(event))) {
        return false;
    }
    const RootPrefix prefix = GetRootKeyPrefixChCountForIFEO(event);
    if (prefix.length == 0) {
        return false;
    }

    const std::wstring_view rest = KeyPathOf(event).substr(prefix.length);
    const bool isRename = event.ulAccessType == REGISTRY_ACCESS_RENAME_KEY;
    size_t tableLength = _MatchKeyPathTable(rest, IfeoKeyTable);
    bool hit =
        tableLength != 0 && NamesProtectedImage(isRename ? NewKeyNameOf(event) : rest.substr(tableLength), report);

    // The options can also be prepared under another name, and then be renamed into place.
    if (!hit && isRename && EqualsNoCase(NewKeyNameOf(event), L"Image File Execution Options")) {
        tableLength = _MatchKeyPathTable(rest, IfeoParentKeyTable);
        hit = tableLength != 0 && HasSubKeyForProtectedImage(prefix.root, report);
    }

    Log(kLogDebug, kIfeoName,
        L" Check result Value %d, ulPathPrefixChCount %d, KeyPath: %ws Type: %d NewKeyName: %ws NewKeyNameLength: %d",
        hit, static_cast<uint32_t>(tableLength), event.pwszKeyPath, event.ulAccessType, event.pwszNewKeyName,
        event.ulNewKeyNameLength);
    return hit;
}

bool _CheckProtectedKeyList(const EventReport& report)
{
    return ProtectedKeys().FindMatch(MatchKind::Item, PathItem(KeyPathOf(report.Registry)), &report).has_value();
}

} // namespace

bool ProtectionCheck_Registry(const EventReport& report)
{
    constexpr auto kName = L"ProtectionCheck_Registry( )";

    const RegistryEventBlock& event = report.Registry;
    bool hit = false;
    switch (event.ulAccessType) {
    case REGISTRY_ACCESS_SET_VALUE:
        hit = CheckPendingFileRenameOperations(report) || CheckSRP(report) || CheckIFEO(report) ||
              _CheckProtectedKeyList(report);
        break;
    case REGISTRY_ACCESS_CREATE_KEY:
    case REGISTRY_ACCESS_VALUE_OPERATION:
        hit = _CheckProtectedKeyList(report);
        break;
    case REGISTRY_ACCESS_RENAME_KEY:
    case REGISTRY_ACCESS_KEY_OPERATION:
        hit = CheckIFEO(report) || _CheckProtectedKeyList(report);
        break;
    default:
        Log(kLogData, kName, L"Registry protection AccessType not matched! Path: %ws.", event.pwszKeyPath);
    }
    Log(kLogData, kName, L"Return: %d.Access type: %dKeyPath: %ws", hit, event.ulAccessType, event.pwszKeyPath);
    return hit;
}

} // namespace orvane
