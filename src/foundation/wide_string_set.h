// A hashed set of wide strings that are compared exactly.
#pragma once

#include <array>
#include <set>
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

    // Whoever chooses the strings can put them all into one chain, so a chain is kept in order.
    std::array<std::set<std::wstring, std::less<>>, kChainCount> m_chains;
    bool m_hasEmptyString = false;
};

} // namespace orvane
