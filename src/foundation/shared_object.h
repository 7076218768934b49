// The security attributes and sections through which other processes, sandboxed ones included, reach the library.
#pragma once

#include "foundation/owners.h"

#include <cstdint>

namespace orvane {

enum class SharedObjAccess {
    Standard, // everybody may read and write: pipes and sections
    Open,     // everybody has full access: the hook modules' start and stop events
};

// They zero the record first. What they fill it with is given back by FreeSharedObjSecurityAttribute.
bool CreateSharedObjSecurityAttribute(SECURITY_ATTRIBUTES& attributes, SharedObjAccess access);
bool CreateStandardSharedObjSecurityAttribute(SECURITY_ATTRIBUTES& attributes);
bool CreateOpenSharedObjSecurityAttribute(SECURITY_ATTRIBUTES& attributes);
void FreeSharedObjSecurityAttribute(SECURITY_ATTRIBUTES& attributes);

// A record that frees itself.
struct SharedObjSecurityAttributes : SECURITY_ATTRIBUTES {
    SharedObjSecurityAttributes() : SECURITY_ATTRIBUTES() {}
    SharedObjSecurityAttributes(const SharedObjSecurityAttributes&) = delete;
    SharedObjSecurityAttributes& operator=(const SharedObjSecurityAttributes&) = delete;
    ~SharedObjSecurityAttributes() { FreeSharedObjSecurityAttribute(*this); }
};

// Creates the named section, or opens it: then it has whatever size its creator gave it.
UniqueHandle CreateSharedObjFileMapping(uint32_t size, const wchar_t* name, bool& created);

// Maps the whole section for writing and returns the address at the offset, or null.
void* MapSharedObjView(HANDLE section, size_t offset);
void UnmapSharedObjView(const void* address);
void CloseSharedObjHandle(HANDLE handle);

} // namespace orvane
