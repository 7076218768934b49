// What the lists of registry keys, files and images share: elements that own a path, and the rule by which such a path
// protects those below it.
#pragma once

#include "foundation/owners.h"
#include "foundation/text.h"
#include "protection/item_list.h"
#include "protection/path_hash.h"

namespace orvane {

inline std::wstring_view PathOf(const ProtectedPathItem& item)
{
    return {item.Path, item.CharacterCount};
}

inline ProtectedPathItem PathItem(std::wstring_view path, uint32_t flag = 0)
{
    return {path.data(), static_cast<uint32_t>(path.size()), flag};
}

inline bool EndsComponentAt(std::wstring_view path, size_t length)
{
    return path.size() == length || (path.size() > length && path[length] == L'\\');
}

// The item is a ProtectedPathItem, or derives from it.
template <typename Item>
class CProtectedPathList : public CProtectedItemList<Item> {
public:
    // A client that never initialises the library can still fill the lists.
    ~CProtectedPathList() override { this->RemoveAll(); }

protected:
    using typename CProtectedItemList<Item>::Entry;

    bool CopyItem(Item& element, const Item& item) const override
    {
        HeapPtr<wchar_t[]> path = AllocateArray<wchar_t>(size_t{item.CharacterCount} + 1);
        if (!path) {
            return false;
        }
        PathOf(item).copy(path.get(), item.CharacterCount);
        element = item;
        element.Path = path.release();
        return true;
    }

    void FreeItem(Item& element) const override { std::free(const_cast<wchar_t*>(std::exchange(element.Path, {}))); }
    bool IsValidItem(const Item& item) const override { return item.Path && item.CharacterCount != 0; }
    bool IsEqualItem(const Item& a, const Item& b) const override { return EqualsNoCase(PathOf(a), PathOf(b)); }
    uint32_t HashItem(const Item& item) const override { return PathHash::Of(PathOf(item)); }

    bool Match(MatchKind /*kind*/, const Item& element, const Item& query, const EventReport* report) const override
    {
        const std::wstring_view path = PathOf(query);
        const size_t length = element.CharacterCount;
        if (!EndsComponentAt(path, length) || !StartsWithNoCase(path, PathOf(element))) {
            return false;
        }
        if (path.size() == length || (element.Flag & PROTECT_PATH_TREE) != 0) {
            return true;
        }
        return element.Flag == PROTECT_PATH_AND_CHILDREN && IsDirectChild(path.substr(length + 1), report);
    }

    // Only the query's path and its parents can match.
    const Entry* Search(MatchKind kind, const Item& query, const EventReport* report) const override
    {
        const Entry* newest = nullptr;
        PathHash hash;
        const auto tryPathSoFar = [&] {
            const Entry* entry = this->SearchByHash(hash.Value(), kind, query, report);
            if (entry && (!newest || entry->serial > newest->serial)) {
                newest = entry;
            }
        };

        for (const wchar_t character : PathOf(query)) {
            if (character == L'\\') {
                tryPathSoFar();
            }
            hash.Add(character);
        }
        tryPathSoFar();
        return newest;
    }

    // The rest is what follows the element's path and its backslash.
    virtual bool IsDirectChild(std::wstring_view rest, const EventReport* /*report*/) const
    {
        const size_t separator = rest.find(L'\\');
        return separator == rest.npos || separator == rest.size() - 1;
    }
};

} // namespace orvane
