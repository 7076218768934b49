// The second process that forensics and dumps look into.
#pragma once

#include "sim/piped_process.h"

#include <stdexcept>

namespace orvane::test {

// Has carried out its steps (see sim/module_hider) when the constructor returns.
class TargetProcess : public sim::PipedProcess {
public:
    explicit TargetProcess(const std::wstring& steps = {})
        : PipedProcess(ORVANE_BUILD_DIR L"/sim/module_hider/module_hider.exe", L"module_hider " + steps)
    {
        char ready = 0;
        DWORD count = 0;
        if (!ReadFile(Output(), &ready, 1, &count, nullptr)) {
            throw std::runtime_error("the target process has gone");
        }
    }
};

} // namespace orvane::test
