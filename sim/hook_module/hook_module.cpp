#include "sim/hook_module/hook_module.h"

#include <algorithm>
#include <stdexcept>

namespace sim {

size_t PostResult::Count(Outcome outcome) const
{
    return std::ranges::count(answers, outcome, &Answer::outcome);
}

HookModule::HookModule(int instance) : m_process(HOOK_MODULE_PROGRAM, L"hook_module " + std::to_wstring(instance)) {}

Answer HookModule::Post(const Bytes& report)
{
    BeginPosting(report);
    return FinishPosting().answers.at(0);
}

void HookModule::BeginPosting(const Bytes& report, uint32_t count)
{
    const Order order = {Order::Kind::Post, count};
    WriteFrame(m_process.Input(), &order, sizeof(order));
    WriteFrame(m_process.Input(), report.data(), report.size());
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
    WriteFrame(m_process.Input(), &order, sizeof(order));
    return Receive();
}

Bytes HookModule::Receive()
{
    std::optional<Bytes> frame = ReadFrame(m_process.Output());
    if (!frame) {
        throw std::runtime_error("the hook module has gone");
    }
    return std::move(*frame);
}

} // namespace sim
