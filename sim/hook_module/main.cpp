// A process with a hook module in it. Its argument is the instance index, and it ends when its host does.

#include "sim/hook_module/names.h"
#include "sim/hook_module/orders.h"
#include "sim/hook_module/sender.h"

#include "schemas/dynamic_config_generated.h"

#include <algorithm>
#include <chrono>

namespace sim {
namespace {

// A host that has a registry of its own names it in the environment.
void UseRegistryOfHost()
{
    wchar_t path[MAX_PATH];
    HKEY root = nullptr;
    if (GetEnvironmentVariableW(L"ORVANE_TEST_REGISTRY", path, MAX_PATH) != 0 &&
        RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &root) == ERROR_SUCCESS) {
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, root);
    }
}

bool IsSignalled(const std::wstring& name)
{
    const orvane::UniqueHandle event(OpenEventW(SYNCHRONIZE, FALSE, name.c_str()));
    return event && WaitForSingleObject(event.Get(), 0) == WAIT_OBJECT_0;
}

Bytes ReadSection(const std::wstring& name)
{
    const orvane::UniqueHandle section(OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str()));
    const orvane::UniqueView view(section ? MapViewOfFile(section.Get(), FILE_MAP_READ, 0, 0, 0) : nullptr);
    MEMORY_BASIC_INFORMATION region = {};
    VirtualQuery(view.Get(), &region, sizeof(region));
    return CopyOf(view.Get(), region.RegionSize);
}

Bytes ReadDocument(uint32_t instance)
{
    const Bytes config2 = ReadSection(Config2SectionName());
    const size_t entry = 4 + 24 * instance;
    const uint32_t active = config2.empty() ? 0xFFFFFFFF : Peek<uint32_t>(config2, entry + 4);
    if (active > 1) {
        return {};
    }
    const auto length = Peek<uint32_t>(config2, entry + 12 + 8 * active);
    Bytes document = ReadSection(Config2BufferName(length, instance, active));
    document.resize(std::min<size_t>(length, document.size()));
    return document;
}

// A hook module takes no document that its schema does not describe.
Bytes ReadVerifiedDocument(uint32_t instance)
{
    const Bytes document = ReadDocument(instance);
    flatbuffers::Verifier verifier(document.data(), document.size());
    return Varo::VerifyEvent2ConfigBuffer(verifier) ? document : Bytes();
}

void Respond(const void* data, size_t size)
{
    WriteFrame(GetStdHandle(STD_OUTPUT_HANDLE), data, size);
}

void Respond(const Bytes& bytes)
{
    Respond(bytes.data(), bytes.size());
}

// As a process would that wants to answer the senders itself. The instance lasts as long as the process.
DWORD AddPipeInstance(int instance)
{
    const HANDLE pipe = CreateNamedPipeW(PipeName(instance).c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                         PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                         PIPE_UNLIMITED_INSTANCES, 0, 40, 0, nullptr);
    return pipe != INVALID_HANDLE_VALUE ? ERROR_SUCCESS : GetLastError();
}

void Post(int instance, const Bytes& report, uint32_t count)
{
    HookSender sender(instance, static_cast<uint32_t>(report.size()) + 4096);
    std::vector<Answer> answers(count);

    const auto start = std::chrono::steady_clock::now();
    std::ranges::generate(answers, [&] { return sender.Post(report); });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    Respond(&seconds, sizeof(seconds));
    Respond(answers.data(), answers.size() * sizeof(answers[0]));
}

void Obey(int instance)
{
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    while (const std::optional<Bytes> frame = ReadFrame(input)) {
        const auto order = Peek<Order>(*frame, 0);
        switch (order.kind) {
        case Order::Kind::Post:
            Post(instance, ReadFrame(input).value_or(Bytes()), order.count);
            break;
        case Order::Kind::ReadSignals: {
            const HookSignals signals = {IsSignalled(StartEventName(instance)), IsSignalled(StopEventName(instance))};
            Respond(&signals, sizeof(signals));
            break;
        }
        case Order::Kind::ReadConfig:
            Respond(ReadSection(ConfigSectionName()));
            break;
        case Order::Kind::ReadConfig2:
            Respond(ReadSection(Config2SectionName()));
            break;
        case Order::Kind::ReadDocument:
            Respond(ReadDocument(instance));
            break;
        case Order::Kind::ReadVerifiedDocument:
            Respond(ReadVerifiedDocument(instance));
            break;
        case Order::Kind::AddPipeInstance: {
            const DWORD error = AddPipeInstance(instance);
            Respond(&error, sizeof(error));
            break;
        }
        }
    }
}

} // namespace
} // namespace sim

int main(int count, char** arguments)
{
    sim::UseRegistryOfHost();
    sim::Obey(count > 1 ? std::atoi(arguments[1]) : 0);
}
