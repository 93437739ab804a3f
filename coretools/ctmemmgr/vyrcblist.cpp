/*
** Every call loop is one template: the walk direction and the call's form
** are its only differences.
*/
#include "coretools/ctmemmgr/vyrcblist.h"

#include <cstdarg>
#include <cstring>

#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/vyrdebug.h"

namespace {

enum { TRIPLE_GROWTH = 5 };

// constinit has the compiler enforce initialization before any code runs, so a static constructor
// elsewhere can register a callback without its entry being overwritten later.
constinit triple_entry *globalList = nullptr;

// xar_count wants the address of an array variable; the address of the parameter serves, and a
// null list counts as empty.
int count(const triple_entry *list) { return list ? xar_count(&list) : 0; }

bool matches(const triple_entry &e, intptr_t a, intptr_t b, intptr_t c)
{
    return (a == -1 || e.a == a) && (b == -1 || e.b == b) && (c == -1 || e.c == c);
}

int indexOf(const triple_entry *list, const triple_entry &e)
{
    // Compares all three words exactly, so a stored -1 is plain data here and not a wildcard as in
    // matches().
    for (int i = 0, n = count(list); i < n; ++i)
        if (list[i].a == e.a && list[i].b == e.b && list[i].c == e.c)
            return i;
    return -1;
}

/* Calls each entry through call(entry) from the end (backwards) or the
** start, re-reading the list after every call since a callback may edit it. */
template <class Call> int callAll(triple_entry **list_var, bool backwards, Call call)
{
    int i = backwards ? count(*list_var) - 1 : 0;
    while (i >= 0 && i < count(*list_var)) {
        // Copied by value, since the callback may move or free the array the entry sits in.
        triple_entry e = (*list_var)[i];
        int remove = call(e);
        // The callback may have shifted or removed its own entry, so the old index cannot be
        // trusted for the removal or the next step.
        int at = indexOf(*list_var, e);
        if (at >= 0 && remove)
            xar_remove(list_var, at, 1);
        int next = at >= 0 ? at : i; /* where it was, or would be had it stayed */
        // With A B C walked backwards, C at 2 leads to index 1 whether it stayed or was removed,
        // and the clamp to the count ends the walk if the callback emptied the list. Forwards,
        // removing B at 1 keeps index 1, where C now sits; had B stayed, the walk goes to 2.
        if (backwards)
            i = (next < count(*list_var) ? next : count(*list_var)) - 1;
        else
            i = at >= 0 && !remove ? at + 1 : next;
    }
    return 0;
}

bool argCountOk(int count, const char *name)
{
    if (count >= 0 && count <= GENCB_MAX_ARGS)
        return true;
    dbg_err_crash(name, "bad number of args");
    return false;
}

} // namespace

int triple_list_add(triple_entry **list_var, intptr_t a, intptr_t b, intptr_t c)
try {
    // Keeps an entry from being listed twice. A -1 still works as a wildcard in this removal but
    // is then stored as it is: adding {f, -1, 9} to {f, 1, 9} and {f, 2, 9} leaves only {f, -1,
    // 9}.
    triple_list_remove(list_var, a, b, c);
    if (!*list_var)
        *list_var = (triple_entry *)xar_alloc(0, sizeof(triple_entry), TRIPLE_GROWTH);
    triple_entry e = {a, b, c};
    xar_append(list_var, 1, &e);
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

int triple_list_remove(triple_entry **list_var, intptr_t a, intptr_t b, intptr_t c)
try {
    // Runs from the end so that a removal shifts only entries already examined.
    for (int i = count(*list_var) - 1; i >= 0; --i)
        if (matches((*list_var)[i], a, b, c))
            xar_remove(list_var, i, 1);
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

int triple_list_copy_matching(triple_entry **dst_var, const triple_entry *src, intptr_t a, intptr_t b, intptr_t c)
try {
    // Entries A, B, C arrive as C, B, A. Each goes through triple_list_add, which first drops
    // matching entries from the destination.
    for (int i = count(src) - 1; i >= 0; --i)
        if (matches(src[i], a, b, c))
            triple_list_add(dst_var, src[i].a, src[i].b, src[i].c);
    return count(*dst_var);
}
QMO_C_CATCH(qmoCrtConv)

int triple_list_call(triple_entry **list_var)
try {
    return callAll(list_var, true, [](const triple_entry &e) { return ((triple_call_fn)e.a)(e.b, e.c); });
}
QMO_C_CATCH(qmoCrtConv)

int triple_list_call_with(triple_entry **list_var, intptr_t x)
try {
    return callAll(list_var, true, [x](const triple_entry &e) { return ((triple_call_with_fn)e.a)(x, e.b, e.c); });
}
QMO_C_CATCH(qmoCrtConv)

int triple_list_call_with2(triple_entry **list_var, intptr_t x, intptr_t y)
try {
    return callAll(list_var, false,
                   [x, y](const triple_entry &e) { return ((triple_call_with2_fn)e.a)(x, y, e.b, e.c); });
}
QMO_C_CATCH(qmoCrtConv)

int global_callback_add(intptr_t a, intptr_t b, intptr_t c)
try {
    return triple_list_add(&globalList, a, b, c);
}
QMO_C_CATCH(qmoCrtConv)

int global_callback_remove(intptr_t a, intptr_t b, intptr_t c)
try {
    return triple_list_remove(&globalList, a, b, c);
}
QMO_C_CATCH(qmoCrtConv)

int global_callback_copy(triple_entry **dst_var, intptr_t a, intptr_t b, intptr_t c)
try {
    return triple_list_copy_matching(dst_var, globalList, a, b, c);
}
QMO_C_CATCH(qmoCrtConv)

int global_callback_call(void)
try {
    return triple_list_call(&globalList);
}
QMO_C_CATCH(qmoCrtConv)

int set_to_gencb_data(intptr_t *record, int count, ...)
try {
    // Checked before the record is touched, so a refused count leaves its old contents whole.
    if (!argCountOk(count, "set_to_gencb_data"))
        return -1;
    va_list args;
    va_start(args, count);
    // Each argument is read as an intptr_t, so callers must pass that type; a bare int literal
    // needs a cast where the widths differ. A count of 2 stores words 0 and 1 and zeroes 2 to 19.
    for (int i = 0; i < GENCB_WORDS; ++i)
        record[i] = i < count ? va_arg(args, intptr_t) : 0;
    va_end(args);
    return count;
}
QMO_C_CATCH(qmoCrtConv)

int get_from_gencb_data(const intptr_t *record, int count, ...)
try {
    if (!argCountOk(count, "get_from_gencb_data"))
        return -1;
    va_list args;
    va_start(args, count);
    for (int i = 0; i < count; ++i)
        *va_arg(args, intptr_t *) = record[i];
    va_end(args);
    return count;
}
QMO_C_CATCH(qmoCrtConv)

int cb_true(void)
try {
    return 1;
}
QMO_C_CATCH(qmoCrtConv)

int cb_false(void)
try {
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

void block_zero(void *block, int length)
try {
    // The test for a positive length matters because a negative int cast to size_t would become a
    // huge byte count.
    if (block && length > 0)
        memset(block, 0, (size_t)length);
}
QMO_C_CATCH_VOID(qmoCrtConv)

void block_copy(const void *src, void *dst, int length)
try {
    if (src && dst && length > 0)
        memmove(dst, src, (size_t)length);
}
QMO_C_CATCH_VOID(qmoCrtConv)
