#include "tests/support/library.h"

#include <cstring>
#include <set>

namespace orvane::test {
namespace {

using ExportTableTest = LibraryTest;

template <typename T>
const T* At(HMODULE module, DWORD offset)
{
    return reinterpret_cast<const T*>(reinterpret_cast<const char*>(module) + offset);
}

// The linker lays the export table's arrays behind the name of the DLL, at any address.
template <typename T>
T Element(HMODULE module, DWORD offset, DWORD index)
{
    T value;
    std::memcpy(&value, At<char>(module, offset) + index * sizeof(T), sizeof(T));
    return value;
}

TEST_F(ExportTableTest, HoldsTheInterfaceAndNothingElse)
{
    Load();
    const auto* headers = At<IMAGE_NT_HEADERS>(Module(), At<IMAGE_DOS_HEADER>(Module(), 0)->e_lfanew);
    const auto* table = At<IMAGE_EXPORT_DIRECTORY>(
        Module(), headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT].VirtualAddress);

    std::set<DWORD> unnamed;
    for (DWORD index = 0; index < table->NumberOfFunctions; ++index) {
        if (Element<DWORD>(Module(), table->AddressOfFunctions, index) != 0) {
            unnamed.insert(table->Base + index);
        }
    }
    std::vector<std::string> names;
    for (DWORD index = 0; index < table->NumberOfNames; ++index) {
        names.emplace_back(At<char>(Module(), Element<DWORD>(Module(), table->AddressOfNames, index)));
        unnamed.erase(table->Base + Element<WORD>(Module(), table->AddressOfNameOrdinals, index));
    }

    std::set<DWORD> ordinals = {22, 99};
    for (DWORD ordinal = 31; ordinal <= 88; ++ordinal) {
        ordinals.insert(ordinal);
    }
    EXPECT_EQ(unnamed, ordinals);
    EXPECT_THAT(names, testing::ElementsAreArray({
                           "ORVANE_ADCSetExtInclusion",
                           "ORVANE_AddProtectedItems",
                           "ORVANE_BackupReadFile",
                           "ORVANE_CheckEventValid",
                           "ORVANE_DeInitialize",
                           "ORVANE_ExecuteCommand",
                           "ORVANE_FileCSISetPidInclusion",
                           "ORVANE_GetEventSendConfig",
                           "ORVANE_GetEventSendConfig2",
                           "ORVANE_GetProcessForensicData",
                           "ORVANE_Initialize",
                           "ORVANE_InitializeEx",
                           "ORVANE_IntegrityCheck",
                           "ORVANE_PostInitialize",
                           "ORVANE_PreDeInitialize",
                           "ORVANE_ProtectionCheck",
                           "ORVANE_QueryFuncInterface",
                           "ORVANE_ReferenceEventReport",
                           "ORVANE_RegisterCallbackFunction",
                           "ORVANE_ReleaseEventReport",
                           "ORVANE_RemoveProtectedItems",
                           "ORVANE_RemoveProtectedItemsByType",
                           "ORVANE_ReplyEventReport",
                           "ORVANE_ReplyEventReportEx",
                           "ORVANE_SetConfigToDevice",
                           "ORVANE_SetEventSendConfig",
                           "ORVANE_SetEventSendConfig2",
                           "ORVANE_StartEventBuffering",
                           "ORVANE_StartExecute",
                           "ORVANE_StopEventBuffering",
                           "ORVANE_StopExecute",
                           "ORVANE_UnRegisterCallbackFunction",
                           "TDTAdapter_QueryDriverStatus",
                           "TDTAdapter_ResetDriverStatus",
                           "TDTAdapter_SetAutoReset",
                           "TDTAdapter_SetBsodLoopPreventionSwitch",
                           "TDTAdapter_SetFailureCountThreshold",

                       }));
}

} // namespace
} // namespace orvane::test
