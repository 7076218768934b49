#include "tests/driveraccess/utility/utility_test.h"

namespace orvane::test {
namespace {

using UtilityConnection = UtilityTest;

TEST_F(UtilityConnection, TheFirstStartOpensItAndTheLastStopLeavesNothingBehind)
{
    EXPECT_FALSE(kStop());
    Start();
    ASSERT_TRUE(kStop());
    const size_t handles = CountHandles();

    ASSERT_TRUE(kStart());
    sim::Bytes startUp(40);
    sim::Poke(startUp, 0, 50016);
    sim::Poke(startUp, 8, 40);
    EXPECT_EQ(Device().Last(50016).record, startUp);
    EXPECT_EQ(Sent(50037, 8), 4u);

    std::vector<std::pair<std::wstring, uint32_t>> roots;
    for (const auto& request : std::span(Device().Requests()).subspan(2)) {
        roots.emplace_back(request.name, sim::Peek<uint32_t>(request.record, 40));
    }
    const std::wstring users = L"\\Registry\\User\\";
    const std::wstring machine = L"\\Registry\\Machine\\";
    const std::wstring classes = machine + L"Software\\Classes\\";
    const decltype(roots) expected = {{users, 0x20006}, {classes, 0x20006}, {machine, 0x20006},
                                      {users, 0x20019}, {classes, 0x20019}, {machine, 0x20019}};
    EXPECT_EQ(roots, expected);
    EXPECT_EQ(Device().TakeCodes(), (Codes{50016, 50037, 11010, 11010, 11010, 11010, 11010, 11010}));

    EXPECT_TRUE(kStart());
    EXPECT_TRUE(kStop());
    EXPECT_TRUE(Device().IsOpen());
    EXPECT_TRUE(kStop());
    EXPECT_FALSE(Device().IsOpen());
    EXPECT_FALSE(kStop());
    EXPECT_EQ(Device().TakeCodes(), Codes{});
    EXPECT_EQ(CountHandles(), handles);
}

TEST_F(UtilityConnection, AFailedStartTellsWhyAndHoldsNoReference)
{
    const auto expectFailure = [this](DWORD error) {
        EXPECT_EQ(ErrorOf(kStart()), error);
        EXPECT_FALSE(Device().IsOpen());
        EXPECT_FALSE(kStop());
    };
    {
        const SIM_REDIRECT(GetProcAddress) findNothing(Module(), [](HMODULE, LPCSTR) { return FARPROC{}; });
        expectFailure(1114);
    }
    Device().FailCall(50016, ERROR_GEN_FAILURE);
    expectFailure(ERROR_GEN_FAILURE);
    Device().Refuse(50016, 0xC0000058);
    expectFailure(1305);
    Device().Refuse(50016, kAccessDenied);
    expectFailure(ERROR_ACCESS_DENIED);

    Device().openError = ERROR_FILE_NOT_FOUND;
    SetDword(kServiceKey, L"DRIVER_STATUS", 2);
    expectFailure(ERROR_FILE_NOT_FOUND);
    SetDword(kServiceKey, L"DRIVER_STATUS", 1);
    expectFailure(629);
}

TEST_F(UtilityConnection, TheMailslotTakesTheLowestFreeNumberAndIsNotRequired)
{
    std::vector<std::wstring> names;
    size_t taken = 2;
    const SIM_REDIRECT(CreateMailslotW) create(Module(), [&](LPCWSTR name, DWORD size, DWORD timeout, auto*) {
        EXPECT_EQ(std::pair(size, timeout), std::pair(1024ul, 0ul));
        names.emplace_back(name);
        return names.size() > taken ? CreateEventW(nullptr, FALSE, FALSE, nullptr) : INVALID_HANDLE_VALUE;
    });

    Start();
    EXPECT_EQ(names.size(), 3u);
    EXPECT_EQ(names.back(), L"\\\\.\\mailslot\\derure_INSTANCE2");

    names.clear();
    taken = 99;
    Start();
    EXPECT_EQ(names.back(), L"\\\\.\\mailslot\\derure_INSTANCE15");
}

TEST_F(UtilityConnection, OnlyTheNumber64SwitchesToThePlainApi)
{
    const auto expectStart = [this](DWORD lastError, uint32_t openCode) {
        EXPECT_TRUE(kStart());
        EXPECT_EQ(GetLastError(), lastError);
        Device().TakeCodes();
        kOpenOnDrive(L"C:\\missing", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(Device().TakeCodes(), Codes{openCode});
        kStop();
    };
    expectStart(ERROR_FILE_NOT_FOUND, 10004);
    SetDword(kServiceKey, L"Irp_Flag", 64);
    expectStart(ERROR_SUCCESS, 10003);
    SetDword(kServiceKey, L"Irp_Flag", 65);
    expectStart(ERROR_SUCCESS, 10004);
    SetString(kServiceKey, L"Irp_Flag", L"@");
    expectStart(1015, 10004);
}

TEST_F(UtilityConnection, WhileItIsClosedEveryOperationIsNotReady)
{
    // No operation gets as far as its arguments, so one signature serves them all.
    const auto call = [](int number) {
        using Any = int(void*, void*, void*, void*, void*, void*, void*, void*, void*, void*, void*, void*);
        static uint64_t p[200];
        SetLastError(0);
        return Ordinal<Any>{number}(p, p, p, p, p, p, p, p, p, p, p, p);
    };

    Start(true);
    kStop();
    for (const int number : {33, 35, 38, 39, 69, 51, 52, 57, 61, 65, 84}) {
        EXPECT_EQ(call(number), -1) << number;
        EXPECT_EQ(GetLastError(), 21u) << number;
    }
    for (const int number : {34, 36, 37, 53, 54, 56, 58, 59, 62, 63, 66, 67, 70, 71,
                             73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 86, 87, 99}) {
        EXPECT_EQ(call(number), 0) << number;
        EXPECT_EQ(GetLastError(), 21u) << number;
    }
    for (int number = 41; number <= 49; ++number) {
        EXPECT_EQ(call(number), 21) << number;
        EXPECT_EQ(GetLastError(), 0u) << number;
    }

    EXPECT_TRUE(kClose(CreateEventW(nullptr, FALSE, FALSE, nullptr)));
    EXPECT_TRUE(kCloseWithOplock(CreateEventW(nullptr, FALSE, FALSE, nullptr)));
    HKEY key = nullptr;
    RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, &key);
    EXPECT_EQ(kCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(Device().TakeCodes(), Codes{});
}

TEST_F(UtilityConnection, AClientLinksByNameToWhatTheDllExportsByOrdinalOnly)
{
    EXPECT_EQ(GetProcAddress(Module(), "QNCL_Initialize"), nullptr);

    const UniqueModule client(LoadLibraryW(ORVANE_BUILD_DIR L"\\sim\\utility_client\\utility_client.dll"));
    int64_t (*sizeOfFile)(const uint16_t*) = nullptr; // which is what wchar_t means in C
    ASSERT_TRUE(BindFunction(client.Get(), "SizeOfFile", sizeOfFile));
    EXPECT_EQ(sizeOfFile(reinterpret_cast<const uint16_t*>(MakeFile(L"a").c_str())), 3);
}

using UtilityObjects = ConnectedUtilityTest;

TEST_F(UtilityObjects, ProcessesAndThreadsAreOpenedThroughTheDriver)
{
    const UniqueHandle process(kOpenProcess(PROCESS_QUERY_INFORMATION, TRUE, GetCurrentProcessId()));
    EXPECT_EQ(GetProcessId(process.Get()), GetCurrentProcessId());
    EXPECT_EQ(Sent(12002, 52), 1u);
    const UniqueHandle thread(kOpenThread(THREAD_QUERY_INFORMATION, 0x100, GetCurrentThreadId()));
    EXPECT_EQ(GetThreadId(thread.Get()), GetCurrentThreadId());
    EXPECT_EQ(Sent(12003, 52), 0u);

    const auto errorOfOpen = [] { return ErrorOf(kOpenProcess(SYNCHRONIZE, FALSE, 4) != nullptr); };
    Device().Refuse(12002, kAccessDenied);
    EXPECT_EQ(errorOfOpen(), 5u);
    Device().FailCall(12002, ERROR_GEN_FAILURE);
    EXPECT_EQ(errorOfOpen(), 31u);
    Device().Refuse(12002, 0x103); // not negative, but no handle either
    EXPECT_EQ(errorOfOpen(), 997u);
}

TEST_F(UtilityObjects, ValuesReachTheDriverInTheirFields)
{
    EXPECT_TRUE(kObjectRequest(0x7'0000'0064, 9));
    sim::Bytes expected(72);
    sim::Poke(expected, 0, std::array<uint32_t, 5>{12000, 9, 8, 0, 4});
    EXPECT_EQ(Device().Last(12000).record, expected);
    EXPECT_TRUE(kSendValue(0x1234'5678'9ABC));
    EXPECT_EQ(Sent<uint64_t>(50033, 32), 0x1234'5678'9ABCu);

    EXPECT_EQ(ErrorOf(kObjectRequest(0, 9)), 6u);
    EXPECT_EQ(ErrorOf(kSendValue(0)), 87u);
    Device().Refuse(12000, kAccessDenied);
    EXPECT_EQ(ErrorOf(kObjectRequest(1, 9)), 5u);

    // Only the first of the two puts up with a positive status.
    Device().Refuse(12000, 0x103);
    Device().Refuse(50033, 0x103);
    EXPECT_TRUE(kObjectRequest(1, 9));
    EXPECT_EQ(ErrorOf(kSendValue(1)), 997u);
}

} // namespace
} // namespace orvane::test
