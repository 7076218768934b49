#include "sim/driver/utility_device.h"

#include "sim/driver/utility_native.h"

#include <stdexcept>
#include <utility>

namespace sim {
namespace {

constexpr DWORD kGeneral = 0x90004027;
constexpr DWORD kFile = 0x9000402B;
constexpr DWORD kRegistry = 0x9000402F;
constexpr DWORD kObject = 0x90004063;
constexpr DWORD kRequestFilterOplock = 0x9005C;

constexpr uint32_t kStatusPending = 0x103;
constexpr uint32_t kStatusInvalidCid = 0xC000000B;
constexpr uint32_t kStatusInvalidParameter = 0xC000000D;
constexpr uint32_t kStatusBufferTooSmall = 0xC0000023;
constexpr uint32_t kStatusNameNotFound = 0xC0000034;

DWORD RecordLength(DWORD controlCode)
{
    const std::map<DWORD, DWORD> lengths = {{kGeneral, 40}, {kFile, 112}, {kRegistry, 144}, {kObject, 72}};
    return lengths.contains(controlCode) ? lengths.at(controlCode) : 0;
}

BOOL Fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

// Up to the terminator, so that a test can hold the stated length against it.
std::wstring TextAt(const void* record, size_t offset)
{
    const auto* text = Peek<const wchar_t*>(record, offset);
    return text ? text : L"";
}

UtilityDevice::Request Describe(DWORD controlCode, const void* record, DWORD length)
{
    UtilityDevice::Request request = {Peek<uint32_t>(record, 0), reinterpret_cast<uintptr_t>(record),
                                      CopyOf(record, length)};
    if (controlCode == kFile) {
        request.name = TextAt(record, 16);
        request.name2 = TextAt(record, 24);
    } else if (controlCode != kGeneral) {
        request.name = TextAt(record, 24);
    }

    if (request.code == 11009) {
        request.data = CopyOf(Peek<void*>(record, 96), Peek<uint32_t>(record, 60));
    } else if (request.code == 50036) {
        request.data = CopyOf(Peek<void*>(record, 32), Peek<uint32_t>(record, 8));
    }
    return request;
}

} // namespace

UtilityDevice::UtilityDevice(HMODULE module)
    : m_nativeFunctions(module),
      m_createFile(module, this, &UtilityDevice::OnCreateFile),
      m_control(module, this, &UtilityDevice::OnControl),
      m_close(module, this, &UtilityDevice::OnClose)
{}

const UtilityDevice::Request& UtilityDevice::Last(uint32_t code) const
{
    const auto request = std::ranges::find(m_requests.rbegin(), m_requests.rend(), code, &Request::code);
    if (request == m_requests.rend()) {
        throw std::runtime_error("no request " + std::to_string(code));
    }
    return *request;
}

std::vector<uint32_t> UtilityDevice::TakeCodes()
{
    std::vector<uint32_t> codes;
    for (const Request& request : std::exchange(m_requests, {})) {
        codes.push_back(request.code);
    }
    return codes;
}

HANDLE UtilityDevice::OnCreateFile(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                   DWORD disposition, DWORD flags, HANDLE templateFile)
{
    if (std::wstring_view(name) != L"\\\\.\\Global\\QNSAL") {
        return m_createFile.Next(name, access, share, security, disposition, flags, templateFile);
    }
    const bool asExpected = access == 0xC0000000 && share == 0 && disposition == OPEN_EXISTING && flags == 0x40000080;
    if (openError != ERROR_SUCCESS || !asExpected) {
        SetLastError(asExpected ? openError : ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    m_device = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return m_device;
}

BOOL UtilityDevice::OnControl(HANDLE handle, DWORD controlCode, void* input, DWORD inputLength, void* output,
                              DWORD outputLength, DWORD* returned, OVERLAPPED* overlapped)
{
    if (controlCode == kRequestFilterOplock) {
        return GrantOplock(handle, *overlapped);
    }
    if (!m_device || handle != m_device) {
        return m_control.Next(handle, controlCode, input, inputLength, output, outputLength, returned, overlapped);
    }
    if (!input || input != output || inputLength != outputLength || inputLength != RecordLength(controlCode)) {
        return Fail(ERROR_INVALID_USER_BUFFER);
    }
    *returned = outputLength;
    return Answer(controlCode, input, inputLength);
}

BOOL UtilityDevice::OnClose(HANDLE handle)
{
    if (handle == m_device) {
        m_device = nullptr;
    }
    if (const auto oplock = m_oplocks.extract(handle)) {
        oplock.mapped()->Internal = 0;
        SetEvent(oplock.mapped()->hEvent);
    }
    return m_close.Next(handle);
}

BOOL UtilityDevice::GrantOplock(HANDLE file, OVERLAPPED& overlapped)
{
    if (oplockAnswer == OplockAnswer::AtOnce) {
        return TRUE;
    }
    overlapped.Internal = kStatusPending;
    if (oplockAnswer == OplockAnswer::Refused) {
        return Fail(ERROR_NOT_SUPPORTED);
    }
    m_oplocks[file] = &overlapped;
    return Fail(ERROR_IO_PENDING);
}

BOOL UtilityDevice::Answer(DWORD controlCode, void* record, DWORD length)
{
    m_requests.push_back(Describe(controlCode, record, length));
    const Fault fault = m_faults[m_requests.back().code];
    if (fault.callError != ERROR_SUCCESS) {
        return Fail(fault.callError);
    }
    Poke(record, 4, fault.status != 0 ? fault.status : Serve(controlCode, record));
    if (fault.tamper) {
        fault.tamper(record);
    }
    return TRUE;
}

uint32_t UtilityDevice::Serve(DWORD controlCode, void* record)
{
    switch (controlCode) {
    case kFile:
        return ServeFileRequest(record);
    case kRegistry:
        return ServeRegistryRequest(record);
    case kObject:
        return ServeObject(record);
    default:
        return ServeGeneral(record);
    }
}

uint32_t UtilityDevice::ServeGeneral(void* record)
{
    auto* buffer = Peek<void*>(record, 32);
    switch (Peek<uint32_t>(record, 0)) {
    case 50037:
        Poke(buffer, 0, mode);
        return 0;
    case 50000:
    case 50004:
    case 50009:
    case 50018:
    case 50025:
    case 50028:
        Poke(record, 16, kSnapshotKey);
        Poke(buffer, 0, static_cast<uint32_t>(snapshot.size()));
        for (size_t index = 0; index < snapshot.size(); ++index) {
            Poke(buffer, 4 + 4 * index, snapshot[index].id);
            Poke(buffer, 132 + 4 * index, static_cast<uint32_t>(snapshot[index].entries.size()));
        }
        return 0;
    case 50008:
    case 50013:
    case 50014:
    case 50015:
    case 50027:
    case 50032:
        return ServeSnapshotClass(record);
    case 50001:
    case 50005:
    case 50010:
    case 50026:
    case 50029:
    case 50016:
    case 50033:
    case 50036:
        return 0;
    default:
        return kStatusNotImplemented;
    }
}

uint32_t UtilityDevice::ServeSnapshotClass(void* record)
{
    const auto found = std::ranges::find(snapshot, Peek<uint32_t>(record, 24), &SnapshotClass::id);
    if (found == snapshot.end() || Peek<uint64_t>(record, 16) != kSnapshotKey) {
        return kStatusInvalidParameter;
    }

    const std::vector<Bytes> items =
        Peek<uint32_t>(record, 0) == 50008 ? std::vector<Bytes>{found->descriptor} : found->entries;
    auto* next = Peek<uint8_t*>(record, 32);
    for (Bytes item : items) {
        item.resize(Peek<uint32_t>(record, 8) / items.size());
        next = std::ranges::copy(item, next).out;
    }
    return 0;
}

uint32_t UtilityDevice::ServeObject(void* record)
{
    const auto code = Peek<uint32_t>(record, 0);
    if (code == 12001) {
        const auto path = dosPaths.find(TextAt(record, 24));
        if (path == dosPaths.end()) {
            return kStatusNameNotFound;
        }
        const auto needed = static_cast<uint32_t>(path->second.size() + 1);
        if (std::exchange(*Peek<uint32_t*>(record, 40), needed) < needed) {
            return kStatusBufferTooSmall;
        }
        std::copy_n(path->second.c_str(), needed, Peek<wchar_t*>(record, 32));
    } else if (code == 12002 || code == 12003) {
        const auto open = code == 12002 ? OpenProcess : OpenThread;
        const HANDLE handle = open(Peek<uint32_t>(record, 48), Peek<uint8_t>(record, 52), Peek<uint32_t>(record, 56));
        if (!handle) {
            return kStatusInvalidCid;
        }
        *Peek<HANDLE*>(record, 64) = handle;
    }
    return 0;
}

} // namespace sim
