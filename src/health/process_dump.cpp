#include "health/process_dump.h"

#include "foundation/log.h"
#include "foundation/owners.h"
#include "foundation/text.h"

#include <dbghelp.h>

namespace orvane {
namespace {

constexpr auto kName = L"WriteProcessDump( )";
constexpr size_t kMaxFileNameChars = 520;

UniqueHandle CreateDumpFile(std::wstring_view folder, uint32_t processId)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    if (folder.ends_with(L'\\')) {
        folder.remove_suffix(1);
    }

    wchar_t name[kMaxFileNameChars];
    const auto create = [&](int second, DWORD disposition) {
        if (FormatWide(name, L"%.*s\\%04d%02d%02d_%02d%02d%02d_RidovidUV[%d].dmp", static_cast<int>(folder.size()),
                       folder.data(), now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, second, processId) < 0) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return UniqueHandle();
        }
        return UniqueHandle(CreateFileW(name, GENERIC_WRITE, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
    };

    UniqueHandle file = create(now.wSecond, CREATE_NEW);
    if (!file && GetLastError() == ERROR_FILE_EXISTS) {
        file = create(now.wSecond + 1, CREATE_ALWAYS);
    }
    if (!file) {
        Log(kLogError, kName, L"Create dump file failed! %s, [last_error: 0x%x]\n", name, GetLastError());
    }
    return file;
}

} // namespace

Status WriteProcessDump(uint32_t processId, const wchar_t* folder)
{
    if (!folder) {
        Log(kLogError, kName, L"pszOutputFolder is NULL!\n");
        return QNCE_ERROR_INVALID_PARAMETER;
    }

    const UniqueModule library(LoadLibraryW(L"dbghelp.dll"));
    if (!library) {
        Log(kLogError, kName, L"LoadLibaray failed(dbghelp.dll).. [last_error: 0x%x]\n", GetLastError());
        return QNCE_ERROR_NOT_SUPPORTED;
    }
    decltype(&MiniDumpWriteDump) writeDump = nullptr;
    if (!BindFunction(library.Get(), "MiniDumpWriteDump", writeDump)) {
        Log(kLogError, kName, L"Cannot link the function point of MiniDumpWriteDump. [last_error: 0x%x]\n",
            GetLastError());
        return QNCE_ERROR_NOT_SUPPORTED;
    }

    const UniqueHandle file = CreateDumpFile(folder, processId);
    if (!file) {
        return QNCE_ERROR_INVALID_PARAMETER;
    }
    const UniqueHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId));
    if (!process) {
        Log(kLogError, kName, L"Open process 0x%x failed! [last_error: 0x%x]\n", processId, GetLastError());
        return QNCE_ERROR_INVALID_PARAMETER;
    }

    if (!writeDump(process.Get(), processId, file.Get(), MiniDumpWithFullMemory, nullptr, nullptr, nullptr)) {
        // This function leaves an HRESULT in the last error.
        const bool cancelled = static_cast<HRESULT>(GetLastError()) == HRESULT_FROM_WIN32(ERROR_CANCELLED);
        Log(kLogError, kName, L"MiniDumpWriteDump() failed! %s\n", cancelled ? L"ERROR_CANCELLED" : L"");
        return QNCE_ERROR_FAILED;
    }
    return QNCE_SUCCESS;
}

} // namespace orvane
