#include "foundation/wide_string_set.h"

#include "foundation/guard.h"

#include <algorithm>

namespace orvane {

size_t WideStringSet::ChainOf(std::wstring_view text)
{
    uint32_t hash = 0;
    for (const wchar_t unit : text) {
        hash = hash * 3 + unit;
    }
    return hash % kChainCount;
}

bool WideStringSet::Add(std::wstring_view text)
{
    if (text.empty()) {
        m_hasEmptyString = true;
        return true;
    }
    return Contains(text) || CatchAll([&] { m_chains[ChainOf(text)].emplace_front(text); });
}

bool WideStringSet::Contains(std::wstring_view text) const
{
    if (text.empty()) {
        return m_hasEmptyString;
    }
    const auto& chain = m_chains[ChainOf(text)];
    return std::ranges::find(chain, text) != chain.end();
}

void WideStringSet::Clear()
{
    m_hasEmptyString = false;
    for (auto& chain : m_chains) {
        chain.clear();
    }
}

} // namespace orvane
