// The fixture of the utility library's tests, which reach the DLL by the bare ordinals.
#pragma once

#include "sim/driver/utility_device.h"
#include "tests/support/library.h"

#include <orvane/utility.h>

namespace orvane::test {

// An export, with the type that the public header gives the name.
template <typename Function>
struct Ordinal;

template <typename Result, typename... Arguments>
struct Ordinal<Result(Arguments...)> {
    int number;

    // Some tests call the ordinals with the bytes of a record in place of its type.
    [[clang::no_sanitize("function")]] Result operator()(Arguments... arguments) const
    {
        return reinterpret_cast<Result (*)(Arguments...)>(FindExport(MAKEINTRESOURCEA(number)))(arguments...);
    }
};

using OpenOrdinal = Ordinal<decltype(QNCL_CreateFile)>;
using CloseOrdinal = Ordinal<decltype(QNCL_CloseHandle)>;

constexpr Ordinal<decltype(QNCL_Initialize)> kStart{31}, kStop{32};
constexpr Ordinal<decltype(QNCL_FindFirstFile)> kFindFirstOnDrive{33}, kFindFirst{35};
constexpr Ordinal<decltype(QNCL_FindNextFile)> kFindNextOnDrive{34}, kFindNext{36};
constexpr OpenOrdinal kOpen{38}, kOpenWithOplock{39}, kOpenOnDrive{69};
constexpr CloseOrdinal kFindClose{37}, kCloseWithOplock{40}, kClose{72};
constexpr Ordinal<decltype(QNCL_ReadFile)> kRead{70}, kRead2{71};
constexpr Ordinal<decltype(QNCL_WriteFile)> kWrite{80};
constexpr Ordinal<decltype(QNCL_DeleteFile)> kDelete{73}, kZeroHead{76};
constexpr Ordinal<decltype(QNCL_SetFilePointerEx)> kSeek{74};
constexpr Ordinal<decltype(QNCL_GetFileSizeEx)> kGetSize{75};
constexpr Ordinal<decltype(QNCL_QueryInformationFile)> kQueryInformation2{81}, kQueryInformation{82};
constexpr Ordinal<decltype(QNCL_SetInformationFile)> kSetInformation{83};

constexpr Ordinal<decltype(QNCL_RegCreateKeyEx)> kCreateKey{41};
constexpr Ordinal<decltype(QNCL_RegOpenKeyEx)> kOpenKey{42};
constexpr Ordinal<decltype(QNCL_RegEnumKeyEx)> kEnumKey{43};
constexpr Ordinal<decltype(QNCL_RegEnumValue)> kEnumValue{44};
constexpr Ordinal<decltype(QNCL_RegQueryValueEx)> kQueryValue{45};
constexpr Ordinal<decltype(QNCL_RegDeleteKey)> kDeleteValue{46}, kDeleteKey{47};
constexpr Ordinal<decltype(QNCL_RegQueryInfoKey)> kQueryKey{48};
constexpr Ordinal<decltype(QNCL_RegSetValueEx)> kSetValue{49};
constexpr Ordinal<decltype(QNCL_RegCloseKey)> kCloseKey{50};

constexpr Ordinal<decltype(QNCL_SendObjectRequest)> kObjectRequest{77};
constexpr Ordinal<decltype(QNCL_OpenProcess)> kOpenProcess{78}, kOpenThread{79};
constexpr Ordinal<decltype(QNCL_GetDosPathFromNtPath)> kGetDosPath{88};
constexpr Ordinal<decltype(QNCL_SendValue)> kSendValue{99};

constexpr uint32_t kAccessDenied = 0xC0000022;

using Codes = std::vector<uint32_t>;

// The last error of a call that returned its failure value, and 0 for one that did not.
inline DWORD ErrorOf(BOOL result)
{
    return result ? ERROR_SUCCESS : GetLastError();
}

inline DWORD ErrorOf(HANDLE result)
{
    return ErrorOf(result != INVALID_HANDLE_VALUE);
}

// The library is loaded, and the connection closed.
class UtilityTest : public LibraryTest {
protected:
    UtilityTest()
    {
        Load();
        m_device.emplace(Module());
    }

    void TearDown() override
    {
        while (kStop()) {
        }
        LibraryTest::TearDown();
    }

    // Opens the connection anew, and forgets the requests that this took.
    void Start(bool plainApi = false)
    {
        kStop();
        SetDword(kServiceKey, L"Irp_Flag", plainApi ? 64 : 0);
        ASSERT_TRUE(kStart());
        Device().TakeCodes();
    }

    sim::UtilityDevice& Device() { return *m_device; }

    // A field of the newest request with that code.
    template <typename T = uint32_t>
    T Sent(uint32_t code, size_t offset)
    {
        return sim::Peek<T>(Device().Last(code).record, offset);
    }

    // How far behind the start of its record an address field points; 0 for a null one.
    uintptr_t SentDistance(uint32_t code, size_t offset)
    {
        const auto address = Sent<uintptr_t>(code, offset);
        return address != 0 ? address - Device().Last(code).address : 0;
    }

    std::wstring MakeFile(const std::wstring& name, const sim::Bytes& content = {1, 2, 3}) const
    {
        WriteBytes(Scratch() / name, content);
        return Scratch() / name;
    }

private:
    std::optional<sim::UtilityDevice> m_device;
};

// The connection is open.
class ConnectedUtilityTest : public UtilityTest {
protected:
    void SetUp() override { Start(); }
};

} // namespace orvane::test
