#include "tdt/wrapper.h"

#include "foundation/log.h"
#include "foundation/log_writer.h"
#include "schemas/tdt_module_generated.h"
#include "tdt/verified_root.h"
#include "tdt/wrapper_impl.h"

namespace orvane {
namespace {

using enum TDTCommand;

constexpr auto kGetVersion = L"CTDTWrapperImpl::GetVersion";
constexpr uint32_t kInitOptions = 65535;

uint32_t ModuleLogLevel(uint32_t logLevel)
{
    constexpr uint32_t kOff = 6;
    constexpr struct {
        uint32_t from;
        uint32_t moduleLevel;
    } kLevels[] = {{kLogData, 0}, {kLogDebug, 1}, {kLogAlert, 3}, {kLogError, 4}, {kLogCritical, 5}};

    for (const auto& [from, moduleLevel] : kLevels) {
        if (logLevel >= from) {
            return moduleLevel;
        }
    }
    return kOff;
}

// Empty when the text cannot be converted.
std::string AnsiFromWide(std::wstring_view text)
{
    const auto length = static_cast<int>(text.size());
    std::string ansi(WideCharToMultiByte(CP_ACP, 0, text.data(), length, nullptr, 0, nullptr, nullptr), '\0');
    const auto size = static_cast<int>(ansi.size());
    ansi.resize(WideCharToMultiByte(CP_ACP, 0, text.data(), length, ansi.data(), size, nullptr, nullptr));
    return ansi;
}

// The format takes the result.
bool Succeeded(TDTResult result, const wchar_t* function, const wchar_t* failureFormat)
{
    if (result != TDT_RESULT_SUCCESS) {
        Log(kLogError, function, failureFormat, result);
    }
    return result == TDT_RESULT_SUCCESS;
}

TDTResult ReadText(const TDTReply& reply, std::string& text)
{
    const auto* table = VerifiedRoot<QnTDT::Text>(reply);
    if (!table || !table->value()) {
        return TDT_RESULT_NOT_AVAILABLE;
    }
    text = table->value()->c_str();
    return TDT_RESULT_SUCCESS;
}

} // namespace

TDTResult CTDTWrapperImpl::SendNumber(TDTCommand command, uint32_t value)
{
    return SendTable(command, [=](auto& builder) { return QnTDT::CreateNumber(builder, value); });
}

TDTResult CTDTWrapperImpl::QueryNumber(TDTCommand command, uint32_t& value)
{
    TDTReply reply;
    if (const TDTResult result = __QueryQNTDTWithAutoOutBuffer(command, reply)) {
        return result;
    }
    const auto* table = VerifiedRoot<QnTDT::Number>(reply);
    if (!table) {
        return TDT_RESULT_NOT_AVAILABLE;
    }
    value = table->value();
    return TDT_RESULT_SUCCESS;
}

TDTResult CTDTWrapperImpl::QueryText(TDTCommand command, std::string& text)
{
    TDTReply reply;
    const TDTResult result = __QueryQNTDTWithAutoOutBuffer(command, reply);
    return result == TDT_RESULT_SUCCESS ? ReadText(reply, text) : result;
}

bool CTDTWrapperImpl::Init()
{
    constexpr auto kName = L"CTDTWrapperImpl::Init";
    if (const uint32_t state = m_state; state != TDT_STATE_LOADED) {
        Log(kLogError, kName, L"Init TDT status fail: %d", state);
        return false;
    }

    const TDTResult result = SendTable(qntdt_init, [this](auto& builder) {
        const auto patternPath = builder.CreateString(AnsiFromWide(m_patternPath));
        return QnTDT::CreateInitParameters(builder, ModuleLogLevel(LogWritter_getLogLevel()), patternPath,
                                           kInitOptions);
    });
    if (!Succeeded(result, kName, L"qntdt_init fail: %d")) {
        m_state = result == TDT_RESULT_INIT_REFUSED ? TDT_STATE_INIT_REFUSED : TDT_STATE_INIT_FAILED;
        return false;
    }
    m_state = TDT_STATE_INITIALISED;
    return true;
}

void CTDTWrapperImpl::Deinit()
{
    if (m_state != TDT_STATE_INITIALISED) {
        Log(kLogError, L"CTDTWrapperImpl::Deinit", L"Deinit TDT status fail");
        return;
    }
    __SetQNTDTWithoutInOut(qntdt_deinit);
    m_state = TDT_STATE_LOADED;
}

bool CTDTWrapperImpl::Start()
{
    constexpr auto kName = L"CTDTWrapperImpl::Start";
    if (m_state < TDT_STATE_INITIALISED && !Init()) {
        Log(kLogError, kName, L"TDT Init fail");
        return false;
    }

    const TDTResult result = __SetQNTDTWithoutInOut(qntdt_start);
    if (result == TDT_RESULT_PMU_IN_USE) {
        m_state = TDT_STATE_PMU_IN_USE;
        Log(kLogError, kName, L"Start TDT fail, OtherPMUInUsed");
        return false;
    }
    m_state = result == TDT_RESULT_SUCCESS ? TDT_STATE_RUNNING : TDT_STATE_START_FAILED;
    return Succeeded(result, kName, L"Start TDT fail, 0x%x");
}

bool CTDTWrapperImpl::Stop()
{
    constexpr auto kName = L"CTDTWrapperImpl::Stop";

    bool stopped = true;
    if (m_state < TDT_STATE_RUNNING) {
        Log(kLogError, kName, L"tdt not running");
    } else {
        stopped = Succeeded(__SetQNTDTWithoutInOut(qntdt_stop), kName, L"Stop TDT fail, 0x%x");
    }

    if (m_state >= TDT_STATE_INITIALISED) {
        m_state = TDT_STATE_INITIALISED;
    } else if (m_state == TDT_STATE_INIT_FAILED) {
        m_state = TDT_STATE_LOADED;
    }
    return stopped;
}

bool CTDTWrapperImpl::GetVersion(TDTVersionKind kind, std::string& version, std::wstring_view patternFile)
{
    const auto query = [&](TDTCommand command, const wchar_t* failureFormat) {
        return m_state >= TDT_STATE_LOADED && Succeeded(QueryText(command, version), kGetVersion, failureFormat);
    };

    switch (kind) {
    case TDTVersionKind::Pattern:
        return patternFile.empty() ? query(qntdt_getTDTPatternVersion, L"qntdt_getTDTPatternVersion fail: %d")
                                   : GetPatternFileVersion(patternFile, version);
    case TDTVersionKind::Module:
        return query(qntdt_getModuleVersion, L"qntdt_getModuleVersion fail: %d");
    case TDTVersionKind::Tdt:
        return query(qntdt_getTDTVersion, L"qntdt_getTDTVersion fail: %d");
    case TDTVersionKind::DriverImage:
        return GetDriverImageVersion(version);
    }
    return false;
}

bool CTDTWrapperImpl::GetPatternFileVersion(std::wstring_view patternFile, std::string& version)
{
    if (m_state < TDT_STATE_LOADED) {
        return false;
    }
    const std::string path = AnsiFromWide(patternFile);
    if (path.empty()) {
        Log(kLogError, kGetVersion, L"patter file W2A fail: %ws", std::wstring(patternFile).c_str());
        return false;
    }

    TDTReply reply;
    const auto build = [&](auto& builder) { return QnTDT::CreateText(builder, builder.CreateString(path)); };
    const TDTResult result = SendTable(qntdt_getTDTPatternVersionFromFile, build, &reply);
    return Succeeded(result == TDT_RESULT_SUCCESS ? ReadText(reply, version) : result, kGetVersion,
                     L"qntdt_getTDTPatternVersionFromFile fail: %d");
}

bool CTDTWrapperImpl::GetDriverImageVersion(std::string& version)
{
    if (m_state == TDT_STATE_NONE) {
        Log(kLogError, kGetVersion, L"TDT callback not init");
        return false;
    }
    std::wstring path;
    if (!m_callbacks.pfnQueryServiceImagePath(kTdtServiceName, path)) {
        Log(kLogError, kGetVersion, L"Get driver image path fail");
        return false;
    }
    std::wstring text;
    if (!m_callbacks.pfnQueryImageVersion(path, text)) {
        Log(kLogError, kGetVersion, L"Get driver image version fail");
        return false;
    }
    version = AnsiFromWide(text);
    return !version.empty();
}

bool CTDTWrapperImpl::GetStatus(uint32_t& status)
{
    return m_state >= TDT_STATE_LOADED &&
           Succeeded(QueryNumber(qntdt_getStatus, status), L"CTDTWrapperImpl::GetStatus", L"qntdt_getStatus fail: %d");
}

bool CTDTWrapperImpl::ExceptionByPID(TDTExceptionOperation operation, uint32_t processId)
{
    constexpr auto kName = L"CTDTWrapperImpl::ExceptionByPID";
    if (m_state < TDT_STATE_RUNNING) {
        Log(kLogError, kName, L"Set exception PID before running[%d]: %d", operation, processId);
        return false;
    }

    switch (operation) {
    case TDTExceptionOperation::Add:
        return Succeeded(SendNumber(qntdt_addExceptionProcessId, processId), kName,
                         L"qntdt_addExceptionProcessId fail: %d");
    case TDTExceptionOperation::Delete:
        return Succeeded(SendNumber(qntdt_delExceptionProcessId, processId), kName,
                         L"qntdt_delExceptionProcessId fail: %d");
    case TDTExceptionOperation::Reset:
        return Succeeded(__SetQNTDTWithoutInOut(qntdt_resetExceptionProcessId), kName,
                         L"qntdt_resetExceptionProcessId fail: %d");
    }
    return false;
}

bool CTDTWrapperImpl::SetDebugLevel(uint32_t logLevel)
{
    const uint32_t level = ModuleLogLevel(logLevel);
    if (const TDTResult result = SendNumber(qntdt_setLoggingLevel, level)) {
        Log(kLogError, L"CTDTWrapperImpl::SetDebugLevel", L"qntdt_setLoggingLevel(%d) fail: %d", level, result);
        return false;
    }
    return true;
}

bool CTDTWrapperImpl::GetTDTInformation(TDTInformation& information)
{
    constexpr auto kName = L"CTDTWrapperImpl::GetTDTInformation";
    if (m_state == TDT_STATE_NONE) {
        Log(kLogError, kName, L"TDT callback not init");
        return false;
    }

    information = {};
    if (uint32_t serviceState = 0; m_callbacks.pfnQueryServiceState(kTdtServiceName, serviceState)) {
        information.ServiceState = serviceState;
    } else {
        Log(kLogError, kName, L"Query %ws status fail", kTdtServiceName);
    }

    information.WrapperState = m_state;
    if (const CommandReference reference(*this); !reference) {
        information.WrapperState = m_state;
        information.QueryFlags |= kTdtReferenceFailed;
    } else if (!Succeeded(QueryDriverStatus(information), kName, L"qntdt_getTDTDriverStatus fail: 0x%08x")) {
        information.QueryFlags |= kTdtStatusCommandFailed;
    }
    return true;
}

TDTResult CTDTWrapperImpl::QueryDriverStatus(TDTInformation& information)
{
    TDTReply reply;
    if (const TDTResult result = __QueryQNTDTWithAutoOutBuffer(qntdt_getTDTDriverStatus, reply)) {
        return result;
    }
    const auto* status = VerifiedRoot<QnTDT::DriverStatus>(reply);
    if (!status) {
        return TDT_RESULT_NOT_AVAILABLE;
    }
    information.StopCode = status->stop_code();
    information.FailCount = status->fail_count();
    information.FailCountThreshold = status->fail_count_threshold();
    information.BsodLoopPreventionSwitch = status->bsod_loop_prevention_switch();
    information.AutoResetSeconds = status->auto_reset_seconds();
    information.StoppedByThreshold = status->stopped_by_threshold();
    information.ModuleFlag = status->module_flag();
    return TDT_RESULT_SUCCESS;
}

bool CTDTWrapperImpl::ResetDriverStatus()
{
    return Succeeded(__SetQNTDTWithoutInOut(qntdt_resetTDTDriverStatus), L"CTDTWrapperImpl::ResetDriverStatus",
                     L"qntdt_resetTDTDriverStatus fail: 0x%08x");
}

bool CTDTWrapperImpl::SetFailureCountThreshold(uint32_t threshold)
{
    return SendNumber(qntdt_setFailureCountThreshold, threshold) == TDT_RESULT_SUCCESS;
}

bool CTDTWrapperImpl::SetBsodLoopPreventionSwitch(bool on)
{
    const auto build = [=](auto& builder) { return QnTDT::CreateSwitch(builder, on); };
    return SendTable(qntdt_setBsodLoopPreventionSwitch, build) == TDT_RESULT_SUCCESS;
}

bool CTDTWrapperImpl::SetAutoReset(uint32_t seconds)
{
    return SendNumber(qntdt_setAutoReset, seconds) == TDT_RESULT_SUCCESS;
}

bool CTDTWrapperImpl::QueryString(std::string& text)
{
    return QueryText(qntdt_queryString, text) == TDT_RESULT_SUCCESS;
}

bool CTDTWrapperImpl::IsLoaded()
{
    return m_refCount != 0 && m_state >= TDT_STATE_LOADED;
}

bool CTDTWrapperImpl::IsState(uint32_t state)
{
    return m_state == state;
}

bool CTDTWrapperImpl::SetConfigValue(std::string_view name, uint32_t value, uint32_t extra)
{
    const auto build = [=](auto& builder) {
        return QnTDT::CreateConfigValue(builder, builder.CreateString(name), value, extra);
    };
    return SendTable(qntdt_setConfigValue, build) == TDT_RESULT_SUCCESS;
}

bool CTDTWrapperImpl::SetConfigStrings(std::string_view first, std::string_view second)
{
    const auto build = [=](auto& builder) {
        const auto firstString = builder.CreateString(first);
        return QnTDT::CreateConfigStrings(builder, firstString, builder.CreateString(second));
    };
    return SendTable(qntdt_setConfigStrings, build) == TDT_RESULT_SUCCESS;
}

bool CTDTWrapperImpl::GetState(uint32_t& state)
{
    state = m_state;
    return true;
}

} // namespace orvane
