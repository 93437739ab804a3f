/*
** List comparisons as sets and in order.
*/
#include "numerics/numlistcmp.h"

#include <climits>
#include <cstdint>

#include "basictk/rtlcore/xar.h"
#include "coretools/ctmemmgr/vyrarrhelp.h"

namespace {

// Compares two lists through caller callbacks, either as sets or position by position, and
// supplies small int comparisons. The set comparison runs list_has_unmatched once in each
// direction, so it holds only if each list covers the other. Elements are not used up by a match,
// so repeats do not matter by themselves.
const void *elementAt(const void *list, int i, int size)
{
    return size > 0 ? (const void *)((const char *)list + (size_t)i * (size_t)size) : ((const void *const *)list)[i];
}

/* A difference whose sign is always right. */
int clampedDifference(int a, int b)
{
    int64_t d = (int64_t)a - b;
    return d > INT_MAX ? 1 : d < INT_MIN ? -1 : (int)d;
}

int compareIntsCallback(const void *x, const void *y, void *) { return compare_ints((const int *)x, (const int *)y); }

// Null elements are dropped before the skip callback can see them.
bool ignored(const void *e, list_skip_fn skip, void *user) { return !e || (skip && skip(e, user)); }

} // namespace

int compare_ints(const int *a, const int *b)
{
    if (!a || !b)
        return check_pointers(a, b);
    return clampedDifference(*a, *b);
}

int compare_int_pairs(const int *a, const int *b)
{
    if (!a || !b)
        return check_pointers(a, b);
    return a[1] != b[1] ? clampedDifference(a[1], b[1]) : clampedDifference(a[0], b[0]);
}

int list_has_unmatched(const void *x, int nx, const void *y, int ny, int element_size, list_cmp_fn match,
                       list_cmp_fn compare, list_skip_fn skip, void *user)
{
    for (int i = 0; i < nx; i++) {
        const void *xe = elementAt(x, i, element_size);
        if (ignored(xe, skip, user))
            continue;
        bool matched = false;
        for (int j = 0; j < ny; j++) {
            const void *ye = elementAt(y, j, element_size);
            if (ignored(ye, skip, user))
                continue;
            if (match) {
                if (match(xe, ye, user) == 0) {
                    // The first accepted y settles it even when compare rejects it; a later y that
                    // would agree is not tried.
                    matched = compare(xe, ye, user) == 0;
                    break;
                }
            } else if (compare(xe, ye, user) == 0) {
                matched = true;
                break;
            }
        }
        if (!matched)
            return 1;
    }
    return 0;
}

int compare_lists_as_sets_ex(const list_set_cmp_rec *rec)
{
    const void *a = rec->a, *b = rec->b;
    if (!a && !b)
        return 0;
    if (!rec->skip && (!a || !b))
        return check_pointers(a, b);
    /* With a skip callback a null list counts as an empty one. */
    int na = xar_count(&a), nb = xar_count(&b);
    // Unequal counts settle it only when nothing can be ignored. A skip callback or null entries
    // in a pointer list could make lists of different lengths equal, while without them 1, 1, 2
    // and 1, 2, 2 pass here and compare equal.
    if (!rec->skip && rec->element_size > 0 && na != nb)
        return na - nb;
    if (list_has_unmatched(a, na, b, nb, rec->element_size, rec->match, rec->compare, rec->skip, rec->user))
        return 1;
    // The roles are swapped, so the callbacks now receive b's element first and must cope with
    // either order.
    if (list_has_unmatched(b, nb, a, na, rec->element_size, rec->match, rec->compare, rec->skip, rec->user))
        return -1;
    return 0;
}

int compare_lists_as_sets(const void *a, const void *b, int element_size, list_cmp_fn compare, list_skip_fn skip)
{
    const list_set_cmp_rec rec = {a, b, element_size, nullptr, compare, skip, nullptr};
    return compare_lists_as_sets_ex(&rec);
}

int compare_int_lists_as_sets(const int *a, const int *b)
{
    return compare_lists_as_sets(a, b, (int)sizeof(int), compareIntsCallback, nullptr);
}

int compare_lists_pairwise(const void *a, const void *b, list_cmp_fn compare)
{
    if (!a || !b)
        return check_pointers(a, b);
    const void *const *pa = (const void *const *)a, *const *pb = (const void *const *)b;
    int na = xar_count(&a), nb = xar_count(&b);
    int shorter = na < nb ? na : nb;
    // The tails are examined before any shared position, so a longer list wins whatever its first
    // entries are. Trailing nulls do not count: p, q, null equals p, q.
    for (int i = shorter; i < na; i++)
        if (pa[i])
            return 1;
    for (int i = shorter; i < nb; i++)
        if (pb[i])
            return -1;
    for (int i = 0; i < shorter; i++) {
        // Two nulls give 0 and the walk goes on. The callback gets two non-null elements and a
        // null user pointer.
        int r = !pa[i] || !pb[i] ? check_pointers(pa[i], pb[i]) : compare(pa[i], pb[i], nullptr);
        if (r)
            return r;
    }
    return 0;
}
