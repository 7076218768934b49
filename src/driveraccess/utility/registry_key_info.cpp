// Reads what there is to know about a registry key and its subkeys.

#include "driveraccess/utility/registry_reply.h"

#include <orvane/utility.h>

namespace orvane::utility {
namespace {

// The output is left empty when the key has no class, or when it cannot be copied.
template <typename Information>
bool CopyClass(const RegistryReply<Information>& reply, size_t offset, std::span<wchar_t> out)
{
    if (!out.empty()) {
        out.front() = L'\0';
    }
    return reply->ClassLength == 0 || reply.CopyText(offset, reply->ClassLength, out);
}

} // namespace
} // namespace orvane::utility

using namespace orvane;
using namespace orvane::utility;

LSTATUS QNCL_RegEnumKeyEx(HKEY key, DWORD index, wchar_t* name, DWORD* nameChars, DWORD*, wchar_t* keyClass,
                          DWORD* classChars, FILETIME* lastWriteTime)
{
    constexpr size_t kFixedBytes = 36;

    const LastErrorKeeper keeper;
    if (const DWORD error = CheckHandle(key)) {
        return error;
    }
    if (!name) {
        return ERROR_MORE_DATA;
    }
    if (!nameChars || *nameChars == 0) {
        return ERROR_INVALID_PARAMETER;
    }

    const size_t nameCapacity = *nameChars;
    const size_t classCapacity = classChars ? *classChars : MAX_PATH;
    QNSAL_REGISTRY_REQUEST request = {.Code = RegistryCode::EnumerateKey, .Index = index};
    RegistryReply<KEY_NODE_INFORMATION> reply;
    if (const DWORD error = reply.Fetch(key, request, (nameCapacity + classCapacity) * sizeof(wchar_t) + kFixedBytes)) {
        return error;
    }

    Put(lastWriteTime, reply->LastWriteTime);
    Put(nameChars, CharsOf(reply->NameLength));
    Put(classChars, CharsOf(reply->ClassLength));
    const bool nameDone =
        reply->NameLength != 0 && reply.CopyText(sizeof(KEY_NODE_INFORMATION), reply->NameLength, {name, nameCapacity});
    const bool classDone = !keyClass || !classChars || CopyClass(reply, reply->ClassOffset, {keyClass, classCapacity});
    return nameDone && classDone ? ERROR_SUCCESS : ERROR_MORE_DATA;
}

LSTATUS QNCL_RegQueryInfoKey(HKEY key, wchar_t* keyClass, DWORD* classChars, DWORD*, DWORD* subkeys,
                             DWORD* maxSubkeyChars, DWORD* maxClassChars, DWORD* values, DWORD* maxValueNameChars,
                             DWORD* maxValueBytes, DWORD* securityBytes, FILETIME* lastWriteTime)
{
    constexpr size_t kReplyBytes = 48;

    const LastErrorKeeper keeper;
    if (const DWORD error = CheckHandle(key)) {
        return error;
    }
    QNSAL_REGISTRY_REQUEST request = {.Code = RegistryCode::QueryKey};
    RegistryReply<KEY_FULL_INFORMATION> reply;
    if (const DWORD error = reply.Fetch(key, request, kReplyBytes)) {
        return error;
    }

    const size_t classCapacity = classChars ? *classChars : 0;
    Put(subkeys, reply->SubKeys);
    Put(maxSubkeyChars, CharsOf(reply->MaxNameLen));
    Put(maxClassChars, CharsOf(reply->MaxClassLen));
    Put(values, reply->Values);
    Put(maxValueNameChars, CharsOf(reply->MaxValueNameLen));
    Put(maxValueBytes, reply->MaxValueDataLen);
    Put(lastWriteTime, reply->LastWriteTime);
    Put(securityBytes, request.SecurityLength);
    Put(classChars, CharsOf(reply->ClassLength));
    const bool classDone = !keyClass || CopyClass(reply, sizeof(KEY_FULL_INFORMATION), {keyClass, classCapacity});
    return classDone ? ERROR_SUCCESS : ERROR_MORE_DATA;
}
