/*
** The text field writer. One call writes one field line, or one value of an
** array row; rows keep their state in the handle between calls.
**
** Row state (put_repeat): 0 no row is open; -1 a row is open and no value is
** pending; n > 0 the previous value (put_values[put_toggle ^ 1]) is pending
** with n repeats. A value is written only when the next one differs or the
** row ends, so runs come out as "n*value". The current value is formatted
** into put_values[put_toggle]; taking it as the pending one flips the toggle.
** A value too long for those buffers is formatted into a block of its own and
** written at once, never merged into a run.
**
** In the XML form a field goes to the host's cursor as one element with its
** marks, and every value of a row as an "entry" element of its own: no
** runs, no wrapping, no row state.
**
** Field numbers of the compact text form live for one write generation: in
** the entry itself, or, for a field under a variant prefix (the same entry
** serves several alternatives' names), in the handle's prefix list.
*/
#include "modelfile/vizputfield.h"

#include <cstring>

#include "basictk/rtlcore/memmgr.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrtrace.h"
#include "modelfile/vizbuffer.h"
#include "modelfile/vizddstate.h"
#include "modelfile/vizfieldname.h"
#include "modelfile/vizline.h"
#include "modelfile/viznum.h"
#include "modelfile/viztext.h"
#include "modelfile/vizxmldoc.h"

namespace {

constexpr int kMaxPrefixes = 4096;
constexpr int kPrefixChunk = 100;
constexpr int kNameChunk = 10;
constexpr int kNameRoom = 256; /* of a field name in a definition line or a hook's name */
constexpr int kNarrowEditMax = 4095;
constexpr int kWideEditMax = 2047;
constexpr int kEditBufferSize = 4356;
constexpr int kRowNone = 0;
constexpr int kRowOpenEmpty = -1;

struct name_rec {
    int32_t number;
    int32_t generation;
    char name[VIZ_FIELD_NAME_LEN + 1];
};

struct prefix_rec {
    char prefix[VIZ_VARIANT_PREFIX_SIZE];
    int32_t count;
    int32_t capacity;
    name_rec *names;
};

struct prefix_list {
    int32_t count;
    int32_t capacity;
    prefix_rec *records;
};

/* The hook's copy of a value, with the pointers a pointer field reaches it by.
** Per thread, so that writers on two threads never share it. */
struct edit_area {
    alignas(8) char buffer[kEditBufferSize];
    void *slot;
    void *slot2;
};
thread_local edit_area t_edit;

void *handle_getmem(VIZ_FILE *f, size_t size)
{
    return f->memmgr ? memmgr_getmem_null(f->memmgr, size) : getmem_null(size);
}

/* Grows an array of records of size bytes each to hold capacity + step. */
bool grow(VIZ_FILE *f, void **block, int32_t *capacity, int step, size_t size)
{
    const size_t want = size * size_t(*capacity + step);
    void *p = *block ? relocmem(*block, want) : handle_getmem(f, want);
    if (!p)
        return false;
    *block = p;
    *capacity += step;
    return true;
}

/* Copies at most room - 1 characters of text; gives the length copied. */
int copy_cut(char *to, const char *text, int room)
{
    int n = 0;
    while (n < room - 1 && text[n]) {
        to[n] = text[n];
        n++;
    }
    to[n] = '\0';
    return n;
}

/* A name record's key: the first VIZ_FIELD_NAME_LEN characters, which is
** all that a reader of the file keeps of a name. */
bool same_name(const char *stored, const char *name) { return strncmp(stored, name, VIZ_FIELD_NAME_LEN) == 0; }

/* The name record of (prefix, name), appended when missing; null when the
** list is full or out of memory. */
name_rec *find_name(VIZ_FILE *f, const char *prefix, const char *name, bool *created)
{
    auto *list = static_cast<prefix_list *>(f->prefix_list);
    if (!list) {
        list = static_cast<prefix_list *>(handle_getmem(f, sizeof(prefix_list)));
        if (!list)
            return nullptr;
        memset(list, 0, sizeof *list);
        f->prefix_list = list;
    }
    prefix_rec *p = nullptr;
    for (int i = 0; i < list->count; i++)
        if (strncmp(list->records[i].prefix, prefix, VIZ_VARIANT_PREFIX_SIZE - 1) == 0) {
            p = &list->records[i];
            break;
        }
    if (!p) {
        if (list->count >= kMaxPrefixes) {
            dbg_order_debug("viz_field_number", "more than %d variant prefixes", kMaxPrefixes);
            return nullptr;
        }
        if (list->count == list->capacity &&
            !grow(f, reinterpret_cast<void **>(&list->records), &list->capacity, kPrefixChunk, sizeof(prefix_rec)))
            return nullptr;
        p = &list->records[list->count++];
        memset(p, 0, sizeof *p);
        copy_cut(p->prefix, prefix, VIZ_VARIANT_PREFIX_SIZE);
    }
    for (int i = 0; i < p->count; i++)
        if (same_name(p->names[i].name, name)) {
            *created = false;
            return &p->names[i];
        }
    if (p->count == p->capacity &&
        !grow(f, reinterpret_cast<void **>(&p->names), &p->capacity, kNameChunk, sizeof(name_rec)))
        return nullptr;
    name_rec *r = &p->names[p->count++];
    r->number = 0;
    r->generation = 0;
    if (copy_cut(r->name, name, VIZ_FIELD_NAME_LEN + 1) == VIZ_FIELD_NAME_LEN && name[VIZ_FIELD_NAME_LEN])
        viz_debug_trace(f, "E- name too long : ", name);
    *created = true;
    return r;
}

/* Number and generation words: 1 when they hold a number of the current
** write generation, else they get the next number and 0. */
int take_number(VIZ_FILE *f, int32_t *number, int32_t *generation, bool fresh, int *out)
{
    const int gen = viz_generation(VIZ_GEN_WRITE);
    if (!fresh && *number != 0 && *generation == gen) {
        *out = *number;
        return 1;
    }
    *number = ++f->field_counter;
    *generation = gen;
    *out = *number;
    return 0;
}

/* The variant prefix followed by the name (cut to fit room); its length. */
int prefixed_name(const VIZ_FILE *f, const char *name, char *out, int room)
{
    int n = copy_cut(out, f->variant_prefix, room < VIZ_VARIANT_PREFIX_SIZE ? room : VIZ_VARIANT_PREFIX_SIZE);
    return n + copy_cut(out + n, name ? name : "", room - n);
}

/* The characters of a string field, through its pointers; null when none. */
const void *string_address(const void *value, int flags)
{
    if (!value || !(flags & VIZ_F_POINTER))
        return value;
    const void *p = *static_cast<const void *const *>(value);
    if (p && (flags & VIZ_F_INDIRECT))
        p = *static_cast<const void *const *>(p);
    return p;
}

/* Length of a string of the type, looking at no more than max + 1 characters. */
size_t bounded_length(const void *text, int type, size_t max)
{
    if (type == VIZ_T_STRING)
        return strnlen(static_cast<const char *>(text), max + 1);
    const auto *w = static_cast<const wchar16 *>(text);
    size_t n = 0;
    while (n <= max && w[n])
        n++;
    return n;
}

/* Room a value's text may need (sizing rule of the value texts). */
size_t text_room(const void *value, int flags)
{
    const int type = flags & VIZ_TYPE_MASK;
    if (type != VIZ_T_STRING && type != VIZ_T_WSTRING)
        return VIZ_NUM_TEXT_SIZE;
    const void *p = string_address(value, flags);
    if (!p)
        return VIZ_NUM_TEXT_SIZE;
    const size_t n = type == VIZ_T_STRING ? strlen(static_cast<const char *>(p))
                                          : size_t(vyr_wstrlen(static_cast<const wchar16 *>(p)));
    const size_t room = 4 * n + 1;
    return room < size_t(VIZ_NUM_TEXT_SIZE) ? size_t(VIZ_NUM_TEXT_SIZE) : room;
}

/* The current value of one call: its text and what a row compares. */
struct current_value {
    char *text;
    char *own; /* a block of its own for a text too long for the row buffers */
    int kind;  /* comparison kind: 1 and 11 compare numbers, others texts */
    int32_t number;
    double real;
};

void build_value(const viz_putfield_args *a, current_value *cur)
{
    VIZ_FILE *f = a->file;
    cur->text = f->put_values[f->put_toggle];
    cur->own = nullptr;
    cur->kind = 0;
    cur->number = 0;
    cur->real = 0;
    cur->text[0] = '\0';
    switch (a->kind) {
    case VIZ_PUT_POINTER: strcpy(cur->text, a->value ? "->" : "NULL"); break;
    case VIZ_PUT_NULL:
    case VIZ_PUT_NULL2: strcpy(cur->text, "NULL"); break;
    case VIZ_PUT_DIMS:
    case VIZ_PUT_ARRAY:
    case VIZ_PUT_DIMS2: viz_put_dims(cur->text, a->dims, a->dims ? a->count : -1); break;
    case VIZ_PUT_VALUE: {
        if (!a->value)
            break;
        const void *value = a->value;
        const int flags = a->entry ? int(a->entry->flags) : 0;
        if (f->notify_fn)
            viz_maybe_mod_val(f, a->entry ? a->entry->name : nullptr, flags, &value);
        const size_t room = text_room(value, flags);
        if (room > size_t(VIZ_PUT_VALUE_SIZE)) {
            cur->own = static_cast<char *>(handle_getmem(f, room));
            if (!cur->own) {
                dbg_err_crash("viz_putfield", "no memory for a value of %d bytes", int(room));
                break;
            }
            cur->text = cur->own;
        }
        viz_format(f, cur->text, flags, value, &cur->number, &cur->real, &cur->kind);
        break;
    }
    default: trace_printf("viz_putfield: error- unknown 'VIZ_PUT_' type\n"); break;
    }
}

bool numeric_kind(int kind) { return kind == VIZ_T_INT || kind == VIZ_T_INT11; }

/* The pending value equals the current one. */
bool same_as_pending(const VIZ_FILE *f, const current_value *cur)
{
    if (f->put_repeat <= 0 || cur->own)
        return false;
    if (numeric_kind(cur->kind) || numeric_kind(f->put_prev_kind))
        return cur->kind == f->put_prev_kind && cur->number == f->put_prev_int;
    return strcmp(cur->text, f->put_values[f->put_toggle ^ 1]) == 0;
}

struct row_ctx {
    const viz_putfield_args *a;
    int *column;
    int written;
};

/* One item of a row: the text, or "count*text". */
void put_item(row_ctx *r, const char *text, int count, bool last)
{
    VIZ_FILE *f = r->a->file;
    char item[VIZ_PUT_VALUE_SIZE + 16];
    const char *out = text;
    int n;
    if (count > 1) {
        n = viz_format_int(item, count);
        item[n++] = '*';
        n += copy_cut(item + n, text, int(sizeof item) - n);
        out = item;
    } else {
        n = int(strlen(text));
    }
    *r->column += n + 1;
    int piece;
    if (f->put_first)
        piece = last ? VIZ_PIECE_TEXT_END : VIZ_PIECE_TEXT;
    else
        piece = last ? VIZ_PIECE_LAST : VIZ_PIECE_NEXT;
    f->put_first = 0;
    const int w = viz_putfield_piece(f, out, r->a->level, piece, r->column);
    if (w > 0)
        r->written += w;
}

void put_pending(row_ctx *r, bool last)
{
    VIZ_FILE *f = r->a->file;
    put_item(r, f->put_values[f->put_toggle ^ 1], f->put_repeat, last);
}

/* Starts a row line: "$" in the compact form, else the level, the prefixed
** name and the indices of the outer dimensions. */
void open_row(row_ctx *r)
{
    const viz_putfield_args *a = r->a;
    VIZ_FILE *f = a->file;
    char head[VIZ_VARIANT_PREFIX_SIZE + kNameRoom + 64];
    if (f->body_format == VIZ_BODY_COMPACT) {
        strcpy(head, "$");
        *r->column = 3;
    } else {
        head[0] = ' ';
        int n =
            1 + prefixed_name(f, a->entry ? a->entry->name : nullptr, head + 1, VIZ_VARIANT_PREFIX_SIZE + kNameRoom);
        if (a->dims && a->count >= 1)
            n = int(viz_put_dims(head + n, a->dims, a->count - 1) - head);
        head[n++] = ' ';
        head[n] = '\0';
        *r->column = n - 1 + 2;
    }
    const int w = viz_putfield_piece(f, head, a->level, VIZ_PIECE_START, r->column);
    if (w > 0)
        r->written += w;
    f->put_first = 1;
    f->put_repeat = kRowOpenEmpty;
}

/* Takes the current value into the open row. */
void row_value(row_ctx *r, current_value *cur, bool last)
{
    VIZ_FILE *f = r->a->file;
    if (same_as_pending(f, cur)) {
        f->put_repeat++;
        if (last)
            put_pending(r, true);
        return;
    }
    if (f->put_repeat > 0)
        put_pending(r, false);
    if (last || cur->own) {
        put_item(r, cur->text, 1, last);
        f->put_repeat = kRowOpenEmpty;
        return;
    }
    f->put_toggle ^= 1;
    f->put_repeat = 1;
    f->put_prev_kind = cur->kind;
    f->put_prev_int = cur->number;
    f->put_prev_real = cur->real;
}

int put_single(const viz_putfield_args *a, const char *text, int number)
{
    VIZ_FILE *f = a->file;
    if (f->body_format == VIZ_BODY_COMPACT)
        return viz_puts_simple(f, number, text, a->level);
    /* classic: prefixed name, a blank, the value */
    char line[VIZ_VARIANT_PREFIX_SIZE + kNameRoom + VIZ_PUT_VALUE_SIZE + 2];
    const size_t tlen = strlen(text);
    char *buf = line;
    char *own = nullptr;
    if (tlen + VIZ_VARIANT_PREFIX_SIZE + kNameRoom + 2 > sizeof line) {
        own = static_cast<char *>(handle_getmem(f, tlen + VIZ_VARIANT_PREFIX_SIZE + kNameRoom + 2));
        if (!own)
            return -1;
        buf = own;
    }
    int n = prefixed_name(f, a->entry ? a->entry->name : nullptr, buf, VIZ_VARIANT_PREFIX_SIZE + kNameRoom);
    buf[n++] = ' ';
    memcpy(buf + n, text, tlen + 1);
    const int w = viz_puts(f, buf, a->level);
    if (own)
        rlsmem(own);
    return w;
}

/* The definition line "@name number type" of a new number. */
void define_field(const viz_putfield_args *a, int number)
{
    VIZ_FILE *f = a->file;
    char text[VIZ_VARIANT_PREFIX_SIZE + kNameRoom + 32];
    int n = prefixed_name(f, a->entry->name, text, VIZ_VARIANT_PREFIX_SIZE + kNameRoom);
    text[n++] = ' ';
    n += viz_format_int(text + n, number);
    text[n++] = ' ';
    viz_format_int(text + n, int32_t(a->entry->flags & VIZ_DD_TYPE_MASK));
    viz_field_name(f, text);
}

/* The XML form: one element, or one entry of a row. */
int put_xml(const viz_putfield_args *a, const char *text)
{
    VIZ_FILE *f = a->file;
    switch (a->row_mode) {
    case VIZ_ROW_START:
    case VIZ_ROW_NEXT: return viz_putfield_piece(f, text, a->level, VIZ_PIECE_NEXT, a->column);
    case VIZ_ROW_LAST: return viz_putfield_piece(f, text, a->level, VIZ_PIECE_LAST, a->column);
    case VIZ_ROW_SINGLE:
    case VIZ_ROW_SINGLE_NODE: break;
    default: return 0;
    }
    int marks = a->row_mode == VIZ_ROW_SINGLE_NODE ? VIZ_XML_NESTED : 0;
    if (a->kind == VIZ_PUT_POINTER && a->value)
        marks |= VIZ_XML_NON_NULL;
    if (a->kind == VIZ_PUT_DIMS || a->kind == VIZ_PUT_ARRAY || a->kind == VIZ_PUT_DIMS2)
        marks |= VIZ_XML_DIMS;
    char name[VIZ_VARIANT_PREFIX_SIZE + kNameRoom];
    prefixed_name(f, a->entry ? a->entry->name : nullptr, name, int(sizeof name));
    return xmldoc_add_ent_and_value(f, name, text, marks, a->entry);
}

} // namespace

char *viz_put_dims(char *out, const int32_t *dims, int count)
{
    if (!out)
        return out;
    if (dims && count >= 0 && count <= 3)
        for (int i = 0; i <= count; i++) {
            *out++ = '[';
            out += viz_format_int(out, dims[i]);
            *out++ = ']';
        }
    *out = '\0';
    return out;
}

int viz_putfield(const viz_putfield_args *args)
{
    if (!args || !viz_is_valid(args->file))
        return 0;
    VIZ_FILE *f = args->file;
    if (f->body_format == VIZ_BODY_XML) {
        current_value cur;
        build_value(args, &cur);
        const int result = put_xml(args, cur.text);
        if (cur.own)
            rlsmem(cur.own);
        f->variant_prefix[0] = '\0';
        return result;
    }
    const int mode = args->row_mode == VIZ_ROW_SINGLE_NODE ? VIZ_ROW_SINGLE : args->row_mode;

    /* The compact form's most common line, a whole number on its own line,
    ** skips the value text: the general path below writes the same bytes. */
    int32_t whole = 0;
    if (mode == VIZ_ROW_SINGLE && f->body_format == VIZ_BODY_COMPACT && args->kind == VIZ_PUT_VALUE && args->entry &&
        !f->notify_fn && !f->variant_prefix[0] && viz_whole_value(int(args->entry->flags), args->value, &whole)) {
        int number = 0;
        if (!viz_field_number(f, args->entry, &number))
            define_field(args, number);
        return viz_puts_simple_int(f, number, whole, args->level);
    }

    current_value cur;
    build_value(args, &cur);

    int number = 0;
    /* Inside an open row a definition line would split the row's line; the
    ** row's field was numbered by the line that opened it. */
    const bool opens_line = mode == VIZ_ROW_SINGLE || mode == VIZ_ROW_START || f->put_repeat == kRowNone;
    if (f->body_format == VIZ_BODY_COMPACT && args->entry && opens_line && !viz_field_number(f, args->entry, &number))
        define_field(args, number);

    int written = 0;
    if (mode == VIZ_ROW_SINGLE) {
        written = put_single(args, cur.text, number);
    } else if (mode >= VIZ_ROW_START && mode <= VIZ_ROW_LAST) {
        int column = 0;
        row_ctx r{args, args->column ? args->column : &column, 0};
        if (mode == VIZ_ROW_START || f->put_repeat == kRowNone)
            open_row(&r);
        row_value(&r, &cur, mode == VIZ_ROW_LAST);
        if (mode == VIZ_ROW_LAST)
            f->put_repeat = kRowNone;
        written = r.written;
    }
    if (cur.own)
        rlsmem(cur.own);
    f->variant_prefix[0] = '\0';
    return written;
}

int viz_maybe_mod_val(VIZ_FILE *file, const char *name, int flags, const void **value)
{
    if (!viz_is_valid(file) || !file->notify_fn || !value || !*value)
        return 0;
    auto hook = reinterpret_cast<viz_value_edit_fn>(file->notify_fn);
    const int type = flags & VIZ_TYPE_MASK;
    edit_area &e = t_edit;
    const void *v = *value;
    int length = 0;
    switch (type) {
    case VIZ_T_INT:
    case VIZ_T_FLOAT:
    case VIZ_T_INT9:
    case VIZ_T_INT11: memcpy(e.buffer, v, 4); break;
    case VIZ_T_DOUBLE: memcpy(e.buffer, v, 8); break;
    case VIZ_T_CHAR:
    case VIZ_T_UCHAR: memcpy(e.buffer, v, 1); break;
    case VIZ_T_SHORT:
    case VIZ_T_USHORT: memcpy(e.buffer, v, 2); break;
    case VIZ_T_STRING:
    case VIZ_T_WSTRING: {
        const void *s = string_address(v, flags);
        if (!s)
            return 0;
        const size_t max = type == VIZ_T_STRING ? kNarrowEditMax : kWideEditMax;
        const size_t n = bounded_length(s, type, max);
        if (n > max) {
            dbg_err_crash("viz_maybe_mod_val", "buffer overflow");
            return 0;
        }
        if (n == 0)
            return 0;
        length = int(n);
        memcpy(e.buffer, s, (n + 1) * (type == VIZ_T_STRING ? 1 : sizeof(wchar16)));
        break;
    }
    default: return 0; /* records carry no value */
    }

    char full[VIZ_VARIANT_PREFIX_SIZE + kNameRoom];
    if (name)
        prefixed_name(file, name, full, int(sizeof full));
    else
        strcpy(full, "<no-name>");
    int changed = 0;
    viz_value_edit edit{type, length, full, e.buffer, &changed};
    hook(&edit, 0);
    if (changed != 1)
        return 0;

    if (type == VIZ_T_STRING || type == VIZ_T_WSTRING) {
        const size_t now = bounded_length(e.buffer, type, type == VIZ_T_STRING ? kNarrowEditMax : kWideEditMax);
        if (now > size_t(length)) {
            dbg_err_crash("viz_maybe_mod_val", "user tried to lengthen string");
            return 0;
        }
        if (flags & VIZ_F_POINTER) {
            e.slot = e.buffer;
            if (flags & VIZ_F_INDIRECT) {
                e.slot2 = &e.slot;
                *value = &e.slot2;
            } else {
                *value = &e.slot;
            }
            file->value_edited = 1;
            return 1;
        }
    }
    *value = e.buffer;
    file->value_edited = 1;
    return 1;
}

int viz_field_number(VIZ_FILE *file, VIZ_DD_ENTRY *entry, int *number)
{
    int dummy = 0;
    if (!number)
        number = &dummy;
    *number = 0;
    if (!viz_is_valid(file) || !entry)
        return 0;
    if (file->variant_prefix[0]) {
        bool created = false;
        name_rec *r = find_name(file, file->variant_prefix, entry->name ? entry->name : "", &created);
        if (r)
            return take_number(file, &r->number, &r->generation, created, number);
        /* no record to keep it in: a fresh number, defined again each time */
        *number = ++file->field_counter;
        return 0;
    }
    return take_number(file, &entry->number, &entry->number_generation, false, number);
}

int viz_take_field_count(VIZ_FILE *file)
{
    if (!viz_is_valid(file))
        return 0;
    const int n = file->field_counter;
    file->field_counter = 0;
    return n;
}

void viz_free_prefix_list(VIZ_FILE *file)
{
    if (!file || !file->prefix_list)
        return;
    auto *list = static_cast<prefix_list *>(file->prefix_list);
    for (int i = 0; i < list->count; i++)
        if (list->records[i].names)
            rlsmem(list->records[i].names);
    if (list->records)
        rlsmem(list->records);
    rlsmem(list);
    file->prefix_list = nullptr;
}
