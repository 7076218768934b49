// The items in which a driver context keeps its settings, and the list that owns them.
#pragma once

#include "foundation/owners.h"
#include "foundation/string_list.h"

namespace orvane {

struct CModuleConfig {
    explicit CModuleConfig(uint32_t configId) : id(configId) {}
    virtual ~CModuleConfig() = default;

    const uint32_t id;
};

struct CModuleFlagConfig : CModuleConfig {
    CModuleFlagConfig(uint32_t configId, uint32_t initialValue) : CModuleConfig(configId), value(initialValue) {}

    uint32_t value;
};

struct CModuleMultiStringConfig : CModuleConfig {
    using CModuleConfig::CModuleConfig;

    CStrList strings;
};

struct CModuleFileExtConfig : CModuleConfig {
    using CModuleConfig::CModuleConfig;

    CFileExtension extensions{/*noExtension=*/false, /*wildcards=*/true};
};

// Holds bytes or a wide string.
struct CModuleBufferConfig : CModuleConfig {
    using CModuleConfig::CModuleConfig;

    size_t size = 0; // bytes; a string's includes its NUL
    HeapPtr<std::byte[]> data;
};

// Its elements are pointers to the items.
class CModuleConfigList : public CLockList {
public:
    CModuleConfigList() : CLockList(sizeof(CModuleConfig*)) {}
    ~CModuleConfigList() override { CLockList::RemoveAll(); }

    void FreeNode(void* element) override;
};

bool _AddModuleConfigItem(CModuleConfigList& list, std::unique_ptr<CModuleConfig> item);
CModuleConfig* _FindModuleConfigItem(const CModuleConfigList& list, uint32_t id);

// The accessors refuse an item of another kind, and a null pointer. The getters always set the size to what is needed.

// These two replace the item's list with the strings found within so many characters of the multi-string.
bool _SetModuleConfigMultiString(CModuleConfig& item, const wchar_t* multiString, uint32_t length);
bool _SetModuleConfigFileExtList(CModuleConfig& item, const wchar_t* multiString, uint32_t length);
// Of either kind of list, or null.
const CStrList* StringListOf(const CModuleConfig& item);
bool _GetModuleConfigStringList(const CModuleConfig& item, wchar_t* buffer, uint32_t* size);

bool _SetModuleConfigData(CModuleConfig& item, const void* data, uint32_t size);
bool _GetModuleConfigData(const CModuleConfig& item, void* buffer, uint32_t* size);

// The size is in characters, with the NUL.
bool _SetModuleConfigString(CModuleConfig& item, const wchar_t* text);
bool _GetModuleConfigString(const CModuleConfig& item, wchar_t* buffer, uint32_t* size);

} // namespace orvane
