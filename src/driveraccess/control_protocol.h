// The requests of the driver's control device and their records. The driver reads and writes the records in place, and
// follows the pointers in them within this process.
#pragma once

#include <orvane/commands.h>

#include <winioctl.h>

namespace orvane {

inline constexpr wchar_t kDriverServiceName[] = L"derure";
inline constexpr wchar_t kControlDeviceName[] = L"\\\\.\\DERURE";
constexpr uint32_t kDriverInterfaceVersion = 55;

constexpr DWORD VaroControlCode(DWORD function)
{
    return CTL_CODE(DWORD{0x9100}, function, METHOD_NEITHER, FILE_READ_ACCESS);
}

constexpr DWORD IOCTL_VARO_INITIALIZE_DRIVERS = VaroControlCode(0x100);
constexpr DWORD IOCTL_VARO_DEINITIALIZE_DRIVERS = VaroControlCode(0x101);
constexpr DWORD IOCTL_VARO_INITIALIZE_CONTEXT = VaroControlCode(0x111);
constexpr DWORD IOCTL_VARO_DEINITIALIZE_CONTEXT = VaroControlCode(0x112);
constexpr DWORD IOCTL_VARO_SET_CONFIG = VaroControlCode(0x113);
constexpr DWORD IOCTL_VARO_SET_EVENT_SEND_CONFIG = VaroControlCode(0x11A);
constexpr DWORD IOCTL_VARO_GET_EVENT_SEND_CONFIG = VaroControlCode(0x11B);
constexpr DWORD IOCTL_VARO_KM_INIT_2 = VaroControlCode(0x11C);
constexpr DWORD IOCTL_VARO_EXECUTE = VaroControlCode(0x11D);
constexpr DWORD IOCTL_VARO_KM_INIT_3 = VaroControlCode(0x11E);
constexpr DWORD IOCTL_VARO_KM_STOP = VaroControlCode(0x11F);
constexpr DWORD IOCTL_VARO_QUERY_MINIFILTER_HOOKING = VaroControlCode(0x120);
constexpr DWORD IOCTL_VARO_VERIFY_VERSION = VaroControlCode(0x121);
constexpr DWORD IOCTL_VARO_ADC_SET_EXT_INCLUSION = VaroControlCode(0x122);
constexpr DWORD IOCTL_VARO_ADC_CLEAR_EXT_INCLUSION = VaroControlCode(0x123);
constexpr DWORD IOCTL_VARO_FILECSI_SET_PID_INCLUSION = VaroControlCode(0x124);
constexpr DWORD IOCTL_VARO_FILECSI_CLEAR_PID_INCLUSION = VaroControlCode(0x125);
constexpr DWORD IOCTL_VARO_GET_FAILURE_COUNT = VaroControlCode(0x126);
constexpr DWORD IOCTL_VARO_LEAVE_SAFETY_NET = VaroControlCode(0x127);
static_assert(IOCTL_VARO_INITIALIZE_DRIVERS == 0x91004403 && IOCTL_VARO_LEAVE_SAFETY_NET == 0x9100449F);

struct VersionRecord {
    uint32_t size = sizeof(VersionRecord);
    uint32_t version = kDriverInterfaceVersion;
};
ORVANE_ASSERT_SIZE(VersionRecord, 8);

struct DriverInitBlock {
    uint64_t reserved0[3];
    uint32_t transportMode;
    uint32_t reserved28;
    uint32_t watchdogConfig;
    uint32_t reserved36;
    HANDLE watchdogTickEvent;
};
ORVANE_ASSERT_SIZE(DriverInitBlock, 48);
ORVANE_ASSERT_OFFSET(DriverInitBlock, transportMode, 24);
ORVANE_ASSERT_OFFSET(DriverInitBlock, watchdogConfig, 32);
ORVANE_ASSERT_OFFSET(DriverInitBlock, watchdogTickEvent, 40);

// Also the answer to the de-initialisation, of which only the status counts.
struct DriverInitRecord {
    uint32_t status;
    uint32_t reserved[3];
    DriverInitBlock* block;
};
ORVANE_ASSERT_SIZE(DriverInitRecord, 24);
ORVANE_ASSERT_OFFSET(DriverInitRecord, block, 16);

struct ContextBlock {
    uint32_t version = 1;
    uint32_t size = sizeof(ContextBlock);
    uint64_t driverContext; // the driver's answer
    uint32_t contextId;
    uint32_t reserved;
    uint64_t firstParameter;
    uint64_t thirdParameter;
};
ORVANE_ASSERT_SIZE(ContextBlock, 40);
ORVANE_ASSERT_OFFSET(ContextBlock, driverContext, 8);
ORVANE_ASSERT_OFFSET(ContextBlock, contextId, 16);
ORVANE_ASSERT_OFFSET(ContextBlock, firstParameter, 24);

struct ContextRecord {
    uint32_t status;
    uint32_t reserved4;
    ContextBlock* block;
    uint64_t reserved16;
};
ORVANE_ASSERT_SIZE(ContextRecord, 24);
ORVANE_ASSERT_OFFSET(ContextRecord, block, 8);

struct ContextReleaseRecord {
    uint32_t status;
    uint32_t reserved4;
    uint64_t driverContext;
    uint64_t reserved16;
};
ORVANE_ASSERT_SIZE(ContextReleaseRecord, 24);
ORVANE_ASSERT_OFFSET(ContextReleaseRecord, driverContext, 8);

struct ConfigRecord {
    uint32_t status;
    uint32_t configId;
    uint64_t driverContext;
    const void* data;
};
ORVANE_ASSERT_SIZE(ConfigRecord, 24);
ORVANE_ASSERT_OFFSET(ConfigRecord, driverContext, 8);
ORVANE_ASSERT_OFFSET(ConfigRecord, data, 16);

struct KernelCommandRequest {
    KernelCommand command;
    void* output;
    uint64_t* outputSize;
    uint32_t status;
    uint32_t reserved;
};
ORVANE_ASSERT_SIZE(KernelCommandRequest, 40);
ORVANE_ASSERT_OFFSET(KernelCommandRequest, output, 16);
ORVANE_ASSERT_OFFSET(KernelCommandRequest, status, 32);

// The data of CFG_LSASS_PIDS and CFG_BROWSER_BROKER_PIDS.
struct ProcessIdList {
    static constexpr size_t kMaxCount = 16;

    const uint64_t* processIds;
    uint32_t count;
    uint32_t reserved;
};
ORVANE_ASSERT_SIZE(ProcessIdList, 16);
ORVANE_ASSERT_OFFSET(ProcessIdList, count, 8);

// The data of CFG_POST_QUERY_VALUE_KEY_INCLUSION. The characters and a NUL follow.
struct InclusionEntry {
    uint32_t totalSize;
    uint32_t count;
    uint32_t length;
};
ORVANE_ASSERT_SIZE(InclusionEntry, 12);

// The data of CFG_UMH_ADDON.
struct UmhAddOnList {
    static constexpr uint32_t kMaxPaths = 12;

    uint32_t count = kMaxPaths;                    // however many there are
    wchar_t paths[kMaxPaths * MAX_PATH + 10] = {}; // each with its NUL, then one more NUL
};
ORVANE_ASSERT_SIZE(UmhAddOnList, 6264);

// The data of CFG_LPC_CONTROL_REPLY.
struct LpcControlAnswer {
    uint32_t messageId;
    uint32_t reserved;
    uint64_t controlValue;
    HANDLE serverPort;
};
ORVANE_ASSERT_SIZE(LpcControlAnswer, 24);
ORVANE_ASSERT_OFFSET(LpcControlAnswer, controlValue, 8);

} // namespace orvane
