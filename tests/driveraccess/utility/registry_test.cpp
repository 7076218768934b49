#include "foundation/registry_key.h"
#include "tests/driveraccess/utility/utility_test.h"

namespace orvane::test {
namespace {

sim::Bytes BytesOf(std::wstring_view text)
{
    return sim::CopyOf(text.data(), text.size() * sizeof(wchar_t));
}

using namespace std::string_view_literals;

// The driver knows nothing of the stand-in for HKEY_LOCAL_MACHINE, so the tests reach their key as the current user's.
class UtilityRegistry : public ConnectedUtilityTest {
protected:
    [[nodiscard]] HKEY Key() const { return m_key.Get(); }

    void Store(const wchar_t* name, DWORD type, const sim::Bytes& data)
    {
        kSetValue(Key(), name, 0, REG_BINARY, data.data(), static_cast<DWORD>(data.size()));
        // Neither Windows nor the library would store a string without its terminator.
        for (const uint32_t code : {11003, 11004}) {
            Device().Tamper(code, [type](void* record) { sim::Poke(sim::Peek<void*>(record, 96), 4, type); });
        }
    }

    void CreateWithClass(const wchar_t* name, std::wstring keyClass) const
    {
        UniqueKey key;
        RegCreateKeyExW(Key(), name, 0, keyClass.data(), 0, KEY_READ, nullptr, key.Put(), nullptr);
    }

    static std::wstring SandboxPath()
    {
        wchar_t path[MAX_PATH];
        return {path, GetEnvironmentVariableW(L"ORVANE_TEST_REGISTRY", path, MAX_PATH)};
    }

    static LSTATUS CountSubkeys(HKEY key)
    {
        DWORD count = 0;
        return kQueryKey(key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr);
    }

    const std::wstring m_path = SandboxPath() + L"\\Utility";
    const RegistryKey m_key = RegistryKey::Create(HKEY_CURRENT_USER, m_path.c_str(), KEY_ALL_ACCESS);
};

TEST_F(UtilityRegistry, MissingIntermediateKeysAreCreatedFromTheLeft)
{
    UniqueKey key;
    DWORD disposition = 0;
    SECURITY_ATTRIBUTES security = {sizeof(security)};
    const auto create = [&](HKEY root, const wchar_t* subkey) {
        return kCreateKey(root, subkey, 0, nullptr, REG_OPTION_VOLATILE, KEY_READ, &security, key.Put(), &disposition);
    };

    EXPECT_EQ(create(Key(), L"A\\B\\C\\"), 0);
    EXPECT_EQ(disposition, DWORD{REG_CREATED_NEW_KEY});
    std::vector<std::wstring> names;
    std::ranges::transform(Device().Requests(), std::back_inserter(names), &sim::UtilityDevice::Request::name);
    EXPECT_THAT(names, testing::ElementsAre(L"A\\B\\C\\", L"A", L"A\\B", L"A\\B\\C\\"));
    EXPECT_EQ((Sent<std::array<uint32_t, 8>>(11000, 32)), (std::array<uint32_t, 8>{1, 1, 0x20019, 0, 0, 1, 12, 612}));
    EXPECT_EQ(Sent<void*>(11000, 72), &security);
    EXPECT_EQ(std::pair(SentDistance(11000, 88), SentDistance(11000, 80)), std::pair(uintptr_t{144}, uintptr_t{160}));

    EXPECT_EQ(create(HKEY_CURRENT_USER, (m_path + L"\\A\\B\\C").c_str()), 0);
    EXPECT_EQ(disposition, DWORD{REG_OPENED_EXISTING_KEY});

    Device().TakeCodes();
    Device().Refuse(11000, 0xC0000034);
    EXPECT_EQ(create(Key(), L"X\\Y\\Z"), 2);
    EXPECT_EQ(Device().TakeCodes().size(), 2u);
}

TEST_F(UtilityRegistry, PredefinedKeysAreOpenedByTheirKernelPaths)
{
    const std::pair<HKEY, const wchar_t*> cases[] = {
        {HKEY_CLASSES_ROOT, LR"(\Registry\Machine\Software\Classes\x)"},
        {HKEY_LOCAL_MACHINE, LR"(\Registry\Machine\x)"},
        {HKEY_USERS, LR"(\Registry\User\x)"},
        {HKEY_CURRENT_CONFIG, LR"(\Registry\Machine\System\CurrentControlSet\Hardware Profiles\Current\x)"},
    };
    for (const auto& [root, path] : cases) {
        UniqueKey key;
        EXPECT_EQ(kOpenKey(root, L"x", 8, KEY_READ, key.Put()), 2);
        EXPECT_EQ(Device().Last(11010).name, path);
        EXPECT_EQ(Sent<HKEY>(11010, 16), root);
        EXPECT_EQ(Sent<uint64_t>(11010, 32), 0u) << "neither options nor relative";
    }
}

TEST_F(UtilityRegistry, ACachedRootStaysOpenAndAnyOtherIsOpenedForTheOneRequest)
{
    const size_t handles = CountHandles();
    for (const HKEY root : {HKEY_LOCAL_MACHINE, HKEY_USERS, HKEY_CLASSES_ROOT, HKEY_LOCAL_MACHINE, Key()}) {
        EXPECT_EQ(CountSubkeys(root), 0);
        EXPECT_EQ(kDeleteValue(root, L"no such value"), 2);
        EXPECT_EQ(Device().TakeCodes(), (Codes{11008, 11006}));
    }
    EXPECT_EQ(CountSubkeys(HKEY_CURRENT_USER), 0);
    EXPECT_EQ(kDeleteValue(HKEY_CURRENT_USER, L"no such value"), 2);
    EXPECT_EQ(Sent(11010, 40), 0x20006u);
    EXPECT_EQ(Device().TakeCodes(), (Codes{11010, 11008, 11010, 11006}));
    EXPECT_EQ(CountHandles(), handles);

    Device().Refuse(11010, kAccessDenied);
    Start();
    EXPECT_EQ(CountSubkeys(HKEY_USERS), 6);
    Device().Behave();
    EXPECT_EQ(CountSubkeys(HKEY_USERS), 0);
}

TEST_F(UtilityRegistry, KeysAndValuesAreDeleted)
{
    CreateWithClass(L"sub", L"");
    RegSetValueExW(Key(), nullptr, 0, REG_BINARY, nullptr, 0);
    EXPECT_EQ(kDeleteKey(Key(), L"sub"), 0);
    EXPECT_EQ(Sent(11010, 40), 0x10000u);
    EXPECT_EQ(kDeleteKey(Key(), L"sub"), 2);
    EXPECT_EQ(kDeleteValue(Key(), nullptr), 0);
    EXPECT_EQ(kDeleteValue(Key(), L""), 2);
}

TEST_F(UtilityRegistry, ReadingGivesWhatWindowsGives)
{
    CreateWithClass(L"first", L"its class");
    CreateWithClass(L"second key", L"");
    const sim::Bytes blob(300, 9);
    m_key.Set(L"text", REG_SZ, L"hello", 12);
    m_key.Set(L"a blob", REG_BINARY, blob.data(), blob.size());
    m_key.Set(nullptr, REG_NONE, nullptr, 0);

    const auto subkey = [&](auto enumerate, DWORD index) {
        wchar_t name[11] = L"", keyClass[10] = L"";
        DWORD nameChars = 11, classChars = 10;
        FILETIME time = {};
        const LSTATUS error = enumerate(Key(), index, name, &nameChars, nullptr, keyClass, &classChars, &time);
        return std::tuple(error, std::wstring(name), nameChars, std::wstring(keyClass), classChars, time.dwLowDateTime);
    };
    const auto value = [&](auto enumerate, DWORD index) {
        wchar_t name[7] = L"";
        sim::Bytes data(300);
        DWORD nameChars = 7, type = 99, bytes = 300;
        const LSTATUS error = enumerate(Key(), index, name, &nameChars, nullptr, &type, data.data(), &bytes);
        return std::tuple(error, std::wstring(name), nameChars, type, data, bytes);
    };
    for (DWORD index = 0; index < 4; ++index) {
        EXPECT_EQ(subkey(kEnumKey, index), subkey(RegEnumKeyExW, index));
        EXPECT_EQ(value(kEnumValue, index), value(RegEnumValueW, index));
    }

    const auto query = [&](auto queryValue, const wchar_t* name, DWORD bytes) {
        sim::Bytes data(bytes);
        DWORD type = 99;
        const LSTATUS error = queryValue(Key(), name, nullptr, &type, bytes != 0 ? data.data() : nullptr, &bytes);
        return error == 2 ? std::tuple(error, 0ul, 0ul, data) : std::tuple(error, type, bytes, error ? blob : data);
    };
    for (const wchar_t* name : std::initializer_list<const wchar_t*>{L"text", L"a blob", L"missing", nullptr}) {
        for (const DWORD bytes : {0, 12, 299, 300}) {
            EXPECT_EQ(query(kQueryValue, name, bytes), query(RegQueryValueExW, name, bytes)) << name << ' ' << bytes;
        }
    }

    const auto information = [&](auto queryKey) {
        std::array<DWORD, 7> n = {};
        FILETIME time = {};
        EXPECT_EQ(queryKey(Key(), nullptr, &n[0], nullptr, &n[1], &n[2], &n[3], &n[4], &n[5], &n[6], nullptr, &time),
                  0);
        return std::pair(n, time.dwLowDateTime);
    };
    EXPECT_EQ(information(kQueryKey), information(RegQueryInfoKeyW));
}

TEST_F(UtilityRegistry, AnOutputThatIsTooSmallLearnsWhatIsNeeded)
{
    CreateWithClass(L"first", L"abc");
    m_key.Set(L"value", REG_BINARY, "12345678", 8);
    wchar_t name[8];
    wchar_t keyClass[8];
    BYTE data[8];

    for (auto [nameChars, classChars] : {std::pair(5ul, 4ul), {6, 3}}) {
        EXPECT_EQ(kEnumKey(Key(), 0, name, &nameChars, nullptr, keyClass, &classChars, nullptr), 234);
        EXPECT_EQ(std::pair(nameChars, classChars), std::pair(5ul, 3ul));
    }
    for (auto [nameChars, bytes] : {std::pair(5ul, 8ul), {6, 7}}) {
        EXPECT_EQ(kEnumValue(Key(), 0, name, &nameChars, nullptr, nullptr, data, &bytes), 234);
        EXPECT_EQ(std::pair(nameChars, bytes), std::pair(5ul, 8ul));
    }

    // The reply about a key has room for two characters of its class. Wine cuts the length to that; Windows does not.
    const auto classOf = [&](uint32_t classBytes) {
        Device().Tamper(11008, [=](void* record) {
            sim::Poke(sim::Peek<void*>(record, 96), 16, classBytes);
            sim::Poke(record, 68, 120);
        });
        DWORD chars = 8, security = 0;
        const LSTATUS error = kQueryKey(RegistryKey::Open(Key(), L"first", KEY_READ).Get(), keyClass, &chars, nullptr,
                                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &security, nullptr);
        return std::tuple(error, std::wstring(keyClass), chars, security);
    };
    EXPECT_EQ(classOf(6), std::tuple(234, L"", 3u, 120u));
    EXPECT_EQ(classOf(4), std::tuple(0, L"ab", 2u, 120u));
}

TEST_F(UtilityRegistry, AStringIsReadWithATerminatorWhereThereIsRoom)
{
    const std::tuple<DWORD, DWORD, std::wstring_view> cases[] = {
        {REG_SZ, 4, L"ab\x101\x101"},      {REG_SZ, 5, L"ab\x101\x101"},     {REG_EXPAND_SZ, 6, L"ab\0\x101"sv},
        {REG_MULTI_SZ, 8, L"ab\0\x101"sv}, {REG_BINARY, 8, L"ab\x101\x101"},
    };
    for (const auto& [type, capacity, expected] : cases) {
        Store(L"v", type, BytesOf(L"ab"));
        sim::Bytes queried(8, 1), enumerated(8, 1);
        wchar_t name[2];
        DWORD bytes = capacity, nameChars = 2;
        EXPECT_EQ(kQueryValue(Key(), L"v", nullptr, nullptr, queried.data(), &bytes), 0);
        EXPECT_EQ(std::exchange(bytes, capacity), 4u);
        EXPECT_EQ(kEnumValue(Key(), 0, name, &nameChars, nullptr, nullptr, enumerated.data(), &bytes), 0);
        EXPECT_EQ(queried, BytesOf(expected)) << type << ' ' << capacity;
        EXPECT_EQ(enumerated, queried);
    }
}

TEST_F(UtilityRegistry, AStringIsStoredWithTheTerminatorsThatItLacks)
{
    const std::tuple<DWORD, std::wstring_view, std::wstring_view> cases[] = {
        {REG_SZ, L"a", L"a\0"sv},
        {REG_EXPAND_SZ, L"\x100", L"\x100\0"sv},
        {REG_SZ, L"a\0"sv, L"a\0"sv},
        {REG_SZ, L"", L""},
        {REG_MULTI_SZ, L"a", L"a\0\0"sv},
        {REG_MULTI_SZ, L"a\0"sv, L"a\0\0"sv},
        {REG_MULTI_SZ, L"a\0\0"sv, L"a\0\0"sv},
        {REG_MULTI_SZ, L"\0"sv, L"\0"sv},
        {REG_BINARY, L"a", L"a"},
    };
    FencedBuffer fenced(16);
    for (const auto& [type, given, expected] : cases) {
        const auto* data = given.empty() ? nullptr : static_cast<BYTE*>(fenced.Place(BytesOf(given)));
        EXPECT_EQ(kSetValue(Key(), L"v", 0, type, data, static_cast<DWORD>(2 * given.size())), 0);
        EXPECT_NE(Sent<void*>(11009, 96), nullptr);

        sim::Bytes stored(16);
        DWORD storedType = 0, bytes = 16;
        m_key.Query(L"v", &storedType, stored.data(), &bytes);
        stored.resize(bytes);
        EXPECT_EQ(std::pair(storedType, stored), std::pair(type, BytesOf(expected)));
    }
}

TEST_F(UtilityRegistry, AnOffsetOutsideTheReplyIsNotFollowed)
{
    CreateWithClass(L"k", L"class");
    m_key.Set(L"v", REG_BINARY, "12345678", 8);
    for (const int distanceFromEnd : {4, -0x10000000, 0x1000}) {
        for (const auto& [code, field] : {std::pair(11002u, 12u), {11003, 8}, {11004, 8}}) {
            Device().Tamper(code, [=](void* record) {
                sim::Poke(sim::Peek<void*>(record, 96), field, sim::Peek<int>(record, 60) - distanceFromEnd);
            });
        }
        wchar_t name[8];
        wchar_t keyClass[8];
        BYTE data[8];
        DWORD sizes[] = {8, 8, 8, 8, 8};
        EXPECT_EQ(kEnumKey(Key(), 0, name, &sizes[0], nullptr, keyClass, &sizes[1], nullptr), 234);
        EXPECT_EQ(kEnumValue(Key(), 0, name, &sizes[2], nullptr, nullptr, data, &sizes[3]), 234);
        EXPECT_EQ(kQueryValue(Key(), L"v", nullptr, nullptr, data, &sizes[4]), 234);
    }
}

TEST_F(UtilityRegistry, FailuresAreReturnedAndTheLastErrorIsLeftAlone)
{
    HKEY key = nullptr;
    wchar_t name[4];
    BYTE data[2] = {1, 1};
    DWORD zero = 0, two = 2, huge = 0xFFFFFFFF;
    SetLastError(1234);

    EXPECT_EQ(kOpenKey(nullptr, L"a", 0, KEY_READ, &key), 6);
    EXPECT_EQ(kDeleteValue(static_cast<HKEY>(INVALID_HANDLE_VALUE), L"a"), 6);
    EXPECT_EQ(kOpenKey(Key(), L"a", 0, KEY_READ, nullptr), 87);
    EXPECT_EQ(kCreateKey(Key(), nullptr, 0, nullptr, 0, KEY_READ, nullptr, nullptr, nullptr), 87);
    EXPECT_EQ(kCreateKey(Key(), nullptr, 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr), 1010);
    EXPECT_EQ(kDeleteKey(Key(), L""), 87);
    EXPECT_EQ(kEnumKey(Key(), 0, nullptr, &two, nullptr, nullptr, nullptr, nullptr), 234);
    EXPECT_EQ(kEnumKey(Key(), 0, name, &zero, nullptr, nullptr, nullptr, nullptr), 87);
    EXPECT_EQ(kEnumValue(Key(), 0, nullptr, &two, nullptr, nullptr, nullptr, nullptr), 87);
    EXPECT_EQ(kEnumValue(Key(), 0, name, &two, nullptr, nullptr, data, &zero), 234);
    EXPECT_EQ(kQueryValue(Key(), L"a", nullptr, nullptr, data, nullptr), 234);
    EXPECT_EQ(kQueryValue(Key(), L"a", nullptr, nullptr, data, &huge), 14);
    EXPECT_EQ(kSetValue(Key(), L"a", 0, REG_SZ, nullptr, 2), 87);
    Heap().FailAllocation(1);
    EXPECT_EQ(kSetValue(Key(), L"a", 0, REG_SZ, data, 2), 8);
    Heap().FailAllocation(1);
    EXPECT_EQ(kOpenKey(Key(), L"a", 0, KEY_READ, &key), 14);
    EXPECT_EQ(Device().TakeCodes(), Codes{});

    Device().FailCall(11008, ERROR_GEN_FAILURE);
    EXPECT_EQ(CountSubkeys(Key()), 31);
    EXPECT_EQ(kSetValue(Key(), L"a", 0, REG_SZ, data, 2), 0);
    EXPECT_EQ(GetLastError(), 1234u);
}

} // namespace
} // namespace orvane::test
