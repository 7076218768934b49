// The fixture of the tests that go through the exports of the DLL that ships.
#pragma once

#include "sim/heap_watch.h"
#include "sim/named_pipes.h"
#include "tests/support/sandbox.h"

#include <orvane/orvane.h>

#include <vector>

// An export of the loaded DLL: DLL(ORVANE_Initialize)(). Without the macro a test would call its own linked-in copy.
#define DLL(name) (reinterpret_cast<decltype(&::name)>(::orvane::test::FindExport(#name)))

namespace orvane::test {

// By name, or by MAKEINTRESOURCEA(ordinal).
void* FindExport(const char* name);

struct LogLine {
    char level; // F, E, W, D or I
    std::string function;
    std::string text; // in UTF-8, with the line break that some texts end in
};

// The lines of all of the library's log files in a folder.
std::vector<LogLine> ReadLogLines(const std::filesystem::path& folder);

// The library logs at every level into the scratch folder. A test calls Load, or a derived fixture does. The library is
// unloaded in TearDown, while the stand-ins of a derived fixture still live, and must have freed all that it allocated.
// Its pipes refuse a first instance of a name that is taken, as the system's do.
class LibraryTest : public SandboxTest {
protected:
    LibraryTest();
    void TearDown() override;

    void Load(const std::filesystem::path& file = ShippingDll());
    void Unload();
    static std::filesystem::path ShippingDll();

    [[nodiscard]] HMODULE Module() const;
    [[nodiscard]] sim::HeapWatch& Heap() { return *m_heap; }

    // For a test that makes many events: every line costs a file open. Call it before Load.
    static void LogOnlyErrors();

    [[nodiscard]] std::filesystem::path LogFolder() const { return Scratch() / L"log"; }
    [[nodiscard]] std::vector<LogLine> LogLines() const { return ReadLogLines(LogFolder()); }

    // Every line as "E [function]: text", for HasSubstr.
    [[nodiscard]] std::string LogText() const;
    [[nodiscard]] bool Logged(std::string_view text) const { return LogText().find(text) != std::string::npos; }
    void ClearLog() const;

private:
    std::optional<sim::HeapWatch> m_heap;
    std::optional<sim::NamedPipes> m_pipes;
};

} // namespace orvane::test
