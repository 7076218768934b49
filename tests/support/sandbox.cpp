#include "tests/support/sandbox.h"

#include "foundation/registry_key.h"

#include <shlobj.h>

#include <fstream>

namespace orvane::test {
namespace {

bool g_secondRun = false;
std::string g_suspects;

// What the system needs from the real HKEY_LOCAL_MACHINE to serve a test.
constexpr const wchar_t* kCopiedKeys[] = {L"SOFTWARE\\Microsoft\\Cryptography\\Defaults"};

void MakeRegistry(const std::wstring& path)
{
    RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
    const RegistryKey root = RegistryKey::Create(HKEY_CURRENT_USER, path.c_str(), KEY_ALL_ACCESS);
    for (const wchar_t* key : kCopiedKeys) {
        RegCopyTreeW(HKEY_LOCAL_MACHINE, key, RegistryKey::Create(root.Get(), key, KEY_ALL_ACCESS).Get());
    }
    ASSERT_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, root.Get()), ERROR_SUCCESS);
    SetEnvironmentVariableW(L"ORVANE_TEST_REGISTRY", path.c_str());

    RegistryKey::Create(HKEY_LOCAL_MACHINE, kSettingsKey, KEY_READ);
    SetDword(kCurrentVersionKey, L"InstallDate", GetCurrentProcessId());
    SetString(kCurrentVersionKey, L"SystemRoot", L"C:\\windows");
}

// Makes the system open the handles that nearly every test would, to spare those tests their second run.
void WarmUp()
{
    wchar_t folder[MAX_PATH];
    SHGetFolderPathW(nullptr, CSIDL_SYSTEM, nullptr, SHGFP_TYPE_CURRENT, folder);
    RegistryKey::Open(HKEY_CURRENT_USER, L"Software", KEY_READ);
    RegistryKey::Open(HKEY_LOCAL_MACHINE, L"Software", KEY_READ);
}

} // namespace

SandboxTest::SandboxTest() : m_handlesAtStart(CountHandles())
{
    const std::wstring name = L"orvane-test-" + std::to_wstring(GetCurrentProcessId());
    m_registryPath = L"Software\\" + name;
    MakeRegistry(m_registryPath);

    m_scratch = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(m_scratch);
    std::filesystem::create_directories(m_scratch);
}

SandboxTest::~SandboxTest()
{
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    RegDeleteTreeW(HKEY_CURRENT_USER, m_registryPath.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(m_scratch, ignored);

    // The override replaced the system's cached handle of the real root; this brings it back.
    RegistryKey::Open(HKEY_LOCAL_MACHINE, L"Software", KEY_READ);
    const size_t handles = CountHandles();
    if (g_secondRun) {
        EXPECT_LE(handles, m_handlesAtStart) << "handles leaked";
    } else if (handles > m_handlesAtStart) {
        const testing::TestInfo& test = *testing::UnitTest::GetInstance()->current_test_info();
        g_suspects += std::string(test.test_suite_name()) + '.' + test.name() + ':';
    }
}

int RunTests()
{
    if (!GTEST_FLAG_GET(list_tests)) {
        WarmUp();
    }
    const int result = RUN_ALL_TESTS();
    if (result != 0 || g_suspects.empty()) {
        return result;
    }
    g_secondRun = true;
    GTEST_FLAG_SET(filter, g_suspects);
    return RUN_ALL_TESTS();
}

size_t CountHandles()
{
    // Under Wine GetProcessHandleCount always says 0, and listing the system's handles crashes its server when another
    // process is just being created. So each value is tried; they are given out from the lowest up.
    constexpr uintptr_t kHandleStep = 4;
    constexpr size_t kLongestGap = 400;

    size_t count = 0;
    for (uintptr_t value = kHandleStep, gap = 0; gap < kLongestGap; value += kHandleStep) {
        DWORD flags = 0;
        const bool isOpen = GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags);
        count += isOpen;
        gap = isOpen ? 0 : gap + 1;
    }
    return count;
}

void SetValue(const wchar_t* key, const wchar_t* name, DWORD type, const void* data, size_t size)
{
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, key, name, type, data, static_cast<DWORD>(size)), ERROR_SUCCESS);
}

void SetDword(const wchar_t* key, const wchar_t* name, DWORD value)
{
    SetValue(key, name, REG_DWORD, &value, sizeof(value));
}

void SetString(const wchar_t* key, const wchar_t* name, const std::wstring& value)
{
    SetValue(key, name, REG_SZ, value.c_str(), (value.size() + 1) * sizeof(wchar_t));
}

void DeleteValue(const wchar_t* key, const wchar_t* name)
{
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, key, name);
}

std::optional<DWORD> GetDword(const wchar_t* key, const wchar_t* name)
{
    return RegistryKey::Open(HKEY_LOCAL_MACHINE, key, KEY_READ).ReadTypedDword(name);
}

std::optional<std::wstring> GetString(const wchar_t* key, const wchar_t* name)
{
    return RegistryKey::Open(HKEY_LOCAL_MACHINE, key, KEY_READ).ReadString(name);
}

sim::Bytes ReadBytes(const std::filesystem::path& file)
{
    std::error_code missing;
    const uintmax_t size = std::filesystem::file_size(file, missing);
    sim::Bytes content(missing ? 0 : size);
    std::ifstream(file, std::ios::binary).read(reinterpret_cast<char*>(content.data()), std::ssize(content));
    return content;
}

void WriteBytes(const std::filesystem::path& file, const sim::Bytes& content)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(content.data()), std::ssize(content));
}

bool Eventually(const std::function<bool()>& condition, DWORD timeoutMs)
{
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while (!condition()) {
        if (GetTickCount64() > deadline) {
            return false;
        }
        Sleep(2);
    }
    return true;
}

MachineLock::MachineLock(const std::wstring& name)
    : m_mutex(CreateMutexW(nullptr, FALSE, (L"Global\\orvane-test-" + name).c_str()))
{
    WaitForSingleObject(m_mutex.Get(), INFINITE);
}

FencedBuffer::FencedBuffer(size_t capacity)
{
    constexpr size_t kPage = 4096;
    const size_t usable = (capacity / kPage + 1) * kPage;
    m_base = static_cast<uint8_t*>(VirtualAlloc(nullptr, usable + kPage, MEM_RESERVE, PAGE_NOACCESS));
    VirtualAlloc(m_base, usable, MEM_COMMIT, PAGE_READWRITE);
    m_fence = m_base + usable;
}

void* FencedBuffer::Place(const void* data, size_t size)
{
    std::copy_n(static_cast<const uint8_t*>(data), size, m_fence - size);
    return m_fence - size;
}

} // namespace orvane::test
