// Directs the stand-in TDT module (tdt_module/) from the program that hosts the library, and records what it is asked.
// The library loads and frees the module as it likes, so whatever must outlast that is kept here.
#pragma once

#include "foundation/lock.h"
#include "sim/flat_table.h"

#include <atomic>
#include <deque>
#include <functional>

namespace sim {

struct TdtCall {
    uint32_t command;
    Bytes input;
    std::optional<size_t> outputSize;

    [[nodiscard]] FlatTable Input() const { return FlatTable(input.data()); }
};

// Takes the place of the module's own handling of a command.
struct TdtAnswer {
    uint32_t result = 0;
    Bytes reply;                   // with the result 0; one that does not fit makes the module ask for more room
    std::optional<size_t> demands; // the output size that it writes back
    bool faults = false;
};

struct TdtNotification {
    int32_t type;
    Bytes buffer;
};

// How the stop command deals with the module's thread.
enum class TdtStop {
    AwaitsLastNotification,
    JoinsThread, // never returns under the loader lock
    DoesNotWait,
};

// The module's side of a script. It finds the script's address in this environment variable, and runs without one too.
class TdtScriptSource {
public:
    static constexpr wchar_t kVariable[] = L"ORVANE_SIM_TDT_SCRIPT";

    virtual std::optional<TdtAnswer> OnCommand(const TdtCall& call) = 0;
    virtual std::optional<TdtNotification> NextNotification() = 0;
    virtual void OnNotified() = 0;

    std::atomic<TdtStop> stop = TdtStop::AwaitsLastNotification;
    std::atomic<int> loads = 0;

protected:
    ~TdtScriptSource() = default;
};

// One at a time, and it must outlive the module. Any thread may use it.
class TdtScript final : public TdtScriptSource {
public:
    // What the module answers by itself.
    static constexpr char kEngineVersion[] = "4.2.0";
    static constexpr char kPatternVersion[] = "1.207.00";

    // The module ends the process with this code for a command that comes after its process detach.
    static constexpr UINT kCalledAfterDetach = 0xDEAD;

    TdtScript();
    ~TdtScript();

    void Answer(uint32_t command, TdtAnswer answer);
    void AnswerNormally(uint32_t command);

    // Runs inside the module, before it handles the command.
    void Before(uint32_t command, std::function<void()> action);

    // The module's thread sends these while it is started.
    void Notify(TdtNotification notification);
    void Detect(const std::string& json);
    void StreamDetections(const std::string& json);

    // True when all that Notify and Detect have queued is sent and has returned.
    [[nodiscard]] bool IsIdle() const;

    // Both forget what they hand out.
    std::vector<TdtCall> TakeCalls();
    std::vector<uint32_t> TakeCommands();

    [[nodiscard]] static bool IsLoaded() { return GetModuleHandleW(L"qnsystdt.dll") != nullptr; }

private:
    std::optional<TdtAnswer> OnCommand(const TdtCall& call) override;
    std::optional<TdtNotification> NextNotification() override;
    void OnNotified() override;

    orvane::CLockEvent m_lock;
    std::map<uint32_t, TdtAnswer> m_answers;
    std::map<uint32_t, std::function<void()>> m_actions;
    std::vector<TdtCall> m_calls;
    std::deque<TdtNotification> m_queue;
    std::optional<TdtNotification> m_streamed;
    bool m_sendingQueued = false;
};

} // namespace sim
