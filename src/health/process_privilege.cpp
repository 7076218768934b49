#include "health/process_privilege.h"

#include "foundation/log.h"
#include "foundation/owners.h"

#include <algorithm>
#include <span>

namespace orvane {
namespace {

constexpr auto kName = L"QueryProcessPrivilege ";

HeapPtr<std::byte[]> ReadTokenPrivileges(uint32_t processId)
{
    const UniqueHandle process(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, processId));
    UniqueHandle token;
    if (!process || !OpenProcessToken(process.Get(), TOKEN_QUERY, token.Put())) {
        Log(kLogError, kName, L"OpenProcessToken() fail %d", GetLastError());
        return nullptr;
    }

    DWORD size = 0;
    GetTokenInformation(token.Get(), TokenPrivileges, nullptr, 0, &size);
    auto block = AllocateArray<std::byte>(size);
    if (!block) {
        Log(kLogError, kName, L"No memory");
        return nullptr;
    }
    if (!GetTokenInformation(token.Get(), TokenPrivileges, block.get(), size, &size)) {
        Log(kLogError, kName, L"GetTokenInformation() fail %d", GetLastError());
        return nullptr;
    }
    return block;
}

bool IsNamed(LUID privilege, std::wstring_view name)
{
    wchar_t found[256] = {};
    DWORD length = std::size(found) - 1;
    if (!LookupPrivilegeNameW(nullptr, &privilege, found, &length)) {
        Log(kLogError, kName, L"LookupPrivilegeName() fail %d", GetLastError());
        return false;
    }
    return found == name;
}

} // namespace

bool QueryProcessPrivilege(uint32_t processId, std::wstring_view name)
{
    const HeapPtr<std::byte[]> block = ReadTokenPrivileges(processId);
    if (!block) {
        return false;
    }
    const auto* privileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(block.get());
    return std::ranges::any_of(std::span(privileges->Privileges, privileges->PrivilegeCount),
                               [&](const LUID_AND_ATTRIBUTES& entry) {
                                   return IsNamed(entry.Luid, name) && (entry.Attributes & SE_PRIVILEGE_ENABLED);
                               });
}

} // namespace orvane
