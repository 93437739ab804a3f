/*
** Singly linked list cores. See qmoslist.h for the node layout.
*/
#include "basictk/rtlcore/qmoslist.h"

#include <cstring>

#include "basictk/rtlcore/qmomem.h"

// Both cores get nodes from one helper that links a node to its successor but leaves the head
// alone. Push moves the head only once the element is filled, so a failed allocation leaves the
// chain unchanged.
static void *newNode(uint32_t elemSize, void *next)
{
    // With 8-byte pointers and 16-byte maximum alignment, a 4-byte element takes 16 + 4 = 20
    // bytes.
    void *node = qmoAlloc(QMO_SLIST_ELEM_OFFSET + elemSize);
    if (node)
        *static_cast<void **>(node) = next;
    return node;
}

bool qmoSListImpl::Push(void **headOf, const void *source)
{
    void *node = newNode(elemSize, *headOf);
    if (!node)
        return false;
    // With elemSize 0, source is never read and may be null.
    if (elemSize)
        memcpy(qmoSListElement(node), source, elemSize);
    *headOf = node;
    return true;
}

void qmoSListImpl::Pop()
{
    if (!head)
        return;
    void *node = head;
    head = qmoSListNext(node);
    qmoFree(node);
}

void qmoSListImpl::Clear()
{
    while (head)
        Pop();
}

qmoClassSListImpl::~qmoClassSListImpl()
{
    while (head) {
        void *node = head;
        head = qmoSListNext(node);
        qmoFree(node);
    }
}

void qmoClassSListImpl::CopyElement(void *, const void *) {}

void qmoClassSListImpl::DestroyElement(void *) {}

bool qmoClassSListImpl::Push(const void *source)
{
    void *node = newNode(elemSize, head);
    if (!node)
        return false;
    CopyElement(qmoSListElement(node), source);
    head = node;
    return true;
}

void qmoClassSListImpl::Pop()
{
    if (!head)
        return;
    void *node = head;
    // Unlinked first, so a DestroyElement override that inspects the list no longer finds this
    // element.
    head = qmoSListNext(node);
    DestroyElement(qmoSListElement(node));
    qmoFree(node);
}

void qmoClassSListImpl::Clear()
{
    // Rereads head each round, so nodes pushed by a DestroyElement override go too.
    while (head)
        Pop();
}
