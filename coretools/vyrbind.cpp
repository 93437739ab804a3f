/*
 * Resolves names to host functions and passes name-list events on to listeners. Bindings go
 * through vyr_bind_tool, which searches the tree and, when allowed, makes an entry from the
 * table's zone; vyr_bind and vyr_rebind differ in whether they overwrite and when they warn.
 * vyr_call reads slot 0 and falls back to the stub, so its result can be called even when nothing
 * is bound. The listener half relies on that lookup: the first namelist_listener_add fetches the
 * name list's registration functions, and three adapters then turn its events into
 * namelist_listener_dispatch calls.
 */
#include "coretools/vyrbind.h"

#include <cstddef>
#include <cstring>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/mempool.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "basictk/rtlcore/stringsrc/qmostrlib.h"
#include "coretools/ctwcfun/vyrprintf.h"
#include "coretools/vyrbtree.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "coretools/vyrtrace.h"

static_assert(offsetof(func_def_entry, name) == 0, "an entry is compared as its name");

namespace {

enum { TABLE_NODES_PER_CHUNK = 500, BIND_TRACE_MODE = 4321 };

/* Keys and entries alike start with the name. */
int compareEntries(const void *a, const void *b)
{
    // The limit equals the cut made in add_func_def_entry, so a 45-character name still finds the
    // entry stored under its first 40 characters.
    return qmoStrOrder((const char *)a, (const char *)b, true, FUNC_DEF_NAME_MAX);
}

// Null for a null entry as well as a bad slot number, which lets vyr_bind_tool pass on a failed
// lookup without testing it.
func_def_slot *slotOf(func_def_entry *entry, int slot)
{
    return entry && (slot == 0 || slot == 1) ? &entry->slot[slot] : nullptr;
}

func_table *makeTable()
{
    func_table *table = (func_table *)getmem_null(sizeof(func_table));
    if (!table)
        return nullptr;
    table->entries = btree_new(TABLE_NODES_PER_CHUNK);
    table->zone = alloc_zone(nullptr, 0, 0);
    // Either part may be missing here. btree_free accepts a null tree, while the zone is tested
    // before it is freed.
    if (!table->entries || !table->zone) {
        btree_free(&table->entries);
        if (table->zone)
            free_zone(table->zone);
        rlsmem(table);
        return nullptr;
    }
    return table;
}

/* ---- name-list listeners ---- */

struct ListenerNode {
    // Nodes are never unlinked or freed; removal only clears active, and a later add may take the
    // node over.
    namelist_listener_fn callback;
    int kind;
    void *user_data;
    ListenerNode *next;
    int active;
};

ListenerNode *listeners = nullptr;
int listenersHooked = 0;

/* The name list calls its listeners as (list, notify id, id, name, data),
** renames as (list, notify id, id, old name, new name, data). */
int adapterAdd(int list, int, int, const void *name, void *)
{
    // The list number travels as a and the name as b; c is used only by a rename, for the new
    // name. Each listener's own user data is added by the dispatcher.
    namelist_listener_dispatch(0, list, (intptr_t)name, 0);
    return 0;
}
int adapterRemove(int list, int, int, const void *name, void *)
{
    namelist_listener_dispatch(1, list, (intptr_t)name, 0);
    return 0;
}
int adapterRename(int list, int, int, const void *old_name, const void *new_name, void *)
{
    namelist_listener_dispatch(2, list, (intptr_t)old_name, (intptr_t)new_name);
    return 0;
}

// vyr_call returns an untyped pointer, so these types must match the functions bound under the two
// names below.
typedef int (*NameListAddFn)(int event, void *callback, void *data, void *release);
typedef int (*RenameAddFn)(void *callback, void *data, void *release);

void hookListeners()
{
    /* The stub answers when the name list is absent; the hook is not tried
    ** again either way. */
    NameListAddFn add = (NameListAddFn)vyr_call("VyrNameListAddNotification");
    RenameAddFn rename = (RenameAddFn)vyr_call("VyrNLRenameAddNotification");
    add(0, (void *)adapterAdd, nullptr, nullptr);
    add(1, (void *)adapterRemove, nullptr, nullptr);
    rename((void *)adapterRename, nullptr, nullptr);
    listenersHooked = 1;
}

} // namespace

extern "C" {

func_table *p_func_table = nullptr;

// Takes any arguments because callers cast it to the type of whatever function they asked for.
intptr_t vyr_unbound_stub(...)
try {
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

vyr_func_ptr vyr_get_unbound_stub(void)
try {
    return (vyr_func_ptr)vyr_unbound_stub;
}
QMO_C_CATCH(qmoCrtConv)

func_def_entry *find_func_def_entry(func_table *table, const char *name)
try {
    if (!table || !name)
        return nullptr;
    // The bare name can serve as the key because an entry begins with its name.
    btree_node *node = btree_find(table->entries, name, compareEntries);
    return node ? (func_def_entry *)node->data : nullptr;
}
QMO_C_CATCH(qmoCrtConv)

func_def_entry *add_func_def_entry(func_table **table_var, const char *name)
try {
    if (!table_var) {
        dbg_err_crash("add_func_def_entry", "NULL p_func_table");
        return nullptr;
    }
    if (!name)
        return nullptr;
    if (!*table_var && !(*table_var = makeTable()))
        return nullptr;
    func_def_entry *entry = (func_def_entry *)zone_getmem((*table_var)->zone, sizeof(func_def_entry));
    if (!entry)
        return nullptr;
    memset(entry, 0, sizeof *entry);
    // strncpy adds no terminator to a name of 40 characters or more. The field has 41 bytes and
    // was cleared above, so the last one stays zero.
    strncpy(entry->name, name, FUNC_DEF_NAME_MAX);
    // Starts null so that the tree supplies its own node, or, for an equal name under mode 0,
    // hands back the node already there.
    btree_node *node = nullptr;
    if (!insert_into_btree((*table_var)->entries, &node, entry, compareEntries, 0)) {
        /* The name has an entry already: that one stands. */
        return node && node->data ? (func_def_entry *)node->data : nullptr;
    }
    return entry;
}
QMO_C_CATCH(qmoCrtConv)

int vyr_bind_tool(func_table **table_var, const char *name, int slot, vyr_func_ptr func, int overwrite, int create,
                  int *was_bound, vyr_func_ptr *previous)
try {
    // Cleared before any check, so every early return leaves the caller with null rather than a
    // stale pointer.
    if (previous)
        *previous = nullptr;
    if (!table_var) {
        dbg_err_crash("vyr_bind_tool", "NULL p_func_table");
        return 0;
    }
    if (!was_bound || !name || (slot != 0 && slot != 1))
        return 0;
    func_def_entry *entry = find_func_def_entry(*table_var, name);
    func_def_slot *s = slotOf(entry, slot);
    *was_bound = s ? s->bound : 0;
    if (previous && s && s->bound)
        *previous = s->func;
    // A refused call has already filled *was_bound and *previous, so the caller can still see what
    // stands in the slot.
    if (s && s->bound && !overwrite)
        return 0;
    if (!entry) {
        if (!create || !(entry = add_func_def_entry(table_var, name)))
            return 0;
        // The first lookup gave no slot because there was no entry, so it is taken again from the
        // new one.
        s = slotOf(entry, slot);
    }
    s->func = func;
    s->bound = 1;
    return 1;
}
QMO_C_CATCH(qmoCrtZeroConv)

int vyr_bind(const char *name, vyr_func_ptr func)
try {
    int was_bound = 0;
    int r = vyr_bind_tool(&p_func_table, name, 0, func, 0, 1, &was_bound, nullptr);
    // was_bound can be set only after a lookup by a non-null name, so name needs no test here,
    // unlike in vyr_rebind.
    if (was_bound && get_run_mode() != 0)
        trace_printf("W : vyr_bind : attempt to bind function \"%s\" , which is already bound\n", name);
    return r;
}
QMO_C_CATCH(qmoCrtZeroConv)

int vyr_rebind(const char *name, vyr_func_ptr func, vyr_func_ptr *previous)
try {
    int was_bound = 0;
    // Overwrite and create are both 1, so a name that was not bound is bound all the same; the
    // warning below only reports it.
    int r = vyr_bind_tool(&p_func_table, name, 0, func, 1, 1, &was_bound, previous);
    if (!was_bound && get_run_mode() != 0)
        trace_printf("W : vyr_rebind :  function \"%s\" , which wasn't bound is rebound\n", name ? name : "");
    return r;
}
QMO_C_CATCH(qmoCrtZeroConv)

vyr_func_ptr vyr_call(const char *name)
try {
    // Tests the function, not the bound flag: a name bound to a null function yields the stub,
    // although vyr_is_bound answers 1 for it.
    if (func_def_entry *entry = find_func_def_entry(p_func_table, name))
        return entry->slot[0].func ? entry->slot[0].func : vyr_get_unbound_stub();
    if (get_run_mode() == BIND_TRACE_MODE)
        trace_printf("W : vyr_call : attempt to use  function \"%s\" , which wasn't bound\n", name ? name : "");
    return vyr_get_unbound_stub();
}
QMO_C_CATCH(qmoCrtConv)

int vyr_is_bound(const char *name)
try {
    func_def_entry *entry = find_func_def_entry(p_func_table, name);
    return entry && entry->slot[0].bound ? 1 : 0;
}
QMO_C_CATCH(qmoCrtZeroConv)

int vyr_dump_func_table(func_table **table_var)
try {
    if (!table_var)
        return -1;
    if (!*table_var)
        return 0;
    btree_walk walk = {(*table_var)->entries, nullptr, 0};
    int n = 0;
    // walk.current is both the position to continue from and the result. Null at the start means
    // the leftmost node, and mode 0 then moves in ascending order until null comes back.
    while (btree_node *node = walk.current = next_btree_node(&walk)) {
        const func_def_entry *e = (const func_def_entry *)node->data;
        /* Addresses whole: a 64-bit function address cut to 32 bits would
        ** name some other place. */
        vyr_printf("  \"%s\" - PRIMARY %s at addr 0x%llx , SECONDARY %s at addr 0x%llx\n", e->name,
                   e->slot[0].bound ? "LOADED" : "NOT LOADED",
                   (unsigned long long)(uintptr_t)(e->slot[0].bound ? e->slot[0].func : nullptr),
                   e->slot[1].bound ? "LOADED" : "NOT LOADED",
                   (unsigned long long)(uintptr_t)(e->slot[1].bound ? e->slot[1].func : nullptr));
        n++;
    }
    return n;
}
QMO_C_CATCH(qmoCrtZeroConv)

void namelist_listener_add(int kind, namelist_listener_fn callback, void *user_data)
try {
    // The name list's functions must be bound before the first call, since the stub would accept
    // the adapters without registering them and the flag prevents another attempt.
    if (!listenersHooked)
        hookListeners();
    if (!callback)
        return;
    ListenerNode *node = listeners;
    // Finds the first inactive node. With C, B, A in the list and B removed, a new D takes B's
    // place between C and A, so dispatch order need not follow the order of adding.
    while (node && node->active)
        node = node->next;
    if (!node) {
        node = (ListenerNode *)getmem_null(sizeof(ListenerNode));
        if (!node)
            return;
        node->next = listeners;
        listeners = node;
    }
    node->callback = callback;
    node->kind = kind;
    node->user_data = user_data;
    node->active = 1;
}
QMO_C_CATCH_VOID(qmoCrtConv)

int namelist_listener_remove(int kind, namelist_listener_fn callback, void *user_data)
try {
    for (ListenerNode *node = listeners; node; node = node->next)
        if (node->kind == kind && node->callback == callback && node->user_data == user_data) {
            // The node stays linked, so a callback may remove itself while
            // namelist_listener_dispatch is walking the list.
            node->active = 0;
            return 1;
        }
    return 0;
}
QMO_C_CATCH(qmoCrtZeroConv)

void namelist_listener_dispatch(int kind, intptr_t a, intptr_t b, intptr_t c)
try {
    // A listener added from within a callback is missed by this walk if its node goes in at the
    // front, but is reached if it reuses a node further on.
    for (ListenerNode *node = listeners; node; node = node->next)
        if (node->active && node->kind == kind)
            node->callback(kind, node->user_data, a, b, c);
}
QMO_C_CATCH_VOID(qmoCrtConv)

} // extern "C"
