/*
 * The status and the safety settings of the TDT driver, which the module qnsystdt.dll beside the library looks after.
 *
 * These need no initialisation, and may be called from any thread, from a callback too. While TDT is not switched on,
 * each call loads the module and frees it again. A module that is missing or cannot be loaded is not tried again until
 * the library is unloaded. Unlike the other exports they return a one-byte boolean.
 */
#ifndef ORVANE_TDT_H
#define ORVANE_TDT_H

#include <orvane/base.h>

/* WrapperState: how far the library has come with the module. */
#define TDT_STATE_NONE 0u
#define TDT_STATE_CALLBACKS_SET 1u /* ready to load it */
#define TDT_STATE_CHECK_FAILED 2u  /* its file is missing */
#define TDT_STATE_LOAD_FAILED 3u
#define TDT_STATE_LOADED 4u
#define TDT_STATE_INIT_REFUSED 5u
#define TDT_STATE_INIT_FAILED 6u
#define TDT_STATE_INITIALISED 7u
#define TDT_STATE_START_FAILED 9u
#define TDT_STATE_PMU_IN_USE 10u /* another program holds the performance monitoring unit */
#define TDT_STATE_RUNNING 12u

/* StatusFlags. With either of the two failures, what the module would have told is 0. */
#define TDT_STATUS_STOPPED_BY_THRESHOLD 0x1u
#define TDT_STATUS_MODULE_UNAVAILABLE 0x2u
#define TDT_STATUS_QUERY_FAILED 0x4u
#define TDT_STATUS_MODULE_FLAG 0x8u /* passed on from the module */

/* The texts are in the ANSI code page, and end in a NUL. */
typedef struct TDTDriverStatus {
    char DriverName[32];
    char QnTDTAgentVersion[32]; /* the driver's file version: empty when unknown, "Error!!" when too long */
    uint32_t FailCount;
    uint32_t FailCountThreshold;
    uint32_t
        ServiceState; /* SERVICE_STOPPED to SERVICE_PAUSED; 0 when unknown, all bits set without the right to ask */
    uint32_t StopCode;
    uint32_t BsodLoopPreventionSwitch;
    uint32_t AutoResetSeconds;
    uint32_t WrapperState;
    uint8_t StatusFlags;
    uint8_t Reserved[3];
    char ReasonText[1024]; /* "STATUS_STOPPED_BY_THRESHOLD" or empty */
} TDTDriverStatus;
ORVANE_ASSERT_SIZE(TDTDriverStatus, 1120);
ORVANE_ASSERT_OFFSET(TDTDriverStatus, FailCount, 64);
ORVANE_ASSERT_OFFSET(TDTDriverStatus, StatusFlags, 92);
ORVANE_ASSERT_OFFSET(TDTDriverStatus, ReasonText, 96);

/* Fills in all that can be learnt. FALSE only for a record that cannot be written, and when memory runs out. */
ORVANE_API BOOLEAN TDTAdapter_QueryDriverStatus(TDTDriverStatus* status);

/* TRUE when the module took the command. */
ORVANE_API BOOLEAN TDTAdapter_ResetDriverStatus(void);
ORVANE_API BOOLEAN TDTAdapter_SetAutoReset(uint32_t seconds);
ORVANE_API BOOLEAN TDTAdapter_SetBsodLoopPreventionSwitch(BOOLEAN on);
ORVANE_API BOOLEAN TDTAdapter_SetFailureCountThreshold(uint32_t threshold);

#endif
