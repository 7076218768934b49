#include "foundation/string_list.h"

#include "foundation/text.h"

#include <algorithm>

namespace orvane {
namespace {

bool MatchesWithWildcards(std::wstring_view pattern, std::wstring_view text)
{
    for (size_t at = 0; at < pattern.size(); ++at) {
        const bool agrees =
            at < text.size() && (pattern[at] == L'?' || EqualsNoCase(pattern.substr(at, 1), text.substr(at, 1)));
        if (!agrees) {
            return pattern[at] == L'*';
        }
    }
    return pattern.size() == text.size();
}

} // namespace

bool CStrList::InsertString(std::wstring_view text, bool atHead)
{
    const size_t bytes = text.size() * sizeof(wchar_t);
    void* node = IsFull() ? nullptr : AllocNodeOfSize(sizeof(StringElement) + bytes + sizeof(wchar_t));
    if (!node) {
        return false;
    }

    auto* element = static_cast<StringElement*>(node);
    *element = {static_cast<uint32_t>(text.size()), static_cast<uint16_t>(bytes),
                static_cast<uint16_t>(bytes + sizeof(wchar_t)), reinterpret_cast<wchar_t*>(element + 1)};
    text.copy(element->characters, text.size());
    InsertNode(element, atHead);
    return true;
}

bool CStrList::AddString(std::wstring_view text)
{
    if (text.size() > kMaxLength) {
        return false;
    }
    const ScopedLock lock(GetLock());
    return FindString(text) || InsertString(text, false);
}

const StringElement* CStrList::FindString(std::wstring_view text) const
{
    const ScopedLock lock(GetLock());
    for (const StringElement& element : Elements<StringElement>()) {
        if (EqualsNoCase(element.Text(), text)) {
            return &element;
        }
    }
    return nullptr;
}

bool CStrList::ToMultiString(wchar_t* buffer, uint32_t* size) const
{
    if (!size) {
        return false;
    }
    const uint32_t capacity = buffer ? *size : 0;

    const ScopedLock lock(GetLock());
    uint32_t needed = 1;
    for (const StringElement& element : Elements<StringElement>()) {
        needed += element.length + 1;
    }
    *size = needed = std::max(needed, 2u);
    if (capacity < needed) {
        return false;
    }

    wchar_t* next = buffer;
    for (const StringElement& element : Elements<StringElement>()) {
        next = std::copy_n(element.characters, element.length + 1, next);
    }
    std::fill(next, buffer + needed, L'\0');
    return true;
}

bool CFileExtension::AddExtension(std::wstring_view text)
{
    if (text.size() > kMaxLength) {
        return false;
    }

    const ScopedLock lock(GetLock());
    if (text.starts_with(L'*')) {
        m_allExtensions = true;
        return true;
    }
    if (text == L"\"\"") {
        m_noExtension = true;
        return true;
    }
    return Match(text) || InsertString(text, true);
}

const StringElement* CFileExtension::Match(std::wstring_view text) const
{
    if (!m_wildcards) {
        return FindString(text);
    }
    const ScopedLock lock(GetLock());
    for (const StringElement& pattern : Elements<StringElement>()) {
        if (MatchesWithWildcards(pattern.Text(), text)) {
            return &pattern;
        }
    }
    return nullptr;
}

} // namespace orvane
