/*
 * The utility library: file, registry and process operations that the driver carries out for the caller, and snapshots
 * that it collects. It does not depend on ORVANE_Initialize.
 *
 * The DLL exports these functions by ordinal only; the number stands behind each prototype. Link to the import library
 * to call them by name, or pass the number to GetProcAddress.
 *
 * Results: a function that stands in for one of Windows takes the same arguments and fails in the same way, with the
 * last error set; only the differences are noted. A refusal of the driver arrives as the Win32 error of its status.
 * Without a connection everything fails with ERROR_NOT_READY, except QNCL_GetDosPathFromNtPath and the functions that
 * close or free something, but for QNCL_FindClose, which asks the driver. A file, search or key handle that is NULL or
 * INVALID_HANDLE_VALUE gives ERROR_INVALID_HANDLE, but QNCL_CloseHandle, QNCL_CloseFileWithOplock and QNCL_RegCloseKey
 * leave it to Windows. For a snapshot handle, see Snapshots.
 *
 * Threads: call QNCL_Initialize and QNCL_Uninitialize from one thread at a time, and drop the last reference only while
 * no other call runs. The rest may be called from any thread. Pointers are not kept beyond the call.
 */
#ifndef ORVANE_UTILITY_H
#define ORVANE_UTILITY_H

#include <orvane/base.h>

/* ---- Connection ---- */

/*
 * Opens the connection to the driver's utility device, or adds a reference to it. Two settings are fixed on opening:
 *
 * plain-API mode   on when the REG_DWORD Irp_Flag of the driver's service key is 64. Reading, writing, seeking, sizing
 *                  and deleting are then left to Windows, and the Drive functions are the same as their plain forms.
 * oplock mode      on when the driver asks for it; see QNCL_CreateFileWithOplock.
 *
 * ERROR_DLL_INIT_FAILED    the system lacks a native function
 * ERROR_UNKNOWN_REVISION   the driver does not accept this library
 * 629                      in place of any error, when the driver has recorded a failure of its own
 */
ORVANE_API BOOL QNCL_Initialize(void); /* 31 */

/*
 * Drops a reference; FALSE when none is held. The last one closes the connection and every file that is still open
 * behind an oplock. Unloading the DLL does not do this.
 */
ORVANE_API BOOL QNCL_Uninitialize(void); /* 32 */

/* ---- Paths ---- */

/*
 * Turns a kernel path into a drive-letter or UNC path: through the driver, else by the system's drive table, which
 * serves results of up to 259 characters. *outChars is the capacity of out. It receives the length of the result,
 * which counts the terminator unless the driver chose otherwise. The last error says nothing about a failure.
 */
ORVANE_API BOOL QNCL_GetDosPathFromNtPath(const wchar_t* ntPath, wchar_t* out, uint32_t* outChars); /* 88 */

/* ---- Files ---- */

/*
 * CreateFileW. The path must be absolute: a drive-letter, UNC, \\?\, \\.\, \??\ or \Device\Harddisk path. It is not
 * normalised, beyond losing its trailing blanks. The security attributes and the template are ignored, and
 * TRUNCATE_EXISTING opens without truncating. The handle is an ordinary one of the process.
 *
 * QNCL_CreateFile does not wait for another process's oplock, and fails with ERROR_OPLOCK_BREAK_IN_PROGRESS instead.
 * QNCL_CreateDriveFile takes only a drive-letter path, with or without \\?\, and leaves it to the driver to resolve.
 */
ORVANE_API HANDLE QNCL_CreateFile(const wchar_t* path, DWORD access, DWORD shareMode, SECURITY_ATTRIBUTES* security,
                                  DWORD disposition, DWORD flags, HANDLE templateFile); /* 38 */
ORVANE_API HANDLE QNCL_CreateDriveFile(const wchar_t* path, DWORD access, DWORD shareMode,
                                       SECURITY_ATTRIBUTES* security, DWORD disposition, DWORD flags,
                                       HANDLE templateFile); /* 69 */
ORVANE_API BOOL QNCL_CloseHandle(HANDLE handle);             /* 72 */

/*
 * In oplock mode, a file that is opened for exactly GENERIC_READ and with FILE_SHARE_READ is opened by CreateFileW
 * behind a filter oplock. A null, empty or blank-led path still gives ERROR_PATH_NOT_FOUND, TRUNCATE_EXISTING
 * ERROR_INVALID_PARAMETER, and no memory for the oplock ERROR_OUTOFMEMORY. Any later failure, to set the oplock, to
 * open the file behind it (a bad disposition among the causes) or to keep the two, is ERROR_OPLOCK_NOT_GRANTED. Every
 * other open goes through the driver, as with QNCL_CreateFile, but may wait. Only QNCL_CloseFileWithOplock releases the
 * oplock with the handle.
 */
ORVANE_API HANDLE QNCL_CreateFileWithOplock(const wchar_t* path, DWORD access, DWORD shareMode,
                                            SECURITY_ATTRIBUTES* security, DWORD disposition, DWORD flags,
                                            HANDLE templateFile); /* 39 */
ORVANE_API BOOL QNCL_CloseFileWithOplock(HANDLE file);            /* 40 */

/*
 * ReadFile and WriteFile. Outside plain-API mode they are synchronous and ignore overlapped, and a read takes from 1 to
 * QNCL_MAX_READ_LENGTH bytes. A name that ends in 2 uses the driver's second way to do the same.
 */
#define QNCL_MAX_READ_LENGTH 0x300000u
ORVANE_API BOOL QNCL_ReadFile(HANDLE file, void* buffer, DWORD length, DWORD* read, OVERLAPPED* overlapped);  /* 70 */
ORVANE_API BOOL QNCL_ReadFile2(HANDLE file, void* buffer, DWORD length, DWORD* read, OVERLAPPED* overlapped); /* 71 */
ORVANE_API BOOL QNCL_WriteFile(HANDLE file, const void* buffer, DWORD length, DWORD* written,
                               OVERLAPPED* overlapped); /* 80 */

ORVANE_API BOOL QNCL_SetFilePointerEx(HANDLE file, int64_t distance, int64_t* newPosition, DWORD method); /* 74 */
ORVANE_API BOOL QNCL_GetFileSizeEx(HANDLE file, int64_t* size);                                           /* 75 */

/* NtQueryInformationFile and NtSetInformationFile, without the status block. */
ORVANE_API BOOL QNCL_QueryInformationFile(HANDLE file, void* buffer, DWORD length, DWORD infoClass);     /* 82 */
ORVANE_API BOOL QNCL_QueryInformationFile2(HANDLE file, void* buffer, DWORD length, DWORD infoClass);    /* 81 */
ORVANE_API BOOL QNCL_SetInformationFile(HANDLE file, const void* buffer, DWORD length, DWORD infoClass); /* 83 */

/*
 * The first deletes a file; the second overwrites its first 4096 bytes with zeros, keeping its size. Both take the
 * paths of QNCL_CreateDriveFile, and fail with ERROR_FILE_NOT_FOUND whatever keeps them from opening the file.
 */
ORVANE_API BOOL QNCL_DeleteFile(const wchar_t* path);   /* 73 */
ORVANE_API BOOL QNCL_ZeroFileHead(const wchar_t* path); /* 76 */

/* ---- Directories ---- */

/* FindFirstFileW, FindNextFileW and FindClose. The two reserved words of the data are left as they are. */
ORVANE_API HANDLE QNCL_FindFirstFile(const wchar_t* path, WIN32_FIND_DATAW* data); /* 35 */
ORVANE_API BOOL QNCL_FindNextFile(HANDLE find, WIN32_FIND_DATAW* data);            /* 36 */
ORVANE_API BOOL QNCL_FindClose(HANDLE find);                                       /* 37 */

/*
 * The same for a path that begins with a drive letter; QNCL_FindClose ends these too. An enumeration that has to pass a
 * reparse point is marked in dwReserved0: clear that word before the first call, and keep it until the last.
 */
ORVANE_API HANDLE QNCL_FindFirstDriveFile(const wchar_t* path, WIN32_FIND_DATAW* data); /* 33 */
ORVANE_API BOOL QNCL_FindNextDriveFile(HANDLE find, WIN32_FIND_DATAW* data);            /* 34 */

/* ---- Registry ---- */

/*
 * The wide registry functions of the same names. They return the error and leave the last error alone. Keys are
 * ordinary ones of the process. After ERROR_MORE_DATA the lengths hold what is needed, for names without a terminator.
 */

/* The class is ignored. A null subkey gives ERROR_BADKEY. */
ORVANE_API LSTATUS QNCL_RegCreateKeyEx(HKEY root, const wchar_t* subkey, DWORD reserved, wchar_t* keyClass,
                                       DWORD options, REGSAM access, const SECURITY_ATTRIBUTES* security, HKEY* result,
                                       DWORD* disposition); /* 41 */

/* The options are ignored. */
ORVANE_API LSTATUS QNCL_RegOpenKeyEx(HKEY root, const wchar_t* subkey, DWORD options, REGSAM access,
                                     HKEY* result);                     /* 42 */
ORVANE_API LSTATUS QNCL_RegDeleteKey(HKEY root, const wchar_t* subkey); /* 47 */
ORVANE_API LSTATUS QNCL_RegCloseKey(HKEY key);                          /* 50 */

ORVANE_API LSTATUS QNCL_RegEnumKeyEx(HKEY key, DWORD index, wchar_t* name, DWORD* nameChars, DWORD* reserved,
                                     wchar_t* keyClass, DWORD* classChars, FILETIME* lastWriteTime); /* 43 */

/* A class of more than two characters cannot be read here: asking for it gives ERROR_MORE_DATA. */
ORVANE_API LSTATUS QNCL_RegQueryInfoKey(HKEY key, wchar_t* keyClass, DWORD* classChars, DWORD* reserved, DWORD* subkeys,
                                        DWORD* maxSubkeyChars, DWORD* maxClassChars, DWORD* values,
                                        DWORD* maxValueNameChars, DWORD* maxValueBytes, DWORD* securityBytes,
                                        FILETIME* lastWriteTime); /* 48 */

/* A string that was stored without a terminator gets one where there is room; the length does not count it. */
ORVANE_API LSTATUS QNCL_RegEnumValue(HKEY key, DWORD index, wchar_t* name, DWORD* nameChars, DWORD* reserved,
                                     DWORD* type, BYTE* data, DWORD* dataBytes); /* 44 */
ORVANE_API LSTATUS QNCL_RegQueryValueEx(HKEY key, const wchar_t* name, DWORD* reserved, DWORD* type, BYTE* data,
                                        DWORD* dataBytes); /* 45 */

/* A string is stored with the terminators that it lacks. */
ORVANE_API LSTATUS QNCL_RegSetValueEx(HKEY key, const wchar_t* name, DWORD reserved, DWORD type, const BYTE* data,
                                      DWORD dataBytes);                /* 49 */
ORVANE_API LSTATUS QNCL_RegDeleteValue(HKEY key, const wchar_t* name); /* 46 */

/* ---- Processes, threads and other requests ---- */

/* OpenProcess and OpenThread. */
ORVANE_API HANDLE QNCL_OpenProcess(DWORD access, BOOL inherit, DWORD processId); /* 78 */
ORVANE_API HANDLE QNCL_OpenThread(DWORD access, BOOL inherit, DWORD threadId);   /* 79 */

/* These hand values to the driver, which gives them their meaning. Of the object, the low 32 bits are sent. */
ORVANE_API BOOL QNCL_SendObjectRequest(uint64_t object, uint32_t value); /* 77; object 0: ERROR_INVALID_HANDLE */
ORVANE_API BOOL QNCL_SendValue(uint64_t value);                          /* 99; value 0: ERROR_INVALID_PARAMETER */

/* ---- Snapshots ---- */

/*
 * A snapshot holds entries in up to 32 classes, each known by a number. The driver decides what they are and what their
 * fields mean. There are five kinds, with the same four functions:
 *
 * Create   returns the snapshot, or INVALID_HANDLE_VALUE. It is the caller's, and outlives the connection.
 *          ERROR_NOT_ENOUGH_MEMORY; ERROR_INVALID_DATA when the driver reports too many classes.
 * First    copies the first entry of a class. ERROR_NO_MORE_ITEMS when there is none, ERROR_NOT_SUPPORTED when the
 *          snapshot lacks the class, ERROR_INVALID_PARAMETER for anything but a snapshot of that kind: for a NULL or
 *          INVALID_HANDLE_VALUE snapshot or a null record even without a connection.
 * Next     the same for the following entry. Each class has one cursor, so walk it from one thread at a time.
 * Free     frees a snapshot of any kind. FALSE for what is not a snapshot.
 *
 * Texts in the records are terminated, and cut where they are too long. Kernel paths have become drive-letter paths
 * where that is possible. A field named Reserved is not written.
 */

#pragma pack(push, 2)

typedef struct QNCL_MODULE_RECORD {
    uint64_t Value;
    uint64_t Id;              /* with the path, what makes entries of two classes the same */
    uint32_t DifferenceFlags; /* QNCL_MISSING_FROM_*; only in a snapshot of all classes */
    uint8_t Data[16];
    uint8_t DataEnd; /* 0 */
    uint8_t Reserved;
    wchar_t Path[260];
} QNCL_MODULE_RECORD;
ORVANE_ASSERT_SIZE(QNCL_MODULE_RECORD, 558);
ORVANE_ASSERT_OFFSET(QNCL_MODULE_RECORD, Path, 38);

/* The class named has entries, and a lower rank than the entry's own class, but lacks this entry. */
#define QNCL_MISSING_FROM_CLASS_1 0x1u /* on entries of the classes 0 and 2 */
#define QNCL_MISSING_FROM_CLASS_0 0x2u /* on entries of class 2 */

typedef struct QNCL_CLASS_DESCRIPTOR {
    uint32_t Rank;
    uint8_t Data[52];
} QNCL_CLASS_DESCRIPTOR;
ORVANE_ASSERT_SIZE(QNCL_CLASS_DESCRIPTOR, 56);

typedef struct QNCL_NARROW_RECORD {
    uint16_t Words[2];
    uint32_t Reserved;
    uint64_t Values[2];
    uint16_t PathOffset; /* in characters; moved by as much as the conversion changed the path's length */
    char Text[60];
    char Path[260];
} QNCL_NARROW_RECORD;
ORVANE_ASSERT_SIZE(QNCL_NARROW_RECORD, 346);
ORVANE_ASSERT_OFFSET(QNCL_NARROW_RECORD, Path, 86);

typedef struct QNCL_FILE_RECORD {
    uint64_t Values[2];
    uint32_t FirstNumber;
    uint32_t CreationTime; /* of the file at Path, read during the walk: seconds since 1970 UTC, or 0 */
    uint32_t SecondNumber;
    uint32_t PathOffset; /* as above, but one too high when the conversion counted the terminator */
    wchar_t Path[260];
    wchar_t Text[260];
} QNCL_FILE_RECORD;
ORVANE_ASSERT_SIZE(QNCL_FILE_RECORD, 1072);
ORVANE_ASSERT_OFFSET(QNCL_FILE_RECORD, Path, 32);

typedef struct QNCL_DETAIL_RECORD {
    uint8_t Data[68];
    uint8_t DataEnd; /* 0 */
    uint8_t Reserved;
    wchar_t Text[260];
} QNCL_DETAIL_RECORD;
ORVANE_ASSERT_SIZE(QNCL_DETAIL_RECORD, 590);
ORVANE_ASSERT_OFFSET(QNCL_DETAIL_RECORD, Text, 70);

typedef struct QNCL_KEYED_RECORD {
    uint64_t Values[2];
} QNCL_KEYED_RECORD;
ORVANE_ASSERT_SIZE(QNCL_KEYED_RECORD, 16);

#pragma pack(pop)

/* The selector is 0, 1, 2 or QNCL_ALL_CLASSES; the first function is the second with QNCL_ALL_CLASSES. */
#define QNCL_ALL_CLASSES 0xFFFFFFFFu
ORVANE_API HANDLE QNCL_CreateModuleSnapshot(void);                                                    /* 51 */
ORVANE_API HANDLE QNCL_CreateModuleSnapshotEx(uint32_t selector);                                     /* 52 */
ORVANE_API BOOL QNCL_FirstModuleEntry(HANDLE snapshot, QNCL_MODULE_RECORD* record, uint32_t classId); /* 53 */
ORVANE_API BOOL QNCL_NextModuleEntry(HANDLE snapshot, QNCL_MODULE_RECORD* record, uint32_t classId);  /* 54 */
ORVANE_API BOOL QNCL_FreeModuleSnapshot(HANDLE snapshot);                                             /* 55 */

/* All zero for the other kinds. A null snapshot or a class that it lacks gives FALSE and no error. */
ORVANE_API BOOL QNCL_GetClassDescriptor(HANDLE snapshot, QNCL_CLASS_DESCRIPTOR* descriptor, uint32_t classId); /* 56 */

ORVANE_API HANDLE QNCL_CreateNarrowSnapshot(void);                                                    /* 57 */
ORVANE_API BOOL QNCL_FirstNarrowEntry(HANDLE snapshot, QNCL_NARROW_RECORD* record, uint32_t classId); /* 58 */
ORVANE_API BOOL QNCL_NextNarrowEntry(HANDLE snapshot, QNCL_NARROW_RECORD* record, uint32_t classId);  /* 59 */
ORVANE_API BOOL QNCL_FreeNarrowSnapshot(HANDLE snapshot);                                             /* 60 */

ORVANE_API HANDLE QNCL_CreateFileSnapshot(void);                                                  /* 61 */
ORVANE_API BOOL QNCL_FirstFileEntry(HANDLE snapshot, QNCL_FILE_RECORD* record, uint32_t classId); /* 62 */
ORVANE_API BOOL QNCL_NextFileEntry(HANDLE snapshot, QNCL_FILE_RECORD* record, uint32_t classId);  /* 63 */
ORVANE_API BOOL QNCL_FreeFileSnapshot(HANDLE snapshot);                                           /* 64 */

ORVANE_API HANDLE QNCL_CreateDetailSnapshot(void);                                                    /* 65 */
ORVANE_API BOOL QNCL_FirstDetailEntry(HANDLE snapshot, QNCL_DETAIL_RECORD* record, uint32_t classId); /* 66 */
ORVANE_API BOOL QNCL_NextDetailEntry(HANDLE snapshot, QNCL_DETAIL_RECORD* record, uint32_t classId);  /* 67 */
ORVANE_API BOOL QNCL_FreeDetailSnapshot(HANDLE snapshot);                                             /* 68 */

/* The low 32 bits of the key are sent. Entries that the driver fails to deliver are zero, and no error. */
ORVANE_API HANDLE QNCL_CreateKeyedSnapshot(uint64_t key);                                           /* 84 */
ORVANE_API BOOL QNCL_FirstKeyedEntry(HANDLE snapshot, QNCL_KEYED_RECORD* record, uint32_t classId); /* 86 */
ORVANE_API BOOL QNCL_NextKeyedEntry(HANDLE snapshot, QNCL_KEYED_RECORD* record, uint32_t classId);  /* 87 */
ORVANE_API BOOL QNCL_FreeKeyedSnapshot(HANDLE snapshot);                                            /* 85 */

#endif
