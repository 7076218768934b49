/*
 * The layout of an event report: a header, a block that depends on the event type, and a data area.
 *
 * A field marked "reference" is written by the producer as a 32-bit offset into the data area. By the time a client
 * sees the report the library has checked it and turned it into a pointer into the report. Fields named Reserved, and
 * the data that the references lead to, are carried as the producer wrote them.
 *
 * Any local process can be a producer. A reference lies within ulLength or at its very end, and need not be aligned.
 * Where its length is given in bytes or characters, that much lies within ulLength too; any other reading is yours to
 * bound. A text that lacks its zero ends in the padding of the library's copy. A field that is a reference only under
 * some condition otherwise holds whatever the producer chose, so test the condition and not the pointer.
 */
#ifndef ORVANE_EVENT_REPORT_H
#define ORVANE_EVENT_REPORT_H

#include <orvane/api_arguments.h>
#include <orvane/base.h>

#define EVENT_REPORT_VERSION 35000000u

/* ulFlags */
#define EVENT_FLAG_SYNC 0x1u               /* the sender waits for a verdict */
#define EVENT_FLAG_BLOCKABLE 0x2u          /* a block verdict is honoured */
#define EVENT_FLAG_BIT2 0x4u               /* ORVANE_ProtectionCheck refuses the report */
#define EVENT_FLAG_FILE_MATCH_PRESET 0x10u /* the driver has checked the file; its result is the next bit */
#define EVENT_FLAG_FILE_MATCH 0x20u
#define EVENT_FLAG_FROM_UMH 0x40u /* the report comes from a user-mode hook module, as every one over the pipe */

/* ulEventType. The other single bits below 32768 are valid too, and their blocks are not interpreted. */
#define EVENT_TYPE_PROCESS 0x1u
#define EVENT_TYPE_REGISTRY 0x4u
#define EVENT_TYPE_FILE 0x8u
#define EVENT_TYPE_API 0x40u
#define EVENT_TYPE_DUMMY 0x400u
#define EVENT_TYPE_EXPLOIT 0x800u
#define EVENT_TYPE_SUSPICIOUS 0x1000u
#define EVENT_TYPE_AMSI 0x4000u
#define EVENT_TYPE_INTEGRATION 0x8000u
#define EVENT_TYPE_LPC_CONTROL 0x80000000u /* the driver's control request, which the library answers itself */

/* ProcessEventBlock.ulOperation */
#define PROCESS_OPERATION_CREATED 8u /* the subject is the creator */
#define PROCESS_OPERATION_ENDED 9u
#define PROCESS_OPERATION_OPEN_PROCESS 14u
#define PROCESS_OPERATION_OPEN_THREAD 16u

typedef struct ProcessEventBlock {
    uint64_t ObjectProcessId; /* the process opened, created or ended, or the owner of the thread opened */
    const void* pProcessData; /* the start of the data area */
    uint8_t Reserved160[8];
    uint32_t ulOperation;
    uint8_t Reserved172[52];
    uint32_t ulDesiredAccess;
    uint32_t ulGrantedAccess; /* written by ORVANE_ProtectionCheck, and sent back with a block verdict */
    uint8_t Reserved232[8];
    const void* pExtraData; /* reference */
} ProcessEventBlock;

/* RegistryEventBlock.ulAccessType */
#define REGISTRY_ACCESS_SET_VALUE 15u
#define REGISTRY_ACCESS_CREATE_KEY 17u
#define REGISTRY_ACCESS_VALUE_OPERATION 19u /* another operation on a value */
#define REGISTRY_ACCESS_RENAME_KEY 21u
#define REGISTRY_ACCESS_KEY_OPERATION 23u /* another operation on a key */
#define REGISTRY_ACCESS_WITH_ENTRIES 30u
#define REGISTRY_ACCESS_WITH_DATA 31u

typedef struct RegistryEventEntry {
    uint64_t Reserved0;
    const void* pFirst; /* reference */
    uint64_t Reserved16;
    const void* pSecond; /* reference */
    uint64_t Reserved32;
} RegistryEventEntry;
ORVANE_ASSERT_SIZE(RegistryEventEntry, 40);

/* pValueData belongs to REGISTRY_ACCESS_SET_VALUE and pwszNewKeyName to REGISTRY_ACCESS_RENAME_KEY. In any other access
 * type the length beside each may be stale, and the pointer is null where that length would not fit. */
typedef struct RegistryEventBlock {
    const wchar_t* pwszKeyPath;    /* the start of the data area; begins with HKLM, HKCU or HKU and a backslash */
    const wchar_t* pwszSubKeyPath; /* reference to the part of the key path behind that backslash */
    const wchar_t* pwszValueName;  /* reference */
    const void* pValueData;        /* reference to ulValueDataSize bytes */
    uint8_t Reserved176[8];
    uint32_t ulAccessType;
    uint32_t ulValueDataSize; /* bytes */
    uint32_t ulKeyPathLength; /* characters */
    uint8_t Reserved196[20];
    const wchar_t* pwszNewKeyName; /* reference */
    uint32_t ulNewKeyNameLength;   /* characters */
    uint8_t Reserved228[4];
    union {
        uint32_t ulEntryCount; /* REGISTRY_ACCESS_WITH_ENTRIES */
        const void* pData;     /* REGISTRY_ACCESS_WITH_DATA: reference */
    };
    const RegistryEventEntry* pEntries; /* REGISTRY_ACCESS_WITH_ENTRIES: reference */
} RegistryEventBlock;

/* FileEventBlock.ulOperation */
#define FILE_OPERATION_PRE_CREATE 1u
#define FILE_OPERATION_PRE_RENAME 5u
#define FILE_OPERATION_PRE_DELETE 7u
#define FILE_OPERATION_PRE_SET_SECURITY 9u
#define FILE_OPERATION_PRE_SET_ATTRIBUTES 16u
#define FILE_OPERATION_PRE_SET_HARD_LINK 18u
#define FILE_OPERATION_PRE_SET_REPARSE_POINT 20u
#define FILE_OPERATION_PRE_CREATE_DIRECTORY 22u

/* The unit of the length is the producer's affair, and the library has not checked it. */
typedef struct FileEventData {
    const void* pData; /* reference when ulLength is not 0 */
    uint32_t ulLength;
    uint32_t Reserved12;
} FileEventData;
ORVANE_ASSERT_SIZE(FileEventData, 16);

#pragma pack(push, 4)
typedef struct FileEventBlock {
    const wchar_t* pwszFilePath; /* the start of the data area */
    uint32_t ulDesiredAccess;
    uint32_t ulCreateOptions; /* the top byte is the create disposition */
    uint8_t Reserved160[8];
    uint32_t ulOperation;
    uint32_t ulFilePathLength; /* characters */
    uint8_t Reserved176[60];
    uint32_t ulTargetPathLength;   /* characters; 0 without a rename target */
    const wchar_t* pwszTargetPath; /* reference, or null */
    uint8_t Reserved248[52];

    /* Operation 4. Each pointer is a reference when its length, which is like a FileEventData's, is not 0. */
    struct {
        uint32_t ulFirstLength;
        uint32_t ulPairLength;
        uint32_t ulLastLength;
        const void* pFirst;
        const void* pPair[2];
        const void* pLast;
    } Operation4;

    const void* pExtraData; /* reference, or null */
    FileEventData Data;

    union {
        /* Operations 1 and 4 */
        struct {
            uint8_t Reserved368[8];
            const void* pExtraData; /* reference when its low 32 bits are not 0 */
            uint8_t Reserved384[8];
            FileEventData Data;
        } Create;

        /* Operations 5 and 7 */
        struct {
            const void* pExtraData; /* reference when its low 32 bits are not 0 */
            uint8_t Reserved376[8];
            FileEventData Data;
        } RenameOrDelete;

        /* Operations 9 and 10 */
        FileEventData Security[5];

        /* Operations 18 and 19 */
        struct {
            const wchar_t* pwszLinkName; /* reference, or null */
            uint32_t ulLinkNameLength;   /* characters */
        };

        /* Operations 20 and 21 */
        struct {
            uint8_t Reserved368[8];
            FileEventData Data; /* null when its length is 0 */
        } ReparsePoint;
    };
} FileEventBlock;
#pragma pack(pop)

/* ApiEventBlock.ulOperation */
#define API_OPERATION_PRE 0u
#define API_OPERATION_POST 1u

typedef struct ApiEventBlock {
    const char* pszRoutineName; /* the start of the data area */
    uint8_t Reserved152[24];
    uint32_t ulOperation;
    uint8_t Reserved180[4];
    uint64_t ullArgument0;
    uint8_t Reserved192[8];
    uint32_t ulPreApiMarker;
    uint8_t Reserved204[4];
    const void* pParameters; /* reference to the serialised parameters; only those that are decoded are checked */
    uint32_t ApiCode;        /* the hooked routine, 1 to 100; 0 means any */
    uint8_t Reserved220[4];
    ApiArguments Arguments;
    uint8_t Reserved312[24];
    const void* pHookData[3]; /* references with EVENT_FLAG_FROM_UMH, when the first's low 32 bits are not 0 */
} ApiEventBlock;

typedef struct SuspiciousEventBlock {
    uint32_t SuspiciousID; /* never 0 */
} SuspiciousEventBlock;

/* AmsiEventBlock.SubType */
#define AMSI_SUBTYPE_SCAN 0u
#define AMSI_SUBTYPE_CLOSE_SESSION 1u

#define INTEGRATION_EVENT_VERSION 1u

#pragma pack(push, 4)

/* The three pointers are references in a scan, and left as they are otherwise. */
typedef struct AmsiEventBlock {
    uint32_t SubType;
    const void* pScanData0;
    uint8_t Reserved156[8];
    const void* pScanData1;
    uint8_t Reserved172[32];
    const void* pScanData2;
} AmsiEventBlock;

/*
 * Nothing in an integration report is checked or turned into a pointer, not even the header's references. Its payload
 * is a flatbuffer (integration_event.fbs): bound it by ulLength and verify it before reading.
 */
typedef struct IntegrationEventBlock {
    uint32_t ulEventId; /* the event ID of the dynamic configuration */
    uint32_t Version;
    uint32_t Flags;
    uint64_t ullValue;
    uint64_t ullFilterBits; /* the filter bits that produced the event */
    uint8_t Reserved172[16];
    uint32_t ulFlatbufferOffset; /* from the start of the data area */
    uint32_t ulFlatbufferSize;
} IntegrationEventBlock;

#pragma pack(pop)

/* A report may be shorter than this structure. The library's copy is padded with zeros, so every field can be read. */
typedef struct EventReport {
    uint32_t ulVersion;
    uint32_t ulLength;     /* bytes, the data area included */
    uint32_t ulDataOffset; /* where the data area starts; it runs to ulLength */
    uint32_t ulEventType;
    uint32_t ulModuleCategory; /* 0 */
    SYSTEMTIME stTime;
    uint32_t Reserved36;
    uint32_t ulFlags;
    uint32_t Reserved44;
    uint64_t Sid;      /* 0 from a hook module */
    uint64_t hContext; /* 0 from a hook module */
    uint64_t SubjectProcessId;
    uint64_t SubjectThreadId;
    const void* pOptionalData;         /* reference, or null when its length is 0 */
    void* pEventAction;                /* the library's own; never change it */
    uint64_t ulpReportCallBackRoutine; /* 0 */
    uint64_t ulpUserParameter;         /* 0 */
    uint64_t ullOptionalDataLength;    /* bytes */
    const void* pCommonData;           /* reference */
    uint64_t ullControlValue;          /* EVENT_TYPE_LPC_CONTROL only */
    uint64_t Reserved136;
    union {
        ProcessEventBlock Process;
        RegistryEventBlock Registry;
        FileEventBlock File;
        ApiEventBlock Api;
        SuspiciousEventBlock Suspicious;
        AmsiEventBlock Amsi;
        IntegrationEventBlock Integration;
    };
} EventReport;

ORVANE_ASSERT_SIZE(EventReport, 448);
ORVANE_ASSERT_OFFSET(EventReport, ulLength, 4);
ORVANE_ASSERT_OFFSET(EventReport, ulDataOffset, 8);
ORVANE_ASSERT_OFFSET(EventReport, ulEventType, 12);
ORVANE_ASSERT_OFFSET(EventReport, ulModuleCategory, 16);
ORVANE_ASSERT_OFFSET(EventReport, stTime, 20);
ORVANE_ASSERT_OFFSET(EventReport, ulFlags, 40);
ORVANE_ASSERT_OFFSET(EventReport, Sid, 48);
ORVANE_ASSERT_OFFSET(EventReport, hContext, 56);
ORVANE_ASSERT_OFFSET(EventReport, SubjectProcessId, 64);
ORVANE_ASSERT_OFFSET(EventReport, SubjectThreadId, 72);
ORVANE_ASSERT_OFFSET(EventReport, pOptionalData, 80);
ORVANE_ASSERT_OFFSET(EventReport, pEventAction, 88);
ORVANE_ASSERT_OFFSET(EventReport, ulpReportCallBackRoutine, 96);
ORVANE_ASSERT_OFFSET(EventReport, ulpUserParameter, 104);
ORVANE_ASSERT_OFFSET(EventReport, ullOptionalDataLength, 112);
ORVANE_ASSERT_OFFSET(EventReport, pCommonData, 120);
ORVANE_ASSERT_OFFSET(EventReport, ullControlValue, 128);

ORVANE_ASSERT_OFFSET(EventReport, Process.ObjectProcessId, 144);
ORVANE_ASSERT_OFFSET(EventReport, Process.pProcessData, 152);
ORVANE_ASSERT_OFFSET(EventReport, Process.ulOperation, 168);
ORVANE_ASSERT_OFFSET(EventReport, Process.ulDesiredAccess, 224);
ORVANE_ASSERT_OFFSET(EventReport, Process.ulGrantedAccess, 228);
ORVANE_ASSERT_OFFSET(EventReport, Process.pExtraData, 240);

ORVANE_ASSERT_OFFSET(EventReport, Registry.pwszKeyPath, 144);
ORVANE_ASSERT_OFFSET(EventReport, Registry.pwszSubKeyPath, 152);
ORVANE_ASSERT_OFFSET(EventReport, Registry.pwszValueName, 160);
ORVANE_ASSERT_OFFSET(EventReport, Registry.pValueData, 168);
ORVANE_ASSERT_OFFSET(EventReport, Registry.ulAccessType, 184);
ORVANE_ASSERT_OFFSET(EventReport, Registry.ulValueDataSize, 188);
ORVANE_ASSERT_OFFSET(EventReport, Registry.ulKeyPathLength, 192);
ORVANE_ASSERT_OFFSET(EventReport, Registry.pwszNewKeyName, 216);
ORVANE_ASSERT_OFFSET(EventReport, Registry.ulNewKeyNameLength, 224);
ORVANE_ASSERT_OFFSET(EventReport, Registry.ulEntryCount, 232);
ORVANE_ASSERT_OFFSET(EventReport, Registry.pEntries, 240);

ORVANE_ASSERT_OFFSET(EventReport, File.pwszFilePath, 144);
ORVANE_ASSERT_OFFSET(EventReport, File.ulDesiredAccess, 152);
ORVANE_ASSERT_OFFSET(EventReport, File.ulCreateOptions, 156);
ORVANE_ASSERT_OFFSET(EventReport, File.ulOperation, 168);
ORVANE_ASSERT_OFFSET(EventReport, File.ulFilePathLength, 172);
ORVANE_ASSERT_OFFSET(EventReport, File.ulTargetPathLength, 236);
ORVANE_ASSERT_OFFSET(EventReport, File.pwszTargetPath, 240);
ORVANE_ASSERT_OFFSET(EventReport, File.Operation4.ulFirstLength, 300);
ORVANE_ASSERT_OFFSET(EventReport, File.Operation4.pFirst, 312);
ORVANE_ASSERT_OFFSET(EventReport, File.pExtraData, 344);
ORVANE_ASSERT_OFFSET(EventReport, File.Data, 352);
ORVANE_ASSERT_OFFSET(EventReport, File.Create.pExtraData, 376);
ORVANE_ASSERT_OFFSET(EventReport, File.Create.Data, 392);
ORVANE_ASSERT_OFFSET(EventReport, File.RenameOrDelete.pExtraData, 368);
ORVANE_ASSERT_OFFSET(EventReport, File.RenameOrDelete.Data, 384);
ORVANE_ASSERT_OFFSET(EventReport, File.Security, 368);
ORVANE_ASSERT_OFFSET(EventReport, File.pwszLinkName, 368);
ORVANE_ASSERT_OFFSET(EventReport, File.ulLinkNameLength, 376);
ORVANE_ASSERT_OFFSET(EventReport, File.ReparsePoint.Data, 376);

ORVANE_ASSERT_OFFSET(EventReport, Api.pszRoutineName, 144);
ORVANE_ASSERT_OFFSET(EventReport, Api.ulOperation, 176);
ORVANE_ASSERT_OFFSET(EventReport, Api.ullArgument0, 184);
ORVANE_ASSERT_OFFSET(EventReport, Api.ulPreApiMarker, 200);
ORVANE_ASSERT_OFFSET(EventReport, Api.pParameters, 208);
ORVANE_ASSERT_OFFSET(EventReport, Api.ApiCode, 216);
ORVANE_ASSERT_OFFSET(EventReport, Api.Arguments, 224);
ORVANE_ASSERT_OFFSET(EventReport, Api.pHookData, 336);

ORVANE_ASSERT_OFFSET(EventReport, Suspicious.SuspiciousID, 144);

ORVANE_ASSERT_OFFSET(EventReport, Amsi.SubType, 144);
ORVANE_ASSERT_OFFSET(EventReport, Amsi.pScanData0, 148);
ORVANE_ASSERT_OFFSET(EventReport, Amsi.pScanData1, 164);
ORVANE_ASSERT_OFFSET(EventReport, Amsi.pScanData2, 204);

ORVANE_ASSERT_OFFSET(EventReport, Integration.ulEventId, 144);
ORVANE_ASSERT_OFFSET(EventReport, Integration.Version, 148);
ORVANE_ASSERT_OFFSET(EventReport, Integration.Flags, 152);
ORVANE_ASSERT_OFFSET(EventReport, Integration.ullValue, 156);
ORVANE_ASSERT_OFFSET(EventReport, Integration.ullFilterBits, 164);
ORVANE_ASSERT_OFFSET(EventReport, Integration.ulFlatbufferOffset, 188);
ORVANE_ASSERT_OFFSET(EventReport, Integration.ulFlatbufferSize, 192);

#endif
