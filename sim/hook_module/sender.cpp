#include "sim/hook_module/sender.h"

#include "sim/hook_module/names.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace sim {
namespace {

constexpr DWORD kPatienceMs = 60'000;
constexpr uint32_t kHeaderSize = 56;
constexpr uint32_t kPosted = 2;

using Mid = std::array<uint32_t, 3>;

// The pipe is opened for overlapped use only so that no transfer waits for good. Returns 0, the transfer's error, or
// WAIT_TIMEOUT for one that has been cancelled as it took too long.
DWORD Transfer(HANDLE pipe, BOOL (*start)(HANDLE, void*, DWORD, OVERLAPPED*), void* data, DWORD size,
               DWORD& transferred)
{
    const orvane::UniqueHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED overlapped = {};
    overlapped.hEvent = done.Get();
    if (!start(pipe, data, size, &overlapped) && GetLastError() != ERROR_IO_PENDING) {
        return GetLastError();
    }
    const bool late = WaitForSingleObject(done.Get(), kPatienceMs) != WAIT_OBJECT_0;
    if (late) {
        CancelIoEx(pipe, &overlapped);
    }
    if (!GetOverlappedResult(pipe, &overlapped, &transferred, TRUE)) {
        return late ? WAIT_TIMEOUT : GetLastError();
    }
    return ERROR_SUCCESS;
}

BOOL StartRead(HANDLE pipe, void* data, DWORD size, OVERLAPPED* overlapped)
{
    return ReadFile(pipe, data, size, nullptr, overlapped);
}

BOOL StartWrite(HANDLE pipe, void* data, DWORD size, OVERLAPPED* overlapped)
{
    return WriteFile(pipe, data, size, nullptr, overlapped);
}

} // namespace

HookSender::HookSender(int instance, uint32_t sectionSize)
    : m_pipeName(PipeName(instance)),
      m_sectionSize(sectionSize),
      m_event(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      m_section(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sectionSize, nullptr)),
      m_view(MapViewOfFile(m_section.Get(), FILE_MAP_WRITE, 0, 0, 0))
{}

Answer HookSender::Post(const Bytes& report)
{
    return Announce(Prepare(report)) ? Await() : Answer{Outcome::Unanswered};
}

Bytes HookSender::Prepare(const Bytes& report, uint32_t contextOffset)
{
    if (size_t{contextOffset} + kHeaderSize + report.size() > m_sectionSize) {
        throw std::length_error("the report does not fit into the section");
    }
    m_contextOffset = contextOffset;
    const Mid mid = {GetCurrentProcessId(), GetCurrentThreadId(), ++m_sequence};

    uint8_t* context = Context();
    std::fill_n(context, kHeaderSize, 0);
    std::ranges::copy(report, context + kHeaderSize);
    Poke(context, 4, mid);
    Poke(context, 20, static_cast<uint32_t>(report.size()));
    Poke(context, 24, kHeaderSize);
    Poke(context, 0, kPosted);

    Bytes request(40);
    Poke(request, 0, mid);
    Poke(request, 16, m_event.Get());
    Poke(request, 24, m_section.Get());
    Poke(request, 32, contextOffset);
    return request;
}

bool HookSender::Connect()
{
    do {
        m_pipe.Reset(CreateFileW(m_pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    } while (!m_pipe && GetLastError() == ERROR_PIPE_BUSY && WaitNamedPipeW(m_pipeName.c_str(), kPatienceMs));
    return static_cast<bool>(m_pipe);
}

bool HookSender::Announce(const Bytes& request)
{
    m_announced = request;
    if (!m_pipe && !Connect()) {
        return false;
    }
    DWORD written = 0;
    const auto size = static_cast<DWORD>(m_announced.size());
    return Transfer(m_pipe.Get(), StartWrite, m_announced.data(), size, written) == ERROR_SUCCESS;
}

Answer HookSender::Await()
{
    return {AwaitOutcome(), Peek<uint32_t>(Context(), 32), Peek<uint64_t>(Context(), 40)};
}

Outcome HookSender::AwaitOutcome()
{
    // The library either writes the drop reply, or hangs up once it has dealt with the request.
    uint8_t reply[32];
    DWORD size = 0;
    const DWORD readError = Transfer(m_pipe.Get(), StartRead, reply, sizeof(reply), size);
    HangUp();
    if (readError == WAIT_TIMEOUT) {
        return Outcome::Unanswered;
    }
    if (readError == ERROR_SUCCESS) {
        const bool isDropReply =
            size == 16 && Peek<Mid>(reply, 0) == Peek<Mid>(m_announced, 0) && Peek<uint32_t>(reply, 12) == 0;
        return isDropReply ? Outcome::Dropped : Outcome::Unanswered;
    }
    if (Peek<uint32_t>(Context(), 0) == kPosted) {
        return Outcome::Ignored;
    }

    if (WaitForSingleObject(m_event.Get(), kPatienceMs) != WAIT_OBJECT_0) {
        return Outcome::Unanswered;
    }
    switch (Peek<uint32_t>(Context(), 0)) {
    case 0x00050000:
        return Outcome::Allowed;
    case 0x00050005:
        return Outcome::Blocked;
    default:
        return Outcome::Unanswered;
    }
}

} // namespace sim
