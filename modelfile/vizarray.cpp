/*
** Array values of the text forms and the copy of array fields.
**
** Rows: the last element dimension of an array forms a row of comma-
** separated items; an item "n*v" stands for n copies of v (except in arrays
** of string pointers, whose values may hold a "*"), a row may continue on
** lines of its own, and a repeat may run on across rows. The copies left of
** the current item are kept in the handle (repeat_pending) between calls.
**
** Dimension vectors hold up to four dimensions, the first zero ending them;
** for an array of inline strings the last one is the string capacity, not
** an element dimension.
*/
#include "modelfile/vizarray.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "basictk/rtlcore/har.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "modelfile/vizcopy.h"
#include "modelfile/vizddentry.h"
#include "modelfile/vizfieldname.h"
#include "modelfile/vizline.h"
#include "modelfile/vizputfield.h"
#include "modelfile/viztext.h"

namespace {

constexpr int kItemMax = 259; /* characters of one item that are used */
constexpr int kMaxItems = VIZ_LINE_SIZE / 2 + 2;

/* The element dimensions of a dimension vector and, for an array of
** inline strings, the capacity that follows them. */
struct Shape {
    int32_t dims[4]; /* as given, zero-terminated */
    int all;         /* nonzero dimensions */
    int elements;    /* element dimensions: all, or all - 1 */
    int capacity;    /* string capacity in characters; 0 for other arrays */
    int64_t count;   /* element count */
};

Shape shape_of(const VIZ_DD_ENTRY *field, const int32_t *dims)
{
    Shape s{};
    for (int i = 0; i < 4 && dims[i] > 0; ++i)
        s.dims[s.all++] = dims[i];
    s.elements = s.all;
    if (viz_is_char_array(field) && s.all > 0) {
        s.capacity = s.dims[s.all - 1];
        --s.elements;
    }
    int32_t element_dims[4] = {};
    for (int i = 0; i < s.elements; ++i)
        element_dims[i] = s.dims[i];
    s.count = s.elements ? viz_dims_count(element_dims) : (s.capacity ? 1 : 0);
    return s;
}

/* Steps indices to the next element in row-major order; false after the last. */
bool next_index(const Shape &s, int32_t *indices)
{
    for (int i = s.elements - 1; i >= 0; --i) {
        if (++indices[i] < s.dims[i])
            return true;
        indices[i] = 0;
    }
    return false;
}

/* The element at indices (the capacity index, when there is one, is 0). */
void *element_at(VIZ_FILE *file, VIZ_DD_ENTRY *field, void *record, const Shape &s, const int32_t *indices)
{
    if (s.all == 0)
        return viz_element_address(file, field, record, 0, nullptr, nullptr, 0);
    return viz_element_address(file, field, record, 0, s.dims, indices, s.all - 1);
}

int type_of(const VIZ_DD_ENTRY *e) { return int(e->flags & VIZ_DD_TYPE_MASK); }

/* An xar's elements and the bytes they fill. */
char *xar_row(void *slot, int64_t *bytes)
{
    char *row;
    memcpy(&row, slot, sizeof row);
    if (!row)
        return nullptr;
    int element_size = 0, n = 0;
    xar_params(slot, &element_size, nullptr, &n, nullptr);
    *bytes = int64_t(n) * element_size;
    return row;
}

/* The string capacity an array of inline strings was declared with: its
** last dimension (after the count or step of the kinds whose first word is
** one). */
int declared_capacity(const VIZ_DD_ENTRY *field)
{
    const int first = (field->flags & (VIZ_FIXED | VIZ_ALLOC_FIXED)) ? 0 : 1;
    int capacity = 0;
    for (int i = first; i < 4 && field->dims[i] > 0; ++i)
        capacity = field->dims[i];
    return capacity;
}

/* ---- reading rows ---- */

struct Item {
    const char *start;
    int star; /* offset of the first "*", or -1 */
    int length;
    bool comma; /* a comma follows */
};

struct RowReader {
    VIZ_FILE *file;
    VIZ_DD_ENTRY *field;
    void *record;
    int level;
    char *line;
    Item items[kMaxItems];
    int count;
    int next; /* the current item */
    bool pointer_strings;
    bool inline_strings;
    bool past_storage; /* an element had no storage */
};

void split_items(RowReader &r, const char *text)
{
    r.count = 0;
    r.next = 0;
    if (r.inline_strings) {
        /* Each string has a line of its own: commas and stars are text. */
        r.items[r.count++] = Item{text, -1, int(strlen(text)), false};
        return;
    }
    const char *p = text;
    for (;;) {
        const char *comma = strchr(p, ',');
        const char *end = comma ? comma : p + strlen(p);
        if (r.count == kMaxItems)
            return;
        Item &it = r.items[r.count++];
        it.start = p;
        it.length = int(end - p);
        const void *star = memchr(p, '*', size_t(it.length));
        it.star = star ? int(static_cast<const char *>(star) - p) : -1;
        it.comma = comma != nullptr;
        if (!comma || !comma[1])
            return; /* a trailing comma continues the row on the next line */
        p = comma + 1;
    }
}

/* The next line of the rows' level: taken whole after a line that ended in
** a comma, else after its first word (a compact "$" line has none). */
bool read_row_line(RowReader &r, bool whole)
{
    VIZ_FILE *f = r.file;
    const bool continuation = f->body_format == VIZ_BODY_COMPACT && f->level == r.level && f->line[0] == '$';
    if (!viz_get_level_line(f, r.line, r.level))
        return false;
    const char *text = r.line;
    if (!whole && !continuation) {
        text = viz_after_blank(r.line);
    }
    split_items(r, text);
    return true;
}

/* Stores value into the element; cuts an inline string to its capacity
** and marks the handle when it had to. */
bool store_element(VIZ_FILE *file, VIZ_DD_ENTRY *field, void *record, const Shape &s, const int32_t *indices,
                   const char *value)
{
    void *at = element_at(file, field, record, s, indices);
    if (!at)
        return false;
    const int type = type_of(field);
    const bool text = type == VIZ_T_STRING || type == VIZ_T_WSTRING;
    if (viz_is_null_text(value)) {
        /* No value: strings are emptied, other values keep their defaults. */
        if (!text)
            return true;
        value = nullptr;
    }
    int flags = type;
    int size = 0;
    if (field->flags & VIZ_POINTER) {
        flags |= VIZ_F_POINTER;
    } else if (s.capacity > 0 && value) {
        size = s.capacity * (type == VIZ_T_WSTRING ? 2 : 1);
        size_t characters = 0;
        for (const char *p = value; *p; ++p)
            characters += (static_cast<unsigned char>(*p) & 0xC0) != 0x80;
        if (characters >= size_t(s.capacity))
            file->text_truncated = 1;
    }
    viz_scan_value_n(file, value, flags, at, size);
    return true;
}

void store_value(RowReader &r, const Shape &s, const int32_t *indices, const char *value)
{
    if (!store_element(r.file, r.field, r.record, s, indices, value))
        r.past_storage = true;
}

/* The shape rows are read into: inline strings lie as the field declares
** them, a chunked array's rows have the field's own shape, and arrays
** allocated for their own fixed size take no more than it. */
Shape read_shape(VIZ_DD_ENTRY *field, const int32_t *dims)
{
    Shape s = shape_of(field, dims);
    if (s.capacity > 0) {
        const int declared = declared_capacity(field);
        if (declared > 0 && declared != s.capacity)
            s.capacity = s.dims[s.all - 1] = declared;
    }
    if ((field->flags & VIZ_HAR) && s.elements > 1) {
        for (int i = 1; i < s.elements && i < 4; ++i)
            if (field->dims[i] > 0 && s.dims[i] > field->dims[i])
                s.dims[i] = field->dims[i];
        int32_t element_dims[4] = {};
        for (int i = 0; i < s.elements; ++i)
            element_dims[i] = s.dims[i];
        s.count = viz_dims_count(element_dims);
    }
    if (field->flags & (VIZ_ALLOC_FIXED | VIZ_ALLOC_VIRTUAL)) {
        int32_t own_dims[4] = {field->dims[0], 0, 0, 0};
        viz_field_extra_dims(field, own_dims);
        const Shape limit = shape_of(field, own_dims);
        if (limit.count < s.count)
            s.count = limit.count;
    }
    return s;
}

/* Takes the value of one element from the current item: 0 when the next
** element comes from this line, 1 when from the next line taken whole, 2
** when from the next line after its first word. */
int viz_get_arr_svalue(RowReader &r, const Shape &s, const int32_t *indices)
{
    VIZ_FILE *f = r.file;
    if (r.next >= r.count) {
        /* Nothing left on the line: the element keeps its default. */
        return 2;
    }
    const Item &it = r.items[r.next];
    const bool last_on_line = r.next == r.count - 1;
    char text[kItemMax + 1];
    int n = it.length;
    if (n > kItemMax) {
        if (it.comma)
            dbg_info("viz_get_arr_svalue", " viz file line %d :str value is more then STR_LEN char\n", f->line_number);
        n = kItemMax;
    }
    memcpy(text, it.start, size_t(n));
    text[n] = '\0';

    const char *value = text;
    bool consumed = true;
    if (it.star >= 0 && it.star < n && !r.pointer_strings) {
        if (f->repeat_pending == 0) {
            long long copies = strtoll(text, nullptr, 10);
            f->repeat_pending = copies > INT_MAX ? INT_MAX : copies < 0 ? 0 : int(copies);
        }
        if (f->repeat_pending > 0)
            --f->repeat_pending;
        consumed = f->repeat_pending == 0;
        value = text + it.star + 1;
    }
    store_value(r, s, indices, value);
    if (!consumed)
        return 0;
    ++r.next;
    if (last_on_line)
        return it.comma ? 1 : 2;
    return 0;
}

/* ---- copying ---- */

/* Copies one element of a value array. */
int copy_value_element(VIZ_FILE *file, VIZ_DD_ENTRY *field, const Shape &s, const void *from, void *to)
{
    const int type = type_of(field);
    if (field->flags & VIZ_POINTER)
        return viz_copy_field_value(file, from, type | VIZ_F_ARRAY_SLOT, 0, to);
    return viz_copy_field_value(file, from, type, s.capacity, to);
}

} // namespace

extern "C" {

int viz_field_extra_dims(const VIZ_DD_ENTRY *entry, int32_t *dims)
{
    int n = 0;
    for (int i = 1; i < 4; ++i) {
        dims[i] = entry->dims[i];
        if (!entry->dims[i])
            break;
        ++n;
    }
    return n;
}

void viz_array_dims(VIZ_FILE *file, VIZ_DD_ENTRY *table, VIZ_DD_ENTRY *field, void *record, int32_t *dims)
{
    memset(dims, 0, 4 * sizeof *dims);
    const uint32_t kind = field->flags & VIZ_ANY_ARRAY;
    if (kind & (VIZ_FIXED | VIZ_ALLOC_FIXED)) {
        memcpy(dims, field->dims, 4 * sizeof *dims);
        return;
    }
    if (kind & (VIZ_XAR | VIZ_HAR)) {
        void *at = viz_field_address(field, file, record);
        dims[0] = !at ? 0 : (kind & VIZ_HAR) ? har_total(at) : xar_count(at);
    } else {
        viz_get_effective_length(file, table, field, record, dims);
    }
    if (dims[0] <= 0) {
        dims[0] = 0;
        return;
    }
    viz_field_extra_dims(field, dims);
}

int64_t viz_dims_count(const int32_t *dims)
{
    if (!dims || dims[0] <= 0)
        return 0;
    int64_t count = 1;
    for (int i = 0; i < 4 && dims[i]; ++i) {
        if (dims[i] < 0)
            return 0;
        if (__builtin_mul_overflow(count, int64_t(dims[i]), &count))
            return INT64_MAX;
    }
    return count;
}

int viz_parse_index_suffix(const char *text, int32_t *dims)
{
    const char *p = text ? strchr(text, '[') : nullptr;
    if (!p)
        return 0;
    int n = 0;
    while (p && n < 4) {
        const char *close = strchr(p + 1, ']');
        if (!close)
            break;
        char *end;
        long long v = strtoll(p + 1, &end, 10);
        dims[n++] = int32_t(v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : v);
        p = strchr(close + 1, '[');
    }
    if (n > 0 && n < 4)
        dims[n] = 0;
    return 1;
}

int viz_write_array_values(VIZ_FILE *file, int level, VIZ_DD_ENTRY *field, void *record, const int32_t *dims)
{
    if (!viz_is_valid(file) || !field || !dims)
        return 0;
    const Shape s = shape_of(field, dims);
    if (s.count <= 0)
        return 0;
    int32_t indices[4] = {};
    const int row_dim = s.elements > 0 ? s.elements - 1 : 0;
    const int row_length = s.elements > 0 ? s.dims[row_dim] : 1;
    int column = 0;
    int result = 0;
    do {
        viz_putfield_args a{};
        a.file = file;
        a.level = level;
        a.entry = field;
        a.value = element_at(file, field, record, s, indices);
        a.kind = VIZ_PUT_VALUE;
        a.column = &column;
        a.dims = indices;
        a.count = row_dim;
        if (s.capacity > 0 && file->body_format == VIZ_BODY_XML) {
            a.row_mode = VIZ_ROW_NEXT; /* each string an entry of the array */
        } else if (s.capacity > 0) {
            a.row_mode = s.capacity == 1 ? VIZ_ROW_LAST : VIZ_ROW_SINGLE;
        } else {
            const int j = indices[row_dim];
            if (j == 0)
                column = 0;
            a.row_mode = j == row_length - 1 ? VIZ_ROW_LAST : j == 0 ? VIZ_ROW_START : VIZ_ROW_NEXT;
        }
        result = viz_putfield(&a);
    } while (next_index(s, indices));
    return result;
}

int viz_read_array_rows(VIZ_FILE *file, int level, VIZ_DD_ENTRY *field, const int32_t *dims, char *line, int line_size,
                        void *record)
{
    if (!viz_is_valid(file) || !field || !dims)
        return 0;
    static thread_local char own[VIZ_LINE_SIZE];
    RowReader r;
    r.file = file;
    r.field = field;
    r.record = record;
    r.level = level;
    r.line = line && line_size >= VIZ_LINE_SIZE ? line : own;
    r.pointer_strings = viz_is_pointer_string_array(field) != 0;
    r.inline_strings = viz_is_char_array(field) != 0;
    r.past_storage = false;
    r.count = r.next = 0;

    const Shape s = read_shape(field, dims);
    if (!read_row_line(r, false))
        return 0;
    file->repeat_pending = 0;
    int32_t indices[4] = {};
    int64_t read = 0;
    while (read < s.count) {
        const int next = viz_get_arr_svalue(r, s, indices);
        ++read;
        /* Elements come in address order: past the storage, no later one
        ** has any (a chunked array's rows end the same way). */
        if (r.past_storage || read == s.count || !next_index(s, indices))
            break;
        if (next && !read_row_line(r, next == 1))
            break;
    }
    file->repeat_pending = 0;
    if (read < s.count && get_run_mode() != 0)
        viz_debug_trace(file, " array element - does not match ", field->name);
    return 1;
}

int viz_read_array_values(VIZ_FILE *file, VIZ_DD_ENTRY *field, const int32_t *dims, char *line, int line_size,
                          void *record)
{
    if (!viz_is_valid(file))
        return 0;
    return viz_read_array_rows(file, file->level, field, dims, line, line_size, record);
}

int viz_store_array_element(VIZ_FILE *file, VIZ_DD_ENTRY *field, void *record, const int32_t *dims, int64_t index,
                            const char *text)
{
    if (!viz_is_valid(file) || !field || !dims || !text)
        return 0;
    const Shape s = read_shape(field, dims);
    if (index < 0 || index >= s.count)
        return 0;
    /* The flat index in row-major order over the element dimensions. */
    int32_t indices[4] = {};
    int64_t rest = index;
    for (int i = s.elements - 1; i >= 0; --i) {
        indices[i] = int32_t(rest % s.dims[i]);
        rest /= s.dims[i];
    }
    return store_element(file, field, record, s, indices, text) ? 1 : 0;
}

int viz_copy_array(VIZ_FILE *file, void *source, VIZ_DD_ENTRY *table, VIZ_DD_ENTRY *field, void *target)
{
    if (!field || !(field->flags & VIZ_ANY_ARRAY))
        return 0;
    const uint32_t kind = field->flags & VIZ_ANY_ARRAY;
    const int type = type_of(field);
    const bool strings = type == VIZ_T_STRING || type == VIZ_T_WSTRING;
    const bool pointer_strings = viz_is_pointer_string_array(field) != 0;
    void *from = viz_field_address(field, file, source);
    void *to = viz_field_address(field, file, target);
    if (!from || !to)
        return 0;
    if (from == to)
        return 1; /* global storage: nothing to carry */

    int32_t dims[4];
    viz_array_dims(file, table, field, source, dims);
    const int used = dims[0];
    if (kind & VIZ_ALLOC_VIRTUAL) {
        /* The whole allocation travels, and the length in use with it. */
        dims[0] = field->dims[0];
        viz_field_extra_dims(field, dims);
    }
    const Shape s = shape_of(field, dims);
    const bool own_storage = (kind & VIZ_OWN_STORAGE_ARRAY) != 0;
    void *source_storage = nullptr;
    if (own_storage)
        memcpy(&source_storage, from, sizeof source_storage);

    /* The byte copy of the record left the source's storage in the target:
    ** the target gets its own. */
    if (own_storage) {
        void *none = nullptr;
        memcpy(to, &none, sizeof none);
    }
    if (kind & VIZ_LENGTH_FIELD_ARRAY)
        viz_upd_arrl_dd(file, table, field, target, used);
    if (own_storage && source_storage) {
        const bool per_element = strings || type == 0 || !(kind & (VIZ_XAR | VIZ_HAR));
        if (per_element && !viz_alloc_array(file, field, dims[0], target))
            return 0;
    }
    if (type != 0 && !pointer_strings && s.count > 0) {
        if (kind & VIZ_XAR)
            return source_storage && !xar_cpy(from, to) ? 0 : 1;
        if (kind & VIZ_HAR)
            return source_storage && !har_copy(from, to) ? 0 : 1;
        if (kind & (VIZ_FIXED | VIZ_INLINE_COUNTED))
            return 1; /* inline: the record's byte copy carried them */
    }
    if (own_storage && !source_storage)
        return 1;

    if (s.count <= 0)
        return 1;
    const auto copy_element = [&](void *a, void *b) {
        if (!a || !b)
            return false;
        if (type != 0)
            return copy_value_element(file, field, s, a, b) != 0;
        if (field->flags & VIZ_POINTER) {
            void *element;
            memcpy(&element, a, sizeof element);
            if (!element) {
                memcpy(b, &element, sizeof element);
                return true;
            }
            return viz_copystruct_low(file, element, source, field, b) == 0;
        }
        return viz_copystruct_low(file, a, source, field, b) == 0;
    };
    if (kind == VIZ_XAR && s.all == 1 && s.elements == 1 && !field->address && !(field->flags & VIZ_GLOBAL)) {
        /* One dimension: the elements lie in a row, as far as each array holds. */
        const int64_t size = viz_element_size(field);
        int64_t held_a = 0, held_b = 0;
        char *row_a = xar_row(from, &held_a), *row_b = xar_row(to, &held_b);
        for (int64_t i = 0; i < s.count; ++i) {
            const int64_t end = (i + 1) * size;
            if (!copy_element(size > 0 && row_a && end <= held_a ? row_a + i * size : nullptr,
                              size > 0 && row_b && end <= held_b ? row_b + i * size : nullptr))
                return 0;
        }
        return 1;
    }
    int32_t indices[4] = {};
    do {
        if (!copy_element(element_at(file, field, source, s, indices), element_at(file, field, target, s, indices)))
            return 0;
    } while (next_index(s, indices));
    return 1;
}

} // extern "C"
