/*
** Record copy and comparison through data-dictionary tables.
**
** Both walk a table over records as the text walks do, on a handle of
** their own: the tables' callbacks and lookups expect one. A copy makes a
** fresh handle per top-level call; comparisons share one process-wide
** scratch handle, made on first use and kept (reachable) for the process.
** Neither is locked: they run on the caller's thread.
**
** A copy meets the same few tables once per record, so each sub-table is
** read once per copy into a plan: the fields whose bytes came with the
** record drop out, the common kinds (inline strings, embedded records,
** arrays of numbers) become steps that need no look-ups, and the rest keep
** the general field copy. Plans live as long as the outermost copy call:
** tables are patched between calls, not while one runs.
*/
#include "modelfile/vizcopy.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "basictk/rtlcore/har.h"
#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/mempool.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "coretools/vyrtrace.h"
#include "modelfile/vizarray.h"
#include "modelfile/vizattach.h"
#include "modelfile/vizddentry.h"
#include "modelfile/vizddstate.h"
#include "modelfile/viztext.h"
#include "modelfile/vizversions.h"

namespace {

constexpr int kDiffTraceMode = 8423433;
constexpr int kCopySkipped = 26; /* on_copy_begin's answer that skips a record */
constexpr int kBadTarget = 92;
constexpr int kFieldCopyFailed = 99;
constexpr int kNoMemory = 100;

VIZ_FILE *g_scratch = nullptr;
std::once_flag g_scratch_once;

int type_of(const VIZ_DD_ENTRY *e) { return int(e->flags & VIZ_DD_TYPE_MASK); }

void *load_pointer(const void *slot)
{
    void *p;
    memcpy(&p, slot, sizeof p);
    return p;
}

void store_pointer(void *slot, void *p) { memcpy(slot, &p, sizeof p); }

/* The table's name as the prefix of the alternative's field names. */
void set_variant_prefix(VIZ_FILE *file, const VIZ_DD_ENTRY *table)
{
    const char *name = table->name ? table->name : "";
    size_t n = strlen(name);
    if (n >= VIZ_VARIANT_PREFIX_SIZE) {
        dbg_err_crash("viz_copystruct", "DD Table name too long");
        n = VIZ_VARIANT_PREFIX_SIZE - 1;
    }
    memcpy(file->variant_prefix, name, n);
    file->variant_prefix[n] = '\0';
}

/* entry with its alias resolved, placed at where's offset: an alias or an
** alternative lies where the entry that names it lies. */
VIZ_DD_ENTRY placed(const VIZ_DD_ENTRY *entry, const VIZ_DD_ENTRY *where)
{
    VIZ_DD_ENTRY e = *entry;
    e.offset = where->offset;
    return e;
}

/* 64-bit difference with its sign kept in 32 bits. */
int clamp_difference(int64_t d) { return d > INT_MAX ? INT_MAX : d < INT_MIN ? INT_MIN : int(d); }

int compare_reals(double a, double b)
{
    const double d = a - b;
    const double tolerance = (std::fabs(a) + std::fabs(b)) * 1e-15 + 2e-30;
    return d > tolerance ? 10 : d < -tolerance ? -10 : 0;
}

/* Element count and element dimensions (a character array's capacity is
** the string, not a dimension). */
int64_t element_count(const VIZ_DD_ENTRY *field, const int32_t *dims, int *element_dims, int *all_dims)
{
    int all = 0;
    while (all < 4 && dims[all] > 0)
        ++all;
    int n = all;
    if (viz_is_char_array(field) && n > 0)
        --n;
    int64_t count = n ? 1 : (all ? 1 : 0);
    for (int i = 0; i < n; ++i)
        count *= dims[i];
    *element_dims = n;
    *all_dims = all;
    return count;
}

bool next_index(const int32_t *dims, int n, int32_t *indices)
{
    for (int i = n - 1; i >= 0; --i) {
        if (++indices[i] < dims[i])
            return true;
        indices[i] = 0;
    }
    return false;
}

void call_write_hook(VIZ_FILE *file, viz_dd_record_fn hook, VIZ_DD_ENTRY *table, void *a, void *b, int level)
{
    if (!hook)
        return;
    file->body_format = 1;
    hook(a, table, file, level);
    if (b != a) {
        file->body_format = 2;
        hook(b, table, file, level);
    }
    file->body_format = -1;
}

int copy_field(VIZ_FILE *file, void *source, VIZ_DD_ENTRY *table, VIZ_DD_ENTRY *field, void *target);

/* A number or character stored in the record itself: no pointer, array,
** alias, alternative or storage elsewhere. */
bool is_inline_value(const VIZ_DD_ENTRY *f)
{
    const int type = type_of(f);
    return type != 0 && type != VIZ_T_STRING && type != VIZ_T_WSTRING &&
           !(f->flags & (VIZ_POINTER | VIZ_ANY_ARRAY | VIZ_VARIANT | VIZ_ALIAS | VIZ_GLOBAL)) && !f->address;
}

struct PlanCache;
int copy_fields(VIZ_FILE *file, void *source, VIZ_DD_ENTRY *table, void *record, int32_t copied);

bool is_text_type(int type) { return type == VIZ_T_STRING || type == VIZ_T_WSTRING; }

/* A string held in the record's bytes. */
bool is_inline_text(const VIZ_DD_ENTRY *f)
{
    return is_text_type(type_of(f)) && !(f->flags & (VIZ_POINTER | VIZ_ANY_ARRAY | VIZ_VARIANT | VIZ_GLOBAL)) &&
           !f->address;
}

} // namespace

extern "C" {

VIZ_FILE *viz_scratch_handle(void)
{
    std::call_once(g_scratch_once, [] { g_scratch = viz_alloc_file(nullptr); });
    return g_scratch;
}

int viz_is_scratch_handle(const VIZ_FILE *file) { return file && file == g_scratch; }

void **viz_scratch_attached_slot(int kind, int create)
{
    return viz_attached_data_slot(viz_scratch_handle(), kind, create);
}

void viz_scratch_attached_remove(int kind) { viz_attached_data_remove(viz_scratch_handle(), kind); }

int viz_copystruct(void *source, void *source_parent, VIZ_DD_ENTRY *table, void *target)
{
    int code = 0;
    VIZ_FILE *file = viz_alloc_file(&code);
    if (!file)
        return kNoMemory;
    viz_next_generation(VIZ_GEN_COPY);
    const int result = viz_copystruct_low(file, source, source_parent, table, target);
    viz_dispose(&file, 0);
    return result;
}

int viz_copystruct_low(VIZ_FILE *file, void *source, void *source_parent, VIZ_DD_ENTRY *table, void *target)
{
    if (!target) {
        dbg_err_crash("viz_copystruct", "Bad target pointer.");
        return kBadTarget;
    }
    if (!viz_is_valid(file))
        return VIZ_INVALID;
    table = viz_resolve_alias(table);
    if (!table)
        return kFieldCopyFailed;
    if (table->flags & VIZ_VARIANT) {
        if (!source || !table->select)
            return 0;
        VIZ_DD_ENTRY *alternative = static_cast<VIZ_DD_ENTRY *>(table->select(source, source_parent));
        if (!alternative)
            return 0;
        set_variant_prefix(file, table);
        table = viz_resolve_alias(alternative);
        if (!table)
            return kFieldCopyFailed;
        if (type_of(table))
            return viz_copy_field(file, source, table, target) ? 0 : kFieldCopyFailed;
    }
    if (table->on_copy_begin && table->on_copy_begin(source, target, table, file, 0) == kCopySkipped)
        return 0;
    void *record = target;
    bool copied = false;
    if (table->flags & VIZ_POINTER) {
        if (!source) {
            store_pointer(target, nullptr);
            return 0;
        }
        if (table->allocate) {
            record = table->allocate(table->size, table, file);
        } else if (table->size > 0) {
            /* Made as a copy of the source's bytes: no clearing pass under them. */
            record = memmgr_getmem_clumped_copy_null(file->memmgr, size_t(table->size), source, size_t(table->size));
            copied = true;
        } else {
            record = memmgr_getmem_null(file->memmgr, 1);
        }
        if (!record) {
            dbg_err_crash("viz_copystruct", "Could not get memory.");
            return kNoMemory;
        }
        store_pointer(target, record);
    }
    if (!source)
        return 0;
    if (table->size > 0 && record != source && !copied)
        memcpy(record, source, size_t(table->size));
    const int result = copy_fields(file, source, table, record, table->size);
    if (result)
        return result;
    return table->on_copy_end ? table->on_copy_end(source, record, table, file, file, 0) : 0;
}

int viz_diff_value(VIZ_FILE *, VIZ_DD_ENTRY *entry, const void *a, const void *b)
{
    if (!a && !b)
        return 0;
    if (!a || !b)
        return a ? 1 : -1;
    if (!entry)
        return 0;
    const int type = type_of(entry);
    if (entry->flags & VIZ_POINTER) {
        a = load_pointer(a);
        b = load_pointer(b);
        if (type != VIZ_T_STRING && type != VIZ_T_WSTRING) {
            if (!a || !b)
                return a == b ? 0 : a ? 1 : -1;
        }
    }
    switch (type) {
    case VIZ_T_STRING: return strcmp(a ? static_cast<const char *>(a) : "", b ? static_cast<const char *>(b) : "");
    case VIZ_T_WSTRING: {
        static const wchar16 empty[1] = {0};
        return vyr_wstrcmp(a ? static_cast<const wchar16 *>(a) : empty, b ? static_cast<const wchar16 *>(b) : empty);
    }
    case VIZ_T_DOUBLE: {
        double x, y;
        memcpy(&x, a, sizeof x);
        memcpy(&y, b, sizeof y);
        return compare_reals(x, y);
    }
    case VIZ_T_FLOAT: {
        float x, y;
        memcpy(&x, a, sizeof x);
        memcpy(&y, b, sizeof y);
        return compare_reals(x, y);
    }
    case VIZ_T_INT:
    case VIZ_T_CHAR:
    case VIZ_T_SHORT:
    case VIZ_T_UCHAR:
    case VIZ_T_USHORT:
    case VIZ_T_INT9:
    case VIZ_T_INT11: {
        int64_t x = 0, y = 0;
        viz_integer_value(a, type, &x);
        viz_integer_value(b, type, &y);
        return clamp_difference(x - y);
    }
    default: return 0;
    }
}

int viz_diff_array(VIZ_FILE *file, VIZ_DD_ENTRY *entry, void *a, void *b, const int32_t *dims)
{
    if (!entry || !dims)
        return 0;
    int n, all;
    if (element_count(entry, dims, &n, &all) <= 0)
        return 0;
    int32_t indices[4] = {};
    do {
        const void *x = viz_element_address(file, entry, a, 0, dims, indices, all - 1);
        const void *y = viz_element_address(file, entry, b, 0, dims, indices, all - 1);
        if (const int d = viz_diff_value(file, entry, x, y))
            return d;
    } while (next_index(dims, n, indices));
    return 0;
}

int viz_diff(VIZ_FILE *file, VIZ_DD_ENTRY *table, void *a, void *b, void *parent_a, void *parent_b, int follow,
             int level, int top)
{
    if (a == b)
        return 0;
    if (!a || !b)
        return a ? 1 : -1;
    if (!viz_is_valid(file))
        return 0;
    while (table) {
        table = viz_resolve_alias(table);
        if (!table || (table->flags & (VIZ_SKIP_DATA | VIZ_NO_DIFF)))
            return 0;
        if (!a && !b)
            return 0;
        if (!a || !b)
            return 1;
        if (table->flags & VIZ_VARIANT) {
            if (!table->select)
                return 0;
            void *alt_a = table->select(a, parent_a), *alt_b = table->select(b, parent_b);
            if (alt_a != alt_b)
                return 1;
            if (!alt_a)
                return 0;
            table = viz_resolve_alias(static_cast<VIZ_DD_ENTRY *>(alt_a));
            if (!table)
                return 0;
        }
        if (run_mode_is_active(kDiffTraceMode))
            trace_printf("viz_diff %d %s\n", level, table->name ? table->name : "");
        file->body_format = -1;
        if (table->on_table_init)
            table->on_table_init(table, file);
        if (type_of(table)) {
            return viz_diff_value(file, table, a, b);
        }
        call_write_hook(file, table->on_write_begin, table, a, b, level + 1);

        int difference = 0;
        VIZ_DD_ENTRY *linked = nullptr;
        void *next_a = nullptr, *next_b = nullptr;
        for (int k = 0; k < table->count && table->sub_table && !difference; ++k) {
            VIZ_DD_ENTRY *f = &table->sub_table[k];
            if (f->flags & (VIZ_OBSOLETE | VIZ_NO_DIFF))
                continue;
            if (!f->flags && !f->sub_table)
                continue;
            if (run_mode_is_active(kDiffTraceMode))
                trace_printf("%d viz_diff ->%s\n", level, f->name ? f->name : "");
            if ((f->flags & VIZ_CONDITIONAL) && f->select) {
                const bool in_a = f->select(a, nullptr) != nullptr, in_b = f->select(b, nullptr) != nullptr;
                if (in_a != in_b) {
                    difference = 1;
                    break;
                }
                if (!in_a)
                    continue;
            }
            VIZ_DD_ENTRY *resolved = viz_resolve_alias(f);
            if (!resolved)
                continue;
            VIZ_DD_ENTRY field = placed(resolved, f);
            if (f->flags & VIZ_GLOBAL) {
                field.flags |= VIZ_GLOBAL;
                field.global_address = f->global_address;
            }
            const bool array = (field.flags & VIZ_ANY_ARRAY) != 0;
            int32_t dims_a[4] = {}, dims_b[4] = {};
            int64_t count = 1;
            int element_level = level + 1;
            int n = 0, all = 0;
            if (array) {
                viz_array_dims(file, table, &field, a, dims_a);
                viz_array_dims(file, table, &field, b, dims_b);
                for (int i = 0; i < 4 && !difference; ++i)
                    difference = clamp_difference(int64_t(dims_a[i]) - dims_b[i]);
                if (difference || (field.flags & VIZ_SKIP_DATA))
                    continue;
                count = element_count(&field, dims_a, &n, &all);
                element_level = level + 2;
                const bool rows = n > 1 || count > 1;
                if (type_of(&field) && rows && !viz_is_pointer_string_array(&field)) {
                    difference = viz_diff_array(file, &field, a, b, dims_a);
                    continue;
                }
            }
            if (level == 0 && top && count > 1)
                count = 1;
            int32_t indices[4] = {};
            for (int64_t i = 0; i < count && !difference; ++i) {
                void *x = array ? viz_element_address(file, &field, a, 0, dims_a, indices, all - 1)
                                : viz_field_address(&field, file, a);
                void *y = array ? viz_element_address(file, &field, b, 0, dims_a, indices, all - 1)
                                : viz_field_address(&field, file, b);
                next_index(dims_a, n, indices);
                if (!x || !y) {
                    difference = x ? 1 : y ? -1 : 0;
                    continue;
                }
                const bool pointer = (field.flags & VIZ_POINTER) != 0;
                if ((f->flags & VIZ_CONDITIONAL) && pointer && !load_pointer(x) && load_pointer(y)) {
                    difference = 1;
                    continue;
                }
                if (type_of(&field)) {
                    difference = viz_diff_value(file, &field, x, y);
                    continue;
                }
                void *ra = pointer ? load_pointer(x) : x, *rb = pointer ? load_pointer(y) : y;
                if ((field.flags & VIZ_LINKED) && field.sub_table == table->sub_table) {
                    if (level == 0 && top)
                        continue;
                    linked = resolved;
                    next_a = ra;
                    next_b = rb;
                    continue;
                }
                if (follow)
                    difference = viz_diff(file, &field, ra, rb, a, b, follow, element_level, top);
            }
        }
        call_write_hook(file, table->on_write_end, table, a, b, level + 1);
        if (difference)
            return difference;
        if (!linked)
            return 0;
        if (!next_a && !next_b)
            return 0;
        if (!next_a || !next_b)
            return next_a ? 1 : -1;
        parent_a = a;
        parent_b = b;
        a = next_a;
        b = next_b;
        table = linked;
    }
    return 0;
}

int viz_diff_structs(VIZ_DD_ENTRY *table, void *a, void *b, int follow, int top)
{
    VIZ_FILE *file = viz_scratch_handle();
    if (!file)
        return 0;
    file->version = viz_current_version();
    viz_next_generation(VIZ_GEN_DIFF);
    return viz_diff(file, table, a, b, nullptr, nullptr, follow, 0, top);
}

} // extern "C"

namespace {

/* One field of a record copy: storage of its own, strings and records are
** duplicated; plain values came with the record's bytes. Fields outside the
** record (global ones, those found by a callback) are not the record's to
** copy. */
int copy_field(VIZ_FILE *file, void *source, VIZ_DD_ENTRY *table, VIZ_DD_ENTRY *f, void *target)
{
    if ((!f->flags && !f->sub_table) || (f->flags & VIZ_OBSOLETE))
        return 0;
    /* A value outside the record's bytes is not the record's to copy;
    ** arrays find theirs through their own addresses. */
    if ((f->flags & VIZ_GLOBAL || f->address) && !(f->flags & VIZ_ANY_ARRAY))
        return 0;
    const VIZ_DD_ENTRY *chosen = f;
    if (f->flags & VIZ_VARIANT) {
        if (!f->select)
            return 0;
        void *alternative = f->select(static_cast<char *>(source) + f->offset, source);
        if (!alternative)
            return 0;
        set_variant_prefix(file, f);
        chosen = static_cast<VIZ_DD_ENTRY *>(alternative);
    }
    VIZ_DD_ENTRY *resolved = viz_resolve_alias(const_cast<VIZ_DD_ENTRY *>(chosen));
    if (!resolved)
        return kFieldCopyFailed;
    /* An alternative held in the record's bytes came with them too. */
    if (is_inline_value(resolved))
        return 0;
    /* A string in the record needs no entry of its own at f's place. */
    if (is_inline_text(resolved))
        return viz_copy_field(file, static_cast<char *>(source) + f->offset, resolved,
                              static_cast<char *>(target) + f->offset)
                   ? 0
                   : kFieldCopyFailed;
    /* The entry itself serves unless an alias or alternative lies at its
    ** place: then a copy of what it names, moved there. */
    VIZ_DD_ENTRY moved;
    VIZ_DD_ENTRY *field = resolved;
    if (resolved != f) {
        moved = placed(resolved, f);
        field = &moved;
    }
    if (field->flags & VIZ_ANY_ARRAY)
        return viz_copy_array(file, source, table, field, target) ? 0 : kFieldCopyFailed;
    if (field->flags & VIZ_GLOBAL || field->address)
        return 0;

    char *from = static_cast<char *>(source) + field->offset;
    char *to = static_cast<char *>(target) + field->offset;
    const bool pointer = (field->flags & VIZ_POINTER) != 0;
    if (pointer && !load_pointer(from)) {
        store_pointer(to, nullptr);
        return 0;
    }
    const int type = type_of(field);
    if (type == 0) {
        viz_next_generation(VIZ_GEN_COPY);
        return viz_copystruct_low(file, pointer ? load_pointer(from) : from, source, field, to);
    }
    if (type == VIZ_T_STRING || type == VIZ_T_WSTRING)
        return viz_copy_field(file, from, field, to) ? 0 : kFieldCopyFailed;
    if (pointer) {
        /* A value held by pointer gets a copy of its own. */
        VIZ_DD_ENTRY value = *field;
        value.flags &= ~uint32_t(VIZ_POINTER);
        const int size = viz_element_size(&value);
        void *copy = size > 0 ? memmgr_getmem_null(file->memmgr, size_t(size)) : nullptr;
        if (!copy || !viz_copy_field(file, load_pointer(from), &value, copy)) {
            if (copy)
                rlsmem(copy);
            store_pointer(to, nullptr);
            return kFieldCopyFailed;
        }
        store_pointer(to, copy);
    }
    return 0;
}

/* ---- copy plans ---- */

constexpr int kMaxPlans = 64;
constexpr int kMaxNesting = 16;
constexpr int64_t kAnywhere = INT32_MAX;

enum StepKind : uint8_t {
    kFieldStep,     /* the general field copy */
    kTextStep,      /* a string in the record */
    kRecordStep,    /* a record embedded in the record */
    kNumberXarStep, /* a dynamic array of numbers */
};

struct CopyPlan;

struct CopyStep {
    StepKind kind;
    bool own_bytes;   /* no other field of the record writes here */
    int32_t offset;   /* in the record */
    int64_t end;      /* past the last byte the step writes */
    int32_t capacity; /* a string's characters */
    int32_t unit;     /* a string's character size */
    VIZ_DD_ENTRY *entry;
    const CopyPlan *sub; /* an embedded record's */
};

struct CopyPlan {
    const VIZ_DD_ENTRY *rows;
    int32_t count;
    int32_t steps;
    int64_t reach;  /* past the last byte of the record any step writes */
    bool elsewhere; /* a step may write outside the fields' own bytes */
    CopyStep *step; /* follows the plan in its block */
};

struct PlanCache {
    CopyPlan *plans[kMaxPlans];
    int count;
    int nesting; /* plans being built */
    CopyPlan *last;
};

/* Which fields copy_field leaves alone whatever the record holds. */
bool copies_nothing(const VIZ_DD_ENTRY *f)
{
    if ((!f->flags && !f->sub_table) || (f->flags & VIZ_OBSOLETE))
        return true;
    return (f->flags & VIZ_GLOBAL || f->address) && !(f->flags & VIZ_ANY_ARRAY);
}

/* The last declared dimension of an inline string: its capacity. */
int text_capacity(const VIZ_DD_ENTRY *f)
{
    int capacity = 0;
    for (int32_t d : f->dims) {
        if (d <= 0)
            break;
        capacity = d;
    }
    return capacity;
}

const CopyPlan *plan_for(PlanCache *cache, VIZ_DD_ENTRY *rows, int count);

/* Where the general field copy of f may write: its own bytes from its
** offset to the returned end, or (elsewhere set) anywhere in the record. */
int64_t general_step_end(const VIZ_DD_ENTRY *f, bool *elsewhere)
{
    const uint32_t flags = f->flags;
    const bool callbacks = f->on_copy_begin || f->on_copy_end || f->allocate;
    if (f->offset < 0 || (flags & VIZ_ALIAS) || f->address || (flags & VIZ_GLOBAL) || callbacks ||
        (flags & VIZ_LENGTH_FIELD_ARRAY)) {
        *elsewhere = true;
        return kAnywhere;
    }
    const bool slot = (flags & (VIZ_XAR | VIZ_HAR)) || ((flags & VIZ_POINTER) && !(flags & VIZ_ANY_ARRAY));
    if (slot && !(flags & VIZ_VARIANT))
        return int64_t(f->offset) + int64_t(sizeof(void *));
    return kAnywhere;
}

void fill_step(PlanCache *cache, VIZ_DD_ENTRY *f, CopyStep *s, bool *elsewhere)
{
    *s = CopyStep{};
    s->kind = kFieldStep;
    s->entry = f;
    s->offset = f->offset;
    const uint32_t flags = f->flags;
    const int type = type_of(f);
    const bool plain = f->offset >= 0 && !(flags & (VIZ_POINTER | VIZ_VARIANT | VIZ_ALIAS | VIZ_GLOBAL)) && !f->address;
    if (plain && !(flags & VIZ_ANY_ARRAY) && is_text_type(type)) {
        const int capacity = text_capacity(f);
        if (capacity > 0) {
            s->kind = kTextStep;
            s->unit = type == VIZ_T_WSTRING ? 2 : 1;
            s->capacity = capacity;
            s->end = int64_t(f->offset) + int64_t(capacity) * s->unit;
            return;
        }
    } else if (plain && !(flags & VIZ_ANY_ARRAY) && type == 0 && !f->on_copy_begin && !f->on_copy_end) {
        if (const CopyPlan *sub = plan_for(cache, f->sub_table, f->count)) {
            s->kind = kRecordStep;
            s->sub = sub;
            if (sub->elsewhere)
                *elsewhere = true;
            s->end = int64_t(f->offset) + (f->size > sub->reach ? int64_t(f->size) : sub->reach);
            return;
        }
    } else if (plain && (flags & VIZ_ANY_ARRAY) == VIZ_XAR && type != 0 && !is_text_type(type)) {
        s->kind = kNumberXarStep;
        s->end = int64_t(f->offset) + int64_t(sizeof(void *));
        return;
    }
    s->end = general_step_end(f, elsewhere);
}

CopyPlan *build_plan(PlanCache *cache, VIZ_DD_ENTRY *rows, int count)
{
    if (cache->count == kMaxPlans || cache->nesting == kMaxNesting)
        return nullptr;
    const int n = rows && count > 0 ? count : 0;
    auto *plan = static_cast<CopyPlan *>(malloc(sizeof(CopyPlan) + size_t(n) * sizeof(CopyStep)));
    if (!plan)
        return nullptr;
    *plan = CopyPlan{rows, count, 0, 0, false, reinterpret_cast<CopyStep *>(plan + 1)};
    ++cache->nesting;
    for (int k = 0; k < n; ++k) {
        VIZ_DD_ENTRY *f = &rows[k];
        /* A number or character held in the record's bytes came with them. */
        if (is_inline_value(f) || copies_nothing(f))
            continue;
        CopyStep &s = plan->step[plan->steps++];
        fill_step(cache, f, &s, &plan->elsewhere);
        if (s.end > plan->reach)
            plan->reach = s.end;
    }
    --cache->nesting;
    for (int i = 0; i < plan->steps; ++i) {
        CopyStep &s = plan->step[i];
        s.own_bytes = !plan->elsewhere;
        for (int j = 0; j < plan->steps && s.own_bytes; ++j) {
            const CopyStep &o = plan->step[j];
            if (j != i && o.offset < s.end && s.offset < o.end)
                s.own_bytes = false;
        }
    }
    if (cache->count == kMaxPlans) {
        free(plan);
        return nullptr;
    }
    cache->plans[cache->count++] = plan;
    return plan;
}

const CopyPlan *plan_for(PlanCache *cache, VIZ_DD_ENTRY *rows, int count)
{
    if (cache->last && cache->last->rows == rows && cache->last->count == count)
        return cache->last;
    for (int i = 0; i < cache->count; ++i) {
        if (cache->plans[i]->rows == rows && cache->plans[i]->count == count)
            return cache->last = cache->plans[i];
    }
    CopyPlan *plan = build_plan(cache, rows, count);
    if (plan)
        cache->last = plan;
    return plan;
}

/* The fields of a record whose first copied bytes are the source's. */
int run_plan(VIZ_FILE *file, const CopyPlan *plan, void *source, VIZ_DD_ENTRY *table, void *record, int32_t copied)
{
    for (int i = 0; i < plan->steps; ++i) {
        const CopyStep &s = plan->step[i];
        char *from = static_cast<char *>(source) + s.offset;
        char *to = static_cast<char *>(record) + s.offset;
        /* Bytes no other field writes are still the source's. */
        const bool same = s.own_bytes && s.end <= copied;
        int result = 0;
        switch (s.kind) {
        case kTextStep:
            if (!same) {
                if (!viz_copy_field_value(file, from, type_of(s.entry), s.capacity, to))
                    result = kFieldCopyFailed;
            } else if (viz_text_length(from, s.unit, size_t(s.capacity)) == size_t(s.capacity)) {
                /* Stored without a terminator: the copy ends in one. */
                memset(to + size_t(s.capacity - 1) * size_t(s.unit), 0, size_t(s.unit));
            }
            break;
        case kRecordStep: {
            const int32_t size = s.entry->size;
            viz_next_generation(VIZ_GEN_COPY);
            if (!same && size > 0 && to != from)
                memcpy(to, from, size_t(size));
            result = run_plan(file, s.sub, from, s.entry, to, size);
            break;
        }
        case kNumberXarStep:
            if (from != to) {
                /* The target gets its own storage, none for an empty array. */
                void *storage = load_pointer(from);
                store_pointer(to, nullptr);
                if (storage && xar_count(from) > 0 && !xar_cpy(from, to))
                    result = kFieldCopyFailed;
            }
            break;
        case kFieldStep: result = copy_field(file, source, table, s.entry, record); break;
        }
        if (result)
            return result;
    }
    return 0;
}

/* The fields of a record after its byte copy: copied bytes came from the
** source (none when the table has no size). */
int copy_fields(VIZ_FILE *file, void *source, VIZ_DD_ENTRY *table, void *record, int32_t copied)
{
    if (!table->sub_table || table->count <= 0)
        return 0;
    auto *cache = static_cast<PlanCache *>(file->copy_plans);
    if (!cache) {
        /* The outermost copy: its plans end with it, however it ends. */
        struct Scope {
            VIZ_FILE *file;
            PlanCache plans{};
            ~Scope()
            {
                file->copy_plans = nullptr;
                for (int i = 0; i < plans.count; ++i)
                    free(plans.plans[i]);
            }
        } scope{file};
        file->copy_plans = &scope.plans;
        return copy_fields(file, source, table, record, copied);
    }
    if (const CopyPlan *plan = plan_for(cache, table->sub_table, table->count))
        return run_plan(file, plan, source, table, record, copied);
    for (int k = 0; k < table->count; ++k) {
        VIZ_DD_ENTRY *f = &table->sub_table[k];
        if (is_inline_value(f))
            continue;
        if (const int result = copy_field(file, source, table, f, record))
            return result;
    }
    return 0;
}

} // namespace
