#include "foundation/module_config.h"

#include <cstring>
#include <cwchar>

namespace orvane {
namespace {

// Adds every string that ends within the length. False when one of them could not be added.
template <typename Add>
bool AddEachString(const wchar_t* multiString, size_t remaining, Add add)
{
    bool allAdded = true;
    for (;;) {
        const size_t length = wcsnlen(multiString, remaining);
        if (length == 0 || length == remaining) {
            return allAdded;
        }
        allAdded &= add(std::wstring_view(multiString, length));
        multiString += length + 1;
        remaining -= length + 1;
    }
}

bool CopyBufferOut(const CModuleConfig& item, void* buffer, uint32_t* size, size_t unitBytes)
{
    const auto* config = dynamic_cast<const CModuleBufferConfig*>(&item);
    if (!config || !size) {
        return false;
    }
    const auto needed = static_cast<uint32_t>(config->size / unitBytes);
    if (std::exchange(*size, needed) < needed || !buffer || !config->data) {
        return false;
    }
    std::memcpy(buffer, config->data.get(), needed * unitBytes);
    return true;
}

} // namespace

void CModuleConfigList::FreeNode(void* element)
{
    if (element) {
        delete *static_cast<CModuleConfig**>(element);
    }
    CLockList::FreeNode(element);
}

bool _AddModuleConfigItem(CModuleConfigList& list, std::unique_ptr<CModuleConfig> item)
{
    if (!item || !list.AddItem(reinterpret_cast<uintptr_t>(item.get()), false)) {
        return false;
    }
    std::ignore = item.release();
    return true;
}

CModuleConfig* _FindModuleConfigItem(const CModuleConfigList& list, uint32_t id)
{
    const ScopedLock lock(list.GetLock());
    for (CModuleConfig* item : list.Elements<CModuleConfig*>()) {
        if (item->id == id) {
            return item;
        }
    }
    return nullptr;
}

bool _SetModuleConfigMultiString(CModuleConfig& item, const wchar_t* multiString, uint32_t length)
{
    auto* config = dynamic_cast<CModuleMultiStringConfig*>(&item);
    if (!config || !multiString) {
        return false;
    }
    config->strings.RemoveAll();
    return AddEachString(multiString, length, [&](std::wstring_view text) { return config->strings.AddString(text); });
}

bool _SetModuleConfigFileExtList(CModuleConfig& item, const wchar_t* multiString, uint32_t length)
{
    auto* config = dynamic_cast<CModuleFileExtConfig*>(&item);
    if (!config || !multiString) {
        return false;
    }
    config->extensions.ClearAllExtensions();
    config->extensions.RemoveAll();
    return AddEachString(multiString, length,
                         [&](std::wstring_view text) { return config->extensions.AddExtension(text); });
}

const CStrList* StringListOf(const CModuleConfig& item)
{
    if (const auto* config = dynamic_cast<const CModuleMultiStringConfig*>(&item)) {
        return &config->strings;
    }
    if (const auto* config = dynamic_cast<const CModuleFileExtConfig*>(&item)) {
        return &config->extensions;
    }
    return nullptr;
}

bool _GetModuleConfigStringList(const CModuleConfig& item, wchar_t* buffer, uint32_t* size)
{
    const CStrList* list = StringListOf(item);
    return list && list->ToMultiString(buffer, size);
}

bool _SetModuleConfigData(CModuleConfig& item, const void* data, uint32_t size)
{
    auto* config = dynamic_cast<CModuleBufferConfig*>(&item);
    HeapPtr<std::byte[]> copy = config && data ? AllocateArray<std::byte>(size) : nullptr;
    if (!copy) {
        return false;
    }
    std::memcpy(copy.get(), data, size);
    config->data = std::move(copy);
    config->size = size;
    return true;
}

bool _GetModuleConfigData(const CModuleConfig& item, void* buffer, uint32_t* size)
{
    return CopyBufferOut(item, buffer, size, 1);
}

bool _SetModuleConfigString(CModuleConfig& item, const wchar_t* text)
{
    return text && _SetModuleConfigData(item, text, static_cast<uint32_t>((std::wcslen(text) + 1) * sizeof(wchar_t)));
}

bool _GetModuleConfigString(const CModuleConfig& item, wchar_t* buffer, uint32_t* size)
{
    return CopyBufferOut(item, buffer, size, sizeof(wchar_t));
}

} // namespace orvane
