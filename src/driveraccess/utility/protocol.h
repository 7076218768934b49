// The utility device and its four request records. A record is both the input and the output of its request, and the
// driver reads and writes the memory that the record points to in place.
#pragma once

#include <orvane/base.h>

namespace orvane::utility {

inline constexpr wchar_t kDeviceName[] = L"\\\\.\\Global\\QNSAL";

constexpr DWORD IOCTL_QNSAL_GENERAL = 0x90004027;
constexpr DWORD IOCTL_QNSAL_FILE = 0x9000402B;
constexpr DWORD IOCTL_QNSAL_REGISTRY = 0x9000402F;
constexpr DWORD IOCTL_QNSAL_OBJECT = 0x90004063;

// Working memory for the driver, which lies right behind the record that names it.
struct Scratch {
    uint64_t words[2];
};
ORVANE_ASSERT_SIZE(Scratch, 16);

enum class GeneralCode : uint32_t {
    OpenAllModules = 50000,
    CloseModules = 50001,
    OpenNarrow = 50004,
    CloseNarrow = 50005,
    FetchClassDescriptor = 50008,
    OpenFiles = 50009,
    CloseFiles = 50010,
    FetchModules = 50013,
    FetchNarrow = 50014,
    FetchFiles = 50015,
    StartUp = 50016,
    OpenSelectedModules = 50018,
    OpenKeyed = 50025,
    CloseKeyed = 50026,
    FetchKeyed = 50027,
    OpenDetails = 50028,
    CloseDetails = 50029,
    FetchDetails = 50032,
    PassValue = 50033,
    SetVolumeTable = 50036,
    QueryMode = 50037,
};

struct QNSAL_GENERAL_REQUEST {
    GeneralCode Code;
    uint32_t Status;
    uint32_t Length;
    uint32_t Reserved1;
    uint64_t Key;
    uint32_t Selector;
    uint32_t Reserved2;
    void* Buffer;
};
ORVANE_ASSERT_SIZE(QNSAL_GENERAL_REQUEST, 40);
ORVANE_ASSERT_OFFSET(QNSAL_GENERAL_REQUEST, Key, 16);
ORVANE_ASSERT_OFFSET(QNSAL_GENERAL_REQUEST, Buffer, 32);

enum class FileCode : uint32_t {
    FindFirst = 10000,
    FindNext = 10001,
    FindClose = 10002,
    Open = 10003,
    OpenOnDrive = 10004,
    Read = 10005,
    Delete = 10006,
    GetSize = 10007,
    SetPosition = 10008,
    FindFirstOnDrive = 10009,
    FindNextOnDrive = 10010,
    Read2 = 10011,
    QueryInformation2 = 10013,
    Write = 10015,
    QueryInformation = 10016,
    SetInformation = 10017,
    Open2 = 10018,
};

// The requests on an open file give some fields a second meaning.
struct QNSAL_FILE_REQUEST {
    FileCode Code;
    uint32_t Status;
    HANDLE Handle;
    const wchar_t* Name;
    const wchar_t* Name2;
    uint32_t NameLength;
    union {
        uint32_t Name2Length;
        uint32_t OffsetHigh; // of the size, or of the distance to move
    };
    union {
        uint32_t BufferSize;
        uint32_t OffsetLow;
    };
    uint32_t OpenFlag;
    uint32_t DesiredAccess;
    uint32_t ShareAccess;
    union {
        uint32_t Disposition;
        uint32_t Length;
        uint32_t MoveMethod;
    };
    union {
        uint32_t CreateOptions;
        uint32_t Transferred;
        uint32_t PositionHigh;
    };
    union {
        uint32_t Attributes;
        uint32_t InformationClass;
        uint32_t PositionLow;
    };
    uint32_t Reserved[3];
    Scratch* Scratch3;
    Scratch* Scratch2;
    Scratch* Scratch1;
    const void* Buffer;
};
ORVANE_ASSERT_SIZE(QNSAL_FILE_REQUEST, 112);
ORVANE_ASSERT_OFFSET(QNSAL_FILE_REQUEST, NameLength, 32);
ORVANE_ASSERT_OFFSET(QNSAL_FILE_REQUEST, Disposition, 56);
ORVANE_ASSERT_OFFSET(QNSAL_FILE_REQUEST, Scratch3, 80);

// A request that names a path, with the three scratch areas that it needs.
struct PathRequest : QNSAL_FILE_REQUEST {
    explicit PathRequest(const QNSAL_FILE_REQUEST& fields) : QNSAL_FILE_REQUEST(fields)
    {
        Scratch1 = &scratch[0];
        Scratch2 = &scratch[1];
        Scratch3 = &scratch[2];
    }
    PathRequest(const PathRequest&) = delete;
    PathRequest& operator=(const PathRequest&) = delete;

    Scratch scratch[3] = {};
};
ORVANE_ASSERT_SIZE(PathRequest, 160);

enum class RegistryCode : uint32_t {
    CreateKey = 11000,
    EnumerateKey = 11002,
    EnumerateValue = 11003,
    QueryValue = 11004,
    DeleteKey = 11005,
    DeleteValue = 11006,
    QueryKey = 11008,
    SetValue = 11009,
    OpenKey = 11010,
};

struct QNSAL_REGISTRY_REQUEST {
    RegistryCode Code;
    uint32_t Status;
    HKEY Key;
    HKEY Root;
    const wchar_t* Name;
    uint32_t Options;
    uint32_t Relative;
    uint32_t Access;
    uint32_t Index;
    uint32_t Type;
    uint8_t Create;
    uint8_t Reserved1[3];
    uint32_t NameLength;
    uint32_t BufferSize;
    uint32_t Disposition;
    uint32_t SecurityLength;
    const SECURITY_ATTRIBUTES* Security;
    Scratch* Scratch2;
    Scratch* Scratch1;
    const void* Buffer;
    uint8_t Reserved2[40];
};
ORVANE_ASSERT_SIZE(QNSAL_REGISTRY_REQUEST, 144);
ORVANE_ASSERT_OFFSET(QNSAL_REGISTRY_REQUEST, Create, 52);
ORVANE_ASSERT_OFFSET(QNSAL_REGISTRY_REQUEST, Security, 72);
ORVANE_ASSERT_OFFSET(QNSAL_REGISTRY_REQUEST, Buffer, 96);

// A registry request with room for the scratch areas that some of them name.
struct RegistryRequest : QNSAL_REGISTRY_REQUEST {
    Scratch scratch[2] = {};
};
ORVANE_ASSERT_SIZE(RegistryRequest, 176);

enum class ObjectCode : uint32_t {
    Request = 12000,
    ConvertPath = 12001,
    OpenProcess = 12002,
    OpenThread = 12003,
};

struct QNSAL_OBJECT_REQUEST {
    ObjectCode Code;
    uint32_t Status;
    uint32_t Remainder;
    uint32_t Reserved1;
    uint64_t Quotient;
    const wchar_t* Path;
    wchar_t* Output;
    uint32_t* OutputLength;
    uint32_t DesiredAccess;
    uint8_t InheritHandle;
    uint8_t Reserved2[3];
    uint32_t Id;
    uint32_t Reserved3;
    HANDLE* HandleOut;
};
ORVANE_ASSERT_SIZE(QNSAL_OBJECT_REQUEST, 72);
ORVANE_ASSERT_OFFSET(QNSAL_OBJECT_REQUEST, Path, 24);
ORVANE_ASSERT_OFFSET(QNSAL_OBJECT_REQUEST, Id, 56);

} // namespace orvane::utility
