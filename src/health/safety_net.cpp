#include "health/safety_net.h"

#include "driveraccess/control_device.h"
#include "foundation/driver_registry.h"
#include "foundation/file.h"
#include "foundation/log.h"
#include "foundation/service.h"

#include <ctime>

namespace orvane {
namespace {

constexpr auto kReason = L"BSR";
// When the net was last left. It also names the failure-count file, so each reset starts a new file.
constexpr auto kLastLeftTime = L"BLUT";

// Up to and including the first colon that follows a letter; empty when there is none.
std::wstring_view DriveOf(std::wstring_view path)
{
    for (size_t colon = path.find(L':', 1); colon != path.npos; colon = path.find(L':', colon + 1)) {
        const wchar_t letter = path[colon - 1];
        if ((letter >= L'A' && letter <= L'Z') || (letter >= L'a' && letter <= L'z')) {
            return path.substr(0, colon + 1);
        }
    }
    return {};
}

} // namespace

Status CUmSafetyNet::GetSafetyNetRegValueDWORD(const wchar_t* name, uint32_t& value)
{
    const std::optional<DWORD> stored = GetParaRegValueDWORD(name);
    if (!stored) {
        Log(kLogError, L"CUmSafetyNet::GetSafetyNetRegValueDWORD", L"[GetSafetyNetRegValueDWORD] Get %ws failed", name);
        return QNCE_ERROR_FAILED;
    }
    value = *stored;
    return QNCE_SUCCESS;
}

std::wstring CUmSafetyNet::GetSafetyNetRegValueString()
{
    wchar_t text[50] = {};
    return GetParaRegValueString(kReason, text) ? text : L"Query registry failed";
}

Status CUmSafetyNet::GetFailureCount(uint32_t& count)
{
    constexpr auto kName = L"CUmSafetyNet::GetFailureCount";

    uint32_t answer = 0;
    if (SendControlRequest(IOCTL_VARO_GET_FAILURE_COUNT, nullptr, 0, &answer, sizeof(answer))) {
        count = answer;
        Log(kLogTrace, kName, L"[GetFailureCount] Get data from control code %d succeed!", count);
        return QNCE_SUCCESS;
    }

    const Status status = GetSafetyNetDataFromFile(count);
    if (status == QNCE_ERROR_FILE) {
        count = 0;
        Log(kLogTrace, kName, L"[GetFailureCount] File not found!");
        return QNCE_SUCCESS;
    }
    return status;
}

Status CUmSafetyNet::GetSafetyNetDataFromFile(uint32_t& count)
{
    constexpr auto kName = L"CUmSafetyNet::GetSafetyNetDataFromFile";

    std::wstring path;
    if (const Status status = GetSafetyNetFilePath(path); Failed(status)) {
        Log(kLogError, kName, L"[GetSafetyNetDataFromFile] GetSafetyNetFilePath failed: %d", status);
        return status;
    }
    if (!_FileExists(path.c_str())) {
        Log(kLogTrace, kName, L"[GetSafetyNetDataFromFile] File %ws not found!", path.c_str());
        return QNCE_ERROR_FILE;
    }

    const UniqueHandle file(
        CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        Log(kLogError, kName, L"[GetSafetyNetDataFromFile] CreateFileW(%ws) failed: %d", path.c_str(), GetLastError());
        return QNCE_ERROR_FAILED;
    }
    uint32_t stored = 0;
    DWORD size = 0;
    const bool read = ReadFile(file.Get(), &stored, sizeof(stored), &size, nullptr);
    if (!read || size != sizeof(stored)) {
        Log(kLogError, kName, L"[GetSafetyNetDataFromFile] ReadFile(%ws) failed: %d", path.c_str(),
            read ? ERROR_HANDLE_EOF : GetLastError());
        return QNCE_ERROR_FAILED;
    }
    count = stored;
    return QNCE_SUCCESS;
}

Status CUmSafetyNet::GetSafetyNetFilePath(std::wstring& path)
{
    constexpr auto kName = L"CUmSafetyNet::GetSafetyNetFilePath";

    wchar_t directory[MAX_PATH] = {};
    GetSystemDirectoryW(directory, MAX_PATH);
    const std::wstring drive(DriveOf(directory));
    if (drive.empty()) {
        Log(kLogError, kName, L"[GetSafetyNetFilePath] Drive %ws not found!", directory);
        return QNCE_ERROR_FAILED;
    }
    Log(kLogTrace, kName, L"[GetSafetyNetFilePath] Get drive1 %ws", directory);
    Log(kLogTrace, kName, L"[GetSafetyNetFilePath] Get drive2 %ws", drive.c_str());

    const DWORD lastLeft = GetParaRegValueDWORD(kLastLeftTime).value_or(0);
    if (lastLeft != 0) {
        Log(kLogTrace, kName, L"[GetSafetyNetFilePath] Get %ws: %u", kLastLeftTime, lastLeft);
    } else {
        Log(kLogError, kName, L"[GetSafetyNetFilePath] Query %ws fail", kLastLeftTime);
    }

    // The driver writes to this folder whatever the system's own is called.
    path = drive + L"\\Windows\\System32\\" + (lastLeft != 0 ? std::to_wstring(lastLeft) : L"BLP_FC_FILE") + L".DAT";
    Log(kLogTrace, kName, L"[GetSafetyNetFilePath] Get path %ws", path.c_str());
    return QNCE_SUCCESS;
}

Status CUmSafetyNet::SetBPSD(uint32_t seconds)
{
    return SetSafetyNetRangeRegValueDWORD(kAutoResetSeconds, seconds, 300, 86400);
}

Status CUmSafetyNet::SetBFCT(uint32_t failures)
{
    return SetSafetyNetRangeRegValueDWORD(kFailureThreshold, failures, 1, 255);
}

Status CUmSafetyNet::SetSafetyNetRangeRegValueDWORD(const wchar_t* name, uint32_t value, uint32_t minimum,
                                                    uint32_t maximum)
{
    constexpr auto kName = L"CUmSafetyNet::SetSafetyNetRangeRegValueDWORD";

    if (value < minimum || value > maximum) {
        Log(kLogError, kName, L"[SetSafetyNetRangeRegValueDWORD] set %ws to %d  is out of range [%d, %d]", name, value,
            minimum, maximum);
        return QNCE_ERROR_OUT_OF_RANGE;
    }
    if (!SetParaRegValueDWORD(name, value)) {
        Log(kLogError, kName, L"[SetSafetyNetRangeRegValueDWORD] Set %ws to %d failed", name, value);
        return QNCE_ERROR_FAILED;
    }
    Log(kLogTrace, kName, L"[SetSafetyNetRangeRegValueDWORD] Set %ws to %d succeed!", name, value);
    return QNCE_SUCCESS;
}

Status CUmSafetyNet::SetSafetyNetBoolRegValueDWORD(uint32_t value)
{
    constexpr auto kName = L"CUmSafetyNet::SetSafetyNetBoolRegValueDWORD";

    if (value > 1) {
        Log(kLogError, kName, L"[SetSafetyNetBoolRegValueDWORD] %d is not [%d, %d]", value, 0, 1);
        return QNCE_ERROR_INVALID_PARAMETER;
    }
    if (!SetParaRegValueDWORD(kSwitch, value)) {
        Log(kLogError, kName, L"[SetSafetyNetBoolRegValueDWORD] Set %ws to %d failed: %d", kSwitch, value,
            GetLastError());
        return QNCE_ERROR_FAILED;
    }
    Log(kLogTrace, kName, L"[SetSafetyNetBoolRegValueDWORD] Set %ws to %d succeed!", kSwitch, value);
    return QNCE_SUCCESS;
}

Status CUmSafetyNet::StopAndDeleteSafetyNetFile()
{
    constexpr auto kName = L"CUmSafetyNet::StopAndDeleteSafetyNetFile";

    if (IsServiceNameRunning(kDriverServiceName)) {
        if (!IsControlDeviceOpen()) {
            Log(kLogError, kName, L"[StopAndDeleteSafetyNetFile] Orvane is not initialized!");
            return QNCE_ERROR_NOT_INITIALIZED;
        }
        if (SendControlRequest(IOCTL_VARO_LEAVE_SAFETY_NET)) {
            Log(kLogTrace, kName, L"[StopAndDeleteSafetyNetFile] Driver leave SafetyNet succeed!");
            return QNCE_SUCCESS;
        }
    }

    std::wstring path;
    if (const Status status = GetSafetyNetFilePath(path); Failed(status)) {
        Log(kLogError, kName, L"[StopAndDeleteSafetyNetFile] GetSafetyNetFilePath failed: %d", status);
        return status;
    }
    if (!_FileExists(path.c_str())) {
        Log(kLogTrace, kName, L"[StopAndDeleteSafetyNetFile] File %ws not found!", path.c_str());
        return QNCE_SUCCESS;
    }
    if (!DeleteFileW(path.c_str())) {
        Log(kLogError, kName, L"[StopAndDeleteSafetyNetFile] Delete file %ws failed: %d", path.c_str(), GetLastError());
        return QNCE_ERROR_FAILED;
    }
    Log(kLogTrace, kName, L"[StopAndDeleteSafetyNetFile] Delete file %ws succeed!", path.c_str());
    return QNCE_SUCCESS;
}

Status CUmSafetyNet::LeaveSafetyNet()
{
    constexpr auto kName = L"CUmSafetyNet::LeaveSafetyNet";

    if (const Status status = StopAndDeleteSafetyNetFile(); Failed(status)) {
        Log(kLogError, kName, L"[LeaveSafetyNet] StopAndDeleteSafetyNetFile fail: 0x%x", status);
        return status;
    }

    const Status cleared = SetSafetyNetRangeRegValueDWORD(kStopCode, 0, 0, UINT32_MAX);
    if (Failed(cleared)) {
        Log(kLogError, kName, L"[LeaveSafetyNet] Set StatusCode fail: %d", GetLastError());
    }
    if (!SetParaRegValueDWORD(kLastLeftTime, static_cast<DWORD>(std::time(nullptr)))) {
        Log(kLogError, kName, L"[SetSafetyNetBoolRegValueDWORD] Set %ws to current time failed", kLastLeftTime);
        return QNCE_ERROR_FAILED;
    }
    return cleared;
}

} // namespace orvane
