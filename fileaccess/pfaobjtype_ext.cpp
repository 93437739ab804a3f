/*
** Object-type look-ups by extension, display name and model-file type, and
** the change of a row's extension (see pfaobjtype.h).
**
** The extension index is an xar of row pointers made on the first look-up
** by extension: every row with an extension and the type -1 row (the one
** with the empty extension that answers ""), ordered by
** obj_type_compare_ext, so that of rows sharing an extension the one of the
** lowest type id comes first. It lives for the process.
*/
#include <cstdint>
#include <cstring>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/ptrsort.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrstrcopy.h"
#include "coretools/vyrcase.h"
#include "coretools/vyrdebug.h"
#include "fileaccess/pfaobjtype.h"
#include "fileaccess/pfaobjtype_impl.h"

namespace {

constinit obj_type **extIndex = nullptr;
constinit int extCount = 0;

/* Beside each index row, its extension's first eight bytes as one number
** whose order is strcmp's, so most probes compare two integers. */
struct ExtKey {
    uint64_t prefix;
    const char *ext;
};
constinit ExtKey *extKeys = nullptr; /* an xar; null when it could not be made */

uint64_t prefixOf(const char *s)
{
    uint64_t key = 0;
    int i = 0;
    for (; i < 8 && s[i]; i++)
        key = key << 8 | (unsigned char)s[i];
    return i ? key << (8 * (8 - i)) : 0; /* a shift by 64 is undefined */
}

/* The index of the first key whose prefix is not below prefix (n when
** none). Without branches: a probe goes either way at random, and a missed
** guess costs more than the loads. */
int lowerBound(const ExtKey *keys, int n, uint64_t prefix)
{
    if (n <= 0)
        return 0;
    const ExtKey *base = keys;
    while (n > 1) {
        const int half = n / 2;
        base = base[half].prefix < prefix ? base + half : base;
        n -= half;
    }
    return int(base - keys) + (base->prefix < prefix);
}

/* The index of the first key with the text of len bytes (its prefix
** given), -1 when none. Keys are in strcmp's order, those of one prefix
** together. */
int findKey(const ExtKey *keys, int n, uint64_t prefix, const char *text, size_t len)
{
    int at = lowerBound(keys, n, prefix);
    for (; at < n && keys[at].prefix == prefix; at++) {
        /* Equal prefixes that hold a terminator are equal texts. */
        if (len < 8)
            return at;
        int c = strcmp(text + 8, keys[at].ext + 8);
        if (c <= 0)
            return c ? -1 : at;
    }
    return -1;
}

int compareExt(void *a, void *b, void *) { return obj_type_compare_ext(a, b); }

void sortIndex()
{
    sort_pointers(extCount, compareExt, (void **)extIndex);
    obj_type_parallel_xar(&extKeys, extCount, sizeof(ExtKey));
    for (int i = 0; extKeys && i < extCount; i++)
        extKeys[i] = {prefixOf(extIndex[i]->ext), extIndex[i]->ext};
}

/* The index of the first row with the upper-cased extension, -1 when none:
** a binary search, then back over equal extensions (without the keys). */
template <class Compare> int findExt(Compare compareAt)
{
    int low = 0, high = extCount - 1, probe = high / 2;
    while (high >= low) {
        int c = compareAt(probe);
        if (c > 0) {
            low = probe + 1;
        } else if (c < 0) {
            high = probe - 1;
        } else {
            while (probe > 0 && compareAt(probe - 1) == 0)
                probe--;
            return probe;
        }
        probe = low + (high - low) / 2;
    }
    return -1;
}

/* ASCII text upper-cased as the case functions do it, in one pass, its
** length in *len; false for text with other bytes, which the case
** functions take whole. */
bool asciiUpper(const char *src, char *dst, size_t size, size_t *len)
{
    size_t i = 0;
    for (; src[i]; i++) {
        unsigned char c = (unsigned char)src[i];
        if (c >= 0x80 || i + 1 >= size)
            return false;
        dst[i] = (char)(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
    dst[i] = 0;
    *len = i;
    return true;
}

bool inIndex(const obj_type *row) { return row->ext[0] || row->type == OBJ_TYPE_NONE; }

bool buildIndex()
{
    static const bool built = [] {
        int n = 0;
        obj_type **rows = obj_type_sorted_rows(&n);
        if (!rows)
            return false;
        void *index = xar_alloc(n, sizeof(obj_type *), 16);
        if (!index)
            return false;
        obj_type **p = (obj_type **)index;
        int count = 0;
        for (int i = 0; i < n; i++)
            if (inIndex(rows[i]))
                p[count++] = rows[i];
        xar_resize(&index, count);
        extIndex = (obj_type **)index;
        extCount = count;
        sortIndex();
        return true;
    }();
    return built;
}

} // namespace

obj_type **obj_type_ext_index(int *count)
{
    bool ok = buildIndex();
    if (count)
        *count = ok ? extCount : 0;
    return ok ? extIndex : nullptr;
}

obj_type **obj_type_ext_index_extend(void)
{
    return buildIndex() ? obj_type_rows_extend(&extIndex, &extCount) : nullptr;
}

void obj_type_ext_index_resort(void)
{
    if (extIndex)
        sortIndex();
}

extern "C" {

int obj_type_from_ext(const char *ext)
{
    if (!ext || !buildIndex())
        return OBJ_TYPE_NO_EXT;
    char upper[OBJ_TYPE_TEXT_MAX + 8];
    size_t len = 0;
    if (!asciiUpper(ext, upper, OBJ_TYPE_TEXT_MAX, &len)) {
        /* No row's extension is this long, and the upper-cased text needs
        ** the room of the source. */
        if (strlen(ext) >= OBJ_TYPE_TEXT_MAX)
            return OBJ_TYPE_NO_EXT;
        vyr_str_toupper(ext, upper);
        len = strlen(upper);
    }
    obj_type **rows = extIndex;
    int at;
    if (const ExtKey *keys = extKeys) {
        /* The argument's prefix bytes are read up to eight past a short
        ** text: zero them. The length is known: a word-wide scan of bytes
        ** just stored one by one would wait for them to reach the cache. */
        memset(upper + len, 0, 8);
        at = findKey(keys, extCount, prefixOf(upper), upper, len);
    } else {
        at = findExt([&](int i) { return strcmp(upper, rows[i]->ext); });
    }
    return at < 0 ? OBJ_TYPE_NO_EXT : rows[at]->type;
}

int obj_type_from_display_name(const char *display_name)
{
    int n = 0;
    obj_type **rows = obj_type_sorted_rows(&n);
    for (int i = 0; display_name && i < n; i++)
        if (qmo_strcasecmp(rows[i]->display_name, display_name) == 0)
            return rows[i]->type;
    return OBJ_TYPE_NONE;
}

int obj_type_from_file_type(int viz_type)
{
    int n = 0;
    obj_type **rows = obj_type_sorted_rows(&n);
    for (int i = 0; i < n; i++)
        if (rows[i]->viz_type == viz_type)
            return rows[i]->type;
    return OBJ_TYPE_NONE;
}

int obj_type_set_ext(int type, const char *ext, const char *display_name, int name_switch)
{
    if (!ext)
        return 0;
    int n = 0;
    obj_type **rows = obj_type_sorted_rows(&n);
    obj_type *row = nullptr;
    for (int i = 0; i < n && !row; i++)
        if (rows[i]->type == type)
            row = rows[i];
    if (!row)
        return 0;
    if (strlen(ext) >= OBJ_TYPE_TEXT_MAX) {
        dbg_info("obj_type_set_ext", "extension too long");
        return 0;
    }
    char upper[OBJ_TYPE_TEXT_MAX];
    vyr_str_toupper(ext, upper);
    /* A row that had no extension is not in a built index yet. */
    bool enter = extIndex && !inIndex(row) && upper[0];
    char *newExt = vyr_strdup(upper);
    char *newName = display_name ? vyr_strdup(display_name) : nullptr;
    obj_type **slot = newExt && (newName || !display_name) && enter ? obj_type_ext_index_extend() : nullptr;
    if (!newExt || (display_name && !newName) || (enter && !slot)) {
        rlsmem(newExt);
        rlsmem(newName);
        dbg_info("obj_type_set_ext", "getmem failed");
        return 0;
    }
    if (row->flags & OBJ_TYPE_EXT_ALLOCATED)
        rlsmem((void *)row->ext);
    row->ext = newExt;
    row->flags |= OBJ_TYPE_EXT_ALLOCATED;
    if (newName) {
        if (row->flags & OBJ_TYPE_NAME_ALLOCATED)
            rlsmem((void *)row->display_name);
        row->display_name = newName;
        row->flags |= OBJ_TYPE_NAME_ALLOCATED;
        if (name_switch)
            row->flags &= ~(uint32_t)OBJ_TYPE_NAME_GIVEN;
        else
            row->flags |= OBJ_TYPE_NAME_GIVEN;
    }
    if (slot)
        *slot = row;
    obj_type_ext_index_resort();
    obj_type_sorted_resort();
    return 0;
}

} // extern "C"
