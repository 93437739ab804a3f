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

int compareExt(void *a, void *b, void *) { return obj_type_compare_ext(a, b); }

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
        p = (obj_type **)index;
        sort_pointers(count, compareExt, (void **)p);
        extIndex = p;
        extCount = count;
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
        sort_pointers(extCount, compareExt, (void **)extIndex);
}

extern "C" {

int obj_type_from_ext(const char *ext)
{
    if (!ext || !buildIndex())
        return OBJ_TYPE_NO_EXT;
    /* No row's extension is this long, and the upper-cased text needs the
    ** room of the source. */
    if (strlen(ext) >= OBJ_TYPE_TEXT_MAX)
        return OBJ_TYPE_NO_EXT;
    char upper[OBJ_TYPE_TEXT_MAX];
    vyr_str_toupper(ext, upper);
    obj_type **rows = extIndex;
    int low = 0, high = extCount - 1, probe = high / 2;
    while (high >= low) {
        int c = strcmp(upper, rows[probe]->ext);
        if (c > 0) {
            low = probe + 1;
        } else if (c < 0) {
            high = probe - 1;
        } else {
            while (probe > 0 && strcmp(rows[probe - 1]->ext, upper) == 0)
                probe--;
            return rows[probe]->type;
        }
        probe = low + (high - low) / 2;
    }
    return OBJ_TYPE_NO_EXT;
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
