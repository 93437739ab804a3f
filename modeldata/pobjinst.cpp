/*
** Family-table instances of the model header and its names.
**
** The generic's a_inst_obj holds one counted reference per instance and
** stays sorted by sort name (old_name when set, else name), compared
** without case; lookups bisect it. Renames either move an instance to its
** new place (moving flag) or keep its former name as old_name, so the
** instance keeps its place and is still found under that name.
**
** Names are held in buffers of their own size; every copy into a bounded
** name is cut to the bound (31 characters for instance names, 80 for
** names set by the accessors, 63 where a 64-character buffer was asked).
*/
#include <algorithm>
#include <cstring>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrprintf.h"
#include "coretools/ctwcfun/vyrstrcopy.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "modeldata/depdb.h"
#include "modeldata/pobjdep.h"
#include "modeldata/pobjint.h"

namespace {

// Passed to xar_alloc when pobj_set_inst_p_obj creates the array for a generic's first instance.
constexpr int kInstanceGrowth = 20;
// Counts the terminator, so split_former_name keeps at most 259 characters of each part.
constexpr int kFormerNameSize = 260;

int instance_count(const P_object *generic) { return xar_count(&generic->a_inst_obj); }

bool is_empty(const char16_t *s) { return !s || !*s; }

/* An upper-case copy cut to max - 1 characters, in a caller's buffer. */
void upper_into(const char16_t *s, char16_t *out, int max)
{
    // Terminated first, so a null name yields an empty string, which p_obj_import_instance tests
    // with *p and *q.
    out[0] = 0;
    if (s)
        vyr_wstrn_toupper(s, out, max);
}

void insert_slot(P_object *generic, int index, P_object *instance)
{
    // The slot is opened holding null, so reference_p_obj is handed a cursor with no earlier
    // object in it. The caller must pass the index found by find_index_for_inst_name, or the sort
    // order is lost.
    P_object *none = nullptr;
    xar_insert(&generic->a_inst_obj, index, 1, &none);
    reference_p_obj(&generic->a_inst_obj[index], instance);
}

/* The process-wide buffers of split_former_name. */
char16_t g_former[kFormerNameSize];
char16_t g_current[kFormerNameSize];

} // namespace

/* ---- shared helpers ---- */

bool pobj_freed(const P_object *p, const char *name, const char *message)
{
    // True means "do not touch p". Null gives true without a report; an object whose count is 0 or
    // below gives true and is reported under the caller's name.
    if (p && p->ref_count > 0)
        return false;
    if (p)
        dbg_err_crash(name, "%s", message);
    return true;
}

// An empty old_name counts as unset. The result is the object's own buffer, so it is gone once
// that field is set again, and it is null when neither name was ever set.
const char16_t *pobj_sort_name(const P_object *p) { return !is_empty(p->old_name) ? p->old_name : p->name; }

// Null and empty are equal to each other and sort before any other name, so objects without a name
// can be compared and gather at the front.
int pobj_compare_names(const char16_t *a, const char16_t *b)
{
    if (is_empty(a))
        return is_empty(b) ? 0 : -1;
    if (is_empty(b))
        return 1;
    return vyr_wstrcasecmp(a, b);
}

// max counts the terminator: 32 keeps 31 characters. Null stays null, and the caller owns the
// copy. For a non-null string max must be at least 1; the calls that pass 0 also pass null.
char16_t *pobj_wstrdup_cut(const char16_t *s, int max)
{
    if (!s)
        return nullptr;
    int n = vyr_wstrlen(s);
    if (n > max - 1)
        n = max - 1;
    char16_t *copy = static_cast<char16_t *>(getmem(sizeof(char16_t) * size_t(n + 1)));
    memcpy(copy, s, sizeof(char16_t) * size_t(n));
    copy[n] = 0;
    return copy;
}

void pobj_set_wfield(char16_t **field, const char16_t *s, int max)
{
    // Copied before the old buffer is released, so s may point into the very field being set. A
    // null s leaves the field null.
    char16_t *copy = pobj_wstrdup_cut(s, max);
    if (*field)
        rlsmem(*field);
    *field = copy;
}

// Drops the array's reference and closes the gap. Later instances move down one place, so loops
// that remove while walking run from the last index to the first. The index must be in range, as
// it is not checked.
void pobj_remove_instance_at(P_object *generic, int index)
{
    free_p_obj(generic->a_inst_obj[index]);
    xar_remove(&generic->a_inst_obj, index, 1);
}

/* ---- lookup ---- */

int find_index_for_inst_name(P_object *generic, const char16_t *name, int *index)
{
    if (!generic || pobj_freed(generic, "find_index_for_inst_name", "already freed"))
        return POBJ_BAD_DATA;
    // Bisects for the first instance whose sort name is not below name. With A, C, E and name D:
    // mid 1 is C, below D, so lo becomes 2; mid 2 is E, so hi becomes 2 and the loop ends. The
    // answer is index 2, not found, which is where D has to be inserted.
    int lo = 0, hi = instance_count(generic);
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (pobj_compare_names(pobj_sort_name(generic->a_inst_obj[mid]), name) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    // Set on a miss too, since callers insert there. It can equal the instance count, so it may be
    // used as a subscript only after POBJ_FOUND. On POBJ_BAD_DATA it is left as it was.
    if (index)
        *index = lo;
    const bool found =
        lo < instance_count(generic) && pobj_compare_names(pobj_sort_name(generic->a_inst_obj[lo]), name) == 0;
    return found ? POBJ_FOUND : POBJ_NOT_FOUND;
}

// Instances are tried before p itself, so an instance wins if both have the same sort name.
// Callers that want only an instance must compare the result with p. No reference is added for the
// caller.
P_object *find_name_in_p_obj(P_object *p, const char16_t *name)
{
    if (!p || !name) {
        dbg_order_debug("find_name_in_p_obj", "invalid argument(s)");
        return nullptr;
    }
    if (pobj_freed(p, "find_name_in_p_obj", "already freed"))
        return nullptr;
    int index = 0;
    if (find_index_for_inst_name(p, name, &index) == POBJ_FOUND)
        return p->a_inst_obj[index];
    // An empty name matches a p that has no name, because null and empty compare equal.
    return pobj_compare_names(pobj_sort_name(p), name) == 0 ? p : nullptr;
}

int find_p_obj_and_owner_by_name(P_object *p, const char16_t *name, int, P_object **owner, P_object **found)
{
    P_object *hit = find_name_in_p_obj(p, name);
    // The owner is p when an instance was hit, and null when the hit is p itself or nothing was
    // found.
    if (owner)
        *owner = hit && hit != p ? p : nullptr;
    if (found)
        *found = hit;
    return hit ? 1 : 0;
}

namespace {

/* The first instance whose field (name or old_name) equals name without
** case; null arguments are reported when report is set. */
P_object *find_by_field(P_object *generic, const char16_t *name, char16_t *P_object::*field, const char *caller,
                        bool report)
{
    if (!generic || !name) {
        if (report)
            dbg_order_debug(caller, "invalid argument(s)");
        return nullptr;
    }
    if (pobj_freed(generic, caller, "already freed"))
        return nullptr;
    // A linear scan, because the array is ordered by sort name: an instance with an old_name
    // stands at that name's place, and its current name cannot be bisected. The generic itself is
    // not considered.
    for (int i = 0; i < instance_count(generic); i++) {
        P_object *inst = generic->a_inst_obj[i];
        if (inst->*field && vyr_wstrcasecmp(inst->*field, name) == 0)
            return inst;
    }
    return nullptr;
}

} // namespace

// Finds an instance by its current name even when it still sorts under old_name. Null arguments
// give null without a report.
P_object *find_new_name_in_p_obj(P_object *generic, const char16_t *name)
{
    return find_by_field(generic, name, &P_object::name, "find_new_name_in_p_obj", false);
}

// Instances without an old_name are passed over, even if their name matches;
// find_index_for_inst_name would find those.
P_object *find_old_name_in_p_obj(P_object *generic, const char16_t *name)
{
    return find_by_field(generic, name, &P_object::old_name, "find_old_name_in_p_obj", true);
}

// A non-empty name is the whole test, so pobj_put_name with a null name turns the object back into
// a generic.
int is_instance_p_obj(const P_object *p) { return p && !is_empty(p->name) ? 1 : 0; }

// Lends the array without adding references. Adding an instance hands xar_insert the address of
// a_inst_obj, so fetch the pointer again afterwards.
int p_obj_get_instances(P_object *generic, P_object ***out)
{
    if (out)
        *out = nullptr;
    if (!generic || pobj_freed(generic, "p_obj_get_instances", "already freed"))
        return 0;
    if (out)
        *out = generic->a_inst_obj;
    return instance_count(generic);
}

// Swaps the arrays without touching any count: the generic takes over the references in the new
// one, and the caller gets the previous array with its own. The new array must already be in sort
// order, or be sorted with sort_a_inst_obj, before the next lookup.
P_object **pobj_put_instances(P_object *generic, P_object **instances)
{
    if (!generic || pobj_freed(generic, "pobj_put_instances", "already freed"))
        return nullptr;
    // Checked only in a non-zero run mode, and only reported: the array is installed all the same.
    if (get_run_mode() != 0)
        for (int i = 0; i < xar_count(&instances); i++)
            if (instances[i] == generic)
                dbg_order_debug("pobj_put_instances", "p_object among p_object->a_inst_obj array");
    P_object **previous = generic->a_inst_obj;
    generic->a_inst_obj = instances;
    return previous;
}

int pobj_traverse_instances(P_object *generic, pobj_traverse_fn fn, void *user_data)
{
    if (!generic || !fn || pobj_freed(generic, "pobj_traverse_instances", "already freed"))
        return 0;
    // Stops at the first non-zero result and returns it. The count is read again on each pass, so
    // a callback that removes the current instance makes the walk skip the one after it.
    for (int i = 0; i < instance_count(generic); i++)
        if (const int r = fn(generic, generic->a_inst_obj[i], user_data))
            return r;
    return 0;
}

int p_obj_extract_instance(P_object *generic, int index, char16_t **name, char16_t **old_name, P_object **instance)
{
    // A hidden instance is treated like an index out of range. The outputs are written in either
    // case, as null on failure, and they point at the instance's own buffers.
    P_object *inst = nullptr;
    if (generic && !pobj_freed(generic, "p_obj_extract_instance", "already freed") && index >= 0 &&
        index < instance_count(generic) && !generic->a_inst_obj[index]->inst_hidden)
        inst = generic->a_inst_obj[index];
    if (name)
        *name = inst ? inst->name : nullptr;
    if (old_name)
        *old_name = inst ? inst->old_name : nullptr;
    if (instance)
        *instance = inst;
    return inst ? 1 : 0;
}

int pobj_is_infetched(void *, P_object *p, const char16_t *name)
{
    // Holds for visible objects whose last_read is -2, the mark p_obj_sync_fetched_instances sets
    // with flag 0. An empty name accepts any such object; otherwise the name must match exactly,
    // case included.
    if (!p || p->last_read != -2 || p->inst_hidden)
        return 0;
    return is_empty(name) || (p->name && vyr_wstrcmp(p->name, name) == 0) ? 1 : 0;
}

/* ---- adding and removing ---- */

int pobj_set_inst_p_obj(P_object *generic, P_object *instance, int *index)
{
    if (!generic || pobj_freed(generic, "pobj_set_inst_p_obj", "already freed"))
        return POBJ_BAD_DATA;
    // Only a named object without instances of its own can be added, which keeps the family one
    // level deep.
    if (!instance || pobj_freed(instance, "pobj_set_inst_p_obj", "already freed") || is_empty(instance->name) ||
        instance_count(instance) > 0) {
        dbg_err_crash("pobj_set_inst_p_obj", "bad data");
        return POBJ_BAD_DATA;
    }
    if (instance == generic) {
        dbg_order_debug("pobj_set_inst_p_obj", "strange data");
        return POBJ_BAD_DATA;
    }
    if (!generic->a_inst_obj)
        generic->a_inst_obj = static_cast<P_object **>(xar_alloc(0, sizeof(P_object *), kInstanceGrowth));
    int at = 0;
    const int found = find_index_for_inst_name(generic, pobj_sort_name(instance), &at);
    // A duplicate is judged by sort name, not current name. The new object takes over the slot of
    // the one held there; it may also be the same object added again.
    if (found == POBJ_FOUND) {
        P_object *held = generic->a_inst_obj[at];
        if (held != instance) {
            // A pending revision bump survives the replacement: if the held object was bumped and
            // the new one has revnum_std 7, the new one becomes 8. Both objects then carry the
            // union of their flags.
            if (held->changed_flags & POBJ_CHANGED_REVNUM) {
                instance->revnum_std += 1;
                instance->changed_flags |= POBJ_CHANGED_REVNUM;
            }
            const int both = held->changed_flags | instance->changed_flags;
            held->changed_flags = instance->changed_flags = both;
        }
        reference_p_obj(&generic->a_inst_obj[at], instance);
    } else {
        insert_slot(generic, at, instance);
    }
    // Done for an added and a replacing instance alike: once in a family, the instance no longer
    // keeps its own dependency database.
    pmeta_free_dep_data(&instance->dep_db);
    if (index)
        *index = at;
    // POBJ_FOUND means a slot was reused, POBJ_NOT_FOUND that one was inserted. Both are success;
    // only POBJ_BAD_DATA is a failure, so a zero result must not be read as one.
    return found;
}

int pobj_set_inst_p_obj_wrap(P_object *generic, P_object *instance)
{
    return pobj_set_inst_p_obj(generic, instance, nullptr);
}

P_object *p_obj_add_instance_by_name(P_object *generic, const char16_t *name, const char16_t *old_name)
{
    P_object *inst = nullptr;
    if (!generic || pobj_freed(generic, "p_obj_add_instance_by_name", "already freed") || !alloc_p_obj(&inst))
        return nullptr;
    // Marks the new instance as having no dependencies or parameters of its own;
    // p_obj_promote_instance reads these bits to decide which lists to take over.
    inst->state_bits = POBJ_STATE_NO_OWN_DEPS | POBJ_STATE_NO_OWN_PARAMS;
    pobj_set_wfield(&inst->name, name, POBJ_NAME_SIZE);
    if (old_name)
        pobj_set_wfield(&inst->old_name, old_name, POBJ_NAME_SIZE);
    int index = -1;
    const int r = pobj_set_inst_p_obj(generic, inst, &index);
    // Gives up the local reference. After success the array's reference keeps the object alive;
    // after POBJ_BAD_DATA, for example for an empty name, this releases it.
    free_p_obj(inst);
    return r == POBJ_BAD_DATA ? nullptr : generic->a_inst_obj[index];
}

P_object *p_obj_import_instance(P_object *generic, const char16_t *old_name, const char16_t *new_name)
{
    if (!generic || pobj_freed(generic, "p_obj_import_instance", "already freed"))
        return nullptr;
    char16_t p[POBJ_NAME_SIZE], q[POBJ_NAME_SIZE];
    upper_into(old_name, p, POBJ_NAME_SIZE);
    upper_into(new_name, q, POBJ_NAME_SIZE);
    // Renames without moving, so the instance is still found under p below. For "bolt" and
    // "bolt_m6", instance BOLT gets name BOLT_M6 and old_name BOLT, and the lookup of BOLT finds
    // it.
    if (*p && *q)
        change_names_in_p_obj_low(generic, p, q, 0);
    if (!*q)
        memcpy(q, p, sizeof q);
    P_object *inst = find_name_in_p_obj(generic, *p ? p : q);
    // find_name_in_p_obj may answer with the generic itself, which is no instance to import.
    if (inst == generic)
        inst = nullptr;
    // The former name is unknown, so the instance may already stand under its new name alone. If
    // that fails too, a new instance named q is added below.
    if (*p && !inst) {
        inst = find_new_name_in_p_obj(generic, q);
        if (inst)
            dbg_order_debug("p_obj_import_instance", "inconsistent metadata on instance: %ws!%ws detected (recovered)",
                            p, q);
        else
            dbg_order_debug("p_obj_import_instance",
                            "inconsistent metadata on instance: %ws!%ws  detected (cannot recover)", p, q);
    }
    if (inst) {
        // Takes the instance out of the -2 state, so a later p_obj_sync_fetched_instances with a
        // non-zero flag keeps it.
        inst->last_read = -1;
        return inst;
    }
    return p_obj_add_instance_by_name(generic, q, nullptr);
}

int p_obj_remove_duplicate_instances(P_object *generic)
{
    if (!generic || pobj_freed(generic, "p_obj_remove_duplicate_instances", "already freed"))
        return 0;
    int removed = 0;
    // Compares current names, since two instances can differ in sort name and still share a name.
    // Of equal names the one with the highest index stays: with A, B, a the entry at 0 goes and
    // the one at 2 is kept. Going down, a removal shifts only entries already handled.
    for (int i = instance_count(generic) - 1; i >= 0; i--) {
        const char16_t *name = generic->a_inst_obj[i]->name;
        bool seen = false;
        for (int j = i + 1; j < instance_count(generic) && !seen; j++)
            seen = vyr_wstrcasecmp_null(generic->a_inst_obj[j]->name, name) == 0;
        if (seen) {
            pobj_remove_instance_at(generic, i);
            removed++;
        }
    }
    return removed;
}

// Works in two passes. Flag 0 marks each visible instance with last_read -2; the caller then
// brings in the instances it has, and p_obj_import_instance sets those it finds to -1. A non-zero
// flag then removes the visible ones still at -2. Hidden instances are left alone by both.
int p_obj_sync_fetched_instances(P_object *generic, int flag)
{
    if (!generic || pobj_freed(generic, "p_obj_sync_fetched_instances", "already freed") ||
        instance_count(generic) == 0)
        return 0;
    for (int i = instance_count(generic) - 1; i >= 0; i--) {
        P_object *inst = generic->a_inst_obj[i];
        if (inst->inst_hidden)
            continue;
        if (flag == 0)
            set_p_obj_wsp_version(inst, -2, 0);
        else if (inst->last_read == -2)
            pobj_remove_instance_at(generic, i);
    }
    return 1;
}

/* ---- renaming ---- */

int change_names_in_p_obj(P_object *p, const char16_t *old_name, char16_t *new_name)
{
    return change_names_in_p_obj_low(p, old_name, new_name, 1);
}

int change_names_in_p_obj_low(P_object *p, const char16_t *old_name, char16_t *new_name, int moving)
{
    if (!p || !old_name) {
        dbg_err_crash("change_names_in_p_obj_low", "invalid argument(s)");
        return 0;
    }
    if (pobj_freed(p, "change_names_in_p_obj_low", "already freed"))
        return 0;
    // Without a new name no instance is renamed: the upper-cased old_name is recorded as p's own
    // old_name.
    if (is_empty(new_name)) {
        char16_t upper[POBJ_NAME_SIZE];
        upper_into(old_name, upper, POBJ_NAME_SIZE);
        pobj_set_wfield(&p->old_name, upper, POBJ_NAME_SIZE);
        return 1;
    }
    // Done before the lookup, so the caller's buffer is upper-cased even when no instance is found
    // and 0 is returned.
    vyr_wstr_toupper(new_name, new_name);
    int at = 0;
    if (find_index_for_inst_name(p, old_name, &at) != POBJ_FOUND)
        return 0;
    P_object *inst = p->a_inst_obj[at];
    if (moving) {
        pobj_set_wfield(&inst->name, new_name, POBJ_NAME_SIZE);
        // With old_name gone the new name becomes the sort name, so the place in the array has to
        // be checked next.
        pobj_set_wfield(&inst->old_name, nullptr, 0);
        const int n = instance_count(p);
        // The instance can stay if its neighbours still enclose it; a missing neighbour at either
        // end sets no limit.
        const bool fits = (at == 0 || pobj_compare_names(pobj_sort_name(p->a_inst_obj[at - 1]), inst->name) <= 0) &&
                          (at == n - 1 || pobj_compare_names(inst->name, pobj_sort_name(p->a_inst_obj[at + 1])) <= 0);
        if (!fits) {
            // Taken out before the search, because bisecting needs the rest in order. In A, C, E
            // with A renamed to D: C is below D, so it does not fit; removal leaves C, E, the
            // search gives 1, and the result is C, D, E. The search uses inst->name, as new_name
            // may have been cut.
            xar_remove(&p->a_inst_obj, at, 1); /* the reference moves with the pointer */
            int to = 0;
            find_index_for_inst_name(p, inst->name, &to);
            xar_insert(&p->a_inst_obj, to, 1, &inst);
        }
        return 1;
    }
    // Only the first rename records the former name: after A to B to C, old_name is still A and
    // the instance is found under A.
    if (is_empty(inst->old_name))
        pobj_set_wfield(&inst->old_name, inst->name, POBJ_NAME_SIZE);
    pobj_set_wfield(&inst->name, new_name, POBJ_NAME_SIZE);
    // Renamed back to its first name, the instance counts as not renamed. The comparison is exact,
    // so a difference in case keeps old_name.
    if (inst->old_name && inst->name && vyr_wstrcmp(inst->old_name, inst->name) == 0)
        pobj_set_wfield(&inst->old_name, nullptr, 0);
    sort_a_inst_obj(p);
    return 1;
}

int p_obj_was_externally_renamed(const P_object *p)
{
    if (!p) {
        dbg_order_debug("p_obj_was_externally_renamed", "NULL p_object");
        return 0;
    }
    return is_empty(p->old_name) ? 0 : 1;
}

int reset_inst_old_name_in_pobj(P_object *p, int recurse)
{
    if (!p || pobj_freed(p, "reset_inst_old_name_in_pobj", "already freed"))
        return POBJ_BAD_DATA;
    // Needs a name to fall back on as sort name; hidden objects keep their old_name.
    if (p->name && p->old_name && !p->inst_hidden)
        pobj_set_wfield(&p->old_name, nullptr, 0);
    if (recurse) {
        for (int i = 0; i < instance_count(p); i++)
            reset_inst_old_name_in_pobj(p->a_inst_obj[i], 0);
        // Clearing old_name makes name the sort name, which can change the order. With recurse 0
        // on a single instance, the owner's array is not sorted here, so the caller must do it.
        sort_a_inst_obj(p);
    }
    return 0;
}

int a_inst_obj_callback(const void *a, const void *b)
{
    // Has the shape of a qsort callback: each argument points at an array element, which is itself
    // a pointer.
    const P_object *pa = *static_cast<P_object *const *>(a);
    const P_object *pb = *static_cast<P_object *const *>(b);
    return pobj_compare_names(pobj_sort_name(pa), pobj_sort_name(pb));
}

int sort_a_inst_obj(P_object *generic)
{
    if (!generic || instance_count(generic) < 2)
        return 0;
    P_object **first = generic->a_inst_obj;
    // Stable, so instances with equal sort names keep their relative order. Needed after any
    // change of name or old_name that bypasses the rename functions.
    std::stable_sort(first, first + instance_count(generic),
                     [](P_object *a, P_object *b) { return a_inst_obj_callback(&a, &b) < 0; });
    return 0;
}

int p_obj_promote_instance(P_object *generic, const char16_t *name)
{
    if (!generic || pobj_freed(generic, "p_obj_promote_instance", "already freed"))
        return 0;
    P_object *inst = nullptr;
    int at = 0;
    // Tries the sort name first, then the current name for an instance that was renamed. This
    // precedes pobj_put_name, which releases the generic's old name buffer.
    if (name && find_index_for_inst_name(generic, name, &at) == POBJ_FOUND)
        inst = generic->a_inst_obj[at];
    else if (name)
        inst = find_new_name_in_p_obj(generic, name);
    pobj_put_name(generic, name);
    if (inst) {
        // An instance without parameters of its own leaves the generic's list in place. Otherwise
        // the lists are swapped, not copied, so each still has one owner and the generic's former
        // list goes with the instance. The dependencies below follow the same scheme.
        if (inst->state_bits & POBJ_STATE_NO_OWN_PARAMS)
            generic->state_bits &= ~POBJ_STATE_NO_OWN_PARAMS;
        else
            std::swap(generic->user_symbols, inst->user_symbols);
        if (inst->state_bits & POBJ_STATE_NO_OWN_DEPS)
            generic->state_bits &= ~POBJ_STATE_NO_OWN_DEPS;
        else
            std::swap(generic->depend, inst->depend);
        if (inst->old_name)
            pobj_set_wfield(&generic->old_name, inst->old_name, POBJ_BUFFER_NAME_SIZE);
    }
    // Must come last among the uses of inst, as it gives up the references that keep the instances
    // alive. It runs even when no instance matched.
    free_a_inst_obj(generic);
    // Drops the parameters of class 2 from whichever list the generic now has, from the end down
    // so that removal does not skip an entry.
    for (int i = xar_count(&generic->user_symbols) - 1; i >= 0; i--) {
        if (generic->user_symbols[i] && generic->user_symbols[i]->class_ == 2) {
            pobj_free_param(generic->user_symbols[i]);
            xar_remove(&generic->user_symbols, i, 1);
        }
    }
    return 0;
}

/* ---- name accessors ---- */

int set_p_object_name(P_object *p, const char16_t *name)
{
    // Leaves the owner's array as it is: for an instance without old_name this changes the sort
    // name, so the caller must run sort_a_inst_obj before the next lookup. Null clears the name to
    // null.
    if (!p || pobj_freed(p, "set_p_object_name", "already freed"))
        return POBJ_BAD_DATA;
    pobj_set_wfield(&p->name, name, POBJ_COMMENT_SIZE);
    return 0;
}

int set_p_object_old_name(P_object *p, const char16_t *name)
{
    // Setting or clearing old_name changes an instance's sort name, so here too the owner's array
    // must be sorted again by the caller.
    if (!p || pobj_freed(p, "set_p_object_old_name", "already freed"))
        return POBJ_BAD_DATA;
    pobj_set_wfield(&p->old_name, name, POBJ_COMMENT_SIZE);
    return 0;
}

// Tests the count directly, so a freed object gives null without the report pobj_freed would make.
// The pointer is valid only until the name is next set.
char16_t *pobj_get_name(P_object *p) { return p && p->ref_count > 0 ? p->name : nullptr; }

char16_t *pobj_get_old_name(P_object *p) { return p && p->ref_count > 0 ? p->old_name : nullptr; }

int pobj_put_name(P_object *p, const char16_t *name)
{
    if (!p || pobj_freed(p, "pobj_put_name", "already freed"))
        return POBJ_BAD_DATA;
    // Null is stored as an empty string, unlike set_p_object_name, which leaves the field null.
    pobj_set_wfield(&p->name, name ? name : u"", POBJ_BUFFER_NAME_SIZE);
    return 0;
}

int p_obj_get_inst_hidden(const P_object *p) { return p ? p->inst_hidden : 0; }

int pobj_set_inst_hidden(P_object *p, int value)
{
    if (!p)
        return 0;
    // The previous value is returned so that a caller can restore it; for a null p the result is 0
    // as well.
    const int previous = p->inst_hidden;
    p->inst_hidden = value;
    return previous;
}

int p_obj_get_old_name_into(const P_object *p, char16_t *buffer)
{
    if (!p || is_empty(p->old_name))
        return 0;
    // The copy has no bound. set_p_object_old_name can store 80 characters, so a buffer needs 81
    // to take such a name. A null buffer only asks whether there is an old_name.
    if (buffer)
        vyr_wstrcpy(buffer, p->old_name);
    return 1;
}

int replace_names_in_p_obj(P_object *p)
{
    if (!p || pobj_freed(p, "replace_names_in_p_obj", "already freed"))
        return 0;
    for (int i = 0; i < xar_count(&p->scope); i++)
        strip_former_name_in_place(p->scope[i].name);
    // An object in an unstable slot has the chunked copy in depend, which cannot be walked as an
    // xar of records, so only its scope names are stripped.
    if (!pobj_is_unstable(p)) {
        for (int i = 0; i < xar_count(&p->depend); i++)
            if (p->depend[i] && p->depend[i]->dep_type != -1)
                strip_former_name_in_place(p->depend[i]->model_name);
        pobj_keys_edited(); /* the names the merge index was built on changed */
    }
    return 1;
}

int p_obj_strip_instance_names(P_object *generic)
{
    if (!generic)
        return 0;
    // Reaches the scope and dependency names held by the instances; their own name and old_name
    // stay, and so do the generic's lists.
    for (int i = 0; i < instance_count(generic); i++)
        replace_names_in_p_obj(generic->a_inst_obj[i]);
    return 1;
}

int split_former_name(const char16_t *name, char16_t **former, char16_t **current)
{
    // Splits at the first '!': "BOLT!BOLT_M6" gives former BOLT and current BOLT_M6. Without one
    // the result is 0 and the outputs are not written.
    const char16_t *bang = name ? vyr_wstrchr(name, u'!') : nullptr;
    if (!bang)
        return 0;
    int n = int(bang - name);
    if (n > kFormerNameSize - 1)
        n = kFormerNameSize - 1;
    // Each successful call overwrites both buffers, whichever outputs were asked for, so copy the
    // parts before the next call. name must not itself point into these buffers, as memcpy does
    // not allow overlap.
    memcpy(g_former, name, sizeof(char16_t) * size_t(n));
    g_former[n] = 0;
    int m = vyr_wstrlen(bang + 1);
    if (m > kFormerNameSize - 1)
        m = kFormerNameSize - 1;
    memcpy(g_current, bang + 1, sizeof(char16_t) * size_t(m));
    g_current[m] = 0;
    if (former)
        *former = g_former;
    if (current)
        *current = g_current;
    return 1;
}

const char16_t *former_name_of(const char16_t *name)
{
    char16_t *former = nullptr;
    // Null means there is no '!'; a name that begins with one gives an empty string instead. The
    // result is the shared buffer of split_former_name.
    return split_former_name(name, &former, nullptr) ? former : nullptr;
}

int copy_current_name(const char16_t *name, char16_t *target)
{
    if (!name || !target)
        return 0;
    const char16_t *bang = vyr_wstrchr(name, u'!');
    // memmove, because strip_former_name_in_place passes the same buffer twice. For "OLD!NEW" four
    // characters move, the terminator included. The target must have room, as nothing is cut.
    memmove(target, bang ? bang + 1 : name, sizeof(char16_t) * size_t(vyr_wstrlen(bang ? bang + 1 : name) + 1));
    return bang ? 1 : 0;
}

void strip_former_name_in_place(char16_t *name) { copy_current_name(name, name); }

/* ---- workspace version and revision ---- */

int get_p_obj_wsp_version(const P_object *p, int *out)
{
    if (!p || !out)
        return 0;
    *out = p->last_read;
    return 1;
}

// The result depends on recurse: the version itself without it, the number of instances with it. 0
// is returned for a null or freed object but can also be a valid answer.
int set_p_obj_wsp_version(P_object *p, int version, int recurse)
{
    if (!p || pobj_freed(p, "set_p_obj_wsp_version", "already freed"))
        return 0;
    p->last_read = version;
    if (!recurse)
        return version;
    // Hidden instances are included, and one level is enough because instances hold none of their
    // own.
    for (int i = 0; i < instance_count(p); i++)
        p->a_inst_obj[i]->last_read = version;
    return instance_count(p);
}

int get_p_obj_revnum(const P_object *p) { return p ? p->revnum_std : -1; }

int pobj_bump_revnum(P_object *p)
{
    if (!p)
        return -1;
    p->revnum_std += 1;
    // pobj_set_inst_p_obj looks at this bit to carry the bump over to an object that replaces this
    // one.
    p->changed_flags |= POBJ_CHANGED_REVNUM;
    return p->revnum_std;
}

void p_obj_print_instance_names(P_object *generic)
{
    if (!generic)
        return;
    // Prints in array order, hidden instances included.
    for (int i = 0; i < instance_count(generic); i++) {
        const P_object *inst = generic->a_inst_obj[i];
        vyr_printf("old_name = %ws, name = %ws\n", inst->old_name ? inst->old_name : u"<null>",
                   inst->name ? inst->name : u"<null>");
    }
}
