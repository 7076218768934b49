#include "health/loader_lists.h"

#include "foundation/guard.h"
#include "foundation/log.h"
#include "foundation/owners.h"

#include <winternl.h>

#include <atomic>

namespace orvane {
namespace {

struct RemoteLinks {
    uint64_t forward;
    uint64_t backward;
};

struct RemotePeb {
    uint8_t reserved0[0x18];
    uint64_t loaderData;
    uint8_t reserved32[680];
};
ORVANE_ASSERT_SIZE(RemotePeb, 712);
ORVANE_ASSERT_OFFSET(RemotePeb, loaderData, 0x18);

struct RemoteLoaderData {
    uint8_t reserved0[0x10];
    RemoteLinks heads[kModuleOrderCount];
    uint64_t entryInProgress;
};
ORVANE_ASSERT_SIZE(RemoteLoaderData, 72);
ORVANE_ASSERT_OFFSET(RemoteLoaderData, heads, 0x10);

// A link points at the same list's links in the next entry, not at that entry's start.
struct RemoteLoaderEntry {
    RemoteLinks links[kModuleOrderCount];
    uint64_t moduleBase;
    uint8_t reserved56[16];
    uint16_t fullNameBytes;
    uint16_t fullNameCapacity;
    uint64_t fullName;
    uint8_t reserved88[40];
};
ORVANE_ASSERT_SIZE(RemoteLoaderEntry, 128);
ORVANE_ASSERT_OFFSET(RemoteLoaderEntry, moduleBase, 0x30);
ORVANE_ASSERT_OFFSET(RemoteLoaderEntry, fullNameBytes, 0x48);
ORVANE_ASSERT_OFFSET(RemoteLoaderEntry, fullName, 0x50);

std::atomic<decltype(&NtQueryInformationProcess)> g_queryInformationProcess;

bool ReadRemote(HANDLE process, uint64_t address, void* buffer, size_t size)
{
    SIZE_T read = 0;
    return ReadProcessMemory(process, reinterpret_cast<const void*>(address), buffer, size, &read);
}

// 0 when it cannot be had.
uint64_t GetPEBAddress(HANDLE process)
{
    constexpr auto kName = L"GetPEBAddress( )";

    auto query = g_queryInformationProcess.load();
    if (!query && !BindFunction(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess", query)) {
        Log(kLogError, kName, L" pfNtQueryInformationProcess is NULL");
        return 0;
    }
    g_queryInformationProcess = query;

    PROCESS_BASIC_INFORMATION information = {};
    ULONG length = 0;
    const NTSTATUS status = query(process, ProcessBasicInformation, &information, sizeof(information), &length);
    if (IsNegative(status) || length == 0) {
        Log(kLogError, kName, L" pfNtQueryInformationProcess return 0x%x ", status);
        return 0;
    }
    return reinterpret_cast<uint64_t>(information.PebBaseAddress);
}

} // namespace

std::optional<LoaderLists> FindLoaderLists(HANDLE process)
{
    const uint64_t pebAddress = GetPEBAddress(process);
    if (pebAddress == 0) {
        Log(kLogError, kForensicsLogName, L"GetPEBAddress return NULL\n");
        return std::nullopt;
    }
    RemotePeb peb = {};
    if (!ReadRemote(process, pebAddress, &peb, sizeof(peb))) {
        Log(kLogError, kForensicsLogName, L"ReadProcessMemory return %d pPEB %d\n", FALSE,
            static_cast<uint32_t>(pebAddress));
        return std::nullopt;
    }
    RemoteLoaderData loader = {};
    if (!ReadRemote(process, peb.loaderData, &loader, sizeof(loader))) {
        Log(kLogError, kForensicsLogName, L"ReadProcessMemory return %d  peb.Ldr &d \n", FALSE);
        return std::nullopt;
    }

    const auto list = [&](ModuleOrder order) {
        const uint64_t head = peb.loaderData + offsetof(RemoteLoaderData, heads) + order * sizeof(RemoteLinks);
        return LoaderList{process, order, head, loader.heads[order].forward};
    };
    return LoaderLists{list(kLoadOrder), list(kMemoryOrder), list(kInitializationOrder)};
}

bool LoaderListWalk::Next()
{
    while (!m_faulted && m_entries < kMaxEntries && m_nameBytes < kMaxNameBytes && m_seen.insert(m_link).second) {
        RemoteLoaderEntry entry = {};
        if (!Read(m_link - m_list.order * sizeof(RemoteLinks), &entry, sizeof(entry))) {
            m_hitUnreadableEntry = true;
            return false;
        }
        if (entry.moduleBase == 0) {
            return false;
        }
        m_link = entry.links[m_list.order].forward;
        m_entries += 1;
        m_nameBytes += entry.fullNameBytes;

        m_name.assign(entry.fullNameBytes / sizeof(wchar_t), L'\0');
        if (Read(entry.fullName, m_name.data(), m_name.size() * sizeof(wchar_t))) {
            return true;
        }
    }
    return false;
}

bool LoaderListWalk::Read(uint64_t address, void* buffer, size_t size)
{
    bool read = false;
    if (Guarded([&] { read = ReadRemote(m_list.process, address, buffer, size); })) {
        m_faulted = true;
    }
    return read;
}

} // namespace orvane
