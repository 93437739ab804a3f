/*
** Application-name stacks (see vyrappname.h).
**
** A state's own allocations come from its manager with the memory debugger
** paused for it, so they are never tagged themselves. The tracker's
** snapshots live in a manager of the tracker's own.
*/
#include "coretools/vyrappname.h"

#include <cstdio>
#include <cstring>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/vyrattach.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrdebugmem.h"
#include "coretools/vyrpfaprint.h"
#include "coretools/vyrrbtree.h"
#include "fileaccess/pfabyname.h"

namespace {

enum { GROWTH = 5, TREE_CAPACITY = 64 };

// Interned texts live in the arenas; the tree and the stacks hold only pointers into them. A text
// therefore stays put for the life of the state, even after its name is popped.
struct State {
    char **arenas; /* xar of APPNAME_ARENA blocks */
    // next and end bound the free part of the newest arena. Both are null until the first name is
    // interned.
    char *next;
    char *end;
    btree *names; /* interned texts, by strcmp */
    const char **stack;
    // Whole stacks set aside by an empty push, the latest last. The state owns each of them.
    const char ***saved; /* xar of stacks */
};

int trackingFlag;
// -1 means not registered yet, the value attached_data_register_once tests for.
int stateKind = -1;
bool started;

int compareNames(const void *a, const void *b) { return strcmp((const char *)a, (const char *)b); }

// Also serves stateOf for a half-built state, so any member may still be null here. The blocks an
// xar points to are released before the xar itself, since its elements are the only record of
// them.
int freeState(void *value)
{
    State *s = (State *)value;
    if (!s)
        return 0;
    for (int i = 0; i < xar_count(&s->arenas); i++)
        rlsmem(s->arenas[i]);
    xar_free(&s->arenas);
    rb_tree_free(&s->names);
    xar_free(&s->stack);
    for (int i = 0; i < xar_count(&s->saved); i++)
        xar_free(&s->saved[i]);
    xar_free(&s->saved);
    rlsmem(s);
    return 1;
}

memmgr_rec *managerOf(memmgr_rec *mgr) { return mgr ? mgr : memmgr_for_current_thread(); }

// The slot and the state are separate: a slot can exist with a null value after a failed build,
// and a later call with create then tries again. No copy function is registered, so
// attached_data_copy does not carry a state over to another list.
State *stateOf(memmgr_rec *mgr, bool create)
{
    if (stateKind < 0 && !attached_data_register_once(freeState, nullptr, nullptr, &stateKind))
        return nullptr;
    void **slot = nullptr;
    if (!debugmem_attached_slot(mgr, stateKind, create ? 1 : 0, &slot) || !slot)
        return nullptr;
    if (!*slot && create) {
        debugmem_pause_manager(mgr, 1);
        State *s = (State *)memmgr_getmem(mgr, sizeof(State));
        if (s) {
            // The zeroed members let freeState run when only some of the four allocations below
            // succeeded.
            memset(s, 0, sizeof *s);
            s->arenas = (char **)memmgr_xar_alloc(mgr, 0, sizeof(char *), GROWTH);
            s->names = rb_tree_create(TREE_CAPACITY);
            s->stack = (const char **)memmgr_xar_alloc(mgr, 0, sizeof(char *), GROWTH);
            s->saved = (const char ***)memmgr_xar_alloc(mgr, 0, sizeof(char **), GROWTH);
            if (!s->arenas || !s->names || !s->stack || !s->saved) {
                freeState(s);
                s = nullptr;
            }
        }
        *slot = s;
        debugmem_pause_manager(mgr, 0);
    }
    return (State *)*slot;
}

/* The stored copy of name, interned on first use; null without memory. */
const char *intern(memmgr_rec *mgr, State *s, const char *name)
{
    if (btree_node *found = btree_find(s->names, name, compareNames))
        return (const char *)found->data;
    size_t need = strlen(name) + 1;
    // need includes the terminator, so a name of 1048575 characters just fills an arena and one
    // more character is refused.
    if (need > APPNAME_ARENA)
        return nullptr;
    // A text never spans two arenas. With 10 bytes left, "render" (7 with its terminator) still
    // fits, while "rasterizer" (11) starts a new arena and the 10 bytes stay unused.
    if (!s->next || (size_t)(s->end - s->next) < need) {
        char *arena = (char *)memmgr_getmem(mgr, APPNAME_ARENA);
        if (!arena)
            return nullptr;
        xar_append(&s->arenas, 1, &arena);
        s->next = arena;
        s->end = arena + APPNAME_ARENA;
    }
    char *copy = s->next;
    memcpy(copy, name, need);
    s->next += need;
    // The tree must get the copy, not name, because the caller's buffer may be reused after the
    // push.
    rb_insert(s->names, copy, compareNames);
    return copy;
}

// Index 0 is the bottom of the stack, so the walk runs from the last element down.
// appname_print_current passes null when there is no state, which has to count as zero elements.
template <class Line> void eachTopFirst(const char *const *stack, Line line)
{
    for (int i = xar_count(&stack) - 1; i >= 0; i--)
        line(stack[i]);
}

/* The tracker of the memory debugger. */
void snapshot(intptr_t *data, memmgr_rec *trackerMgr, void *, memmgr_rec *mgr)
{
    // Looks without creating, so a mere allocation never builds a state. With no names pushed,
    // *data is left as the caller set it.
    State *s = stateOf(mgr, false);
    int n = s ? xar_count(&s->stack) : 0;
    if (n == 0)
        return;
    const char **copy = (const char **)memmgr_xar_alloc(trackerMgr, 0, sizeof(char *), GROWTH);
    if (!copy)
        return;
    // Copies the pointers, not the texts, so later pushes and pops do not alter a snapshot, but it
    // is readable only while the state's arenas exist.
    xar_append(&copy, n, s->stack);
    *data = (intptr_t)copy;
}

void release(intptr_t data)
{
    const char **copy = (const char **)data;
    // Only the pointer array goes; the texts belong to the state they were interned in.
    xar_free(&copy);
}

void print(FILE *out, intptr_t data)
{
    eachTopFirst((const char *const *)data, [&](const char *name) { fprintf(out, "! %s\n", name); });
}

// Orders by the names from the bottom up, then by depth: {"a"} against {"a","b"} gives 1 - 2 = -1.
// Texts are compared rather than pointers because each manager interns its own copy.
int compare(intptr_t a, intptr_t b)
{
    const char *const *x = (const char *const *)a, *const *y = (const char *const *)b;
    int nx = xar_count(&x), ny = xar_count(&y);
    for (int i = 0; i < nx && i < ny; i++)
        if (int c = strcmp(x[i], y[i]))
            return c;
    return nx - ny;
}

} // namespace

extern "C" {

void appname_push(memmgr_rec *mgr, const char *name)
{
    // The flag should be the same at a push and its matching pop: a name pushed while tracking is
    // on stays on the stack if the pop comes while it is off.
    if (!trackingFlag)
        return;
    mgr = managerOf(mgr);
    State *s = mgr ? stateOf(mgr, true) : nullptr;
    if (!s)
        return;
    debugmem_pause_manager(mgr, 1);
    if (!name || !*name) {
        // The new stack is made before the old one is set aside, so without memory the current
        // stack simply stays in use.
        const char **fresh = (const char **)memmgr_xar_alloc(mgr, 0, sizeof(char *), GROWTH);
        if (fresh) {
            // Moves the stack's pointer into saved; the names are not copied, and appname_pop
            // moves it back.
            xar_append(&s->saved, 1, &s->stack);
            s->stack = fresh;
        }
    } else if (const char *stored = intern(mgr, s, name)) {
        xar_append(&s->stack, 1, &stored);
    }
    debugmem_pause_manager(mgr, 0);
}

void appname_pop(memmgr_rec *mgr)
{
    if (!trackingFlag)
        return;
    mgr = managerOf(mgr);
    State *s = mgr ? stateOf(mgr, false) : nullptr;
    if (!s)
        return;
    // After pushing "a", null and "b", the first pop removes "b", the second drops the empty stack
    // and brings back {"a"}, and the third removes "a". A fourth finds nothing saved and reports
    // the error.
    if (xar_count(&s->stack) == 0 && xar_count(&s->saved) > 0) {
        xar_free(&s->stack);
        xar_delete(&s->saved, xar_count(&s->saved) - 1, 1, &s->stack);
    } else if (xar_count(&s->stack) == 0) {
        dbg_err_crash("appname_pop", "attempt to pop from empty stack");
    } else {
        xar_shrink(&s->stack, 1);
    }
}

const char **appname_stack(memmgr_rec *mgr)
{
    mgr = managerOf(mgr);
    State *s = mgr ? stateOf(mgr, false) : nullptr;
    // This is the live stack, not a copy: the caller must not free it, and the next push or pop
    // may change or replace it.
    return s ? s->stack : nullptr;
}

void appname_print_current(memmgr_rec *mgr)
{
    const char **stack = appname_stack(mgr);
    pfa_file *out = pfa_stdout();
    eachTopFirst(stack, [&](const char *name) { vyr_pfa_printf(out, "! %s\n", name); });
}

int appname_tracking_on(void) { return trackingFlag; }

int appname_tracking_set(int on)
{
    int previous = trackingFlag;
    // Changes the flag only; the tracker is registered by appname_tracking_start alone.
    trackingFlag = on;
    return previous;
}

void appname_tracking_start(void)
{
    // A repeated call returns before touching the flag, so it does not turn tracking back on after
    // appname_tracking_set(0).
    if (started)
        return;
    started = true;
    trackingFlag = 1;
    static memmgr_rec *trackerMgr = alloc_memmgr(0, 0);
    debugmem_add_app_tracker(snapshot, release, print, compare, trackerMgr);
}

} // extern "C"
