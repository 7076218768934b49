// The driver's replies about keys and values, and the buffer that keeps their offsets and lengths within bounds.
#pragma once

#include "driveraccess/utility/request.h"
#include "driveraccess/utility/root_keys.h"

#include <cstring>
#include <span>

namespace orvane::utility {

// The fixed parts of the native records. The name follows each, or in the last one the class.
struct KEY_NODE_INFORMATION {
    FILETIME LastWriteTime;
    uint32_t TitleIndex;
    uint32_t ClassOffset;
    uint32_t ClassLength;
    uint32_t NameLength;
};
ORVANE_ASSERT_SIZE(KEY_NODE_INFORMATION, 24);

struct KEY_VALUE_FULL_INFORMATION {
    uint32_t TitleIndex;
    uint32_t Type;
    uint32_t DataOffset;
    uint32_t DataLength;
    uint32_t NameLength;
};
ORVANE_ASSERT_SIZE(KEY_VALUE_FULL_INFORMATION, 20);

struct KEY_FULL_INFORMATION {
    FILETIME LastWriteTime;
    uint32_t TitleIndex;
    uint32_t ClassOffset;
    uint32_t ClassLength;
    uint32_t SubKeys;
    uint32_t MaxNameLen;
    uint32_t MaxClassLen;
    uint32_t Values;
    uint32_t MaxValueNameLen;
    uint32_t MaxValueDataLen;
};
ORVANE_ASSERT_SIZE(KEY_FULL_INFORMATION, 44);

// For an output that the caller need not ask for.
template <typename T>
void Put(T* out, std::type_identity_t<T> value)
{
    if (out) {
        *out = value;
    }
}

inline DWORD CharsOf(uint32_t bytes)
{
    return bytes / sizeof(wchar_t);
}

template <typename Information>
class RegistryReply {
public:
    // Sends the request with a buffer of that size, which holds at least the fixed part. A reply that did not fit is no
    // error here, since it still tells the lengths.
    DWORD Fetch(HKEY key, QNSAL_REGISTRY_REQUEST& request, size_t size)
    {
        m_bytes = AllocateRequestBuffer<BYTE>(size);
        if (!m_bytes) {
            return ERROR_OUTOFMEMORY;
        }
        m_size = size;
        request.BufferSize = static_cast<uint32_t>(size);
        request.Buffer = m_bytes.get();
        const DWORD error = PerformOnKey(key, KEY_READ, request);
        return error == ERROR_MORE_DATA ? ERROR_SUCCESS : error;
    }

    const Information* operator->() const { return reinterpret_cast<const Information*>(m_bytes.get()); }

    // These copy nothing unless all of it lies inside the reply and fits the output.
    bool CopyBytes(size_t offset, size_t length, void* out, size_t capacity) const
    {
        if (length == 0) {
            return true;
        }
        if (length > capacity || offset > m_size || length > m_size - offset) {
            return false;
        }
        std::memcpy(out, m_bytes.get() + offset, length);
        return true;
    }

    bool CopyText(size_t offset, uint32_t bytes, std::span<wchar_t> out) const
    {
        if (out.empty() || !CopyBytes(offset, bytes, out.data(), out.size_bytes() - sizeof(wchar_t))) {
            return false;
        }
        out[CharsOf(bytes)] = L'\0';
        return true;
    }

private:
    HeapPtr<BYTE[]> m_bytes;
    size_t m_size = 0;
};

} // namespace orvane::utility
