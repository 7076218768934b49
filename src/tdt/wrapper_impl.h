// The wrapper's one implementation: wrapper_module.cpp loads and frees the module, command_interface.cpp sends to it,
// and wrapper.cpp holds the operations.
#pragma once

#include "foundation/guard.h"
#include "foundation/lock.h"
#include "tdt/command_interface.h"
#include "tdt/wrapper.h"

#include <flatbuffers/flatbuffers.h>

#include <atomic>

namespace orvane {

class CTDTWrapperImpl final : public CTDTWrapper {
public:
    bool SetCallbacks(const TDTProductCallbacks& callbacks) override;
    bool ClearCallbacks() override;
    bool SetWorkingFolder(std::wstring_view folder) override;
    bool LoadTDT() override;
    void ReleaseTDT() override;
    void BuildPaths() override;
    bool CheckImage() override;
    bool Init() override;
    void Deinit() override;
    bool Start() override;
    bool Stop() override;
    bool GetVersion(TDTVersionKind kind, std::string& version, std::wstring_view patternFile) override;
    bool GetStatus(uint32_t& status) override;
    bool ExceptionByPID(TDTExceptionOperation operation, uint32_t processId) override;
    bool SetDebugLevel(uint32_t logLevel) override;
    bool GetTDTInformation(TDTInformation& information) override;
    bool ResetDriverStatus() override;
    bool SetFailureCountThreshold(uint32_t threshold) override;
    bool SetBsodLoopPreventionSwitch(bool on) override;
    bool SetAutoReset(uint32_t seconds) override;
    bool QueryString(std::string& text) override;
    bool IsLoaded() override;
    bool IsState(uint32_t state) override;
    bool SetConfigValue(std::string_view name, uint32_t value, uint32_t extra) override;
    bool SetConfigStrings(std::string_view first, std::string_view second) override;
    bool GetState(uint32_t& state) override;

private:
    using Count = std::atomic<uint32_t>;

    // Keeps the module loaded for a command. Within a notification it takes no lock and loads nothing, for the module
    // is there until its notifications have returned.
    class CommandReference {
    public:
        explicit CommandReference(CTDTWrapperImpl& wrapper);
        CommandReference(const CommandReference&) = delete;
        CommandReference& operator=(const CommandReference&) = delete;
        ~CommandReference();

        explicit operator bool() const { return m_valid; }

    private:
        CTDTWrapperImpl& m_wrapper;
        const bool m_counted;
        const bool m_valid;
    };

    bool AddReference(Count& count);
    void DropReference(Count& count);
    bool LoadModule();
    bool InitTDT();
    void FreeTDT();
    void FreeImage();

    TDTResult __QueryQNTDTWithAutoOutBuffer(TDTCommand command, TDTReply& reply);
    TDTResult __SetQNTDT(TDTCommand command, TDTInput input, TDTReply& reply);
    TDTResult __SetQNTDTWithoutInOut(TDTCommand command);
    TDTResult __SetQNTDTWithoutOutput(TDTCommand command, TDTInput input);
    TDTResult Send(const wchar_t* function, TDTCommand command, TDTInput input, TDTReply* reply);

    // Sends the table that build(builder) makes.
    template <typename Build>
    TDTResult SendTable(TDTCommand command, Build build, TDTReply* reply = nullptr)
    {
        return CatchAll(TDT_RESULT_NOT_AVAILABLE, [&] {
            flatbuffers::FlatBufferBuilder builder(kTdtBufferSize);
            builder.Finish(build(builder));
            const TDTInput input(builder.GetBufferPointer(), builder.GetSize());
            return reply ? __SetQNTDT(command, input, *reply) : __SetQNTDTWithoutOutput(command, input);
        });
    }

    TDTResult SendNumber(TDTCommand command, uint32_t value);
    TDTResult QueryNumber(TDTCommand command, uint32_t& value);
    TDTResult QueryText(TDTCommand command, std::string& text);

    bool GetPatternFileVersion(std::wstring_view patternFile, std::string& version);
    bool GetDriverImageVersion(std::string& version);
    TDTResult QueryDriverStatus(TDTInformation& information);

    // Guards the set-up and the counts, and is held while the module is loaded and freed, but across no other command.
    CLockEvent m_lock;
    TDTProductCallbacks m_callbacks = {};
    std::wstring m_modulePath;
    std::wstring m_patternPath;
    std::atomic<TDTEntryPoint> m_pfnCommand = nullptr;
    HMODULE m_hModule = nullptr;
    std::wstring m_workingFolder;

    // Counted apart, so that one ReleaseTDT too many cannot take the module away from under a command.
    Count m_refCount = 0;
    Count m_commandCount = 0;

    std::atomic<uint32_t> m_state = TDT_STATE_NONE;
};

} // namespace orvane
