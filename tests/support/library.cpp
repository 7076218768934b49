#include "tests/support/library.h"

#include "foundation/text.h"

#include <set>

namespace orvane::test {
namespace {

HMODULE g_library;

std::set<std::filesystem::path> LogFiles(const std::filesystem::path& folder)
{
    std::set<std::filesystem::path> files;
    std::error_code missing;
    for (const auto& entry : std::filesystem::directory_iterator(folder, missing)) {
        if (entry.path().filename().native().starts_with(L"orvane_")) {
            files.insert(entry.path());
        }
    }
    return files;
}

// "time\tids\t00\tE\t[function]: text\t[file(line)]"
LogLine ParseLine(const std::string& line)
{
    const size_t level = line.find("\t00\t") + 4;
    const size_t function = level + 3;
    const size_t text = line.find("]: ", function) + 3;
    return {line.at(level), line.substr(function, text - 3 - function), line.substr(text, line.rfind("\t[") - text)};
}

} // namespace

void* FindExport(const char* name)
{
    void* function = g_library ? reinterpret_cast<void*>(GetProcAddress(g_library, name)) : nullptr;
    if (!function) {
        throw std::runtime_error(std::string("no such export: ") + (IS_INTRESOURCE(name) ? "an ordinal" : name));
    }
    return function;
}

std::vector<LogLine> ReadLogLines(const std::filesystem::path& folder)
{
    constexpr std::string_view kLineEnd = ")]\r\n";

    std::vector<LogLine> lines;
    for (const auto& file : LogFiles(folder)) {
        const sim::Bytes bytes = ReadBytes(file);
        const std::string text = Utf8FromWide({reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2});
        for (size_t start = 0, end; (end = text.find(kLineEnd, start)) != text.npos; start = end + kLineEnd.size()) {
            lines.push_back(ParseLine(text.substr(start, end - start)));
        }
    }
    return lines;
}

LibraryTest::LibraryTest()
{
    SetString(kSettingsKey, L"OrvaneLogFolder", LogFolder());
    SetDword(kSettingsKey, L"DebugLogFlags", 60);
}

void LibraryTest::TearDown()
{
    Unload();
}

std::filesystem::path LibraryTest::ShippingDll()
{
    return std::filesystem::path(ORVANE_BUILD_DIR L"/bin/orvane.dll").make_preferred();
}

void LibraryTest::Load(const std::filesystem::path& file)
{
    g_library = LoadLibraryW(file.c_str());
    if (!g_library) {
        throw std::runtime_error("cannot load the library: error " + std::to_string(GetLastError()));
    }
    m_heap.emplace(g_library);
    m_pipes.emplace(g_library);
}

void LibraryTest::Unload()
{
    if (!g_library) {
        return;
    }
    FreeLibrary(g_library);
    g_library = nullptr;
    EXPECT_EQ(GetModuleHandleW(L"orvane.dll"), nullptr) << "the library stays loaded";
    EXPECT_EQ(m_heap->LiveBlocks(), 0u) << m_heap->LiveBytes() << " bytes leaked";
    m_heap.reset();
    m_pipes.reset();
}

HMODULE LibraryTest::Module() const
{
    return g_library;
}

void LibraryTest::LogOnlyErrors()
{
    SetDword(kSettingsKey, L"DebugLogFlags", 20);
}

std::string LibraryTest::LogText() const
{
    std::string text;
    for (const LogLine& line : LogLines()) {
        text += line.level + (" [" + line.function) + "]: " + line.text + '\n';
    }
    return text;
}

void LibraryTest::ClearLog() const
{
    for (const auto& file : LogFiles(LogFolder())) {
        WriteBytes(file, {});
    }
}

} // namespace orvane::test
