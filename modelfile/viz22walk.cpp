/*
** The compact binary walk of the structure codec. The tables, callbacks,
** defaults, variants, conditional fields, array rules and linked lists are
** those of the text walks (vizwalk.h); what differs is the framing. Each
** field is introduced by a header: an optional declarator (a field's name
** and value type, the first time it is met in a structure), an optional pop
** count (how many levels the stream climbs before the field), an optional
** field number, and for arrays an optional dimension change. After a field
** the stream's field table predicts the number and the pop count of the
** field that follows; whatever was predicted correctly is left out, so a
** field that follows as it did last time costs nothing but its data.
**
** Invariants: writer and reader keep the same depth counter. A record (a
** code byte 0xE2 or 0xE3) adds one level, an array header one more for its
** elements; a value array gives that level back after its values. A
** header's pop count is the depth minus the field's level, and applying it
** sets the depth to that level. The field table, the counter and the depth
** restart with every top-level structure, so each carries its own
** declarators.
**
** Everything read is checked before use: field numbers against those
** declared, declared types against the table, counts and dimensions in 64
** bits against the per-array limit before anything is allocated, every
** byte against the end of the readable data. A failed check is a data
** error, which ends the read with 26.
*/
#include <cstdio>
#include <cstring>

#include "basictk/rtlcore/har.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "modelfile/viz22.h"
#include "modelfile/vizbuffer.h"
#include "modelfile/vizfieldname.h"
#include "modelfile/vizputfield.h"
#include "modelfile/vizstruct.h"
#include "modelfile/vizwalk.h"

namespace {

using namespace viz_walk;

constexpr int kFieldGrowth = 20;
/* A declarator's prefix (the variant name) and name as the stream holds them. */
constexpr int kDeclaredNameSize = 256;
constexpr int kNoByte = -1;
constexpr const char *kReader = "viz22_read_struct";

/* Codes no item begins with. */
bool unassigned(int b) { return b == 0xE9 || b == 0xEF || b >= 0xFD; }

/* ---- the stream's field table ---- */

viz22_field_rec *field_rec(VIZ_FILE *f, int number)
{
    if (number < 0 || number >= xar_count(&f->v22_fields))
        return nullptr;
    return static_cast<viz22_field_rec *>(f->v22_fields) + number;
}

/* Field numbers a structure may declare: one record each in the table. */
int max_fields()
{
    const int n = xar_max_count_get((int)sizeof(viz22_field_rec));
    return n < VIZ_FIELD_SLOTS ? n - 1 : VIZ_FIELD_SLOTS - 1;
}

/* One zeroed record (number 0, the start) predicting field 1 at pop 0. */
void reset_fields(VIZ_FILE *f)
{
    if (!f->v22_fields)
        f->v22_fields = memmgr_xar_alloc(f->memmgr, 1, (int)sizeof(viz22_field_rec), kFieldGrowth);
    else
        xar_resize(&f->v22_fields, 1);
    if (viz22_field_rec *r = field_rec(f, 0)) {
        memset(r, 0, sizeof *r);
        r->next_number = 1;
    }
    f->v22_field_count = 0;
    f->v22_field = 0;
    f->v22_predict = 0;
    f->v22_depth = 0;
    f->v22_header_read = 0;
    f->v22_header_pop = 0;
}

/* The record of a new field number (records up to it appended zeroed). */
viz22_field_rec *add_field(VIZ_FILE *f, int number)
{
    while (f->v22_fields && xar_count(&f->v22_fields) <= number)
        if (!xar_extend(&f->v22_fields, 1))
            return nullptr;
    return field_rec(f, number);
}

/* The record holding the current prediction; record 0 when the position
** was lost (never past the table). */
viz22_field_rec *prediction(VIZ_FILE *f)
{
    viz22_field_rec *r = field_rec(f, f->v22_predict);
    return r ? r : field_rec(f, 0);
}

bool global_check_on(const VIZ_FILE *f) { return f->global_field_check && !run_mode_is_off(); }

void check_global(VIZ_FILE *f, const VIZ_DD_ENTRY *e, int from_reader)
{
    if ((e->flags & VIZ_GLOBAL) && global_check_on(f))
        viz_report_data_error(from_reader, from_reader ? kReader : "viz22_write_structure",
                              "unauthorized VIZ_GLOBAL %s", e->name ? e->name : "");
}

/* Value fields held through a pointer have an encoding only for strings. */
bool has_encoding(const VIZ_DD_ENTRY *e)
{
    return type_of(e) == kTypeRecord || !(e->flags & VIZ_POINTER) || is_string_type(type_of(e));
}

/* The string capacity of a single value: a by-value string's first
** dimension (at least 1, so a table without one never overruns). */
int value_capacity(const VIZ_DD_ENTRY *e)
{
    if (!is_string_type(type_of(e)) || (e->flags & VIZ_POINTER))
        return 0;
    return e->dims[0] > 0 ? e->dims[0] : 1;
}

/* ---- writing ---- */

void set_write_limit(VIZ_FILE *f)
{
    f->v22_limit = f->buffer + (f->buf_capacity >= VIZ22_VALUE_MAX ? f->buf_capacity - VIZ22_VALUE_MAX : 0);
}

/* Takes the fill from the cursor and writes the buffer out. */
void flush_out(VIZ_FILE *f, int write_through)
{
    f->buf_index = (int)(f->cursor - f->buffer);
    f->flags |= VIZ_FL_DIRTY;
    viz_flush_buffer(f, write_through);
    if (!f->cursor)
        f->cursor = f->buffer + f->buf_index;
    set_write_limit(f);
}

void put_byte(VIZ_FILE *f, uint8_t b) { *f->cursor++ = (char)b; }

void put_dims(VIZ_FILE *f, int number, const int32_t *dims, int count)
{
    viz22_field_rec *r = field_rec(f, number);
    if (!r)
        return;
    viz22_dims_record next{};
    for (int i = 0; i < count && i < 4; i++)
        next.dims[i] = dims[i];
    next.count = count;
    viz22_write_change_array(&f->cursor, &r->dims, &next);
}

/* Calls run(first, count) for the contiguous runs of the first elements of
** a chunked array field, chunk by chunk, while it answers true; the
** elements covered. */
template <class Run> int64_t har_runs(VIZ_FILE *f, VIZ_DD_ENTRY *e, void *record, int64_t elements, Run run)
{
    void *var = viz_field_address(e, f, record);
    const int per_chunk = xar_max_count_get(viz_element_size(e));
    int64_t i = 0;
    while (var && per_chunk > 0 && i < elements) {
        int chunk = 0, offset = 0;
        void *at = har_access(var, (int)i, &chunk, &offset);
        if (!at)
            break;
        const int64_t n = per_chunk - offset < elements - i ? per_chunk - offset : elements - i;
        i += n;
        if (!run(at, n))
            break;
    }
    return i;
}

/* The values of a value array field, in runs of contiguous elements (a
** chunked array chunk by chunk). */
void write_values(VIZ_FILE *f, VIZ_DD_ENTRY *e, void *record, const int32_t *dims, int64_t elements)
{
    const int nd = element_dims(e, dims);
    const int capacity = is_char_array(e) ? dims[nd] : 0;
    if (e->flags & VIZ_HAR) {
        har_runs(f, e, record, elements, [&](void *at, int64_t run) {
            viz22_write_data(f, at, e->flags, run, capacity);
            return true;
        });
        return;
    }
    char *first = static_cast<char *>(element_at(f, e, record, 0, dims));
    const int64_t step = (e->flags & VIZ_POINTER) ? (int64_t)sizeof(void *)
                                                  : (int64_t)viz_element_size(e) * (capacity > 0 ? capacity : 1);
    if (first && element_at(f, e, record, elements - 1, dims) == first + (elements - 1) * step) {
        viz22_write_data(f, first, e->flags, elements, capacity);
        return;
    }
    /* Storage shorter than the record says: zeroes stand in, so the count
    ** the header gives stays true. */
    static const char zero[16] = {};
    for (int64_t i = 0; i < elements; i++) {
        const void *at = element_at(f, e, record, i, dims);
        viz22_write_data(f, at ? at : zero, e->flags, 1, capacity);
    }
}

int write_structure(VIZ_FILE *f, int level, VIZ_DD_ENTRY *table, void *record, void *parent)
{
    int result = 0;
    for (;;) {
        bool variant = false;
        if (VIZ_DD_ENTRY *named = resolve_alias(table))
            check_global(f, named, 0);
        table = writer_table(f, table, &record, parent, &variant);
        if (!table)
            return result;
        run_table_init(table, f);
        const int number = viz22_write_field_header(f, level, table);
        put_dims(f, number, nullptr, 0);
        if (type_of(table) != kTypeRecord) {
            /* A variant's alternative of value type: its value alone. */
            if (record && has_encoding(table))
                result = viz22_write_data(f, record, table->flags, 1, value_capacity(table));
            return result;
        }
        if (is_pointer_record(table) && !record) {
            put_byte(f, VIZ22C_NULL_PTR);
            return result;
        }
        put_byte(f, is_pointer_record(table) ? VIZ22C_POINTER : VIZ22C_STRUCT);
        f->v22_depth++;
        if (!record)
            return result;
        if (table->on_write_begin)
            table->on_write_begin(record, table, f, level + 1);

        VIZ_DD_ENTRY *deferred = nullptr;
        void *deferred_slot = nullptr;
        VIZ_DD_ENTRY *raw = nullptr;
        for (int k = 0;
             VIZ_DD_ENTRY *e = next_written_field(table, record, &k, &raw, deferred, "viz22_write_structure"); k++) {
            check_global(f, e, 0);
            const bool array = is_array(e);
            const bool value = type_of(e) != kTypeRecord;
            const bool skip_data = ((raw->flags | e->flags) & VIZ_SKIP_DATA) != 0;
            if ((!array && is_length_field(table, k)) || (value && skip_data) || !has_encoding(e))
                continue;
            int32_t dims[4];
            const int64_t elements = written_elements(f, table, e, record, dims);
            if (elements <= 0)
                continue;
            int element_level = level + 1;
            if (array) {
                const int nd = element_dims(e, dims);
                put_dims(f, viz22_write_field_header(f, level + 1, e), dims, nd);
                element_level = level + 2;
                f->v22_depth++;
            }
            if (skip_data)
                continue;
            if (value) {
                if (!array) {
                    void *at = viz_field_address(e, f, record);
                    if (!at)
                        continue;
                    viz22_write_field_header(f, level + 1, e);
                    result = viz22_write_data(f, at, e->flags, 1, value_capacity(e));
                } else {
                    write_values(f, e, record, dims, elements);
                    result = 1;
                    f->v22_depth--;
                }
                continue;
            }
            each_record_element(f, table, e, record, dims, elements, &deferred, &deferred_slot,
                                [&](void *child) { result = write_structure(f, element_level, e, child, record); });
        }
        if (table->on_write_end)
            table->on_write_end(record, table, f, level + 1);
        if (!deferred)
            return result;
        parent = record;
        record = *static_cast<void **>(deferred_slot);
        table = deferred;
    }
}

/* ---- reading ---- */

int data_error(VIZ_FILE *f, const char *name, const char *text)
{
    viz_readstruct_crash_wrapper(name, text);
    if (!f->status)
        f->status = VIZ_DATA_ERROR;
    return VIZ_DATA_ERROR;
}

int data_error2(VIZ_FILE *f, const char *format, const char *a, const char *b)
{
    char text[160];
    snprintf(text, sizeof text, format, a ? a : "", b ? b : "");
    return data_error(f, kReader, text);
}

/* Refills when the cursor has reached the mark, so that a whole header
** or value lies ahead. */
void refill(VIZ_FILE *f)
{
    if (f->cursor && f->refill_mark && f->cursor >= f->refill_mark)
        viz22_fill_buffer(f);
}

/* The next byte without taking it; kNoByte at the end of the data. */
int peek(VIZ_FILE *f)
{
    const char *end = viz22_read_end(f);
    return f->cursor && end && f->cursor < end ? (uint8_t)*f->cursor : kNoByte;
}

/* The next byte, taken; a data error at the end of the data. */
int take(VIZ_FILE *f)
{
    const int b = peek(f);
    if (b == kNoByte)
        return data_error(f, kReader, "unexpected end of data"), kNoByte;
    f->cursor++;
    return b;
}

/* The level of the field whose header was read. */
int64_t header_level(const VIZ_FILE *f) { return (int64_t)f->v22_depth - f->v22_header_pop; }

/* Whether the header's field number was declared in this structure. A
** header may name anything while it only ends a record; a field that is
** read or skipped must have been declared. */
bool declared(VIZ_FILE *f)
{
    if (f->v22_field > 0 && f->v22_field <= f->v22_field_count && field_rec(f, f->v22_field))
        return true;
    data_error(f, kReader, "undeclared field number");
    return false;
}

/* Moves the depth and the prediction to the header's field. */
bool apply_header(VIZ_FILE *f)
{
    if (!declared(f))
        return false;
    f->v22_depth = (int32_t)header_level(f);
    f->v22_predict = f->v22_field;
    f->v22_header_read = 0;
    return true;
}

/* A dimension change when one follows. */
void read_dims_change(VIZ_FILE *f, int number)
{
    const int b = peek(f);
    if (b < VIZ22C_DIMS_1 || b == kNoByte)
        return;
    if (b > VIZ22C_DIMS_LEAD)
        return (void)data_error(f, "viz22_read_arr_change", "unassigned code");
    viz22_field_rec *r = field_rec(f, number);
    viz22_read_arr_change(&f->cursor, viz22_read_end(f), &r->dims);
    for (int i = 0; i < r->dims.count; i++)
        if (r->dims.dims[i] < 0)
            return (void)data_error(f, "viz22_read_arr_change", "negative dimension");
}

const viz22_dims_record &field_dims_of(VIZ_FILE *f, int number) { return field_rec(f, number)->dims; }

/* The product of a field's dimensions as read, within what any array may
** hold; -1 after a data error. */
int64_t counted_elements(VIZ_FILE *f, const viz22_dims_record &d)
{
    int32_t dims[4] = {0, 0, 0, 0};
    for (int i = 0; i < d.count && i < 4; i++)
        dims[i] = d.dims[i];
    const int64_t n = product(dims, d.count);
    if (n < 0 || n > VIZ_MAX_ARRAY_BYTES)
        return data_error(f, kReader, "array too large"), -1;
    return n;
}

/* A record's code byte after its header: 0xE1, 0xE2 or 0xE3 (an 0xFB
** before it resets the field's dimensions). */
int record_code(VIZ_FILE *f, int number)
{
    if (peek(f) == VIZ22C_DIMS_NONE)
        read_dims_change(f, number);
    const int b = take(f);
    if (f->status)
        return kNoByte;
    if (b != VIZ22C_NULL_PTR && b != VIZ22C_STRUCT && b != VIZ22C_POINTER)
        return data_error(f, kReader, "unexpected struct/ptr type"), kNoByte;
    return b;
}

/* The code byte of record field e after its applied header: 0xE2 or 0xE3
** to read on, kNoByte when done (a null pointer stored at addr, or a data
** error). */
int open_record(VIZ_FILE *f, int number, VIZ_DD_ENTRY *e, void *addr)
{
    const int code = record_code(f, number);
    if (f->status)
        return kNoByte;
    if (code != VIZ22C_NULL_PTR)
        return code;
    if (!(e->flags & VIZ_POINTER))
        return data_error(f, kReader, "unexpected VIZ22C_NULL_PTR"), kNoByte;
    if (addr)
        clear_slot(addr);
    return kNoByte;
}

int skip_field(VIZ_FILE *f, int level, int first);

/* Skips the content of a record whose code byte was taken. */
void skip_record(VIZ_FILE *f, int code, int64_t level)
{
    if (code == VIZ22C_NULL_PTR)
        return;
    f->v22_depth++;
    skip_field(f, (int)level + 1, 0);
}

int skip_field(VIZ_FILE *f, int level, int first)
{
    if (level > kMaxLevel)
        return data_error(f, kReader, "nesting too deep");
    int limit = level;
    while (!f->status) {
        refill(f);
        const int number = viz22_read_field_header(f);
        if (f->status || header_level(f) < limit)
            break;
        const int64_t at = header_level(f);
        if (!apply_header(f))
            break;
        read_dims_change(f, number);
        if (f->status)
            break;
        const viz22_field_rec *r = field_rec(f, number);
        const int type = r->type;
        const viz22_dims_record dims = r->dims;
        if (dims.count == 0) {
            if (type == kTypeRecord)
                skip_record(f, record_code(f, number), at);
            else
                viz22_skip_data(f, (uint32_t)type, 1);
        } else {
            const int64_t n = counted_elements(f, dims);
            if (n < 0)
                break;
            if (type != kTypeRecord) {
                viz22_skip_data(f, (uint32_t)type, n);
            } else {
                f->v22_depth++;
                for (int64_t i = 0; i < n && !f->status; i++) {
                    refill(f);
                    const int element = viz22_read_field_header(f);
                    if (f->status || header_level(f) < at + 1 || !apply_header(f))
                        break;
                    skip_record(f, record_code(f, element), at + 1);
                }
            }
        }
        if (first)
            limit = level + 1;
    }
    return f->status;
}

/* An entry that holds nothing to read into. */
bool is_placeholder(const VIZ_DD_ENTRY *e)
{
    return type_of(e) == kTypeRecord && !(e->flags & VIZ_VARIANT) && (!e->sub_table || e->count <= 0);
}

int read_struct(VIZ_FILE *f, int level, VIZ_DD_ENTRY *table, void *target, void *preallocated);

void value_callback(VIZ_FILE *f, VIZ_DD_ENTRY *e, void *at, void *rec, VIZ_DD_ENTRY *table, int level)
{
    if ((e->flags & VIZ_VALUE_CALLBACK) && e->on_read_end)
        reinterpret_cast<viz_dd_value_fn>(reinterpret_cast<void (*)()>(e->on_read_end))(at, rec, e, table, f, level);
}

void variant_end(VIZ_FILE *f, VIZ_DD_ENTRY *variant, VIZ_DD_ENTRY *e, void *addr, int level)
{
    if (f->status || !variant || !variant->on_read_end || !addr)
        return;
    void *record = (e->flags & VIZ_POINTER) ? *static_cast<void **>(addr) : addr;
    variant->on_read_end(record, variant, f, level);
}

/* The values of a value array field into its storage. */
void read_values(VIZ_FILE *f, VIZ_DD_ENTRY *e, void *rec, const int32_t *dims, int64_t elements)
{
    const int nd = element_dims(e, dims);
    const int capacity = is_char_array(e) ? dims[nd] : 0;
    if (e->flags & VIZ_HAR) {
        const void *source = nullptr;
        int64_t pending = 0;
        const int64_t done = har_runs(f, e, rec, elements, [&](void *at, int64_t run) {
            viz22_read_data(f, e->flags, at, run, capacity, &source, &pending);
            return !f->status;
        });
        if (f->status)
            return;
        if (done < elements)
            return (void)data_error(f, kReader, "array storage too short");
        if (pending > 0)
            data_error(f, kReader, "repeat run beyond the array");
        return;
    }
    char *first = static_cast<char *>(element_at(f, e, rec, 0, dims));
    const int64_t step = (e->flags & VIZ_POINTER) ? (int64_t)sizeof(void *)
                                                  : (int64_t)viz_element_size(e) * (capacity > 0 ? capacity : 1);
    if (!first || element_at(f, e, rec, elements - 1, dims) != first + (elements - 1) * step)
        return (void)data_error(f, kReader, "array storage too short");
    viz22_read_data(f, e->flags, first, elements, capacity, nullptr, nullptr);
}

/* The elements of a record array field, each behind a header of its own. */
void read_records(VIZ_FILE *f, int level, VIZ_DD_ENTRY *table, VIZ_DD_ENTRY *e, void *rec, const int32_t *dims,
                  int64_t elements)
{
    f->v22_depth++;
    for (int64_t i = 0; i < elements && !f->status; i++) {
        refill(f);
        const int number = viz22_read_field_header(f);
        if (f->status || header_level(f) < level + 1)
            return;
        int block, index;
        VIZ_DD_ENTRY *entry = nullptr, *variant = nullptr;
        viz22_get_entry(f, table, &block, &index, &entry, &variant);
        if (!apply_header(f))
            return;
        void *addr = element_at(f, e, rec, i, dims);
        const int code = open_record(f, number, e, addr);
        if (f->status)
            return;
        if (code == kNoByte)
            continue;
        if (!addr) {
            skip_record(f, code, level + 1);
            continue;
        }
        f->v22_depth++;
        read_struct(f, level + 2, e, addr, nullptr);
        variant_end(f, variant, e, addr, level);
    }
}

/* An array field whose header was applied: its count, storage and elements. */
void read_array(VIZ_FILE *f, int level, VIZ_DD_ENTRY *table, VIZ_DD_ENTRY *e, void *rec, int number, Held &held)
{
    const viz22_dims_record &d = field_dims_of(f, number);
    int32_t dims[4] = {0, 0, 0, 0};
    const int n = d.count;
    for (int i = 0; i < n && i < 4; i++)
        dims[i] = d.dims[i];
    const bool dynamic = is_dynamic(e);
    int64_t count;
    if (n > 0) {
        if (is_char_array(e)) {
            if (n >= 4)
                return (void)data_error2(f, "too many dimensions of %s", e->name, nullptr);
            dims[n] = entry_capacity(e);
        }
        if (dynamic) {
            count = dims[0];
            if (count == 0)
                return (void)data_error(f, kReader, "thought this was an array...");
        } else if (e->flags & (VIZ_ALLOC_FIXED | VIZ_ALLOC_VIRTUAL)) {
            count = viz_get_virtual_length(f, table, e, rec);
        } else {
            count = product(dims, element_dims(e, dims));
        }
    } else {
        field_dims(f, table, e, rec, dims);
        count = viz_get_virtual_length(f, table, e, rec);
        if (!(e->flags & (VIZ_ALLOC_FIXED | VIZ_ALLOC_VIRTUAL)))
            count = product(dims, element_dims(e, dims));
    }
    if (dynamic && type_of(e) == kTypeRecord && n >= 2)
        return (void)data_error2(f, "dual-dim x-h array %s - %s", table->name, e->name);
    const int64_t elements = prepare_array(f, table, e, rec, dims, count, true, &held, kReader, e->name);
    if (elements <= 0)
        return;
    if (type_of(e) != kTypeRecord) {
        read_values(f, e, rec, dims, elements);
        if (!f->status)
            value_callback(f, e, viz_field_address(e, f, rec), rec, table, level);
        return;
    }
    read_records(f, level, table, e, rec, dims, elements);
}

/* One field of record rec whose header was read (not yet applied). */
void read_field(VIZ_FILE *f, int level, VIZ_DD_ENTRY *table, void *rec, Held &held, bool &trace_unknown)
{
    const int number = f->v22_field;
    if (!declared(f))
        return;
    int block, index;
    VIZ_DD_ENTRY *e = nullptr, *variant = nullptr;
    viz22_get_entry(f, table, &block, &index, &e, &variant);
    if (f->status)
        return;
    if (!e) {
        if (trace_unknown && get_run_mode() != 0) {
            viz_field_slot *slot = viz_field_name_slot(f, number);
            trace_unknown = viz_debug_trace(f, slot ? slot->name : "", "-does not exist") != 0;
        }
        skip_field(f, (int)header_level(f), 1);
        return;
    }
    check_global(f, e, 1);
    const bool array = is_array(e);
    if (is_placeholder(e) || (e->flags & VIZ_NO_VIZ22) || field_rec(f, number)->type != type_of(e) ||
        !has_encoding(e) || (variant && array)) {
        skip_field(f, (int)header_level(f), 1);
        return;
    }
    read_dims_change(f, number);
    if (f->status)
        return;
    const int dim_count = field_dims_of(f, number).count;
    void *addr = viz_field_address(variant ? variant : e, f, rec);
    if (!addr || (array && dim_count == 0 && is_dynamic(e)) || (!array && dim_count > 0) ||
        (!array && is_pointer_record(e) && peek(f) == VIZ22C_STRUCT)) {
        skip_field(f, (int)header_level(f), 1);
        return;
    }
    if (!apply_header(f))
        return;
    if (array)
        return read_array(f, level, table, e, rec, number, held);
    if (variant || may_own(e))
        held.replace(variant ? variant : e, e);
    if (type_of(e) != kTypeRecord) {
        if (length_after_its_array(held, table, e)) {
            /* The value is consumed, not taken (length fields are numbers). */
            alignas(8) char scratch[16];
            viz22_read_data(f, e->flags, scratch, 1, 0, nullptr, nullptr);
            viz_debug_trace(f, e->name, "-length after its array, not taken");
            return;
        }
        viz22_read_data(f, e->flags, addr, 1, value_capacity(e), nullptr, nullptr);
        if (!f->status)
            value_callback(f, e, addr, rec, table, level);
        return;
    }
    if (open_record(f, number, e, addr) == kNoByte)
        return;
    f->v22_depth++;
    read_struct(f, level + 1, e, addr, nullptr);
    variant_end(f, variant, e, addr, level);
}

int read_struct(VIZ_FILE *f, int level, VIZ_DD_ENTRY *table, void *target, void *preallocated)
{
    table = resolve_alias(table);
    if (!table || !target)
        return 100;
    if (level > kMaxLevel)
        return data_error2(f, "nesting too deep at %s", table->name, nullptr);
    Held held{f};
    bool trace_unknown = true;
    for (;;) {
        ReadTrace trace(f, table->name);
        check_global(f, table, 1);
        run_table_init(table, f);
        void *rec = record_storage(f, table, target, &preallocated);
        if (!rec)
            return f->status ? f->status : 100;
        DefaultsCopy defaults{f, table, rec};
        if (table->size > 0)
            apply_defaults(f, table, rec, defaults);
        held.reset(table, rec, defaults.copy);
        if (table->on_read_begin)
            table->on_read_begin(rec, table, f, level);

        VIZ_DD_ENTRY *link = nullptr;
        while (!f->status) {
            refill(f);
            viz22_read_field_header(f);
            if (f->status || header_level(f) < level)
                break;
            if (table->flags & VIZ_LIST_SAME_LEVEL) {
                int block, index;
                VIZ_DD_ENTRY *e = nullptr, *variant = nullptr;
                viz22_get_entry(f, table, &block, &index, &e, &variant);
                if (e && !variant && (e->flags & VIZ_LINKED) && is_pointer_record(e) && header_level(f) == level) {
                    link = e;
                    break;
                }
            }
            read_field(f, level, table, rec, held, trace_unknown);
        }
        if (f->status) {
            held.settle_variants();
            return f->status;
        }
        defaults.release();
        held.keep.copy = nullptr;
        if (table->on_read_end)
            table->on_read_end(rec, table, f, level);
        held.settle_variants();

        /* A linked successor follows one level up (or, for lists so marked,
        ** at the level of the fields, where the loop met it). */
        if (!link) {
            if (!has_linked_field(table) || header_level(f) != level - 1)
                return f->status;
            int block, index;
            VIZ_DD_ENTRY *variant = nullptr;
            viz22_get_entry(f, table, &block, &index, &link, &variant);
            if (f->status || !link || variant || !(link->flags & VIZ_LINKED) || !is_pointer_record(link))
                return f->status;
        }
        void *slot = viz_field_address(link, f, rec);
        if (!slot || !apply_header(f))
            return f->status;
        held.replace(link, link); /* a successor a field gave already */
        const int code = take(f);
        if (f->status)
            return f->status;
        if (code == VIZ22C_NULL_PTR) {
            clear_slot(slot);
            return f->status;
        }
        if (code != VIZ22C_POINTER)
            return data_error(f, kReader, "unexpected struct/ptr type for ll");
        f->v22_depth++;
        table = link;
        target = slot;
    }
}

} // namespace

/* ---- the entry points of the walk ---- */

int viz22_write_field_header(VIZ_FILE *file, int level, VIZ_DD_ENTRY *entry)
{
    if (!viz_is_valid(file) || !entry || !file->cursor)
        return 0;
    /* A value written since may have flushed and moved the buffer. */
    set_write_limit(file);
    if (file->cursor > file->v22_limit)
        flush_out(file, 0);
    int number = 0;
    viz22_field_rec *pred = prediction(file);
    if (!viz_field_number(file, entry, &number)) {
        /* A reader keeps no more of a name than its slot: a longer one is
        ** cut here so a header always fits the room the limit leaves. */
        char name[kDeclaredNameSize];
        snprintf(name, sizeof name, "%s", entry->name ? entry->name : "");
        viz22_write_declarator(&file->cursor, type_of(entry), file->variant_prefix, name);
        if (pred)
            pred->next_number = number;
        if (!add_field(file, number))
            dbg_err_crash("viz22_write_field_header", "no room for field %d", number);
        pred = prediction(file);
    }
    file->variant_prefix[0] = '\0';
    const int32_t pops = file->v22_depth - level;
    if (pred && pred->next_pop != pops) {
        viz22_write_pops(&file->cursor, (uint32_t)pops);
        pred->next_pop = pops;
    }
    if (pred && pred->next_number != number) {
        put_byte(file, VIZ22C_FIELD);
        viz22_write_unsigned_int(&file->cursor, (uint32_t)number);
        pred->next_number = number;
    }
    file->v22_depth = level;
    file->v22_predict = field_rec(file, number) ? number : 0;
    file->v22_field = number;
    file->v22_header_read = 0;
    return number;
}

int viz22_write_structure(VIZ_FILE *file, int level, VIZ_DD_ENTRY *table, void *record, void *parent)
{
    if (!viz_is_valid(file))
        return VIZ_INVALID;
    if (!file->buffer || !file->cursor)
        return 100;
    return write_structure(file, level, table, record, parent);
}

int viz22_read_field_header(VIZ_FILE *file)
{
    if (!viz_is_valid(file))
        return 0;
    if (file->v22_header_read)
        return file->v22_field;
    const char *end = viz22_read_end(file);
    viz22_field_rec *pred = prediction(file);
    if (!pred || peek(file) == kNoByte)
        return data_error(file, kReader, "unexpected end of data"), 0;
    int b = peek(file);
    if (b == VIZ22C_DECLARATOR) {
        char name[kDeclaredNameSize];
        const int type = viz22_read_declarator(&file->cursor, end, name, (int)sizeof name);
        if (file->status)
            return 0;
        if (!name[0] || type < 0 || type >= VIZ22_TYPE_ROWS)
            return data_error(file, "viz22_read_declarator", "bad declarator"), 0;
        if (file->v22_field_count >= max_fields())
            return data_error(file, kReader, "too many fields"), 0;
        const int number = ++file->v22_field_count;
        viz22_field_rec *r = add_field(file, number);
        if (!r)
            return data_error(file, kReader, "no room for the field table"), 0;
        r->type = type;
        viz_register_field_name(file, number, name);
        pred = prediction(file);
        pred->next_number = number;
        b = peek(file);
    }
    if (unassigned(b))
        return data_error(file, kReader, "Illegal VIZ22C in a field header"), 0;
    if (b >= VIZ22C_POP_0 && b <= VIZ22C_POP) {
        uint32_t pops = 0;
        viz22_read_pops(&file->cursor, end, &pops);
        if (file->status)
            return 0;
        pred->next_pop = pops > (uint32_t)INT32_MAX ? INT32_MAX : (int32_t)pops;
        b = peek(file);
    }
    if (unassigned(b))
        return data_error(file, kReader, "Illegal VIZ22C in a field header"), 0;
    if (b == VIZ22C_FIELD) {
        file->cursor++;
        const uint32_t number = viz22_read_unsigned_int(&file->cursor, end);
        if (file->status)
            return 0;
        pred->next_number = number > (uint32_t)INT32_MAX ? 0 : (int32_t)number;
    }
    file->v22_field = pred->next_number;
    file->v22_header_pop = pred->next_pop;
    file->v22_header_read = 1;
    return file->v22_field;
}

int viz22_get_entry(VIZ_FILE *file, VIZ_DD_ENTRY *table, int *block, int *index, VIZ_DD_ENTRY **entry,
                    VIZ_DD_ENTRY **variant_entry)
{
    int b = 0, i = 0, rc = 0;
    VIZ_DD_ENTRY *e = nullptr, *v = nullptr;
    if (viz_is_valid(file) && table) {
        const int number = viz22_read_field_header(file);
        viz_field_slot *slot =
            number > 0 && number <= file->v22_field_count ? viz_field_name_slot(file, number) : nullptr;
        if (slot) {
            b = number / VIZ_FIELD_CHUNK_SIZE;
            i = number % VIZ_FIELD_CHUNK_SIZE;
            rc = resolve_slot(slot, table, file, true, &e, &v);
        }
    }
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

int viz22_skip_field(VIZ_FILE *file, int level, int first)
{
    if (!viz_is_valid(file))
        return VIZ_INVALID;
    return skip_field(file, level, first);
}

int viz22_read_struct(VIZ_FILE *file, int level, VIZ_DD_ENTRY *table, void *target, void *preallocated)
{
    if (!viz_is_valid(file))
        return VIZ_INVALID;
    read_struct(file, level, table, target, preallocated);
    return file->status;
}

int viz22_value_size(uint32_t flags)
{
    if (flags & VIZ_POINTER)
        return (int)sizeof(void *);
    switch (flags & VIZ_DD_TYPE_MASK) {
    case 2: return 8;
    case 4:
    case 7: return 1;
    case 5:
    case 8: return 2;
    case 1:
    case 6:
    case 9: return 4;
    default: return 0;
    }
}

/* ---- set-up of a structure (viz_writestruct, viz_readstruct) ---- */

int viz22_write_top(VIZ_FILE *file, int level, VIZ_DD_ENTRY *table, void *record, void *parent, int outermost)
{
    if (!file->buffer)
        return 100;
    viz_begin_write(file);
    if (!file->cursor)
        file->cursor = file->buffer + file->buf_index;
    viz_next_generation(VIZ_GEN_WRITE);
    viz_take_field_count(file);
    const int32_t open_depth = file->v22_depth;
    reset_fields(file);
    if (!file->v22_fields)
        return 100;
    /* At depth 0 nothing is written: a reader expects the declarator first. */
    if (open_depth > 0)
        viz22_write_pops(&file->cursor, (uint32_t)open_depth);
    set_write_limit(file);
    const int rc = write_structure(file, level, table, record, parent);
    set_write_limit(file);
    if (file->cursor > file->v22_limit)
        flush_out(file, 0); /* the last value may have filled the buffer */
    viz22_write_pops(&file->cursor, (uint32_t)file->v22_depth);
    file->v22_depth = 0;
    flush_out(file, outermost);
    return rc;
}

int viz22_read_top(VIZ_FILE *file, int level, VIZ_DD_ENTRY *table, void *target, void *preallocated)
{
    if (!file->buffer)
        return 100;
    if (!file->cursor)
        file->cursor = file->buffer + file->buf_index;
    viz_next_generation(VIZ_GEN_READ);
    reset_fields(file);
    if (!file->v22_fields)
        return 100;
    refill(file);
    viz22_read_field_header(file);
    if (file->status)
        return file->status;
    const int code = peek(file);
    if (code == kNoByte || unassigned(code))
        return data_error(file, kReader, "no record after the first header");
    if (!declared(file))
        return file->status;
    table = resolve_alias(table);
    if (!table || !target)
        return 100;
    int rc = 0;
    if (code == VIZ22C_NULL_PTR && is_pointer_record(table)) {
        /* A null record is written as such; it reads back as null. */
        file->cursor++;
        *static_cast<void **>(target) = nullptr;
        const int b = peek(file);
        if (b >= VIZ22C_POP_0 && b <= VIZ22C_POP) {
            uint32_t pops = 0;
            viz22_read_pops(&file->cursor, viz22_read_end(file), &pops);
        }
    } else if (code != (is_pointer_record(table) ? VIZ22C_POINTER : VIZ22C_STRUCT)) {
        dbg_order_debug("viz_readstruct", "no VIZ22C_POINTER");
        file->buf_index = (int)(file->cursor - file->buffer);
        return 100;
    } else if (apply_header(file)) {
        file->cursor++;
        file->v22_depth = 1;
        rc = read_struct(file, level, table, target, preallocated);
        /* The writer's last pop count brings the depth back to 0 exactly: a
        ** stream that climbs further ended inside the structure. */
        if (!file->status && file->v22_header_read && header_level(file) < 0)
            data_error(file, kReader, "stream ends inside a structure");
    }
    file->v22_header_read = 0;
    file->buf_index = (int)(file->cursor - file->buffer);
    return file->status ? file->status : rc;
}
