/*
** The object-type table (see pfaobjtype.h): the static rows, the sorted row
** array and the look-up by type id, the getters, patterns and wildcards,
** the other vendors' list and the rows added at run time.
**
** Invariants: the sorted array holds every row (static and added) ordered by
** obj_type_compare_type; the last-found row is one of them; the type -1 row
** is the last static row; run-time ids are unique and above every static id.
*/
#include "fileaccess/pfaobjtype.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/ptrsort.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrstrcopy.h"
#include "coretools/vyrcase.h"
#include "coretools/vyrdebug.h"
#include "fileaccess/pfaobjtype_impl.h"

namespace {

// Constant-initialised, so the rows are ready before any constructor runs. They are not const:
// flags, texts and the primary type may change later. The final 0 is the primary type, which
// obj_type_primary_type fills in.
constinit obj_type staticRows[] = {
#define OBJ_TYPE_ROW(id, ext, name, max, cls, list, icon, viz, flags)                                                  \
    {id, ext, name, max, cls, list, icon, viz, flags, 0},
#include "fileaccess/pfaobjtype.def"
#undef OBJ_TYPE_ROW
};
constexpr int kStaticCount = (int)(sizeof staticRows / sizeof staticRows[0]);
// Relies on the type -1 row standing last in pfaobjtype.def. A row appended after it would become
// the answer for every unknown type.
obj_type *const kNoneRow = &staticRows[kStaticCount - 1];

/* The row pointers in type order (an xar) and their count. */
constinit obj_type **sortedRows = nullptr;
// Must equal the length of sortedRows at all times, since the searches and the sort trust it as
// their bound.
constinit int sortedCount = 0;
/* Their type ids in the same order (an xar), so the search reads one
** contiguous array; null when it could not be made (the rows serve then). */
constinit int32_t *sortedIds = nullptr;
/* sortedIds once the array is built: the look-up's one test for it. */
constinit std::atomic<const int32_t *> publishedIds{nullptr};
/* Readers on several threads may each move it; a relaxed atomic keeps that
** free of races without costing the repeated look-up anything. */
constinit std::atomic<obj_type *> lastFound{&staticRows[0]};
// The last id handed out, so the first added row gets 750001. It moves only once a row is in both
// orders, so a failed add uses up no id.
constinit int32_t runtimeCounter = OBJ_TYPE_DYNAMIC_BASE;

/* The other vendors' formats; -1 while the list must be rebuilt. */
constinit int otherVendorCount = -1;
std::vector<int> &otherVendors()
{
    static std::vector<int> list;
    return list;
}

int compareType(void *a, void *b, void *) { return obj_type_compare_type(a, b); }

// Needs sortedRows and sortedCount to be in step and every slot to hold a row, since the
// comparison reads through each pointer.
void sortRows()
{
    sort_pointers(sortedCount, compareType, (void **)sortedRows);
    // The id array is sized after the rows are sorted and filled from them, so that index i means
    // the same row in both.
    obj_type_parallel_xar(&sortedIds, sortedCount, sizeof(int32_t));
    for (int i = 0; sortedIds && i < sortedCount; i++)
        sortedIds[i] = sortedRows[i]->type;
    // The release store pairs with the acquire load in search_by_type: a thread that sees the
    // pointer also sees the rows, the count and the ids written before it. If the array could not
    // be made, null is stored and look-ups go by way of buildSorted.
    publishedIds.store(sortedIds, std::memory_order_release);
}

/* The index of the first row of the type in the sorted array, -1 when
** none. Over the id array: the first id not below the type. Without it: a
** binary search over the rows, then back over equal ids. */
int findType(int type)
{
    if (const int32_t *ids = sortedIds) {
        // With ids -1, 5, 5, 9, type 5 gives index 1, the first of the equals. Type 7 stops at the
        // 9, which does not match, and gives -1.
        const int32_t *at = std::lower_bound(ids, ids + sortedCount, type);
        return at != ids + sortedCount && *at == type ? (int)(at - ids) : -1;
    }
    obj_type **rows = sortedRows;
    auto idAt = [rows](int i) { return rows[i]->type; };
    int low = 0, high = sortedCount - 1, probe = high / 2;
    while (high >= low) {
        int id = idAt(probe);
        if (type > id) {
            low = probe + 1;
        } else if (type < id) {
            high = probe - 1;
        } else {
            // The probe may land on any of several equal ids. Walking back gives the same first
            // row as the id array would, so both searches agree.
            while (probe > 0 && idAt(probe - 1) == type)
                probe--;
            return probe;
        }
        probe = low + (high - low) / 2;
    }
    return -1;
}

bool buildSorted()
{
    // The language runs this initialiser once, even when several threads arrive together. A
    // failure is kept as well: if the allocation fails, each later call answers false.
    static const bool built = [] {
        void *rows = xar_alloc(kStaticCount, sizeof(obj_type *), 16);
        if (!rows)
            return false;
        obj_type **p = (obj_type **)rows;
        for (int i = 0; i < kStaticCount; i++) {
            p[i] = &staticRows[i];
            // Static ids must stay below 750000, or an added row could share an id with one and
            // obj_type_is_runtime would take a static row for an added one.
            if (staticRows[i].type > OBJ_TYPE_DYNAMIC_BASE - 1)
                dbg_err_crash("search_by_type", "dynamic base %d < static type %d", OBJ_TYPE_DYNAMIC_BASE,
                              staticRows[i].type);
        }
        sortedRows = p;
        sortedCount = kStaticCount;
        // Calls sortRows directly. Going through obj_type_sorted_resort would enter buildSorted
        // again while its static is still being initialised.
        sortRows();
        return true;
    }();
    return built;
}

// An unknown type answers with the flags of the type -1 row.
int rowFlag(int type, uint32_t bit) { return (search_by_type(type)->flags & bit) != 0; }

/* "*.ext*" of one row, lower-cased; under the switch a shared extension's
** last character gives way to the star. False (nothing added) without one. */
bool appendWildcard(const obj_type *row, int shared_switch, std::string &out)
{
    size_t n = strlen(row->ext);
    // The second test keeps the text and its terminator within the 260 bytes of the local buffer.
    if (n == 0 || n >= OBJ_TYPE_TEXT_MAX)
        return false;
    char lower[OBJ_TYPE_TEXT_MAX];
    vyr_str_tolower(row->ext, lower);
    n = strlen(lower);
    // An extension "PRT" gives "*.prt*"; under the switch and with the shared flag it gives
    // "*.pr*".
    if (shared_switch && (row->flags & OBJ_TYPE_SHARED_EXT)) {
        /* A whole character goes, never a part of one. */
        while (n > 0 && ((unsigned char)lower[n - 1] & 0xC0) == 0x80)
            n--;
        if (n > 0)
            n--;
    }
    out.append("*.").append(lower, n).append("*");
    return true;
}

/* Reports each row, in type order, whose field differs from fn's answer
** (the expected value, the row's, the type). */
void verifyField(obj_type_map_fn fn, int32_t obj_type::*field, const char *name, const char *format)
{
    int n = 0;
    obj_type **rows = obj_type_sorted_rows(&n);
    for (int i = 0; fn && i < n; i++) {
        int expected = fn(rows[i]->type);
        if (expected != rows[i]->*field)
            dbg_err_crash(name, format, expected, rows[i]->*field, rows[i]->type);
    }
}

} // namespace

// Makes the array in *var hold exactly count elements, creating it when there is none. var is the
// address of the array pointer, because resizing may move the array.
bool obj_type_parallel_xar(void *var, int count, int size)
{
    if (!xar_var_load(var))
        xar_var_store(var, xar_alloc(count, size, 16));
    else if (xar_count(var) != count)
        xar_resize(var, count);
    // A resize that failed leaves the old length. Such an array is given up, so that nobody
    // indexes it with the new count.
    if (xar_var_load(var) && xar_count(var) != count)
        xar_free(var);
    return xar_var_load(var) != nullptr;
}

// Adds one slot at the end and counts it only on success. The caller must store a row in it before
// the next sort.
obj_type **obj_type_rows_extend(obj_type ***rows, int *count)
{
    obj_type **slot = (obj_type **)xar_extend(rows, 1);
    if (slot)
        ++*count;
    return slot;
}

int obj_type_static_count(void) { return kStaticCount; }

// On failure the count is 0 and the pointer null, so callers can loop without a test of their own.
// The pointer is good only until a row is added, since growing may move the array.
obj_type **obj_type_sorted_rows(int *count)
{
    bool ok = buildSorted();
    if (count)
        *count = ok ? sortedCount : 0;
    return ok ? sortedRows : nullptr;
}

void obj_type_sorted_resort(void)
{
    if (buildSorted())
        sortRows();
}

obj_type **obj_type_sorted_extend(void)
{
    return buildSorted() ? obj_type_rows_extend(&sortedRows, &sortedCount) : nullptr;
}

// Undoes obj_type_sorted_extend. It is right only before the next sort, while the new slot is
// still the last one.
void obj_type_sorted_drop_last(void)
{
    xar_shrink(&sortedRows, 1);
    sortedCount--;
}

extern "C" {

// Equal ids are ordered by address, which for the static rows is their order in the table. This
// makes the order total, so the first row of a repeated id is the same after every sort.
int obj_type_compare_type(const void *a, const void *b)
{
    const obj_type *x = (const obj_type *)a, *y = (const obj_type *)b;
    if (x->type != y->type)
        return x->type < y->type ? -1 : 1;
    if (x == y)
        return 0;
    // std::less orders pointers to unrelated objects too, such as a static row and an allocated
    // one, where a plain < promises nothing.
    return std::less<const obj_type *>()(x, y) ? -1 : 1;
}

int obj_type_compare_ext(const void *a, const void *b)
{
    int c = strcmp(((const obj_type *)a)->ext, ((const obj_type *)b)->ext);
    // Rows that share an extension follow in type order, so the first of them has the lowest type
    // id.
    return c ? c : obj_type_compare_type(a, b);
}

// Tries the row found last, then searches. A miss at any stage gives the type -1 row, so callers
// may read through the result without a test.
obj_type *search_by_type(int type)
{
    // Once the array is published, one load is the whole cost of this check. buildSorted is called
    // only while there is no id array.
    if (__builtin_expect(!publishedIds.load(std::memory_order_acquire), 0) && !buildSorted())
        return kNoneRow;
    // The remembered pointer outlives sorts and additions, because those move row pointers and not
    // the rows. It is the first row of its type, so the shortcut gives the same row as a search.
    obj_type *last = lastFound.load(std::memory_order_relaxed);
    if (last->type == type)
        return last;
    int at = findType(type);
    // A miss leaves the remembered row alone, so a look-up of an unknown type does not cost the
    // next caller the shortcut.
    if (at < 0)
        return kNoneRow;
    lastFound.store(sortedRows[at], std::memory_order_relaxed);
    return sortedRows[at];
}

const char *obj_type_get_ext(int type) { return search_by_type(type)->ext; }
const char *obj_type_get_display_name(int type) { return search_by_type(type)->display_name; }
int obj_type_get_max_name_len(int type) { return search_by_type(type)->max_name_len; }
int obj_type_get_class(int type) { return search_by_type(type)->obj_class; }
int obj_type_get_namelist_id(int type) { return search_by_type(type)->namelist_id; }
int obj_type_get_viz_type(int type) { return search_by_type(type)->viz_type; }
int obj_type_get_category(int type) { return obj_type_get_viz_type(type); }

const char *obj_type_get_icon(int type, int use_generic)
{
    const obj_type *row = search_by_type(type);
    // Without use_generic the row's icon is returned as it stands and may be null or empty.
    if (use_generic && (!row->icon || !row->icon[0]))
        return (row->flags & OBJ_TYPE_OTHER_VENDOR) ? "generic_nonqvl" : "generic_qvl";
    return row->icon;
}

int obj_type_keeps_case(int type) { return !rowFlag(type, OBJ_TYPE_FOLDS_CASE); }
int obj_type_any_chars(int type) { return rowFlag(type, OBJ_TYPE_ANY_CHARS); }
int obj_type_is_other_vendor(int type) { return rowFlag(type, OBJ_TYPE_OTHER_VENDOR); }
int obj_type_has_flag_8(int type) { return rowFlag(type, OBJ_TYPE_FLAG_8); }
int obj_type_shares_ext(int type) { return rowFlag(type, OBJ_TYPE_SHARED_EXT); }
int obj_type_has_flag_40(int type) { return rowFlag(type, OBJ_TYPE_FLAG_40); }
int obj_type_display_name_given(int type) { return rowFlag(type, OBJ_TYPE_NAME_GIVEN); }
int obj_type_has_subclasses(int type) { return rowFlag(type, OBJ_TYPE_SUBCLASSES); }
int obj_type_allows_instances(int type) { return rowFlag(type, OBJ_TYPE_INSTANCES); }

// Type -1 itself is not known, since its own row is the one that stands for unknown types.
int obj_type_is_known(int type) { return search_by_type(type) != kNoneRow; }

int obj_type_is_runtime(int type) { return type > OBJ_TYPE_DYNAMIC_BASE - 1 && obj_type_is_known(type); }

int obj_type_primary_type(int type)
{
    // Runs once. Rows added later are not visited, which is why add_obj_type sets their primary
    // type itself.
    static const bool computed = [] {
        int n = 0;
        obj_type **rows = obj_type_sorted_rows(&n);
        for (int i = 0; i < n; i++) {
            obj_type *row = rows[i];
            int mapped = obj_type_from_ext(row->ext);
            // A row without an extension maps to -1, because the empty extension finds the type -1
            // row. Such a row of type 12 therefore keeps 12, as does a row whose extension is
            // shared.
            if ((row->flags & OBJ_TYPE_SHARED_EXT) || (row != kNoneRow && mapped == OBJ_TYPE_NONE))
                mapped = row->type;
            row->primary_type = mapped;
        }
        return true;
    }();
    (void)computed;
    return search_by_type(type)->primary_type;
}

const wchar16 *obj_type_get_wext(int type)
{
    static wchar16 buffer[OBJ_TYPE_TEXT_MAX];
    const char *ext = search_by_type(type)->ext;
    /* Extensions stay below OBJ_TYPE_TEXT_MAX bytes, so the buffer holds
    ** any conversion; one that fails leaves no extension. */
    if (strlen(ext) >= OBJ_TYPE_TEXT_MAX || !vyr_str_to_wstr(buffer, ext))
        buffer[0] = 0;
    return buffer;
}

int obj_type_copy_wext(int type, wchar16 *out)
{
    if (!out)
        return 0;
    const wchar16 *ext = obj_type_get_wext(type);
    int i = 0;
    // Stops at 259 units to leave room for the terminator. For an unknown type the extension of
    // the type -1 row is still copied, and only the result tells the difference.
    for (; ext[i] && i < OBJ_TYPE_TEXT_MAX - 1; i++)
        out[i] = ext[i];
    out[i] = 0;
    return obj_type_is_known(type);
}

// Null types or a negative count are treated as an empty list, which gives "*{}*". The returned
// pointer must not be kept over another call, since the string may move its text.
const char *obj_type_pattern(const int *types, int count)
{
    static std::string pattern;
    if (!types || count < 0)
        count = 0;
    if (count == 1) {
        pattern.assign("*.").append(obj_type_get_ext(types[0])).append("*");
        return pattern.c_str();
    }
    pattern.assign("*{");
    for (int i = 0; i < count; i++)
        pattern.append(i ? ",." : ".").append(obj_type_get_ext(types[i]));
    pattern.append("}*");
    return pattern.c_str();
}

int obj_type_wildcard(int type, char *out, int shared_switch)
{
    if (!out)
        return 0;
    std::string text;
    const obj_type *row = search_by_type(type);
    if (!row->ext[0]) {
        out[0] = 0;
        return 0;
    }
    // The comma is added only when the type 1 row gave a pattern, so the text never starts with a
    // comma.
    if (type == 37 && appendWildcard(search_by_type(1), shared_switch, text))
        text.append(",");
    appendWildcard(row, shared_switch, text);
    // Too long a text is cut to 259 bytes, and the terminator takes the last one.
    size_t n = text.size() < OBJ_TYPE_TEXT_MAX ? text.size() : OBJ_TYPE_TEXT_MAX - 1;
    memcpy(out, text.data(), n);
    out[n] = 0;
    return 1;
}

int obj_type_wildcard_w(int type, wchar16 *out, int size)
{
    if (!out || size < 1 || size > OBJ_TYPE_TEXT_MAX)
        return 0;
    char narrow[OBJ_TYPE_TEXT_MAX];
    wchar16 wide[OBJ_TYPE_TEXT_MAX + 1] = {0};
    const obj_type *row = search_by_type(type);
    // This look-up passes 0 for the switch, so a shared extension appears in full in the wide
    // form.
    if (obj_type_wildcard(type, narrow, 0)) {
        if (!vyr_str_to_wstr(wide, narrow))
            wide[0] = 0;
    } else if (row->type > 0) {
        // The test above reads the type of the row found, not the argument, so an unknown type
        // ends up with empty text. sizeof counts the terminator, so four units are copied.
        memcpy(wide, u"/|/", sizeof u"/|/");
    }
    int i = 0;
    // The size includes the terminator: "*.prt*" with size 4 gives "*.p". Size 1 writes just the
    // terminator and the answer is 0.
    for (; wide[i] && i < size - 1; i++)
        out[i] = wide[i];
    out[i] = 0;
    return i > 0;
}

int obj_type_is_known_wext(const wchar16 *ext)
{
    int type = obj_type_from_wext(ext);
    // Both answers have to be excluded: -2 is an extension without a row, while an empty one finds
    // the type -1 row.
    return type != OBJ_TYPE_NO_EXT && type != OBJ_TYPE_NONE;
}

int obj_type_from_wext(const wchar16 *ext)
{
    if (!ext)
        return OBJ_TYPE_NO_EXT;
    char narrow[OBJ_TYPE_TEXT_MAX];
    // Text that does not convert into the buffer is answered like an extension nobody has.
    if (vyr_wstr_to_str_buf(ext, narrow, OBJ_TYPE_TEXT_MAX) != VYR_CONV_OK)
        return OBJ_TYPE_NO_EXT;
    return obj_type_from_ext(narrow);
}

int obj_type_verify_namelist_ids(obj_type_map_fn fn)
{
    // Differences are only reported; the result is 1 whether or not there were some.
    verifyField(fn, &obj_type::namelist_id, "obj_type_verify_namelist_ids", "namelist %d != %d for type %d");
    return 1;
}

int obj_type_verify_viz_types(obj_type_map_fn fn)
{
    verifyField(fn, &obj_type::viz_type, "obj_type_verify_viz_types", "viz type %d != %d for type %d");
    return 1;
}

int obj_type_for_each_icon(obj_type_icon_fn fn, void *data)
{
    int n = 0, answered = 0;
    obj_type **rows = obj_type_sorted_rows(&n);
    // The tests run left to right, so fn is not called for a row without an icon. A zero answer
    // does not end the walk. fn must not add rows, because the array and its count were taken
    // before the loop.
    for (int i = 0; fn && i < n; i++)
        if (rows[i]->icon && rows[i]->icon[0] && fn(rows[i]->type, rows[i]->icon, rows[i]->display_name, data))
            answered++;
    return answered;
}

int obj_type_is_kernel_app(int type) { return (type >= 843 && type <= 845) || (type >= 874 && type <= 876); }

int obj_type_other_vendor_list(int *out)
{
    std::vector<int> &list = otherVendors();
    if (otherVendorCount < 0) {
        // assign(1, 826) makes a list of one element with the value 826.
        list.assign(1, 826);
        int n = 0;
        obj_type **rows = obj_type_sorted_rows(&n);
        for (int i = 0; i < n; i++)
            if (rows[i]->flags & OBJ_TYPE_OTHER_VENDOR)
                list.push_back(rows[i]->type);
        otherVendorCount = (int)list.size();
    }
    // Nothing checks the size of out. A caller asks for the count with a null out first, and no
    // vendor flag or row may change between the two calls.
    if (out)
        memcpy(out, list.data(), list.size() * sizeof(int));
    return otherVendorCount;
}

int obj_type_set_other_vendor(int type, int on)
{
    obj_type *row = search_by_type(type);
    // Both sides are reduced to true or false, so with the flag set an on of 5 counts as no
    // change. The type -1 row is refused because it answers for every unknown type.
    if (row == kNoneRow || ((row->flags & OBJ_TYPE_OTHER_VENDOR) != 0) == (on != 0))
        return 0;
    // The flag is known to differ from the wanted state here, so flipping it sets it right in
    // either direction.
    row->flags ^= OBJ_TYPE_OTHER_VENDOR;
    otherVendorCount = -1;
    return 1;
}

// Checks the input, makes the copies, reserves a slot in both orders, and only then fills and
// sorts them. Each failure gives back what was obtained so far, so the table is left as it was.
int add_obj_type(const wchar16 *ext, const wchar16 *display_name, int other_vendor)
{
    if (!ext || !ext[0] || !display_name) {
        dbg_info("add_obj_type", "invalid input");
        return -1;
    }
    char narrow[OBJ_TYPE_TEXT_MAX];
    if (vyr_wstr_to_str_buf(ext, narrow, OBJ_TYPE_TEXT_MAX) != VYR_CONV_OK) {
        dbg_info("add_obj_type", "string conversion failed");
        return -1;
    }
    // Only -2 means the extension is free; any other answer means that some row already has it.
    if (obj_type_from_ext(narrow) != OBJ_TYPE_NO_EXT) {
        dbg_info("add_obj_type", "extension %ws in use", ext);
        return -1;
    }
    // Both orders must exist before they can be extended by one row.
    if (!obj_type_sorted_rows(nullptr) || !obj_type_ext_index(nullptr)) {
        dbg_info("add_obj_type", "called too early?");
        return -1;
    }
    char *name = vyr_wstr_to_new_str(display_name);
    if (!name) {
        dbg_info("add_obj_type", "string conversion failed");
        return -1;
    }
    vyr_str_toupper(narrow, narrow);
    obj_type *row = (obj_type *)getmem_null(sizeof(obj_type));
    // upper stays null when either allocation fails, so one test below covers both.
    char *upper = row ? vyr_strdup(narrow) : nullptr;
    if (!upper) {
        rlsmem(name);
        if (row)
            rlsmem(row);
        dbg_info("add_obj_type", "getmem failed");
        return -1;
    }
    // The two allocated bits mark the texts as run-time copies, unlike those of the static rows.
    // The row's last field is its own id, so the new type is its own primary type.
    uint32_t flags = OBJ_TYPE_NAME_ALLOCATED | OBJ_TYPE_NAME_GIVEN | OBJ_TYPE_EXT_ALLOCATED | OBJ_TYPE_ANY_CHARS;
    if (other_vendor)
        flags |= OBJ_TYPE_OTHER_VENDOR;
    *row = {runtimeCounter + 1, upper, name, OBJ_TYPE_TEXT_MAX, -1, -1, nullptr, 0, flags, runtimeCounter + 1};
    /* Room in both orders first, so a row is in both or in neither. */
    obj_type **bySort = obj_type_sorted_extend();
    // The second slot is asked for only after the first was obtained, so a null byExt together
    // with a non-null bySort means that the first must be undone.
    obj_type **byExt = bySort ? obj_type_ext_index_extend() : nullptr;
    if (!byExt) {
        if (bySort)
            obj_type_sorted_drop_last();
        rlsmem(upper);
        rlsmem(name);
        rlsmem(row);
        dbg_info("add_obj_type", "getmem failed");
        return -1;
    }
    *bySort = row;
    *byExt = row;
    // Both slots are filled before either sort, since the comparisons read through every row
    // pointer.
    obj_type_ext_index_resort();
    obj_type_sorted_resort();
    runtimeCounter++;
    // The cached list holds other vendors' types only, so another kind of row leaves it valid.
    if (other_vendor)
        otherVendorCount = -1;
    return row->type;
}

} // extern "C"
