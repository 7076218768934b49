#include "driveraccess/device_io.h"

#include "sim/redirect.h"
#include "sim/worker.h"
#include "tests/support/sandbox.h"

#include <memory>

namespace orvane::test {
namespace {

// A pipe is the device: this request writes a message, and stays pending until the other end answers.
constexpr DWORD kTransceive = 0x0011C017;

struct Outcome {
    bool done;
    DWORD error;
    std::string answer;

    bool operator==(const Outcome&) const = default;
};

class DeviceIoTest : public SandboxTest {
protected:
    DeviceIoTest()
    {
        const std::wstring name = L"\\\\.\\pipe\\" + Scratch().filename().native();
        m_device.Reset(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                        PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, 64, 64, 0, nullptr));
        m_driver.Reset(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    }

    Outcome Request() const
    {
        char answer[8];
        DWORD size = 0;
        SetLastError(1234);
        const bool done = ASYN_DeviceIoControl(m_device.Get(), kTransceive, "?", 1, answer, sizeof(answer), &size);
        const DWORD error = GetLastError();
        return {done, error, std::string(answer, done ? size : 0)};
    }

    // Returns once the request has reached the driver's end.
    std::unique_ptr<sim::Worker> StartRequest(Outcome expected) const
    {
        auto sender = std::make_unique<sim::Worker>([this, expected] { EXPECT_EQ(Request(), expected); });
        char request = 0;
        DWORD size = 0;
        EXPECT_TRUE(ReadFile(m_driver.Get(), &request, 1, &size, nullptr));
        return sender;
    }

    void Answer(std::string_view text) const
    {
        DWORD size = 0;
        WriteFile(m_driver.Get(), text.data(), static_cast<DWORD>(text.size()), &size, nullptr);
    }

    UniqueHandle m_device;
    UniqueHandle m_driver;
};

TEST_F(DeviceIoTest, RequestsThatPendOnOneHandleEachGetTheirOwnOutcome)
{
    std::unique_ptr<sim::Worker> first = StartRequest({true, 0, "one"});
    std::unique_ptr<sim::Worker> second = StartRequest({true, 0, "second"});
    const std::unique_ptr<sim::Worker> third = StartRequest({false, ERROR_BROKEN_PIPE, ""});

    Answer("one");
    first.reset();
    Answer("second");
    second.reset();
    m_driver.Reset();
}

TEST_F(DeviceIoTest, AnImmediateOutcomeIsFinal)
{
    for (const DWORD error : {ERROR_SUCCESS, ERROR_ACCESS_DENIED}) {
        const SIM_REDIRECT(DeviceIoControl) device(GetModuleHandleW(nullptr), [&](auto...) {
            SetLastError(error == ERROR_SUCCESS ? ERROR_IO_PENDING : error);
            return error == ERROR_SUCCESS;
        });
        EXPECT_EQ(Request(), (Outcome{error == ERROR_SUCCESS, error, ""}));
    }
}

TEST_F(DeviceIoTest, WithoutAnEventOfItsOwnNoRequestGoesOut)
{
    const SIM_REDIRECT(CreateEventW) noEvent(GetModuleHandleW(nullptr), [](auto...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return HANDLE();
    });

    EXPECT_EQ(Request(), (Outcome{false, ERROR_NOT_ENOUGH_MEMORY, ""}));
    DWORD waiting = 1;
    EXPECT_TRUE(PeekNamedPipe(m_driver.Get(), nullptr, 0, nullptr, &waiting, nullptr));
    EXPECT_EQ(waiting, 0u);
}

} // namespace
} // namespace orvane::test
