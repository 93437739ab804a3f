/*
** Shared parts of the structure codec's walks (vizwalk.h).
*/
#include <cstring>
#include <mutex>
#include <vector>

#include "basictk/rtlcore/har.h"
#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/vyrdebug.h"
#include "modelfile/vizarray.h"
#include "modelfile/vizstruct.h"
#include "modelfile/vizwalk.h"

namespace viz_walk {

void run_table_init(VIZ_DD_ENTRY *t, VIZ_FILE *file)
{
    if (!t->on_table_init)
        return;
    if (t->flags & VIZ_INIT_ONCE) {
        /* 0 marks "never run", so the stamp is the sum plus one. */
        const int32_t stamp = (int32_t)((uint32_t)viz_generation_sum() + 1u);
        if (t->init_generation == stamp && stamp != 0)
            return;
        t->init_generation = stamp;
    }
    t->on_table_init(t, file);
}

/* Number of dimensions before the first zero. */
int dims_used(const int32_t *dims)
{
    int n = 0;
    while (n < 4 && dims[n] != 0)
        n++;
    return n;
}

/* The element dimensions of an array field's dims (a character array's
** last one is its capacity). */
int element_dims(const VIZ_DD_ENTRY *e, const int32_t *dims)
{
    int n = dims_used(dims);
    if (is_char_array(e) && n > 0)
        n--;
    return n;
}

/* Product of the first n dimensions in 64 bits; -1 for a negative one. */
int64_t product(const int32_t *dims, int n)
{
    int64_t p = 1;
    for (int i = 0; i < n; i++) {
        if (dims[i] < 0)
            return -1;
        p *= dims[i];
        if (p > ((int64_t)1 << 40))
            return p; /* past every limit already; no overflow further on */
    }
    return n > 0 ? p : 0;
}

/* Bytes of one element: a character array's element is a whole string. */
int64_t element_bytes(const VIZ_DD_ENTRY *e, const int32_t *dims)
{
    int64_t size = viz_element_size(e);
    if (size <= 0)
        size = 1;
    if (is_char_array(e)) {
        const int n = dims_used(dims);
        if (n > 0 && dims[n - 1] > 0)
            size *= dims[n - 1];
    }
    return size;
}

/* Capacity in characters of an inline string field (or of one string of
** an array of inline strings). */
int string_capacity(const VIZ_DD_ENTRY *e, const int32_t *dims)
{
    if (dims) {
        const int n = dims_used(dims);
        return n > 0 ? dims[n - 1] : 0;
    }
    return e->dims[0];
}

/* The string capacity an entry declares: its last nonzero dimension. */
int32_t entry_capacity(const VIZ_DD_ENTRY *e)
{
    int32_t cap = 0;
    for (int i = 0; i < 4; i++)
        if (e->dims[i] > 0)
            cap = e->dims[i];
    return cap;
}

/* The dimensions of an array field of record as written: fixed arrays
** their own, the others their length followed by the entry's further
** dimensions (a character array's capacity among them). */
void field_dims(VIZ_FILE *file, VIZ_DD_ENTRY *table, VIZ_DD_ENTRY *f, void *record, int32_t *dims)
{
    memset(dims, 0, 4 * sizeof(int32_t));
    if (f->flags & (VIZ_FIXED | VIZ_ALLOC_FIXED)) {
        viz_get_effective_length(file, table, f, record, dims);
        return;
    }
    const int n = is_dynamic(f) ? viz_get_virtual_length(file, table, f, record)
                                : viz_get_effective_length(file, table, f, record, dims);
    dims[0] = n;
    dims[1] = 0;
    if (n > 0)
        viz_field_extra_dims(f, dims);
}

/* The address of element i (row-major over the element dimensions; a
** character array's element is a whole string), or null past the storage. */
void *element_at(VIZ_FILE *file, VIZ_DD_ENTRY *f, void *owner, int64_t i, const int32_t *dims)
{
    const int nd = element_dims(f, dims);
    const int used = dims_used(dims);
    if (nd <= 0 || used <= 0)
        return nullptr;
    int32_t indices[4] = {0, 0, 0, 0};
    int64_t rest = i;
    for (int k = nd - 1; k >= 0; k--) {
        indices[k] = (int32_t)(rest % dims[k]);
        rest /= dims[k];
    }
    return viz_element_address(file, f, owner, (int)i, dims, indices, used - 1);
}

/* Bytes the storage of an array with a storage of its own gives each of
** the count it is allocated for: a pointer, a record, or a value with the
** entry's second and third dimensions. */
int64_t storage_row_bytes(const VIZ_DD_ENTRY *f)
{
    if (f->flags & VIZ_POINTER)
        return (int64_t)sizeof(void *);
    if (type_of(f) == kTypeRecord)
        return f->size;
    int64_t size = viz_element_size(f);
    if (f->dims[1] > 0) {
        size *= f->dims[1];
        if (f->dims[2] > 0)
            size *= f->dims[2];
    }
    return size;
}

/* ---- releasing what a field holds ---- */

void *load_slot(const void *at)
{
    void *p;
    memcpy(&p, at, sizeof p);
    return p;
}

void clear_slot(void *at)
{
    void *none = nullptr;
    memcpy(at, &none, sizeof none);
}

static VIZ_DD_ENTRY *release_fields(VIZ_FILE *file, VIZ_DD_ENTRY *table, void *rec, void **next_out);

/* The contents of record rec of table, then its linked successors (one
** after another, however long the list). */
static void release_record(VIZ_FILE *file, VIZ_DD_ENTRY *table, void *rec)
{
    void *next = nullptr;
    VIZ_DD_ENTRY *next_table = release_fields(file, table, rec, &next);
    while (next) {
        void *after = nullptr;
        VIZ_DD_ENTRY *after_table = release_fields(file, next_table, next, &after);
        rlsmem(next);
        next = after;
        next_table = after_table;
    }
}

/* One value of entry e at at: a pointer's block (a record's contents
** first), an inline record's contents. Records of a table with an
** allocator of its own are not the codec's to release. */
void release_value(VIZ_FILE *file, VIZ_DD_ENTRY *e, void *at, const Keep &keep)
{
    if (!at)
        return;
    const bool record = type_of(e) == kTypeRecord;
    if (!(e->flags & VIZ_POINTER)) {
        if (record)
            release_record(file, resolve_alias(e), at);
        return;
    }
    void *p = load_slot(at);
    if (!p || keep.holds(at, p))
        return;
    if (record) {
        VIZ_DD_ENTRY *t = resolve_alias(e);
        if (!t || t->allocate)
            return;
        release_record(file, t, p);
    }
    rlsmem(p);
    clear_slot(at);
}

/* Releases what the fields of rec hold; the successor of a linked list
** field is detached into *next_out (with its table as the result) for the
** caller's loop. */
static VIZ_DD_ENTRY *release_fields(VIZ_FILE *file, VIZ_DD_ENTRY *table, void *rec, void **next_out)
{
    *next_out = nullptr;
    VIZ_DD_ENTRY *next_table = nullptr;
    if (!table || !rec)
        return nullptr;
    if (table->on_release)
        table->on_release(rec, table, file);
    if (!table->sub_table)
        return nullptr;
    const Keep none;
    for (int k = 0; k < table->count; k++) {
        VIZ_DD_ENTRY *e = &table->sub_table[k];
        /* Globals, aliases and fields read through an address callback are
        ** not the record's own storage (on_release frees what such a
        ** table keeps in its records). */
        if ((e->flags & (VIZ_GLOBAL | VIZ_ALIAS)) || e->address)
            continue;
        void *at = viz_field_address(e, file, rec);
        if (!at)
            continue;
        if (e->flags & VIZ_VARIANT) {
            auto *alt = e->select ? static_cast<VIZ_DD_ENTRY *>(e->select(at, rec)) : nullptr;
            if (alt && !is_array(alt))
                release_value(file, resolve_alias(alt), at, none);
            continue;
        }
        if (is_array(e)) {
            release_array(file, table, e, rec, nullptr, none);
            continue;
        }
        if (!*next_out && (e->flags & VIZ_LINKED) && is_pointer_record(e)) {
            VIZ_DD_ENTRY *t = resolve_alias(e);
            void *p = load_slot(at);
            if (p && t && !t->allocate) {
                *next_out = p;
                next_table = t;
                clear_slot(at);
            }
            continue;
        }
        release_value(file, e, at, none);
    }
    return next_table;
}

/* The elements an array field holds (its dimensions as read, else as the
** record describes them), bounded by its storage, then that storage. */
void release_array(VIZ_FILE *file, VIZ_DD_ENTRY *table, VIZ_DD_ENTRY *f, void *rec, const int32_t *read_dims,
                   const Keep &keep)
{
    const bool own = (f->flags & VIZ_OWN_STORAGE_ARRAY) != 0;
    void *slot = own ? viz_field_address(f, file, rec) : nullptr;
    if (own && (!slot || !load_slot(slot)))
        return;
    if ((f->flags & VIZ_POINTER) || type_of(f) == kTypeRecord) {
        int32_t dims[4] = {0, 0, 0, 0};
        if (read_dims)
            memcpy(dims, read_dims, sizeof dims);
        else
            field_dims(file, table, f, rec, dims);
        int64_t rows = dims[0];
        if (f->flags & VIZ_XAR)
            rows = xar_count(slot);
        else if (f->flags & VIZ_HAR)
            rows = har_total(slot);
        else if (own)
            rows = (int64_t)getmem_area_size(load_slot(slot)) / storage_row_bytes(f);
        else if (f->dims[0] > 0)
            rows = f->dims[0];
        if (dims[0] > rows)
            dims[0] = (int32_t)rows;
        if (!own)
            for (int i = 1; i < 4; i++)
                if (f->dims[i] > 0 && dims[i] > f->dims[i])
                    dims[i] = f->dims[i];
        const int64_t elements = dims[0] > 0 ? product(dims, element_dims(f, dims)) : 0;
        for (int64_t i = 0; i < elements; i++)
            release_value(file, f, element_at(file, f, rec, i, dims), keep);
    }
    if (!own)
        return;
    if (f->flags & VIZ_XAR)
        xar_free(slot);
    else if (f->flags & VIZ_HAR)
        har_free(slot);
    else
        rlsmem(load_slot(slot));
    clear_slot(slot);
}

/* Whether a field's value may hold storage of its own. */
bool may_own(const VIZ_DD_ENTRY *f)
{
    return (f->flags & (VIZ_POINTER | VIZ_OWN_STORAGE_ARRAY)) || type_of(f) == kTypeRecord;
}

/* Defaults templates live for the process: each stays listed here, so it
** is reachable whatever becomes of the table that used it. */
static void *new_template(size_t size)
{
    static std::mutex lock;
    static auto *kept = new std::vector<void *>;
    void *block = static_memory_getmem(nullptr, size);
    if (block) {
        std::lock_guard<std::mutex> hold(lock);
        try {
            kept->push_back(block);
        } catch (...) {
            /* still reachable from its table */
        }
    }
    return block;
}

void apply_defaults(VIZ_FILE *file, VIZ_DD_ENTRY *table, void *rec, DefaultsCopy &copy)
{
    const int size = table->size;
    const int generation = viz_generation(VIZ_GEN_READ);
    if (table->defaults_template && table->template_generation == generation) {
        memcpy(rec, table->defaults_template, (size_t)size);
        return;
    }
    int pointer_set = 0;
    viz_set_field_defaults(file, table, rec, &pointer_set);
    if (pointer_set) {
        copy.copy = memmgr_getmem(file->memmgr, (size_t)size);
        if (copy.copy)
            memcpy(copy.copy, rec, (size_t)size);
        return;
    }
    if (!table->defaults_template)
        table->defaults_template = new_template((size_t)size);
    if (table->defaults_template) {
        memcpy(table->defaults_template, rec, (size_t)size);
        table->template_generation = generation;
    }
}

/* Whether a field of table can link a successor record: without one, the
** line after a record needs no lookup. */
bool has_linked_field(VIZ_DD_ENTRY *table)
{
    for (int i = 0; table->sub_table && i < table->count; i++) {
        const VIZ_DD_ENTRY *e = resolve_alias(&table->sub_table[i]);
        if (e && (e->flags & VIZ_LINKED) && is_pointer_record(e))
            return true;
    }
    return false;
}

void set_variant_prefix(VIZ_FILE *file, const char *name)
{
    const size_t max = VIZ_VARIANT_PREFIX_SIZE - 1;
    size_t n = strlen(name);
    if (n > max) {
        dbg_err_crash("viz_write_structure", "DD Table name too long");
        n = max;
    }
    memcpy(file->variant_prefix, name, n);
    file->variant_prefix[n] = '\0';
}

VIZ_DD_ENTRY *writer_table(VIZ_FILE *file, VIZ_DD_ENTRY *table, void **record, void *parent, bool *variant)
{
    *variant = false;
    table = resolve_alias(table);
    if (!table || (table->flags & VIZ_SKIP_DATA))
        return nullptr;
    if (!(table->flags & VIZ_VARIANT))
        return table;
    if (!*record || !table->select)
        return nullptr;
    VIZ_DD_ENTRY *alt = resolve_alias(static_cast<VIZ_DD_ENTRY *>(table->select(*record, parent)));
    if (!alt)
        return nullptr;
    set_variant_prefix(file, table->name ? table->name : "");
    /* The alternative lives in the variant field's own storage. */
    if (is_pointer_record(alt))
        *record = *static_cast<void **>(*record);
    *variant = true;
    return alt;
}

VIZ_DD_ENTRY *next_written_field(VIZ_DD_ENTRY *table, void *record, int *k, VIZ_DD_ENTRY **raw, bool deferred,
                                 const char *who)
{
    for (; table->sub_table && *k < table->count; ++*k) {
        VIZ_DD_ENTRY *e = &table->sub_table[*k];
        if ((e->flags & VIZ_OBSOLETE) || !e->name)
            continue;
        if ((e->flags & VIZ_CONDITIONAL) && (!e->select || !e->select(record, nullptr)))
            continue;
        if (deferred)
            dbg_err_crash(who, "LINKLIST PROCESSING ERROR\n");
        *raw = e;
        if (VIZ_DD_ENTRY *f = resolve_alias(e))
            return f;
    }
    return nullptr;
}

bool is_length_field(const VIZ_DD_ENTRY *table, int k)
{
    return k + 1 < table->count && (table->sub_table[k + 1].flags & VIZ_LENGTH_FIELD_ARRAY);
}

bool length_after_its_array(const Held &held, const VIZ_DD_ENTRY *table, const VIZ_DD_ENTRY *f)
{
    const VIZ_DD_ENTRY *entries = table->sub_table;
    if (held.lengths_set.empty() || !entries || f < entries || f >= entries + table->count)
        return false;
    const int k = (int)(f - entries);
    const int type = type_of(f);
    if (!is_length_field(table, k) || type == kTypeRecord || is_string_type(type) || type == VIZ_T_DOUBLE ||
        type == VIZ_T_FLOAT)
        return false;
    for (const VIZ_DD_ENTRY *a : held.lengths_set)
        if (a == &entries[k + 1])
            return true;
    return false;
}

int64_t written_elements(VIZ_FILE *file, VIZ_DD_ENTRY *table, VIZ_DD_ENTRY *f, void *record, int32_t *dims)
{
    memset(dims, 0, 4 * sizeof(int32_t));
    if (!is_array(f))
        return 1;
    /* An allocated array without its block holds nothing, whatever its
    ** dimensions or length field say. */
    if ((f->flags & VIZ_OWN_STORAGE_ARRAY) && !is_dynamic(f)) {
        void *at = viz_field_address(f, file, record);
        if (!at || !load_slot(at))
            return 0;
    }
    field_dims(file, table, f, record, dims);
    if (dims[0] <= 0)
        return 0;
    const int64_t n = product(dims, element_dims(f, dims));
    return n > 0 ? n : 0;
}

void *written_element(VIZ_FILE *file, VIZ_DD_ENTRY *f, void *record, int64_t i, const int32_t *dims)
{
    void *addr = is_array(f) ? element_at(file, f, record, i, dims) : viz_field_address(f, file, record);
    if (addr && (f->flags & VIZ_CONDITIONAL) && (f->flags & VIZ_POINTER) && !load_slot(addr))
        return nullptr;
    return addr;
}

void *record_storage(VIZ_FILE *file, VIZ_DD_ENTRY *table, void *target, void **preallocated)
{
    if (!is_pointer_record(table))
        return target;
    if (table->size <= 0)
        return nullptr;
    void *rec = *preallocated;
    *preallocated = nullptr;
    if (!rec) {
        rec = table->allocate ? table->allocate(table->size, table, file)
                              : memmgr_getmem_null(file->memmgr, (size_t)table->size);
        if (!rec) {
            if (!file->status)
                file->status = 100;
            return nullptr;
        }
        memset(rec, 0, (size_t)table->size);
    }
    *static_cast<void **>(target) = rec;
    return rec;
}

int resolve_slot(viz_field_slot *slot, VIZ_DD_ENTRY *table, VIZ_FILE *file, bool cached, VIZ_DD_ENTRY **entry,
                 VIZ_DD_ENTRY **variant_entry)
{
    if (cached && slot->entry && slot->entry != table && slot->owner == table) {
        *entry = const_cast<VIZ_DD_ENTRY *>(static_cast<const VIZ_DD_ENTRY *>(slot->entry));
        *variant_entry = const_cast<VIZ_DD_ENTRY *>(static_cast<const VIZ_DD_ENTRY *>(slot->variant_entry));
        return *variant_entry ? 1 : 0;
    }
    VIZ_DD_ENTRY *found = resolve_alias(viz_find_dd_entry(table, slot->name, file));
    VIZ_DD_ENTRY *variant = nullptr;
    if (found && (found->flags & VIZ_VARIANT)) {
        variant = found;
        found = slot->variant[0] ? resolve_alias(viz_find_dd_entry(variant, slot->variant, file)) : nullptr;
    }
    slot->entry = found;
    slot->variant_entry = variant;
    slot->owner = table;
    *entry = found;
    *variant_entry = variant;
    return variant ? 1 : 0;
}

int64_t prepare_array(VIZ_FILE *file, VIZ_DD_ENTRY *table, VIZ_DD_ENTRY *f, void *owner, const int32_t *dims,
                      int64_t count, bool set_length, Held *held, const char *who, const char *what)
{
    const int64_t elements = product(dims, element_dims(f, dims));
    const int64_t unit = element_bytes(f, dims);
    if (elements < 0 || count < 0 || elements > INT32_MAX || count > INT32_MAX ||
        elements * unit > VIZ_MAX_ARRAY_BYTES || ((f->flags & VIZ_OWN_STORAGE_ARRAY) && !viz_array_fits(f, count))) {
        viz_read_data_error(file, who, "array too large: %s", what);
        return -1;
    }
    if (held && may_own(f))
        held->replace(f, f, dims);
    if (held && (f->flags & VIZ_LENGTH_FIELD_ARRAY))
        held->lengths_set.push_back(f);
    if (set_length && (f->flags & VIZ_LENGTH_FIELD_ARRAY))
        viz_upd_arrl_dd(file, table, f, owner, dims[0]);

    /* The storage must hold every element the dimensions name; dynamic
    ** arrays are sized by their first dimension and bound-checked per
    ** element. */
    if (f->flags & VIZ_OWN_STORAGE_ARRAY) {
        if (count > 0 && !viz_alloc_array(file, f, (int)count, owner)) {
            viz_read_data_error(file, who, "no storage for array: %s", what);
            return -1;
        }
        if (!is_dynamic(f) && elements * unit > count * storage_row_bytes(f)) {
            viz_read_data_error(file, who, "more elements than the array holds: %s", what);
            return -1;
        }
    } else {
        int32_t own[4] = {0, 0, 0, 0};
        memcpy(own, f->dims, sizeof own);
        if (elements > product(own, element_dims(f, own))) {
            viz_read_data_error(file, who, "more elements than the array holds: %s", what);
            return -1;
        }
    }
    return elements;
}

} // namespace viz_walk
