#include "api/share_memory.h"

#include "foundation/log.h"
#include "foundation/shared_object.h"

namespace orvane {
namespace {

// A section that was there already is as its creator made it: it may be smaller, or have pages that are only reserved.
UniqueView MapAtLeast(HANDLE section, size_t size)
{
    UniqueView view(MapSharedObjView(section, 0));
    MEMORY_BASIC_INFORMATION region = {};
    if (view && (!VirtualQuery(view.Get(), &region, sizeof(region)) || region.State != MEM_COMMIT ||
                 region.RegionSize < size)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return {};
    }
    return view;
}

} // namespace

Status __CreateShareMemory(const wchar_t* name, uint32_t size, ShareMemory& memory)
{
    constexpr auto kName = L"__CreateShareMemory";

    bool created = false;
    UniqueHandle section = CreateSharedObjFileMapping(size, name, created);
    if (!section) {
        Log(kLogDebug, kName, L"ShareMem %s Create file map failed %u", name, GetLastError());
        return QNCE_ERROR_UMH_CFG_CREATE_MAPPING;
    }

    UniqueView view = MapAtLeast(section.Get(), size);
    if (!view) {
        Log(kLogDebug, kName, L"ShareMem %s map failed %u", name, GetLastError());
        return QNCE_ERROR_UMH_CFG_MAP_VIEW;
    }

    Log(kLogDebug, kName, L"Shared memory %s %s, HANDLE= 0x%x, PTR= 0x%x, size= 0x%x", name,
        created ? L"created" : L"opened", HandleToULong(section.Get()), PtrToUlong(view.Get()), size);
    memory = {std::move(section), std::move(view), created};
    return QNCE_SUCCESS;
}

} // namespace orvane
