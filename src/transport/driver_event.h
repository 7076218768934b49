// The named events through which the driver and the two kernel transports signal each other.
#pragma once

#include "foundation/ntdll.h"
#include "foundation/owners.h"

namespace orvane {

// A name for a native call, with nothing else specified. It refers to the text.
class NativeObjectName {
public:
    explicit NativeObjectName(const wchar_t* text);
    NativeObjectName(const NativeObjectName&) = delete;
    NativeObjectName& operator=(const NativeObjectName&) = delete;

    UNICODE_STRING* Name() { return &m_name; }
    OBJECT_ATTRIBUTES* Attributes() { return &m_attributes; }

private:
    UNICODE_STRING m_name;
    OBJECT_ATTRIBUTES m_attributes = {.Length = sizeof(OBJECT_ATTRIBUTES), .ObjectName = &m_name};
};

// Creates the manual-reset event "<baseName>_<process id>" and returns the native status.
uint32_t CreateDriverEvent(const wchar_t* baseName, UniqueHandle& event);

} // namespace orvane
