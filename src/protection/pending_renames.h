// Reads lists of file operations that are put off until the next boot: the system's own, and one about to be written.
#pragma once

#include "foundation/string_list.h"

#include <string>

namespace orvane {

inline constexpr wchar_t kPendingRenamesValue[] = L"PendingFileRenameOperations";

struct MultiStringWalk {
    MultiStringWalk(const void* data, size_t size)
        : rest(static_cast<const wchar_t*>(data), data ? size / sizeof(wchar_t) : 0)
    {}

    std::wstring_view rest; // may be a caller's memory, and need not end in a NUL
    std::wstring path;      // the current entry, without its prefix and in its long form
};

// Steps to the next entry that is not empty. False at the end, and after a fault or a lack of memory, which is logged.
bool FindNextFileItemInMultiString(MultiStringWalk& walk);

// The paths that the registry names at the moment of construction. What cannot be read or stored is left out.
class CPendingFileRenameList : private CStrList {
public:
    CPendingFileRenameList();

    [[nodiscard]] bool Find(std::wstring_view path) const { return FindString(path) != nullptr; }
};

} // namespace orvane
