/*
** Host functions bound by name: one process-wide table maps a name to a
** function. A module that offers a service binds its function under a fixed
** name; one that needs it asks for the name and calls what it gets. An
** unbound name yields vyr_unbound_stub, which returns 0, so vyr_call never
** gives null and callers either test vyr_is_bound first or take 0 as
** "nothing was done".
**
** The table is a plain tree of entries taken from a zone, ordered by name
** compared without case over at most 40 characters (names are cut to 40 when
** an entry is made, so names equal in their first 40 characters share one
** entry). It is made by the first binding and lives, like its entries, until
** the process ends. Only slot 0 is bound by the operations here; slot 1 is
** read by the lookups and the dump. No lock: binding happens on the calling
** thread of the exported interface, under its lock.
**
** The name-list listener list beside it hooks itself, once per process, into
** the name list's notifications through two looked-up functions.
*/
#pragma once

#include <cstdint>

#include "platform/vyrexport.h"

struct btree;
struct zone_rec;

/* What a binding holds: the generic function pointer, which callers cast to
** the function's real type. */
typedef void (*vyr_func_ptr)(void);

enum { FUNC_DEF_NAME_MAX = 40 };

struct func_def_slot {
    int bound;
    vyr_func_ptr func;
};

struct func_def_entry {
    char name[FUNC_DEF_NAME_MAX + 1]; /* first: the tree compares entries as names */
    func_def_slot slot[2];
};

struct func_table {
    btree *entries;
    zone_rec *zone;
};

/* Listener of name-list events: (kind 0, 1 or 2, user data, a, b, c). */
typedef void (*namelist_listener_fn)(int kind, void *user_data, intptr_t a, intptr_t b, intptr_t c);

VYR_BEGIN_C

/* The process's table; null until the first binding. */
VYR_EXPORT extern func_table *p_func_table;

/* Binds func in slot of name's entry. *was_bound gets the slot's flag before
** the call; *previous (may be null) its function when bound, else null. 1
** when bound; 0 when the slot was bound and overwrite is 0, when there is no
** entry and create is 0, or for a null table variable, name or was-bound
** out, or a slot other than 0 and 1. */
VYR_EXPORT int vyr_bind_tool(func_table **table_var, const char *name, int slot, vyr_func_ptr func, int overwrite,
                             int create, int *was_bound, vyr_func_ptr *previous);
/* Makes the table on first use and a new entry (both slots unbound) for a
** name that has none; null for a null table variable or name, or no memory. */
VYR_EXPORT func_def_entry *add_func_def_entry(func_table **table_var, const char *name);
VYR_EXPORT func_def_entry *find_func_def_entry(func_table *table, const char *name);
/* 1 when bound; 0 when the name was bound already (the old function stays). */
VYR_EXPORT int vyr_bind(const char *name, vyr_func_ptr func);
/* Binds over a bound function; *previous (may be null) gets it, or null. 1. */
VYR_EXPORT int vyr_rebind(const char *name, vyr_func_ptr func, vyr_func_ptr *previous);
/* The function bound in slot 0, else vyr_unbound_stub; never null. */
VYR_EXPORT vyr_func_ptr vyr_call(const char *name);
VYR_EXPORT int vyr_is_bound(const char *name);
VYR_EXPORT vyr_func_ptr vyr_get_unbound_stub(void);
VYR_EXPORT intptr_t vyr_unbound_stub(...);
/* Lines in ascending name order; the number printed, -1 for a null table
** variable. */
VYR_EXPORT int vyr_dump_func_table(func_table **table_var);

/* The first call hooks the list into the name list's notifications (once,
** even for a null callback, which adds nothing). A free node is reused
** before a new one is pushed at the front. */
VYR_EXPORT void namelist_listener_add(int kind, namelist_listener_fn callback, void *user_data);
/* Deactivates the first node, active or not, matching all three; 1 when one
** matched. */
VYR_EXPORT int namelist_listener_remove(int kind, namelist_listener_fn callback, void *user_data);
/* Calls each active node of the kind, front first. */
VYR_EXPORT void namelist_listener_dispatch(int kind, intptr_t a, intptr_t b, intptr_t c);

VYR_END_C
