/*
** Parameters of a model header and symbol values.
*/
#include "modeldata/pobjparam.h"

#include <cstring>
#include <string>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/mempool.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrstrcopy.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrbind.h"
#include "coretools/vyrdebug.h"
#include "modeldata/mdindex.h"
#include "modeldata/pobjdep.h"
#include "modeldata/pobjint.h"
#include "numerics/numtol.h"

namespace {

/* A live object, or the report and false. */
bool alive(const P_object *p, const char *name, const char *words = "already freed")
{
    return !pobj_freed(p, name, words);
}

// xar_count wants the address of an array variable; the by-value parameter provides one, so
// callers can pass the array itself.
int count_of(pobj_param *const *array) { return xar_count(&array); }

/* Parameters are known by name (case-insensitive) and member id. */
uint64_t param_hash(const wchar16 *name, int id)
{
    // The member id seeds the hash and the name is folded to upper case, so names that differ only
    // in case get the same hash. The name must not be null. Different names can still collide,
    // which is why the lookups compare the record again.
    uint64_t h = md_hash_start(id);
    for (; *name; name++)
        h = md_hash_unit(h, vyr_towupper(*name));
    return h;
}
uint64_t record_hash(const pobj_param *p) { return param_hash(p->name, p->id); }
md_key_index<pobj_param> &param_index()
{
    static md_key_index<pobj_param> index(record_hash);
    return index;
}
/* By name alone, for the lookups that take the first of any member id: an
** instance's import checks every parameter it brings against the generic's
** while adding to its own. Additions do not update it (it would forget the
** generic's array for the instance's): an array that grew is indexed anew
** on its next lookup. */
uint64_t record_name_hash(const pobj_param *p) { return param_hash(p->name, 0); }
md_key_index<pobj_param> &name_index()
{
    static md_key_index<pobj_param> index(record_name_hash);
    return index;
}

/* Calls f on each text a value of kinds 60 to 62 owns. */
template <class F> void each_owned_text(pobj_value &v, F f)
{
    // The callback gets the pointers by reference, so it can replace them as well as read them.
    // The other kinds keep their data inside the value and have nothing to visit.
    switch (v.type) {
    case POBJ_VALUE_PAIR_NW:
        f(v.value.nw.text);
        f(v.value.nw.wtext);
        break;
    case POBJ_VALUE_TRIPLE:
        f(v.value.triple.first);
        f(v.value.triple.second);
        break;
    case POBJ_VALUE_PAIR_WW:
        f(v.value.ww.first);
        f(v.value.ww.second);
        break;
    default: break;
    }
}

/* Releases the owned parts of a value of kinds 60 to 62. */
void release_owned(pobj_value &v)
{
    // The pointers are not cleared, so the value must be discarded or overwritten after this and
    // not released a second time.
    each_owned_text(v, [](auto *text) { rlsmem(text); });
}

char *dup_text(const char *s) { return vyr_strdup(s); }
wchar16 *dup_text(const wchar16 *s) { return vyr_wstrdup(s); }

void free_param(pobj_param *param) { pobj_free_param(param); }
void release_param(void *element) { free_param(static_cast<pobj_param *>(element)); }

/* target := value with its owned texts duplicated; false (target's texts
** released) when a duplicate cannot be made. */
bool copy_value_into(pobj_value &target, const pobj_value &value)
{
    // After this plain assignment the target still shares its texts with the source. Each one has
    // to be replaced by a duplicate before the target may be released.
    target = value;
    bool ok = true;
    // The visit goes on after a failed duplicate, whose pointer becomes null. By the end each
    // owned pointer is either the target's own copy or null, so the cleanup below cannot free a
    // text of the source. Stopping early would leave shared pointers in the target.
    each_owned_text(target, [&ok](auto *&text) {
        if (text && !(text = dup_text(text)))
            ok = false;
    });
    if (!ok)
        release_owned(target);
    return ok;
}

/* Instances copy every parameter of their generic: a family table's worth
** of records, so they come from the manager's pool of their size, filled
** from the source as they are taken. */
pobj_param *dup_param(const pobj_param *source)
{
    auto *copy = static_cast<pobj_param *>(
        memmgr_getmem_clumped_copy_null(nullptr, sizeof(pobj_param), source, sizeof(pobj_param)));
    if (!copy)
        return nullptr;
    if (copy_value_into(copy->value, source->value))
        return copy;
    // Only the record is released here, because copy_value_into has already dropped the texts.
    // Going through free_param would release them twice.
    rlsmem(copy);
    return nullptr;
}

bool ensure_array(P_object *p, int growth = POBJ_PARAM_GROWTH)
{
    // An existing array is kept with the growth it has; the growth argument matters only when the
    // array is created.
    if (!p->user_symbols)
        p->user_symbols = static_cast<pobj_param **>(xar_alloc(0, sizeof(pobj_param *), growth));
    return p->user_symbols != nullptr;
}

bool remove_at(P_object *p, int index)
{
    // A lookup result can be passed straight in: -1 for "not found" is refused here and nothing is
    // removed.
    if (index < 0 || index >= count_of(p->user_symbols))
        return false;
    // The indexes hold positions, and a removal shifts those behind it: taking out position 1 of 4
    // moves 2 to 1 and 3 to 2. They are told before the record goes, so that no later lookup
    // relies on the old positions.
    md_keys_edited();
    free_param(p->user_symbols[index]);
    xar_remove(&p->user_symbols, index, 1);
    return true;
}

void upper_name(const wchar16 *name, wchar16 *out) { vyr_wstrn_toupper(name, out, POBJ_NAME_SIZE); }

/* Visits an object and, for a generic, its instances. */
template <class Fn> void with_instances(P_object *p, Fn fn)
{
    // The object itself comes first, and an instance entry that points back to it is skipped so
    // that it is not visited twice. Entries with no references left are skipped too. The count is
    // read once, so fn must not change the instance list.
    fn(p);
    for (int i = 0, n = xar_count(&p->a_inst_obj); i < n; i++)
        if (p->a_inst_obj[i] && p->a_inst_obj[i] != p && p->a_inst_obj[i]->ref_count > 0)
            fn(p->a_inst_obj[i]);
}

} // namespace

pobj_param *pobj_copy_param(const pobj_param *source) { return source ? dup_param(source) : nullptr; }

void pobj_params_released(pobj_param *const *array)
{
    // Both indexes look records up by array pointer, and a later array may get the same address.
    // Each must therefore forget the old one before it is freed.
    param_index().released(array);
    name_index().released(array);
}

void pobj_free_user_symbols(pobj_param ***array)
{
    md_keys_edited();
    // Accepts a null pointer as well as an empty slot. The caller's pointer is nulled afterwards,
    // so a second call does nothing and ensure_array can build a fresh array.
    if (array && *array) {
        release_pointer_xar(array, release_param);
        *array = nullptr;
    }
}

// Hands out the object's own array, not a copy, and returns its count; out may be null when only
// the count is wanted. The array stays the object's to free.
int pobj_get_user_symbols(P_object *p, pobj_param ***out)
{
    if (out)
        *out = nullptr;
    if (!alive(p, "pobj_get_user_symbols"))
        return 0;
    md_keys_edited(); /* the caller may change names */
    if (out)
        *out = p->user_symbols;
    return count_of(p->user_symbols);
}

pobj_param **pobj_put_user_symbols(P_object *p, pobj_param **array)
{
    if (!alive(p, "pobj_put_user_symbols"))
        return nullptr;
    md_keys_edited();
    // Swaps the arrays without releasing anything: the object takes over the new one, and the old
    // one passes to the caller, who has to free it or put it back.
    pobj_param **old = p->user_symbols;
    p->user_symbols = array;
    return old;
}

// Walks the array in order and takes the first record with this name, whatever its member id. If
// "LEN" is stored for ids 3 and 7 in that order, the one for 3 is found. It does not use the key
// indexes.
int param_index_by_name(pobj_param *const *array, const wchar16 *name)
{
    if (!name)
        return -1;
    for (int i = 0, n = count_of(array); i < n; i++)
        if (array[i] && vyr_wstrcasecmp(array[i]->name, name) == 0)
            return i;
    return -1;
}

int param_index_by_name_id(pobj_param *const *array, const wchar16 *name, int id)
{
    if (!name || !array)
        return -1;
    // The index only offers positions whose hash fits, so id and name are compared again before
    // one is accepted. Equal hashes of different names just move the walk on to the next
    // candidate.
    for (int at = param_index().first(array, param_hash(name, id)); at >= 0; at = param_index().next(at)) {
        const pobj_param *q = array[at];
        if (q && q->id == id && vyr_wstrcasecmp(q->name, name) == 0)
            return at;
    }
    return -1;
}

int p_obj_find_param(P_object *p, const wchar16 *name)
{
    if (!alive(p, "p_obj_find_param"))
        return 0;
    if (!name || !p->user_symbols)
        return -1;
    // The hash is seeded with 0 and not with a member id, because record_name_hash does the same.
    // The two must stay alike or no name would be found.
    for (int at = name_index().first(p->user_symbols, param_hash(name, 0)); at >= 0; at = name_index().next(at)) {
        const pobj_param *q = p->user_symbols[at];
        if (q && vyr_wstrcasecmp(q->name, name) == 0)
            return at;
    }
    return -1;
}

// On 1 the object owns the record; on 0 it is still the caller's to free, as p_obj_merge_param and
// p_obj_get_or_add_param do. Duplicates are not looked for, so callers search first.
int p_obj_add_param(P_object *p, pobj_param *record)
{
    if (!alive(p, "p_obj_add_param") || !record || !ensure_array(p))
        return 0;
    if (!xar_append(&p->user_symbols, 1, &record))
        return 0;
    // The param index learns of the new last position at once, so a run of adds need not index the
    // array anew each time. Setting flag makes p_obj_needs_store answer 1 at check level 3.
    param_index().appended(p->user_symbols, count_of(p->user_symbols) - 1);
    p->flag = 1;
    return 1;
}

void make_param_value(pobj_value *target, int value_type, const void *data)
{
    // The zeroing does real work: a null data pointer leaves a zero or empty value, and
    // vyr_wstrncat needs an empty string to append to.
    memset(target, 0, sizeof(pobj_value));
    target->type = value_type;
    switch (value_type) {
    case POBJ_VALUE_DOUBLE:
        if (data)
            memcpy(&target->value.d_val, data, sizeof(double));
        return;
    case POBJ_VALUE_STRING:
        if (data)
            vyr_wstrncat(target->value.s_val, static_cast<const wchar16 *>(data), POBJ_COMMENT_SIZE - 1);
        return;
    case POBJ_VALUE_INT:
        if (data)
            memcpy(&target->value.i_val, data, sizeof(int32_t));
        return;
    case POBJ_VALUE_BOOL:
        // The caller's data is read as 16 bits here, against 32 for an integer, so the pointer
        // must fit the value type.
        if (data)
            memcpy(&target->value.l_val, data, sizeof(int16_t));
        return;
    // Kinds that own texts end up here as well and become POBJ_VALUE_NONE. A value made by this
    // function therefore owns nothing and can live on the stack without a release.
    default: target->type = POBJ_VALUE_NONE;
    }
}

int copy_val(pobj_value *target, const pobj_value *source)
{
    if (!target || !source)
        return 0;
    // A different type counts as a change by itself. It also short-circuits the comparisons below,
    // so a target field of another type is not read as if it were the source's.
    bool changed = target->type != source->type;
    target->type = source->type;
    switch (source->type) {
    case POBJ_VALUE_DOUBLE:
        // A double within tolerance keeps its old value and counts as unchanged, so rounding noise
        // does not mark the model for storing.
        changed = changed || !doubles_nearly_equal(target->value.d_val, source->value.d_val);
        if (changed)
            target->value.d_val = source->value.d_val;
        break;
    case POBJ_VALUE_STRING:
        if (changed || vyr_wstrncmp(target->value.s_val, source->value.s_val, POBJ_COMMENT_SIZE) != 0) {
            changed = true;
            // Cleared first because vyr_wstrncat appends; without this the new text would follow
            // the old one.
            memset(target->value.s_val, 0, sizeof target->value.s_val);
            vyr_wstrncat(target->value.s_val, source->value.s_val, POBJ_COMMENT_SIZE - 1);
        }
        break;
    case POBJ_VALUE_INT:
        changed = changed || target->value.i_val != source->value.i_val;
        target->value.i_val = source->value.i_val;
        break;
    case POBJ_VALUE_BOOL:
        changed = changed || target->value.l_val != source->value.l_val;
        target->value.l_val = source->value.l_val;
        break;
    default: dbg_order_debug("copy_val", "unknown type %d", source->type); return 0;
    }
    return changed;
}

int p_obj_update_value(P_object *p, int index, const pobj_value *value)
{
    if (!alive(p, "p_obj_update_value") || !value || index < 0 || index >= count_of(p->user_symbols) ||
        !p->user_symbols[index])
        return 0;
    pobj_param *param = p->user_symbols[index];
    // Only a real change marks the parameters as changed and ends the parameter's standing as a
    // copy of the generic's. Writing an equal value still returns 1 but leaves both marks alone.
    if (copy_val(&param->value, value)) {
        p->flag = 1;
        param->copy_of_generic = 0;
    }
    return 1;
}

int p_obj_merge_param(P_object *p, const pobj_param *record)
{
    if (!alive(p, "p_obj_merge_param") || !record)
        return 0;
    const int at = param_index_by_name_id(p->user_symbols, record->name, record->id);
    if (at < 0) {
        // A new parameter is added as a duplicate, so the record stays the caller's.
        // p_obj_add_parameter_low relies on this when it passes one from its stack.
        pobj_param *copy = dup_param(record);
        if (copy && p_obj_add_param(p, copy))
            return 1;
        free_param(copy);
        return 0;
    }
    const pobj_value &stored = p->user_symbols[at]->value;
    // An integer that holds 0 or 1 may be replaced by a boolean: a stored integer 1 merged with
    // boolean 0 becomes boolean 0. A stored integer 7 is refused, and so is an integer merged into
    // a stored boolean.
    const bool int_as_bool = stored.type == POBJ_VALUE_INT && (stored.value.i_val == 0 || stored.value.i_val == 1) &&
                             record->value.type == POBJ_VALUE_BOOL;
    if (stored.type == record->value.type || int_as_bool)
        return p_obj_update_value(p, at, &record->value);
    return 0;
}

int p_obj_add_parameter_low(P_object *p, const wchar16 *name, int id, int value_type, const void *data, int class_)
{
    if (!alive(p, "p_obj_add_parameter_low") || !name)
        return 0;
    // A name that is too long is refused and not cut, so the parameter is skipped as a whole.
    if (vyr_wstrlen(name) > POBJ_PARAM_NAME_MAX) {
        dbg_order_debug("p_obj_add_parameter_low", "skipping invalid parameter \"%ws\"", name);
        return 0;
    }
    // When the parameter already exists, the merge takes over only the value from this record. The
    // class, the type and the changed mark given here count for new parameters alone.
    pobj_param record{};
    record.class_ = class_;
    record.changed = 1;
    upper_name(name, record.name);
    make_param_value(&record.value, value_type, data);
    record.id = id;
    // An id of -1 stands for no member and gives type -1. Any other id gives POBJ_MEMBER_PARAM,
    // which p_obj_has_member_param tests for.
    record.type = id != -1 ? POBJ_MEMBER_PARAM : -1;
    return p_obj_merge_param(p, &record);
}

int p_obj_add_parameter(P_object *p, const wchar16 *name, int id, int value_type, const void *data)
{
    return p_obj_add_parameter_low(p, name, id, value_type, data, 1);
}

int p_obj_set_param_value(P_object *p, const wchar16 *name, int id, int value_type, const void *data)
{
    if (!alive(p, "p_obj_set_param_value") || !name || vyr_wstrlen(name) > POBJ_PARAM_NAME_MAX)
        return 0;
    wchar16 upper[POBJ_NAME_SIZE];
    upper_name(name, upper);
    // Only an existing parameter is changed; unlike p_obj_add_parameter_low, a missing one is not
    // created. The stored type need not match either: the value simply takes on the new type.
    const int at = param_index_by_name_id(p->user_symbols, upper, id);
    if (at < 0)
        return 0;
    pobj_value v;
    make_param_value(&v, value_type, data);
    return p_obj_update_value(p, at, &v);
}

int pobj_get_param(P_object *p, const wchar16 *name, int requested_type, void *out)
{
    if (!alive(p, "pobj_get_param") || !out)
        return 0;
    const int at = param_index_by_name(p->user_symbols, name);
    const pobj_value *v = at >= 0 ? &p->user_symbols[at]->value : nullptr;
    // The type must match exactly and nothing is converted. Asking for a double when an integer 5
    // is stored writes 0.0 and returns 0.
    const bool same = v && v->type == requested_type;
    // A known type writes to out even when the parameter is missing: 0.0, an empty string, -1 or
    // 0. The result tells a real value from such a default. For a string, out must have room for
    // the longest stored text, POBJ_COMMENT_SIZE units with its end; a boolean is written as 32
    // bits.
    switch (requested_type) {
    case POBJ_VALUE_DOUBLE: *static_cast<double *>(out) = same ? v->value.d_val : 0.0; break;
    case POBJ_VALUE_STRING:
        static_cast<wchar16 *>(out)[0] = 0;
        if (same)
            vyr_wstrcpy(static_cast<wchar16 *>(out), v->value.s_val);
        break;
    case POBJ_VALUE_INT: *static_cast<int32_t *>(out) = same ? v->value.i_val : -1; break;
    case POBJ_VALUE_BOOL: *static_cast<int32_t *>(out) = same ? v->value.l_val : 0; break;
    default: dbg_order_debug("pobj_get_param", "Invalid type argument %d.", requested_type); return 0;
    }
    return same;
}

int p_obj_get_params(P_object *p, pobj_host_param **out)
{
    using convert_fn = int (*)(const pobj_param *param, pobj_host_param *host);
    // The converter is looked up once, on the first call; one that is bound later is not noticed.
    static const convert_fn hook = vyr_is_bound("SymvalToVyrParamvalue")
                                       ? reinterpret_cast<convert_fn>(vyr_call("SymvalToVyrParamvalue"))
                                       : nullptr;
    if (out)
        *out = nullptr;
    if (!alive(p, "p_obj_get_params") || !out)
        return 0;
    const int n = count_of(p->user_symbols);
    if (n == 0)
        return 0;
    auto *values = static_cast<pobj_host_param *>(getmem_null(sizeof(pobj_host_param) * size_t(n)));
    if (!values)
        return 0;
    // Entries stay zeroed for null records and when there is no converter, so the positions match
    // those of the parameter array and the count is still n. The new array goes to the caller.
    memset(values, 0, sizeof(pobj_host_param) * size_t(n));
    for (int i = 0; hook && i < n; i++)
        if (p->user_symbols[i])
            hook(p->user_symbols[i], &values[i]);
    *out = values;
    return n;
}

int p_obj_extract_param(P_object *p, int index, wchar16 **name, int *value_type, void **data, int *id, int *class_)
{
    // The outputs get defaults before the checks, so a refused call leaves them defined. Each of
    // them may be null.
    if (name)
        *name = nullptr;
    if (value_type)
        *value_type = POBJ_VALUE_NONE;
    if (data)
        *data = nullptr;
    if (id)
        *id = -1;
    if (class_)
        *class_ = 0;
    if (!alive(p, "p_obj_extract_param") || index < 0 || index >= count_of(p->user_symbols) || !p->user_symbols[index])
        return 0;
    pobj_param *param = p->user_symbols[index];
    // Upper-cases the stored name in place. The hashes fold case, so the indexes remain valid and
    // need no notice.
    vyr_wstr_toupper(param->name, param->name);
    if (name)
        *name = param->name;
    if (value_type)
        *value_type = param->value.type;
    // Points into the stored record, so it is good only as long as the parameter exists and must
    // be read according to value_type.
    if (data)
        *data = &param->value.value;
    if (id)
        *id = param->id;
    if (class_)
        *class_ = param->class_;
    return 1;
}

int p_obj_get_access(P_object *p, int index)
{
    // A position without a parameter answers 1, so it is not mistaken for one with access 0, the
    // kind p_obj_remove_no_access_params deletes.
    if (!alive(p, "p_obj_get_access") || index < 0 || index >= count_of(p->user_symbols) || !p->user_symbols[index])
        return 1;
    return p->user_symbols[index]->access;
}

int p_obj_reset_params(P_object *p, int growth)
{
    if (!alive(p, "p_obj_reset_params"))
        return 0;
    p->flag = 1;
    // The old array has to go first, since ensure_array would otherwise keep it and ignore the new
    // growth.
    pobj_free_user_symbols(&p->user_symbols);
    return ensure_array(p, growth > 0 ? growth : POBJ_PARAM_GROWTH);
}

int p_obj_remove_param(P_object *p, int index)
{
    if (!alive(p, "p_obj_remove_param"))
        return 0;
    return remove_at(p, index);
}

int p_obj_remove_no_access_params(P_object *p)
{
    if (!alive(p, "p_obj_remove_no_access_params"))
        return 0;
    int ok = 1;
    // Runs from the end because each removal shifts the later records down. Going forward with
    // positions 1 and 2 both to be removed, the second would move to 1 and be passed over.
    for (int i = count_of(p->user_symbols) - 1; i >= 0; i--)
        if (p->user_symbols[i] && p->user_symbols[i]->access == 0)
            ok &= remove_at(p, i);
    return ok;
}

int p_obj_remove_class2_params(P_object *p)
{
    // The array is created if it is missing, so after a result of 1 the object has one even when
    // there was nothing to remove.
    if (!alive(p, "p_obj_remove_class2_params") || !ensure_array(p))
        return 0;
    for (int i = count_of(p->user_symbols) - 1; i >= 0; i--)
        if (p->user_symbols[i] && p->user_symbols[i]->class_ == 2)
            remove_at(p, i);
    return 1;
}

int p_obj_set_param_class(P_object *p, const wchar16 *name, int class_)
{
    if (!alive(p, "p_obj_set_param_class"))
        return 0;
    with_instances(p, [&](P_object *o) {
        // Looked up anew in each object, because the same parameter can sit at different
        // positions. An object without it is passed over, and the result is still 1.
        const int at = param_index_by_name(o->user_symbols, name);
        if (at >= 0)
            o->user_symbols[at]->class_ = class_;
    });
    return 1;
}

int p_obj_remove_param_everywhere(P_object *generic, const wchar16 *name)
{
    if (!alive(generic, "p_obj_remove_param_everywhere"))
        return 0;
    const int at = param_index_by_name(generic->user_symbols, name);
    if (at < 0)
        return 0;
    // Id and name are copied first, so the search in the instances does not depend on the
    // generic's record. Matching on both spares a parameter of the same name that belongs to
    // another member.
    const int id = generic->user_symbols[at]->id;
    wchar16 stored[POBJ_NAME_SIZE];
    vyr_wstrcpy(stored, generic->user_symbols[at]->name);
    for (int i = 0, n = xar_count(&generic->a_inst_obj); i < n; i++) {
        P_object *inst = generic->a_inst_obj[i];
        if (inst && inst != generic && inst->ref_count > 0)
            remove_at(inst, param_index_by_name_id(inst->user_symbols, stored, id));
    }
    // The generic comes last. Only the instances' arrays have changed so far, so the position
    // found at the start still holds.
    return remove_at(generic, at);
}

int p_obj_clear_instance_params(P_object *generic)
{
    if (!alive(generic, "p_obj_clear_instance_params"))
        return 0;
    for (int i = 0, n = xar_count(&generic->a_inst_obj); i < n; i++) {
        P_object *inst = generic->a_inst_obj[i];
        if (!inst || inst == generic || inst->ref_count <= 0)
            continue;
        // The generic's own parameters are left alone. Each instance in use ends with a new empty
        // array in place of a null pointer.
        pobj_free_user_symbols(&inst->user_symbols);
        ensure_array(inst);
    }
    return 1;
}

int p_obj_renumber_member_id(P_object *p, int old_id, int new_id)
{
    if (!alive(p, "p_obj_renumber_member_id"))
        return 0;
    for (int i = 0, n = count_of(p->user_symbols); i < n; i++)
        if (p->user_symbols[i] && p->user_symbols[i]->id == old_id)
            p->user_symbols[i]->id = new_id;
    // The id is part of the key, so the indexes must hear of the change before the add below
    // searches by name and id.
    md_keys_edited();
    // A negative old id is kept as a parameter of the renumbered member. Going from -5 to 40 moves
    // the parameters of -5 to 40 and records the value -5 there with class 3.
    if (old_id < 0) {
        const int32_t value = old_id;
        p_obj_add_parameter_low(p, u"QVL_PDM_MEMBER_ID", new_id, POBJ_VALUE_INT, &value, 3);
    }
    return 1;
}

pobj_param *p_obj_get_or_add_param(P_object *p, const wchar16 *name, int id, int class_)
{
    if (!alive(p, "p_obj_get_or_add_param") || !name)
        return nullptr;
    // An existing parameter is returned as it is, so class_ applies only to a new one. Either way
    // the record belongs to the object and must not be freed by the caller.
    const int at = param_index_by_name_id(p->user_symbols, name, id);
    if (at >= 0)
        return p->user_symbols[at];
    auto *param = static_cast<pobj_param *>(getmem_null(sizeof(pobj_param)));
    if (!param)
        return nullptr;
    memset(param, 0, sizeof(pobj_param));
    vyr_wstrncat(param->name, name, POBJ_NAME_SIZE - 1);
    param->id = id;
    param->class_ = class_;
    if (!p_obj_add_param(p, param)) {
        free_param(param);
        return nullptr;
    }
    return param;
}

int p_obj_has_member_param(P_object *p, int member_id)
{
    if (!alive(p, "p_obj_has_member_param"))
        return 0;
    for (int i = 0, n = count_of(p->user_symbols); i < n; i++)
        if (p->user_symbols[i] && p->user_symbols[i]->id == member_id && p->user_symbols[i]->type == POBJ_MEMBER_PARAM)
            return 1;
    return 0;
}

namespace {

void normalize_one(P_object *p)
{
    if (!p->name || !p->name[0])
        p->inst_hidden = 0;
    for (int i = 0, n = xar_count(&p->depend); i < n; i++) {
        p_depend *d = p->depend[i];
        if (!d)
            continue;
        const int count = xar_count(&d->comp_ids);
        if (count == d->bom_count)
            continue;
        // Brings bom_count in line with the members present. With bom_count 5 and 3 members, it
        // drops to 3, and two members with id -1 raise it to 5 again; a failed add leaves the
        // number reached. With 5 members and bom_count 3 it becomes 5 and nothing is added.
        int missing = d->bom_count - count;
        d->bom_count = count;
        /* bom_count comes from a file: members stop at the limit. */
        if (missing > PDEP_MAX_COUNT - count) {
            dbg_order_debug("p_obj_normalize", "bom_count %d over the member limit %d", count + missing,
                            int(PDEP_MAX_COUNT));
            missing = PDEP_MAX_COUNT - count;
        }
        for (; missing > 0; missing--) {
            if (!depend_add_member(d, -1, d->dep_type))
                break;
            d->bom_count++;
        }
    }
    // The count is read again on each pass because the inner loop shortens the array.
    for (int i = 0; i < count_of(p->user_symbols); i++) {
        const pobj_param *a = p->user_symbols[i];
        if (!a)
            continue;
        // The first of several equal parameters stays and the later ones go. Only positions above
        // i are removed, so the record being compared remains valid, and going backwards keeps the
        // unvisited positions in place.
        for (int k = count_of(p->user_symbols) - 1; k > i; k--) {
            const pobj_param *b = p->user_symbols[k];
            if (b && b->id == a->id && vyr_wstrcasecmp(b->name, a->name) == 0)
                remove_at(p, k);
        }
    }
}

} // namespace

int p_obj_normalize(P_object *p, int)
{
    if (!alive(p, "p_obj_normalize"))
        return 0;
    with_instances(p, normalize_one);
    return 1;
}

int p_obj_get_flag(P_object *p) { return alive(p, "p_obj_get_flag") ? p->flag : 0; }

int p_obj_set_flag(P_object *p, int value)
{
    if (!alive(p, "p_obj_set_flag"))
        return 0;
    // The previous value is returned so that a caller can put it back. p_obj_needs_store reads
    // this flag at check level 3.
    const int old = p->flag;
    p->flag = value;
    return old;
}

/* ---- symbol values ---- */

pobj_value *symval_copy(const pobj_value *value)
{
    if (!value)
        return nullptr;
    auto *copy = static_cast<pobj_value *>(getmem_null(sizeof(pobj_value)));
    if (!copy)
        return nullptr;
    // The copy gets its own texts, so either value can be released without harming the other. When
    // this fails the texts are already gone and only the block itself is left to free.
    if (copy_value_into(*copy, *value))
        return copy;
    rlsmem(copy);
    return nullptr;
}

void symval_release(pobj_value *value)
{
    if (!value)
        return;
    release_owned(*value);
    rlsmem(value);
}

pobj_symval_pair *symval_pair_copy(const pobj_symval_pair *pair)
{
    if (!pair)
        return nullptr;
    auto *copy = static_cast<pobj_symval_pair *>(getmem_null(sizeof(pobj_symval_pair)));
    if (!copy)
        return nullptr;
    copy->number = pair->number;
    copy->value = symval_copy(pair->value);
    // A null value in the source is valid and is copied as null. Only a value that was there but
    // could not be copied makes the whole copy fail.
    if (pair->value && !copy->value) {
        rlsmem(copy);
        return nullptr;
    }
    return copy;
}

void symval_pair_release(pobj_symval_pair *pair)
{
    if (!pair)
        return;
    symval_release(pair->value);
    rlsmem(pair);
}

int symbol_def_init(pobj_symbol_def *target, const wchar16 *name, int number, int value_type, const int32_t *label_kind,
                    const wchar16 *label, const wchar16 *text, pobj_restriction *restriction)
{
    if (!target)
        return 0;
    // Earlier contents are wiped, not released, so a definition that is in use has to go through
    // symbol_def_release first.
    memset(target, 0, sizeof(pobj_symbol_def));
    if (name)
        vyr_wstrncat(target->name, name, POBJ_NAME_SIZE - 1);
    target->number = number;
    target->value_type = value_type;
    // The label is taken only together with its kind; without label_kind it is ignored and stays
    // null.
    if (label_kind) {
        target->label_kind = *label_kind;
        target->label = vyr_wstrdup(label);
    }
    target->text = vyr_wstrdup(text);
    // Stored as the caller's pointer, not copied, so the restriction must outlive the definition.
    target->restriction = restriction;
    return 1;
}

void symbol_def_release(pobj_symbol_def *def)
{
    if (!def)
        return;
    rlsmem(def->label);
    rlsmem(def->text);
    def->label = def->text = nullptr;
    // Frees the array of a kind 1 restriction but neither the restriction nor the definition
    // itself. Setting the kind to 0 keeps a second release, or another definition that shares the
    // restriction, from freeing the array again.
    if (def->restriction && def->restriction->kind == 1) {
        xar_free(&def->restriction->array);
        def->restriction->kind = 0;
    }
}

// Gives -1, 0 or 1. A 0 does not prove equality: null arguments, different types and unknown types
// give it too.
int symbol_values_compare(const pobj_value *left, const pobj_value *right, const pobj_symbol_def *def)
{
    static const char kName[] = "symbol_values_compare";
    if (!left || !right)
        return 0;
    if (left->type != right->type) {
        dbg_order_debug(kName, "uncomparable (values types mismath)");
        return 0;
    }
    // The definition only leads to debug messages; the comparison below goes by the values alone.
    if (def) {
        if (def->value_type != left->type)
            dbg_order_debug(kName, "value and definition types mismath (ignoring definition)");
        else if (def->restriction && def->restriction->kind == 1)
            dbg_order_debug(kName, "restriction not supported");
    }
    const auto order = [](auto a, auto b) { return a < b ? -1 : a > b ? 1 : 0; };
    // The string comparisons may return any negative or positive number, so their results are
    // brought down to -1, 0 or 1 like the others.
    const auto sign = [](int c) { return c < 0 ? -1 : c > 0 ? 1 : 0; };
    const auto wcmp = [&](const wchar16 *a, const wchar16 *b) { return sign(vyr_wstrcmp_null(a, b)); };
    switch (left->type) {
    case POBJ_VALUE_DOUBLE: return order(left->value.d_val, right->value.d_val);
    case POBJ_VALUE_INT: return order(left->value.i_val, right->value.i_val);
    case POBJ_VALUE_BOOL: return order(left->value.l_val, right->value.l_val);
    case POBJ_VALUE_STRING: return wcmp(left->value.s_val, right->value.s_val);
    case POBJ_VALUE_PAIR_NW: {
        // Only the narrow text counts for this kind, with null taken as empty; wtext is not
        // compared.
        const char *a = left->value.nw.text ? left->value.nw.text : "";
        const char *b = right->value.nw.text ? right->value.nw.text : "";
        return sign(strcmp(a, b));
    }
    // This kind and the next compare the second text alone: the pairs "a", "x" and "b", "x" come
    // out equal.
    case POBJ_VALUE_TRIPLE: return wcmp(left->value.triple.second, right->value.triple.second);
    case POBJ_VALUE_PAIR_WW: return wcmp(left->value.ww.second, right->value.ww.second);
    default: dbg_order_debug(kName, "unkonwn type"); return 0;
    }
}
