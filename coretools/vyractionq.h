/*
** The action queue: a process-wide first-in first-out queue of deferred
** actions {type, data word}. A module registers an action type with a name
** and its perform and discard callbacks; whoever drives the queue runs the
** next action, discards, filters, or puts the whole queue aside and brings
** it back later. Listeners of event 1 of the notification application
** "action_queue" may veto running the next action.
**
** The queue is a ring of pairs: the action at position i lies at ring index
** (head + i) modulo capacity; the capacity starts at 256 and grows by 16
** whenever an action arrives while it is full. Data words are pointer-sized,
** so a caller may queue addresses. Nothing here is locked: one thread drives
** the queue, and callbacks may queue further actions.
*/
#pragma once

#include <cstdint>

#include "platform/vyrexport.h"

typedef int (*aq_perform_fn)(int type, intptr_t data);
typedef void (*aq_discard_fn)(int type, intptr_t data);
/* 2 discards the action, 1 stops the walk, anything else keeps it. */
typedef int (*aq_filter_fn)(int type, intptr_t data, void *user);
/* 0 vetoes running the next action. */
typedef int (*aq_listener_fn)(intptr_t data);

struct aq_action {
    int32_t type;
    intptr_t data;
};

enum { AQ_FIRST_CAPACITY = 256, AQ_GROWTH = 16, AQ_EVENT_RUN = 1, AQ_FILTER_STOP = 1, AQ_FILTER_DISCARD = 2 };

VYR_BEGIN_C

/* The new type number, or -1. */
VYR_EXPORT int aq_register_action_type(const char *name, aq_perform_fn perform, aq_discard_fn discard);
/* The previous perform callback; null for an invalid type. */
VYR_EXPORT aq_perform_fn aq_set_perform(int type, aq_perform_fn perform);
VYR_EXPORT int aq_enqueue_action(int type, intptr_t data);
VYR_EXPORT int aq_insert_action(int type, intptr_t data);
VYR_EXPORT int aq_peek(int *type, intptr_t *data);
VYR_EXPORT int aq_run_next(void);
VYR_EXPORT int aq_notify_listeners(int event);
VYR_EXPORT int aq_discard_next(void);
VYR_EXPORT int aq_count(void);
VYR_EXPORT int aq_front_type(void);
VYR_EXPORT int aq_has_type(int type);
/* The saved queue is an xar of aq_action in queue order. */
VYR_EXPORT int aq_take_all(aq_action **saved);
VYR_EXPORT int aq_restore_queue(aq_action **saved);
VYR_EXPORT int aq_discard_saved(aq_action **saved);
VYR_EXPORT int aq_filter(aq_filter_fn decide, void *user);
VYR_EXPORT int aq_add_listener(aq_listener_fn fn, intptr_t data);
VYR_EXPORT void aq_remove_listener(int id);
VYR_EXPORT void aq_print(void);

VYR_END_C
