#include "tests/driveraccess/utility/utility_test.h"

namespace orvane::test {
namespace {

class UtilityOpen : public ConnectedUtilityTest {
protected:
    // The error of an open, whose handle is closed again.
    static DWORD TryOpen(auto open, const wchar_t* path, DWORD access = GENERIC_READ, DWORD disposition = OPEN_EXISTING,
                         DWORD flags = 0)
    {
        const UniqueHandle file(open(path, access, FILE_SHARE_READ, nullptr, disposition, flags, nullptr));
        return ErrorOf(static_cast<bool>(file));
    }
};

TEST_F(UtilityOpen, EachDispositionDoesWhatItDoesForWindows)
{
    const std::filesystem::path path = Scratch() / L"file";
    const auto outcome = [&](auto open, DWORD disposition, bool exists) {
        std::filesystem::remove(path);
        if (exists) {
            MakeFile(L"file");
        }
        const DWORD error = TryOpen(open, path.c_str(), GENERIC_WRITE, disposition);
        return std::tuple(error, std::filesystem::exists(path), ReadBytes(path));
    };

    for (const OpenOrdinal open : {kOpen, kOpenWithOplock, kOpenOnDrive}) {
        for (const DWORD disposition : {0, CREATE_NEW, CREATE_ALWAYS, OPEN_EXISTING, OPEN_ALWAYS, 6}) {
            for (const bool exists : {false, true}) {
                EXPECT_EQ(outcome(open, disposition, exists), outcome(CreateFileW, disposition, exists))
                    << open.number << ' ' << disposition << ' ' << exists;
            }
        }
        EXPECT_EQ(outcome(open, TRUNCATE_EXISTING, true), outcome(CreateFileW, OPEN_EXISTING, true));
    }
}

TEST_F(UtilityOpen, FlagsBecomeNativeOptions)
{
    const struct {
        DWORD access, flags, options;
    } cases[] = {
        {GENERIC_READ, 0xFFFF, 0x60},
        {GENERIC_READ, FILE_FLAG_OVERLAPPED, 0x40},
        {GENERIC_READ, FILE_FLAG_WRITE_THROUGH | FILE_FLAG_RANDOM_ACCESS | FILE_FLAG_OPEN_NO_RECALL, 0x400862},
        {GENERIC_READ, FILE_FLAG_NO_BUFFERING | FILE_FLAG_DELETE_ON_CLOSE, 0x1068},
        {GENERIC_READ, FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, 0x200064},
        {GENERIC_READ, FILE_FLAG_BACKUP_SEMANTICS, 0x4020},
        {GENERIC_WRITE, FILE_FLAG_BACKUP_SEMANTICS, 0x420},
        {GENERIC_ALL, FILE_FLAG_BACKUP_SEMANTICS, 0x4420},
        {FILE_READ_DATA, FILE_FLAG_BACKUP_SEMANTICS, 0x20},
    };
    for (const auto& [open, code] : {std::pair(kOpen, 10003u), {kOpenWithOplock, 10018}, {kOpenOnDrive, 10004}}) {
        for (const auto& [access, flags, options] : cases) {
            TryOpen(open, L"C:\\missing", access, OPEN_EXISTING, flags);
            const bool waitable = code == 10004 || !(flags & FILE_FLAG_OVERLAPPED);
            const std::array<uint32_t, 6> expected = {1, access | (waitable ? 0x100080 : 0x80), 1,
                                                      1, options | (code == 10003 ? 0x100 : 0), flags & 0x7FA7};
            EXPECT_EQ((Sent<std::array<uint32_t, 6>>(code, 44)), expected) << code << ' ' << flags;
        }
        EXPECT_EQ(std::tuple(SentDistance(code, 96), SentDistance(code, 88), SentDistance(code, 80)),
                  std::tuple(112u, 128u, 144u));
    }
}

TEST_F(UtilityOpen, ThePathIsSentWithoutTrailingBlanksInABufferThatFitsIt)
{
    TryOpen(kOpen, L"C:\\a b  ");
    EXPECT_EQ(Device().Last(10003).name, L"\\??\\C:\\a b");
    EXPECT_EQ(Sent(10003, 32), 20u);

    const std::wstring usual = L"C:\\" + std::wstring(297, L'x');
    for (const auto& [path, size] : {std::pair(usual, 700u), {usual + L'x', 702}, {L"\\\\?\\C:\\x", 116}}) {
        TryOpen(kOpenOnDrive, path.c_str());
        EXPECT_EQ(Device().Last(10004).name, path);
        EXPECT_EQ(Sent(10004, 36), size);
    }
}

TEST_F(UtilityOpen, BadArgumentsAndLackOfMemorySendNothing)
{
    for (const OpenOrdinal open : {kOpen, kOpenWithOplock, kOpenOnDrive}) {
        const bool onDrive = open.number == 69;
        EXPECT_EQ(TryOpen(open, nullptr), 3u);
        EXPECT_EQ(TryOpen(open, L""), 3u);
        EXPECT_EQ(TryOpen(open, L" C:\\x"), 3u);
        EXPECT_EQ(TryOpen(open, L"\\Windows\\x"), onDrive ? 87u : 3u);
        EXPECT_EQ(TryOpen(open, L"C:\\x", GENERIC_READ, TRUNCATE_EXISTING), 87u);
        Heap().FailAllocation(onDrive ? 2 : 1);
        EXPECT_EQ(TryOpen(open, L"C:\\x"), onDrive ? 8u : 14u);
    }
    EXPECT_EQ(Device().TakeCodes(), Codes{});
}

TEST_F(UtilityOpen, TheDriversAnswerDecides)
{
    const std::wstring path = MakeFile(L"a");
    Device().FailCall(10003, ERROR_GEN_FAILURE);
    EXPECT_EQ(TryOpen(kOpen, path.c_str()), 21u);
    Device().Refuse(10003, 0xC0000033);
    EXPECT_EQ(TryOpen(kOpen, path.c_str()), 3u);
    Device().Tamper(10003, [](void* record) { sim::Poke(record, 4, 0x104); });
    EXPECT_EQ(TryOpen(kOpen, path.c_str()), 0u);

    Device().Tamper(10003, [](void* record) { sim::Poke(record, 4, 0x108); });
    EXPECT_EQ(TryOpen(kOpen, path.c_str()), 742u);
    EXPECT_TRUE(DeleteFileW(path.c_str())) << "the handle that came with the oplock break is still open";
}

TEST_F(UtilityOpen, ANegativeStatusThatMeansNoErrorOpensAllTheSame)
{
    // Negative, and yet the system's mapping gives it no Win32 error.
    static constexpr uint32_t kNoError = 0x80070000;
    uint32_t(WINAPI * toError)(uint32_t) = nullptr;
    ASSERT_TRUE(BindFunction(GetModuleHandleW(L"ntdll.dll"), "RtlNtStatusToDosError", toError));
    ASSERT_EQ(toError(kNoError), 0u);

    const std::wstring path = MakeFile(L"a");
    const auto file = [&](OpenOrdinal open) {
        return
            [&, open] { return open(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr); };
    };
    const struct {
        uint32_t code;
        bool plainApi;
        std::function<HANDLE()> open;
    } cases[] = {
        {10003, false, file(kOpen)},
        {10018, false, file(kOpenWithOplock)},
        {10004, false, file(kOpenOnDrive)},
        {12002, false, [] { return kOpenProcess(SYNCHRONIZE, FALSE, GetCurrentProcessId()); }},
        {12003, false, [] { return kOpenThread(SYNCHRONIZE, FALSE, GetCurrentThreadId()); }},
        {10003, true, file(kOpenOnDrive)},
    };
    for (const auto& [code, plainApi, open] : cases) {
        Start(plainApi);
        Device().Tamper(code, [](void* record) { sim::Poke(record, 4, kNoError); });
        const UniqueHandle handle(open());
        EXPECT_TRUE(handle) << code << ' ' << plainApi;
        EXPECT_EQ(Device().TakeCodes(), Codes{code}) << code << ' ' << plainApi;
    }
    EXPECT_TRUE(DeleteFileW(path.c_str())) << "a handle that the driver returned is still open";
}

class UtilityOplock : public UtilityOpen {
protected:
    void SetUp() override
    {
        Device().mode = 2;
        Start();
    }

    HANDLE Open(DWORD access = GENERIC_READ, DWORD share = FILE_SHARE_READ) const
    {
        return kOpenWithOplock(m_path.c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr);
    }

    const std::wstring m_path = MakeFile(L"a");
};

TEST_F(UtilityOplock, AnOplockLastsUntilItsFileIsClosedOrTheConnectionEnds)
{
    const size_t blocks = Heap().LiveBlocks();
    const HANDLE first = Open();
    EXPECT_EQ(GetLastError(), 0u);
    const HANDLE second = Open();
    EXPECT_EQ(GetFileSize(first, nullptr), 3u);
    EXPECT_EQ(Device().OplocksHeld(), 2u);
    EXPECT_EQ(Device().TakeCodes(), Codes{});

    EXPECT_TRUE(kCloseWithOplock(CreateEventW(nullptr, FALSE, FALSE, nullptr)));
    EXPECT_TRUE(kCloseWithOplock(first));
    EXPECT_EQ(Device().OplocksHeld(), 1u);
    EXPECT_EQ(GetFileSize(second, nullptr), 3u);

    kStop();
    EXPECT_EQ(Device().OplocksHeld(), 0u);
    EXPECT_EQ(Heap().LiveBlocks(), blocks);
    EXPECT_TRUE(DeleteFileW(m_path.c_str()));
}

TEST_F(UtilityOplock, OtherOpensAndOtherModesGoThroughTheDriver)
{
    EXPECT_TRUE(kCloseWithOplock(Open(GENERIC_READ | GENERIC_WRITE)));
    EXPECT_TRUE(kCloseWithOplock(Open(GENERIC_READ, 0)));
    EXPECT_EQ(Device().TakeCodes(), (Codes{10018, 10018}));

    Device().FailCall(50037, ERROR_GEN_FAILURE);
    Start();
    EXPECT_TRUE(kCloseWithOplock(Open()));
    EXPECT_EQ(Device().TakeCodes(), Codes{10018});
}

TEST_F(UtilityOplock, AFailureAtAnyStepUndoesTheOthers)
{
    using enum sim::UtilityDevice::OplockAnswer;
    for (const auto answer : {AtOnce, Refused}) {
        Device().oplockAnswer = answer;
        EXPECT_EQ(ErrorOf(Open()), 300u);
    }
    Device().oplockAnswer = Pending;
    EXPECT_EQ(TryOpen(kOpenWithOplock, L"C:\\missing"), 300u);
    EXPECT_EQ(TryOpen(kOpenWithOplock, m_path.c_str(), GENERIC_READ, CREATE_NEW), 300u);
    EXPECT_EQ(TryOpen(kOpenWithOplock, m_path.c_str(), GENERIC_READ, TRUNCATE_EXISTING), 87u);
    Heap().FailAllocation(1);
    EXPECT_EQ(ErrorOf(Open()), 14u);
    Heap().FailAllocation(2);
    EXPECT_EQ(ErrorOf(Open()), 300u);
    EXPECT_EQ(Device().OplocksHeld(), 0u);
}

TEST_F(UtilityOplock, AHandleValueThatComesAgainReplacesTheOlderOplock)
{
    const HANDLE file = Open();
    const SIM_REDIRECT(CreateFileW) reuse(Module(), [&](LPCWSTR name, DWORD access, auto... rest) {
        return access == GENERIC_READ ? file : CreateFileW(name, access, rest...);
    });
    EXPECT_EQ(Open(), file);
    EXPECT_EQ(Device().OplocksHeld(), 1u);
    EXPECT_TRUE(kCloseWithOplock(file));
    EXPECT_EQ(Device().OplocksHeld(), 0u);
}

TEST_F(UtilityOplock, TheRecordIsNotFreedBeforeTheSystemHasWrittenToIt)
{
    OVERLAPPED* record = nullptr;
    const SIM_REDIRECT(DeviceIoControl)
        pend(Module(), [&](HANDLE, DWORD, void*, DWORD, void*, DWORD, DWORD*, OVERLAPPED* overlapped) {
            record = overlapped;
            record->Internal = STATUS_PENDING;
            SetLastError(ERROR_IO_PENDING);
            return FALSE;
        });
    const size_t blocks = Heap().LiveBlocks();
    const HANDLE file = Open();

    size_t blocksAtCompletion = 0;
    const SIM_REDIRECT(WaitForSingleObject) completeLate(Module(), [&](HANDLE event, DWORD) {
        EXPECT_EQ(event, record->hEvent);
        blocksAtCompletion = Heap().LiveBlocks();
        return WAIT_OBJECT_0;
    });
    EXPECT_TRUE(kCloseWithOplock(file));
    EXPECT_EQ(blocksAtCompletion, blocks + 1);
    EXPECT_EQ(Heap().LiveBlocks(), blocks);
}

} // namespace
} // namespace orvane::test
