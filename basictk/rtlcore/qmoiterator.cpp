/*
** Iterator implementations over the container cores. See qmoiterator.h.
*/
#include "basictk/rtlcore/qmoiterator.h"

#include "basictk/rtlcore/qmocontainer.h"
#include "basictk/rtlcore/qmoslist.h"

/* ---- arrays ----------------------------------------------------------- */

void qmoIterImpl::_Reset()
{
    index = 0;
    // Clears a removal left pending by an abandoned walk, which would otherwise swallow the first
    // _Next of the new one.
    removed = 0;
}

bool qmoIterImpl::_IsDone() { return !container || index >= container->count; }

void qmoIterImpl::_Next()
{
    if (!container)
        return;
    if (!removed)
        index++;
    // The flag holds back one step only. Removing b from a, b, c at index 1 brings c to index 1;
    // this _Next stays there, and the following one moves to 2.
    removed = 0;
}

// Valid only while _IsDone is false: neither the container nor the index is checked here.
void *qmoIterImpl::_Current() { return container->ElementAt(index); }

void *qmoIterImpl::_CurrentPair() { return nullptr; }

void qmoIterImpl::_RemoveCurrent()
{
    container->Remove(index, 1);
    removed = 1;
}

// The offset counts bytes, hence the char cast: with valueOffset 8 the value starts 8 bytes after
// the key's address.
void *qmoMapIterImpl::_Current() { return static_cast<char *>(container->ElementAt(index)) + valueOffset; }

void *qmoMapIterImpl::_CurrentPair() { return container->ElementAt(index); }

/* ---- queues ----------------------------------------------------------- */

/* A tail left at the end of the ring stands for slot 0, where the next Put
** writes: comparing positions against it unmapped would never end a walk
** that wrapped. */
static inline uint32_t ringSlot(const qmoQueueImpl *q, uint32_t slot) { return slot >= q->capacity ? 0 : slot; }

void qmoQueueIterImpl::_Reset()
{
    if (queue)
        position = ringSlot(queue, queue->head);
}

bool qmoQueueIterImpl::_IsDone() { return !queue || !queue->count || position == ringSlot(queue, queue->tail); }

// With capacity 4 and the tail left at 4, stepping from slot 3 gives 0, which is also what
// ringSlot makes of that tail, so the walk ends.
void qmoQueueIterImpl::_Next()
{
    if (queue && ++position >= queue->capacity)
        position = 0;
}

void *qmoQueueIterImpl::_Current() { return queue->ElementAt(position); }

void *qmoQueueIterImpl::_CurrentPair() { return nullptr; }

// Removal is a no-op here, so generic code that calls it leaves the queue unchanged and _Next
// still advances.
void qmoQueueIterImpl::_RemoveCurrent() {}

/* ---- linked lists ----------------------------------------------------- */

qmoSListIterImpl::qmoSListIterImpl(qmoSListImpl *l) : list(l ? &l->head : nullptr), current(nullptr) { _Reset(); }

qmoSListIterImpl::qmoSListIterImpl(qmoClassSListImpl *l) : list(l ? &l->head : nullptr), current(nullptr) { _Reset(); }

void qmoSListIterImpl::_Reset()
{
    // The head is read again through its stored address, so a restart begins at whichever node is
    // first by then.
    if (list)
        current = *list;
}

bool qmoSListIterImpl::_IsDone() { return current == nullptr; }

void qmoSListIterImpl::_Next()
{
    if (current)
        current = qmoSListNext(current);
}

void *qmoSListIterImpl::_Current() { return qmoSListElement(current); }

void *qmoSListIterImpl::_CurrentPair() { return nullptr; }

void qmoSListIterImpl::_RemoveCurrent() {}
