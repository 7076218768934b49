#include "foundation/shared_object.h"

#include "foundation/log.h"
#include "foundation/os_version.h"

#include <sddl.h>

namespace orvane {
namespace {

struct Descriptors {
    const wchar_t* standard;
    const wchar_t* open;
};

// Each generation of Windows added a kind of sandbox, and does not know the names of the later ones.
constexpr Descriptors kWithRestrictedAppContainers = {
    L"D:(A;;GRGW;;;WD)(A;;GA;;;BA)(A;;GA;;;SY)(A;;GRGW;;;AC)(A;;GRGW;;;S-1-15-2-2)S:(ML;;NW;;;LW)",
    L"D:(A;;GA;;;WD)(A;;GA;;;AC)(A;;GA;;;S-1-15-2-2)S:(ML;;NW;;;LW)",
};
constexpr Descriptors kWithAppContainers = {
    L"D:(A;;GRGW;;;WD)(A;;GA;;;BA)(A;;GA;;;SY)(A;;GRGW;;;AC)S:(ML;;NW;;;LW)",
    L"D:(A;;GA;;;WD)(A;;GA;;;AC)S:(ML;;NW;;;LW)",
};
constexpr Descriptors kWithIntegrityLevels = {
    L"D:(A;;GRGW;;;WD)(A;;GA;;;BA)(A;;GA;;;SY)S:(ML;;NW;;;LW)",
    L"D:(A;;GA;;;WD)(A;;GA;;;BA)S:(ML;;NW;;;LW)",
};
constexpr Descriptors kWithoutSandboxes = {
    L"D:(A;;GRGW;;;WD)(A;;GA;;;BA)(A;;GA;;;SY)",
    L"D:(A;;GA;;;WD)(A;;GA;;;BA)(A;;GA;;;SY)",
};

const Descriptors& DescriptorsForThisSystem()
{
    constexpr DWORD kFirstBuildWithRestrictedAppContainers = 15063;

    OsVersionInfo version;
    const OSVERSIONINFOEXW& info = InitOsVersionInfo(version).info;
    if (info.dwMajorVersion >= 10) {
        return info.dwBuildNumber >= kFirstBuildWithRestrictedAppContainers ? kWithRestrictedAppContainers
                                                                            : kWithAppContainers;
    }
    if (info.dwMajorVersion >= 6) {
        return info.dwMinorVersion >= 2 ? kWithAppContainers : kWithIntegrityLevels;
    }
    return kWithoutSandboxes;
}

} // namespace

bool CreateSharedObjSecurityAttribute(SECURITY_ATTRIBUTES& attributes, SharedObjAccess access)
{
    attributes = {};

    const Descriptors& descriptors = DescriptorsForThisSystem();
    const wchar_t* sddl = access == SharedObjAccess::Open ? descriptors.open : descriptors.standard;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr)) {
        Log(kLogDebug, L"CreateSharedObjSecurityAttribute()",
            L"ConvertStringSecurityDescriptorToSecurityDescriptorW failed %u\n", GetLastError());
        return false;
    }

    attributes = {sizeof(attributes), descriptor, FALSE};
    return true;
}

bool CreateStandardSharedObjSecurityAttribute(SECURITY_ATTRIBUTES& attributes)
{
    return CreateSharedObjSecurityAttribute(attributes, SharedObjAccess::Standard);
}

bool CreateOpenSharedObjSecurityAttribute(SECURITY_ATTRIBUTES& attributes)
{
    return CreateSharedObjSecurityAttribute(attributes, SharedObjAccess::Open);
}

void FreeSharedObjSecurityAttribute(SECURITY_ATTRIBUTES& attributes)
{
    const UniqueLocal descriptor(std::exchange(attributes.lpSecurityDescriptor, nullptr));
}

UniqueHandle CreateSharedObjFileMapping(uint32_t size, const wchar_t* name, bool& created)
{
    SharedObjSecurityAttributes attributes;
    if (!CreateStandardSharedObjSecurityAttribute(attributes)) {
        return {};
    }
    UniqueHandle section(CreateFileMappingW(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0, size, name));
    created = GetLastError() != ERROR_ALREADY_EXISTS;
    return section;
}

void* MapSharedObjView(HANDLE section, size_t offset)
{
    auto* view = static_cast<std::byte*>(MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 0));
    return view ? view + offset : nullptr;
}

void UnmapSharedObjView(const void* address)
{
    UnmapViewOfFile(address);
}

void CloseSharedObjHandle(HANDLE handle)
{
    CloseHandle(handle);
}

} // namespace orvane
