/*
** The structure codec's text walks. A record is written as its own line
** (the pointer form "->"/"NULL" for a pointer table, else an empty value)
** followed by one line per field one level deeper; arrays get a header line
** with their dimensions and their values as rows (or one line per element),
** records nest by recursion and linked lists are walked iteratively. The
** reader mirrors the writer: it resolves each field line's name (or, in the
** compact form, its declared number) against the table and fills the record.
**
** Everything read from a file is checked before it sizes an allocation or
** an index: dimensions and counts in 64 bits against VIZ_MAX_ARRAY_BYTES,
** element counts against the storage they go to, slot numbers against the
** name table, inline strings against their capacity. A failed check is a
** data error, which ends the read with 26 (vizguard.cpp).
**
** The compact binary form and the XML form are not text walks; the entry
** points refuse them (100) as they refuse the memory map (26).
*/
#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <vector>

#include "basictk/rtlcore/har.h"
#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "fileaccess/pfatrlvers.h"
#include "modelfile/vizarray.h"
#include "modelfile/vizddentry.h"
#include "modelfile/vizddstate.h"
#include "modelfile/vizfieldname.h"
#include "modelfile/vizline.h"
#include "modelfile/viznum.h"
#include "modelfile/vizputfield.h"
#include "modelfile/vizstruct.h"
#include "modelfile/viztext.h"

namespace {

constexpr int kNoIdMode = -5264;
/* Levels deeper than this come from a damaged file, not from a table. */
constexpr int kMaxLevel = 200;
constexpr int kTypeRecord = 0;
constexpr const char *kXarLenName = "viz_xar_len";

std::atomic<viz_toc_level_fn> g_toc_level_hook{nullptr};

int type_of(const VIZ_DD_ENTRY *e) { return (int)(e->flags & VIZ_DD_TYPE_MASK); }
bool is_string_type(int t) { return t == VIZ_T_STRING || t == VIZ_T_WSTRING; }
bool is_array(const VIZ_DD_ENTRY *e) { return (e->flags & VIZ_ANY_ARRAY) != 0; }
bool is_dynamic(const VIZ_DD_ENTRY *e) { return (e->flags & (VIZ_XAR | VIZ_HAR)) != 0; }
bool is_pointer_record(const VIZ_DD_ENTRY *e) { return type_of(e) == kTypeRecord && (e->flags & VIZ_POINTER); }
bool is_char_array(const VIZ_DD_ENTRY *e) { return viz_is_char_array(e) != 0; }
bool is_string_pointer_array(const VIZ_DD_ENTRY *e) { return viz_is_pointer_string_array(e) != 0; }
bool compact(const VIZ_FILE *f) { return f->body_format == VIZ_BODY_COMPACT; }

VIZ_DD_ENTRY *resolve_alias(VIZ_DD_ENTRY *e) { return e ? viz_resolve_alias(e) : nullptr; }

const char *after_blank(const char *s)
{
    const char *p = strchr(s, ' ');
    return p ? p + 1 : s + strlen(s);
}

bool is_null_text(const char *v) { return strcmp(v, "NULL") == 0; }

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

int put_line(VIZ_FILE *file, int level, VIZ_DD_ENTRY *entry, const void *value, int kind, int32_t *dims = nullptr,
             int count = 0)
{
    int column = 0;
    viz_putfield_args a{file, level, entry, value, kind, VIZ_ROW_SINGLE, &column, dims, count};
    return viz_putfield(&a);
}

int refuse(VIZ_FILE *file, const char *name)
{
    if (file->body_format == VIZ_BODY_MEMORY_MAP) {
        dbg_err_crash(name, "memmap");
        return VIZ_DATA_ERROR;
    }
    if (file->flags & VIZ_FL_BINARY) {
        dbg_err_crash(name, "VIZ22 not supported here");
        return 100;
    }
    if (file->body_format == VIZ_BODY_XML) {
        dbg_err_crash(name, "XML form not supported here");
        return 100;
    }
    return 0;
}

/* ---- name resolution ---- */

/* Slot number at the head of a compact line: 1 with *number and *rest, 0
** when the line has no number; -1 for a number past the table. */
int slot_number(const char *line, int *number, const char **rest)
{
    const char *p = line;
    int64_t n = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
        if (n < VIZ_FIELD_SLOTS)
            n = n * 10 + (*p - '0');
        p++;
        digits++;
    }
    if (digits == 0 || (*p != ' ' && *p != '\0'))
        return 0;
    if (n >= VIZ_FIELD_SLOTS)
        return -1;
    *number = (int)n;
    *rest = p;
    return 1;
}

/* viz_get_entry_and_name; quiet: a bad slot number gives no entry instead
** of a data error (a look at a line that may belong to an outer level). */
int resolve(VIZ_FILE *file, const char *line, VIZ_DD_ENTRY *table, int *block, int *index, VIZ_DD_ENTRY **entry,
            VIZ_DD_ENTRY **variant_entry, bool quiet)
{
    *entry = *variant_entry = nullptr;
    *block = *index = 0;
    viz_field_slot *slot = nullptr;
    if (compact(file)) {
        int number = 0;
        const char *rest = nullptr;
        const int got = slot_number(line, &number, &rest);
        if (got != 0) {
            slot = got > 0 && number > 0 ? viz_field_name_slot(file, number) : nullptr;
            if (!slot) {
                if (!quiet)
                    viz_read_data_error(file, "viz_get_entry_and_name", "undeclared field number in \"%s\"", line);
                return 0;
            }
            *block = number / VIZ_FIELD_CHUNK_SIZE;
            *index = number % VIZ_FIELD_CHUNK_SIZE;
        } else {
            viz_debug_trace(file, "W- did not find id line :", line);
            if (!run_mode_is_active(kNoIdMode))
                dbg_err_crash("viz_get_entry_and_name", "No ID.");
        }
    }
    if (!slot) {
        /* The scratch slot: the name is cut to the slot, never copied past. */
        viz_register_field_name(file, 0, line);
        void *chunk = file->field_chunks[0];
        if (!chunk)
            return 0;
        slot = static_cast<viz_field_slot *>(chunk);
    }
    if (compact(file) && slot->entry && slot->entry != table && slot->owner == table) {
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

const char *slot_name(VIZ_FILE *file, int block, int index)
{
    viz_field_slot *slot = viz_field_name_slot(file, block * VIZ_FIELD_CHUNK_SIZE + index);
    return slot ? slot->name : "";
}

/* ---- reading values ---- */

/* Value flags for the text conversions: the type and the pointer bit (the
** array bits of a field mean something else there). */
int value_flags(const VIZ_DD_ENTRY *e) { return (int)(e->flags & (VIZ_DD_TYPE_MASK | VIZ_POINTER)); }

/* Converted length of text in the field's characters, or -1 when it cannot
** pass the capacity (each character comes from at least one byte). */
int64_t converted_length(VIZ_FILE *file, const char *text, int type, int capacity)
{
    const size_t n = strlen(text);
    if (n >= (size_t)VIZ_LINE_SIZE)
        return (int64_t)n; /* never from a line; long all the same */
    if (type == VIZ_T_WSTRING) {
        if ((int64_t)n < capacity)
            return -1;
        wchar16 wide[VIZ_LINE_SIZE + 1];
        viz_scan_wide(file, wide, text);
        int64_t len = 0;
        while (wide[len])
            len++;
        return len;
    }
    if ((int64_t)n * 4 < capacity)
        return -1;
    char narrow[4 * VIZ_LINE_SIZE + 1];
    viz_conv_strcpy(file, narrow, text, 1);
    return (int64_t)strlen(narrow);
}

/* Converts value text v (null: no value) into the value at addr; inline
** strings are cut to their capacity and the handle marked when cut. */
void store_value(VIZ_FILE *file, VIZ_DD_ENTRY *e, void *addr, const char *v, const int32_t *dims)
{
    const int type = type_of(e);
    if (is_string_type(type) && !(e->flags & VIZ_POINTER)) {
        int capacity = string_capacity(e, dims);
        if (capacity < 1)
            capacity = 1;
        if (v && converted_length(file, v, type, capacity) > capacity - 1)
            file->text_truncated = 1;
        viz_scan_value_n(file, v, value_flags(e), addr, capacity * (type == VIZ_T_WSTRING ? 2 : 1));
        return;
    }
    viz_scan_value_n(file, v, value_flags(e), addr, 0);
}

/* Whether the elements of a value array come one per line. */
bool line_per_element(const VIZ_FILE *file, const VIZ_DD_ENTRY *e, int64_t count)
{
    const int v = file->version;
    if (count <= 0 || v < 11)
        return true;
    if ((v <= 19 || v == 25))
        return !(e->flags & (VIZ_FIXED | VIZ_ALLOC_FIXED));
    if (v <= 27)
        return !(e->flags & 0x2f0);
    return is_string_pointer_array(e);
}

/* The line buffer is filled before it is read: left uninitialised, it
** costs nothing per record. */
struct Walk {
    explicit Walk(VIZ_FILE *f) : file(f) { line[0] = '\0'; }
    VIZ_FILE *file;
    char line[VIZ_LINE_SIZE];
    bool trace_unknown = true;
    VIZ_DD_ENTRY *link = nullptr; /* a list's next element met at the fields' level */
    struct Held *held = nullptr;
};

int read_structure(VIZ_FILE *file, int level, VIZ_DD_ENTRY *table, void *target, void *preallocated);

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

void release_array(VIZ_FILE *file, VIZ_DD_ENTRY *table, VIZ_DD_ENTRY *f, void *rec, const int32_t *read_dims,
                   const Keep &keep);
VIZ_DD_ENTRY *release_fields(VIZ_FILE *file, VIZ_DD_ENTRY *table, void *rec, void **next_out);

/* The contents of record rec of table, then its linked successors (one
** after another, however long the list). */
void release_record(VIZ_FILE *file, VIZ_DD_ENTRY *table, void *rec)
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
VIZ_DD_ENTRY *release_fields(VIZ_FILE *file, VIZ_DD_ENTRY *table, void *rec, void **next_out)
{
    *next_out = nullptr;
    VIZ_DD_ENTRY *next_table = nullptr;
    if (!table || !rec || !table->sub_table)
        return nullptr;
    const Keep none;
    for (int k = 0; k < table->count; k++) {
        VIZ_DD_ENTRY *e = &table->sub_table[k];
        /* Globals and aliases are not the record's own storage. */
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

/* Fields of the record being read that an earlier line filled: a later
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

/* Whether a field's value may hold storage of its own. */
bool may_own(const VIZ_DD_ENTRY *f)
{
    return (f->flags & (VIZ_POINTER | VIZ_OWN_STORAGE_ARRAY)) || type_of(f) == kTypeRecord;
}

/* Reads an array field whose header line's value is value. */
int read_array(VIZ_FILE *file, int level, VIZ_DD_ENTRY *table, VIZ_DD_ENTRY *f, void *owner, const char *value,
               Held *held)
{
    const char *who = "viz_read_structure";
    int32_t dims[4] = {0, 0, 0, 0};
    const bool dynamic = is_dynamic(f);
    bool provisional = false;
    int64_t count;
    if (viz_parse_index_suffix(value, dims)) {
        const int n = dims_used(dims);
        for (int i = 0; i < n; i++)
            if (dims[i] < 0)
                return viz_read_data_error(file, who, "negative dimension in \"%s\"", value);
        if (is_char_array(f)) {
            if (n >= 4)
                return viz_read_data_error(file, who, "too many dimensions in \"%s\"", value);
            dims[n] = entry_capacity(f);
        }
        if (dynamic) {
            count = dims[0];
            file->xar_len_pending = 0;
        } else if (f->flags & (VIZ_ALLOC_FIXED | VIZ_ALLOC_VIRTUAL)) {
            count = viz_get_virtual_length(file, table, f, owner);
        } else {
            count = product(dims, element_dims(f, dims));
        }
    } else if (dynamic) {
        count = file->xar_len_pending;
        file->xar_len_pending = 0;
        if (count <= 0) {
            if (file->version >= 10)
                return 0; /* nothing to read: the field keeps its default */
            count = 999;
            provisional = true;
        }
        dims[0] = (int32_t)count;
        viz_field_extra_dims(f, dims);
    } else {
        field_dims(file, table, f, owner, dims);
        count = viz_get_virtual_length(file, table, f, owner);
        if (!(f->flags & (VIZ_ALLOC_FIXED | VIZ_ALLOC_VIRTUAL)))
            count = product(dims, element_dims(f, dims));
    }
    const int64_t elements = product(dims, element_dims(f, dims));
    const int64_t unit = element_bytes(f, dims);
    if (elements < 0 || count < 0 || elements > INT32_MAX || count > INT32_MAX ||
        elements * unit > VIZ_MAX_ARRAY_BYTES || ((f->flags & VIZ_OWN_STORAGE_ARRAY) && !viz_array_fits(f, count)))
        return viz_read_data_error(file, who, "array too large: %s", value);
    if (held && may_own(f))
        held->replace(f, f, dims);

    if (file->version >= 28 && (f->flags & VIZ_LENGTH_FIELD_ARRAY))
        viz_upd_arrl_dd(file, table, f, owner, dims[0]);

    /* The storage must hold every element the dimensions name; dynamic
    ** arrays are sized by their first dimension and bound-checked per
    ** element. */
    if (f->flags & VIZ_OWN_STORAGE_ARRAY) {
        if (count > 0 && !viz_alloc_array(file, f, (int)count, owner))
            return viz_read_data_error(file, who, "no storage for array: %s", value);
        if (!dynamic && elements * unit > count * storage_row_bytes(f))
            return viz_read_data_error(file, who, "more elements than the array holds: %s", value);
    } else {
        int32_t own[4] = {0, 0, 0, 0};
        memcpy(own, f->dims, sizeof own);
        if (elements > product(own, element_dims(f, own)))
            return viz_read_data_error(file, who, "more elements than the array holds: %s", value);
    }
    if (elements == 0)
        return 0;

    Walk w(file);
    if (type_of(f) != kTypeRecord) {
        if (!line_per_element(file, f, elements)) {
            viz_read_array_rows(file, level + 1, f, dims, w.line, VIZ_LINE_SIZE, owner);
            return file->status;
        }
        int64_t got = 0;
        for (; got < elements; got++) {
            if (viz_read_field_line(file, w.line, level + 1, got == 0) != 0)
                break;
            const char *v = after_blank(w.line);
            if (void *addr = element_at(file, f, owner, got, dims))
                store_value(file, f, addr, is_null_text(v) ? nullptr : v, dims);
        }
        if (provisional && got < elements && (f->flags & VIZ_XAR)) {
            void **slot = static_cast<void **>(viz_field_address(f, file, owner));
            if (slot && *slot)
                xar_shrink(slot, (int)(elements - got));
        }
        return file->status;
    }
    for (int64_t i = 0; i < elements; i++) {
        if (viz_read_field_line(file, w.line, level + 1, i == 0) != 0)
            break;
        int block, index;
        VIZ_DD_ENTRY *entry, *variant;
        resolve(file, w.line, table, &block, &index, &entry, &variant, false);
        if (file->status)
            return file->status;
        void *addr = element_at(file, f, owner, i, dims);
        if (!addr)
            continue;
        const char *v = after_blank(w.line);
        if ((f->flags & VIZ_POINTER) && is_null_text(v)) {
            *static_cast<void **>(addr) = nullptr;
            continue;
        }
        read_structure(file, level + 2, f, addr, nullptr);
        if (file->status)
            return file->status;
        if (variant && variant->on_read_end) {
            void *record = (f->flags & VIZ_POINTER) ? *static_cast<void **>(addr) : addr;
            variant->on_read_end(record, variant, file, level);
        }
    }
    return file->status;
}

/* Reads one field line (its text after the level) of record rec. */
int read_field(Walk &w, int level, VIZ_DD_ENTRY *table, void *rec)
{
    VIZ_FILE *file = w.file;
    int block, index;
    VIZ_DD_ENTRY *f, *variant;
    resolve(file, w.line, table, &block, &index, &f, &variant, false);
    if (file->status)
        return file->status;
    if (table->flags & VIZ_TOC_LEVEL)
        if (viz_toc_level_fn hook = g_toc_level_hook.load())
            hook(file, index);
    const char *value = after_blank(w.line);
    if ((file->version <= 19 || file->version == 25) && strcmp(slot_name(file, block, index), kXarLenName) == 0) {
        int32_t n = 0;
        viz_scan_int(value, &n);
        file->xar_len_pending = n > 0 ? n : 0;
        return 0;
    }
    if (!f) {
        if (w.trace_unknown && get_run_mode() != 0)
            w.trace_unknown = viz_debug_trace(file, slot_name(file, block, index), "-does not exist") != 0;
        return 0;
    }
    if ((table->flags & VIZ_LIST_SAME_LEVEL) && !variant && (f->flags & VIZ_LINKED) && is_pointer_record(f)) {
        w.link = f;
        return 0;
    }
    /* An alternative lives in its variant field's storage. */
    if (variant && is_array(f))
        return 0;
    if (is_array(f))
        return read_array(file, level, table, f, rec, value, w.held);
    void *addr = viz_field_address(variant ? variant : f, file, rec);
    if (!addr)
        return 0;
    if (w.held && (variant || may_own(f)))
        w.held->replace(variant ? variant : f, f);
    if (type_of(f) != kTypeRecord) {
        store_value(file, f, addr, is_null_text(value) ? nullptr : value, nullptr);
        if ((f->flags & VIZ_VALUE_CALLBACK) && f->on_read_end)
            reinterpret_cast<viz_dd_value_fn>(reinterpret_cast<void (*)()>(f->on_read_end))(addr, rec, f, table, file,
                                                                                            level);
        return file->status;
    }
    if ((f->flags & VIZ_POINTER) && is_null_text(value)) {
        *static_cast<void **>(addr) = nullptr;
        return 0;
    }
    read_structure(file, level + 1, f, addr, nullptr);
    if (!file->status && variant && variant->on_read_end) {
        void *record = (f->flags & VIZ_POINTER) ? *static_cast<void **>(addr) : addr;
        variant->on_read_end(record, variant, file, level);
    }
    return file->status;
}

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

/* Defaults templates live for the process: each stays listed here, so it
** is reachable whatever becomes of the table that used it. */
void *new_template(size_t size)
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

/* One record of table at target, then its linked successors. */
int read_structure(VIZ_FILE *file, int level, VIZ_DD_ENTRY *table, void *target, void *preallocated)
{
    if (!viz_is_valid(file))
        return VIZ_INVALID;
    table = resolve_alias(table);
    if (!table || !target)
        return 100;
    if (level > kMaxLevel)
        return viz_read_data_error(file, "viz_read_structure", "nesting too deep at %s", table->name);
    Walk w(file);
    Held held{file};
    w.held = &held;
    for (;;) {
        ReadTrace trace(file, table->name);
        run_table_init(table, file);
        void *rec = target;
        if (is_pointer_record(table)) {
            if (table->size <= 0)
                return 100;
            rec = preallocated;
            preallocated = nullptr;
            if (!rec) {
                rec = table->allocate ? table->allocate(table->size, table, file)
                                      : memmgr_getmem_null(file->memmgr, (size_t)table->size);
                if (!rec) {
                    if (!file->status)
                        file->status = 100;
                    return file->status;
                }
                memset(rec, 0, (size_t)table->size);
            }
            *static_cast<void **>(target) = rec;
        }
        DefaultsCopy defaults{file, table, rec};
        if (table->size > 0)
            apply_defaults(file, table, rec, defaults);
        held.reset(table, rec, defaults.copy);
        if (table->on_read_begin)
            table->on_read_begin(rec, table, file, level);

        while (!file->status && !w.link && viz_read_field_line(file, w.line, level, 0) == 0)
            read_field(w, level, table, rec);
        if (file->status) {
            held.settle_variants();
            return file->status;
        }
        defaults.release();
        held.keep.copy = nullptr;
        if (table->on_read_end)
            table->on_read_end(rec, table, file, level);
        held.settle_variants();

        /* A linked successor follows as a line one level up (or, for lists
        ** so marked, at the level of the fields, where the loop met it). */
        VIZ_DD_ENTRY *link = w.link;
        int link_level = level;
        w.link = nullptr;
        if (!link) {
            link_level = file->level;
            if (link_level != level - 1 || !viz_is_valid(file) || !has_linked_field(table))
                return file->status;
            const char *blank = strchr(file->line, ' ');
            if (!blank)
                return file->status;
            char text[VIZ_LINE_SIZE];
            size_t n = strcspn(blank + 1, "\r\n");
            memcpy(text, blank + 1, n);
            text[n] = '\0';
            int block, index;
            VIZ_DD_ENTRY *variant;
            resolve(file, text, table, &block, &index, &link, &variant, true);
            if (!link || variant || !(link->flags & VIZ_LINKED) || !is_pointer_record(link))
                return file->status;
            if (!viz_get_level_line(file, w.line, link_level))
                return file->status;
        }
        void *slot = viz_field_address(link, file, rec);
        if (!slot)
            return file->status;
        held.replace(link, link); /* a successor a field line gave already */
        if (is_null_text(after_blank(w.line))) {
            *static_cast<void **>(slot) = nullptr;
            return file->status;
        }
        table = link;
        target = slot;
        if (file->level > link_level)
            level = file->level;
    }
}

/* ---- writing ---- */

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

int write_structure(VIZ_FILE *file, int level, VIZ_DD_ENTRY *table, void *record, void *parent)
{
    int result = 0;
    for (;;) {
        table = resolve_alias(table);
        if (!table || (table->flags & VIZ_SKIP_DATA))
            return result;
        bool variant = false;
        if (table->flags & VIZ_VARIANT) {
            if (!record || !table->select)
                return result;
            VIZ_DD_ENTRY *alt = resolve_alias(static_cast<VIZ_DD_ENTRY *>(table->select(record, parent)));
            if (!alt)
                return result;
            set_variant_prefix(file, table->name ? table->name : "");
            /* The alternative lives in the variant field's own storage. */
            if (is_pointer_record(alt))
                record = *static_cast<void **>(record);
            table = alt;
            variant = true;
        }
        run_table_init(table, file);
        if (is_pointer_record(table)) {
            result = put_line(file, level, table, record, VIZ_PUT_POINTER);
            if (!record)
                return result;
        } else {
            result = put_line(file, level, table, variant && type_of(table) != kTypeRecord ? record : nullptr,
                              VIZ_PUT_VALUE);
        }
        if (type_of(table) != kTypeRecord || !record)
            return result;
        if (table->on_write_begin)
            table->on_write_begin(record, table, file, level + 1);

        VIZ_DD_ENTRY *deferred = nullptr;
        void *deferred_slot = nullptr;
        for (int k = 0; k < table->count && table->sub_table; k++) {
            VIZ_DD_ENTRY *raw = &table->sub_table[k];
            if ((raw->flags & VIZ_OBSOLETE) || !raw->name)
                continue;
            if ((raw->flags & VIZ_CONDITIONAL) && (!raw->select || !raw->select(record, nullptr)))
                continue;
            if (deferred)
                dbg_err_crash("viz_write_structure", "LINKLIST PROCESSING ERROR\n");
            VIZ_DD_ENTRY *f = resolve_alias(raw);
            if (!f)
                continue;
            int32_t dims[4] = {0, 0, 0, 0};
            int64_t elements = 1;
            int element_level = level + 1;
            const bool array = is_array(f);
            if (array) {
                field_dims(file, table, f, record, dims);
                if (dims[0] <= 0)
                    continue;
                const int nd = element_dims(f, dims);
                elements = product(dims, nd);
                if (elements <= 0)
                    continue;
                int32_t header[4];
                memcpy(header, dims, sizeof header);
                result = put_line(file, level + 1, f, nullptr, VIZ_PUT_ARRAY, header, nd - 1);
                element_level = level + 2;
            }
            if ((raw->flags | f->flags) & VIZ_SKIP_DATA)
                continue;
            if (!array && k + 1 < table->count && (table->sub_table[k + 1].flags & VIZ_LENGTH_FIELD_ARRAY))
                continue; /* the length field: the array's dimensions carry it */
            if (array && type_of(f) != kTypeRecord && !is_string_pointer_array(f) &&
                (elements > 1 || element_dims(f, dims) > 1)) {
                result = viz_write_array_values(file, element_level, f, record, dims);
                continue;
            }
            for (int64_t i = 0; i < elements; i++) {
                void *addr = array ? element_at(file, f, record, i, dims) : viz_field_address(f, file, record);
                if (!addr)
                    continue;
                if ((f->flags & VIZ_CONDITIONAL) && (f->flags & VIZ_POINTER) && !*static_cast<void **>(addr))
                    continue;
                if (type_of(f) != kTypeRecord) {
                    /* The value texts take an xar's string (flag bits
                    ** VIZ_POINTER and VIZ_XAR) through one more pointer. */
                    void *slot = addr;
                    const bool indirect = (f->flags & VIZ_POINTER) && (f->flags & VIZ_XAR);
                    result =
                        put_line(file, element_level, f, indirect ? static_cast<void *>(&slot) : addr, VIZ_PUT_VALUE);
                } else if ((f->flags & VIZ_LINKED) && f->sub_table == table->sub_table) {
                    deferred = f;
                    deferred_slot = addr;
                } else {
                    void *child = (f->flags & VIZ_POINTER) ? *static_cast<void **>(addr) : addr;
                    result = write_structure(file, element_level, f, child, record);
                }
            }
        }
        if (table->on_write_end)
            table->on_write_end(record, table, file, level + 1);
        if (!deferred)
            return result;
        parent = record;
        record = *static_cast<void **>(deferred_slot);
        table = deferred;
    }
}

struct ReadArgs {
    VIZ_FILE *file;
    int level;
    VIZ_DD_ENTRY *table;
    void *target;
    const char *name;
    void *preallocated;
};

int guarded_body(void *arg)
{
    auto *a = static_cast<ReadArgs *>(arg);
    if (int refused = refuse(a->file, a->name))
        return refused;
    return viz_read_structure(a->file, a->level, a->table, a->target, a->preallocated);
}

} // namespace

int viz_writestruct(VIZ_FILE *file, int level, VIZ_DD_ENTRY *table, void *record, void *parent)
{
    if (!viz_is_valid(file))
        return VIZ_INVALID;
    if (!table)
        return 100;
    if (int refused = refuse(file, "viz_writestruct"))
        return refused;
    const bool outermost = !file->in_struct_write;
    file->in_struct_write = 1;
    const int rc = viz_write_structure(file, level, table, record, parent);
    if (outermost)
        file->in_struct_write = 0;
    file->struct_written = 1;
    return rc;
}

int viz_readstruct(VIZ_FILE *file, int level, VIZ_DD_ENTRY *table, void *target)
{
    ReadArgs a{file, level, table, target, "viz_readstruct", nullptr};
    if (!viz_is_valid(file))
        return VIZ_INVALID;
    return viz_guarded_read(guarded_body, &a);
}

int viz_readstruct_toplevel(VIZ_FILE *file, int level, VIZ_DD_ENTRY *table, void **target)
{
    ReadArgs a{file, level, table, target, "viz_readstruct_toplevel", nullptr};
    if (!viz_is_valid(file))
        return VIZ_INVALID;
    void *block = nullptr;
    if (viz_preallocated_record(&block) && block)
        a.preallocated = block;
    return viz_guarded_read(guarded_body, &a);
}

int viz_write_structure(VIZ_FILE *file, int level, VIZ_DD_ENTRY *table, void *record, void *parent)
{
    if (!viz_is_valid(file))
        return VIZ_INVALID;
    if (int refused = refuse(file, "viz_write_structure"))
        return refused;
    if (compact(file) && level == 0)
        viz_next_generation(VIZ_GEN_WRITE);
    return write_structure(file, level, table, record, parent);
}

int viz_read_structure(VIZ_FILE *file, int level, VIZ_DD_ENTRY *table, void *target, void *preallocated)
{
    if (!viz_is_valid(file))
        return VIZ_INVALID;
    if (int refused = refuse(file, "viz_read_structure"))
        return refused;
    if (!compact(file) && !file->field_chunks[0])
        viz_register_field_name(file, 0, "");
    if (level == 1)
        viz_next_generation(VIZ_GEN_READ);
    read_structure(file, level, table, target, preallocated);
    return file->status;
}

int viz_get_entry_and_name(VIZ_FILE *file, const char *line, VIZ_DD_ENTRY *table, int *block, int *index,
                           VIZ_DD_ENTRY **entry, VIZ_DD_ENTRY **variant_entry)
{
    int b = 0, i = 0;
    VIZ_DD_ENTRY *e = nullptr, *v = nullptr;
    int rc = 0;
    if (viz_is_valid(file) && line && table)
        rc = resolve(file, line, table, &b, &i, &e, &v, false);
    if (block)
        *block = b;
    if (index)
        *index = i;
    if (entry)
        *entry = e;
    if (variant_entry)
        *variant_entry = v;
    return rc;
}

int viz_read_field_line(VIZ_FILE *file, char *line, int level, int first)
{
    (void)first;
    if (!viz_is_valid(file) || !line || file->level < level)
        return 4;
    return viz_get_level_line(file, line, level) ? 0 : 4;
}

int viz_line_names_field(VIZ_FILE *file, const char *line, const char *name)
{
    if (!viz_is_valid(file) || !line || !name)
        return 0;
    if (compact(file)) {
        int number = 0;
        const char *rest = nullptr;
        if (slot_number(line, &number, &rest) <= 0)
            return 0;
        viz_field_slot *slot = viz_field_name_slot(file, number);
        return slot && strcmp(slot->name, name) == 0 ? 1 : 0;
    }
    const size_t n = strcspn(line, " ");
    return strlen(name) == n && strncmp(line, name, n) == 0 ? 1 : 0;
}

int viz_copy_after_blank(char *buffer, const char *line)
{
    if (!buffer || !line)
        return 0;
    const char *blank = strchr(line, ' ');
    if (!blank) {
        buffer[0] = '\0';
        return 0;
    }
    memmove(buffer, blank + 1, strlen(blank + 1) + 1);
    return 1;
}

viz_toc_level_fn viz_set_toc_level_hook(viz_toc_level_fn hook) { return g_toc_level_hook.exchange(hook); }
