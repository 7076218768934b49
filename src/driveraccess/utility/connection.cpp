#include "driveraccess/utility/connection.h"

#include "driveraccess/utility/filter_oplock.h"
#include "driveraccess/utility/request.h"
#include "driveraccess/utility/root_keys.h"
#include "foundation/driver_registry.h"
#include "foundation/registry_key.h"
#include "foundation/text.h"

#include <orvane/utility.h>

#include <atomic>

namespace orvane::utility {
namespace {

constexpr uint32_t kNtUnknownRevision = 0xC0000058;
constexpr uint32_t kOplockMode = 2;
constexpr DWORD kPlainApiIrpFlag = 64;
constexpr DWORD kErrorDriverFailed = 629;

// The handles have no owner type, since unloading the library leaves an open connection open. Null stands for none.
struct Connection {
    std::atomic<int32_t> references;
    std::atomic<HANDLE> device;
    std::atomic<HANDLE> mailslot;
    std::atomic<uint32_t> mode;
    std::atomic<bool> plainApi;
    std::atomic<VolumePathNamesFunction*> volumePathNames;
};

constinit Connection g_connection;

void CloseSlot(std::atomic<HANDLE>& slot)
{
    UniqueHandle(slot.exchange(nullptr)).Reset();
}

bool OpenDevice()
{
    g_connection.device = UniqueHandle(CreateFileW(kDeviceName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                                   FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL, nullptr))
                              .Release();
    return IsConnected();
}

bool SendStartUp()
{
    QNSAL_GENERAL_REQUEST request = {.Code = GeneralCode::StartUp, .Length = sizeof(request)};
    if (!Send(request)) {
        return false;
    }
    if (request.Status != kNtSuccess) {
        return Fail(request.Status == kNtUnknownRevision ? ERROR_UNKNOWN_REVISION : ErrorOf(request.Status));
    }
    return true;
}

// The mailslot only shows that a connection exists. Null when every name is taken.
UniqueHandle CreateInstanceMailslot()
{
    constexpr int kInstances = 16;
    constexpr DWORD kMaxMessageSize = 1024;

    UniqueHandle mailslot;
    for (int instance = 0; instance < kInstances && !mailslot; ++instance) {
        wchar_t name[MAX_PATH];
        FormatWide(name, L"\\\\.\\mailslot\\%ws_INSTANCE%d", L"derure", instance);
        mailslot.Reset(CreateMailslotW(name, kMaxMessageSize, 0, nullptr));
    }
    return mailslot;
}

uint32_t QueryMode()
{
    uint32_t mode = 0;
    QNSAL_GENERAL_REQUEST request = {.Code = GeneralCode::QueryMode, .Length = sizeof(mode), .Buffer = &mode};
    SetLastError(Perform(request));
    return mode;
}

bool ReadPlainApiSetting()
{
    DWORD type = REG_NONE;
    DWORD value = 0;
    DWORD size = sizeof(value);
    const LSTATUS error = RegistryKey::Open(HKEY_LOCAL_MACHINE, kDriverServiceKey, KEY_QUERY_VALUE)
                              .Query(L"Irp_Flag", &type, &value, &size);
    if ((error == ERROR_SUCCESS || error == ERROR_MORE_DATA) && type != REG_DWORD) {
        return Fail(ERROR_REGISTRY_CORRUPT);
    }
    return Report(error) && value == kPlainApiIrpFlag;
}

bool Connect()
{
    VolumePathNamesFunction* volumePathNames = nullptr;
    BindFunction(GetModuleHandleW(L"kernel32"), "GetVolumePathNamesForVolumeNameW", volumePathNames);
    g_connection.volumePathNames = volumePathNames;

    if (!InitializeNtDllWrapper()) {
        return Fail(ERROR_DLL_INIT_FAILED);
    }
    if (!OpenDevice() || !SendStartUp()) {
        const LastErrorKeeper keeper;
        CloseSlot(g_connection.device);
        _ReleaseNtDllWrapper();
        return false;
    }

    g_connection.mailslot = CreateInstanceMailslot().Release();
    g_connection.mode = QueryMode();
    OpenRootKeys();
    g_connection.plainApi = ReadPlainApiSetting();
    return true;
}

void Disconnect()
{
    CloseAllOplockedFiles();
    CloseRootKeys();
    g_connection.plainApi = false;
    _ReleaseNtDllWrapper();
    CloseSlot(g_connection.device);
    CloseSlot(g_connection.mailslot);
}

bool HasDriverFailed()
{
    const LastErrorKeeper keeper;
    DWORD status = 0;
    return !Failed(QueryRuduraDriverStatus(status)) && status == kDriverStatusFailed;
}

} // namespace

bool IsConnected()
{
    return g_connection.device != nullptr;
}

HANDLE GetDevice()
{
    const HANDLE device = g_connection.device;
    return device ? device : INVALID_HANDLE_VALUE;
}

bool IsPlainApiMode()
{
    return g_connection.plainApi;
}

bool IsOplockMode()
{
    return g_connection.mode == kOplockMode;
}

VolumePathNamesFunction* GetVolumePathNamesFunction()
{
    return g_connection.volumePathNames;
}

} // namespace orvane::utility

using namespace orvane::utility;

BOOL QNCL_Initialize()
{
    ++g_connection.references;
    if (IsConnected() || Connect()) {
        return TRUE;
    }
    --g_connection.references;
    return Fail(HasDriverFailed() ? kErrorDriverFailed : GetLastError());
}

BOOL QNCL_Uninitialize()
{
    if (g_connection.references <= 0) {
        return FALSE;
    }
    if (--g_connection.references == 0) {
        Disconnect();
    }
    return TRUE;
}
