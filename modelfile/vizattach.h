/*
** What other modules hang on a model-file handle, and the "viz_ops"
** notifications through which they hear of the handle's operations.
**
** The handle's attached data is a list of the core's attached-data pairs,
** kept in the handle's attached field, empty at first and freed with the
** handle. A null handle makes every attached-data operation do nothing.
**
** Listeners of "viz_ops" and "strongbox" share one way of keeping their two
** data words: one block per listener, freed when the listener goes.
*/
#pragma once

#include "coretools/vyrattach.h"
#include "coretools/vyrnotify.h"
#include "modelfile/vizfile.h"

enum : int {
    VIZ_OPS_BEFORE_INSERT = 1, /* raised before a section is inserted */
};

/* A "viz_ops" listener: (its data, the event, the handle, the section name,
** the address of a value it may replace, its second data). Non-zero stops
** the calls of the remaining listeners and goes back to the raiser. */
typedef int (*viz_ops_fn)(void *data, int event, VIZ_FILE *file, const char16_t *name, void **value, void *data2);

/* The data words of one listener, as the notification registry keeps them. */
struct viz_listener_data {
    void *data;
    void *data2;
};

VYR_BEGIN_C

/* The kind's value word; added (null) when create is set. Null for a null
** handle, an absent kind without create or an unregistered kind. */
void **viz_attached_data_slot(VIZ_FILE *file, int kind, int create);
/* Drops the kind's entry, freeing its value through the kind. */
void viz_attached_data_remove(VIZ_FILE *file, int kind);
/* Hands the whole list to *out and leaves the handle's list empty. */
void viz_take_attached_data(VIZ_FILE *file, attached_pair **out);
/* Frees the current list through its kinds and installs list, which the
** handle then owns. 0, or nothing done for a null handle (0 too). */
int viz_set_attached_data(VIZ_FILE *file, attached_pair *list);

/* The application key of "viz_ops", registered on first use; -1 when it
** cannot be registered. */
int viz_ops_application(void);
/* The listener's notify id, or -1. */
int viz_ops_add(int event, viz_ops_fn fn, void *data, void *data2);
int viz_ops_remove(int event, viz_ops_fn fn);
int viz_ops_remove_id(int event, int id);
/* Calls the event's listeners in order until one answers non-zero; that
** answer, or 0. */
int viz_ops_notify(VIZ_FILE *file, int event, const char16_t *name, void **value);

/* *key, registering name there first while it holds -1; -1 when the
** name cannot be registered. */
int viz_listener_app(int *key, const char *name);
/* Adds fn under (key, event) with its two data words kept in a block of
** their own; the notify id, or -1 (the block is then freed). */
int viz_listener_add(int key, int event, vyr_notify_fn fn, void *data, void *data2);

VYR_END_C
