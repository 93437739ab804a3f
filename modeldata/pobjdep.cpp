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
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrdebug.h"
#include "modeldata/mdtable.h"

using namespace mdtab;

namespace {

constexpr size_t kMajorSize = offsetof(VYR_REVVER, version);

VIZ_DD_ENTRY g_major_rows[] = {
    field("vers", T_INT, "0", offsetof(VYR_REVVER, number)),
    field("alias_name", T_WIDE, "NULL", offsetof(VYR_REVVER, name), VYR_REVVER_NAME_LEN + 1),
};
VIZ_DD_ENTRY g_minor_rows[] = {field("vers", T_INT, "0", 0)};
VIZ_DD_ENTRY g_stamp_rows[] = {
    record("major_vers", T_REC, nullptr, 0, kMajorSize, g_major_rows, 2),
    record("minor_vers", T_REC, nullptr, offsetof(VYR_REVVER, version), sizeof(int32_t), g_minor_rows, 1),
};
VIZ_DD_ENTRY g_stamp = record("stamp", T_REC, nullptr, 0, sizeof(VYR_REVVER), g_stamp_rows, 2);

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
VIZ_DD_ENTRY g_depend = record("depend", T_REC | VIZ_HAR, "NULL", 0, sizeof(p_depend), g_depend_rows, 9, 4);

bool positive_with(int kind, uint32_t mask) { return kind > 0 && (uint32_t(kind) & mask) != 0; }

} // namespace

VIZ_DD_ENTRY *pobj_depend_dd_entry(void) { return &g_depend; }
VIZ_DD_ENTRY *pobj_stamp_dd_entry(void) { return &g_stamp; }

/* ---- kinds ---- */

int dep_type_is_dummy(int kind) { return kind == -1 || kind == -2; }
int dep_type_has_comp_ids(int kind) { return positive_with(kind, 0x800000 | 0x124A8002) || kind == -3; }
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
    const bool excluded = kind == 0x28000 || kind == 0x808000 || kind == 0x10008000 || kind == 0x10028000;
    return !excluded && (kind & 0x12FA2CF6) != 0;
}
int dep_type_test_f(int kind) { return positive_with(kind, 0x20A0000) || kind == -3; }

/* ---- records and arrays ---- */

int depend_add_member(p_depend *record, int member_id, int kind)
{
    int32_t id = member_id, k = kind;
    if (!xar_alloc_or_append(&record->comp_ids, 1, sizeof(int32_t), 4, &id))
        return 0;
    if (!xar_alloc_or_append(&record->comp_dep_types, 1, sizeof(int32_t), 4, &k)) {
        xar_shrink(&record->comp_ids, 1);
        return 0;
    }
    return 1;
}

int copy_depend(p_depend *target, const p_depend *source)
{
    memcpy(target, source, sizeof(p_depend));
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
        target->comp_dep_types = static_cast<int32_t *>(xar_alloc(n, sizeof(int32_t), 4));
        if (target->comp_dep_types) {
            for (int i = 0; i < n; i++)
                target->comp_dep_types[i] = source->dep_type;
            return 1;
        }
    }
    xar_free(&target->comp_ids);
    target->comp_ids = nullptr;
    return 0;
}

p_depend *dup_depend(const p_depend *source)
{
    if (!source)
        return nullptr;
    auto *copy = static_cast<p_depend *>(getmem_null(sizeof(p_depend)));
    if (copy && !copy_depend(copy, source)) {
        rlsmem(copy);
        return nullptr;
    }
    return copy;
}

void free_depend(p_depend *record)
{
    if (!record)
        return;
    xar_free(&record->comp_ids);
    xar_free(&record->comp_dep_types);
    rlsmem(record);
}

namespace {
void release_depend(void *element) { free_depend(static_cast<p_depend *>(element)); }
} // namespace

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
            free_depend_array(&copy);
        }
    }
    return copy;
}

void free_depend_array(p_depend ***array)
{
    if (array && *array) {
        release_pointer_xar(array, release_depend);
        *array = nullptr;
    }
}

void reset_depend_array(p_depend ***array)
{
    if (!array)
        return;
    if (*array)
        reset_pointer_xar(array, release_depend);
    else
        *array = static_cast<p_depend **>(xar_alloc(0, sizeof(p_depend *), PDEP_GROWTH));
}

int remove_depend_at(p_depend ***array, int index)
{
    if (!array || index < 0 || index >= xar_count(array))
        return 0;
    free_depend((*array)[index]);
    xar_remove(array, index, 1);
    return 1;
}

/* ---- dependency type strings ---- */

namespace {
int list_index(const int32_t *list, int kind)
{
    for (int i = 0, n = xar_count(&list); i < n; i++)
        if (list[i] == kind)
            return i;
    return -1;
}
} // namespace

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
        str->bits &= ~kind;
        return 1;
    }
    const int at = list_index(str->list, kind);
    if (at >= 0)
        xar_remove(&str->list, at, 1);
    if (str->list && xar_count(&str->list) == 0) {
        xar_free(&str->list);
        str->list = nullptr;
    }
    return 1;
}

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
    return kind > 0 ? (str->bits & kind) != 0 : list_index(str->list, kind) >= 0;
}

int dep_type_str_any(const dep_type_str *str, dep_type_pred_fn pred)
{
    if (!str || !pred)
        return 0;
    if (str->bits && pred(str->bits))
        return 1;
    for (int i = 0, n = xar_count(&str->list); i < n; i++)
        if (pred(str->list[i]))
            return 1;
    return 0;
}

void free_dep_type_str(dep_type_str *str)
{
    if (!str)
        return;
    if (str->list)
        xar_free(&str->list);
    str->list = nullptr;
    str->bits = 0;
}
