// A hashed set of wide strings that are compared exactly.
#pragma once

#include <array>
#include <forward_list>
#include <string>
#include <string_view>

namespace orvane {

// Not synchronised. It keeps copies of the strings.
class WideStringSet {
public:
    // A string that is already there counts as added. False means no memory, and leaves the set as it was.
    [[nodiscard]] bool Add(std::wstring_view text);
    [[nodiscard]] bool Contains(std::wstring_view text) const;
    void Clear();

private:
    static constexpr size_t kChainCount = 1024;

    static size_t ChainOf(std::wstring_view text);

    std::array<std::forward_list<std::wstring>, kChainCount> m_chains;
    bool m_hasEmptyString = false;
};

} // namespace orvane
