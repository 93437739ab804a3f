/*
** Entry lookup and array geometry of data-dictionary tables.
**
** The handle's cursor (dd_cursor_table, dd_cursor_index) remembers the
** sub-table last searched and where the next search starts, so a walk that
** asks for a record's fields in table order pays one comparison per field.
**
** Every count and byte size an array gets is computed in 64 bits and held
** to VIZ_MAX_ARRAY_BYTES before anything is allocated: the counts come
** from files.
*/
#include "modelfile/vizddentry.h"

#include <cstring>

#include "basictk/rtlcore/har.h"
#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "modelfile/viztext.h"

namespace {

constexpr int kAliasDepth = 16;      /* alias chains longer than this are table errors */
constexpr size_t kKeptNameSize = 41; /* room for the name whose id cache is kept */
constexpr int kMergedSrfsMode = 2000;
constexpr int kMaxGrowth = 127; /* the largest element step of an xar's growth byte */

const char kIllegalIndex[] = "DD_TABLE has illegal array index.";

// Zero means the field is no array; callers test the result for that before they look at single
// bits.
uint32_t kind_of(const VIZ_DD_ENTRY *e) { return e->flags & VIZ_ANY_ARRAY; }

// Bytes of one value of the type. Types without a fixed width give 0, which viz_array_fits and
// viz_element_address turn into a refusal.
int type_size(int type)
{
    switch (type) {
    case VIZ_T_INT:
    case VIZ_T_FLOAT:
    case VIZ_T_INT9:
    case VIZ_T_INT11: return 4;
    case VIZ_T_DOUBLE: return 8;
    case VIZ_T_STRING:
    case VIZ_T_CHAR:
    case VIZ_T_UCHAR: return 1;
    case VIZ_T_SHORT:
    case VIZ_T_USHORT:
    case VIZ_T_WSTRING: return 2;
    default: return 0;
    }
}

// Goes through memcpy because a record field's address need not be aligned for T.
template <class T> int64_t load_as(const void *at)
{
    T v;
    memcpy(&v, at, sizeof v);
    return v;
}

/* Stores length by the field's type (unsigned types take the low bits). */
bool write_length(void *at, int type, int length)
{
    switch (type) {
    case VIZ_T_INT:
    case VIZ_T_INT9:
    case VIZ_T_INT11: {
        const int32_t v = length;
        memcpy(at, &v, sizeof v);
        return true;
    }
    case VIZ_T_CHAR:
    case VIZ_T_UCHAR: *static_cast<unsigned char *>(at) = (unsigned char)length; return true;
    case VIZ_T_SHORT:
    case VIZ_T_USHORT: {
        const uint16_t v = (uint16_t)length;
        memcpy(at, &v, sizeof v);
        return true;
    }
    // A float, double or string cannot serve as a count; viz_upd_arrl_dd reports this false as an
    // illegal index.
    default: return false;
    }
}

/* The length field of entry in table and its address in record. */
void *length_field_address(VIZ_FILE *file, VIZ_DD_ENTRY *table, VIZ_DD_ENTRY *entry, void *record,
                           VIZ_DD_ENTRY **length_entry)
{
    *length_entry = nullptr;
    if (!entry->length_field || !table)
        return nullptr;
    // With a valid handle this search also moves the handle's cursor to just after the length
    // field, so the next lookup in this table starts there.
    VIZ_DD_ENTRY *le = viz_find_dd_entry(table, entry->length_field, file);
    if (!le)
        return nullptr;
    *length_entry = le;
    return viz_field_address(le, file, record);
}

/* The count in entry's length field: -1, reported, when there is none or
** it is of a type that cannot hold a count. */
int length_from_field(VIZ_FILE *file, VIZ_DD_ENTRY *table, VIZ_DD_ENTRY *entry, void *record, const char *caller)
{
    VIZ_DD_ENTRY *le;
    void *at = length_field_address(file, table, entry, record, &le);
    int64_t length;
    // The address is tested first: le is certain to be set when there is an address, and may be
    // null otherwise.
    if (!at || !viz_integer_value(at, int(le->flags & VIZ_DD_TYPE_MASK), &length)) {
        dbg_err_crash(caller, kIllegalIndex);
        return -1;
    }
    return int(length);
}

/* The element count of a dynamic array held at the field. */
int dynamic_count(VIZ_FILE *file, VIZ_DD_ENTRY *entry, void *record)
{
    void *at = viz_field_address(entry, file, record);
    if (!at)
        return 0;
    // Both calls take the address of the field, which holds the array's pointer, not the array
    // itself.
    return (entry->flags & VIZ_HAR) ? har_total(at) : xar_count(at);
}

memmgr_rec *manager_of(VIZ_FILE *file) { return viz_is_valid(file) ? file->memmgr : nullptr; }

/* The element size an array's storage is allocated with: a pointer, a
** value with its second and third fixed dimensions, or a record. */
int64_t storage_element_size(const VIZ_DD_ENTRY *entry)
{
    // The tests go from pointer to record to value because a pointer flag overrides the type: an
    // array of pointers to doubles steps by the size of a pointer, not by 8.
    if (entry->flags & VIZ_POINTER)
        return int64_t(sizeof(void *));
    const int type = int(entry->flags & VIZ_DD_TYPE_MASK);
    if (type == 0)
        return entry->size;
    // The first dimension is left out, as it is the element count or growth step. An int field
    // with dims 10, 3, 2 gives 4 * 3 * 2 = 24 bytes for one stored element.
    int64_t size = type_size(type);
    const int64_t d1 = entry->dims[1] > 0 ? entry->dims[1] : 1;
    const int64_t d2 = entry->dims[1] > 0 && entry->dims[2] > 0 ? entry->dims[2] : 1;
    return size * d1 * d2;
}

/* Elements of s bytes an inline field holds: the product of its
** dimensions (a character array's capacity included). */
int64_t inline_capacity(const VIZ_DD_ENTRY *entry, int64_t s)
{
    if ((entry->flags & VIZ_POINTER) && !(entry->flags & VIZ_ANY_ARRAY))
        return 1; /* a pointer string's dimension is the string's */
    // The caller must pass s above zero, since the result is divided by it. With s = 4 and dims 3,
    // 5 the bytes grow to 60 and the result is 15; a field without dimensions holds 1.
    int64_t bytes = s;
    for (int i = 0; i < 4 && entry->dims[i] > 0; ++i)
        bytes *= entry->dims[i];
    return bytes / s;
}

void store_pointer(void *slot, void *value) { memcpy(slot, &value, sizeof value); }

void *load_pointer(const void *slot)
{
    void *value;
    memcpy(&value, slot, sizeof value);
    return value;
}

/* Fields whose defaults are applied: they hold their value in the record
** (no storage to allocate) and have a value type or are pointers. */
bool takes_default(const VIZ_DD_ENTRY *e)
{
    // The setter and the release of the defaults template both use this test, so they visit the
    // same fields. Change it in one place and the template's strings may leak or be freed wrongly.
    return e->default_text && !e->address && !(e->flags & VIZ_OWN_STORAGE_ARRAY) &&
           ((e->flags & VIZ_DD_TYPE_MASK) || (e->flags & VIZ_POINTER));
}

/* Elements and their stride for the defaults: a character array's last
** dimension is the capacity of each string, not a count. */
void default_layout(const VIZ_DD_ENTRY *e, int64_t *count, int64_t *stride, int *capacity_bytes)
{
    const int type = int(e->flags & VIZ_DD_TYPE_MASK);
    const bool pointer = (e->flags & VIZ_POINTER) != 0;
    const bool text = !pointer && (type == VIZ_T_STRING || type == VIZ_T_WSTRING);
    int32_t dims[4] = {};
    int n = 0;
    for (; n < 4 && e->dims[n] > 0; ++n)
        dims[n] = e->dims[n];
    int64_t elements = 1;
    int capacity = 0;
    // For a fixed string field with dims 4, 32 the capacity becomes 32 and one dimension remains,
    // so there are 4 elements with a stride of 32 bytes, or 64 if the characters are two bytes
    // wide.
    if (text && n > 0) {
        capacity = dims[n - 1];
        --n;
    }
    // Without VIZ_FIXED the count stays 1, so an inline counted array gets its default in the
    // first element alone.
    if (e->flags & VIZ_FIXED)
        for (int i = 0; i < n; ++i)
            elements *= dims[i];
    const int unit = pointer ? int(sizeof(void *)) : type_size(type);
    *count = elements;
    *capacity_bytes = capacity * unit;
    *stride = text ? int64_t(capacity > 0 ? capacity : 1) * unit : unit;
}

/* Wide strings held by pointer, where defaults may have put new memory. */
bool defaults_allocate(const VIZ_DD_ENTRY *e)
{
    return (e->flags & VIZ_POINTER) && (e->flags & VIZ_DD_TYPE_MASK) == VIZ_T_WSTRING;
}

} // namespace

extern "C" {

// Returns the entry itself, not a copy, so changes through the pointer alter the table. If a name
// occurs twice, the cursor decides which one is found first.
VIZ_DD_ENTRY *viz_find_dd_entry(VIZ_DD_ENTRY *table, const char *name, VIZ_FILE *file)
{
    if (!table || !name || !table->sub_table || table->count <= 0)
        return nullptr;
    VIZ_DD_ENTRY *entries = table->sub_table;
    const int count = table->count;
    // An invalid handle is reported but does not fail the lookup: the search goes on from entry 0
    // without a cursor.
    if (file && !viz_is_valid(file)) {
        dbg_err_crash("viz_find_dd_entry", "invalid input");
        file = nullptr;
    }
    int start = 0;
    if (file) {
        // This name restarts the search at entry 0 whatever the cursor says, so it finds the first
        // entry so named. The run mode affects the message alone.
        if (strcmp(name, "merged_srfs") == 0) {
            if (get_run_mode() == kMergedSrfsMode)
                dbg_info("viz_find_dd_entry", "reset for merged_srfs");
            file->dd_cursor_table = entries;
            file->dd_cursor_index = 0;
        } else if (file->dd_cursor_table == entries && file->dd_cursor_index >= 0 && file->dd_cursor_index < count) {
            // The cursor counts only if it was left in this same entry array and still lies below
            // count; otherwise it is reset, so a stale index cannot reach past the table.
            start = file->dd_cursor_index;
        } else {
            file->dd_cursor_table = entries;
            file->dd_cursor_index = 0;
        }
    }
    // Goes once round the table from start: with 5 entries and start 3 the order is 3, 4, 0, 1, 2.
    // Fields asked for out of order are thus still found, at the price of more comparisons.
    for (int k = 0, i = start; k < count; ++k, i = i + 1 < count ? i + 1 : 0) {
        const char *n = entries[i].name;
        if (n && strcmp(n, name) == 0) {
            // The next search begins after this hit, or at 0 after the last entry. A failed search
            // leaves the cursor where it was.
            if (file)
                file->dd_cursor_index = i + 1 < count ? i + 1 : 0;
            return &entries[i];
        }
    }
    return nullptr;
}

// Overwrites the named entry in place, so pointers to it stay good, and then puts back the
// run-time words that still apply. Null when the entry or its replacement is missing.
VIZ_DD_ENTRY *viz_replace_entry_and_offset(VIZ_DD_ENTRY *table, const char *name, const VIZ_DD_ENTRY *new_entry,
                                           const char *new_name, int offset, VIZ_FILE *file)
{
    if (!new_entry)
        return nullptr;
    VIZ_DD_ENTRY *e = viz_find_dd_entry(table, name, file);
    if (!e)
        return nullptr;
    // Replacing an entry by itself changes nothing; new_name and offset are ignored too.
    if (e == new_entry)
        return e;
    // A template of another size cannot serve the new layout. It must go before the overwrite,
    // because its strings are found through the old sub-table; the call also clears the slot, so
    // kept_template below is null.
    if (e->defaults_template && e->size != new_entry->size)
        viz_free_defaults_template(file, e, nullptr, &e->defaults_template);

    /* The id cache stays with the name it was given for. */
    char kept_name[kKeptNameSize + 1];
    bool keep_id = false;
    const int32_t number = e->number, number_generation = e->number_generation;
    // The name is copied out because the id is put back below only if the entry still bears the
    // same name. A name longer than 41 characters is reported and its cached id is not carried
    // over.
    if (e->number || e->number_generation) {
        if (e->name && strlen(e->name) <= kKeptNameSize) {
            strcpy(kept_name, e->name);
            keep_id = true;
        } else {
            dbg_err_crash("viz_replace_entry", "Entry name %s is too long.", e->name ? e->name : "");
        }
    }
    void *const kept_template = e->defaults_template;
    const int32_t template_generation = e->template_generation;
    // Saved before the whole entry is overwritten, for callers that pass a negative offset.
    const int32_t kept_offset = e->offset;

    *e = *new_entry;
    // The number copied in with new_entry belongs to that entry's own name, so a renamed entry
    // starts without one.
    if (new_name && *new_name) {
        e->name = new_name;
        e->number = 0;
        e->number_generation = 0;
    }
    // Runs after the renaming, so it compares the final name: an entry replaced under its old name
    // gets its cached number back.
    if (keep_id && e->name && strcmp(e->name, kept_name) == 0) {
        e->number = number;
        e->number_generation = number_generation;
    }
    // Zero is a real offset, the start of the record, so a negative value is what means keep the
    // old place.
    e->offset = offset >= 0 ? offset : kept_offset;
    // Reached with a template only if the sizes agree. Pointer and generation go back together, as
    // the generation describes that template.
    if (kept_template) {
        e->defaults_template = kept_template;
        e->template_generation = template_generation;
    }
    return e;
}

// Passes -1 as the offset, so the replacement takes over the old entry's place in the record.
VIZ_DD_ENTRY *viz_replace_entry(VIZ_DD_ENTRY *table, const char *name, const VIZ_DD_ENTRY *new_entry,
                                const char *new_name, VIZ_FILE *file)
{
    return viz_replace_entry_and_offset(table, name, new_entry, new_name, -1, file);
}

// Searches without a handle, so no cursor moves. The target is stored unchecked; a null one is
// reported when viz_resolve_alias follows it.
VIZ_DD_ENTRY *viz_alias_entry(VIZ_DD_ENTRY *table, const char *name, VIZ_DD_ENTRY *target)
{
    VIZ_DD_ENTRY *e = viz_find_dd_entry(table, name, nullptr);
    if (!e)
        return nullptr;
    e->sub_table = target;
    e->size = 1;
    e->count = 1;
    // The flag is added to the old ones, so the entry keeps its type and array bits; from here on
    // sub_table means the target, not a list of fields.
    e->flags |= VIZ_ALIAS;
    return e;
}

VIZ_DD_ENTRY *viz_resolve_alias(VIZ_DD_ENTRY *entry)
{
    for (int i = 0; entry && (entry->flags & VIZ_ALIAS); ++i) {
        // Up to 16 aliases are followed, and a seventeenth is an error, which also ends a chain
        // that loops back on itself. A null entry returns null without a report.
        if (i == kAliasDepth || !entry->sub_table) {
            dbg_err_crash("viz_resolve_alias", "alias without target: %s", entry->name ? entry->name : "");
            return nullptr;
        }
        entry = entry->sub_table;
    }
    return entry;
}

// True for text whose characters are the array's elements; with VIZ_POINTER set the elements are
// pointers to strings, which viz_is_pointer_string_array covers.
int viz_is_char_array(const VIZ_DD_ENTRY *entry)
{
    const int type = int(entry->flags & VIZ_DD_TYPE_MASK);
    return (type == VIZ_T_STRING || type == VIZ_T_WSTRING) && !(entry->flags & VIZ_POINTER) &&
           (entry->flags & VIZ_ANY_ARRAY);
}

int viz_is_pointer_string_array(const VIZ_DD_ENTRY *entry)
{
    const int type = int(entry->flags & VIZ_DD_TYPE_MASK);
    return (type == VIZ_T_STRING || type == VIZ_T_WSTRING) && (entry->flags & VIZ_POINTER) &&
           (entry->flags & VIZ_ANY_ARRAY);
}

// Widens to 64 bits so that signed and unsigned counts both fit: four bytes of 0xFF read as -1 for
// VIZ_T_INT11 but as 4294967295 for VIZ_T_INT9. On 0 the output is left untouched.
int viz_integer_value(const void *at, int type, int64_t *out)
{
    switch (type) {
    case VIZ_T_INT:
    case VIZ_T_INT11: *out = load_as<int32_t>(at); return 1;
    case VIZ_T_INT9: *out = load_as<uint32_t>(at); return 1;
    case VIZ_T_CHAR: *out = load_as<signed char>(at); return 1;
    case VIZ_T_UCHAR: *out = load_as<unsigned char>(at); return 1;
    case VIZ_T_SHORT: *out = load_as<int16_t>(at); return 1;
    case VIZ_T_USHORT: *out = load_as<uint16_t>(at); return 1;
    default: return 0;
    }
}

// Gives the declared size where there is one, while viz_get_effective_length gives the part in
// use. A VIZ_ALLOC_VIRTUAL field with dims[0] = 100 and a length field of 7 yields 100 here and 7
// there.
int viz_get_virtual_length(VIZ_FILE *file, VIZ_DD_ENTRY *table, VIZ_DD_ENTRY *entry, void *record)
{
    if (!entry)
        return -1;
    const uint32_t kind = kind_of(entry);
    if (!kind || (kind & (VIZ_XAR | VIZ_HAR))) {
        dbg_err_crash("viz_get_virtual_length", "Called with wrong array type.");
        if (kind)
            return dynamic_count(file, entry, record);
    }
    // VIZ_ALLOC_VIRTUAL stands in this test but not in the matching one of
    // viz_get_effective_length; that is the whole difference between the two for proper arrays.
    if (kind & (VIZ_FIXED | VIZ_ALLOC_FIXED | VIZ_ALLOC_VIRTUAL))
        return entry->dims[0];
    return length_from_field(file, table, entry, record, "viz_get_virtual_length");
}

// dims_out needs room for four values. It ends with a zero unless all four dimensions are in use,
// and when the length field cannot be read its first value is -1.
int viz_get_effective_length(VIZ_FILE *file, VIZ_DD_ENTRY *table, VIZ_DD_ENTRY *entry, void *record, int32_t *dims_out)
{
    if (!entry || !dims_out)
        return -1;
    const uint32_t kind = kind_of(entry);
    if (!kind || (kind & (VIZ_XAR | VIZ_HAR))) {
        dbg_err_crash("viz_get_effective_length", "Called with non-array type.");
        if (kind) {
            dims_out[0] = dynamic_count(file, entry, record);
            dims_out[1] = 0;
            return dims_out[0];
        }
    }
    if (kind & (VIZ_FIXED | VIZ_ALLOC_FIXED)) {
        for (int i = 0; i < 4; ++i) {
            dims_out[i] = entry->dims[i];
            if (!entry->dims[i])
                break;
        }
        return dims_out[0];
    }
    dims_out[0] = length_from_field(file, table, entry, record, "viz_get_effective_length");
    dims_out[1] = 0;
    return dims_out[0];
}

// Returns 1 once the length is stored. An entry without a reachable length field gives 0 quietly;
// a length field of the wrong type gives 0 with a report.
int viz_upd_arrl_dd(VIZ_FILE *file, VIZ_DD_ENTRY *table, VIZ_DD_ENTRY *entry, void *record, int length)
{
    if (!entry)
        return 0;
    VIZ_DD_ENTRY *le;
    void *at = length_field_address(file, table, entry, record, &le);
    if (!at)
        return 0;
    if (!write_length(at, int(le->flags & VIZ_DD_TYPE_MASK), length)) {
        dbg_err_crash("viz_upd_arrl_dd", kIllegalIndex);
        return 0;
    }
    return 1;
}

// The order matters: an address callback wins over a global address, and that over the offset. The
// first two work without a record; for an offset field a null record gives null.
void *viz_field_address(VIZ_DD_ENTRY *entry, VIZ_FILE *file, void *record)
{
    if (!entry)
        return nullptr;
    if (entry->address)
        return entry->address(entry, file, record);
    if (entry->flags & VIZ_GLOBAL)
        return entry->global_address;
    return record ? static_cast<char *>(record) + entry->offset : nullptr;
}

// The step between single values, unlike storage_element_size, which takes in the later
// dimensions: for ints with dims 10, 3 this is 4 and the other 12.
int viz_element_size(const VIZ_DD_ENTRY *entry)
{
    if (!entry)
        return 0;
    if (entry->flags & VIZ_POINTER)
        return int(sizeof(void *));
    const int type = int(entry->flags & VIZ_DD_TYPE_MASK);
    return type ? type_size(type) : entry->size;
}

// depth is the position of the last index used, and dims[0] plays no part. Dims 2, 3, 4 with
// indices 1, 2, 3 and depth 2 give (1 * 3 + 2) * 4 + 3 = 23. Single indices are not checked
// against their dimensions.
int64_t viz_flat_index(const int32_t *dims, const int32_t *indices, int depth)
{
    int64_t index = indices[0];
    for (int i = 1; i <= depth && i < 4; ++i)
        index = index * dims[i] + indices[i];
    return index;
}

// Gives null for an element that fails the bounds checks below. If indices and dims are both given
// they decide the element and index is not used for it.
void *viz_element_address(VIZ_FILE *file, VIZ_DD_ENTRY *entry, void *record, int index, const int32_t *dims,
                          const int32_t *indices, int depth)
{
    char *a = static_cast<char *>(viz_field_address(entry, file, record));
    if (!a)
        return nullptr;
    const int64_t s = viz_element_size(entry);
    const bool har = (entry->flags & VIZ_HAR) != 0;
    int64_t element = index;
    int row = 0;
    if (har) {
        /* A chunked array's element is one row of the later dimensions. */
        row = indices ? indices[0] : index;
        element = 0;
        if (indices && dims && depth > 0) {
            int32_t rest[4] = {}, rest_dims[4] = {};
            for (int i = 1; i <= depth && i < 4; ++i) {
                rest[i - 1] = indices[i];
                rest_dims[i - 1] = dims[i];
            }
            // The first index has picked the row, so the rest are flattened alone: dims 8, 3 with
            // indices 5, 2 and depth 1 give row 5, element 2.
            element = viz_flat_index(rest_dims, rest, depth - 1);
        }
    } else if (indices && dims) {
        element = viz_flat_index(dims, indices, depth);
    }
    const bool own_storage = (entry->flags & VIZ_OWN_STORAGE_ARRAY) != 0;
    // Index -1 without indices asks for the slot that holds the array's pointer, not for an
    // element. This must come before the null checks on storage, as the slot exists even when
    // nothing is allocated.
    if (own_storage && index == -1 && !indices)
        return a;
    // Also keeps a zero size away from the division in inline_capacity.
    if (element < 0 || s <= 0)
        return nullptr;
    if (!own_storage)
        return element < inline_capacity(entry, s) ? a + s * element : nullptr;
    if (har) {
        char *r = static_cast<char *>(har_access(a, row, nullptr, nullptr));
        // Bounds the element within its row, so a large later index cannot run on into memory
        // beyond it.
        return r && (element + 1) * s <= storage_element_size(entry) ? r + s * element : nullptr;
    }
    char *base = static_cast<char *>(load_pointer(a));
    if (!base)
        return nullptr;
    if (entry->flags & VIZ_XAR) {
        /* Counts come from files: no element past the array's end. */
        int element_size = 0, n = 0;
        xar_params(a, &element_size, nullptr, &n, nullptr);
        // Compares bytes, because one stored element may hold several values: 10 elements of 12
        // bytes make 120, so int element 29 ends exactly at 120 and 30 gives null.
        if ((element + 1) * s > int64_t(n) * element_size)
            return nullptr;
    }
    // For the plain allocated blocks no count is at hand here, so the caller must keep the element
    // within the count given to viz_alloc_array.
    return base + s * element;
}

int viz_array_fits(const VIZ_DD_ENTRY *entry, int64_t count)
{
    if (!entry || count < 0)
        return 0;
    const int64_t es = storage_element_size(entry);
    // Divides the limit rather than multiplying the count, so the test itself cannot overflow. A
    // size of zero fits no count, not even 0.
    return es > 0 && count <= VIZ_MAX_ARRAY_BYTES / es ? 1 : 0;
}

// Success is the return value, not the pointer: a negative count, or zero for a plain block,
// stores null and returns 1. Except for a VIZ_HAR field, the old pointer is overwritten unread, so
// the caller must have dealt with earlier storage.
int viz_alloc_array(VIZ_FILE *file, VIZ_DD_ENTRY *entry, int count, void *record)
{
    void *slot = viz_field_address(entry, file, record);
    if (!slot)
        return 0;
    if (count < 0) {
        store_pointer(slot, nullptr);
        return 1;
    }
    // For the dynamic kinds the first dimension is the growth step, 4 if none is given and at most
    // 127.
    int step = entry->dims[0] > 0 ? entry->dims[0] : 4;
    if (step > kMaxGrowth)
        step = kMaxGrowth;
    const int64_t es = storage_element_size(entry);
    const int64_t bytes = es * count;
    const bool dynamic = (entry->flags & (VIZ_XAR | VIZ_HAR)) != 0;
    /* The core's arrays keep their element size in 16 bits, and an xar is
    ** one block: sizes they would refuse by stopping are refused here. */
    if (!viz_array_fits(entry, count) || (dynamic && es > 0xFFFF) ||
        ((entry->flags & VIZ_XAR) && bytes > XAR_LIMIT_ELEMENT_BYTES && memmgr_inhouse())) {
        dbg_err_crash("viz_alloc_array", "array of %d elements of %lld bytes refused", count, (long long)es);
        store_pointer(slot, nullptr);
        return 0;
    }
    memmgr_rec *mgr = manager_of(file);
    if (entry->flags & VIZ_XAR) {
        void *x = memmgr_xar_alloc(mgr, count, int(es), step);
        store_pointer(slot, x);
        return x ? 1 : 0;
    }
    if (entry->flags & VIZ_HAR) {
        // An existing chunked array is kept and resized, so the slot must hold null or a live
        // array on entry, not leftover bytes.
        if (!load_pointer(slot)) {
            void *h = memmgr_har_alloc(mgr, int(es), step);
            store_pointer(slot, h);
            if (!h)
                return 0;
        }
        if (har_resize(slot, count) < 0) {
            har_free(slot);
            return 0;
        }
        return 1;
    }
    if (count == 0) {
        store_pointer(slot, nullptr);
        return 1;
    }
    void *block = memmgr_getmem_null(mgr, size_t(bytes));
    // Cleared so that pointer elements start as null and values as zero.
    if (block)
        memset(block, 0, size_t(bytes));
    store_pointer(slot, block);
    return block ? 1 : 0;
}

// Returns 1 in every case. pointer_set_out tells the caller whether a default left memory behind a
// pointer, which then has to be released separately from the record's own bytes.
int viz_set_field_defaults(VIZ_FILE *file, VIZ_DD_ENTRY *table, void *record, int *pointer_set_out)
{
    if (pointer_set_out)
        *pointer_set_out = 0;
    if (!table || !table->sub_table)
        return 1;
    for (int k = 0; k < table->count; ++k) {
        VIZ_DD_ENTRY *e = &table->sub_table[k];
        if (!takes_default(e))
            continue;
        // With a null record the offset fields are skipped here, while global fields still get
        // their defaults.
        char *a = static_cast<char *>(viz_field_address(e, file, record));
        if (!a)
            continue;
        int64_t count, stride;
        int capacity;
        default_layout(e, &count, &stride, &capacity);
        const bool pointer = (e->flags & VIZ_POINTER) != 0;
        const bool none = strcmp(e->default_text, "NULL") == 0;
        const int type = int(e->flags & VIZ_DD_TYPE_MASK);
        const int flags = type | (pointer ? VIZ_F_POINTER : 0) | VIZ_F_DECIMAL;
        for (int64_t i = 0; i < count; ++i) {
            char *at = a + i * stride;
            // Pointers other than wide strings become null whatever their default text says.
            if (pointer && (none || type != VIZ_T_WSTRING)) {
                store_pointer(at, nullptr);
            } else if (none && type != VIZ_T_STRING && type != VIZ_T_WSTRING) {
                // A default of NULL on a number clears the bytes; text instead goes through the
                // scanner with a null source.
                memset(at, 0, size_t(stride));
            } else {
                viz_scan_value_n(file, none ? nullptr : e->default_text, flags, at, capacity);
                if (pointer && load_pointer(at) && pointer_set_out)
                    *pointer_set_out = 1;
            }
        }
    }
    return 1;
}

// Frees a template and the wide strings it owns. A string that record holds at the same place is
// shared and left to the record; with a null record the template's strings are all freed.
void viz_free_defaults_template(VIZ_FILE *, VIZ_DD_ENTRY *table, void *record, void **template_slot)
{
    if (!template_slot || !*template_slot)
        return;
    char *tmpl = static_cast<char *>(*template_slot);
    if (table && table->sub_table) {
        for (int k = 0; k < table->count; ++k) {
            VIZ_DD_ENTRY *e = &table->sub_table[k];
            /* Only fields inside the record's bytes are in the template. */
            if (!takes_default(e) || !defaults_allocate(e) || (e->flags & VIZ_GLOBAL))
                continue;
            int64_t count, stride;
            int capacity;
            default_layout(e, &count, &stride, &capacity);
            for (int64_t i = 0; i < count; ++i) {
                // Template and record have the same layout, so one offset serves both. The layout
                // comes from default_layout, as when the defaults were set.
                const int64_t at = e->offset + i * stride;
                void *mine = load_pointer(tmpl + at);
                void *theirs = record ? load_pointer(static_cast<char *>(record) + at) : nullptr;
                if (mine && mine != theirs)
                    rlsmem(mine);
            }
        }
    }
    // The block goes last, since the string pointers are read out of it; clearing the slot makes a
    // second call harmless.
    rlsmem(tmpl);
    *template_slot = nullptr;
}

} // extern "C"
