#include "sim/driver/utility_native.h"

#include "sim/bytes.h"

#include <windows.h>
#include <winternl.h>

#include <string>

extern "C" {
NTSTATUS NTAPI NtReadFile(HANDLE, HANDLE, void*, void*, IO_STATUS_BLOCK*, void*, ULONG, LARGE_INTEGER*, ULONG*);
NTSTATUS NTAPI NtWriteFile(HANDLE, HANDLE, void*, void*, IO_STATUS_BLOCK*, void*, ULONG, LARGE_INTEGER*, ULONG*);
NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE, HANDLE, void*, void*, IO_STATUS_BLOCK*, void*, ULONG,
                                    FILE_INFORMATION_CLASS, BOOLEAN, UNICODE_STRING*, BOOLEAN);
NTSTATUS NTAPI NtCreateKey(HANDLE*, ACCESS_MASK, OBJECT_ATTRIBUTES*, ULONG, UNICODE_STRING*, ULONG, ULONG*);
NTSTATUS NTAPI NtOpenKey(HANDLE*, ACCESS_MASK, OBJECT_ATTRIBUTES*);
NTSTATUS NTAPI NtDeleteKey(HANDLE);
NTSTATUS NTAPI NtQueryKey(HANDLE, int, void*, ULONG, ULONG*);
NTSTATUS NTAPI NtEnumerateKey(HANDLE, ULONG, int, void*, ULONG, ULONG*);
NTSTATUS NTAPI NtEnumerateValueKey(HANDLE, ULONG, int, void*, ULONG, ULONG*);
NTSTATUS NTAPI NtQueryValueKey(HANDLE, UNICODE_STRING*, int, void*, ULONG, ULONG*);
NTSTATUS NTAPI NtSetValueKey(HANDLE, UNICODE_STRING*, ULONG, ULONG, void*, ULONG);
NTSTATUS NTAPI NtDeleteValueKey(HANDLE, UNICODE_STRING*);
}

namespace sim {
namespace {

constexpr uint32_t kStatusAccessDenied = 0xC0000022;
constexpr uint32_t kStatusInvalidParameter = 0xC000000D;

// A name in the form that the native functions take.
struct NativeName {
    explicit NativeName(std::wstring name, HANDLE root = nullptr) : text(std::move(name))
    {
        RtlInitUnicodeString(&counted, text.c_str());
        InitializeObjectAttributes(&attributes, &counted, OBJ_CASE_INSENSITIVE, root, nullptr);
    }
    NativeName(const NativeName&) = delete;

    const std::wstring text;
    UNICODE_STRING counted;
    OBJECT_ATTRIBUTES attributes;
};

uint32_t Word(const void* record, size_t offset)
{
    return Peek<uint32_t>(record, offset);
}

std::wstring TextAt(const void* record, size_t addressOffset, size_t lengthOffset)
{
    return {Peek<const wchar_t*>(record, addressOffset), Word(record, lengthOffset) / sizeof(wchar_t)};
}

void PokeHalves(void* record, size_t highOffset, LARGE_INTEGER value)
{
    Poke(record, highOffset, value.HighPart);
    Poke(record, highOffset + 4, value.LowPart);
}

std::wstring KernelPath(const void* record, bool onDrive)
{
    const std::wstring path = TextAt(record, 16, 32);
    return onDrive ? L"\\??\\" + path.substr(path.starts_with(L"\\\\?\\") ? 4 : 0) : path;
}

uint32_t Open(void* record, bool onDrive)
{
    NativeName path(KernelPath(record, onDrive));
    HANDLE file = nullptr;
    IO_STATUS_BLOCK io;
    const NTSTATUS status = NtCreateFile(&file, Word(record, 48), &path.attributes, &io, nullptr, Word(record, 64),
                                         Word(record, 52), Word(record, 56), Word(record, 60), nullptr, 0);
    Poke(record, 8, file);
    return status;
}

uint32_t ReadEntry(void* record, HANDLE directory, UNICODE_STRING* pattern)
{
    IO_STATUS_BLOCK io;
    return NtQueryDirectoryFile(directory, nullptr, nullptr, nullptr, &io, Peek<void*>(record, 104), Word(record, 40),
                                FileBothDirectoryInformation, TRUE, pattern, pattern != nullptr);
}

uint32_t FindFirst(void* record, bool onDrive)
{
    NativeName path(KernelPath(record, onDrive));
    NativeName pattern(TextAt(record, 24, 36));
    HANDLE directory = nullptr;
    IO_STATUS_BLOCK io;
    if (const uint32_t status = NtOpenFile(&directory, FILE_LIST_DIRECTORY | SYNCHRONIZE, &path.attributes, &io, 7,
                                           FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT)) {
        return status;
    }
    if (const uint32_t status = ReadEntry(record, directory, &pattern.counted)) {
        NtClose(directory);
        return status;
    }
    Poke(record, 8, directory);
    return 0;
}

uint32_t Transfer(void* record, decltype(&NtReadFile) transfer)
{
    IO_STATUS_BLOCK io = {};
    const NTSTATUS status = transfer(Peek<HANDLE>(record, 8), nullptr, nullptr, nullptr, &io, Peek<void*>(record, 104),
                                     Word(record, 56), nullptr, nullptr);
    Poke(record, 60, static_cast<uint32_t>(io.Information));
    return status;
}

uint32_t ExchangeInformation(void* record, decltype(&NtQueryInformationFile) exchange)
{
    IO_STATUS_BLOCK io;
    return exchange(Peek<HANDLE>(record, 8), &io, Peek<void*>(record, 104), Word(record, 56),
                    static_cast<FILE_INFORMATION_CLASS>(Word(record, 64)));
}

// The handle has no right to delete, which a driver does not need.
uint32_t Delete(HANDLE file)
{
    wchar_t path[1024];
    return GetFinalPathNameByHandleW(file, path, std::size(path), 0) && DeleteFileW(path) ? 0 : kStatusAccessDenied;
}

uint32_t GetSize(void* record)
{
    LARGE_INTEGER size = {};
    const bool done = GetFileSizeEx(Peek<HANDLE>(record, 8), &size);
    PokeHalves(record, 36, size);
    return done ? 0 : kStatusInvalidParameter;
}

uint32_t SetPosition(void* record)
{
    const LARGE_INTEGER distance = {{Word(record, 40), Peek<LONG>(record, 36)}};
    LARGE_INTEGER position = {};
    const bool done = SetFilePointerEx(Peek<HANDLE>(record, 8), distance, &position, Word(record, 56));
    PokeHalves(record, 60, position);
    return done ? 0 : kStatusInvalidParameter;
}

uint32_t OpenKey(void* record)
{
    NativeName path(TextAt(record, 24, 56), Word(record, 36) ? Peek<HANDLE>(record, 16) : nullptr);
    HANDLE key = nullptr;
    ULONG disposition = 0;
    const NTSTATUS status = Peek<uint8_t>(record, 52) ? NtCreateKey(&key, Word(record, 40), &path.attributes, 0,
                                                                    nullptr, Word(record, 32), &disposition)
                                                      : NtOpenKey(&key, Word(record, 40), &path.attributes);
    Poke(record, 8, key);
    Poke(record, 64, disposition);
    return status;
}

} // namespace

uint32_t ServeFileRequest(void* record)
{
    const auto handle = Peek<HANDLE>(record, 8);
    switch (const uint32_t code = Word(record, 0)) {
    case 10000:
    case 10009:
        return FindFirst(record, code == 10009);
    case 10001:
    case 10010:
        return ReadEntry(record, handle, nullptr);
    case 10002:
        return NtClose(handle);
    case 10003:
    case 10004:
    case 10018:
        return Open(record, code == 10004);
    case 10005:
    case 10011:
        return Transfer(record, NtReadFile);
    case 10015:
        return Transfer(record, NtWriteFile);
    case 10006:
        return Delete(handle);
    case 10007:
        return GetSize(record);
    case 10008:
        return SetPosition(record);
    case 10013:
    case 10016:
        return ExchangeInformation(record, NtQueryInformationFile);
    case 10017:
        return ExchangeInformation(record, NtSetInformationFile);
    default:
        return kStatusNotImplemented;
    }
}

uint32_t ServeRegistryRequest(void* record)
{
    constexpr int kKeyNodeInformation = 1;
    constexpr int kKeyFullInformation = 2;
    constexpr int kKeyValueFullInformation = 1;

    const auto key = Peek<HANDLE>(record, 8);
    auto* buffer = Peek<void*>(record, 96);
    const uint32_t size = Word(record, 60);
    ULONG needed = 0;
    switch (Word(record, 0)) {
    case 11000:
    case 11010:
        return OpenKey(record);
    case 11002:
        return NtEnumerateKey(key, Word(record, 44), kKeyNodeInformation, buffer, size, &needed);
    case 11003:
        return NtEnumerateValueKey(key, Word(record, 44), kKeyValueFullInformation, buffer, size, &needed);
    case 11005:
        return NtDeleteKey(key);
    case 11008:
        return NtQueryKey(key, kKeyFullInformation, buffer, size, &needed);
    default:
        break;
    }

    NativeName name(TextAt(record, 24, 56));
    switch (Word(record, 0)) {
    case 11004:
        return NtQueryValueKey(key, &name.counted, kKeyValueFullInformation, buffer, size, &needed);
    case 11006:
        return NtDeleteValueKey(key, &name.counted);
    case 11009:
        return NtSetValueKey(key, &name.counted, 0, Word(record, 48), buffer, size);
    default:
        return kStatusNotImplemented;
    }
}

} // namespace sim
