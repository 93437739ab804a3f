/*
** The dependency record of a model header: its table, copies and arrays,
** the kind predicates and the dependency type strings.
*/
#include "modeldata/pobjdep.h"

#include <cstddef>
#include <cstring>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrstrcopy.h"
#include "coretools/ctwcfun/vyrwconv.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrbind.h"
#include "coretools/vyrdebug.h"
#include "fileaccess/pfafname.h"
#include "modeldata/mdindex.h"
#include "modeldata/mdtable.h"
#include "modeldata/modelname.h"
#include "modeldata/pobject.h"
#include "modeldata/pobjint.h"

using namespace mdtab;

namespace {

// The size of what precedes version in VYR_REVVER, so number and name can be described as one
// nested record and version as another. This holds only while version comes after both in the
// struct.
constexpr size_t kMajorSize = offsetof(VYR_REVVER, version);

VIZ_DD_ENTRY g_major_rows[] = {
    field("vers", T_INT, "0", offsetof(VYR_REVVER, number)),
    field("alias_name", T_WIDE, "NULL", offsetof(VYR_REVVER, name), VYR_REVVER_NAME_LEN + 1),
};
// Offset 0 because the minor_vers record itself starts at version; the offset inside VYR_REVVER is
// given by the enclosing row.
VIZ_DD_ENTRY g_minor_rows[] = {field("vers", T_INT, "0", 0)};
VIZ_DD_ENTRY g_stamp_rows[] = {
    record("major_vers", T_REC, nullptr, 0, kMajorSize, g_major_rows, 2),
    record("minor_vers", T_REC, nullptr, offsetof(VYR_REVVER, version), sizeof(int32_t), g_minor_rows, 1),
};
// The stamp described on its own. The depend record nests the same g_stamp_rows, so a change to
// those rows changes both descriptions.
VIZ_DD_ENTRY g_stamp = record("stamp", T_REC, nullptr, 0, sizeof(VYR_REVVER), g_stamp_rows, 2);

// comp_ids and comp_dep_types are parallel arrays: entry i of the second is the kind under which
// member i of the first was added. The code that fills or copies them keeps their counts equal.
VIZ_DD_ENTRY g_depend_rows[] = {
    field("model_name", T_WIDE, "NULL", offsetof(p_depend, model_name), PDEP_NAME_SIZE),
    field("model_type", T_INT, "0", offsetof(p_depend, model_type)),
    field("revnum", T_INT, "0", offsetof(p_depend, revnum)),
    field("bom_count", T_INT, "0", offsetof(p_depend, bom_count)),
    field("dep_type", T_INT, "0", offsetof(p_depend, dep_type)),
    record("stamp", T_REC, nullptr, offsetof(p_depend, stamp), sizeof(VYR_REVVER), g_stamp_rows, 2),
    field("reason", T_WIDE, "NULL", offsetof(p_depend, reason), PDEP_REASON_SIZE),
    field("comp_ids", T_INT | VIZ_XAR, "NULL", offsetof(p_depend, comp_ids), 4),
    field("comp_dep_types", T_INT | VIZ_XAR, "NULL", offsetof(p_depend, comp_dep_types), 4),
};
// The 9 must equal the number of entries in g_depend_rows; adding a row means changing it too.
VIZ_DD_ENTRY g_depend = record("depend", T_REC | VIZ_HAR, "NULL", 0, sizeof(p_depend), g_depend_rows, 9, 4);

// Positive kinds are bit sets, while negative kinds are separate codes compared by value. The sign
// test keeps them apart: -1 has every bit set and would otherwise match any mask.
bool positive_with(int kind, uint32_t mask) { return kind > 0 && (uint32_t(kind) & mask) != 0; }

/* Dependencies are merged by model type and exact name. */
uint64_t dep_hash(int model_type, const wchar16 *name)
{
    // Starting from the type gives the same name under two model types different hashes. Lookups
    // still compare type and name, since unequal keys may share a hash.
    uint64_t h = md_hash_start(model_type);
    for (; *name; name++)
        h = md_hash_unit(h, *name);
    return h;
}
uint64_t record_hash(const p_depend *d) { return dep_hash(d->model_type, d->model_name); }
// Serves the merge search of add_dependency. record_hash and the hash passed to first() both go
// through dep_hash, so a stored record and a lookup for it agree.
md_key_index<p_depend> &dep_index()
{
    static md_key_index<p_depend> index(record_hash);
    return index;
}

/* Updates of name decorations find records by model type and base name (the
** stored name up to its '!'), the part an update must match exactly. */
uint64_t base_hash(const p_depend *d)
{
    // p_obj_update_dep_name builds this same hash step by step over new_name. Start value, unit
    // order and stopping at '!' must stay the same in both places, or updates no longer find their
    // records.
    uint64_t h = md_hash_start(d->model_type);
    for (const wchar16 *c = d->model_name; *c && *c != u'!'; c++)
        h = md_hash_unit(h, *c);
    return h;
}
md_key_index<p_depend> &base_index()
{
    static md_key_index<p_depend> index(base_hash);
    return index;
}

/* The lowest member id of the array last imported into, while it holds. */
struct lowest_cache {
    // Null means nothing is cached; the other fields are then ignored.
    const void *array = nullptr;
    int count = -1;
    uint64_t generation = 0;
    // Together with count this recognises the array after growth has moved it, because the records
    // themselves stay where they are.
    const p_depend *last = nullptr;
    int lowest = 0;
} g_lowest;

} // namespace

VIZ_DD_ENTRY *pobj_depend_dd_entry(void) { return &g_depend; }
VIZ_DD_ENTRY *pobj_stamp_dd_entry(void) { return &g_stamp; }

/* ---- kinds ---- */

int dep_type_is_dummy(int kind) { return kind == -1 || kind == -2; }
// The kinds whose records carry member ids. 0x80000 is among these bits, so an imported dependency
// of that kind stores its member id.
int dep_type_has_comp_ids(int kind) { return positive_with(kind, 0x800000 | 0x124A8002) || kind == -3; }
// A subset of dep_type_has_comp_ids: both bits, 0x2 and 0x20000, and the code -3 are accepted
// there too.
int dep_type_lists_members(int kind) { return positive_with(kind, 0x20002) || kind == -3; }
int dep_type_test_a(int kind) { return positive_with(kind, 0x80000); }
int dep_type_test_b(int kind) { return positive_with(kind, 0x2000120); }
int dep_type_test_c(int kind) { return kind == -2 || positive_with(kind, 0x4000000); }
int dep_type_test_d(int kind) { return positive_with(kind, 0xC28002); }
int dep_type_test_e(int kind)
{
    if (kind == -3 || kind == -4)
        return 1;
    if (kind <= 0)
        return 0;
    if (kind & 0x1000)
        return 1;
    // The exclusions are whole values, not masks. 0x28000 gives 0 although its bit 0x20000 is in
    // the mask below, while 0x28002 is not excluded and gives 1.
    const bool excluded = kind == 0x28000 || kind == 0x808000 || kind == 0x10008000 || kind == 0x10028000;
    return !excluded && (kind & 0x12FA2CF6) != 0;
}
int dep_type_test_f(int kind) { return positive_with(kind, 0x20A0000) || kind == -3; }

/* ---- records and arrays ---- */

int depend_add_member(p_depend *record, int member_id, int kind)
{
    // An id below the cached lowest makes the cache stale, so it is dropped and the next
    // lowest_member_id scans again.
    if (member_id < g_lowest.lowest)
        g_lowest.array = nullptr;
    int32_t id = member_id, k = kind;
    if (!xar_alloc_or_append(&record->comp_ids, 1, sizeof(int32_t), 4, &id))
        return 0;
    if (!xar_alloc_or_append(&record->comp_dep_types, 1, sizeof(int32_t), 4, &k)) {
        // Takes the id back when its kind could not be stored; otherwise the two arrays would
        // differ in length and later entries would pair up wrongly.
        xar_shrink(&record->comp_ids, 1);
        return 0;
    }
    return 1;
}

// Overwrites target without freeing what it held, so target must not own arrays. Gives 0 when an
// array could not be copied, and target then owns none.
int copy_depend(p_depend *target, const p_depend *source)
{
    memcpy(target, source, sizeof(p_depend));
    // The memcpy brought over source's pointers. Clearing them first keeps the two records from
    // sharing, and later both freeing, the same arrays.
    target->comp_ids = nullptr;
    target->comp_dep_types = nullptr;
    const int n = xar_count(&source->comp_ids);
    if (n == 0)
        return 1;
    if (!xar_cpy(&source->comp_ids, &target->comp_ids))
        return 0;
    if (xar_count(&source->comp_dep_types) == n) {
        if (xar_cpy(&source->comp_dep_types, &target->comp_dep_types))
            return 1;
    } else {
        dbg_order_debug("copy_depend", "inconsistent comp_ids/comp_dep_types");
        // Without a matching kinds array each member gets the record's own dep_type. With 3 ids, 2
        // kinds and dep_type 0x2 the copy holds the kinds 0x2, 0x2, 0x2.
        target->comp_dep_types = static_cast<int32_t *>(xar_alloc(n, sizeof(int32_t), 4));
        if (target->comp_dep_types) {
            for (int i = 0; i < n; i++)
                target->comp_dep_types[i] = source->dep_type;
            return 1;
        }
    }
    // Reached when the kinds could be neither copied nor filled in; the ids alone would leave an
    // inconsistent record.
    xar_free(&target->comp_ids);
    target->comp_ids = nullptr;
    return 0;
}

// Null means either a null source or a failed copy; a caller that must tell them apart has to
// check the source, as copy_depend_array does.
p_depend *dup_depend(const p_depend *source)
{
    if (!source)
        return nullptr;
    auto *copy = static_cast<p_depend *>(getmem_null(sizeof(p_depend)));
    if (copy && !copy_depend(copy, source)) {
        // Releasing the bare record is enough, since a failed copy_depend leaves no arrays behind.
        rlsmem(copy);
        return nullptr;
    }
    return copy;
}

void free_depend(p_depend *record)
{
    if (!record)
        return;
    pobj_free_depend_contents(record);
    rlsmem(record);
}

namespace {
// Gives free_depend the untyped signature that the pointer-array helpers expect.
void release_depend(void *element) { free_depend(static_cast<p_depend *>(element)); }
} // namespace

// A deep copy that keeps null entries in place, so each index means the same record in both
// arrays. Null for a null array or when memory runs out.
p_depend **copy_depend_array(p_depend *const *array)
{
    if (!array)
        return nullptr;
    const int n = xar_count(&array);
    auto **copy = static_cast<p_depend **>(xar_alloc(0, sizeof(p_depend *), PDEP_GROWTH));
    for (int i = 0; copy && i < n; i++) {
        p_depend *one = dup_depend(array[i]);
        if ((array[i] && !one) || !xar_append(&copy, 1, &one)) {
            free_depend(one);
            // This also sets copy to null, which ends the loop and makes the method return null
            // rather than a partial array.
            free_depend_array(&copy);
        }
    }
    return copy;
}

// For code that changes model types or names in the records directly. The indexes are keyed by
// these values and would go on searching under the old ones.
void pobj_keys_edited(void) { md_keys_edited(); }

void free_depend_array(p_depend ***array)
{
    if (array && *array) {
        // The indexes and g_lowest refer to the array by its address. They let go before the
        // memory is released, so a later array at the same address is not taken for this one.
        dep_index().released(*array);
        base_index().released(*array);
        g_lowest.array = nullptr;
        release_pointer_xar(array, release_depend);
        *array = nullptr;
    }
}

// Empties the array but keeps it usable for appending, and creates it if there is none.
// free_depend_array, by contrast, leaves a null pointer.
void reset_depend_array(p_depend ***array)
{
    md_keys_edited();
    if (!array)
        return;
    if (*array)
        reset_pointer_xar(array, release_depend);
    else
        *array = static_cast<p_depend **>(xar_alloc(0, sizeof(p_depend *), PDEP_GROWTH));
}

// Frees the record and closes the gap, so later records move down by one. A caller looping over
// the array must go backwards or stop after a removal. Gives 1 when a record was removed, 0 for a
// bad index.
int remove_depend_at(p_depend ***array, int index)
{
    if (!array || index < 0 || index >= xar_count(array))
        return 0;
    md_keys_edited();
    free_depend((*array)[index]);
    xar_remove(array, index, 1);
    return 1;
}

/* ---- dependency type strings ---- */

namespace {
// The position of kind in the list, or -1. Strings without listed kinds have a null list, which
// counts as empty here.
int list_index(const int32_t *list, int kind)
{
    for (int i = 0, n = xar_count(&list); i < n; i++)
        if (list[i] == kind)
            return i;
    return -1;
}
} // namespace

// Positive kinds are ORed into bits; the others go into the list, each at most once. Adding 0x2,
// 0x8000, -3 and -3 again gives bits 0x8002 and the list {-3}.
int add_to_dep_type_str(int kind, dep_type_str *str)
{
    if (!str) {
        dbg_order_debug("add_to_dep_type_str", "p_dep_type_str == NULL)");
        return 0;
    }
    if (kind > 0) {
        str->bits |= kind;
        return 1;
    }
    if (list_index(str->list, kind) >= 0)
        return 1;
    int32_t k = kind;
    return xar_alloc_or_append(&str->list, 1, sizeof(int32_t), 4, &k) != nullptr;
}

// Makes to the union of both strings; a null from adds nothing and succeeds. After a failure to
// keeps whatever was added up to that point.
int add_dep_type_str(const dep_type_str *from, dep_type_str *to)
{
    if (!to) {
        dbg_order_debug("add_dep_type_str", "to == NULL");
        return 0;
    }
    if (!from)
        return 1;
    to->bits |= from->bits;
    if (from->list && !to->list && !(to->list = static_cast<int32_t *>(xar_alloc(0, sizeof(int32_t), 4))))
        return 0;
    for (int i = 0, n = xar_count(&from->list); i < n; i++)
        if (!add_to_dep_type_str(from->list[i], to))
            return 0;
    return 1;
}

int del_dep_t_from_type_str(int kind, dep_type_str *str)
{
    if (!str) {
        dbg_order_debug("del_dep_t_from_type_str", "p_dep_str == NULL");
        return 0;
    }
    if (kind > 0) {
        // Clears every bit of kind: 0x8002 without 0x2 leaves 0x8000.
        str->bits &= ~kind;
        return 1;
    }
    const int at = list_index(str->list, kind);
    if (at >= 0)
        xar_remove(&str->list, at, 1);
    // An emptied list is given back, so a string without listed kinds returns to a null list.
    if (str->list && xar_count(&str->list) == 0) {
        xar_free(&str->list);
        str->list = nullptr;
    }
    return 1;
}

// The old content is freed first, so str must be initialised: its list is either null or an
// allocated array. Kind 0 leaves the string empty, whereas add_to_dep_type_str would list it.
int set_dep_type_str(dep_type_str *str, int kind)
{
    if (!str)
        return 0;
    free_dep_type_str(str);
    if (kind >= 0) {
        str->bits = kind;
        return 1;
    }
    return add_to_dep_type_str(kind, str);
}

int dep_type_str_has(const dep_type_str *str, int kind)
{
    if (!str)
        return 0;
    // For a positive kind one common bit is enough: bits 0x2 have kind 0x8002. kinds_match is
    // stricter and asks for all the given bits.
    return kind > 0 ? (str->bits & kind) != 0 : list_index(str->list, kind) >= 0;
}

int dep_type_str_any(const dep_type_str *str, dep_type_pred_fn pred)
{
    if (!str || !pred)
        return 0;
    // The predicate sees the combined bits in one call, not bit by bit. For dep_type_test_e, bits
    // 0x28000 give 0 although 0x20000 alone would give 1.
    if (str->bits && pred(str->bits))
        return 1;
    for (int i = 0, n = xar_count(&str->list); i < n; i++)
        if (pred(str->list[i]))
            return 1;
    return 0;
}

// Leaves an empty string that can be filled or freed again. The struct itself belongs to the
// caller.
void free_dep_type_str(dep_type_str *str)
{
    if (!str)
        return;
    if (str->list)
        xar_free(&str->list);
    str->list = nullptr;
    str->bits = 0;
}

/* ---- adding ---- */

namespace {

// Put before the reason of new kind -1 dependencies of model types 1 and 2; null means no prefix.
wchar16 *g_reason_prefix;
// While this is 0, p_obj_dep_is_modeling answers 0 for every record.
int g_modeling;

/* A name into a fixed field, cut to fit. */
void put_text(wchar16 *field, int size, const wchar16 *text)
{
    // Starting from an empty string lets the bounded append do the copy: at most size - 1
    // characters and the terminator. A null text leaves the field empty.
    field[0] = 0;
    if (text)
        vyr_wstrncat(field, text, size - 1);
}

bool kinds_match(int stored, int given)
{
    // Codes that are not bit sets must be equal. Otherwise the stored kind must contain every
    // given bit: stored 0x8002 matches given 0x2, but not the other way round.
    if (stored <= 0 || given <= 0)
        return stored == given;
    return (stored & given) == given;
}

} // namespace

void pobj_set_dep_reason_prefix(const wchar16 *prefix) { vyr_wstr_replace_alloc(&g_reason_prefix, prefix); }
const wchar16 *pobj_get_dep_reason_prefix(void) { return g_reason_prefix; }
// Returns the previous value so that a caller can put it back afterwards.
int pobj_set_modeling_switch(int value)
{
    const int old = g_modeling;
    g_modeling = value;
    return old;
}
int pobj_get_modeling_switch(void) { return g_modeling; }

int p_obj_dep_is_modeling(int kind, const wchar16 *reason)
{
    static const wchar16 kTag[] = u"[MODELING]";
    // The tag is 10 characters long and only these are compared, so a reason may go on after it.
    return kind == -1 && g_modeling && reason && vyr_wstrncmp(reason, kTag, 10) == 0;
}

// Merges into an existing record of the same type and exact name where the kinds allow it, and
// otherwise appends a new one. The unnamed revision argument is ignored: the stored number comes
// from pmeta_revnum_by_name. member_id matters only for kinds that carry member ids. *array may be
// null and is then created.
int add_dependency(p_depend ***array, const wchar16 *name, int model_type, int, int kind, const VYR_REVVER *stamp,
                   const wchar16 *reason, int member_id)
{
    if (!array || !name || model_type == 0 || kind == 0)
        return PDEP_BAD_ARG;
    const wchar16 *valid = name;
    if (!is_valid_model_name(name)) {
        // A name that is not valid as a whole may still be a decorated one, so the part after its
        // first '!' is tested. That part serves the revision lookup only; the record stores and
        // matches the full name.
        const wchar16 *after = vyr_wstrchr(name, u'!');
        if (!after || !is_valid_model_name(after + 1))
            return PDEP_BAD_ARG;
        valid = after + 1;
    }
    const int revnum = pmeta_revnum_by_name(valid, model_type);

    wchar16 why[PDEP_REASON_SIZE];
    put_text(why, PDEP_REASON_SIZE, reason);
    if (kind == -1 && (model_type == 1 || model_type == 2) && g_reason_prefix) {
        put_text(why, PDEP_REASON_SIZE, g_reason_prefix);
        // The space left is what the prefix did not use, less the terminator, so a long reason is
        // cut instead of running past the buffer.
        if (reason)
            vyr_wstrncat(why, reason, PDEP_REASON_SIZE - 1 - vyr_wstrlen(why));
    }

    /* Only records of this type and name are candidates, in array order;
    ** a kind-0x80000 addition never merges. */
    const int first = *array && kind != 0x80000 ? dep_index().first(*array, dep_hash(model_type, name)) : -1;
    for (int at = first; at >= 0; at = dep_index().next(at)) {
        p_depend *d = (*array)[at];
        // The chain may hold records that only share the hash, so type and name are compared
        // again.
        if (!d || d->model_type != model_type || vyr_wstrcmp(d->model_name, name) != 0)
            continue;
        // A dummy dependency adds nothing to a record that already names the model, whatever that
        // record's kind; the record stays unchanged.
        if (kind == -1 || kind == -2)
            return PDEP_MERGED;
        // Dependencies of kind 0x100 are told apart by reason: an equal reason counts as merged, a
        // different one leads on to the next candidate and finally to a record of its own.
        if (kind == 0x100) {
            if (vyr_wstrcmp(d->reason, why) == 0)
                return PDEP_MERGED;
            continue;
        }
        if (kind == 0x80000)
            continue;
        if (dep_type_has_comp_ids(kind)) {
            if (!depend_add_member(d, member_id, kind))
                return PDEP_FULL;
            d->bom_count++;
        }
        if (d->dep_type > 0) {
            if (kind > 0) {
                // Bit kinds accumulate in one record: 0x2 with 0x8000 added becomes 0x8002. The
                // record keeps its first reason, stamp and revision.
                d->dep_type |= kind;
                return PDEP_MERGED;
            }
            continue;
        }
        // A dummy record takes on the new kind: a stored -1 met by 0x2 becomes 0x2, so the model
        // is not listed twice. Its reason and stamp stay as they were.
        if (d->dep_type == -1 || d->dep_type == -2 || d->dep_type == kind) {
            d->dep_type = kind;
            return PDEP_MERGED;
        }
    }

    // The limit applies to new records only; a merge above still succeeds in a full array.
    if (xar_count(array) >= PDEP_MAX_COUNT) {
        dbg_order_debug("add_dependency", "x_depend overflowed");
        return PDEP_FULL;
    }
    auto *d = static_cast<p_depend *>(getmem_null(sizeof(p_depend)));
    if (!d)
        return PDEP_FULL;
    put_text(d->model_name, PDEP_NAME_SIZE, name);
    d->model_type = model_type;
    d->revnum = revnum;
    d->dep_type = kind;
    // Without a stamp from the caller the record gets the version text "0.0".
    if (stamp)
        revver_copy(&d->stamp, stamp);
    else
        revver_from_text("0.0", &d->stamp);
    vyr_wstrcpy(d->reason, why);
    if (dep_type_has_comp_ids(kind)) {
        if (!depend_add_member(d, member_id, kind)) {
            free_depend(d);
            return PDEP_FULL;
        }
        d->bom_count = 1;
    }
    if (!*array)
        *array = static_cast<p_depend **>(xar_alloc(0, sizeof(p_depend *), PDEP_GROWTH));
    if (!*array || !xar_append(array, 1, &d)) {
        dbg_order_debug("add_dependency", "x_depend overflowed");
        // The record is not in the array yet, so it must be freed here; once appended, the array
        // owns it.
        free_depend(d);
        return PDEP_FULL;
    }
    // Done after the append, which may have moved the array. Both indexes learn the new position
    // and can go on without a rebuild.
    dep_index().appended(*array, xar_count(array) - 1);
    base_index().appended(*array, xar_count(array) - 1);
    return PDEP_ADDED;
}

namespace {

/* How a record of the type and kind meets new_name: 0 not at all, 1 the
** same name, 2 the same base name whose decoration is to be brought up to
** date. */
int name_update(const p_depend *d, const wchar16 *new_name)
{
    // One walk over the stored base name (up to its '!' or end): a
    // difference inside it rules the record out, whatever follows.
    const wchar16 *stored = d->model_name;
    int base = 0;
    while (stored[base] != 0 && stored[base] != u'!' && stored[base] == new_name[base])
        base++;
    // The walk stopped inside the stored base name, so the names differ: stored PARTS against new
    // PART ends at the S.
    if (stored[base] != 0 && stored[base] != u'!')
        return 0;
    if (vyr_wstrcmp(stored + base, new_name + base) == 0)
        return 1;
    const wchar16 next = new_name[base];
    // The new name must also end its base here or go on with a decoration. Stored PART meets
    // PART<GEN> or PART!NEW with 2, but PART2 with 0.
    return next == 0 || next == u'<' || next == u'!' ? 2 : 0;
}

} // namespace

// Gives 1 when a record was found, even if its name was already current, and 0 otherwise. Only the
// first match in array order is changed, and no record is ever added.
int p_obj_update_dep_name(p_depend **array, const wchar16 *new_name, int model_type, int kind)
{
    if (!new_name || !array)
        return 0;
    // A record meets new_name only when its base name is new_name up to a
    // '<', '!' or the end, at or before new_name's first '!': the first
    // record in array order over the chains of those prefixes.
    md_key_index<p_depend> &index = base_index();
    int found = -1;
    uint64_t h = md_hash_start(model_type);
    for (const wchar16 *c = new_name;; c++) {
        // Each possible end of a base name is looked up with the hash so far. BOLT<NUT>!OLD is
        // tried as BOLT and as BOLT<NUT>. The test against found stops a chain once it cannot give
        // an earlier record.
        if (*c == 0 || *c == u'<' || *c == u'!')
            for (int at = index.first(array, h); at >= 0 && (found < 0 || at < found); at = index.next(at)) {
                const p_depend *d = array[at];
                if (d && d->model_type == model_type && kinds_match(d->dep_type, kind) &&
                    name_update(d, new_name) != 0) {
                    found = at;
                    break;
                }
            }
        if (*c == 0 || *c == u'!')
            break;
        h = md_hash_unit(h, *c);
    }
    if (found < 0)
        return 0;
    p_depend *d = array[found];
    if (name_update(d, new_name) == 2) {
        // Both indexes over the names move the record to its new key, so
        // the next update or addition finds it without a rebuild.
        const bool by_base = index.serves(array), by_name = dep_index().serves(array);
        // The old hashes, like the two serves() answers above, have to be taken before the name is
        // overwritten; afterwards they can no longer be derived from the record.
        const uint64_t old_base = base_hash(d), old_name = record_hash(d);
        // The whole new name is stored, not just its decoration.
        put_text(d->model_name, PDEP_NAME_SIZE, new_name);
        index.rekeyed(array, found, old_base, by_base);
        dep_index().rekeyed(array, found, old_name, by_name);
    }
    return 1;
}

/* ---- on a P_object ---- */

namespace {

/* A live object, or the report and false. */
bool alive(const P_object *p, const char *name, const char *words = "already freed")
{
    return !pobj_freed(p, name, words);
}

/* The lowest member id in use, at most -1000. */
int lowest_member_id(const P_object *p)
{
    const int n = xar_count(&p->depend);
    const p_depend *last = n ? p->depend[n - 1] : nullptr;
    // The cached value holds while count, last record and edit generation are unchanged. The array
    // address may differ if there are records, since growth can move it; for an empty array there
    // is no last record to compare, so the address must match.
    if (g_lowest.array && g_lowest.count == n && g_lowest.last == last && g_lowest.generation == g_md_edit_generation &&
        (g_lowest.array == p->depend || n > 0))
        return g_lowest.lowest;
    // With no lower id in use the result is -1000, so the first id an import makes up is -1001,
    // the next -1002.
    int lowest = -1000;
    for (int i = 0, n = xar_count(&p->depend); i < n; i++) {
        const p_depend *d = p->depend[i];
        for (int k = 0, m = d ? xar_count(&d->comp_ids) : 0; k < m; k++)
            if (d->comp_ids[k] < lowest)
                lowest = d->comp_ids[k];
    }
    g_lowest = {p->depend, n, g_md_edit_generation, last, lowest};
    return lowest;
}

/* After an import appended a record whose member id is the new lowest
** (the cache held for the array before). */
void note_member(const P_object *p, int member_id)
{
    const int n = xar_count(&p->depend);
    // Storing the new id dropped the cache and the count has grown by one. Setting it again here
    // spares a run of imports a full scan for each record.
    g_lowest = {p->depend, n, g_md_edit_generation, p->depend[n - 1], member_id};
}

using invisible_fn = int (*)(const wchar16 *name);
invisible_fn invisible_hook()
{
    // The binding is looked up once, on the first call, and the answer is kept; a function bound
    // later is not noticed.
    static const invisible_fn hook =
        vyr_is_bound("is_user_invis_name") ? reinterpret_cast<invisible_fn>(vyr_call("is_user_invis_name")) : nullptr;
    return hook;
}

/* Removes, from the last to the first, every dependency drop() names. */
template <class Drop> int remove_where(P_object *p, Drop drop)
{
    int removed = 0;
    // Going backwards, a removal only moves records that were already visited. drop() may also
    // edit the record it is given, as p_obj_clear_dep_kind_bits does.
    for (int i = xar_count(&p->depend) - 1; i >= 0; i--)
        if (p->depend[i] && drop(*p->depend[i]))
            removed += remove_depend_at(&p->depend, i);
    return removed;
}

} // namespace

// Adds with member id -1 and passes on the result of add_dependency; 0 for a freed object.
int add_p_object_dependency(P_object *p, const wchar16 *name, int model_type, int revision, int kind,
                            const VYR_REVVER *stamp, const wchar16 *reason)
{
    if (!alive(p, "add_p_object_dependency", "P_object is already freed"))
        return 0;
    return add_dependency(&p->depend, name, model_type, revision, kind, stamp, reason, -1);
}

// Unlike add_p_object_dependency this takes a member id and returns 0 whatever the outcome, so a
// caller cannot tell an added record from a merged or refused one.
int pobj_add_dependency(P_object *p, const wchar16 *name, int model_type, int revision, int kind,
                        const VYR_REVVER *stamp, const wchar16 *reason, int member_id)
{
    if (alive(p, "pobj_add_dependency", "P_object is already freed"))
        add_dependency(&p->depend, name, model_type, revision, kind, stamp, reason, member_id);
    return 0;
}

// Returns the member id to use: the given one, or a newly made one when kind is 0x80000 and
// member_id is -1.
int p_obj_import_dependency(P_object *p, const wchar16 *name, int model_type, const wchar16 *reason, int member_id,
                            int kind)
{
    if (!alive(p, "p_obj_import_dependency") || !name)
        return member_id;
    const bool fresh = kind == 0x80000 && member_id == -1;
    // One below the lowest id in use, so it cannot clash with a member id already stored in this
    // object's records.
    if (fresh)
        member_id = lowest_member_id(p) - 1;
    // Kind 0x80000, or an object with the no-own-deps state, gets the record added. Any other
    // import only refreshes the name of a record that is already there.
    if (kind == 0x80000 || (p->state_bits & POBJ_STATE_NO_OWN_DEPS)) {
        wchar16 upper[PDEP_NAME_SIZE];
        // Merging compares names exactly, so imported names are brought to upper case to meet each
        // other.
        vyr_wstrn_toupper(name, upper, PDEP_NAME_SIZE);
        const int32_t before = xar_count(&p->depend);
        add_dependency(&p->depend, upper, model_type, 0, kind, nullptr, reason, member_id);
        // Only a record that was really appended makes the id the new lowest; after a failed
        // addition the cache must not claim it.
        if (fresh && xar_count(&p->depend) == before + 1)
            note_member(p, member_id);
    } else {
        p_obj_update_dep_name(p->depend, name, model_type, kind);
    }
    return member_id;
}

// Removes the first match only. The kind must be equal as a whole, not just share bits; the name
// is compared without regard to case, and a null name matches any.
int pobj_rm_dependency(P_object *p, int kind, const wchar16 *name, int model_type)
{
    if (!alive(p, "pobj_rm_dependency"))
        return PDEP_NOT_FOUND;
    for (int i = 0, n = xar_count(&p->depend); i < n; i++) {
        const p_depend *d = p->depend[i];
        if (d && d->dep_type == kind && d->model_type == model_type &&
            (!name || vyr_wstrcasecmp(d->model_name, name) == 0)) {
            remove_depend_at(&p->depend, i);
            return 0;
        }
    }
    return PDEP_NOT_FOUND;
}

int remove_dummy_deps_from_p_obj(P_object *p)
{
    if (!alive(p, "remove_dummy_deps_from_p_obj"))
        return 0;
    // Only kind -1 goes; records of the other dummy kind, -2, stay.
    remove_where(p, [](const p_depend &d) { return d.dep_type == -1; });
    return 1;
}

// Gives the number of records removed, or 0 when no hook is bound.
int remove_hidden_deps_from_p_obj(P_object *p)
{
    const invisible_fn hook = invisible_hook();
    if (!alive(p, "remove_hidden_deps_from_p_obj") || !hook)
        return 0;
    return remove_where(p, [hook](const p_depend &d) { return hook(d.model_name) != 0; });
}

int pobj_rm_accelerator_dep(void *, P_object *p, const int *model_type)
{
    if (!alive(p, "pobj_rm_accelerator_dep") || !model_type)
        return 0;
    // Read once before the removals, so the result does not depend on the caller's variable, even
    // if it lies in a record being freed.
    const int type = *model_type;
    return remove_where(p, [type](const p_depend &d) { return d.model_type == type; });
}

int p_obj_clear_dep_kind_bits(P_object *p)
{
    if (!alive(p, "p_obj_clear_dep_kind_bits"))
        return 0;
    remove_where(p, [](p_depend &d) {
        // Negative kinds hold no bits to clear and are kept.
        if (d.dep_type <= 0)
            return false;
        if ((d.dep_type & 0x80000) && d.bom_count > 0)
            d.bom_count--;
        d.dep_type &= ~(0x20 | 0x100 | 0x80000 | 0x2000000);
        // A record whose kind has no bits left is removed. 0x80002 with bom_count 3 becomes 0x2
        // with bom_count 2 and stays; 0x120 becomes 0 and goes.
        return d.dep_type == 0;
    });
    return 1;
}

namespace {

/* Renames in one object (not its instances). */
void rename_in(P_object *p, int model_type, const wchar16 *old_name, const wchar16 *new_name, const wchar16 *generic)
{
    for (int i = 0, n = xar_count(&p->scope); i < n; i++)
        if (p->scope[i].type == model_type && vyr_wstrcmp(p->scope[i].name, old_name) == 0)
            put_text(p->scope[i].name, POBJ_NAME_SIZE, new_name);
    for (int i = 0, n = xar_count(&p->depend); i < n; i++) {
        p_depend *d = p->depend[i];
        if (!d || d->model_type != model_type)
            continue;
        // A name with a '!' is reported and left alone; this renaming handles plain names only.
        if (vyr_wstrchr(d->model_name, u'!')) {
            dbg_order_debug("rename_scope_and_dep", "unexpected old dep name %ws", d->model_name);
            continue;
        }
        wchar16 inst[MDL_NAME_BUF], gen[MDL_NAME_BUF], ext[MDL_NAME_BUF];
        if (generic_parse_filename_buffer(d->model_name, nullptr, inst, gen, ext, nullptr) != 0)
            continue;
        wchar16 renamed[MDL_NAME_BUF];
        // Without a generic, old_name is compared with the generic field, so renaming BOLT to NUT
        // also turns instance M5 of BOLT into M5 of NUT. With a generic, only the instance
        // old_name of that generic is renamed.
        if (!generic) {
            if (vyr_wstrcmp(gen, old_name) != 0)
                continue;
            if (inst[0] ? build_inst_name(inst, new_name, renamed) != FNAME_OK : vyr_wstrlen(new_name) >= MDL_NAME_BUF)
                continue;
            if (!inst[0])
                vyr_wstrcpy(renamed, new_name);
        } else {
            if (vyr_wstrcmp(gen, generic) != 0 || !inst[0] || vyr_wstrcmp(inst, old_name) != 0)
                continue;
            if (build_inst_name(new_name, generic, renamed) != FNAME_OK)
                continue;
        }
        /* The extension tells the type of a stored name: it stays. */
        if (ext[0] && vyr_wstrlen(renamed) + 1 + vyr_wstrlen(ext) < MDL_NAME_BUF) {
            vyr_wstrcat(renamed, u".");
            vyr_wstrcat(renamed, ext);
        }
        put_text(d->model_name, PDEP_NAME_SIZE, renamed);
        // The name was changed in place, so the indexes keyed by it must not be used as they
        // stand.
        md_keys_edited();
    }
}

/* name with its part after the first "!" replaced (or "!" part added); false
** when the result does not fit size. */
bool with_new_part(wchar16 *name, int size, const wchar16 *new_part)
{
    wchar16 *bang = vyr_wstrchr(name, u'!');
    const int keep = bang ? int(bang - name) : vyr_wstrlen(name);
    // Counts the kept part, the '!' and the new part, and leaves room for the terminator. With
    // size 10 and 4 characters kept, 4 new ones fit and 5 do not. The name is untouched on false.
    if (keep + 1 + vyr_wstrlen(new_part) >= size)
        return false;
    name[keep] = u'!';
    vyr_wstrcpy(name + keep + 1, new_part);
    md_keys_edited();
    return true;
}

/* The current part of name, or its name or generic field, equals target. */
bool current_part_is(const wchar16 *name, const wchar16 *target)
{
    const wchar16 *bang = vyr_wstrchr(name, u'!');
    const wchar16 *current = bang ? bang + 1 : name;
    if (vyr_wstrcmp(current, target) == 0)
        return true;
    wchar16 inst[MDL_NAME_BUF], gen[MDL_NAME_BUF], base[MDL_NAME_BUF];
    // Longer text could not fit the name buffers below, so it is not parsed.
    if (vyr_wstrlen(current) >= MDL_NAME_BUF)
        return false;
    // A stored name may carry an extension or an instance, so the target is also compared with the
    // parsed base name and then with the generic field.
    if (parse_filename_buffer(current, nullptr, base, nullptr, nullptr) == 0 && vyr_wstrcmp(base, target) == 0)
        return true;
    return generic_parse_filename_buffer(current, nullptr, inst, gen, nullptr, nullptr) == 0 &&
           vyr_wstrcmp(gen, target) == 0;
}

} // namespace

// Gives 1 once the object is live and the names are given, even if nothing matched.
int rename_scope_and_dep(int model_type, const wchar16 *old_name, const wchar16 *new_name, const wchar16 *generic,
                         P_object *p)
{
    if (!alive(p, "rename_scope_and_dep") || !old_name || !new_name)
        return 0;
    rename_in(p, model_type, old_name, new_name, generic);
    // The instance array may contain the object itself, which has already been renamed above.
    for (int i = 0, n = xar_count(&p->a_inst_obj); i < n; i++)
        if (p->a_inst_obj[i] && p->a_inst_obj[i] != p)
            rename_in(p->a_inst_obj[i], model_type, old_name, new_name, generic);
    return 1;
}

// Gives the number of names changed in scope and dependencies; a name whose new form would not fit
// stays as it is and is not counted. Instance objects are not visited.
int append_new_name_in_p_obj(P_object *p, int model_type, const wchar16 *name, const wchar16 *new_part)
{
    if (!alive(p, "append_new_name_in_p_obj") || !name || !new_part)
        return 0;
    int changed = 0;
    for (int i = 0, n = xar_count(&p->scope); i < n; i++)
        if (p->scope[i].type == model_type && current_part_is(p->scope[i].name, name))
            changed += with_new_part(p->scope[i].name, POBJ_NAME_SIZE, new_part);
    for (int i = 0, n = xar_count(&p->depend); i < n; i++) {
        p_depend *d = p->depend[i];
        if (d && d->model_type == model_type && current_part_is(d->model_name, name))
            changed += with_new_part(d->model_name, PDEP_NAME_SIZE, new_part);
    }
    return changed;
}

// count must be the number p_obj_get_deps returned, since each entry owns its reason string.
void p_obj_free_deps(pobj_dep_info *infos, int count)
{
    for (int i = 0; infos && i < count; i++)
        rlsmem(infos[i].reason);
    rlsmem(infos);
}

// Returns the number of entries in a newly allocated array, one per record in the same order. The
// caller releases it with p_obj_free_deps.
int p_obj_get_deps(P_object *p, pobj_dep_info **out)
{
    if (out)
        *out = nullptr;
    if (!alive(p, "p_obj_get_deps") || !out)
        return 0;
    const int n = xar_count(&p->depend);
    if (n == 0)
        return 0;
    auto *infos = static_cast<pobj_dep_info *>(getmem_null(sizeof(pobj_dep_info) * size_t(n)));
    if (!infos)
        return 0;
    // Null records and names that cannot be parsed or built leave their fields untouched, so these
    // must start as empty strings and null pointers.
    memset(infos, 0, sizeof(pobj_dep_info) * size_t(n));
    for (int i = 0; i < n; i++) {
        const p_depend *d = p->depend[i];
        pobj_dep_info &info = infos[i];
        if (!d)
            continue;
        const wchar16 *bang = vyr_wstrrchr(d->model_name, u'!');
        const wchar16 *current = bang ? bang + 1 : d->model_name;
        wchar16 inst[MDL_NAME_BUF], gen[MDL_NAME_BUF], file[MDL_NAME_BUF];
        if (generic_parse_filename_buffer(current, nullptr, inst, gen, nullptr, nullptr) == 0) {
            // file_name is built from the generic alone; the instance's own file name is filled in
            // only when the name has an instance part.
            if (build_inst_file_name(gen, nullptr, d->model_type, file) == FNAME_OK)
                vyr_wstr_to_str_buf(file, info.file_name, int(sizeof info.file_name));
            if (inst[0] && build_inst_file_name(inst, gen, d->model_type, file) == FNAME_OK)
                vyr_wstr_to_str_buf(file, info.inst_file_name, int(sizeof info.inst_file_name));
        }
        info.kind = d->dep_type;
        info.bom_count = d->bom_count;
        // An empty reason is passed as null, not as an empty string.
        info.reason = d->reason[0] ? vyr_wstrdup(d->reason) : nullptr;
    }
    *out = infos;
    return n;
}

namespace {

// The member list last handed out by p_obj_extract_dep. It belongs to this module, and the next
// call of that method frees it.
int32_t *g_filtered;

// Whether an id still belongs to something in the object: a name with that feature id, or a user
// symbol of type 3.
bool names_member(const P_object *p, int id)
{
    for (int i = 0, n = xar_count(&p->names); i < n; i++)
        if (p->names[i].feat_id == id)
            return true;
    for (int i = 0, n = xar_count(&p->user_symbols); i < n; i++)
        if (p->user_symbols[i] && p->user_symbols[i]->id == id && p->user_symbols[i]->type == 3)
            return true;
    return false;
}

/* The record at index with the common outs filled; null out of range. */
const p_depend *extract_common(P_object *p, int index, const char *name, const p_depend **record, int *model_type,
                               int *kind, int *bom_count, int *member_count, const wchar16 **reason)
{
    // Each out may be null. They are all cleared before any check, so after a failure the caller
    // reads zeros and nulls rather than old values.
    if (record)
        *record = nullptr;
    if (model_type)
        *model_type = 0;
    if (kind)
        *kind = 0;
    if (bom_count)
        *bom_count = 0;
    if (member_count)
        *member_count = 0;
    if (reason)
        *reason = nullptr;
    if (!alive(p, name))
        return nullptr;
    if (pobj_is_unstable(p))
        dbg_err_crash(name, "Attempt to use Undstable P_object");
    if (index < 0 || index >= xar_count(&p->depend) || !p->depend[index])
        return nullptr;
    const p_depend *d = p->depend[index];
    if (record)
        *record = d;
    if (model_type)
        *model_type = d->model_type;
    if (kind)
        *kind = d->dep_type;
    if (bom_count)
        *bom_count = d->bom_count;
    if (reason)
        *reason = d->reason;
    return d;
}

} // namespace

// Lists only members the object still knows by names_member. The list is shared, so a caller must
// use or copy it before calling again and must not free it.
int p_obj_extract_dep(P_object *p, int index, const p_depend **record, int *model_type, int *kind, int *bom_count,
                      int *member_count, const int32_t **member_ids, const wchar16 **reason)
{
    if (member_ids)
        *member_ids = nullptr;
    xar_free(&g_filtered);
    const p_depend *d =
        extract_common(p, index, "p_obj_extract_dep", record, model_type, kind, bom_count, member_count, reason);
    if (!d)
        return 0;
    // For other kinds the count stays 0 and the list null, even if the record holds member ids.
    if (dep_type_lists_members(d->dep_type) && (member_count || member_ids)) {
        g_filtered = static_cast<int32_t *>(xar_alloc(0, sizeof(int32_t), 8));
        // If the list cannot be allocated the loop is skipped, and the caller gets a count of 0
        // with a null list.
        for (int i = 0, n = xar_count(&d->comp_ids); g_filtered && i < n; i++)
            if (names_member(p, d->comp_ids[i]))
                xar_append(&g_filtered, 1, &d->comp_ids[i]);
        if (member_count)
            *member_count = xar_count(&g_filtered);
        if (member_ids)
            *member_ids = g_filtered;
    }
    return 1;
}

// Gives the record's own arrays, unfiltered, with the kind of each member beside it. They belong
// to the record and hold only until it is changed or freed.
int new_p_obj_extract_dep(P_object *p, int index, const p_depend **record, int *model_type, int *kind, int *bom_count,
                          int *member_count, const int32_t **member_ids, const int32_t **member_kinds,
                          const wchar16 **reason)
{
    if (member_ids)
        *member_ids = nullptr;
    if (member_kinds)
        *member_kinds = nullptr;
    const p_depend *d =
        extract_common(p, index, "new_p_obj_extract_dep", record, model_type, kind, bom_count, member_count, reason);
    if (!d)
        return 0;
    if (member_count)
        *member_count = xar_count(&d->comp_dep_types);
    if (member_ids)
        *member_ids = d->comp_ids;
    if (member_kinds)
        *member_kinds = d->comp_dep_types;
    return 1;
}

int p_obj_comp_ids_consistent(P_object *p)
{
    if (!alive(p, "p_obj_comp_ids_consistent"))
        return 0;
    for (int i = 0, n = xar_count(&p->depend); i < n; i++) {
        const p_depend *d = p->depend[i];
        // The first record that has member ids decides the answer; later ones are not looked at.
        // With no such record the answer is 1.
        if (d && xar_count(&d->comp_ids) > 0)
            return xar_count(&d->comp_ids) == xar_count(&d->comp_dep_types);
    }
    return 1;
}

int p_obj_has_dependency(P_object *p, int kind, const wchar16 *name, int model_type, int member_id)
{
    if (!alive(p, "p_obj_has_dependency") || !name)
        return 0;
    // Called with no outs, purely to reject a name that does not parse.
    if (!parse_dep_model_name(name, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr))
        return 0;
    const wchar16 *current = nullptr, *former = nullptr;
    split_at_bang(name, &current, &former);
    const wchar16 *text = former ? former : current;
    const wchar16 *first = nullptr, *second = nullptr;
    if (!split_model_name(text, &first, &second, nullptr))
        return 0;
    wchar16 leading[MDL_NAME_BUF];
    // When the name splits in two, only its first part is compared with the records; otherwise the
    // whole text is.
    vyr_wstrcpy(leading, second ? first : text);
    for (int i = 0, n = xar_count(&p->depend); i < n; i++) {
        const p_depend *d = p->depend[i];
        if (!d || d->model_type != model_type || !kinds_match(d->dep_type, kind) ||
            vyr_wstrcasecmp(d->model_name, leading) != 0)
            continue;
        // -1 asks for the dependency with any member. Another id must be among the record's
        // members, and if it is not, the search goes on with later records.
        if (member_id == -1)
            return 1;
        for (int k = 0, m = xar_count(&d->comp_ids); k < m; k++)
            if (d->comp_ids[k] == member_id)
                return 1;
    }
    return 0;
}

// Hands out the live array, not a copy: it still belongs to the object, and a later addition may
// move it.
int pobj_get_dependencies(P_object *p, p_depend ***out)
{
    if (out)
        *out = nullptr;
    if (!alive(p, "pobj_get_dependencies"))
        return 0;
    md_keys_edited(); /* the caller may change names */
    if (out)
        *out = p->depend;
    return xar_count(&p->depend);
}

// Swaps the arrays: the object now owns the given one, and the returned one is the caller's to
// free. Null for a freed object, which has not taken the array.
p_depend **pobj_put_dependencies(P_object *p, p_depend **array)
{
    if (!alive(p, "pobj_put_dependencies"))
        return nullptr;
    md_keys_edited();
    p_depend **old = p->depend;
    p->depend = array;
    return old;
}

int p_obj_copy_dependencies(P_object *source, P_object *target)
{
    if (!alive(source, "p_obj_copy_dependencies") || !alive(target, "p_obj_copy_dependencies"))
        return 0;
    // The copy is made before the target's array is freed, so a failure leaves the target as it
    // was, and source and target may be the same object.
    p_depend **copy = copy_depend_array(source->depend);
    // A null copy is an error only if there was something to copy; a source without an array
    // leaves the target without one.
    if (source->depend && !copy)
        return 0;
    free_depend_array(&target->depend);
    target->depend = copy;
    return 1;
}

// May be repeated: free_depend_array leaves the pointer null and ignores a null one.
void p_obj_free_depend(P_object *p)
{
    if (p)
        free_depend_array(&p->depend);
}
