// Doubly linked lists whose nodes carry their element inline. They deal in element addresses, never in nodes, and
// report a lack of memory by their result. An element must be trivially destructible; it starts out zeroed.
#pragma once

#include "foundation/lock.h"

#include <cstdint>

namespace orvane {

// Not synchronised.
class CList {
    struct alignas(16) Links {
        Links* next;
        Links* previous;
    };

public:
    // The elements from head to tail, for a range-for. It takes no lock: on a CLockList hold GetLock() around the loop.
    template <typename Element>
    class Range {
    public:
        explicit Range(const Links& head) : m_head(head) {}

        struct Iterator {
            Links* links;

            Element& operator*() const { return *static_cast<Element*>(ElementOf(links)); }
            void operator++() { links = links->next; }
            bool operator!=(const Links* end) const { return links != end; }
        };

        [[nodiscard]] Iterator begin() const { return {m_head.next}; }
        [[nodiscard]] const Links* end() const { return &m_head; }

    private:
        const Links& m_head;
    };

    explicit CList(uint32_t elementSize) : m_elementSize(elementSize) {}
    CList(const CList&) = delete;
    CList& operator=(const CList&) = delete;
    virtual ~CList();

    virtual void* AllocNode();
    virtual void FreeNode(void* element);

    virtual void InsertNode(void* element, bool atHead);
    // A null position means the tail for InsertAfter, and the head for InsertBefore.
    virtual void InsertAfter(void* position, void* element);
    virtual void InsertBefore(void* position, void* element);

    virtual void* GetHead();
    virtual void* GetNext(void* element);

    // These three leave the element to the caller, who frees it.
    virtual bool Unlink(void* element);
    virtual void* RemoveHead();
    virtual void* RemoveTail();

    virtual void RemoveAll();
    virtual bool IsEmpty();

    template <typename Element>
    [[nodiscard]] Range<Element> Elements() const
    {
        return Range<Element>(m_head);
    }

protected:
    static void* AllocNodeOfSize(size_t elementSize);

private:
    static void* ElementOf(Links* links) { return links + 1; }
    static Links* LinksOf(void* element) { return static_cast<Links*>(element) - 1; }
    static void LinkBehind(Links* position, void* element);
    void* ElementOrNull(Links* links) { return links == &m_head ? nullptr : ElementOf(links); }

    Links m_head = {&m_head, &m_head};
    const uint32_t m_elementSize;
};

// Each operation takes the list's recursive lock. An element inserted into a full list is freed instead.
class CLockList : public CList {
public:
    static constexpr uint32_t kNoLimit = 0xFFFFFFFF;

    explicit CLockList(uint32_t elementSize, uint32_t maximumCount = kNoLimit)
        : CList(elementSize), m_maximumCount(maximumCount)
    {}

    void InsertNode(void* element, bool atHead) override;
    void InsertAfter(void* position, void* element) override;
    void InsertBefore(void* position, void* element) override;
    void* GetHead() override;
    void* GetNext(void* element) override;
    bool Unlink(void* element) override;
    void* RemoveHead() override;
    void* RemoveTail() override;
    void RemoveAll() override;
    bool IsEmpty() override;

    // Adds an element that is the value itself.
    virtual bool AddItem(uint64_t value, bool atHead);
    virtual bool Contains(void* element);

    [[nodiscard]] const CLockEvent& GetLock() const { return m_lock; }
    [[nodiscard]] uint32_t GetCount() const;
    [[nodiscard]] bool IsFull() const { return GetCount() >= m_maximumCount; }

private:
    // Counts the element in, or frees it when there is no room.
    bool Admit(void* element);

    CLockEvent m_lock;
    uint32_t m_count = 0;
    const uint32_t m_maximumCount;
};

} // namespace orvane
