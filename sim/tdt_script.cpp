#include "sim/tdt_script.h"

#include <utility>

namespace sim {
namespace {

using orvane::ScopedLock;

TdtNotification Detection(const std::string& json)
{
    return {1, MakeFlatTable({{0, 1u}, {1, json}})};
}

} // namespace

TdtScript::TdtScript()
{
    const TdtScriptSource* source = this;
    SetEnvironmentVariableW(kVariable, std::to_wstring(reinterpret_cast<uintptr_t>(source)).c_str());
}

TdtScript::~TdtScript()
{
    SetEnvironmentVariableW(kVariable, nullptr);
}

void TdtScript::Answer(uint32_t command, TdtAnswer answer)
{
    const ScopedLock lock(m_lock);
    m_answers[command] = std::move(answer);
}

void TdtScript::AnswerNormally(uint32_t command)
{
    const ScopedLock lock(m_lock);
    m_answers.erase(command);
}

void TdtScript::Before(uint32_t command, std::function<void()> action)
{
    const ScopedLock lock(m_lock);
    m_actions[command] = std::move(action);
}

void TdtScript::Notify(TdtNotification notification)
{
    const ScopedLock lock(m_lock);
    m_queue.push_back(std::move(notification));
}

void TdtScript::Detect(const std::string& json)
{
    Notify(Detection(json));
}

void TdtScript::StreamDetections(const std::string& json)
{
    const ScopedLock lock(m_lock);
    m_streamed = Detection(json);
}

bool TdtScript::IsIdle() const
{
    const ScopedLock lock(m_lock);
    return m_queue.empty() && !m_sendingQueued;
}

std::vector<TdtCall> TdtScript::TakeCalls()
{
    const ScopedLock lock(m_lock);
    return std::exchange(m_calls, {});
}

std::vector<uint32_t> TdtScript::TakeCommands()
{
    std::vector<uint32_t> commands;
    for (const TdtCall& call : TakeCalls()) {
        commands.push_back(call.command);
    }
    return commands;
}

std::optional<TdtAnswer> TdtScript::OnCommand(const TdtCall& call)
{
    std::function<void()> action;
    std::optional<TdtAnswer> answer;
    {
        const ScopedLock lock(m_lock);
        m_calls.push_back(call);
        action = m_actions[call.command];
        if (m_answers.contains(call.command)) {
            answer = m_answers[call.command];
        }
    }
    if (action) {
        action();
    }
    return answer;
}

std::optional<TdtNotification> TdtScript::NextNotification()
{
    const ScopedLock lock(m_lock);
    if (m_queue.empty()) {
        return m_streamed;
    }
    m_sendingQueued = true;
    TdtNotification next = std::move(m_queue.front());
    m_queue.pop_front();
    return next;
}

void TdtScript::OnNotified()
{
    const ScopedLock lock(m_lock);
    m_sendingQueued = false;
}

} // namespace sim
