// The driver's control device.
#pragma once

#include "foundation/lock.h"
#include "sim/bytes.h"
#include "sim/redirect.h"

#include <map>
#include <optional>

namespace sim {

// The requests, in the order of their function numbers.
namespace ioctl {
constexpr DWORD kInitializeDrivers = 0x91004403;
constexpr DWORD kDeInitializeDrivers = 0x91004407;
constexpr DWORD kInitializeContext = 0x91004447;
constexpr DWORD kDeInitializeContext = 0x9100444B;
constexpr DWORD kSetConfig = 0x9100444F;
constexpr DWORD kSetEventSendConfig = 0x9100446B;
constexpr DWORD kGetEventSendConfig = 0x9100446F;
constexpr DWORD kLpcOffset = 0x91004473;
constexpr DWORD kExecute = 0x91004477;
constexpr DWORD kSsdtOn = 0x9100447B;
constexpr DWORD kSsdtOff = 0x9100447F;
constexpr DWORD kQueryHooking = 0x91004483;
constexpr DWORD kVerifyVersion = 0x91004487;
constexpr DWORD kSetExtInclusion = 0x9100448B;
constexpr DWORD kClearExtInclusion = 0x9100448F;
constexpr DWORD kSetPidInclusion = 0x91004493;
constexpr DWORD kClearPidInclusion = 0x91004497;
constexpr DWORD kGetFailureCount = 0x9100449B;
constexpr DWORD kLeaveSafetyNet = 0x9100449F;
} // namespace ioctl

// Refuses a second open, an unknown request and buffers of the wrong size, as the driver would.
class ControlDevice {
public:
    // What the device calls the on-access context.
    static constexpr uint64_t kContextValue = 0xFFFFA00012345678;

    struct Request {
        DWORD code;
        Bytes input; // as it arrived
        Bytes data;  // what the input points at, as far as the device knows its form
    };

    struct Config {
        uint32_t id;
        uint64_t context;
        bool hasData;
        Bytes data;        // the record that the data address leads to
        Bytes pointedData; // what that record points at: the process ids, or a protected file's path with its NUL
    };

    // Runs on the caller's thread after the device's own answer, which it may overwrite. A result other than 0 fails
    // the request with that error.
    using Handler = std::function<DWORD(void* input, void* output)>;

    explicit ControlDevice(HMODULE module);

    void On(DWORD code, Handler handler);
    void Refuse(DWORD code, DWORD error = ERROR_ACCESS_DENIED);
    // Accepts the request, and writes the value at the start of its output: for most records that is the status.
    void Answer(DWORD code, uint32_t value);
    // Lets so many more opens succeed, then fails them.
    void RefuseOpenAfter(int opens);

    [[nodiscard]] bool IsOpen() const;
    [[nodiscard]] std::vector<Request> Requests() const;
    [[nodiscard]] std::vector<DWORD> Codes() const;
    // The last request with that code; it throws when there was none.
    [[nodiscard]] Request Last(DWORD code) const;
    [[nodiscard]] std::vector<Config> Configs() const;
    [[nodiscard]] std::vector<uint32_t> ConfigIds() const;
    void ForgetRequests();

private:
    HANDLE OnCreateFile(const wchar_t* name, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                        DWORD disposition, DWORD flags, HANDLE templateFile);
    BOOL OnCloseHandle(HANDLE handle);
    BOOL OnDeviceIoControl(HANDLE device, DWORD code, void* input, DWORD inputSize, void* output, DWORD outputSize,
                           DWORD* returned, OVERLAPPED* overlapped);
    BOOL OnGetOverlappedResult(HANDLE device, OVERLAPPED* overlapped, DWORD* returned, BOOL wait);

    DWORD Serve(DWORD code, void* input, DWORD inputSize, void* output, DWORD outputSize);
    Handler RecordAndAnswer(DWORD code, void* input, DWORD inputSize, void* output);

    std::atomic<HANDLE> m_handle = nullptr;
    std::atomic<int> m_opensLeft = INT_MAX;

    orvane::CLockEvent m_lock;
    std::map<DWORD, Handler> m_handlers;
    std::map<OVERLAPPED*, std::function<BOOL(DWORD* returned)>> m_pending;
    std::map<uint32_t, uint32_t> m_sendModes;
    std::vector<Request> m_requests;
    std::vector<Config> m_configs;

    SIM_REDIRECT(CreateFileW) m_createFile;
    SIM_REDIRECT(CloseHandle) m_closeHandle;
    SIM_REDIRECT(DeviceIoControl) m_deviceIoControl;
    SIM_REDIRECT(GetOverlappedResult) m_getOverlappedResult;
};

} // namespace sim
