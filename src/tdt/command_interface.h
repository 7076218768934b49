// The TDT module's one entry point: its form, its commands and its results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orvane {

// Their records are the tables of tdt_module.fbs.
enum class TDTCommand : uint32_t {
    qntdt_getInterfaceVersion = 0,
    qntdt_setCallback = 1,
    qntdt_init = 2,
    qntdt_deinit = 3,
    qntdt_start = 4,
    qntdt_stop = 5,
    qntdt_getTDTVersion = 6,
    qntdt_getTDTPatternVersion = 7,
    qntdt_getModuleVersion = 8,
    qntdt_getTDTPatternVersionFromFile = 9,
    qntdt_getStatus = 10,
    qntdt_addExceptionProcessId = 11,
    qntdt_delExceptionProcessId = 12,
    qntdt_resetExceptionProcessId = 13,
    qntdt_setLoggingLevel = 14,
    qntdt_getTDTDriverStatus = 15,
    qntdt_resetTDTDriverStatus = 16,
    qntdt_setFailureCountThreshold = 17,
    qntdt_setBsodLoopPreventionSwitch = 18,
    qntdt_setAutoReset = 19,
    qntdt_queryString = 20,
    qntdt_setConfigValue = 21,
    qntdt_setConfigStrings = 22,
};

// The module has more failures than these, which are only logged.
using TDTResult = uint32_t;
constexpr TDTResult TDT_RESULT_SUCCESS = 0;
constexpr TDTResult TDT_RESULT_NO_ENTRY = 6;
constexpr TDTResult TDT_RESULT_INIT_REFUSED = 20;
constexpr TDTResult TDT_RESULT_PMU_IN_USE = 22;
constexpr TDTResult TDT_RESULT_EXCEPTION = 0x10003;
constexpr TDTResult TDT_RESULT_BUFFER_TOO_SMALL = 0x10008;
constexpr TDTResult TDT_RESULT_NOT_AVAILABLE = 0x10009; // no module, no memory, or a reply that cannot be used

constexpr uint32_t kTdtInterfaceVersion = 1;

// What the buffers of both directions start with.
constexpr size_t kTdtBufferSize = 128;

using TDTInput = std::span<const uint8_t>;
using TDTReply = std::vector<uint8_t>;
using TDTEntryPoint = TDTResult (*)(uint32_t command, const uint8_t* input, size_t inputSize, uint8_t* output,
                                    size_t* outputSize);

} // namespace orvane
