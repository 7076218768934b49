// The fixture of every test: a registry and a folder of its own, and a check that no handle is left behind.
#pragma once

#include "foundation/owners.h"
#include "sim/bytes.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace orvane::test {

// Keys under HKEY_LOCAL_MACHINE. The first exists from the start.
inline constexpr wchar_t kSettingsKey[] = L"SOFTWARE\\Quillon\\KESTOR";
inline constexpr wchar_t kServiceKey[] = L"SYSTEM\\CurrentControlSet\\Services\\derure";
inline constexpr wchar_t kParametersKey[] = L"SYSTEM\\CurrentControlSet\\Services\\derure\\Parameters";
inline constexpr wchar_t kCurrentVersionKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// HKEY_LOCAL_MACHINE is nearly empty. Its InstallDate is the process id, which gives the process object names of its
// own. A child process inherits the variable ORVANE_TEST_REGISTRY: the key under HKEY_CURRENT_USER that stands in.
//
// Handles are counted by the constructor and the destructor, so the members of a derived fixture may hold some. The
// system keeps a few from the first use of a service; a test that ends with more is therefore run a second time, and
// fails when the count grows again.
class SandboxTest : public testing::Test {
protected:
    SandboxTest();
    ~SandboxTest() override;

    // Empty at the start, and removed at the end.
    [[nodiscard]] const std::filesystem::path& Scratch() const { return m_scratch; }

private:
    size_t m_handlesAtStart;
    std::wstring m_registryPath;
    std::filesystem::path m_scratch;
};

// The body of main: runs the tests, then once more those that seemed to leak.
int RunTests();

size_t CountHandles();

// These create the key as needed.
void SetValue(const wchar_t* key, const wchar_t* name, DWORD type, const void* data, size_t size);
void SetDword(const wchar_t* key, const wchar_t* name, DWORD value);
void SetString(const wchar_t* key, const wchar_t* name, const std::wstring& value);
void DeleteValue(const wchar_t* key, const wchar_t* name);
std::optional<DWORD> GetDword(const wchar_t* key, const wchar_t* name);
std::optional<std::wstring> GetString(const wchar_t* key, const wchar_t* name);

// Empty for a missing file.
sim::Bytes ReadBytes(const std::filesystem::path& file);
void WriteBytes(const std::filesystem::path& file, const sim::Bytes& content);

// Polls until the condition holds. The limit is generous, since only a failing test waits it out.
[[nodiscard]] bool Eventually(const std::function<bool()>& condition, DWORD timeoutMs = 20'000);

// Keeps tests that run side by side away from something that the whole machine shares, such as a service.
class MachineLock {
public:
    explicit MachineLock(const std::wstring& name);
    ~MachineLock() { ReleaseMutex(m_mutex.Get()); }

private:
    UniqueHandle m_mutex;
};

// Memory that ends at a no-access page, so that reading or writing past it faults.
class FencedBuffer {
public:
    explicit FencedBuffer(size_t capacity);
    FencedBuffer(const FencedBuffer&) = delete;
    ~FencedBuffer() { VirtualFree(m_base, 0, MEM_RELEASE); }

    // Lays a copy against the fence and returns its address.
    void* Place(const void* data, size_t size);
    void* Place(const sim::Bytes& bytes) { return Place(bytes.data(), bytes.size()); }

    // The first address that faults.
    [[nodiscard]] void* Fence() const { return m_fence; }

private:
    uint8_t* m_base;
    uint8_t* m_fence;
};

} // namespace orvane::test
