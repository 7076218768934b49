#include "foundation/list.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace orvane {

CList::~CList()
{
    CList::RemoveAll();
}

void* CList::AllocNodeOfSize(size_t elementSize)
{
    // Every element has room for the value of AddItem.
    auto* links = static_cast<Links*>(std::calloc(1, sizeof(Links) + std::max(elementSize, sizeof(uint64_t))));
    return links ? ElementOf(links) : nullptr;
}

void* CList::AllocNode()
{
    return AllocNodeOfSize(m_elementSize);
}

void CList::FreeNode(void* element)
{
    if (element) {
        std::free(LinksOf(element));
    }
}

void CList::LinkBehind(Links* position, void* element)
{
    if (element) {
        Links* links = LinksOf(element);
        *links = {position->next, position};
        position->next->previous = links;
        position->next = links;
    }
}

void CList::InsertNode(void* element, bool atHead)
{
    LinkBehind(atHead ? &m_head : m_head.previous, element);
}

void CList::InsertAfter(void* position, void* element)
{
    LinkBehind(position ? LinksOf(position) : m_head.previous, element);
}

void CList::InsertBefore(void* position, void* element)
{
    LinkBehind(position ? LinksOf(position)->previous : &m_head, element);
}

void* CList::GetHead()
{
    return ElementOrNull(m_head.next);
}

void* CList::GetNext(void* element)
{
    return element ? ElementOrNull(LinksOf(element)->next) : nullptr;
}

bool CList::Unlink(void* element)
{
    if (!element) {
        return false;
    }
    const Links* links = LinksOf(element);
    links->previous->next = links->next;
    links->next->previous = links->previous;
    return true;
}

void* CList::RemoveHead()
{
    void* element = ElementOrNull(m_head.next);
    Unlink(element);
    return element;
}

void* CList::RemoveTail()
{
    void* element = ElementOrNull(m_head.previous);
    Unlink(element);
    return element;
}

void CList::RemoveAll()
{
    while (void* element = RemoveHead()) {
        FreeNode(element);
    }
}

bool CList::IsEmpty()
{
    return m_head.next == &m_head;
}

bool CLockList::Admit(void* element)
{
    if (!element) {
        return false;
    }
    if (IsFull()) {
        FreeNode(element);
        return false;
    }
    ++m_count;
    return true;
}

void CLockList::InsertNode(void* element, bool atHead)
{
    const ScopedLock lock(m_lock);
    if (Admit(element)) {
        CList::InsertNode(element, atHead);
    }
}

void CLockList::InsertAfter(void* position, void* element)
{
    const ScopedLock lock(m_lock);
    if (Admit(element)) {
        CList::InsertAfter(position, element);
    }
}

void CLockList::InsertBefore(void* position, void* element)
{
    const ScopedLock lock(m_lock);
    if (Admit(element)) {
        CList::InsertBefore(position, element);
    }
}

void* CLockList::GetHead()
{
    const ScopedLock lock(m_lock);
    return CList::GetHead();
}

void* CLockList::GetNext(void* element)
{
    const ScopedLock lock(m_lock);
    return CList::GetNext(element);
}

bool CLockList::Unlink(void* element)
{
    const ScopedLock lock(m_lock);
    if (!CList::Unlink(element)) {
        return false;
    }
    --m_count;
    return true;
}

void* CLockList::RemoveHead()
{
    const ScopedLock lock(m_lock);
    return CList::RemoveHead();
}

void* CLockList::RemoveTail()
{
    const ScopedLock lock(m_lock);
    return CList::RemoveTail();
}

void CLockList::RemoveAll()
{
    const ScopedLock lock(m_lock);
    CList::RemoveAll();
}

bool CLockList::IsEmpty()
{
    return GetCount() == 0;
}

bool CLockList::AddItem(uint64_t value, bool atHead)
{
    const ScopedLock lock(m_lock);
    void* element = IsFull() ? nullptr : AllocNode();
    if (!element) {
        return false;
    }
    std::memcpy(element, &value, sizeof(value));
    InsertNode(element, atHead);
    return true;
}

bool CLockList::Contains(void* element)
{
    const ScopedLock lock(m_lock);
    for (const char& candidate : Elements<char>()) {
        if (&candidate == element) {
            return true;
        }
    }
    return false;
}

uint32_t CLockList::GetCount() const
{
    const ScopedLock lock(m_lock);
    return m_count;
}

} // namespace orvane
