/*
 * Bringing Orvane up and down, switching event delivery, and configuring the driver.
 *
 * Threads: call the lifecycle and execution functions from one thread at a time, and never from a callback or from
 * DllMain, as they start and wait for the library's threads. The others may be called from any thread, but not while
 * the library is being initialised or de-initialised. Pointers stay the caller's and are not kept beyond the call.
 */
#ifndef ORVANE_CONTROL_H
#define ORVANE_CONTROL_H

#include <orvane/status.h>

/* ---- Lifecycle ---- */

/* The parts of the library, for the low word of the flags. */
#define ORVANE_INIT_KERNEL_MODE 0x1u /* the driver and its events */
#define ORVANE_INIT_USER_MODE 0x2u   /* the hook modules and their events, and dynamic configuration */
#define ORVANE_INIT_TDT 0x4u         /* the TDT module, whose service must be running */

/* The kind of client, for the high word. One process of each kind may run on a machine. */
#define ORVANE_INIT_INSTANCE_0 0x10000u /* any of the parts */
#define ORVANE_INIT_INSTANCE_1 0x40000u /* must select the user-mode or the TDT part */
#define ORVANE_INIT_INSTANCE_2 0x20000u /* the user-mode part and nothing else */

/*
 * Starts the selected parts. Events flow only after ORVANE_StartExecute. A failure undoes every part, and leaves its
 * reason in the registry value OrvaneLog.
 *
 * QNCE_INFO_ALREADY_INITIALIZED      nothing was done
 * QNCE_ERROR_INVALID_PARAMETER       the flags are not one of the forms above
 * QNCE_ERROR_OPEN_DEVICE, _DRIVER_VERSION, _DEVICE_IO, _KM2UM_COMMUNICATION, _NO_MEMORY, _FAILED, or the driver's own
 *                                    status: the kernel-mode part failed
 * QNCE_ERROR_UM_INIT, _UMH_CFG_*     the user-mode part failed
 * QNCE_ERROR_TDT_INIT                the TDT part failed
 * QNCE_ERROR_INTEGRITY_CHECK, _INVALID_DRIVER_SERVICE_REGISTRY
 *                                    in place of any of these, when the driver has recorded a failure of its own
 */
ORVANE_API ORVANE_STATUS ORVANE_InitializeEx(uint32_t dwInitFlags);

/* ORVANE_InitializeEx for instance 0 with the kernel-mode and the user-mode part. */
ORVANE_API ORVANE_STATUS ORVANE_Initialize(void);

/* These two do nothing and succeed. */
ORVANE_API ORVANE_STATUS ORVANE_PostInitialize(void);
ORVANE_API ORVANE_STATUS ORVANE_PreDeInitialize(void);

/*
 * Stops every part, clears the event callback and empties the protected-item lists. No callback runs once it has
 * returned. Reports that the client still holds stay readable and must be released, but can no longer be answered.
 * Unloading the DLL does the same. Fails only with QNCE_ERROR_NOT_INITIALIZED.
 */
ORVANE_API ORVANE_STATUS ORVANE_DeInitialize(void);

/* ---- Execution ---- */

/*
 * Switch the reporting of every initialised part on and off; the transports keep running. Both may return
 * QNCE_ERROR_NOT_INITIALIZED, QNCE_ERROR_DEVICE_IO or the driver's own status. The start is refused with
 * QNCE_ERROR_INVALID_STATE while buffering is on. A TDT module that does not start is only logged.
 */
ORVANE_API ORVANE_STATUS ORVANE_StartExecute(void);
ORVANE_API ORVANE_STATUS ORVANE_StopExecute(void);

/*
 * Make the driver hold events back until execution starts, and end that. QNCE_ERROR_INVALID_STATE answers a start
 * during execution and a stop without a start. Without the kernel-mode part they do nothing and succeed.
 */
ORVANE_API ORVANE_STATUS ORVANE_StartEventBuffering(void);
ORVANE_API ORVANE_STATUS ORVANE_StopEventBuffering(void);

/* ---- Configuration records ---- */

/* The configuration IDs that the library knows by name. Others are passed to the driver as they are. */
#define CFG_TDT_EXCEPTION_PID_ADD 0x12210008u          /* uint32_t process id; goes to the TDT module */
#define CFG_TDT_EXCEPTION_PID_REMOVE 0x12210009u       /* uint32_t process id; goes to the TDT module */
#define CFG_KERNEL_EVENT_SWITCH 0x1221A001u            /* sent by the execution functions */
#define CFG_LPC_CONTROL_REPLY 0x1221A007u              /* sent during initialisation */
#define CFG_EVENT_BUFFERING 0x1221A008u                /* sent by the buffering functions */
#define CFG_BROWSER_BROKER_PIDS 0x1221A009u            /* sent by ORVANE_StartExecute */
#define CFG_LSASS_PIDS 0x1221A00Au                     /* sent by ORVANE_StartExecute */
#define CFG_PROTECTED_FILE_ADD 0x12220001u             /* sent by the protection functions */
#define CFG_PROTECTED_FILE_REMOVE 0x12220002u          /* sent by the protection functions */
#define CFG_PROTECTED_FILE_CLEAR 0x12220003u           /* sent by the protection functions */
#define CFG_UMH_ADDON 0x1224A003u                      /* sent during initialisation */
#define CFG_POST_QUERY_VALUE_KEY_INCLUSION 0x12260009u /* sent by ORVANE_StartExecute */
#define CFG_WOKB_PROCESS_LIST 0x1227000Cu              /* WokbProcess; any status of the driver is returned */

typedef struct WokbProcess {
    uint64_t ProcessId;
    int64_t CreateTime;
    wchar_t ImagePath[ANYSIZE_ARRAY]; /* runs on to its NUL */
} WokbProcess;
ORVANE_ASSERT_OFFSET(WokbProcess, ImagePath, 16);

/*
 * Sends a configuration record; the driver reads the data in place before the call returns. The data may be null only
 * for 0x12220003, 0x1222000A, 0x12230002, 0x12240002, 0x12240004, 0x12250002 and 0x1226000A. With the setting
 * SkipInitDriver nothing is sent and the call succeeds.
 *
 * QNCE_ERROR_NOT_INITIALIZED    the kernel-mode part is not up
 * QNCE_ERROR_INVALID_PARAMETER  null data, or the TDT module did not take the process id
 * QNCE_ERROR_DEVICE_IO, or the driver's own status
 */
ORVANE_API ORVANE_STATUS ORVANE_SetConfigToDevice(uint32_t configId, void* data);

/* ---- Function table ---- */

#define ORVANE_FUNC_REFERENCE_EVENT_REPORT 2u
#define ORVANE_FUNC_RELEASE_EVENT_REPORT 3u
#define ORVANE_FUNC_SET_CONFIG_TO_DEVICE 4u
#define ORVANE_FUNC_END 0xFFFFFFFFu /* closes the table, and is not counted */

/* Stands for any function; cast it to and from the real type. */
typedef void (*ORVANE_FUNCTION)(void);

typedef struct FuncInterface {
    uint64_t Number;
    ORVANE_FUNCTION Function;
} FuncInterface;
ORVANE_ASSERT_SIZE(FuncInterface, 16);

/*
 * Hands out a few exports by number, for a client's own plug-ins. The table is the library's and lasts until it is
 * unloaded. Needs no initialisation, and fails only for a null pointer.
 */
ORVANE_API ORVANE_STATUS ORVANE_QueryFuncInterface(const FuncInterface** table, uint32_t* count);

#endif
