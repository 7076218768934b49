#include "driveraccess/context.h"

#include <orvane/control.h>

namespace orvane {
namespace {

constexpr uint32_t kUnbounded = 0xFFFFFFFF;

Status Stored(bool done)
{
    return done ? QNCE_SUCCESS : QNCE_ERROR_FAILED;
}

Status Fetched(bool done)
{
    return done ? QNCE_SUCCESS : QNCE_ERROR_BUFFER_TOO_SMALL;
}

} // namespace

CContext::CContext(uint32_t contextId, const Parameters& parameters, uint32_t type)
    : m_contextId(contextId), m_type(type), m_parameters(parameters), m_items(new(std::nothrow) CModuleConfigList)
{}

template <typename Item, typename Operation>
Status CContext::WithItem(uint32_t id, bool hasArgument, Operation operation)
{
    const ScopedLock lock(m_lock);
    ++m_activeCalls;
    const ScopeExit leave([this] { --m_activeCalls; });

    if (!hasArgument) {
        return QNCE_ERROR_INVALID_PARAMETER;
    }
    if (!m_items) {
        return QNCE_ERROR_NOT_INITIALIZED;
    }
    auto* item = dynamic_cast<Item*>(_FindModuleConfigItem(*m_items, id));
    return item ? operation(*item) : QNCE_ERROR_NOT_FOUND;
}

template <typename Item, typename... Arguments>
bool CContext::AddConfig(Arguments... arguments)
{
    return m_items && _AddModuleConfigItem(*m_items, std::unique_ptr<Item>(new (std::nothrow) Item(arguments...)));
}

Status CContext::SetFlag(uint32_t id, uint32_t value)
{
    return WithItem<CModuleFlagConfig>(id, true, [&](auto& item) {
        item.value = value;
        return QNCE_SUCCESS;
    });
}

Status CContext::GetFlag(uint32_t id, uint32_t* value)
{
    return WithItem<CModuleFlagConfig>(id, value, [&](auto& item) {
        *value = item.value;
        return QNCE_SUCCESS;
    });
}

Status CContext::SetString(uint32_t id, const wchar_t* text)
{
    return WithItem<CModuleBufferConfig>(id, text,
                                         [&](auto& item) { return Stored(_SetModuleConfigString(item, text)); });
}

Status CContext::GetString(uint32_t id, wchar_t* buffer, uint32_t* size)
{
    return WithItem<CModuleBufferConfig>(
        id, size, [&](auto& item) { return Fetched(_GetModuleConfigString(item, buffer, size)); });
}

Status CContext::SetMultiString(uint32_t id, const wchar_t* list)
{
    return WithItem<CModuleMultiStringConfig>(
        id, list, [&](auto& item) { return Stored(_SetModuleConfigMultiString(item, list, kUnbounded)); });
}

Status CContext::GetMultiString(uint32_t id, wchar_t* buffer, uint32_t* size)
{
    return WithItem<CModuleConfig>(id, size, [&](auto& item) {
        return StringListOf(item) ? Fetched(_GetModuleConfigStringList(item, buffer, size)) : QNCE_ERROR_NOT_FOUND;
    });
}

Status CContext::SetFileExtensions(uint32_t id, const wchar_t* list)
{
    return WithItem<CModuleFileExtConfig>(
        id, list, [&](auto& item) { return Stored(_SetModuleConfigFileExtList(item, list, kUnbounded)); });
}

Status CContext::GetFileExtensions(uint32_t id, wchar_t* buffer, uint32_t* size)
{
    return GetMultiString(id, buffer, size);
}

Status CContext::SetBinary(uint32_t id, const void* data, uint32_t length)
{
    return WithItem<CModuleBufferConfig>(id, data,
                                         [&](auto& item) { return Stored(_SetModuleConfigData(item, data, length)); });
}

Status CContext::GetBinary(uint32_t id, void* buffer, uint32_t* size)
{
    return WithItem<CModuleBufferConfig>(id, size,
                                         [&](auto& item) { return Fetched(_GetModuleConfigData(item, buffer, size)); });
}

bool CContext::AddFlagConfig(uint32_t id, uint32_t value)
{
    return AddConfig<CModuleFlagConfig>(id, value);
}

bool CContext::AddMultiStringConfig(uint32_t id)
{
    return AddConfig<CModuleMultiStringConfig>(id);
}

bool CContext::AddFileExtConfig(uint32_t id)
{
    return AddConfig<CModuleFileExtConfig>(id);
}

bool CContext::AddBufferConfig(uint32_t id)
{
    return AddConfig<CModuleBufferConfig>(id);
}

COnAccessMgrContext::COnAccessMgrContext(uint32_t contextId, const Parameters& parameters)
    : CContext(contextId, parameters, kType)
{
    // What the unnamed IDs mean is between the client and the driver.
    for (const uint32_t id : {CFG_KERNEL_EVENT_SWITCH, CFG_EVENT_BUFFERING, 0x1221A006u, 0x12210001u, 0x12210002u}) {
        AddFlagConfig(id, 0);
    }
    for (const uint32_t id : {0x1223A002u, 0x1223A003u, 0x12260003u, 0x12260002u}) {
        AddMultiStringConfig(id);
    }
    AddFileExtConfig(0x1225A002u);
}

} // namespace orvane
