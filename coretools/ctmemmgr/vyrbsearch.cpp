/*
** The binary searches share one probe loop; only how an element is reached
** and compared differs.
*/
#include "coretools/ctmemmgr/vyrbsearch.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "coretools/ctmemmgr/vyrbisect.h"

#include <cmath>

namespace {

// The record search passes one key pointer, so the key and its tolerance travel together behind
// it.
struct DoubleKey {
    double key, tolerance;
};

int compareDoubleRecord(const void *key, const void *element, void *)
{
    const DoubleKey *k = (const DoubleKey *)key;
    return compare_double_tol(k->key, *(const double *)element, k->tolerance);
}

} // namespace

int bsearch_ptrs(int count, bsearch_ptr_cmp_fn compare, const void *key, void *const *array, int *position)
try {
    return vyrBisect(
        count, [&](int i) { return compare(key, array[i]); }, position);
}
QMO_C_CATCH(qmoCrtConv)

int bsearch_ptr_index(int count, bsearch_ptr_cmp_fn compare, const void *key, void *const *array)
try {
    int pos;
    // pos is used only on a match; the insertion point of a failed search is dropped in favour of
    // -1.
    return bsearch_ptrs(count, compare, key, array, &pos) ? pos : -1;
}
QMO_C_CATCH(qmoCrtConv)

int bsearch_records(int count, bsearch_rec_cmp_fn compare, int stride, const void *key, const void *base, int *position,
                    void *extra)
try {
    const char *b = (const char *)base;
    // stride is an element's size in bytes, since the offset is applied to a char pointer.
    return vyrBisect(
        count, [&](int i) { return compare(key, b + (long)i * stride, extra); }, position);
}
QMO_C_CATCH(qmoCrtConv)

int bsearch_records_pos(int count, bsearch_rec_cmp_fn compare, int stride, const void *key, const void *base,
                        int *position)
try {
    return bsearch_records(count, compare, stride, key, base, position, nullptr);
}
QMO_C_CATCH(qmoCrtConv)

int bsearch_record_index(int count, bsearch_rec_cmp_fn compare, int stride, const void *key, const void *base)
try {
    int pos;
    return bsearch_records(count, compare, stride, key, base, &pos, nullptr) ? pos : -1;
}
QMO_C_CATCH(qmoCrtConv)

int bsearch_index(int count, bsearch_index_cmp_fn compare, void *user_data, const void *base, int stride)
try {
    const char *b = (const char *)base;
    int pos;
    return vyrBisect(
               count, [&](int i) { return compare(user_data, b + (long)i * stride); }, &pos)
               ? pos
               : -1;
}
QMO_C_CATCH(qmoCrtConv)

int bsearch_doubles_tol(bsearch_doubles_rec *rec)
try {
    // The floor keeps exact matches working: compare_double_tol tests with a strict <, so at
    // tolerance 0 even equal values, with difference 0, would not match.
    DoubleKey k = {rec->key, rec->tolerance < 1e-9 ? 1e-9 : rec->tolerance};
    return bsearch_records(rec->count, compareDoubleRecord, sizeof(double), &k, rec->base, &rec->position, nullptr);
}
QMO_C_CATCH(qmoCrtConv)

int compare_double_tol(double key, double element, double tolerance)
try {
    // A difference equal to the tolerance is not a match: key 2.0 against element 1.5 with
    // tolerance 0.5 answers 1. The sign is the key's side, as the searches expect.
    if (std::fabs(key - element) < tolerance)
        return 0;
    return element < key ? 1 : -1;
}
QMO_C_CATCH(qmoCrtConv)

int compare_doubles_1e9(double a, double b)
try {
    // Here the limit itself still counts as equal, unlike in compare_double_tol.
    if (std::fabs(a - b) <= 1e-9)
        return 0;
    return a > b ? 1 : -1;
}
QMO_C_CATCH(qmoCrtConv)

int compare_unsigned(unsigned a, unsigned b)
try {
    // Compared, not subtracted, because an unsigned difference wraps: 0 - 3000000000 gives
    // 1294967296, which would wrongly put 0 after the larger value.
    return a < b ? -1 : a > b ? 1 : 0;
}
QMO_C_CATCH(qmoCrtConv)
