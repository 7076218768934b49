/*
 * The lists of protected processes, registry keys, files and program images, and the check of an event against them.
 *
 * None of these functions needs an initialised library, and all may be called from any thread at the same time, from
 * the event callback too. Paths are copied, and compared without regard to letter case. A pointer that cannot be read
 * is caught and logged. ORVANE_DeInitialize empties the lists.
 */
#ifndef ORVANE_PROTECTION_H
#define ORVANE_PROTECTION_H

#include <orvane/event_report.h>
#include <orvane/status.h>

/* ---- Items ---- */

#define PROTECTED_TYPE_PROCESS 1
#define PROTECTED_TYPE_REGISTRY 2 /* written with its root name: HKLM\SOFTWARE\... */
#define PROTECTED_TYPE_FILE 3     /* a file or a folder */
#define PROTECTED_TYPE_IMAGE 4    /* a program, or a folder of programs, that no policy may keep from running */
#define PROTECTED_TYPE_ALL (-1)   /* only where a whole list is meant */

/*
 * Protection flags. An item is added only with the value 0, 1, 2, 3 or 5.
 *
 * The children that a family process creates are protected too. It may open its own children, and they may open each
 * other.
 */
#define PROTECT_PROCESS_FAMILY 0x1u
#define PROTECT_PROCESS_ALLOW_SERVICE_HOST 0x2u /* svchost.exe may open the process */
#define PROTECT_FAMILY_ALLOW_SERVICE_HOST 0x4u  /* the same, and passed on; only with PROTECT_PROCESS_FAMILY */

#define PROTECT_PATH_AND_CHILDREN 0x0u /* the path and what lies directly in it; of a key, its values and sub keys */
#define PROTECT_PATH_TREE 0x1u         /* the path and everything below it; so do 3 and 5 */
#define PROTECT_PATH_ONLY 0x2u

typedef struct ProtectedProcessItem {
    uint64_t ProcessId; /* neither 0 nor all bits set */
    uint32_t Flag;
} ProtectedProcessItem;
ORVANE_ASSERT_SIZE(ProtectedProcessItem, 16);

/* Also the data of CFG_PROTECTED_FILE_ADD and CFG_PROTECTED_FILE_REMOVE. */
typedef struct ProtectedPathItem {
    const wchar_t* Path;     /* zero-terminated */
    uint32_t CharacterCount; /* without the terminator */
    uint32_t Flag;
} ProtectedPathItem;
ORVANE_ASSERT_SIZE(ProtectedPathItem, 16);

typedef struct ProtectedItem {
    uint32_t Type;
    uint32_t Reserved;
    union {
        ProtectedProcessItem Process;
        ProtectedPathItem Path; /* the other three types */
    };
} ProtectedItem;
ORVANE_ASSERT_SIZE(ProtectedItem, 24);
ORVANE_ASSERT_OFFSET(ProtectedItem, Process.ProcessId, 8);
ORVANE_ASSERT_OFFSET(ProtectedItem, Process.Flag, 16);
ORVANE_ASSERT_OFFSET(ProtectedItem, Path.Path, 8);
ORVANE_ASSERT_OFFSET(ProtectedItem, Path.CharacterCount, 16);
ORVANE_ASSERT_OFFSET(ProtectedItem, Path.Flag, 20);

typedef struct ProtectedItemArray {
    uint32_t Count;
    uint32_t Reserved;
    ProtectedItem Items[ANYSIZE_ARRAY]; /* Count of them */
} ProtectedItemArray;
ORVANE_ASSERT_OFFSET(ProtectedItemArray, Items, 8);

/*
 * Add and remove items one by one; the log says which failed. Adding fails for an id or path that is already in its
 * list, whatever the flags. Removing ignores the flag.
 *
 * One trailing backslash is dropped from a path; for a registry key, by lowering CharacterCount in your own item. The
 * 8.3 names in a file or image path are expanded, and such a path must exist. The driver is told of every file that is
 * added or removed while the kernel-mode part is up, so add files after initialising; its answer does not count.
 *
 * QNCE_INFO_NOTHING_CHANGED     some items failed, and the others stand
 * QNCE_ERROR_FAILED             all failed, or there were none
 * QNCE_ERROR_INVALID_PARAMETER  a null array
 */
ORVANE_API ORVANE_STATUS ORVANE_AddProtectedItems(ProtectedItemArray* items);
ORVANE_API ORVANE_STATUS ORVANE_RemoveProtectedItems(ProtectedItemArray* items);

/*
 * Empty the list of a type, and write it to the log at level 40. The second is exported only as ordinal 22.
 * QNCE_ERROR_INVALID_PARAMETER answers an unknown type.
 */
ORVANE_API ORVANE_STATUS ORVANE_RemoveProtectedItemsByType(int32_t type);
ORVANE_API ORVANE_STATUS ORVANE_DumpProtectionListByType(int32_t type);

/* ---- The check ---- */

/*
 * Sets *matched to 1 when the event of a report, as you received it, would harm a protected item, and to 0 when it
 * would not or the report cannot be read. The verdict stays yours.
 *
 * When a protected process or one of its threads is opened with dangerous rights, the harmless rest is written to
 * ulGrantedAccess, which a block verdict grants. Pass the reports of created and ended processes too: only through the
 * driver's do a family's children join the process list, and ended processes leave it.
 *
 * QNCE_ERROR_INVALID_PARAMETER  a null pointer, or a report with EVENT_FLAG_BIT2; nothing is written
 */
ORVANE_API ORVANE_STATUS ORVANE_ProtectionCheck(EventReport* report, uint32_t* matched);

#endif
