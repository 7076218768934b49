#include "bench/bare_pipe.h"

#include "sim/bytes.h"
#include "sim/hook_module/names.h"

extern "C" LONG NTAPI NtMapViewOfSection(HANDLE section, HANDLE process, void** base, ULONG_PTR zeroBits,
                                         SIZE_T commitSize, LARGE_INTEGER* offset, SIZE_T* viewSize,
                                         uint32_t inheritance, ULONG allocationType, ULONG protection);

namespace bench {
namespace {

using orvane::UniqueHandle;

UniqueHandle Duplicate(HANDLE process, HANDLE theirs)
{
    UniqueHandle ours;
    DuplicateHandle(process, theirs, GetCurrentProcess(), ours.Put(), 2, FALSE, 0);
    return ours;
}

// The context lies at the start of the section.
void SetStatus(HANDLE section, uint32_t status)
{
    orvane::UniqueView view;
    SIZE_T size = 0;
    NtMapViewOfSection(section, GetCurrentProcess(), view.Put(), 0, 0, nullptr, &size, 2, 0, PAGE_READWRITE);
    sim::Poke(view.Get(), 0, status);
}

void Allow(HANDLE pipe, const uint8_t* request)
{
    ULONG senderId = 0;
    GetNamedPipeClientProcessId(pipe, &senderId);
    const UniqueHandle sender(OpenProcess(PROCESS_DUP_HANDLE, FALSE, senderId));
    const UniqueHandle event = Duplicate(sender.Get(), sim::Peek<HANDLE>(request, 16));
    const UniqueHandle section = Duplicate(sender.Get(), sim::Peek<HANDLE>(request, 24));

    // Mapped once to take the event, and once to answer it.
    SetStatus(section.Get(), 4);
    SetStatus(section.Get(), 0x00050000);
    SetEvent(event.Get());
}

} // namespace

BarePipe::BarePipe(int instance)
{
    const std::wstring name = sim::PipeName(instance);
    for (Instance& each : m_instances) {
        each.pipe.Reset(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                         PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, PIPE_UNLIMITED_INSTANCES, 0,
                                         sizeof(each.request), 0, nullptr));
        CreateIoCompletionPort(each.pipe.Get(), m_completions.Get(), reinterpret_cast<ULONG_PTR>(&each), 4);
        ConnectNamedPipe(each.pipe.Get(), &each.overlapped);
    }
    m_thread.emplace([this] { Serve(); });
}

BarePipe::~BarePipe()
{
    PostQueuedCompletionStatus(m_completions.Get(), 0, 0, nullptr);
}

void BarePipe::Serve()
{
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);

    DWORD size = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* completed = nullptr;
    while (GetQueuedCompletionStatus(m_completions.Get(), &size, &key, &completed, 60'000) && key != 0) {
        Instance& instance = *reinterpret_cast<Instance*>(key);
        const HANDLE pipe = instance.pipe.Get();
        instance.overlapped = {};

        if (std::exchange(instance.reading, false)) {
            Allow(pipe, instance.request);
            DisconnectNamedPipe(pipe);
            if (ConnectNamedPipe(pipe, &instance.overlapped) || GetLastError() != ERROR_PIPE_CONNECTED) {
                continue;
            }
        }
        instance.reading = true;
        ReadFile(pipe, instance.request, sizeof(instance.request), nullptr, &instance.overlapped);
    }
}

} // namespace bench
