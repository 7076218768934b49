// Locked lists of strings, and of file-extension patterns. Letter case is ignored throughout.
#pragma once

#include "foundation/list.h"

#include <string_view>

namespace orvane {

// The characters and a NUL follow it in the node.
struct StringElement {
    uint32_t length;
    uint16_t lengthBytes;
    uint16_t capacityBytes;
    wchar_t* characters;

    [[nodiscard]] std::wstring_view Text() const { return {characters, length}; }
};

class CStrList : public CLockList {
public:
    static constexpr size_t kMaxLength = 32766;

    explicit CStrList(uint32_t maximumCount = kNoLimit) : CLockList(sizeof(StringElement), maximumCount) {}

    // Always null: a node is sized by its string.
    void* AllocNode() override { return nullptr; }
    virtual void FreeElement(StringElement* element) { FreeNode(element); }

    // Adds at the tail. A string that is already there counts as added.
    bool AddString(std::wstring_view text);
    const StringElement* FindString(std::wstring_view text) const;

    // Writes every string with its NUL, then one more. The size is in characters and always receives what is needed.
    bool ToMultiString(wchar_t* buffer, uint32_t* size) const;

protected:
    bool InsertString(std::wstring_view text, bool atHead);
};

class CFileExtension : public CStrList {
public:
    CFileExtension(bool noExtension, bool wildcards, uint32_t maximumCount = kNoLimit)
        : CStrList(maximumCount), m_noExtension(noExtension), m_wildcards(wildcards)
    {}

    // An entry that begins with * and the entry "" only set their markers; one that a pattern covers is not stored.
    bool AddExtension(std::wstring_view text);

    // The first pattern that matches. With wildcards, ? stands for one character and * for all the rest.
    const StringElement* Match(std::wstring_view text) const;

    [[nodiscard]] bool HasAllExtensions() const { return m_allExtensions; }
    [[nodiscard]] bool HasNoExtension() const { return m_noExtension; }
    void ClearAllExtensions() { m_allExtensions = false; }

private:
    bool m_allExtensions = false;
    bool m_noExtension;
    const bool m_wildcards;
};

} // namespace orvane
