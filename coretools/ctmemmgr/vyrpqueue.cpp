/*
** Priority queues: one growable xar of identifiers per queue, compared
** through a function pointer or by plain subtraction. A full heap grows by
** one element per push and never shrinks.
*/
#include "coretools/ctmemmgr/vyrpqueue.h"

#include "basictk/rtlcore/arrhelp.h"
#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/vyrdebug.h"

namespace {

template <class Q> inline int compareIds(const Q *q, int x, int y)
{
    // The plain difference of two identifiers of 0 or above always fits an int; mixing in large
    // negative ones could overflow and upset the order. 3 against 7 gives -4, so 3 ranks first.
    return q->compare ? q->compare(q->data, x, y) : x - y;
}

/* The heap xar holds `capacity` identifiers from the start: growth c, or 1
** when c is 0 or below. */
template <class Q> Q *createQueue(pqueue_compare_fn compare, void *data, int capacity, int direction)
{
    // Fields are set one by one for both queue types. The position callback exists in pqueued
    // alone, so pqueued_create has to fill it in afterwards.
    Q *q = (Q *)getmem(sizeof(Q));
    q->compare = compare;
    q->data = data;
    q->direction = direction;
    if (capacity < 0)
        capacity = 0;
    // The xar's own count equals capacity, not the number of queued identifiers, so every slot
    // below capacity can be written directly.
    q->heap = (int *)xar_alloc(capacity, sizeof(int), capacity > 0 ? capacity : 1);
    q->capacity = capacity;
    q->count = 0;
    return q;
}

template <class Q> void growIfFull(Q *q)
{
    // Keeps capacity equal to the xar's count. The extension may move the heap, so a caller must
    // read q->heap after this call, not before.
    if (q->count == q->capacity) {
        xar_extend(&q->heap, 1);
        q->capacity++;
    }
}

template <class Q> void freeQueue(Q **p)
{
    if (!p)
        return;
    // The heap goes before the record that holds its address. Clearing the caller's variable makes
    // a second call do nothing; data is not freed and stays with the caller.
    if (*p) {
        xar_free(&(*p)->heap);
        rlsmem(*p);
    }
    *p = nullptr;
}

/* ---- tracking queue: sign s is -1 for direction 1, else +1 ---- */

inline bool ranksAfter(const pqueued *q, int x, int y)
{
    // True only for a strict difference, so ties never move. With direction 1 and no comparator, 3
    // against 7 gives -4 and 3 ranks after 7.
    int c = compareIds(q, x, y);
    return q->direction == 1 ? c < 0 : c > 0;
}

inline void storeAt(pqueued *q, int id, int p)
{
    // The sift steps and pqueued_del write the heap through here, so the positions the owner
    // records stay current. An identifier leaving the queue gets no call; the owner learns of it
    // from the return value.
    q->heap[p] = id;
    if (q->position)
        q->position(q->data, id, p);
}

/* Only leaves may be sifted up: -1 (nothing stored) for an inner position. */
int siftUpTracked(pqueued *q, int x, int p)
{
    // count must already include the slot p. With 5 elements, positions 2 to 4 are leaves and 5 /
    // 2 = 2 lets exactly those through.
    if (p < q->count / 2)
        return -1;
    // Parents slide down into the hole and x is stored once at the end. Pushing 1 on the
    // smallest-first heap {2, 5, 9} moves 5 to position 3 and 2 to position 1, giving {1, 2, 9,
    // 5}.
    while (p > 0) {
        int parent = (p - 1) / 2;
        if (!ranksAfter(q, q->heap[parent], x))
            break;
        storeAt(q, q->heap[parent], p);
        p = parent;
    }
    storeAt(q, x, p);
    return p;
}

/* Starts only at the root: -1 for any other position. */
int siftDownTracked(pqueued *q, int x, int p)
{
    if (p > 0)
        return -1;
    for (;;) {
        int child = 2 * p + 1;
        if (child >= q->count)
            break;
        // The bound is tested first because the last parent may have a left child only.
        if (child + 1 < q->count && ranksAfter(q, q->heap[child], q->heap[child + 1]))
            child++;
        if (!ranksAfter(q, x, q->heap[child]))
            break;
        storeAt(q, q->heap[child], p);
        p = child;
    }
    storeAt(q, x, p);
    return p;
}

} // namespace

pqueue *pqueue_create(pqueue_compare_fn compare, void *data, int capacity, int direction)
try {
    return createQueue<pqueue>(compare, data, capacity, direction);
}
QMO_C_CATCH(qmoCrtConv)

void pqueue_push(pqueue *q, int x)
try {
    // Must precede the read of q->heap below, since growing may move the array.
    growIfFull(q);
    int p = q->count++;
    int *h = q->heap;
    if (q->direction == 0) {
        while (p > 0 && compareIds(q, h[(p - 1) / 2], x) > 0) {
            h[p] = h[(p - 1) / 2];
            p = (p - 1) / 2;
        }
    } else if (q->direction == 1) {
        // The mirror of the loop above: smaller parents move down. Pushing 12 on {9, 4} moves 9 to
        // position 2 and gives {12, 4, 9}.
        while (p > 0 && compareIds(q, h[(p - 1) / 2], x) < 0) {
            h[p] = h[(p - 1) / 2];
            p = (p - 1) / 2;
        }
    } else {
        dbg_err_crash("pqueue_push", "unknown direction");
    }
    h[p] = x;
}
QMO_C_CATCH_VOID(qmoCrtConv)

int pqueue_pop(pqueue *q)
try {
    if (!q || q->count <= 0) {
        dbg_err_crash("pqueue_pop", "queue is empty");
        return -1;
    }
    int *h = q->heap;
    int top = h[0];
    q->count--;
    if (q->count == 0)
        return top;
    // The last element fills the root and sinks. Popping {1, 4, 2, 9} puts 9 on top of {4, 2},
    // swaps it with the smaller child 2 and leaves {2, 4, 9}.
    h[0] = h[q->count];
    /* Ties keep the parent in place and prefer the left child; every
    ** direction other than 1 sifts as direction 0. */
    int sign = q->direction == 1 ? -1 : 1;
    int i = 0;
    for (;;) {
        int left = 2 * i + 1, right = left + 1, b = i;
        if (left < q->count && sign * compareIds(q, h[i], h[left]) > 0)
            b = left;
        if (right < q->count && sign * compareIds(q, h[b], h[right]) > 0)
            b = right;
        if (b == i)
            break;
        swap_ints(&h[i], &h[b]);
        i = b;
    }
    return top;
}
QMO_C_CATCH(qmoCrtConv)

int pqueue_inquire_smallest(const pqueue *q)
try {
    if (!q || q->count <= 0) {
        dbg_order_debug("pqueue_inquire_smallest", "queue is empty");
        return -1;
    }
    // The top element, which for direction 1 is the largest identifier.
    return q->heap[0];
}
QMO_C_CATCH(qmoCrtConv)

int pqueue_is_empty(const pqueue *q)
try {
    return !q || q->count <= 0;
}
QMO_C_CATCH(qmoCrtConv)

void pqueue_free(pqueue **q)
try {
    freeQueue(q);
}
QMO_C_CATCH_VOID(qmoCrtConv)

pqueued *pqueued_create(pqueue_compare_fn compare, pqueued_position_fn position, void *data, int capacity,
                        int direction)
try {
    pqueued *q = createQueue<pqueued>(compare, data, capacity, direction);
    q->position = position;
    return q;
}
QMO_C_CATCH(qmoCrtConv)

int pqueued_push(pqueued *q, int x)
try {
    growIfFull(q);
    // count is raised first because the sift checks its leaf condition against the new count.
    int p = q->count++;
    return siftUpTracked(q, x, p);
}
QMO_C_CATCH(qmoCrtConv)

int pqueued_pop(pqueued *q)
try {
    if (!q || q->count <= 0) {
        dbg_err_crash("pqueued_pop", "queue is empty");
        return -1;
    }
    int top = q->heap[0];
    q->count--;
    if (q->count > 0)
        siftDownTracked(q, q->heap[q->count], 0);
    return top;
}
QMO_C_CATCH(qmoCrtConv)

int pqueued_inquire_top(const pqueued *q)
try {
    if (!q || q->count <= 0) {
        dbg_order_debug("pqueued_inquire_top", "queue is empty");
        return -1;
    }
    return q->heap[0];
}
QMO_C_CATCH(qmoCrtConv)

int pqueued_del(pqueued *q, int position)
try {
    // The position must be the one last reported for the identifier; any later push, pop or
    // deletion may have moved it.
    if (!q || position < 0 || position >= q->count) {
        dbg_err_crash("pqueued_del", "out of bounds");
        return -1;
    }
    int taken = q->heap[position];
    /* Move the hole down to a leaf, then refill it from the last element. */
    int hole = position;
    for (;;) {
        int child = 2 * hole + 1;
        if (child >= q->count)
            break;
        if (child + 1 < q->count && ranksAfter(q, q->heap[child], q->heap[child + 1]))
            child++;
        // The better child moves up without a look at the last element, so the hole always ends at
        // a leaf, as siftUpTracked requires.
        storeAt(q, q->heap[child], hole);
        hole = child;
    }
    q->count--;
    // The last element may belong above the hole, hence the upward sift. Deleting position 1 from
    // {1, 5, 2, 6, 7, 3} lifts 6 and leaves the hole at 3; then 3 rises past 6 and the heap is {1,
    // 3, 2, 6, 7}. If the hole is the last slot itself, nothing is left to move.
    if (hole != q->count)
        siftUpTracked(q, q->heap[q->count], hole);
    return taken;
}
QMO_C_CATCH(qmoCrtConv)

int pqueued_is_empty(const pqueued *q)
try {
    return !q || q->count <= 0;
}
QMO_C_CATCH(qmoCrtConv)

void pqueued_free(pqueued **q)
try {
    freeQueue(q);
}
QMO_C_CATCH_VOID(qmoCrtConv)
