#include "tests/driveraccess/utility/utility_test.h"

namespace orvane::test {
namespace {

UniqueHandle OpenForBoth(const std::wstring& path)
{
    return UniqueHandle(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
}

// With the plain-API flag clear and set.
class UtilityFileInEitherMode : public UtilityTest, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override { Start(GetParam()); }

    void ExpectCodes(const Codes& usual, const Codes& plain)
    {
        EXPECT_EQ(Device().TakeCodes(), GetParam() ? plain : usual);
    }
};
INSTANTIATE_TEST_SUITE_P(, UtilityFileInEitherMode, testing::Bool());

TEST_P(UtilityFileInEitherMode, WhatIsWrittenIsReadBack)
{
    const UniqueHandle file = OpenForBoth(MakeFile(L"a", {}));
    DWORD count = 0;
    int64_t number = 0;
    char text[16] = "";

    EXPECT_TRUE(kWrite(file.Get(), "0123456789", 10, &count, nullptr));
    EXPECT_EQ(count, 10u);
    EXPECT_TRUE(kGetSize(file.Get(), &number));
    EXPECT_EQ(number, 10);
    EXPECT_TRUE(kSeek(file.Get(), -7, nullptr, FILE_END));
    EXPECT_TRUE(kRead(file.Get(), text, 2, &count, nullptr));
    EXPECT_TRUE(kRead2(file.Get(), text + 2, 12, &count, nullptr));
    EXPECT_EQ(count, 5u);
    EXPECT_STREQ(text, "3456789");
    EXPECT_TRUE(kSeek(file.Get(), 0x2'8000'0000, &number, FILE_CURRENT));
    EXPECT_EQ(number, 0x2'8000'000A);
    ExpectCodes({10015, 10007, 10008, 10005, 10011, 10008}, {});
}

TEST_P(UtilityFileInEitherMode, InformationIsSetAndQueried)
{
    constexpr DWORD kStandardInformation = 5;
    constexpr DWORD kEndOfFileInformation = 20;

    const UniqueHandle file = OpenForBoth(MakeFile(L"a"));
    const int64_t size = 77;
    EXPECT_TRUE(kSetInformation(file.Get(), &size, sizeof(size), kEndOfFileInformation));
    for (const auto query : {kQueryInformation, kQueryInformation2}) {
        FILE_STANDARD_INFO info = {};
        EXPECT_TRUE(query(file.Get(), &info, sizeof(info), kStandardInformation));
        EXPECT_EQ(info.EndOfFile.QuadPart, size);
    }
    EXPECT_EQ(SentDistance(10017, 88), 112u);
    EXPECT_EQ(SentDistance(10016, 88), 112u);
    ExpectCodes({10017, 10016, 10013}, {10017, 10016, 10016});
}

TEST_P(UtilityFileInEitherMode, AFileIsDeleted)
{
    const std::wstring path = MakeFile(L"a");
    EXPECT_TRUE(kDelete(path.c_str()));
    EXPECT_FALSE(std::filesystem::exists(path));
    ExpectCodes({10004, 10006}, {10003});

    EXPECT_EQ(ErrorOf(kDelete(L"C:\\no\\such\\folder")), 2u);
    EXPECT_EQ(ErrorOf(kDelete(L"")), 87u);
}

TEST_P(UtilityFileInEitherMode, TheHeadOfAFileIsZeroedAndItsSizeKept)
{
    for (const size_t size : {0, 10, 4097}) {
        const std::wstring path = MakeFile(L"a", sim::Bytes(size, 7));
        sim::Bytes expected(std::min<size_t>(size, 4096), 0);
        expected.resize(size, 7);
        EXPECT_TRUE(kZeroHead(path.c_str()));
        EXPECT_EQ(ReadBytes(path), expected);
        ExpectCodes({10004, 10007, 10004}, {10003, 10003});
    }
}

using UtilityFile = ConnectedUtilityTest;

TEST_F(UtilityFile, BadArgumentsSendNothing)
{
    const UniqueHandle file = OpenForBoth(MakeFile(L"a"));
    char buffer[8];
    DWORD count = 0;
    int64_t size = 0;

    EXPECT_EQ(ErrorOf(kRead(nullptr, buffer, 1, &count, nullptr)), 6u);
    EXPECT_EQ(ErrorOf(kWrite(INVALID_HANDLE_VALUE, buffer, 1, &count, nullptr)), 6u);
    EXPECT_EQ(ErrorOf(kGetSize(nullptr, &size)), 6u);
    EXPECT_EQ(ErrorOf(kRead(file.Get(), buffer, 0, &count, nullptr)), 87u);
    EXPECT_EQ(ErrorOf(kRead(file.Get(), buffer, 3145729, &count, nullptr)), 87u);
    EXPECT_EQ(ErrorOf(kRead(file.Get(), nullptr, 1, &count, nullptr)), 87u);
    EXPECT_EQ(ErrorOf(kRead(file.Get(), buffer, 1, nullptr, nullptr)), 87u);
    EXPECT_EQ(ErrorOf(kSeek(file.Get(), 0, nullptr, 3)), 87u);
    EXPECT_EQ(ErrorOf(kGetSize(file.Get(), nullptr)), 87u);
    EXPECT_EQ(ErrorOf(kQueryInformation(file.Get(), buffer, 0, 5)), 87u);
    EXPECT_EQ(ErrorOf(kSetInformation(file.Get(), nullptr, 8, 20)), 87u);
    EXPECT_EQ(Device().TakeCodes(), Codes{});

    EXPECT_TRUE(kWrite(file.Get(), buffer, 0, nullptr, nullptr));
    EXPECT_EQ(Device().TakeCodes(), Codes{10015});
}

TEST_F(UtilityFile, TheDriversNumbersAreTakenWholeButNoCountExceedsTheBuffer)
{
    const UniqueHandle file = OpenForBoth(MakeFile(L"a"));
    Device().Tamper(10007, [](void* record) { sim::Poke(record, 36, std::array<uint32_t, 2>{5, 0x80000001}); });
    int64_t size = 0;
    EXPECT_TRUE(kGetSize(file.Get(), &size));
    EXPECT_EQ(size, 0x5'8000'0001);

    Device().Tamper(10005, [](void* record) { sim::Poke(record, 60, 1000); });
    char buffer[2];
    DWORD count = 0;
    EXPECT_TRUE(kRead(file.Get(), buffer, 2, &count, nullptr));
    EXPECT_EQ(count, 2u);
}

TEST_F(UtilityFile, TheReasonOfAFailureOutlastsTheCleanUp)
{
    const std::wstring path = MakeFile(L"a");
    Device().Refuse(10006, kAccessDenied);
    EXPECT_EQ(ErrorOf(kDelete(path.c_str())), 5u);
    Device().Refuse(10007, 0xC00000BB);
    EXPECT_EQ(ErrorOf(kZeroHead(path.c_str())), 50u);
    Device().FailCall(10007, ERROR_GEN_FAILURE);
    EXPECT_EQ(ErrorOf(kZeroHead(path.c_str())), 31u);
    EXPECT_EQ(ReadBytes(path), (sim::Bytes{1, 2, 3}));
}

// Every entry by its name, and the error that ended the search.
auto List(auto first, auto next, auto close, const std::wstring& pattern)
{
    std::map<std::wstring, std::pair<sim::Bytes, std::wstring>> entries;
    WIN32_FIND_DATAW data = {};
    const HANDLE find = first(pattern.c_str(), &data);
    for (bool found = find != INVALID_HANDLE_VALUE; found; found = next(find, &data)) {
        entries[data.cFileName] = {sim::CopyOf(&data, offsetof(WIN32_FIND_DATAW, dwReserved0)),
                                   data.cAlternateFileName};
    }
    const DWORD error = GetLastError();
    EXPECT_TRUE(find == INVALID_HANDLE_VALUE || close(find));

    // Listing a folder changes its own times.
    return std::tuple(entries.erase(L"."), entries.erase(L".."), entries, error);
}

TEST_P(UtilityFileInEitherMode, ASearchFindsWhatWindowsFinds)
{
    MakeFile(L"dir\\a1.txt");
    MakeFile(L"dir\\a rather long name.txt", sim::Bytes(999));
    MakeFile(L"dir\\without extension");

    for (const auto* pattern : {L"dir\\*.*", L"dir\\a*.txt", L"dir\\none*", L"dir\\", L"missing\\deeper\\*"}) {
        const std::wstring path = Scratch() / pattern;
        const auto expected = List(FindFirstFileW, FindNextFileW, FindClose, path);
        EXPECT_EQ(List(kFindFirst, kFindNext, kFindClose, path), expected) << pattern;
        EXPECT_EQ(List(kFindFirstOnDrive, kFindNextOnDrive, kFindClose, path), expected) << pattern;
    }

    Device().TakeCodes();
    List(kFindFirstOnDrive, kFindNextOnDrive, kFindClose, Scratch() / L"dir\\a1.txt");
    ExpectCodes({10009, 10010, 10002}, {10000, 10001, 10002});
}

using UtilityFind = ConnectedUtilityTest;

TEST_F(UtilityFind, TheRequestsCarryTheDirectoryThePatternAndTheirBuffers)
{
    const std::wstring folder = Scratch() / L"";
    List(kFindFirst, kFindNext, kFindClose, L"\\\\?\\" + folder + L"*.*");
    List(kFindFirstOnDrive, kFindNextOnDrive, kFindClose, folder + L"*");

    EXPECT_EQ(Device().Last(10000).name, L"\\??\\" + folder);
    EXPECT_EQ(Device().Last(10000).name2, L"*");
    EXPECT_EQ(Device().Last(10009).name, folder);
    EXPECT_EQ(std::pair(Sent(10000, 40), Sent(10009, 40)), std::pair(992u, 896u));
    EXPECT_EQ(SentDistance(10000, 16) - SentDistance(10000, 104), 94u);
    EXPECT_EQ(std::tuple(Sent(10001, 40), SentDistance(10001, 88), SentDistance(10001, 104)),
              std::tuple(696u, 112u, 128u));
    EXPECT_EQ(std::tuple(Sent(10010, 40), SentDistance(10010, 88), SentDistance(10010, 104)),
              std::tuple(696u, 0u, 112u));
}

TEST_F(UtilityFind, AReparsePointMovesTheWholeSearchToKernelPaths)
{
    Device().Refuse(10009, 0x104);
    WIN32_FIND_DATAW data = {.dwReserved1 = 7};
    const HANDLE find = kFindFirstOnDrive((Scratch() / L"*").c_str(), &data);
    EXPECT_TRUE(kFindNextOnDrive(find, &data));
    EXPECT_EQ(std::pair(data.dwReserved0, data.dwReserved1), std::pair(0xA000000Cul, 7ul));
    EXPECT_TRUE(kFindClose(find));
    EXPECT_EQ(Device().TakeCodes(), (Codes{10009, 10000, 10001, 10002}));
}

TEST_F(UtilityFind, FailuresHaveTheirOwnErrors)
{
    WIN32_FIND_DATAW data = {};
    EXPECT_EQ(ErrorOf(kFindFirst(nullptr, &data)), 87u);
    EXPECT_EQ(ErrorOf(kFindFirst(L"C:\\*", nullptr)), 87u);
    EXPECT_EQ(ErrorOf(kFindFirst(L"\\Windows\\*", &data)), 3u);
    EXPECT_EQ(ErrorOf(kFindFirstOnDrive(L"\\\\?\\C:\\*", &data)), 87u);
    EXPECT_EQ(ErrorOf(kFindFirstOnDrive(L"C:no backslash", &data)), 3u);
    EXPECT_EQ(ErrorOf(kFindNextOnDrive(&data, nullptr)), 87u);
    EXPECT_EQ(ErrorOf(kFindNext(INVALID_HANDLE_VALUE, &data)), 6u);
    Heap().FailAllocation(1);
    EXPECT_EQ(kFindFirst(L"C:\\*", &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(Device().TakeCodes(), Codes{});

    Device().Refuse(10009, 0xC0000033);
    EXPECT_EQ(ErrorOf(kFindFirstOnDrive(L"C:\\*", &data)), 3u);
    for (const uint32_t code : {10000, 10001, 10002}) {
        Device().FailCall(code, ERROR_GEN_FAILURE);
    }
    EXPECT_EQ(ErrorOf(kFindFirst(L"C:\\*", &data)), 1117u);
    EXPECT_EQ(ErrorOf(kFindNext(&data, &data)), 1117u);
    EXPECT_EQ(ErrorOf(kFindClose(&data)), 1117u);
}

TEST_F(UtilityFind, NamesAreCutToTheirFieldsWhateverLengthsTheDriverClaims)
{
    Device().Tamper(10000, [](void* record) { std::memset(sim::Peek<void*>(record, 104), 0xFF, 896); });
    FencedBuffer fenced(sizeof(WIN32_FIND_DATAW));
    auto* data = static_cast<WIN32_FIND_DATAW*>(fenced.Place(sim::Bytes(sizeof(WIN32_FIND_DATAW), 1)));
    EXPECT_TRUE(kFindClose(kFindFirst(L"C:\\*", data)));
    EXPECT_EQ(data->cFileName, std::wstring(259, L'\xFFFF'));
    EXPECT_EQ(data->cAlternateFileName, std::wstring(12, L'\xFFFF'));
}

} // namespace
} // namespace orvane::test
