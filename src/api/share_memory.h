// A named section that is shared with the hook modules, together with this process's view of it.
#pragma once

#include "foundation/owners.h"
#include "foundation/status.h"

namespace orvane {

struct ShareMemory {
    UniqueHandle section;
    UniqueView view;
    bool created = false; // by us, so it is still all zeros
};

// Creates the section or opens it, and maps it. On success at least `size` bytes of the view can be written.
Status __CreateShareMemory(const wchar_t* name, uint32_t size, ShareMemory& memory);

} // namespace orvane
