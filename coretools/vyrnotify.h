/*
** Notifications: a module that raises events registers once as an
** application under a name and gets a small key (its index; applications are
** never removed). Others add callbacks under (key, event id); the owner walks
** an event's callbacks with a caller-owned position and calls each in its own
** way. This module stores and hands out callbacks and never calls them,
** except the release function of an entry being removed and the walk of
** vyr_notifications_call_all.
**
** Invariants: the callbacks of one event stay in order of addition and their
** ids rise from 0 by one per addition and are never reused, so the list is
** sorted by id; every addition and removal raises the event's change count.
** A walk that sees a changed count finds its place again by binary search for
** the last id it returned, so it survives additions and removals made while
** it runs (including removal of the callback being called), visits each
** surviving callback once, in id order, and never one already removed.
**
** Only application registration locks (the module mutex, while threads run);
** callback lists belong to the thread that raises their events.
*/
#pragma once

#include "platform/vyrexport.h"

/* Stored as given; the owner casts it to the signature its event defines. */
typedef void (*vyr_notify_fn)(void);
/* What vyr_notifications_call_all calls: (id, data word). */
typedef void (*vyr_notify_call_fn)(int id, void *data);
/* Called with the address of the entry's data word just before it goes. */
typedef void (*vyr_notify_release_fn)(void **data);

/* Caller-owned walk position; change count, index and last id are -1 until
** the first step and after the end. */
struct Vyr_notify_pos {
    int key;
    int event_id;
    int change_count;
    int index;
    int last_id;
};

VYR_BEGIN_C

/* Key (0 or more), or -1 for an invalid or already registered name. */
VYR_EXPORT int vyr_notification_add_application(const char *name);
/* Id of the new callback, or -1 (null function, unknown key, negative event
** id, no memory). The event list grows to cover the id. */
VYR_EXPORT int vyr_notification_add(int key, int event_id, vyr_notify_fn fn, void *data, vyr_notify_release_fn release);
/* Remove the last-added callback with this function (and, for a non-zero
** data filter, this data word). */
VYR_EXPORT void vyr_notification_remove(int key, int event_id, vyr_notify_fn fn);
VYR_EXPORT void vyr_notification_remove_low(int key, int event_id, vyr_notify_fn fn, void *data);
VYR_EXPORT void vyr_notification_remove_id(int key, int event_id, int id);
/* 1 when some callback of the event has this function; 0 also for null. */
VYR_EXPORT int vyr_notification_is_added(int key, int event_id, vyr_notify_fn fn);
VYR_EXPORT void vyr_notifications_init_loop(int key, int event_id, Vyr_notify_pos *pos);
/* 1 and the next callback; 0 at the end (outputs null, -1, null). Each
** output may be null. The key and event come from the arguments. */
VYR_EXPORT int vyr_notifications_get_next(int key, int event_id, Vyr_notify_pos *pos, vyr_notify_fn *fn, int *id,
                                          void **data);
/* Calls each non-null function of the event with (id, data word). */
VYR_EXPORT void vyr_notifications_call_all(int key, int event_id);

VYR_END_C
