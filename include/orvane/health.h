/*
 * Checks of the driver's installation and of other processes. They need no initialisation, and any number of threads
 * may call them at once. The driver's status, its safety net, dumps and the trace are commands: see commands.h.
 */
#ifndef ORVANE_HEALTH_H
#define ORVANE_HEALTH_H

#include <orvane/status.h>

#define ORVANE_INTEGRITY_DRIVER_SERVICE 1u

/*
 * Checks that the driver's service entry has it loaded at system start, and at its place in its group.
 *
 * QNCE_ERROR_INVALID_PARAMETER                the kind is not the one above
 * QNCE_ERROR_INVALID_DRIVER_SERVICE_REGISTRY  the entry is wrong or cannot be read
 */
ORVANE_API ORVANE_STATUS ORVANE_IntegrityCheck(uint32_t kind);

/* ---- Hidden modules ---- */

typedef struct ProcessForensicRequest {
    uint32_t ProcessId;
    uint32_t BufferSize; /* receives the size needed when it is too small */
} ProcessForensicRequest;
ORVANE_ASSERT_SIZE(ProcessForensicRequest, 8);

/*
 * Full paths in UTF-16, each with its NUL, then one more NUL. The process chooses them and may have blanked one, so go
 * by the count. All three fields are 0 for an empty list.
 */
typedef struct HiddenModuleList {
    uint32_t Count;
    uint32_t Offset; /* from the end of the header */
    uint32_t Size;   /* in bytes */
} HiddenModuleList;

#define ORVANE_FORENSIC_DEBUG_PRIVILEGE 0x80000u /* the process has SeDebugPrivilege enabled */

/* The names follow it. */
typedef struct ProcessForensicData {
    uint32_t Flags;
    uint32_t Reserved;
    uint32_t HeaderSize;
    HiddenModuleList MissingFromLoadOrder;
    HiddenModuleList MissingFromMemoryOrder;
    HiddenModuleList MissingFromInitializationOrder;
} ProcessForensicData;
ORVANE_ASSERT_SIZE(ProcessForensicData, 48);
ORVANE_ASSERT_OFFSET(ProcessForensicData, MissingFromLoadOrder, 12);
ORVANE_ASSERT_OFFSET(ProcessForensicData, MissingFromMemoryOrder, 24);
ORVANE_ASSERT_OFFSET(ProcessForensicData, MissingFromInitializationOrder, 36);

/*
 * Reads the three module lists of a process's loader, and reports for each the modules that it lacks and another has.
 * `data` points to the address of the caller's buffer, which needs 56 bytes more than the names do, and is written
 * only on success. The process keeps running, so a module that it is just loading or unloading may be reported too.
 * A list is followed for at most 8192 entries and 8 MiB of names.
 *
 * QNCE_ERROR_BUFFER_TOO_SMALL   also when `data` or the address in it is null
 * QNCE_ERROR_OPEN_PROCESS       access to the process is denied
 * QNCE_ERROR_INVALID_PARAMETER  a null request, or no such process
 * QNCE_ERROR_FAILED             the loader's data, or one of its lists, cannot be read at all
 * QNCE_ERROR_NO_MEMORY, _EXCEPTION
 */
ORVANE_API ORVANE_STATUS ORVANE_GetProcessForensicData(ProcessForensicRequest* request, void** data);

#endif
