// Starts a second process that plays a hook module, and drives it.
#pragma once

#include "sim/hook_module/orders.h"
#include "sim/hook_module/sender.h"
#include "sim/piped_process.h"

namespace sim {

struct PostResult {
    std::vector<Answer> answers;
    double seconds; // for all of them, as the sender measured it

    [[nodiscard]] size_t Count(Outcome outcome) const;
};

// The process looks the library's objects up for every order and holds none in between, so it may be started before the
// library and outlive it. Every function throws when the process has gone.
class HookModule {
public:
    explicit HookModule(int instance = 0);

    [[nodiscard]] DWORD ProcessId() const { return m_process.Id(); }
    void Kill() { m_process.Kill(); }

    Answer Post(const Bytes& report);

    // Posts the report so many times, each after the answer to the last, while the caller goes on.
    void BeginPosting(const Bytes& report, uint32_t count = 1);
    PostResult FinishPosting();

    HookSignals ReadSignals();

    // The two sections in whole pages, and the document published for this instance. Empty when there is none.
    Bytes ReadConfig() { return Ask(Order::Kind::ReadConfig); }
    Bytes ReadConfig2() { return Ask(Order::Kind::ReadConfig2); }
    Bytes ReadDocument() { return Ask(Order::Kind::ReadDocument); }
    // As a hook module with the schema decodes it: empty unless it verifies as an Event2Config.
    Bytes ReadVerifiedDocument() { return Ask(Order::Kind::ReadVerifiedDocument); }

    // 0 when the process could make an instance of the library's pipe, which it then keeps; else the error.
    DWORD AddPipeInstance() { return Peek<DWORD>(Ask(Order::Kind::AddPipeInstance), 0); }

private:
    Bytes Ask(Order::Kind kind);
    Bytes Receive();

    PipedProcess m_process;
};

} // namespace sim
