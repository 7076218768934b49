// The fixture of the tests that need the stand-in driver, and a client for them.
#pragma once

#include "sim/driver/driver.h"
#include "sim/report_builder.h"
#include "tests/support/library.h"

namespace orvane::test {

constexpr uint32_t kKernelModeOnly = 0x10001;
constexpr uint32_t kUserModeOnly = 0x10002;

class DriverTest : public LibraryTest {
protected:
    using EventHandler = std::function<uint8_t(EventReport* report)>;

    // Loads the library and attaches the driver.
    void Attach(const std::filesystem::path& file = ShippingDll());

    // Attaches unless that is done, initialises, and starts execution. It throws when a step fails. Unless OnEvent has
    // been called, the client takes every event over and keeps it for NextEvent.
    void Start(uint32_t flags = kKernelModeOnly);

    sim::Driver& Driver() { return m_driver.value(); }

    // Registers an event callback. Change it only while no event can arrive.
    void OnEvent(EventHandler handler);

    // The next event that the default client took, which the test releases. It throws when none comes.
    EventReport* NextEvent();
    [[nodiscard]] bool HasEvent(DWORD timeoutMs = 0);

    // Replies and releases; returns the reply's status.
    static ORVANE_STATUS Finish(EventReport* report, bool block);

    [[nodiscard]] static std::wstring FailureValue() { return GetString(kSettingsKey, L"OrvaneLog").value_or(L""); }

private:
    std::optional<sim::Driver> m_driver;
    sim::Channel<EventReport*> m_events;
    EventReport* m_peeked = nullptr;
    EventHandler m_handler;
};

} // namespace orvane::test
