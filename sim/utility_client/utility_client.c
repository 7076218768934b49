/* A client in C that links to the utility library by name, through the import library. */

#include <orvane/utility.h>

/* -1 when any step fails. */
__declspec(dllexport) int64_t SizeOfFile(const wchar_t* path)
{
    if (!QNCL_Initialize()) {
        return -1;
    }
    int64_t size = -1;
    HANDLE file = QNCL_CreateFile(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (file != INVALID_HANDLE_VALUE) {
        QNCL_GetFileSizeEx(file, &size);
        QNCL_CloseHandle(file);
    }
    QNCL_Uninitialize();
    return size;
}
