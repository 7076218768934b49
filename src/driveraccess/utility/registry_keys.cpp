// Creates, opens, deletes and closes registry keys.

#include "driveraccess/utility/path_conversion.h"
#include "driveraccess/utility/request.h"

#include <orvane/utility.h>

namespace orvane::utility {
namespace {

struct CreateArguments {
    HKEY root;
    DWORD options;
    REGSAM access;
    const SECURITY_ATTRIBUTES* security;
};

// Completes a create or open request with the key's path, and sends it.
DWORD PerformOnPath(RegistryRequest& request, std::wstring_view subkey)
{
    const size_t chars = subkey.size() + kRegistryPrefixChars;
    const auto path = AllocateRequestBuffer<wchar_t>(chars * sizeof(wchar_t));
    if (!path) {
        return ERROR_OUTOFMEMORY;
    }
    request.Relative = !_MakeKernelRegistryPath({path.get(), chars}, request.Root, subkey);
    request.Name = path.get();
    request.NameLength = ByteLength(path.get());
    request.Buffer = path.get();
    request.BufferSize = static_cast<uint32_t>(chars * sizeof(wchar_t));
    request.Scratch1 = &request.scratch[0];
    request.Scratch2 = &request.scratch[1];
    return Perform(request);
}

DWORD _RegCreateKeyViaDriver(const CreateArguments& create, std::wstring_view subkey, HKEY* result, DWORD* disposition)
{
    RegistryRequest request = {{
        .Code = RegistryCode::CreateKey,
        .Root = create.root,
        .Options = create.options,
        .Access = create.access,
        .Create = 1,
        .Security = create.security,
    }};
    if (const DWORD error = PerformOnPath(request, subkey)) {
        return error;
    }
    *result = request.Key;
    if (disposition) {
        *disposition = request.Disposition;
    }
    return ERROR_SUCCESS;
}

DWORD CreateIntermediateKeys(const CreateArguments& create, std::wstring_view subkey)
{
    if (subkey.ends_with(L'\\')) {
        subkey.remove_suffix(1);
    }
    for (size_t end = subkey.find(L'\\'); end != subkey.npos; end = subkey.find(L'\\', end + 1)) {
        UniqueKey key;
        if (const DWORD error = _RegCreateKeyViaDriver(create, subkey.substr(0, end), key.Put(), nullptr)) {
            return error;
        }
    }
    return ERROR_SUCCESS;
}

} // namespace
} // namespace orvane::utility

using namespace orvane;
using namespace orvane::utility;

LSTATUS QNCL_RegCreateKeyEx(HKEY root, const wchar_t* subkey, DWORD, wchar_t*, DWORD options, REGSAM access,
                            const SECURITY_ATTRIBUTES* security, HKEY* result, DWORD* disposition)
{
    const LastErrorKeeper keeper;
    if (const DWORD error = CheckHandle(root)) {
        return error;
    }
    if (!result) {
        return ERROR_INVALID_PARAMETER;
    }
    if (!subkey) {
        return ERROR_BADKEY;
    }

    const CreateArguments create = {root, options, access, security};
    const DWORD firstError = _RegCreateKeyViaDriver(create, subkey, result, disposition);
    if (firstError != ERROR_FILE_NOT_FOUND || *subkey == L'\0') {
        return firstError;
    }
    if (const DWORD error = CreateIntermediateKeys(create, subkey)) {
        return error;
    }
    return _RegCreateKeyViaDriver(create, subkey, result, disposition);
}

LSTATUS QNCL_RegOpenKeyEx(HKEY root, const wchar_t* subkey, DWORD, REGSAM access, HKEY* result)
{
    const LastErrorKeeper keeper;
    if (const DWORD error = CheckHandle(root)) {
        return error;
    }
    if (!result) {
        return ERROR_INVALID_PARAMETER;
    }

    RegistryRequest request = {{.Code = RegistryCode::OpenKey, .Root = root, .Access = access}};
    if (const DWORD error = PerformOnPath(request, subkey ? subkey : L"")) {
        return error;
    }
    *result = request.Key;
    return ERROR_SUCCESS;
}

LSTATUS QNCL_RegDeleteKey(HKEY root, const wchar_t* subkey)
{
    const LastErrorKeeper keeper;
    if (const DWORD error = CheckHandle(root)) {
        return error;
    }
    if (!subkey || *subkey == L'\0') {
        return ERROR_INVALID_PARAMETER;
    }

    UniqueKey key;
    if (const LSTATUS error = QNCL_RegOpenKeyEx(root, subkey, 0, DELETE, key.Put())) {
        return error;
    }
    QNSAL_REGISTRY_REQUEST request = {.Code = RegistryCode::DeleteKey, .Key = key.Get()};
    return Perform(request);
}

LSTATUS QNCL_RegCloseKey(HKEY key)
{
    const LastErrorKeeper keeper;
    return RegCloseKey(key);
}
