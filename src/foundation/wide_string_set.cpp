#include "foundation/wide_string_set.h"

#include "foundation/guard.h"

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
    return CatchAll([&] { m_chains[ChainOf(text)].emplace(text); });
}

bool WideStringSet::Contains(std::wstring_view text) const
{
    return text.empty() ? m_hasEmptyString : m_chains[ChainOf(text)].contains(text);
}

void WideStringSet::Clear()
{
    m_hasEmptyString = false;
    for (auto& chain : m_chains) {
        chain.clear();
    }
}

} // namespace orvane
