#include "sim/hook_module/hook_module.h"

#include <algorithm>
#include <stdexcept>

namespace sim {

size_t PostResult::Count(Outcome outcome) const
{
    return std::ranges::count(answers, outcome, &Answer::outcome);
}

HookModule::HookModule(int instance)
{
    orvane::UniqueHandle input;
    orvane::UniqueHandle output;
    CreatePipe(input.Put(), m_orders.Put(), nullptr, 0);
    CreatePipe(m_answers.Put(), output.Put(), nullptr, 0);
    SetHandleInformation(input.Get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    SetHandleInformation(output.Get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);

    STARTUPINFOW startup = {
        .cb = sizeof(startup), .dwFlags = STARTF_USESTDHANDLES, .hStdInput = input.Get(), .hStdOutput = output.Get()};
    PROCESS_INFORMATION started = {};
    std::wstring commandLine = L"hook_module " + std::to_wstring(instance);
    if (!CreateProcessW(HOOK_MODULE_PROGRAM, commandLine.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr,
                        nullptr, &startup, &started)) {
        throw std::runtime_error("cannot start the hook module: error " + std::to_string(GetLastError()));
    }
    m_process.Reset(started.hProcess);
    CloseHandle(started.hThread);
}

void HookModule::Kill()
{
    TerminateProcess(m_process.Get(), 0);
    WaitForSingleObject(m_process.Get(), INFINITE);
}

Answer HookModule::Post(const Bytes& report)
{
    BeginPosting(report);
    return FinishPosting().answers.at(0);
}

void HookModule::BeginPosting(const Bytes& report, uint32_t count)
{
    const Order order = {Order::Kind::Post, count};
    WriteFrame(m_orders.Get(), &order, sizeof(order));
    WriteFrame(m_orders.Get(), report.data(), report.size());
}

PostResult HookModule::FinishPosting()
{
    PostResult result = {.seconds = Peek<double>(Receive(), 0)};
    const Bytes answers = Receive();
    for (size_t offset = 0; offset < answers.size(); offset += sizeof(Answer)) {
        result.answers.push_back(Peek<Answer>(answers, offset));
    }
    return result;
}

HookSignals HookModule::ReadSignals()
{
    return Peek<HookSignals>(Ask(Order::Kind::ReadSignals), 0);
}

Bytes HookModule::Ask(Order::Kind kind)
{
    const Order order = {kind};
    WriteFrame(m_orders.Get(), &order, sizeof(order));
    return Receive();
}

Bytes HookModule::Receive()
{
    std::optional<Bytes> frame = ReadFrame(m_answers.Get());
    if (!frame) {
        throw std::runtime_error("the hook module has gone");
    }
    return std::move(*frame);
}

} // namespace sim
