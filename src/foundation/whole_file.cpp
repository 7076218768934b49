#include "foundation/whole_file.h"

namespace orvane {

ReadResult ReadWholeFile(const wchar_t* path, DWORD sharing, ByteBuffer& content)
{
    const UniqueHandle file(
        CreateFileW(path, GENERIC_READ, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return ReadResult::OpenFailed;
    }

    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file.Get(), &size) || size.LowPart == 0) {
        return ReadResult::NoSize;
    }
    HeapPtr<std::byte[]> data = AllocateArray<std::byte>(size.LowPart);
    if (!data) {
        return ReadResult::NoMemory;
    }

    DWORD read = 0;
    if (!ReadFile(file.Get(), data.get(), size.LowPart, &read, nullptr)) {
        return ReadResult::ReadFailed;
    }
    if (read != size.LowPart) {
        // Somebody cut the file short meanwhile, and what was read is not the whole of anything.
        SetLastError(ERROR_HANDLE_EOF);
        return ReadResult::ReadFailed;
    }

    content = {std::move(data), read};
    return ReadResult::Done;
}

} // namespace orvane
