/*
 * Holds observers in an xar that the first successful Add creates and the destructor frees. Add
 * scans the list before appending, which keeps pointers unique and lets Remove stop at its first
 * match. Notify walks by index, calling out while the list may change. The module flag is
 * separate: no list operation reads it.
 */
#include "basictk/rtlcore/qmolistener.h"

#include <atomic>

#include "basictk/rtlcore/xar.h"

namespace {
std::atomic<int> g_flag{1};
}

ListenerList::~ListenerList()
{
    if (listeners)
        xar_free(&listeners);
}

void ListenerList::Add(Listener *listener)
{
    if (!listener)
        return;
    if (!listeners && !(listeners = static_cast<Listener **>(xar_alloc(0, sizeof(Listener *), 1))))
        return; /* reported by the memory manager */
    for (int i = 0, n = xar_count(&listeners); i < n; i++)
        if (listeners[i] == listener)
            return;
    xar_append(&listeners, 1, &listener);
}

void ListenerList::Remove(Listener *listener)
{
    for (int i = 0, n = xar_count(&listeners); i < n; i++) {
        if (listeners[i] == listener) {
            xar_remove(&listeners, i, 1);
            return;
        }
    }
}

void ListenerList::Notify(int32_t value)
{
    for (int i = 0; i < xar_count(&listeners); i++)
        listeners[i]->Notify(value);
}

int ListenerList::Count() const { return xar_count(&listeners); }

int qmoListenerListGetFlag() { return g_flag.load(std::memory_order_relaxed); }

// The swap is atomic, but relaxed order means the flag cannot be used to publish other data
// between threads.
int qmoListenerListSetFlag(int value) { return g_flag.exchange(value, std::memory_order_relaxed); }
