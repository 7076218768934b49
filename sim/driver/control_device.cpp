#include "sim/driver/control_device.h"

#include <cwchar>
#include <stdexcept>

namespace sim {
namespace {

using orvane::ScopedLock;

struct Shape {
    DWORD code;
    DWORD inputSize;
    DWORD outputSize;
    bool pends;
};

constexpr Shape kShapes[] = {
    {ioctl::kInitializeDrivers, 24, 24, true},
    {ioctl::kDeInitializeDrivers, 0, 24, true},
    {ioctl::kInitializeContext, 24, 24, true},
    {ioctl::kDeInitializeContext, 24, 24, false},
    {ioctl::kSetConfig, 24, 24, false},
    {ioctl::kSetEventSendConfig, 12, 12, false},
    {ioctl::kGetEventSendConfig, 8, 8, false},
    {ioctl::kLpcOffset, 24, 24, false},
    {ioctl::kExecute, 40, 40, true},
    {ioctl::kSsdtOn, 0, 0, false},
    {ioctl::kSsdtOff, 0, 0, false},
    {ioctl::kQueryHooking, 4, 4, false},
    {ioctl::kVerifyVersion, 8, 4, true},
    {ioctl::kSetExtInclusion, 16, 0, false},
    {ioctl::kClearExtInclusion, 16, 0, false},
    {ioctl::kSetPidInclusion, 4, 0, false},
    {ioctl::kClearPidInclusion, 4, 0, false},
    {ioctl::kGetFailureCount, 0, 4, false},
    {ioctl::kLeaveSafetyNet, 0, 0, false},
};

const Shape* ShapeOf(DWORD code)
{
    const Shape* shape = std::ranges::find(kShapes, code, &Shape::code);
    return shape != std::end(kShapes) ? shape : nullptr;
}

BOOL Finish(DWORD error)
{
    SetLastError(error);
    return error == 0;
}

size_t TextBytes(const void* record, size_t offset)
{
    return (std::wcslen(reinterpret_cast<const wchar_t*>(static_cast<const char*>(record) + offset)) + 1) * 2;
}

ControlDevice::Config ReadConfig(const void* record)
{
    const auto* data = Peek<const void*>(record, 16);
    ControlDevice::Config config = {Peek<uint32_t>(record, 4), Peek<uint64_t>(record, 8), data != nullptr};
    if (!data) {
        return config;
    }

    size_t size = 4;
    switch (config.id) {
    case 0x1221A007: // the answer to the control request
        size = 24;
        break;
    case 0x1221A009: // process ids
    case 0x1221A00A:
        size = 16;
        config.pointedData = CopyOf(Peek<const void*>(data, 0), Peek<uint32_t>(data, 8) * sizeof(uint64_t));
        break;
    case 0x12220001: // a protected file
    case 0x12220002:
        size = 16;
        config.pointedData = CopyOf(Peek<const void*>(data, 0), TextBytes(Peek<const void*>(data, 0), 0));
        break;
    case 0x1224A003: // paths, up to an empty one
        while (Peek<wchar_t>(data, size) != 0) {
            size += TextBytes(data, size);
        }
        size += 2;
        break;
    case 0x12260009: // an inclusion entry
        size = Peek<uint32_t>(data, 0);
        break;
    case 0x1227000C: // a process and its image
        size = 16 + TextBytes(data, 16);
        break;
    default:
        break;
    }
    config.data = CopyOf(data, size);
    return config;
}

} // namespace

ControlDevice::ControlDevice(HMODULE module)
    : m_createFile(module, this, &ControlDevice::OnCreateFile),
      m_closeHandle(module, this, &ControlDevice::OnCloseHandle),
      m_deviceIoControl(module, this, &ControlDevice::OnDeviceIoControl),
      m_getOverlappedResult(module, this, &ControlDevice::OnGetOverlappedResult)
{}

HANDLE ControlDevice::OnCreateFile(const wchar_t* name, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                                   DWORD disposition, DWORD flags, HANDLE templateFile)
{
    if (!name || std::wcscmp(name, L"\\\\.\\DERURE") != 0) {
        return m_createFile.Next(name, access, share, security, disposition, flags, templateFile);
    }

    if (access != (GENERIC_READ | GENERIC_WRITE) || share != 0 || disposition != OPEN_EXISTING ||
        flags != (FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL)) {
        SetLastError(ERROR_INVALID_PARAMETER);
    } else if (m_opensLeft-- <= 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
    } else if (IsOpen()) {
        SetLastError(ERROR_SHARING_VIOLATION);
    } else {
        // A real handle, so that forgetting to close it shows.
        return m_handle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    return INVALID_HANDLE_VALUE;
}

BOOL ControlDevice::OnCloseHandle(HANDLE handle)
{
    HANDLE ours = handle;
    m_handle.compare_exchange_strong(ours, nullptr);
    return m_closeHandle.Next(handle);
}

BOOL ControlDevice::OnDeviceIoControl(HANDLE device, DWORD code, void* input, DWORD inputSize, void* output,
                                      DWORD outputSize, DWORD* returned, OVERLAPPED* overlapped)
{
    if (!device || device != m_handle) {
        return m_deviceIoControl.Next(device, code, input, inputSize, output, outputSize, returned, overlapped);
    }
    if (!overlapped) {
        return Finish(ERROR_INVALID_PARAMETER);
    }

    const auto serve = [=, this](DWORD* size) {
        *size = outputSize;
        return Finish(Serve(code, input, inputSize, output, outputSize));
    };
    const Shape* shape = ShapeOf(code);
    if (!shape || !shape->pends) {
        return serve(returned);
    }

    // Served only once it is waited for, so that a caller who does not wait finds no answer.
    {
        const ScopedLock lock(m_lock);
        m_pending[overlapped] = serve;
    }
    return Finish(ERROR_IO_PENDING);
}

BOOL ControlDevice::OnGetOverlappedResult(HANDLE device, OVERLAPPED* overlapped, DWORD* returned, BOOL wait)
{
    if (device != m_handle) {
        return m_getOverlappedResult.Next(device, overlapped, returned, wait);
    }
    const auto request = [&] {
        const ScopedLock lock(m_lock);
        return m_pending.extract(wait ? overlapped : nullptr);
    }();
    return request ? request.mapped()(returned) : Finish(ERROR_IO_INCOMPLETE);
}

DWORD ControlDevice::Serve(DWORD code, void* input, DWORD inputSize, void* output, DWORD outputSize)
{
    const Shape* shape = ShapeOf(code);
    if (!shape) {
        return ERROR_INVALID_FUNCTION;
    }
    if (inputSize != shape->inputSize || outputSize != shape->outputSize) {
        return ERROR_INVALID_USER_BUFFER;
    }
    const Handler handler = RecordAndAnswer(code, input, inputSize, output);
    return handler ? handler(input, output) : 0;
}

ControlDevice::Handler ControlDevice::RecordAndAnswer(DWORD code, void* input, DWORD inputSize, void* output)
{
    const ScopedLock lock(m_lock);
    Request& request = m_requests.emplace_back(Request{code, CopyOf(input, inputSize)});

    switch (code) {
    case ioctl::kVerifyVersion:
        Poke<uint32_t>(output, 0, Peek<uint32_t>(input, 0) == 8 && Peek<uint32_t>(input, 4) == 55);
        break;
    case ioctl::kInitializeDrivers:
        request.data = CopyOf(Peek<void*>(input, 16), 48);
        Poke<uint32_t>(output, 0, 0);
        break;
    case ioctl::kInitializeContext:
    case ioctl::kLpcOffset:
        request.data = CopyOf(Peek<void*>(input, 8), 40);
        Poke(Peek<void*>(input, 8), 8, kContextValue);
        Poke<uint32_t>(output, 0, 0);
        break;
    case ioctl::kSetConfig:
        m_configs.push_back(ReadConfig(input));
        Poke<uint32_t>(output, 0, 0);
        break;
    case ioctl::kSetEventSendConfig:
        m_sendModes[Peek<uint32_t>(input, 0)] = Peek<uint32_t>(input, 4);
        break;
    case ioctl::kGetEventSendConfig:
        Poke(output, 4, m_sendModes[Peek<uint32_t>(input, 0)]);
        break;
    case ioctl::kSetExtInclusion:
    case ioctl::kClearExtInclusion:
        request.data = CopyOf(Peek<void*>(input, 0), TextBytes(Peek<void*>(input, 0), 0));
        break;
    case ioctl::kDeInitializeDrivers:
    case ioctl::kDeInitializeContext:
    case ioctl::kQueryHooking:
    case ioctl::kGetFailureCount:
        Poke<uint32_t>(output, 0, 0);
        break;
    default:
        break;
    }
    return m_handlers[code];
}

void ControlDevice::On(DWORD code, Handler handler)
{
    const ScopedLock lock(m_lock);
    m_handlers[code] = std::move(handler);
}

void ControlDevice::Refuse(DWORD code, DWORD error)
{
    On(code, [error](void*, void*) { return error; });
}

void ControlDevice::Answer(DWORD code, uint32_t value)
{
    On(code, [value](void*, void* output) {
        Poke(output, 0, value);
        return DWORD{0};
    });
}

void ControlDevice::RefuseOpenAfter(int opens)
{
    m_opensLeft = opens;
}

bool ControlDevice::IsOpen() const
{
    return m_handle != nullptr;
}

std::vector<ControlDevice::Request> ControlDevice::Requests() const
{
    const ScopedLock lock(m_lock);
    return m_requests;
}

std::vector<DWORD> ControlDevice::Codes() const
{
    std::vector<DWORD> codes;
    std::ranges::transform(Requests(), std::back_inserter(codes), &Request::code);
    return codes;
}

ControlDevice::Request ControlDevice::Last(DWORD code) const
{
    const ScopedLock lock(m_lock);
    const auto found = std::ranges::find(m_requests.rbegin(), m_requests.rend(), code, &Request::code);
    if (found == m_requests.rend()) {
        throw std::runtime_error("the device has had no such request");
    }
    return *found;
}

std::vector<ControlDevice::Config> ControlDevice::Configs() const
{
    const ScopedLock lock(m_lock);
    return m_configs;
}

std::vector<uint32_t> ControlDevice::ConfigIds() const
{
    std::vector<uint32_t> ids;
    std::ranges::transform(Configs(), std::back_inserter(ids), &Config::id);
    return ids;
}

void ControlDevice::ForgetRequests()
{
    const ScopedLock lock(m_lock);
    m_requests.clear();
    m_configs.clear();
}

} // namespace sim
