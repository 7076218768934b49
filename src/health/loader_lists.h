// Reads the module lists of another process's loader. That process may be hostile, and goes on changing them.
#pragma once

#include "foundation/status.h"

#include <array>
#include <optional>
#include <set>
#include <string>

namespace orvane {

// The loader's three lists, as indices.
enum ModuleOrder : size_t {
    kLoadOrder,
    kMemoryOrder,
    kInitializationOrder,
    kModuleOrderCount,
};

// All addresses are the other process's.
struct LoaderList {
    HANDLE process;
    ModuleOrder order;
    uint64_t head;
    uint64_t firstLink;
};

using LoaderLists = std::array<LoaderList, kModuleOrderCount>;

inline constexpr wchar_t kForensicsLogName[] = L"GetProcessForensicData( )";

// The handle needs PROCESS_QUERY_INFORMATION and PROCESS_VM_READ. A failure is logged.
std::optional<LoaderLists> FindLoaderLists(HANDLE process);

// One pass over a list. It always ends, however the entries are linked.
class LoaderListWalk {
public:
    // Far beyond any honest process. They bound the time and the memory that a forged list can cost.
    static constexpr size_t kMaxEntries = 8192;
    static constexpr size_t kMaxNameBytes = 8 << 20;

    explicit LoaderListWalk(const LoaderList& list) : m_list(list), m_link(list.firstLink), m_seen{list.head} {}

    // Moves on to the next module whose name can be read. False ends the walk.
    bool Next();

    // The full path, up to its first NUL.
    [[nodiscard]] std::wstring_view Name() const { return m_name.c_str(); }
    [[nodiscard]] bool IsFirstEntry() const { return m_entries == 1; }

    // Why the walk ended, if not at the end of the list.
    [[nodiscard]] bool HitUnreadableEntry() const { return m_hitUnreadableEntry; }
    [[nodiscard]] bool Faulted() const { return m_faulted; }

private:
    bool Read(uint64_t address, void* buffer, size_t size);

    const LoaderList m_list;
    uint64_t m_link;
    std::set<uint64_t> m_seen;
    std::wstring m_name;
    size_t m_entries = 0;
    size_t m_nameBytes = 0;
    bool m_hitUnreadableEntry = false;
    bool m_faulted = false;
};

} // namespace orvane
