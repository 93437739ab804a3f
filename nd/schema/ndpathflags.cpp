/*
** The path match of member flags: the given path first, then each ancestor,
** which is the path copied without its last id and freed after its search.
*/
#include "nd/schema/ndpathflags.h"

#include "basictk/rtlcore/xar.h"
#include "coretools/ctmemmgr/vyrintset.h"

namespace {

int count(const void *arr) { return arr ? xar_count(&arr) : 0; }

bool samePath(const int *a, const int *b) { return a && b && int_array_compare_lex(a, count(a), b, count(b)) == 0; }

/* The first entry naming the path wins. */
bool matchEntry(int *flags, const int *path, const nd_path_flag *table)
{
    for (int i = 0, n = count(table); i < n; i++)
        if (samePath(table[i].path, path)) {
            *flags |= table[i].flag;
            return true;
        }
    return false;
}

} // namespace

void matchPathFlags(int *flags, const int *path, const nd_path_flag *table)
{
    if (count(path) == 0)
        *flags |= ND_PATH_FLAG_EMPTY;
    if (matchEntry(flags, path, table))
        return;
    int *ancestor = nullptr;
    const int *current = path;
    // A one-id path has no ancestor to try.
    while (count(current) > 1) {
        int *parent = static_cast<int *>(xar_cpy(&current, nullptr));
        if (!parent)
            break; // out of memory: the nearer paths were searched, nothing more is set
        xar_remove(&parent, count(parent) - 1, 1);
        xar_free(&ancestor);
        ancestor = parent;
        current = parent;
        if (matchEntry(flags, current, table))
            break;
    }
    xar_free(&ancestor);
}
