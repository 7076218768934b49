// The library's side of a context in the driver: its identity, and a store that mirrors the settings sent to it.
#pragma once

#include "foundation/module_config.h"
#include "foundation/status.h"

#include <array>
#include <atomic>

namespace orvane {

// The operations are serialised. Each answers QNCE_ERROR_NOT_FOUND when the store has no item of that ID and kind, and
// a getter that answers QNCE_ERROR_BUFFER_TOO_SMALL has set the size to what it needs.
class CContext {
public:
    using Parameters = std::array<uint64_t, 3>;

    CContext(uint32_t contextId, const Parameters& parameters, uint32_t type = 0);
    virtual ~CContext() = default;

    virtual Status SetFlag(uint32_t id, uint32_t value);
    virtual Status GetFlag(uint32_t id, uint32_t* value);
    virtual Status SetString(uint32_t id, const wchar_t* text);
    virtual Status GetString(uint32_t id, wchar_t* buffer, uint32_t* size);
    virtual Status SetMultiString(uint32_t id, const wchar_t* list);
    virtual Status GetMultiString(uint32_t id, wchar_t* buffer, uint32_t* size);
    virtual Status SetFileExtensions(uint32_t id, const wchar_t* list);
    virtual Status GetFileExtensions(uint32_t id, wchar_t* buffer, uint32_t* size);
    virtual Status SetBinary(uint32_t id, const void* data, uint32_t length);
    virtual Status GetBinary(uint32_t id, void* buffer, uint32_t* size);

    bool AddFlagConfig(uint32_t id, uint32_t value);
    bool AddMultiStringConfig(uint32_t id);
    bool AddFileExtConfig(uint32_t id);
    bool AddBufferConfig(uint32_t id);

    [[nodiscard]] uint32_t GetContextId() const { return m_contextId; }
    [[nodiscard]] uint32_t GetType() const { return m_type; }
    [[nodiscard]] const Parameters& GetParameters() const { return m_parameters; }

    // What the driver calls this context; 0 until it has answered.
    [[nodiscard]] uint64_t GetDriverContext() const { return m_driverContext; }
    void SetDriverContext(uint64_t value) { m_driverContext = value; }

private:
    template <typename Item, typename Operation>
    Status WithItem(uint32_t id, bool hasArgument, Operation operation);

    template <typename Item, typename... Arguments>
    bool AddConfig(Arguments... arguments);

    std::atomic<uint32_t> m_activeCalls = 0;
    std::atomic<uint64_t> m_driverContext = 0;
    const uint32_t m_contextId;
    const uint32_t m_type;
    const Parameters m_parameters;
    CLockEvent m_lock;
    const std::unique_ptr<CModuleConfigList> m_items; // null when there was no memory for it
};

class COnAccessMgrContext : public CContext {
public:
    static constexpr uint32_t kType = 34;

    COnAccessMgrContext(uint32_t contextId, const Parameters& parameters);
};

} // namespace orvane
