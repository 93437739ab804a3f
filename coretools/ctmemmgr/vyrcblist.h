/*
** Callback lists: xars of pointer-sized {a, b, c} entries, where a is a
** function called as a(b, c), a(x, b, c) or a(x, y, b, c) and answering
** int, b and c its data. In matching, a key of -1 (the all-ones word)
** matches any value. Lists made here grow by 5. One such list is kept for
** the whole process (unlocked, like the core's other process-wide lists).
**
** Calls tolerate callbacks that edit the list they run from: each call's
** entry is looked up again afterwards, and a non-zero answer removes it
** wherever it then is.
**
** The generic callback record is 20 pointer-sized words, at most 19 used.
*/
#pragma once

#include <cstdint>

#include "platform/vyrexport.h"

struct triple_entry {
    intptr_t a, b, c;
};

typedef int (*triple_call_fn)(intptr_t b, intptr_t c);
typedef int (*triple_call_with_fn)(intptr_t x, intptr_t b, intptr_t c);
typedef int (*triple_call_with2_fn)(intptr_t x, intptr_t y, intptr_t b, intptr_t c);

enum { GENCB_WORDS = 20, GENCB_MAX_ARGS = 19 };

VYR_BEGIN_C

/* Removes the entries matching {a, b, c}, then appends it; 0. */
VYR_EXPORT int triple_list_add(triple_entry **list_var, intptr_t a, intptr_t b, intptr_t c);
VYR_EXPORT int triple_list_remove(triple_entry **list_var, intptr_t a, intptr_t b, intptr_t c);
/* Adds every matching entry of src, last first; the destination's count. */
VYR_EXPORT int triple_list_copy_matching(triple_entry **dst_var, const triple_entry *src, intptr_t a, intptr_t b,
                                         intptr_t c);
/* From the end; an entry whose call answers non-zero goes. 0. */
VYR_EXPORT int triple_list_call(triple_entry **list_var);
VYR_EXPORT int triple_list_call_with(triple_entry **list_var, intptr_t x);
/* From the start. */
VYR_EXPORT int triple_list_call_with2(triple_entry **list_var, intptr_t x, intptr_t y);

VYR_EXPORT int global_callback_add(intptr_t a, intptr_t b, intptr_t c);
VYR_EXPORT int global_callback_remove(intptr_t a, intptr_t b, intptr_t c);
VYR_EXPORT int global_callback_copy(triple_entry **dst_var, intptr_t a, intptr_t b, intptr_t c);
VYR_EXPORT int global_callback_call(void);

/* Zeroes the record and stores count intptr_t values; the count. A count
** outside 0..19 is reported and changes nothing (answer -1). */
VYR_EXPORT int set_to_gencb_data(intptr_t *record, int count, ...);
/* Stores words 0..count-1 through count intptr_t pointers; the count, or -1
** after a report for a count outside 0..19. */
VYR_EXPORT int get_from_gencb_data(const intptr_t *record, int count, ...);

VYR_EXPORT int cb_true(void);
VYR_EXPORT int cb_false(void);
VYR_EXPORT void block_zero(void *block, int length);
/* Source first; overlapping blocks are copied correctly. */
VYR_EXPORT void block_copy(const void *src, void *dst, int length);

VYR_END_C
