/*
** Cleanup-callback stacks: last-in-first-out lists of (callback, argument)
** pairs, kept per thread, per thread context and per library context.
**
** The entry array lives on the private heap and grows by 8 entries at a
** time; new entries are zeroed. Running a stack (Execute, Unwind) leaves its
** entries in place: the owner clears it afterwards. A stack has no lock: it
** belongs to one thread or is used under the library mutex.
*/
#pragma once

#include <cstddef>

#include "basictk/rtlcore/qmoerr.h"
#include "platform/vyrexport.h"

typedef void (*qmoCleanupCbFn)(void *arg);

struct qmoCbEntry {
    qmoCleanupCbFn callback;
    void *arg;
};

class VYR_EXPORT qmoCbStack {
public:
    qmoCbStack() = default;
    /* Frees the array without calling anything. */
    ~qmoCbStack();

    /* Top back to 0; the array is kept. */
    void Clear() { top = 0; }
    /* E_OK; E_INVALID_ARG for a null callback; E_NO_MEMORY when the array
    ** is full and cannot grow. */
    QmoErrorT PushCb(qmoCleanupCbFn callback, void *arg);
    /* The top entry's callback (null when empty), removed; its argument goes
    ** to *arg when arg is not null. */
    qmoCleanupCbFn PopCb(void **arg);
    /* Removes the topmost entry with this callback, writing its argument;
    ** false when there is none. */
    bool RemoveCb(qmoCleanupCbFn callback, void **arg);
    /* Calls every entry, bottom up. */
    void Execute();
    /* Calls every entry, top down. */
    void Unwind();

    static void *operator new(size_t size) noexcept;
    static void operator delete(void *p);

    int top = 0;
    int capacity = 0;
    qmoCbEntry *entries = nullptr;

private:
    /* Two stacks sharing one array would free it twice. */
    qmoCbStack(const qmoCbStack &) = delete;
    qmoCbStack &operator=(const qmoCbStack &) = delete;
};
