#include "foundation/module_info.h"

#include "sim/redirect.h"
#include "tests/support/sandbox.h"

namespace orvane::test {
namespace {

using ModuleInfoTest = SandboxTest;

TEST_F(ModuleInfoTest, TheFolderIsTheLibrarysOwnAtAnyDepthOrEmpty)
{
    // Cut to 260 characters, this path would name a folder higher up.
    const std::wstring deep = L"C:\\" + std::wstring(200, L'a') + L'\\' + std::wstring(200, L'b');
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"C:\\product\\orvane.dll", L"C:\\product"},
        {L"orvane.dll", L""},
        {deep + L"\\orvane.dll", deep},
        {L"", L""},
    };

    const ScopeExit destroy(CCurrentModuleInfo::DestroyInstance);
    for (const auto& [path, folder] : cases) {
        const SIM_REDIRECT(GetModuleFileNameW) name(GetModuleHandleW(nullptr), [&](HMODULE, wchar_t* out, DWORD size) {
            out[path.copy(out, size - 1)] = L'\0';
            return std::min(size, static_cast<DWORD>(path.size()));
        });
        EXPECT_EQ(CCurrentModuleInfo::GetInstance()->Initialize(nullptr), !path.empty());
        EXPECT_EQ(CCurrentModuleInfo::GetInstance()->GetModuleFolder(), folder);
    }
}

} // namespace
} // namespace orvane::test
