/*
** What the text walks and the compact binary walk of the structure codec
** share: the shape of entries and arrays, table set-up, storage and
** defaults of a record being read, the release of what a field read twice
** (or a read that failed) leaves behind, field-name resolution, and the
** checks an array's count and dimensions from a file pass before anything
** is allocated. Internal to the codec.
*/
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "modelfile/vizdd.h"
#include "modelfile/vizddentry.h"
#include "modelfile/vizddstate.h"
#include "modelfile/vizfieldname.h"
#include "modelfile/vizfile.h"
#include "modelfile/viztext.h"

namespace viz_walk {

constexpr int kTypeRecord = 0;
/* Levels deeper than this come from a damaged file, not from a table. */
constexpr int kMaxLevel = 200;

inline int type_of(const VIZ_DD_ENTRY *e) { return (int)(e->flags & VIZ_DD_TYPE_MASK); }
inline bool is_string_type(int t) { return t == VIZ_T_STRING || t == VIZ_T_WSTRING; }
inline bool is_array(const VIZ_DD_ENTRY *e) { return (e->flags & VIZ_ANY_ARRAY) != 0; }
inline bool is_dynamic(const VIZ_DD_ENTRY *e) { return (e->flags & (VIZ_XAR | VIZ_HAR)) != 0; }
inline bool is_pointer_record(const VIZ_DD_ENTRY *e) { return type_of(e) == kTypeRecord && (e->flags & VIZ_POINTER); }
inline bool is_char_array(const VIZ_DD_ENTRY *e) { return viz_is_char_array(e) != 0; }
inline bool is_string_pointer_array(const VIZ_DD_ENTRY *e) { return viz_is_pointer_string_array(e) != 0; }
inline VIZ_DD_ENTRY *resolve_alias(VIZ_DD_ENTRY *e) { return e ? viz_resolve_alias(e) : nullptr; }

/* on_table_init, once per change of the generations under VIZ_INIT_ONCE. */
void run_table_init(VIZ_DD_ENTRY *t, VIZ_FILE *file);

/* ---- array geometry ---- */

/* Number of dimensions before the first zero. */
int dims_used(const int32_t *dims);
/* The element dimensions of an array field's dims (a character array's
** last one is its capacity). */
int element_dims(const VIZ_DD_ENTRY *e, const int32_t *dims);
/* Product of the first n dimensions in 64 bits; -1 for a negative one. */
int64_t product(const int32_t *dims, int n);
/* Bytes of one element: a character array's element is a whole string. */
int64_t element_bytes(const VIZ_DD_ENTRY *e, const int32_t *dims);
/* Capacity in characters of an inline string field (or of one string of
** an array of inline strings). */
int string_capacity(const VIZ_DD_ENTRY *e, const int32_t *dims);
/* The string capacity an entry declares: its last nonzero dimension. */
int32_t entry_capacity(const VIZ_DD_ENTRY *e);
/* The dimensions of an array field of record as written. */
void field_dims(VIZ_FILE *file, VIZ_DD_ENTRY *table, VIZ_DD_ENTRY *f, void *record, int32_t *dims);
/* The address of element i, or null past the storage. */
void *element_at(VIZ_FILE *file, VIZ_DD_ENTRY *f, void *owner, int64_t i, const int32_t *dims);
/* Bytes the storage of an array with a storage of its own gives each of
** the count it is allocated for. */
int64_t storage_row_bytes(const VIZ_DD_ENTRY *f);

/* ---- releasing what a field holds ---- */

void *load_slot(const void *at);
void clear_slot(void *at);

/* Pointers a release leaves alone: the record's defaults still shared with
** its private defaults copy or its table's template. */
struct Keep {
    const char *record = nullptr;
    int64_t size = 0;
    const char *copy = nullptr;
    const char *tmpl = nullptr;
    bool holds(const void *at, const void *p) const
    {
        const int64_t off = static_cast<const char *>(at) - record;
        if (!record || off < 0 || off + (int64_t)sizeof(void *) > size)
            return false;
        return (copy && load_slot(copy + off) == p) || (tmpl && load_slot(tmpl + off) == p);
    }
};

/* The elements an array field holds (its dimensions as read, else as the
** record describes them), bounded by its storage, then that storage. */
void release_array(VIZ_FILE *file, VIZ_DD_ENTRY *table, VIZ_DD_ENTRY *f, void *rec, const int32_t *read_dims,
                   const Keep &keep);
/* One value of entry e at at: a pointer's block (a record's contents
** first), an inline record's contents. */
void release_value(VIZ_FILE *file, VIZ_DD_ENTRY *e, void *at, const Keep &keep);
/* Whether a field's value may hold storage of its own. */
bool may_own(const VIZ_DD_ENTRY *f);

/* Fields of the record being read being read that an earlier line filled: a later
** line of the same field releases what the earlier one stored before it
** stores its own. */
struct Held {
    struct Item {
        const VIZ_DD_ENTRY *slot; /* whose storage: a variant for its alternatives */
        VIZ_DD_ENTRY *as;         /* the entry the value was read as */
        int32_t dims[4];          /* an array's dimensions as read */
    };
    VIZ_FILE *file;
    VIZ_DD_ENTRY *table = nullptr;
    void *rec = nullptr;
    Keep keep{};
    Item few[8]; /* filled up to n */
    int n = 0;
    std::vector<Item> more;
    std::vector<const VIZ_DD_ENTRY *> lengths_set; /* arrays with a length field read so far */

    explicit Held(VIZ_FILE *f) : file(f) {}

    void reset(VIZ_DD_ENTRY *t, void *r, const void *copy)
    {
        table = t;
        rec = r;
        keep = Keep{static_cast<const char *>(r), t->size, static_cast<const char *>(copy),
                    t->template_generation == viz_generation(VIZ_GEN_READ)
                        ? static_cast<const char *>(t->defaults_template)
                        : nullptr};
        n = 0;
        more.clear();
        lengths_set.clear();
    }
    Item *find(const VIZ_DD_ENTRY *slot)
    {
        for (int i = 0; i < n; i++)
            if (few[i].slot == slot)
                return &few[i];
        for (Item &item : more)
            if (item.slot == slot)
                return &item;
        return nullptr;
    }
    /* Releases what slot's field holds from an earlier line and notes
    ** that it now holds a value read as entry as. */
    void replace(const VIZ_DD_ENTRY *slot, VIZ_DD_ENTRY *as, const int32_t *dims = nullptr)
    {
        Item *item = find(slot);
        if (item) {
            void *at = viz_field_address(const_cast<VIZ_DD_ENTRY *>(slot), file, rec);
            if (is_array(item->as))
                release_array(file, table, item->as, rec, item->dims, keep);
            else
                release_value(file, item->as, at, keep);
        } else if (n < 8) {
            item = &few[n++];
        } else {
            more.push_back(Item{});
            item = &more.back();
        }
        item->slot = slot;
        item->as = as;
        memset(item->dims, 0, sizeof item->dims);
        if (dims)
            memcpy(item->dims, dims, sizeof item->dims);
    }
    /* An alternative the record's selector does not name once the record is
    ** read would be released and written as another one: what it stored is
    ** released and its storage cleared. */
    void settle_variants()
    {
        for (int i = 0; i < n; i++)
            settle(few[i]);
        for (Item &item : more)
            settle(item);
    }
    void settle(Item &item)
    {
        auto *variant = const_cast<VIZ_DD_ENTRY *>(item.slot);
        if (!(variant->flags & VIZ_VARIANT) || !variant->select)
            return;
        void *at = viz_field_address(variant, file, rec);
        if (!at)
            return;
        VIZ_DD_ENTRY *chosen = resolve_alias(static_cast<VIZ_DD_ENTRY *>(variant->select(at, rec)));
        if (chosen == item.as)
            return;
        release_value(file, item.as, at, keep);
        const auto bytes = [](const VIZ_DD_ENTRY *e) {
            return e ? ((e->flags & VIZ_POINTER) ? (int)sizeof(void *) : viz_element_size(e)) : 0;
        };
        const int clear = bytes(item.as) > bytes(chosen) ? bytes(item.as) : bytes(chosen);
        if (clear > 0)
            memset(at, 0, (size_t)clear);
        viz_debug_trace(file, variant->name ? variant->name : "", "-alternative not the one selected");
        item.as = chosen;
    }
};

/* The private copy of a record's defaults: releases the defaulted strings
** the read replaced, however the read ends. */
struct DefaultsCopy {
    VIZ_FILE *file;
    VIZ_DD_ENTRY *table;
    void *record = nullptr;
    void *copy = nullptr;
    void release()
    {
        if (copy)
            viz_free_defaults_template(file, table, record, &copy);
        copy = nullptr;
    }
    ~DefaultsCopy() { release(); }
};

/* Keeps a table name on the handle's read stack while its record is read. */
struct ReadTrace {
    VIZ_FILE *file;
    int noted;
    ReadTrace(VIZ_FILE *f, const char *name) : file(f), noted(viz_read_stack_push(f, name ? name : "")) {}
    ~ReadTrace()
    {
        if (noted)
            viz_read_stack_pop(file);
    }
    ReadTrace(const ReadTrace &) = delete;
    ReadTrace &operator=(const ReadTrace &) = delete;
};

/* The record a read fills: target itself, or for a pointer table the
** preallocated block (taken) or a new zeroed one, stored at target. Null
** when none can be had (the handle's status then says why, 100 when it
** said nothing). */
void *record_storage(VIZ_FILE *file, VIZ_DD_ENTRY *table, void *target, void **preallocated);
/* Storage and defaults of a record about to be read. */
void apply_defaults(VIZ_FILE *file, VIZ_DD_ENTRY *table, void *rec, DefaultsCopy &copy);
/* Whether a field of table can link a successor record. */
bool has_linked_field(VIZ_DD_ENTRY *table);
/* The variant prefix of the next field written (cut to its buffer). */
void set_variant_prefix(VIZ_FILE *file, const char *name);

/* ---- writing ---- */

/* A writer's table after aliases and variants: for a variant the chosen
** alternative, with the variant prefix set and *record moved to the
** alternative's record when it is held through a pointer; null when nothing
** is written (no table, VIZ_SKIP_DATA, no alternative). */
VIZ_DD_ENTRY *writer_table(VIZ_FILE *file, VIZ_DD_ENTRY *table, void **record, void *parent, bool *variant);
/* The next field of table from index *k on that a writer takes for record
** (named, not obsolete, present when conditional), aliases resolved, with
** *k at its index and *raw its entry as the table holds it; null at the end.
** A field after a deferred list element is reported under who: the list
** field is expected to be the last. */
VIZ_DD_ENTRY *next_written_field(VIZ_DD_ENTRY *table, void *record, int *k, VIZ_DD_ENTRY **raw, bool deferred,
                                 const char *who);
/* Whether raw (not an array) is the length field of the array after it in
** table, whose dimensions carry it. */
bool is_length_field(const VIZ_DD_ENTRY *table, int k);
/* The elements a writer takes of field f of record: its dimensions into
** dims for an array (0 when it has none), 1 for a single field. */
int64_t written_elements(VIZ_FILE *file, VIZ_DD_ENTRY *table, VIZ_DD_ENTRY *f, void *record, int32_t *dims);
/* Element i of field f for a writer: its address, or null when there is
** none to write (past the storage, a conditional null pointer). */
void *written_element(VIZ_FILE *file, VIZ_DD_ENTRY *f, void *record, int64_t i, const int32_t *dims);
/* Whether f, a field of the record held tracks, is the length field of an
** array read before it in the record: the array's storage was sized then,
** and holds no more. Such a line comes from no writer; taken, it would make
** writers and copies read past the array. */
bool length_after_its_array(const Held &held, const VIZ_DD_ENTRY *table, const VIZ_DD_ENTRY *f);

/* Whether record field f of table links the list a writer defers. */
inline bool defers_list(const VIZ_DD_ENTRY *table, const VIZ_DD_ENTRY *f)
{
    return (f->flags & VIZ_LINKED) && f->sub_table == table->sub_table;
}

/* Hands each record element of field f of record a writer takes to
** each(the element's record, null for a null pointer), in order; an element
** that links the list a writer defers goes to *deferred and *deferred_slot
** instead (a later one replaces an earlier one). */
template <class Each>
void each_record_element(VIZ_FILE *file, VIZ_DD_ENTRY *table, VIZ_DD_ENTRY *f, void *record, const int32_t *dims,
                         int64_t elements, VIZ_DD_ENTRY **deferred, void **deferred_slot, Each each)
{
    for (int64_t i = 0; i < elements; i++) {
        void *addr = written_element(file, f, record, i, dims);
        if (!addr)
            continue;
        if (defers_list(table, f)) {
            *deferred = f;
            *deferred_slot = addr;
            continue;
        }
        each((f->flags & VIZ_POINTER) ? *static_cast<void **>(addr) : addr);
    }
}

/* Resolves the name in slot against table: its entry (for a variant the
** alternative named by the slot's variant text) and the variant entry; 1
** for a variant. With cached, the slot's entry is reused when it is set,
** differs from table and was resolved in table. */
int resolve_slot(viz_field_slot *slot, VIZ_DD_ENTRY *table, VIZ_FILE *file, bool cached, VIZ_DD_ENTRY **entry,
                 VIZ_DD_ENTRY **variant_entry);

/* Checks an array's dimensions as read (complete: a character array's
** capacity included) and its element count against the 64-bit and per-array
** limits before anything is allocated, notes the field in held, sets its
** length field when set_length, and allocates its storage for count. The
** number of elements to read, or -1 after a data error (what names the
** array in the report). */
int64_t prepare_array(VIZ_FILE *file, VIZ_DD_ENTRY *table, VIZ_DD_ENTRY *f, void *owner, const int32_t *dims,
                      int64_t count, bool set_length, Held *held, const char *who, const char *what);

} // namespace viz_walk

/* The compact binary form's set-up around one structure: the writer's
** (generation, field table, final pop count, flush; write_through for the
** outermost call) and the reader's (generation, field table, the first
** header and its record code; the read index from the cursor afterwards). */
int viz22_write_top(VIZ_FILE *file, int level, VIZ_DD_ENTRY *table, void *record, void *parent, int write_through);
int viz22_read_top(VIZ_FILE *file, int level, VIZ_DD_ENTRY *table, void *target, void *preallocated);
