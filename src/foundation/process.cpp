#include "foundation/process.h"

#include "foundation/owners.h"
#include "foundation/registry_key.h"
#include "foundation/text.h"

#include <psapi.h>
#include <shlobj.h>
#include <tlhelp32.h>
#include <winternl.h>

namespace orvane {
namespace {

constexpr wchar_t kLsassName[] = L"lsass.exe";

// Calls the visitor until it returns false. False when the processes cannot be listed.
template <typename Visitor>
bool ForEachProcess(Visitor visit)
{
    const UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry = {.dwSize = sizeof(entry)};
    if (!snapshot || !Process32FirstW(snapshot.Get(), &entry)) {
        return false;
    }
    while (visit(entry) && Process32NextW(snapshot.Get(), &entry)) {
    }
    return true;
}

bool RunsImage(DWORD processId, std::wstring_view imagePath)
{
    UniqueHandle process(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, processId));
    if (!process) {
        process.Reset(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    }
    if (!process) {
        return false;
    }

    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameExW(process.Get(), nullptr, path, MAX_PATH);
    if (length == 0) {
        length = MAX_PATH;
        if (!QueryFullProcessImageNameW(process.Get(), 0, path, &length)) {
            return false;
        }
    }
    return EqualsNoCase({path, length}, imagePath);
}

} // namespace

std::optional<uint32_t> FindProcessIdsByName(std::wstring_view imageName, std::span<uint64_t> processIds)
{
    if (imageName.empty() || processIds.empty()) {
        return std::nullopt;
    }
    uint32_t count = 0;
    const bool listed = ForEachProcess([&](const PROCESSENTRY32W& entry) {
        if (EqualsNoCase(entry.szExeFile, imageName)) {
            processIds[count++] = entry.th32ProcessID;
        }
        return count < processIds.size();
    });
    return listed ? std::optional(count) : std::nullopt;
}

bool QNCLGetParentProcessId(uint32_t processId, uint32_t& parentId)
{
    parentId = 0;

    decltype(&NtQueryInformationProcess) query = nullptr;
    if (!BindFunction(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess", query) || processId == 0) {
        return false;
    }
    const UniqueHandle process(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, processId));
    PROCESS_BASIC_INFORMATION information = {};
    if (!process || query(process.Get(), ProcessBasicInformation, &information, sizeof(information), nullptr) < 0) {
        return false;
    }
    parentId = static_cast<uint32_t>(information.InheritedFromUniqueProcessId);
    return true;
}

bool GetLsassProcessId(uint32_t& processId)
{
    wchar_t folder[MAX_PATH];
    const bool hasFolder = SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_SYSTEM, nullptr, SHGFP_TYPE_CURRENT, folder));
    wchar_t imagePath[MAX_PATH + std::size(kLsassName)];
    FormatWide(imagePath, L"%s\\%s", hasFolder ? folder : L"C:\\Windows\\System32", kLsassName);

    const std::optional<DWORD> recorded =
        RegistryKey::Open(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Lsa", KEY_READ)
            .ReadTypedDword(L"LsaPid");
    if (recorded && RunsImage(*recorded, imagePath)) {
        processId = *recorded;
    }

    if (processId == 0) {
        ForEachProcess([&](const PROCESSENTRY32W& entry) {
            if (RunsImage(entry.th32ProcessID, imagePath)) {
                processId = entry.th32ProcessID;
            }
            return processId == 0;
        });
    }

    if (processId == 0) {
        uint64_t byName = 0;
        FindProcessIdsByName(kLsassName, {&byName, 1});
        processId = static_cast<uint32_t>(byName);
    }
    return processId != 0;
}

} // namespace orvane
