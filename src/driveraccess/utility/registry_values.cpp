// Reads, writes and deletes registry values.

#include "driveraccess/utility/registry_reply.h"

#include <orvane/utility.h>

namespace orvane::utility {
namespace {

using ValueReply = RegistryReply<KEY_VALUE_FULL_INFORMATION>;

bool IsStringType(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// How many zero characters a string lacks at its end. The data need not be aligned.
size_t MissingTerminators(DWORD type, std::span<const BYTE> data)
{
    const size_t chars = data.size() / sizeof(wchar_t);
    const auto isZero = [data](size_t index) { return data[2 * index] == 0 && data[2 * index + 1] == 0; };
    if (!IsStringType(type) || chars == 0) {
        return 0;
    }
    if (!isZero(chars - 1)) {
        return type == REG_MULTI_SZ ? 2 : 1;
    }
    return type == REG_MULTI_SZ && chars > 1 && !isZero(chars - 2) ? 1 : 0;
}

bool CopyData(const ValueReply& reply, std::span<BYTE> out)
{
    const size_t length = reply->DataLength;
    if (!reply.CopyBytes(reply->DataOffset, length, out.data(), out.size())) {
        return false;
    }

    // Even a list of strings gets only one terminator.
    if (IsStringType(reply->Type) && MissingTerminators(REG_SZ, out.first(length)) != 0 &&
        out.size() - length >= sizeof(wchar_t)) {
        std::memset(out.data() + length, 0, sizeof(wchar_t));
    }
    return true;
}

// Completes a request with the value's name, of which null is the empty one.
void NameValue(RegistryRequest& request, const wchar_t* name)
{
    request.Name = name ? name : L"";
    request.NameLength = ByteLength(request.Name);
    request.Scratch1 = &request.scratch[0];
}

} // namespace
} // namespace orvane::utility

using namespace orvane;
using namespace orvane::utility;

LSTATUS QNCL_RegEnumValue(HKEY key, DWORD index, wchar_t* name, DWORD* nameChars, DWORD*, DWORD* type, BYTE* data,
                          DWORD* dataBytes)
{
    constexpr size_t kFixedBytes = 24;

    const LastErrorKeeper keeper;
    if (const DWORD error = CheckHandle(key)) {
        return error;
    }
    if (!name || !nameChars || *nameChars == 0) {
        return ERROR_INVALID_PARAMETER;
    }
    if (data && (!dataBytes || *dataBytes == 0)) {
        return ERROR_MORE_DATA;
    }

    const std::span<wchar_t> nameOut(name, *nameChars);
    const std::span<BYTE> dataOut(data, data ? *dataBytes : 0);
    QNSAL_REGISTRY_REQUEST request = {.Code = RegistryCode::EnumerateValue, .Index = index};
    ValueReply reply;
    if (const DWORD error = reply.Fetch(key, request, dataOut.size() + nameOut.size_bytes() + kFixedBytes)) {
        return error;
    }

    Put(type, reply->Type);
    Put(dataBytes, reply->DataLength);
    Put(nameChars, CharsOf(reply->NameLength));
    const bool nameDone = reply.CopyText(sizeof(KEY_VALUE_FULL_INFORMATION), reply->NameLength, nameOut);
    const bool dataDone = !data || CopyData(reply, dataOut);
    return nameDone && dataDone ? ERROR_SUCCESS : ERROR_MORE_DATA;
}

LSTATUS QNCL_RegQueryValueEx(HKEY key, const wchar_t* name, DWORD*, DWORD* type, BYTE* data, DWORD* dataBytes)
{
    constexpr size_t kFixedBytes = 26;

    const LastErrorKeeper keeper;
    if (const DWORD error = CheckHandle(key)) {
        return error;
    }
    if (data && !dataBytes) {
        return ERROR_MORE_DATA;
    }

    const std::span<BYTE> dataOut(data, data ? *dataBytes : 0);
    RegistryRequest request = {{.Code = RegistryCode::QueryValue}};
    NameValue(request, name);
    ValueReply reply;
    if (const DWORD error = reply.Fetch(key, request, dataOut.size() + request.NameLength + kFixedBytes)) {
        return error;
    }

    Put(type, reply->Type);
    Put(dataBytes, reply->DataLength);
    return !data || CopyData(reply, dataOut) ? ERROR_SUCCESS : ERROR_MORE_DATA;
}

LSTATUS QNCL_RegSetValueEx(HKEY key, const wchar_t* name, DWORD, DWORD type, const BYTE* data, DWORD dataBytes)
{
    const LastErrorKeeper keeper;
    if (const DWORD error = CheckHandle(key)) {
        return error;
    }
    if (!data && dataBytes != 0) {
        return ERROR_INVALID_PARAMETER;
    }

    const size_t size = dataBytes + MissingTerminators(type, {data, dataBytes}) * sizeof(wchar_t);
    HeapPtr<BYTE[]> terminated;
    if (size != dataBytes) {
        terminated = AllocateRequestBuffer<BYTE>(size);
        if (!terminated) {
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        std::memcpy(terminated.get(), data, dataBytes);
        data = terminated.get();
    }

    RegistryRequest request = {{
        .Code = RegistryCode::SetValue,
        .Type = type,
        .BufferSize = static_cast<uint32_t>(size),
        .Buffer = data || !IsStringType(type) ? static_cast<const void*>(data) : L"",
    }};
    NameValue(request, name);
    return PerformOnKey(key, KEY_WRITE, request);
}

LSTATUS QNCL_RegDeleteValue(HKEY key, const wchar_t* name)
{
    const LastErrorKeeper keeper;
    if (const DWORD error = CheckHandle(key)) {
        return error;
    }
    RegistryRequest request = {{.Code = RegistryCode::DeleteValue}};
    NameValue(request, name);
    return PerformOnKey(key, KEY_WRITE, request);
}
