/*
** Binary-heap priority queues of 32-bit identifiers. The plain queue
** (pqueue_) orders work items; the tracking queue (pqueued_) reports every
** store of an identifier at a heap position to its owner, so that an owner
** can delete an element from the middle by its position.
**
** Direction 0 keeps the smallest element on top, 1 the largest. Without a
** comparator identifiers compare by their difference. Both queues report
** misuse through the core's reporters and return -1 where an identifier was
** asked for, so identifiers are expected to be 0 or above.
*/
#pragma once

#include "platform/vyrexport.h"

/* Negative when x ranks before y in smallest-first order. */
typedef int (*pqueue_compare_fn)(void *data, int x, int y);
/* Called whenever `id` is stored at heap position `position`. */
typedef void (*pqueued_position_fn)(void *data, int id, int position);

struct pqueue {
    pqueue_compare_fn compare; /* may be null */
    void *data;
    int direction;
    int *heap; /* xar of identifiers; its count is the capacity */
    int capacity;
    int count;
};

struct pqueued {
    pqueue_compare_fn compare;    /* may be null */
    pqueued_position_fn position; /* may be null */
    void *data;                   /* shared by both callbacks */
    int direction;
    int *heap;
    int capacity;
    int count;
};

VYR_BEGIN_C

VYR_EXPORT pqueue *pqueue_create(pqueue_compare_fn compare, void *data, int capacity, int direction);
VYR_EXPORT void pqueue_push(pqueue *queue, int id);
VYR_EXPORT int pqueue_pop(pqueue *queue);
VYR_EXPORT int pqueue_inquire_smallest(const pqueue *queue);
VYR_EXPORT int pqueue_is_empty(const pqueue *queue);
VYR_EXPORT void pqueue_free(pqueue **queue);

VYR_EXPORT pqueued *pqueued_create(pqueue_compare_fn compare, pqueued_position_fn position, void *data, int capacity,
                                   int direction);
/* Final position of the identifier. */
VYR_EXPORT int pqueued_push(pqueued *queue, int id);
VYR_EXPORT int pqueued_pop(pqueued *queue);
VYR_EXPORT int pqueued_inquire_top(const pqueued *queue);
/* Removes and returns the identifier at a heap position. */
VYR_EXPORT int pqueued_del(pqueued *queue, int position);
VYR_EXPORT int pqueued_is_empty(const pqueued *queue);
VYR_EXPORT void pqueued_free(pqueued **queue);

VYR_END_C
