// The driver's utility device. It carries file, registry and process requests out for real, serves snapshots from
// tables that it is given, and grants the filter oplocks that Wine lacks. It serves one thread at a time.
#pragma once

#include "sim/bytes.h"
#include "sim/native_functions.h"

#include <map>
#include <string>

namespace sim {

class UtilityDevice {
public:
    struct Request {
        uint32_t code;
        uintptr_t address;
        Bytes record;       // as it arrived
        std::wstring name;  // the path or value name, if it has one
        std::wstring name2; // the pattern of a search
        Bytes data;         // of a value that is set, or the volume table
    };

    struct SnapshotClass {
        uint32_t id;
        std::vector<Bytes> entries; // each is padded with zeros to the size that the fetch implies
        Bytes descriptor = {};
    };

    enum class OplockAnswer {
        Pending,
        AtOnce,
        Refused,
    };

    static constexpr uint64_t kSnapshotKey = 0x1122334455667788;

    explicit UtilityDevice(HMODULE module);

    // What it answers.
    DWORD openError = ERROR_SUCCESS;
    uint32_t mode = 0;
    std::vector<SnapshotClass> snapshot;
    std::map<std::wstring, std::wstring> dosPaths; // it refuses to convert any other path
    OplockAnswer oplockAnswer = OplockAnswer::Pending;

    // How it departs from that for one request code, until Behave. A tamperer sees the record after the real work.
    void Refuse(uint32_t code, uint32_t status) { m_faults[code] = {.status = status}; }
    void FailCall(uint32_t code, DWORD error) { m_faults[code] = {.callError = error}; }
    void Tamper(uint32_t code, std::function<void(void* record)> tamper) { m_faults[code] = {.tamper = tamper}; }
    void Behave() { m_faults.clear(); }

    [[nodiscard]] const std::vector<Request>& Requests() const { return m_requests; }
    // The newest request with that code; throws when there is none.
    [[nodiscard]] const Request& Last(uint32_t code) const;
    // The codes of the requests so far, which it then forgets.
    std::vector<uint32_t> TakeCodes();

    [[nodiscard]] bool IsOpen() const { return m_device != nullptr; }
    [[nodiscard]] size_t OplocksHeld() const { return m_oplocks.size(); }

private:
    struct Fault {
        uint32_t status = 0;
        DWORD callError = ERROR_SUCCESS;
        std::function<void(void*)> tamper;
    };

    HANDLE OnCreateFile(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                        DWORD flags, HANDLE templateFile);
    BOOL OnControl(HANDLE handle, DWORD controlCode, void* input, DWORD inputLength, void* output, DWORD outputLength,
                   DWORD* returned, OVERLAPPED* overlapped);
    BOOL OnClose(HANDLE handle);

    BOOL GrantOplock(HANDLE file, OVERLAPPED& overlapped);
    BOOL Answer(DWORD controlCode, void* record, DWORD length);
    uint32_t Serve(DWORD controlCode, void* record);
    uint32_t ServeGeneral(void* record);
    uint32_t ServeSnapshotClass(void* record);
    uint32_t ServeObject(void* record);

    HANDLE m_device = nullptr;
    std::map<HANDLE, OVERLAPPED*> m_oplocks;
    std::map<uint32_t, Fault> m_faults;
    std::vector<Request> m_requests;

    MissingNativeFunctions m_nativeFunctions;
    SIM_REDIRECT(CreateFileW) m_createFile;
    SIM_REDIRECT(DeviceIoControl) m_control;
    SIM_REDIRECT(CloseHandle) m_close;
};

} // namespace sim
