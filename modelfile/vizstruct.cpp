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
** The XML form takes the same walks through the host's cursor
** (vizxmldoc.h): a field line is an element, a record's fields and an
** array's elements are its children, and the values of a value array are
** read and written whole. What comes from the host is checked as a file's
** lines are: names resolve against the table or are skipped, dimensions go
** through the same limits, elements outside an array are refused.
**
** viz_writestruct and viz_readstruct hand sections of the compact binary
** form to their own walk (viz22walk.cpp); the text walks refuse that form
** (100) as they refuse the memory map (26).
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
#include "modelfile/vizwalk.h"
#include "modelfile/vizxmldoc.h"

namespace {

using namespace viz_walk;

constexpr int kNoIdMode = -5264;
constexpr const char *kXarLenName = "viz_xar_len";

std::atomic<viz_toc_level_fn> g_toc_level_hook{nullptr};

bool compact(const VIZ_FILE *f) { return f->body_format == VIZ_BODY_COMPACT; }
bool xml(const VIZ_FILE *f) { return f->body_format == VIZ_BODY_XML; }

const char *after_blank(const char *s) { return viz_after_blank(s); }

bool is_null_text(const char *v) { return viz_is_null_text(v); }

/* One line; with node, in the XML form an element that takes the lines
** after it until popped. */
int put_line(VIZ_FILE *file, int level, VIZ_DD_ENTRY *entry, const void *value, int kind, int32_t *dims = nullptr,
             int count = 0, bool node = false)
{
    int column = 0;
    const int mode = node && xml(file) ? VIZ_ROW_SINGLE_NODE : VIZ_ROW_SINGLE;
    viz_putfield_args a{file, level, entry, value, kind, mode, &column, dims, count};
    return viz_putfield(&a);
}

void close_node(VIZ_FILE *file)
{
    if (xml(file))
        xmldoc_pop_active_node(file);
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
    return resolve_slot(slot, table, file, compact(file), entry, variant_entry);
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

/* Reads an array field whose header line's value is value. */
int read_array(VIZ_FILE *file, int level, VIZ_DD_ENTRY *table, VIZ_DD_ENTRY *f, void *owner, const char *value,
               Held *held)
{
    const char *who = "viz_read_structure";
    int32_t dims[4] = {0, 0, 0, 0};
    const bool dynamic = is_dynamic(f);
    bool provisional = false;
    int64_t count;
    /* The XML form keeps an array's dimensions in the element's length
    ** attribute. */
    if (xml(file) ? xmldoc_get_active_arrlen_attr(file, dims) : viz_parse_index_suffix(value, dims)) {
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
    const int64_t elements = prepare_array(file, table, f, owner, dims, count, file->version >= 28, held, who, value);
    if (elements < 0)
        return file->status;
    if (elements == 0)
        return 0;

    Walk w(file);
    if (type_of(f) != kTypeRecord) {
        if (!line_per_element(file, f, elements)) {
            if (xml(file))
                xmldoc_visit_array_nodes(file, f, dims, level + 1, owner);
            else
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
        if (xml(file))
            xmldoc_reset_act_attr_idx(file);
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
    if (xml(file))
        xmldoc_reset_act_attr_idx(file);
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
        if (w.held && length_after_its_array(*w.held, table, f)) {
            viz_debug_trace(file, f->name, "-length after its array, not taken");
            return 0;
        }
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

/* The XML form's look at what follows a record of table: the element after
** the record's own, at link_level, when it names the list's next record
** (into line, *link its entry); any other stays for the reader of that
** level. */
bool next_link(VIZ_FILE *file, VIZ_DD_ENTRY *table, int link_level, char *line, VIZ_DD_ENTRY **link)
{
    const int status = xmldoc_field_line(file, line, VIZ_LINE_SIZE, link_level, 0);
    if (status != 0) {
        xmldoc_hold(file, link_level, status);
        return false;
    }
    int block, index;
    VIZ_DD_ENTRY *variant;
    resolve(file, line, table, &block, &index, link, &variant, true);
    if (*link && !variant && ((*link)->flags & VIZ_LINKED) && is_pointer_record(*link))
        return true;
    xmldoc_hold(file, link_level, 0);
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
        void *rec = record_storage(file, table, target, &preallocated);
        if (!rec)
            return file->status ? file->status : 100;
        DefaultsCopy defaults{file, table, rec};
        if (table->size > 0)
            apply_defaults(file, table, rec, defaults);
        held.reset(table, rec, defaults.copy);
        if (table->on_read_begin)
            table->on_read_begin(rec, table, file, level);

        /* The XML cursor takes a record's first field from its children. */
        for (int first = 1; !file->status && !w.link && viz_read_field_line(file, w.line, level, first) == 0; first = 0)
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
        if (!link && xml(file)) {
            link_level = level - 1;
            if (!has_linked_field(table) || !next_link(file, table, link_level, w.line, &link))
                return file->status;
        } else if (!link) {
            link_level = file->level;
            if (link_level != level - 1 || !viz_is_valid(file) || !has_linked_field(table))
                return file->status;
            const char *blank = viz_first_blank(file->line);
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
        if (xml(file)) {
            /* The successor's fields are its element's children. */
            level = link_level + 1;
            if (level > kMaxLevel)
                return viz_read_data_error(file, "viz_read_structure", "nesting too deep at %s", table->name);
        } else if (file->level > link_level) {
            level = file->level;
        }
    }
}

/* ---- writing ---- */

int write_structure(VIZ_FILE *file, int level, VIZ_DD_ENTRY *table, void *record, void *parent)
{
    int result = 0;
    for (;;) {
        bool variant = false;
        table = writer_table(file, table, &record, parent, &variant);
        if (!table)
            return result;
        run_table_init(table, file);
        const bool fields = type_of(table) == kTypeRecord && record;
        if (is_pointer_record(table)) {
            result = put_line(file, level, table, record, VIZ_PUT_POINTER, nullptr, 0, fields);
            if (!record)
                return result;
        } else {
            result = put_line(file, level, table, variant && type_of(table) != kTypeRecord ? record : nullptr,
                              VIZ_PUT_VALUE, nullptr, 0, fields);
        }
        if (type_of(table) != kTypeRecord || !record)
            return result;
        if (table->on_write_begin)
            table->on_write_begin(record, table, file, level + 1);

        VIZ_DD_ENTRY *deferred = nullptr;
        void *deferred_slot = nullptr;
        VIZ_DD_ENTRY *raw = nullptr;
        for (int k = 0; VIZ_DD_ENTRY *f = next_written_field(table, record, &k, &raw, deferred, "viz_write_structure");
             k++) {
            int32_t dims[4];
            const int64_t elements = written_elements(file, table, f, record, dims);
            int element_level = level + 1;
            const bool array = is_array(f);
            if (elements <= 0)
                continue;
            if (array) {
                const int nd = element_dims(f, dims);
                int32_t header[4];
                memcpy(header, dims, sizeof header);
                result = put_line(file, level + 1, f, nullptr, VIZ_PUT_ARRAY, header, nd - 1, true);
                element_level = level + 2;
            }
            if ((raw->flags | f->flags) & VIZ_SKIP_DATA) {
                if (array)
                    close_node(file);
                continue;
            }
            if (!array && is_length_field(table, k))
                continue; /* the length field: the array's dimensions carry it */
            if (array && type_of(f) != kTypeRecord && !is_string_pointer_array(f) &&
                (elements > 1 || element_dims(f, dims) > 1 || xml(file))) {
                result = viz_write_array_values(file, element_level, f, record, dims);
                close_node(file);
                continue;
            }
            if (type_of(f) == kTypeRecord) {
                each_record_element(
                    file, table, f, record, dims, elements, &deferred, &deferred_slot,
                    [&](void *child) { result = write_structure(file, element_level, f, child, record); });
            } else {
                for (int64_t i = 0; i < elements; i++) {
                    void *addr = written_element(file, f, record, i, dims);
                    if (!addr)
                        continue;
                    /* The value texts take an xar's string (flag bits
                    ** VIZ_POINTER and VIZ_XAR) through one more pointer. */
                    void *slot = addr;
                    const bool indirect = (f->flags & VIZ_POINTER) && (f->flags & VIZ_XAR);
                    result =
                        put_line(file, element_level, f, indirect ? static_cast<void *>(&slot) : addr, VIZ_PUT_VALUE);
                }
            }
            if (array)
                close_node(file);
        }
        if (table->on_write_end)
            table->on_write_end(record, table, file, level + 1);
        close_node(file);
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
    bool binary_walk; /* compact binary sections go to their own walk (not for the text-only entry) */
};

int guarded_body(void *arg)
{
    auto *a = static_cast<ReadArgs *>(arg);
    if ((a->file->flags & VIZ_FL_BINARY) && a->file->body_format != VIZ_BODY_MEMORY_MAP && a->binary_walk)
        return viz22_read_top(a->file, a->level, a->table, a->target, a->preallocated);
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
    const bool binary = (file->flags & VIZ_FL_BINARY) && file->body_format != VIZ_BODY_MEMORY_MAP;
    if (int refused = binary ? 0 : refuse(file, "viz_writestruct"))
        return refused;
    const bool outermost = !file->in_struct_write;
    file->in_struct_write = 1;
    const int rc = binary ? viz22_write_top(file, level, table, record, parent, outermost)
                          : viz_write_structure(file, level, table, record, parent);
    if (outermost)
        file->in_struct_write = 0;
    file->struct_written = 1;
    return rc;
}

int viz_readstruct(VIZ_FILE *file, int level, VIZ_DD_ENTRY *table, void *target)
{
    ReadArgs a{file, level, table, target, "viz_readstruct", nullptr, true};
    if (!viz_is_valid(file))
        return VIZ_INVALID;
    return viz_guarded_read(guarded_body, &a);
}

int viz_readstruct_toplevel(VIZ_FILE *file, int level, VIZ_DD_ENTRY *table, void **target)
{
    ReadArgs a{file, level, table, target, "viz_readstruct_toplevel", nullptr, false};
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
    check_if_xml_ddt_entry_registered(file, table, level, 0);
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
    check_if_xml_ddt_entry_registered(file, table, level, 1);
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
    if (!viz_is_valid(file) || !line)
        return 4;
    if (xml(file))
        return xmldoc_field_line(file, line, VIZ_LINE_SIZE, level, first);
    if (file->level < level)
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
