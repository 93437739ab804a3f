/*
** Array and swap helpers: element moves inside counted arrays (the dynamic
** arrays insert and remove through them), area and value swaps, string
** duplicates in string-family memory and a line on the standard output.
**
** Element offsets are computed in size_t, so large arrays never wrap.
*/
#include "basictk/rtlcore/arrhelp.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/qmomem.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"

// Compares the addresses as integers, because ordering pointers into unrelated objects is not
// defined in C++. The range is half-open: from counts as inside, to does not.
static bool inRange(const void *p, const char *from, const char *to)
{
    uintptr_t a = (uintptr_t)p;
    return a >= (uintptr_t)from && a < (uintptr_t)to;
}

void *arr_insert(void *base, unsigned size, int *count, int index, unsigned n, const void *src)
{
    int c = *count;
    // An index equal to the count is allowed and appends. The cast turns an n above INT_MAX
    // negative, so it is refused too.
    if (c < 0 || index < 0 || index > c || (int)n < 0)
        err_crash("arr_insert", "wrong call.");
    char *p = (char *)base + (size_t)size * (size_t)index;
    if (n == 0)
        return p;
    // The refused range runs from the insertion point to the array's end after growth. With size
    // 4, count 5, index 2 and n 3 that is bytes 8 to 31, where the move would change the data
    // before it is copied.
    if (src && inRange(src, p, (char *)base + (size_t)size * ((size_t)c + n)))
        err_crash("arr_insert", "bad data pointer.");
    size_t bytes = (size_t)size * n;
    // The tail has to move before the gap is filled. It can overlap its own target, hence memmove:
    // in the same example 12 bytes go from offset 8 to offset 20.
    if (index != c)
        memmove(p + bytes, p, (size_t)size * (size_t)(c - index));
    *count = c + (int)n;
    if (src)
        memmove(p, src, bytes);
    else
        memset(p, 0, bytes);
    return p;
}

void *arr_delete(void *base, unsigned size, int *count, int index, int n, void *dst)
{
    int c = *count;
    // The sum is taken in 64 bits so that a large index plus n cannot overflow and pass the test.
    if (c < 0 || index < 0 || index > c || n < 0 || (int64_t)index + n > c)
        err_crash("arr_delete", "wrong call.");
    char *p = (char *)base + (size_t)size * (size_t)index;
    if (n == 0)
        return p;
    if (dst && inRange(dst, p, (char *)base + (size_t)size * (size_t)c))
        err_crash("arr_delete", " bad data pointer.");
    size_t bytes = (size_t)size * (size_t)n;
    // The elements must be copied out first, since closing the gap overwrites them.
    if (dst)
        memcpy(dst, p, bytes);
    int e = index + n;
    // With count 5, index 1 and n 2, elements 3 and 4 move to 1 and 2 and the count becomes 3. The
    // bytes past the new end are not cleared.
    if (e != c)
        memmove(p, p + bytes, (size_t)size * (size_t)(c - e));
    *count = c - n;
    return p;
}

void *swap_objects(void *a, void *b, int size)
{
    char buffer[1000];
    char *x = (char *)a, *y = (char *)b;
    size_t left = size > 0 ? (size_t)size : 0;
    while (left > 0) {
        // A size of 2500 is swapped in runs of 1000, 1000 and 500.
        size_t run = left > sizeof buffer ? sizeof buffer : left;
        memcpy(buffer, x, run);
        memcpy(x, y, run);
        memcpy(y, buffer, run);
        x += run;
        y += run;
        left -= run;
    }
    return b;
}

double *swap_doubles(double *a, double *b)
{
    double t = *a;
    *a = *b;
    *b = t;
    return a;
}

int *swap_ints(int *a, int *b)
{
    int t = *a;
    *a = *b;
    *b = t;
    return a;
}

void **swap_pointers(void **a, void **b)
{
    void *t = *a;
    *a = *b;
    *b = t;
    return a;
}

char *qmo_strdup(const char *text)
try {
    if (!text)
        return nullptr;
    size_t bytes = strlen(text) + 1;
    char *copy = (char *)qmoStrAlloc(bytes);
    if (copy)
        memcpy(copy, text, bytes);
    return copy;
}
QMO_C_CATCH(qmoCrtConv)

char16_t *qmo_wcsdup(const char16_t *text)
try {
    if (!text)
        return nullptr;
    // The length counts char16_t units, so a two-unit text takes (2 + 1) * 2 = 6 bytes with its
    // NUL.
    size_t bytes = (std::char_traits<char16_t>::length(text) + 1) * sizeof(char16_t);
    char16_t *copy = (char16_t *)qmoStrAlloc(bytes);
    if (copy)
        memcpy(copy, text, bytes);
    return copy;
}
QMO_C_CATCH(qmoCrtConv)

int qmo_puts(const char *text)
try {
    if (!text) {
        errno = EINVAL;
        return EOF;
    }
    int written = qmo_fputs(text, qmo_get_stdout());
    if (written < 0)
        return written;
    qmo_fputc('\n', qmo_get_stdout()); /* the standard output may have been replaced meanwhile */
    // The added 1 stands for the newline; qmo_putws below leaves it out of its result.
    return written + 1;
}
QMO_C_CATCH(qmoCrtConv)

int qmo_putws(const char16_t *text)
try {
    if (!text) {
        errno = EINVAL;
        return EOF;
    }
    int written = qmo_fputws(text, qmo_get_stdout());
    if (written >= 0)
        qmo_fputc('\n', qmo_get_stdout());
    return written;
}
QMO_C_CATCH(qmoCrtConv)
