#include "transport/command_context.h"

#include "foundation/guard.h"
#include "foundation/log.h"

#include <cstring>

namespace orvane {
namespace {

constexpr auto kOpenName = L"_OpenCommandContextSharedMemory()";
constexpr auto kMigrateName = L"_CommandStatusMigrate()";

using NtMapViewOfSectionFunction = uint32_t NTAPI(HANDLE section, HANDLE process, void** base, ULONG_PTR zeroBits,
                                                  SIZE_T commitSize, LARGE_INTEGER* offset, SIZE_T* viewSize,
                                                  uint32_t inheritance, ULONG allocationType, ULONG protection);

// Unlike MapViewOfFile, it tells how large the view is.
std::atomic<NtMapViewOfSectionFunction*> g_NtMapViewOfSection;

[[clang::no_sanitize("function")]] UniqueView MapWholeSection(HANDLE section, SIZE_T& viewSize)
{
    constexpr uint32_t kViewUnmap = 2;

    NtMapViewOfSectionFunction* map = g_NtMapViewOfSection;
    if (!map) {
        return {};
    }

    void* base = nullptr;
    const uint32_t status =
        map(section, GetCurrentProcess(), &base, 0, 0, nullptr, &viewSize, kViewUnmap, 0, PAGE_READWRITE);
    if (IsNegative(status)) {
        const DWORD error = GetLastError();
        SYSTEM_INFO system;
        GetSystemInfo(&system);
        Log(kLogDebug, kOpenName, L"Map file view failed(%u,%u), handle= x%u, system granularity= %u", error, status,
            HandleToULong(section), system.dwAllocationGranularity);
        return {};
    }
    return UniqueView(base);
}

const std::byte* BytesOf(const void* record)
{
    return static_cast<const std::byte*>(record);
}

bool HasMid(const volatile CommandContext& context, const Mid& mid, const wchar_t* when)
{
    const Mid found = {context.mid[0], context.mid[1], context.mid[2]};
    if (found != mid) {
        Log(kLogDebug, kMigrateName, L"%s MID mismatch. Context(x%x, x%x, x%x), Expected(x%x, x%x, x%x)", when,
            found[0], found[1], found[2], mid[0], mid[1], mid[2]);
    }
    return found == mid;
}

// The processor locks a word that is not aligned just as well.
bool ExchangeStatus(void* word, const Mid& mid, CommandStatus expected, CommandStatus next)
{
    const auto found = static_cast<CommandStatus>(InterlockedCompareExchange(
        static_cast<volatile LONG*>(word), static_cast<LONG>(next), static_cast<LONG>(expected)));
    if (found != expected) {
        Log(kLogDebug, kMigrateName, L"Status mismatch @ MID(x%x, x%x, x%x). Context= x%x, Expected= x%x", mid[0],
            mid[1], mid[2], found, expected);
    }
    return found == expected;
}

} // namespace

bool BindNtMapViewOfSection()
{
    NtMapViewOfSectionFunction* function = nullptr;
    BindFunction(GetModuleHandleW(L"ntdll.dll"), "NtMapViewOfSection", function);
    g_NtMapViewOfSection = function;
    return function != nullptr;
}

std::optional<CommandContextView> _OpenCommandContextSharedMemory(const SharedMemDescriptor& descriptor)
{
    constexpr size_t kMinContextSize = 64;

    SIZE_T viewSize = 0;
    UniqueView view = MapWholeSection(descriptor.section.Get(), viewSize);
    if (!view) {
        return std::nullopt;
    }

    // The sender's numbers have 32 bits and the sums have 64, so none can wrap around.
    const size_t offset = descriptor.contextOffset;
    if (offset + kMinContextSize >= viewSize) {
        Log(kLogError, kOpenName, L"Mapped view error! SharedMem Offset: 0x%x, nContextAddrEnd: 0x%x, nLength: 0x%x",
            offset, offset + kMinContextSize, viewSize);
        return std::nullopt;
    }

    auto* base = static_cast<std::byte*>(view.Get());
    auto* context = reinterpret_cast<CommandContext*>(base + offset);
    size_t end = offset + sizeof(CommandContext);
    const Fault fault = Guarded([&] {
        end += static_cast<volatile CommandContext*>(context)->dataLength;
        if (end <= viewSize) {
            [[maybe_unused]] const std::byte last = static_cast<volatile std::byte*>(base)[end - 1];
        }
    });
    if (end > viewSize) {
        Log(kLogError, kOpenName, L"Mapped view error! nEventAddrEnd: 0x%x, nLength: 0x%x", end, viewSize);
        return std::nullopt;
    }
    if (fault) {
        Log(kLogError, kOpenName, L"Mapped view exception! nEventAddrEnd: 0x%x, nLength: 0x%x", end, viewSize);
        return std::nullopt;
    }
    return CommandContextView{std::move(view), context, end - offset};
}

Migration _CommandStatusMigrate(const CommandContextView& view, const Mid& mid, CommandStatus expected,
                                CommandStatus next)
{
    bool moved = false;
    const Fault fault = Guarded([&] {
        CommandContext& context = *view.context;
        moved = HasMid(context, mid, L"PRE") && ExchangeStatus(&context.status, mid, expected, next) &&
                HasMid(context, mid, L"POST");
    });
    if (fault) {
        return Migration::Faulted;
    }
    return moved ? Migration::Moved : Migration::Refused;
}

HeapPtr<EventReport> CopyContextReport(const CommandContextView& view)
{
    uint32_t offset = 0;
    if (GuardedCopy(&offset, &view.context->reportOffset, sizeof(offset)) || offset > view.size) {
        return nullptr;
    }
    return _DuplicateEventReport(BytesOf(view.context) + offset, view.size - offset);
}

bool WriteReplyExtension(const CommandContextView& view, const ReplyExtension& extension)
{
    return !Guarded([&] {
        const ReplyExtension header = extension;
        if (header.ulReplyTag == 0) {
            return;
        }
        const std::byte* entries = BytesOf(&extension) + header.ulEntryOffset;
        for (size_t index = 0; index < header.ulEntryCount; ++index) {
            ReplyExtensionEntry entry;
            std::memcpy(&entry, entries + index * sizeof(entry), sizeof(entry));
            if (entry.ulType == REPLY_ENTRY_VALUE) {
                view.context->replyValue = entry.ullValue;
            }
        }
        view.context->replyTag = header.ulReplyTag;
    });
}

} // namespace orvane
