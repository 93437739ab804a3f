/*
** Cleanup-callback stacks. See qmocbstack.h.
*/
#include "basictk/rtlcore/qmocbstack.h"

#include <climits>
#include <cstring>

#include "basictk/rtlcore/qmomem.h"

qmoCbStack::~qmoCbStack()
{
    top = 0;
    qmoSysFree(entries);
    entries = nullptr;
    capacity = 0;
}

QmoErrorT qmoCbStack::PushCb(qmoCleanupCbFn callback, void *arg)
{
    if (!callback)
        return E_INVALID_ARG;
    // The array grows only when full. Adding 8 and clearing the low three bits gives the next
    // multiple of 8: 0 becomes 8, 8 becomes 16. The INT_MAX test keeps that sum from overflowing.
    if (top >= capacity) {
        if (capacity > INT_MAX - 8)
            return E_NO_MEMORY;
        int grown = (capacity + 8) & ~7;
        // The result goes to a local first, so a failed growth leaves the stack and its entries as
        // they were.
        qmoCbEntry *a = (qmoCbEntry *)qmoSysReAlloc(entries, (size_t)grown * sizeof(qmoCbEntry));
        if (!a)
            return E_NO_MEMORY;
        memset(a + capacity, 0, (size_t)(grown - capacity) * sizeof(qmoCbEntry));
        entries = a;
        capacity = grown;
    }
    entries[top].callback = callback;
    entries[top].arg = arg;
    top++;
    return E_OK;
}

qmoCleanupCbFn qmoCbStack::PopCb(void **arg)
{
    if (top <= 0)
        return nullptr;
    top--;
    if (arg)
        *arg = entries[top].arg;
    // The slot was not cleared, so it can still be read after top moved below it.
    return entries[top].callback;
}

bool qmoCbStack::RemoveCb(qmoCleanupCbFn callback, void **arg)
{
    for (int i = top - 1; i >= 0; i--) {
        if (entries[i].callback != callback)
            continue;
        if (arg)
            *arg = entries[i].arg;
        // Closing the gap keeps the order of the remaining entries.
        memmove(entries + i, entries + i + 1, (size_t)(top - i - 1) * sizeof(qmoCbEntry));
        top--;
        return true;
    }
    return false;
}

void qmoCbStack::Execute()
{
    // top and entries are read anew on each pass, so an entry pushed by a callback is run too.
    for (int i = 0; i < top; i++)
        entries[i].callback(entries[i].arg);
}

void qmoCbStack::Unwind()
{
    // The start is fixed here, so entries pushed above it by a callback are not run.
    for (int i = top - 1; i >= 0; i--)
        entries[i].callback(entries[i].arg);
}

// Being noexcept, a null result makes the new expression yield null without running the
// constructor.
void *qmoCbStack::operator new(size_t size) noexcept { return qmoSysAlloc(size); }

void qmoCbStack::operator delete(void *p) { qmoSysFree(p); }
