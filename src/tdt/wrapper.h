// The one owner of the external TDT module: loads it on demand, carries it through its states and sends its commands.
//
// Two counts hold the module: the references of LoadTDT, of which the adapter holds one for each switch-on of the TDT
// event, and the commands under way. A command that finds the wrapper in TDT_STATE_CALLBACKS_SET loads the module for
// its own duration. A drop that leaves both counts at 0 frees it, and so does a load that cannot check the module's
// interface or set its callback. IsLoaded is true while a reference of LoadTDT is held and the state is at least
// TDT_STATE_LOADED; a module that is there only for commands, or that stayed after a drop, does not count, for it may
// be gone the next moment.
//
// A command on a thread that is inside the module's notification callback, and so in the client's event callback for
// a detection, neither counts nor loads, nor takes the wrapper's lock: it reaches the module only when the state is at
// least TDT_STATE_LOADED and the entry point is there. The drop that frees the module first takes the entry point
// away, so that a command that begins later finds none, and then waits up to 5 s, under the wrapper's lock, until no
// thread is inside a notification. When that time runs out, or the drop is made inside a notification, the entry
// point is put back and the module stays loaded until a later drop.
//
// The wrapper's lock is taken for the counts and for every change of the set-up. WrapperUser makes the set-up when
// there is none, and after its last user takes the callbacks back from a wrapper in TDT_STATE_CALLBACKS_SET, unless
// they are kept for good. The lock is held while the module is loaded, its interface checked and its callback set,
// and while it is freed, but across no other command. The locks are taken in two orders: WrapperUser's before the
// wrapper's, for the set-up and its undoing take the wrapper's lock under WrapperUser's; and the standby thread's
// before the wrapper's, for the holder of the standby thread's lock waits for the job, or runs it when there is no
// thread, and the job's commands take the wrapper's. The module is loaded and freed under the wrapper's lock, so the
// loader lock is taken under it; at the library's unload the unloading thread holds the loader lock already when it
// takes the standby thread's lock and the wrapper's, which is safe only because no other thread is then inside the
// library.
//
// The client's file-exists, load-library and free-library replacements run under the wrapper's lock, so none of them
// may call a TDTAdapter_ export, nor another export that reaches the module (the safety-net and TDT commands of
// ORVANE_ExecuteCommand, ORVANE_SetEventSendConfig2 for the TDT event): what takes WrapperUser's lock takes it against
// the first order, and from inside the load-library replacement a command would start the load once more.
#pragma once

#include "tdt/product_services.h"

#include <orvane/tdt.h>

#include <string>
#include <string_view>

namespace orvane {

enum class TDTVersionKind {
    Pattern,
    Module,
    Tdt,
    DriverImage, // the only one that needs no loaded module
};

enum class TDTExceptionOperation {
    Add,
    Delete,
    Reset,
};

// QueryFlags
constexpr uint8_t kTdtReferenceFailed = 0x1;
constexpr uint8_t kTdtStatusCommandFailed = 0x2;

struct TDTInformation {
    uint32_t StopCode;
    uint32_t FailCount;
    uint32_t FailCountThreshold;
    uint32_t BsodLoopPreventionSwitch;
    uint32_t AutoResetSeconds;
    bool StoppedByThreshold;
    bool ModuleFlag;
    uint32_t ServiceState;
    uint32_t WrapperState;
    uint8_t QueryFlags;
};

// The states are the TDT_STATE_ numbers, and are compared by their order. Any thread may take references and send
// commands. Init, Deinit, Start and Stop are for the holder of a reference. Those that store or hand out a text, and
// GetTDTInformation, may throw for lack of memory.
class CTDTWrapper {
public:
    virtual ~CTDTWrapper() = default;

    virtual bool SetCallbacks(const TDTProductCallbacks& callbacks) = 0;
    virtual bool ClearCallbacks() = 0;
    virtual bool SetWorkingFolder(std::wstring_view folder) = 0;
    virtual bool LoadTDT() = 0;
    virtual void ReleaseTDT() = 0;
    virtual void BuildPaths() = 0;
    virtual bool CheckImage() = 0;

    virtual bool Init() = 0;
    virtual void Deinit() = 0;
    virtual bool Start() = 0;
    virtual bool Stop() = 0;

    // With a pattern file, the pattern version is that file's and not the one in use.
    virtual bool GetVersion(TDTVersionKind kind, std::string& version, std::wstring_view patternFile) = 0;
    virtual bool GetStatus(uint32_t& status) = 0;
    virtual bool ExceptionByPID(TDTExceptionOperation operation, uint32_t processId) = 0;
    virtual bool SetDebugLevel(uint32_t logLevel) = 0;
    virtual bool GetTDTInformation(TDTInformation& information) = 0;
    virtual bool ResetDriverStatus() = 0;
    virtual bool SetFailureCountThreshold(uint32_t threshold) = 0;
    virtual bool SetBsodLoopPreventionSwitch(bool on) = 0;
    virtual bool SetAutoReset(uint32_t seconds) = 0;
    virtual bool QueryString(std::string& text) = 0;

    virtual bool IsLoaded() = 0;
    virtual bool IsState(uint32_t state) = 0;
    virtual bool SetConfigValue(std::string_view name, uint32_t value, uint32_t extra) = 0;
    virtual bool SetConfigStrings(std::string_view first, std::string_view second) = 0;
    virtual bool GetState(uint32_t& state) = 0;
};

CTDTWrapper& GetTDTWrapper();

} // namespace orvane
