/*
** ListenerList: an observer list of the core. It keeps pointers to listeners,
** each at most once, in the order they were added, and passes one value to
** all of them. It never frees a listener.
**
** Notify re-reads the count after every call: a listener added during a pass
** is notified in that pass; removing one at or before the current position
** moves the later ones down, so the pass skips the one that followed; one
** removed after the current position is simply not called. No locking: one
** list is never changed and notified from two threads at once.
*/
#pragma once

#include <cstdint>

#include "platform/vyrexport.h"

class VYR_EXPORT Listener {
public:
    virtual ~Listener() = default;
    virtual void Notify(int32_t value) = 0;
};

class VYR_EXPORT ListenerList {
public:
    ListenerList() = default;
    /* Frees the storage; the listeners are left alone. */
    virtual ~ListenerList();
    ListenerList(const ListenerList &) = delete;
    ListenerList &operator=(const ListenerList &) = delete;

    /* Null and a listener already in the list are ignored. */
    void Add(Listener *listener);
    /* An absent listener changes nothing. */
    void Remove(Listener *listener);
    void Notify(int32_t value);
    int Count() const;

private:
    Listener **listeners = nullptr; /* an xar; null until the first Add */
};

/* A process-wide setting of the module, 1 at load; the setter returns the
** previous value. */
VYR_EXPORT int qmoListenerListGetFlag();
VYR_EXPORT int qmoListenerListSetFlag(int value);
