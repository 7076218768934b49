/*
 * The numbered commands, and a few small requests to the driver.
 *
 * Threads: any thread may call these, but not while the library is being initialised or de-initialised. Commands that
 * touch the same thing (the dump library, the trace, the dynamic configuration, the TDT module) must be run one at a
 * time. Pointers stay the caller's and are not kept beyond the call.
 */
#ifndef ORVANE_COMMANDS_H
#define ORVANE_COMMANDS_H

#include <orvane/status.h>

/*
 * Runs one of the commands below. `input` and `inputSize` give its record, `output` and `outputSize` a buffer and the
 * address of its size; all sizes are in bytes. Arguments that a command does not mention are ignored, and it needs no
 * initialisation unless it says so. A missing pointer or a wrong size is answered with QNCE_ERROR_INVALID_PARAMETER.
 * A number that names no command does nothing and succeeds.
 */
ORVANE_API ORVANE_STATUS ORVANE_ExecuteCommand(uint32_t command, void* input, uint64_t inputSize, void* output,
                                               uint64_t* outputSize);

/* ---- The driver ---- */

/*
 * Input: a KernelCommand, whatever its size is said to be. The driver itself writes to `output` and `outputSize`.
 *
 * QNCE_ERROR_NOT_INITIALIZED  the kernel-mode part is not up
 * QNCE_ERROR_FAILED           the control device is not open
 * QNCE_ERROR_DEVICE_IO, or the driver's own status
 */
#define CMD_KERNEL_COMMAND 1u

typedef struct KernelCommand {
    uint8_t Bytes[16]; /* their meaning is the driver's */
} KernelCommand;
ORVANE_ASSERT_SIZE(KernelCommand, 16);

/*
 * Input of both: the wide path of an encrypted driver configuration file, 1 to 519 bytes long without its NUL.
 *
 * The query decrypts and checks the file and writes a DriverConfigVersion; it never changes `outputSize`. It may fail
 * with QNCE_ERROR_BUFFER_TOO_SMALL, _FILE (cannot be opened), _CHECKSUM (damaged), _NO_MEMORY or _FAILED.
 *
 * The other stores the file, unchecked and still encrypted, in the registry value Config from which the driver reads
 * it. It may fail with QNCE_ERROR_NO_MEMORY or _FAILED.
 */
#define CMD_QUERY_DRIVER_CONFIG_VERSION 3u
#define CMD_SET_DRIVER_CONFIG 4u

typedef struct DriverConfigVersion {
    uint32_t Numbers[3];
} DriverConfigVersion;
ORVANE_ASSERT_SIZE(DriverConfigVersion, 12);

/* ---- Hook modules and dynamic configuration ---- */

/*
 * `input` is not an address but the uint32_t itself, which becomes this instance's word in the hook modules' shared
 * configuration. QNCE_ERROR_FAILED without the user-mode part.
 */
#define CMD_SET_INSTANCE_CONFIG_VALUE 5u

/*
 * The setup takes a flatbuffer with the root table DcSet, and holds its filter parameters back for the module that it
 * names. The completion takes that module's uint64_t id, whatever its size is said to be, and puts them into effect.
 * Only the instances 0 and 1 may use them, and the filters must have been switched on (event_config.h).
 *
 * QNCE_ERROR_DC_*       a refused document stores nothing; a completion without a setup is _DC_NOT_REGISTERED
 * QNCE_ERROR_EXCEPTION  the input is null or cannot be read
 * QNCE_ERROR_FAILED, _NO_MEMORY
 *                       from the completion: the parameters are kept, and reach the hook modules with the next change
 */
#define CMD_SETUP_DYNAMIC_CONFIG 7u
#define CMD_COMPLETE_DYNAMIC_CONFIG 8u

/* ---- Diagnostics ---- */

/*
 * Input: a ProcessDumpRequest, or anything longer that begins with one. Writes a full-memory dump named
 * YYYYMMDD_hhmmss_RidovidUV[id].dmp, by the local time, into the folder. A dump that fails leaves its file behind.
 *
 * QNCE_ERROR_INVALID_PARAMETER  also when the file cannot be created or the process cannot be opened
 * QNCE_ERROR_NOT_SUPPORTED      the system's dump library is missing
 * QNCE_ERROR_FAILED             writing the dump failed
 */
#define CMD_WRITE_PROCESS_DUMP 2u

typedef struct ProcessDumpRequest {
    uint64_t ProcessId;
    uint64_t Reserved;
    const wchar_t* Folder; /* must exist; may end in a backslash */
} ProcessDumpRequest;
ORVANE_ASSERT_SIZE(ProcessDumpRequest, 24);
ORVANE_ASSERT_OFFSET(ProcessDumpRequest, Folder, 16);

/*
 * Input: an AMSITraceConfig, whatever its size is said to be. Starts or stops this instance's trace of the system's
 * Antimalware Scan Interface. The trace outlives the library and the process; a later process can stop or replace it.
 * Starting a trace that this process has running changes nothing.
 *
 * QNCE_ERROR_NOT_INITIALIZED  the library is not initialised
 * QNCE_ERROR_FAILED           the system refused, or there is no trace to stop
 */
#define CMD_TOGGLE_AMSI_TRACE 6u

typedef struct AMSITraceConfig {
    uint32_t Enable;          /* 0 stops the trace, and needs no other field */
    uint32_t MaximumFileSize; /* of one file, in megabytes; not 0 */
    const wchar_t* LogPath;   /* with %d for the file's number; cut to 1023 characters */
} AMSITraceConfig;
ORVANE_ASSERT_SIZE(AMSITraceConfig, 16);
ORVANE_ASSERT_OFFSET(AMSITraceConfig, LogPath, 8);

/* ---- Safety net and driver status ---- */

/* Which drivers a command addresses. Before Windows 10 the TDT driver's bit is ignored. */
#define ORVANE_DRIVER_VARO 0x1u
#define ORVANE_DRIVER_TDT 0x2u

/*
 * A driver that has failed too many starts stops itself, to keep the machine out of a loop of failed boots. The reset
 * takes the uint32_t driver bits and lets the drivers start again; the other three take a SafetyNetSetting. Each
 * addressed driver is tried, the TDT driver last, and the last failure is the answer.
 *
 * QNCE_ERROR_INVALID_PARAMETER  also when no driver is addressed, or the switch is neither 0 nor 1
 * QNCE_ERROR_OUT_OF_RANGE       the value is outside the product driver's range, given below
 * QNCE_ERROR_NOT_INITIALIZED    a product driver that is running can be reset only with the kernel-mode part
 * QNCE_ERROR_FAILED
 */
#define CMD_RESET_BSOD_LOOP 9u
#define CMD_SET_FAILURE_COUNT_THRESHOLD 10u /* failed starts, 1 to 255 */
#define CMD_SET_BSOD_LOOP_PREVENTION 11u    /* 0 off, 1 on */
#define CMD_SET_AUTO_RESET 12u              /* seconds until the net resets itself, 300 to 86400 */

typedef struct SafetyNetSetting {
    uint32_t Drivers;
    uint32_t Value;
} SafetyNetSetting;
ORVANE_ASSERT_SIZE(SafetyNetSetting, 8);

/*
 * Input: the uint32_t driver bits. Output: a JSON document in UTF-8 with a NUL, {"count":n,"status":[...]}, holding an
 * object for each driver with the members
 *
 *   driver_name, driver_version, driver_service_status, reason
 *   fail_count, fail_count_threshold, enable_bsod_loop_prevention, auto_reset_second, stop_code
 *
 * The first four are texts and the rest numbers; what cannot be read of the product driver is "NULL" or -1.
 * `outputSize` receives the document's size, also with QNCE_ERROR_BUFFER_TOO_SMALL, which answers a null buffer too.
 */
#define CMD_QUERY_DRIVER_STATUS 13u

/*
 * Output: a JSON document in UTF-16 with a NUL, holding what has changed since the last one that was delivered:
 *
 *   {"Data":{"DriverStartToleratedFail":text},"DriverStatus":the product driver's document}
 *
 * With nothing to tell it is {"Data":{}}. `outputSize` changes only with QNCE_ERROR_BUFFER_TOO_SMALL, which answers a
 * null buffer too; the changes are then kept for the next call.
 */
#define CMD_DRIVER_STATUS_REPORT 14u

/* The number 15 is reserved. */

/* ---- The TDT module ---- */

/*
 * Input: a flatbuffer whose root table is {string, uint32} for the first and {string, string} for the second, a
 * setting's name and its value. No string may be empty.
 *
 * QNCE_ERROR_FAILED     the buffer is malformed, or the module did not take the setting
 * QNCE_ERROR_EXCEPTION  the input is null or cannot be read
 */
#define CMD_TDT_CONFIG_VALUE 16u
#define CMD_TDT_CONFIG_STRINGS 17u

/* ---- Requests with a function of their own ---- */

/* Names a file that the driver has backed up. The numbers are the driver's; the last three are never 0. */
typedef struct BackupInfo {
    uint32_t Numbers[4];
} BackupInfo;
ORVANE_ASSERT_SIZE(BackupInfo, 16);

/*
 * Reads from a backed-up file through the driver. BackupInfoSize is sizeof(BackupInfo), OffsetHigh is 0, the buffer is
 * smaller than 64 MiB, and BytesToRead is 1 up to its size. Without the kernel-mode part the call succeeds and writes
 * nothing, not even the count.
 *
 * QNCE_ERROR_INVALID_PARAMETER, _NOT_FOUND, _NO_MEMORY, _FAILED
 */
ORVANE_API ORVANE_STATUS ORVANE_BackupReadFile(const BackupInfo* pBackupInfo, uint32_t BackupInfoSize,
                                               void* pOutputBuffer, uint32_t OffsetHigh, uint32_t OffsetLow,
                                               uint32_t BytesToRead, uint32_t OutputBufferSize, uint32_t* pBytesRead);

#define ORVANE_MAX_EXTENSION_CHARS 10u
#define ORVANE_EXTENSION_COUNT_NONE 0xFFFFFFFFu /* allowed with the empty extension alone */

typedef struct ExtensionRecord {
    const wchar_t* Extension;
    uint32_t CharCount;
    uint32_t Reserved; /* reaches the driver unchanged */
} ExtensionRecord;
ORVANE_ASSERT_SIZE(ExtensionRecord, 16);
ORVANE_ASSERT_OFFSET(ExtensionRecord, CharCount, 8);

/*
 * Put a file extension, or a process id other than 0, on one of the driver's two inclusion lists, or take it off.
 *
 * QNCE_ERROR_NOT_SUPPORTED      the setting SkipInitDriver is on
 * QNCE_ERROR_INVALID_PARAMETER
 * QNCE_ERROR_FAILED             the driver refused, or the kernel-mode part is not up
 */
ORVANE_API ORVANE_STATUS ORVANE_ADCSetExtInclusion(const ExtensionRecord* record, BOOL set);
ORVANE_API ORVANE_STATUS ORVANE_FileCSISetPidInclusion(const uint32_t* processId, BOOL set);

#endif
