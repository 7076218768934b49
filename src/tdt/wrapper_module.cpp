// The wrapper's set-up, and the loading, counting and freeing of the module.

#include "foundation/load_order.h"
#include "foundation/log.h"
#include "foundation/owners.h"
#include "schemas/tdt_module_generated.h"
#include "tdt/notification.h"
#include "tdt/wrapper_impl.h"

namespace orvane {
namespace {

constexpr DWORD kNotificationTimeoutMs = 5000;

[[gnu::init_priority(load_order::kTdtWrapper)]] CTDTWrapperImpl g_wrapper;

// For the callbacks that run under the lock: a fault of the client's that was caught further up would leave it held.
template <typename Callback, typename... Arguments>
bool CallUnderLock(Callback callback, Arguments&... arguments)
{
    bool result = false;
    if (const Fault fault = Guarded([&] { result = callback(arguments...); })) {
        Log(kLogError, L"CTDTWrapperImpl::CallUnderLock", L"Invoke function pointer failed! Exception code is %d.",
            fault.code);
    }
    return result;
}

} // namespace

CTDTWrapper& GetTDTWrapper()
{
    return g_wrapper;
}

bool CTDTWrapperImpl::SetCallbacks(const TDTProductCallbacks& callbacks)
{
    if (!callbacks.pfnFileExists || !callbacks.pfnLoadLibrary || !callbacks.pfnFreeLibrary ||
        !callbacks.pfnStartService || !callbacks.pfnStopService || !callbacks.pfnQueryServiceState ||
        !callbacks.pfnQueryServiceImagePath || !callbacks.pfnQueryImageVersion) {
        return false;
    }
    const ScopedLock lock(m_lock);
    m_callbacks = callbacks;
    m_state = TDT_STATE_CALLBACKS_SET;
    return true;
}

bool CTDTWrapperImpl::ClearCallbacks()
{
    const ScopedLock lock(m_lock);
    if (m_state != TDT_STATE_CALLBACKS_SET) {
        return false;
    }
    m_state = TDT_STATE_NONE;
    m_callbacks = {};
    return true;
}

bool CTDTWrapperImpl::SetWorkingFolder(std::wstring_view folder)
{
    const ScopedLock lock(m_lock);
    m_workingFolder = folder;
    return true;
}

void CTDTWrapperImpl::BuildPaths()
{
    const ScopedLock lock(m_lock);
    m_modulePath.assign(m_workingFolder).append(L"\\qnsystdt.dll");
    m_patternPath.assign(m_workingFolder).append(L"\\pattern\\tdt_pattern.ptn");
}

bool CTDTWrapperImpl::CheckImage()
{
    const ScopedLock lock(m_lock);
    return m_state != TDT_STATE_NONE && CallUnderLock(m_callbacks.pfnFileExists, m_modulePath);
}

bool CTDTWrapperImpl::LoadTDT()
{
    return AddReference(m_refCount);
}

void CTDTWrapperImpl::ReleaseTDT()
{
    DropReference(m_refCount);
}

CTDTWrapperImpl::CommandReference::CommandReference(CTDTWrapperImpl& wrapper)
    : m_wrapper(wrapper),
      m_counted(!IsInsideNotification()),
      m_valid(m_counted ? wrapper.AddReference(wrapper.m_commandCount) : wrapper.m_state >= TDT_STATE_LOADED)
{}

CTDTWrapperImpl::CommandReference::~CommandReference()
{
    if (m_counted && m_valid) {
        m_wrapper.DropReference(m_wrapper.m_commandCount);
    }
}

bool CTDTWrapperImpl::AddReference(Count& count)
{
    const ScopedLock lock(m_lock);
    if (m_state >= TDT_STATE_LOADED) {
        ++count;
        return true;
    }
    if (m_state != TDT_STATE_CALLBACKS_SET || !CatchAll(false, [&] { return LoadModule(); })) {
        ReleaseTDT();
        return false;
    }

    ++count;
    if (!InitTDT()) {
        FreeTDT();
        return false;
    }
    return true;
}

void CTDTWrapperImpl::DropReference(Count& count)
{
    const ScopedLock lock(m_lock);
    if (m_state < TDT_STATE_LOADED) {
        Log(kLogError, L"CTDTWrapperImpl::ReleaseTDT", L"Release TDT status fail: %d\n", m_state.load());
        return;
    }
    if (count != 0) {
        --count;
    }
    if (m_refCount != 0 || m_commandCount != 0) {
        return;
    }

    // A notification that begins from here on finds no entry point, and one that began before is waited for. When it
    // cannot be, the module stays until the next release.
    const TDTEntryPoint entry = m_pfnCommand.exchange(nullptr);
    if (AwaitNotifications(kNotificationTimeoutMs)) {
        FreeTDT();
    } else {
        Log(kLogError, L"CTDTWrapperImpl::ReleaseTDT", L"TDT stays loaded: a notification has not returned");
        m_pfnCommand = entry;
    }
}

bool CTDTWrapperImpl::LoadModule()
{
    constexpr auto kName = L"CTDTWrapperImpl::LoadTDT";

    if (m_workingFolder.empty()) {
        Log(kLogError, kName, L"GetWorkingFolder fail");
        return false;
    }
    BuildPaths();
    if (!CheckImage()) {
        Log(kLogError, kName, L"Check TDT image fail");
        m_state = TDT_STATE_CHECK_FAILED;
        return false;
    }
    if (!CallUnderLock(m_callbacks.pfnLoadLibrary, m_modulePath, m_hModule)) {
        Log(kLogError, kName, L"Load TDT image fail");
        m_state = TDT_STATE_LOAD_FAILED;
        return false;
    }

    TDTEntryPoint entry = nullptr;
    if (!BindFunction(m_hModule, "QnTDTCommandInterface", entry)) {
        FreeImage();
        return false;
    }
    m_pfnCommand = entry;
    m_state = TDT_STATE_LOADED;
    Log(kLogDebug, kName, L"TDT loaded");
    return true;
}

bool CTDTWrapperImpl::InitTDT()
{
    constexpr auto kName = L"CTDTWrapperImpl::InitTDT";

    uint32_t version = 0;
    if (const TDTResult result = QueryNumber(TDTCommand::qntdt_getInterfaceVersion, version)) {
        Log(kLogError, kName, L"qntdt query interface version fail: 0x%08x", result);
        return false;
    }
    if (version != kTdtInterfaceVersion) {
        Log(kLogError, kName, L"qntdt interface version mismatch: query %d, should be %d", version,
            kTdtInterfaceVersion);
        return false;
    }

    const TDTResult result = SendTable(TDTCommand::qntdt_setCallback, [](auto& builder) {
        return QnTDT::CreateCallback(builder, reinterpret_cast<uint64_t>(&my_notify_callback));
    });
    if (result != TDT_RESULT_SUCCESS) {
        Log(kLogError, kName, L"qntdt set callback fail: 0x%08x", result);
    }
    return result == TDT_RESULT_SUCCESS;
}

void CTDTWrapperImpl::FreeTDT()
{
    m_pfnCommand = nullptr;
    FreeImage();
    m_refCount = 0;
    m_commandCount = 0;
    Log(kLogDebug, L"CTDTWrapperImpl::FreeTDT", L"TDT free");
    m_state = TDT_STATE_CALLBACKS_SET;
}

void CTDTWrapperImpl::FreeImage()
{
    if (const HMODULE module = std::exchange(m_hModule, nullptr)) {
        CallUnderLock(m_callbacks.pfnFreeLibrary, module);
    }
}

} // namespace orvane
