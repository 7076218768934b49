// Collects what the library's linked-in objects log, for the tests that call them directly.
#pragma once

#include "foundation/log.h"
#include "foundation/text.h"

#include <string>
#include <utility>
#include <vector>

namespace orvane::test {

// Takes the place of the log writer. It is for one thread.
class CapturedLog {
public:
    CapturedLog()
    {
        RegisterLogSink(Add, [](const LogContext&) { return true; });
        EnableLogFrontEnd(true);
    }
    ~CapturedLog()
    {
        EnableLogFrontEnd(false);
        s_lines.clear();
    }

    // The lines since the last call, each as "20 [function]: text".
    std::vector<std::string> Take() { return std::exchange(s_lines, {}); }

private:
    static bool Add(const LogContext& context, const wchar_t* /*module*/, const wchar_t* text)
    {
        s_lines.push_back(std::to_string(context.level) + " [" + Utf8FromWide(context.function) +
                          "]: " + Utf8FromWide(text));
        return true;
    }

    static inline std::vector<std::string> s_lines;
};

} // namespace orvane::test
