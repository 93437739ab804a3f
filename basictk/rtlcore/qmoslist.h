/*
** Singly linked lists of fixed-size elements: a plain core that copies
** element bytes and a class core whose element copies and destructions go
** through two virtual slots.
**
** A node is one qmoAlloc block: the next node's address, then the element at
** QMO_SLIST_ELEM_OFFSET, which keeps the element aligned for any type the
** allocator can hold. The newest element is the head. A list owns its nodes:
** Clear and the destructor free them all. The class core's destructor can
** no longer reach an override of slot 1, so a class deriving from it clears
** the list in its own destructor.
*/
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/vyrexport.h"

#define QMO_SLIST_ELEM_OFFSET                                                                                          \
    ((sizeof(void *) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t))

/* Node access shared by the cores and the list iterator. */
inline void *qmoSListNext(const void *node) { return *static_cast<void *const *>(node); }
inline void *qmoSListElement(void *node) { return static_cast<char *>(node) + QMO_SLIST_ELEM_OFFSET; }

class VYR_EXPORT qmoSListImpl {
public:
    explicit qmoSListImpl(uint32_t elemSize) : elemSize(elemSize), head(nullptr) {}
    ~qmoSListImpl() { Clear(); }

    /* A node linked before the head with a copy of the element; false when
    ** it cannot be allocated. */
    bool Push(const void *source) { return Push(&head, source); }
    /* The same for a chain kept elsewhere, given the address of its head. */
    bool Push(void **headOf, const void *source);
    /* Unlinks and frees the head node; nothing on an empty list. */
    void Pop();
    /* Frees every node. */
    void Clear();
    bool IsEmpty() const { return head == nullptr; }
    /* The head element, or null. */
    void *Top() const { return head ? qmoSListElement(head) : nullptr; }

    uint32_t elemSize;
    void *head;

private:
    /* Two lists sharing nodes would free them twice. */
    qmoSListImpl(const qmoSListImpl &) = delete;
    qmoSListImpl &operator=(const qmoSListImpl &) = delete;
};

class VYR_EXPORT qmoClassSListImpl {
public:
    explicit qmoClassSListImpl(uint32_t elemSize) : elemSize(elemSize), head(nullptr) {}
    /* Frees the nodes; elements are destroyed only by a derived class's
    ** Clear (see above). */
    ~qmoClassSListImpl();

    /* Slot 0: copy-constructs an element from source; the default does
    ** nothing. */
    virtual void CopyElement(void *destination, const void *source);
    /* Slot 1: destroys an element in place; the default does nothing. */
    virtual void DestroyElement(void *element);

    /* Copy-constructs the element in a new head node. */
    bool Push(const void *source);
    /* Destroys the head element and frees its node. */
    void Pop();
    /* Destroys every element and frees every node. */
    void Clear();
    bool IsEmpty() const { return head == nullptr; }
    void *Top() const { return head ? qmoSListElement(head) : nullptr; }

    uint32_t elemSize;
    void *head;

private:
    qmoClassSListImpl(const qmoClassSListImpl &) = delete;
    qmoClassSListImpl &operator=(const qmoClassSListImpl &) = delete;
};
