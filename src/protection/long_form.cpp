#include "protection/long_form.h"

#include "foundation/file.h"

namespace orvane {

std::wstring_view ExpandAllButTheName(std::wstring_view path, std::span<wchar_t, MAX_PATH> out)
{
    const size_t nameStart = path.rfind(L'\\');
    if (nameStart == path.npos || nameStart >= MAX_PATH) {
        return path;
    }
    wchar_t folder[MAX_PATH];
    path.copy(folder, nameStart);
    folder[nameStart] = L'\0';
    if (ConvertToLongPath(folder, out) != QNCE_SUCCESS) {
        return path;
    }

    const std::wstring_view longFolder = out.data();
    const std::wstring_view name = path.substr(nameStart);
    if (longFolder.size() + name.size() >= out.size()) {
        return path;
    }
    name.copy(out.data() + longFolder.size(), name.size());
    out[longFolder.size() + name.size()] = L'\0';
    return {out.data(), longFolder.size() + name.size()};
}

} // namespace orvane
