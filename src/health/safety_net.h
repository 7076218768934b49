// The user-mode side of the driver's guard against a loop of failed boots: its settings, its count, and its reset.
#pragma once

#include "foundation/status.h"

#include <string>

namespace orvane {

// Keeps no state: everything is in the driver's Parameters key, in the failure-count file, or in the driver.
class CUmSafetyNet {
public:
    static constexpr auto kAutoResetSeconds = L"BPSD";
    static constexpr auto kSwitch = L"BSW";
    static constexpr auto kFailureThreshold = L"BFCT";
    static constexpr auto kStopCode = L"BSC";

    // Of one of the four values above.
    static Status GetSafetyNetRegValueDWORD(const wchar_t* name, uint32_t& value);
    // The reason for the stop code, or a text which says that it cannot be read.
    static std::wstring GetSafetyNetRegValueString();
    // The driver's answer, else what its file holds, else 0.
    static Status GetFailureCount(uint32_t& count);

    static Status SetBPSD(uint32_t seconds);
    static Status SetBFCT(uint32_t failures);
    // Sets the switch.
    static Status SetSafetyNetBoolRegValueDWORD(uint32_t value);

    static Status LeaveSafetyNet();

private:
    static Status GetSafetyNetFilePath(std::wstring& path);
    static Status GetSafetyNetDataFromFile(uint32_t& count);
    static Status SetSafetyNetRangeRegValueDWORD(const wchar_t* name, uint32_t value, uint32_t minimum,
                                                 uint32_t maximum);
    static Status StopAndDeleteSafetyNetFile();
};

} // namespace orvane
