#include "protection/pending_renames.h"

#include "foundation/file.h"
#include "foundation/guard.h"
#include "foundation/log.h"
#include "foundation/registry_key.h"
#include "protection/long_form.h"

namespace orvane {
namespace {

constexpr auto kWalkName = L"FindNextFileItemInMultiString( )";

// A destination that may replace an existing file is marked with an exclamation mark.
constexpr std::wstring_view kEntryPrefixes[] = {L"\\??\\", L"!\\??\\"};

std::wstring_view TakeEntry(std::wstring_view& rest)
{
    rest.remove_prefix(std::min(rest.find_first_not_of(L'\0'), rest.size()));
    const std::wstring_view entry = rest.substr(0, rest.find(L'\0'));
    rest.remove_prefix(entry.size());
    return entry;
}

std::wstring_view WithoutPrefix(std::wstring_view entry)
{
    for (const std::wstring_view prefix : kEntryPrefixes) {
        if (entry.starts_with(prefix)) {
            return entry.substr(prefix.size());
        }
    }
    return entry;
}

// A path that cannot be expanded whole must not hide itself or the entries behind it.
void ExpandShortNames(std::wstring& path)
{
    wchar_t longPath[MAX_PATH];
    const Status status = ConvertToLongPath(path.c_str(), longPath);
    if (status == QNCE_SUCCESS) {
        path = longPath;
    } else if (status != QNCE_INFO_NOTHING_CHANGED) {
        Log(kLogError, kWalkName, L"%ws is a short path! Translate to long path failed! Last error code is 0x%x",
            path.c_str(), GetLastError());
        path = ExpandAllButTheName(path, longPath);
    }
}

} // namespace

bool FindNextFileItemInMultiString(MultiStringWalk& walk)
{
    bool found = false;
    const Fault fault = Guarded([&] {
        const std::wstring_view entry = TakeEntry(walk.rest);
        found = !entry.empty();

        // In two steps, since an assignment would own a new block while it reads.
        const std::wstring_view path = WithoutPrefix(entry);
        walk.path.resize(path.size());
        path.copy(walk.path.data(), path.size());
        ExpandShortNames(walk.path);
    });
    if (fault) {
        Log(kLogError, kWalkName, L"Exception occurs while checking event!! Exception code is 0x%x.", fault.code);
        return false;
    }
    return found;
}

CPendingFileRenameList::CPendingFileRenameList()
{
    const RegistryKey key =
        RegistryKey::Open(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", KEY_READ);
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (key.Query(kPendingRenamesValue, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_MULTI_SZ || size == 0) {
        return;
    }
    const auto value = AllocateArray<std::byte>(size);
    if (!value || key.Query(kPendingRenamesValue, nullptr, value.get(), &size) != ERROR_SUCCESS) {
        return;
    }

    // A path that is there twice does no harm, whereas weeding it out would compare every entry with every other.
    for (MultiStringWalk walk(value.get(), size); FindNextFileItemInMultiString(walk);) {
        InsertString(walk.path, false);
    }
}

} // namespace orvane
