// The fixture of the TDT tests that go through the exports.
#pragma once

#include "tests/support/driver_test.h"
#include "tests/support/tdt_setup.h"

namespace orvane::test {

constexpr uint32_t kUserModeAndTdt = 0x10006;

// The record of TDTAdapter_QueryDriverStatus, as a client without our header reads it.
struct TdtStatus {
    sim::Bytes bytes = sim::Bytes(1120, 0xCC);

    [[nodiscard]] std::string Text(size_t offset) const { return reinterpret_cast<const char*>(&bytes.at(offset)); }
    [[nodiscard]] uint32_t Number(size_t offset) const { return sim::Peek<uint32_t>(bytes, offset); }
    [[nodiscard]] std::string Version() const { return Text(32); }
    [[nodiscard]] uint32_t ServiceState() const { return Number(72); }
    [[nodiscard]] uint32_t WrapperState() const { return Number(88); }
    [[nodiscard]] uint32_t Flags() const { return Number(92); }
};

class TdtTest : public DriverTest {
protected:
    void TearDown() override
    {
        DriverTest::TearDown();
        EXPECT_FALSE(Script().IsLoaded()) << "the module stays loaded";
    }

    sim::TdtScript& Script() { return m_tdt.script; }

    // Loads the library beside the module, with a client that calls the service running.
    void Prepare()
    {
        Attach(m_tdt.Library());
        TdtSetup::ReportServiceRunning();
    }

    // Goes all the way to a running module, and forgets the commands that it took.
    void RunTdt()
    {
        if (!Module()) {
            Prepare();
        }
        Start(kUserModeAndTdt);
        ASSERT_EQ(TdtSetup::Switch(true), QNCE_SUCCESS);
        Script().TakeCalls();
    }

    static TdtStatus QueryStatus()
    {
        TdtStatus status;
        EXPECT_EQ(DLL(TDTAdapter_QueryDriverStatus)(reinterpret_cast<TDTDriverStatus*>(status.bytes.data())), 1);
        return status;
    }

    template <typename Function>
    static void Register(uint32_t type, Function* function)
    {
        ASSERT_EQ(DLL(ORVANE_RegisterCallbackFunction)(type, reinterpret_cast<ORVANE_FUNCTION>(function)),
                  QNCE_SUCCESS);
    }

    void AwaitIdle()
    {
        ASSERT_TRUE(Eventually([&] { return Script().IsIdle(); }));
    }

    TdtSetup m_tdt{Scratch() / L"product"};
};

} // namespace orvane::test
