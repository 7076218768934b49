// What the four lists of protected items share. Every event is checked against one of them, so the elements are also
// filed by a hash, and a search looks only at those that can match.
#pragma once

#include "foundation/list.h"
#include "foundation/log.h"
#include "protection/foreign_memory.h"

#include <orvane/protection.h>

#include <array>
#include <optional>
#include <utility>

namespace orvane {

enum class MatchKind {
    Item = 1,           // by process id, or by the path rule
    SubKey = 5,         // the query's key has a sub key that is named like an image
    FirstComponent = 6, // the query's base name begins with a component that is named like an image
};

constexpr bool IsValidProtectionFlag(uint32_t flag)
{
    return flag <= 3 || flag == 5;
}

// Each operation takes the lock once, and no element is seen outside it. An item that is inserted or erased lies in the
// library's memory. A query may refer to a caller's, and a fault in that is thrown as a Fault.
template <typename Item>
class CProtectedItemList : public CLockList {
public:
    CProtectedItemList() : CLockList(sizeof(Entry)) {}

    // False for an invalid item, when an equal one is present, and without memory.
    bool Insert(const Item& item)
    {
        if (!IsValidItem(item) || !IsValidProtectionFlag(item.Flag)) {
            return false;
        }
        const ScopedLock lock(GetLock());
        if (*FindEqual(item) || IsFull()) {
            return false;
        }
        auto* entry = static_cast<Entry*>(AllocNode());
        if (!entry || !CopyItem(entry->item, item)) {
            FreeNode(entry);
            return false;
        }

        entry->serial = ++m_lastSerial;
        entry->hash = HashItem(item);
        entry->nextInBucket = std::exchange(m_buckets[BucketOf(entry->hash)], entry);
        InsertNode(entry, true);
        return true;
    }

    bool Erase(const Item& item)
    {
        if (!IsValidItem(item)) {
            return false;
        }
        const ScopedLock lock(GetLock());
        Entry** link = FindEqual(item);
        Entry* entry = *link;
        if (!entry) {
            return false;
        }
        *link = entry->nextInBucket;
        Unlink(entry);
        FreeEntry(entry);
        return true;
    }

    void RemoveAll() override
    {
        const ScopedLock lock(GetLock());
        m_buckets = {};
        while (auto* entry = static_cast<Entry*>(RemoveHead())) {
            FreeEntry(entry);
        }
    }

    // Shows the newest element that matches to the reader, under the lock. Allocates nothing.
    template <typename Reader>
    bool FindMatch(MatchKind kind, const Item& query, const EventReport* report, Reader read) const
    {
        if (!IsValidItem(query)) {
            return false;
        }
        const ScopedLock lock(GetLock());
        const Entry* found = nullptr;
        ReadForeign([&] {
            found = Search(kind, query, report);
            if (found) {
                read(found->item);
            }
        });
        return found != nullptr;
    }

    // The protection flag of that element.
    std::optional<uint32_t> FindMatch(MatchKind kind, const Item& query, const EventReport* report = nullptr) const
    {
        std::optional<uint32_t> flag;
        FindMatch(kind, query, report, [&](const Item& element) { flag = element.Flag; });
        return flag;
    }

    void DumpList() const
    {
        const ScopedLock lock(GetLock());
        Log(kLogDebug, L"CProtectedItemList::DumpList( )", L"Dump protected count: %d", GetCount());
        for (const Entry& entry : Elements<Entry>()) {
            DumpInfo(entry.item);
        }
    }

    virtual void DumpInfo(const Item& element) const = 0;

protected:
    struct Entry {
        Item item;
        uint64_t serial; // higher for a newer element
        uint32_t hash;
        Entry* nextInBucket;
    };

    virtual bool CopyItem(Item& element, const Item& item) const = 0;
    virtual void FreeItem(Item& /*element*/) const {}
    virtual bool IsValidItem(const Item& item) const = 0;
    virtual bool IsEqualItem(const Item& a, const Item& b) const = 0;
    // The same for equal items.
    virtual uint32_t HashItem(const Item& item) const = 0;
    virtual bool Match(MatchKind kind, const Item& element, const Item& query, const EventReport* report) const = 0;

    // The newest element that Match accepts. As it stands, it suits a list in which only an equal element matches.
    virtual const Entry* Search(MatchKind kind, const Item& query, const EventReport* report) const
    {
        return SearchByHash(HashItem(query), kind, query, report);
    }

    const Entry* SearchByHash(uint32_t hash, MatchKind kind, const Item& query, const EventReport* report) const
    {
        const Entry* entry = m_buckets[BucketOf(hash)];
        while (entry && !(entry->hash == hash && Match(kind, entry->item, query, report))) {
            entry = entry->nextInBucket;
        }
        return entry;
    }

private:
    static constexpr int kBucketBits = 10;

    // The multiplier spreads hashes that differ in few bits, as process ids do.
    static size_t BucketOf(uint32_t hash) { return (hash * 0x9E3779B1u) >> (32 - kBucketBits); }

    // The link that leads to the equal element, or the null link at the end of its bucket.
    Entry** FindEqual(const Item& item)
    {
        Entry** link = &m_buckets[BucketOf(HashItem(item))];
        while (*link && !IsEqualItem((*link)->item, item)) {
            link = &(*link)->nextInBucket;
        }
        return link;
    }

    void FreeEntry(Entry* entry)
    {
        FreeItem(entry->item);
        FreeNode(entry);
    }

    std::array<Entry*, 1 << kBucketBits> m_buckets = {}; // each from the newest element to the oldest
    uint64_t m_lastSerial = 0;
};

} // namespace orvane
