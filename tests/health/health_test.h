// The fixture of the tests of the safety net and the status documents.
#pragma once

#include "tests/support/driver_test.h"

#include <winsvc.h>

namespace orvane::test {

// The driver's service is this process's own, and so is the name of the failure-count file in the machine's folder.
class HealthTest : public DriverTest {
protected:
    HealthTest() { SetDword(kParametersKey, L"BLUT", GetCurrentProcessId()); }
    ~HealthTest() override { std::filesystem::remove(m_countFile); }

    void SetUp() override { AttachWithService(ShippingDll()); }

    void AttachWithService(const std::filesystem::path& library)
    {
        Attach(library);
        const auto service = reinterpret_cast<SC_HANDLE>(this);
        m_open.emplace(Module(), [=, this](SC_HANDLE, const wchar_t* name, DWORD) {
            SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
            return m_serviceState && name == std::wstring_view(L"derure") ? service : nullptr;
        });
        m_query.emplace(Module(), [this](SC_HANDLE, SERVICE_STATUS* status) {
            *status = {.dwCurrentState = m_serviceState.value()};
            return TRUE;
        });
        m_close.emplace(Module(), [=](SC_HANDLE handle) { return handle == service || CloseServiceHandle(handle); });
    }

    static uint32_t Reset(uint32_t drivers) { return DLL(ORVANE_ExecuteCommand)(9, &drivers, 4, nullptr, nullptr); }

    static uint32_t Set(uint32_t command, uint32_t drivers, uint32_t value)
    {
        uint64_t setting = uint64_t{value} << 32 | drivers;
        return DLL(ORVANE_ExecuteCommand)(command, &setting, 8, nullptr, nullptr);
    }

    // Empty when the command fails.
    static std::string Document(uint32_t drivers = 1)
    {
        char text[1024] = {};
        uint64_t size = sizeof(text);
        return DLL(ORVANE_ExecuteCommand)(13, &drivers, 4, text, &size) == 0x20000000 ? text : "";
    }

    std::optional<DWORD> m_serviceState = SERVICE_RUNNING; // nothing when there is no such service
    const std::filesystem::path m_countFile =
        L"C:\\Windows\\System32\\" + std::to_wstring(GetCurrentProcessId()) + L".DAT";

private:
    std::optional<SIM_REDIRECT(OpenServiceW)> m_open;
    std::optional<SIM_REDIRECT(QueryServiceStatus)> m_query;
    std::optional<SIM_REDIRECT(CloseServiceHandle)> m_close;
};

} // namespace orvane::test
