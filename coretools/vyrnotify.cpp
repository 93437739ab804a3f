/*
 * Keeps lists of callbacks, one list for each event number of each registered application, and
 * lets callers walk or call them while the lists change. Registering an application yields a key,
 * its index in the process-wide array, which the other calls take along with an event number.
 * Within an event, ids only rise and new entries go to the end, so a list stays sorted by id. A
 * walk remembers the last id it gave out and the event's change count; when the count has moved,
 * it finds its place again by that id.
 */
#include "coretools/vyrnotify.h"

#include <cctype>
#include <cstring>

#include "basictk/baselib/threadlibsrc/thrlib.h"
#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/vyrdebug.h"

namespace {

struct NotifyEntry {
    vyr_notify_fn fn;
    void *data;
    // May be null; otherwise it is called with the address of data just before the entry is
    // removed.
    vyr_notify_release_fn release;
    int id;
};

struct NotifyEvent {
    NotifyEntry *entries; /* xar, sorted by id */
    // Compared only for equality, to tell a walk that its saved index may be out of date.
    int change_count;
    // Goes up with each entry added and is not lowered by removal, so an id is not given to a
    // later entry.
    int next_id;
};

struct NotifyApp {
    char *name;
    NotifyEvent *events; /* xar indexed by event id */
};

// No function here takes an application out, so a key keeps its meaning once given.
NotifyApp *apps = nullptr; /* xar; the key is the index */
thrMutex *appMutex = nullptr;

const char kRemove[] = "vyr_notification_remove";

// A key of -1, as a failed registration returns, gives null here.
NotifyApp *appOf(int key) { return key >= 0 && key < xar_count(&apps) ? &apps[key] : nullptr; }

NotifyEvent *eventOf(NotifyApp *app, int event_id)
{
    // A null app is accepted, so the result of appOf can be passed straight in.
    return app && event_id >= 0 && event_id < xar_count(&app->events) ? &app->events[event_id] : nullptr;
}

/* The key and event checks of removal and lookup, reported under name. */
NotifyEvent *checkedEvent(const char *name, int key, int event_id, vyr_notify_fn fn)
{
    if (!fn) {
        dbg_err_crash(name, "invalid NULL function");
        return nullptr;
    }
    NotifyApp *app = appOf(key);
    if (!app) {
        dbg_err_crash(name, "invalid application key %d", key);
        return nullptr;
    }
    NotifyEvent *event = eventOf(app, event_id);
    // Only a number past the end of the array lands here. Once event 5 has an entry, events 0 to 4
    // exist too, with empty lists, and pass without a message.
    if (!event)
        dbg_info(name, "event_id %d was never defined?", event_id);
    return event;
}

/* Index of the first entry whose id is id or greater. */
int lowerBound(const NotifyEvent *event, int id)
{
    // The answer lies in lo to hi throughout, and is the count when every id is smaller. With ids
    // 2, 5, 9, asking for 6 looks at 5, then at 9, and gives index 2.
    int lo = 0, hi = xar_count(&event->entries);
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (event->entries[mid].id < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

int indexOfId(const NotifyEvent *event, int id)
{
    int i = lowerBound(event, id);
    return i < xar_count(&event->entries) && event->entries[i].id == id ? i : -1;
}

/* The release function sees the word in place; it may change this event's
** list, so the entry is found again by its id before it goes. */
void removeAt(NotifyEvent *event, int index)
{
    NotifyEntry *entry = &event->entries[index];
    // The id is copied out first, as entry must not be used once the release function has run and
    // perhaps changed the list.
    int id = entry->id;
    if (entry->release) {
        entry->release(&entry->data);
        index = indexOfId(event, id);
        // The entry went while the release function ran, so there is nothing left to take out.
        if (index < 0)
            return;
    }
    xar_remove(&event->entries, index, 1);
}

bool blankName(const char *name)
{
    // Null, empty and all-blank names count alike. The cast keeps bytes above 127 in the range
    // isspace accepts.
    if (!name)
        return true;
    for (; *name; name++)
        if (!isspace((unsigned char)*name))
            return false;
    return true;
}

} // namespace

extern "C" {

int vyr_notification_add_application(const char *name)
try {
    if (blankName(name)) {
        dbg_info("vyr_notification_add_application", "invalid app_name");
        return -1;
    }
    /* Only while threads run: the lock is made on first need. */
    thrMutexGuard lock(thrIsMultiThreaded() ? dbg_lazy_recursive_mutex(&appMutex) : nullptr);
    // The count before the append is the new application's index and so becomes its key.
    int n = xar_count(&apps);
    for (int i = 0; i < n; i++)
        if (strcmp(apps[i].name, name) == 0) {
            dbg_err_crash("vyr_notification_add_application", "attempted to duplicate application name %s!", name);
            return -1;
        }
    size_t size = strlen(name) + 1;
    // The name is copied, so the caller's text need not outlive the call. The event list starts
    // null and is made when the first event is added.
    NotifyApp app = {(char *)getmem_null(size), nullptr};
    if (!app.name)
        return -1;
    memcpy(app.name, name, size);
    if (!xar_alloc_or_append(&apps, 1, sizeof app, 4, &app)) {
        // The array did not take the record, so the copied name still belongs to this call.
        rlsmem(app.name);
        return -1;
    }
    return n;
}
QMO_C_CATCH(qmoCrtConv)

int vyr_notification_add(int key, int event_id, vyr_notify_fn fn, void *data, vyr_notify_release_fn release)
try {
    const char name[] = "vyr_notification_add";
    if (!fn) {
        dbg_err_crash(name, "invalid NULL function");
        return -1;
    }
    NotifyApp *app = appOf(key);
    if (!app) {
        dbg_err_crash(name, "invalid application key %d", key);
        return -1;
    }
    if (event_id < 0) {
        dbg_err_crash(name, "invalid event_id %d", event_id);
        return -1;
    }
    // The array grows to reach the event number, so small, dense numbers keep it short. The new
    // events are used without further set-up, which relies on the growth handing them out zeroed.
    if (event_id >= xar_count(&app->events) && !xar_alloc_or_resize(&app->events, event_id + 1, sizeof(NotifyEvent), 4))
        return -1;
    NotifyEvent *event = &app->events[event_id];
    // No check for duplicates: the same function may be added again, with the same data or other
    // data, and gets an id of its own each time.
    NotifyEntry entry = {fn, data, release, event->next_id};
    if (!xar_alloc_or_append(&event->entries, 1, sizeof entry, 4, &entry))
        return -1;
    // The counters move only after the append has worked, so a failed add uses up no id and
    // disturbs no walk.
    event->change_count++;
    event->next_id++;
    return entry.id;
}
QMO_C_CATCH(qmoCrtConv)

void vyr_notification_remove(int key, int event_id, vyr_notify_fn fn)
try {
    // Null data matches an entry whatever its data is.
    vyr_notification_remove_low(key, event_id, fn, nullptr);
}
QMO_C_CATCH_VOID(qmoCrtConv)

void vyr_notification_remove_low(int key, int event_id, vyr_notify_fn fn, void *data)
try {
    NotifyEvent *event = checkedEvent(kRemove, key, event_id, fn);
    if (!event)
        return;
    // Counted even when nothing is found below; that costs a running walk no more than a search by
    // id.
    event->change_count++;
    // The search runs from the end and stops at the first match, so of several equal entries the
    // latest goes, one for each call.
    for (int i = xar_count(&event->entries) - 1; i >= 0; i--) {
        const NotifyEntry &entry = event->entries[i];
        if (entry.fn == fn && (!data || entry.data == data)) {
            removeAt(event, i);
            return;
        }
    }
    dbg_info(kRemove, "failed to find func to remove");
}
QMO_C_CATCH_VOID(qmoCrtConv)

void vyr_notification_remove_id(int key, int event_id, int id)
try {
    const char name[] = "vyr_notification_remove_id";
    NotifyApp *app = appOf(key);
    if (!app) {
        dbg_err_crash(name, "invalid application key %d", key);
        return;
    }
    NotifyEvent *event = eventOf(app, event_id);
    if (!event) {
        dbg_info(name, "event_id %d was never defined?", event_id);
        return;
    }
    event->change_count++;
    int i = indexOfId(event, id);
    if (i >= 0)
        removeAt(event, i);
    else
        dbg_info(name, "notify id %d not found", id);
}
QMO_C_CATCH_VOID(qmoCrtConv)

int vyr_notification_is_added(int key, int event_id, vyr_notify_fn fn)
try {
    NotifyEvent *event = checkedEvent("vyr_notification_is_added", key, event_id, fn);
    if (!event)
        return 0;
    // The data is not compared, so an entry with any data counts.
    for (int i = xar_count(&event->entries) - 1; i >= 0; i--)
        if (event->entries[i].fn == fn)
            return 1;
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

void vyr_notifications_init_loop(int key, int event_id, Vyr_notify_pos *pos)
try {
    if (!pos) {
        dbg_err_crash("vyr_notifications_init_loop", "missing Vyr_notify_pos");
        return;
    }
    pos->key = key;
    pos->event_id = event_id;
    // An index of -1 is what makes the next step start at the first entry; the other values are
    // not looked at until then.
    pos->change_count = -1;
    pos->index = -1;
    pos->last_id = -1;
}
QMO_C_CATCH_VOID(qmoCrtConv)

int vyr_notifications_get_next(int key, int event_id, Vyr_notify_pos *pos, vyr_notify_fn *fn, int *id, void **data)
try {
    // The outputs are set before any check, so they hold defined values on each return of 0.
    if (fn)
        *fn = nullptr;
    if (id)
        *id = -1;
    if (data)
        *data = nullptr;
    if (!pos) {
        dbg_err_crash("vyr_notifications_get_next", "missing Vyr_notify_pos");
        return 0;
    }
    NotifyEvent *event = eventOf(appOf(key), event_id);
    if (!event)
        return 0;
    // Say a callback with id 1 in the list 0, 1, 2 removes itself: the list is 0, 2, the search
    // for 1 gives index 1 and the walk goes on with id 2. If it removes id 0 instead, the list is
    // 1, 2, id 1 is found at index 0 and one is added, again reaching id 2; the old index plus one
    // would have skipped it. Entries added meanwhile have higher ids and are reached as well.
    int count = xar_count(&event->entries), next;
    if (pos->index < 0)
        next = 0;
    else if (event->change_count == pos->change_count)
        next = pos->index + 1;
    else /* the last id found again, or the first after it when it went */
        next = lowerBound(event, pos->last_id) + (indexOfId(event, pos->last_id) >= 0 ? 1 : 0);
    // The position is reset at the end, so another call with it starts over from the first entry.
    if (next >= count) {
        pos->change_count = -1;
        pos->index = -1;
        pos->last_id = -1;
        return 0;
    }
    const NotifyEntry &entry = event->entries[next];
    pos->change_count = event->change_count;
    pos->index = next;
    pos->last_id = entry.id;
    if (fn)
        *fn = entry.fn;
    if (id)
        *id = entry.id;
    if (data)
        *data = entry.data;
    return 1;
}
QMO_C_CATCH(qmoCrtZeroConv)

void vyr_notifications_call_all(int key, int event_id)
try {
    Vyr_notify_pos pos;
    vyr_notifications_init_loop(key, event_id, &pos);
    vyr_notify_fn fn;
    int id;
    void *data;
    // The values are copied out and no pointer into the list is held during a call, so a callback
    // may add or remove entries, itself included.
    while (vyr_notifications_get_next(key, event_id, &pos, &fn, &id, &data))
        if (fn)
            ((vyr_notify_call_fn)fn)(id, data);
}
QMO_C_CATCH_VOID(qmoCrtConv)

} // extern "C"
