/*
** Pointer-table arrays, int grids and in-place reorderings.
*/
#include "numerics/numarraynd.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "basictk/rtlcore/arrhelp.h"
#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"

namespace {

// Builds pointer-table arrays and int grids, and reorders row-major elements. The fixed-rank
// allocators only pack their sizes into a dims list; alloc_array_nd does the checking, the single
// allocation and the wiring of the tables for them. It works out its sizes through the
// overflow-tested multiply and add before it allocates. A grid carries a and b in its first two
// ints, and the accessors take their stride from there.
bool mulFits(size_t a, size_t b, size_t *out)
{
    if (b != 0 && a > SIZE_MAX / b)
        return false;
    *out = a * b;
    return true;
}

bool addFits(size_t a, size_t b, size_t *out)
{
    if (a > SIZE_MAX - b)
        return false;
    *out = a + b;
    return true;
}

char *elementAt(void *base, long index, int size) { return (char *)base + (size_t)index * (size_t)size; }

} // namespace

void *alloc_array_nd(const int *dims, int k, int s, void *data)
{
    if (!dims || k <= 0 || s < 0)
        return nullptr;
    for (int l = 0; l < k; l++)
        if (dims[l] < 0)
            return nullptr;
    /* P pointers over the k-1 table levels, E elements in all. */
    size_t pointers = 0, level = 1;
    // After the loop level is the number of data rows. For dims 2, 3, 4 it goes 2, then 6, and
    // pointers ends at 2 + 6 = 8; the last dimension adds no pointers.
    for (int l = 0; l + 1 < k; l++)
        if (!mulFits(level, (size_t)dims[l], &level) || !addFits(pointers, level, &pointers))
            return nullptr;
    size_t elements = 0, tableBytes = 0, total = 0;
    if (!mulFits(level, (size_t)dims[k - 1], &elements) || !mulFits(pointers, sizeof(void *), &tableBytes))
        return nullptr;
    if (tableBytes == 0)
        tableBytes = 8;
    size_t dataBytes = 0;
    if (!mulFits(elements, (size_t)s, &dataBytes))
        return nullptr;
    if (data)
        total = tableBytes;
    else if (!addFits(tableBytes, dataBytes, &total))
        return nullptr;
    char *block = (char *)getmem_null(total);
    if (!block || k == 1)
        return block;
    char *rows = data ? (char *)data : block + tableBytes;
    void **table = (void **)block;
    size_t count = (size_t)dims[0];
    // For dims 2, 3, 4 this runs once: slots 0 and 1 point at slots 2 and 5, and count becomes 6.
    // The loop below then aims slots 2 to 7 at the data rows. With two dimensions it does not run,
    // and the first table holds the row pointers itself.
    for (int l = 0; l + 2 < k; l++) {
        /* Entry i of this level points at its d(l+1) entries of the next. */
        void **next = table + count;
        for (size_t i = 0; i < count; i++)
            table[i] = next + i * (size_t)dims[l + 1];
        table = next;
        count *= (size_t)dims[l + 1];
    }
    size_t rowBytes = (size_t)dims[k - 1] * (size_t)s;
    for (size_t r = 0; r < count; r++)
        table[r] = rows + r * rowBytes;
    return block;
}

void *alloc_array_dims(const int *dims, int k, int s) { return alloc_array_nd(dims, k, s, nullptr); }

void *alloc_array3_at(int d0, int d1, int d2, int s, void *data)
{
    const int dims[3] = {d0, d1, d2};
    return alloc_array_nd(dims, 3, s, data);
}

void *alloc_array3(int d0, int d1, int d2, int s) { return alloc_array3_at(d0, d1, d2, s, nullptr); }

void *alloc_array2_at(int d0, int d1, int s, void *data)
{
    const int dims[2] = {d0, d1};
    return alloc_array_nd(dims, 2, s, data);
}

void *alloc_array2(int d0, int d1, int s) { return alloc_array2_at(d0, d1, s, nullptr); }

int *alloc_int_grid(int **grid_var, int a, int b, int value)
{
    if (!grid_var || a < 0 || b < 0)
        return nullptr;
    // Widened before multiplying, so a large a * b cannot wrap before the limit test; the 2 is for
    // the stored sizes.
    int64_t count = (int64_t)a * b + 2;
    if (count > xar_max_count_get((int)sizeof(int)))
        return nullptr;
    if (!*grid_var) {
        int *grid = (int *)xar_alloc((int)count, (int)sizeof(int), 1);
        if (!grid)
            return nullptr;
        *grid_var = grid;
    } else {
        xar_resize(grid_var, (int)count);
        // The resize reports nothing here, so the count afterwards tells whether it succeeded.
        if (xar_count(grid_var) != count)
            return nullptr;
    }
    int *grid = *grid_var;
    grid[0] = a;
    grid[1] = b;
    for (int64_t i = 2; i < count; i++)
        grid[i] = value;
    return grid;
}

// The stride is the stored a, so the index stays inside the grid for i below b and j below a. With
// a = 3 and b = 2, entry (1, 2) is element 7, the last of 8.
int int_grid_get(const int *grid, int i, int j) { return grid[i * grid[0] + j + 2]; }

void int_grid_set(int *grid, int i, int j, int value) { grid[i * grid[0] + j + 2] = value; }

int transpose_elements(int rows, int cols, int size, const void *src, void *dst)
{
    // Element (i, j) of src lands at (j, i) of dst, whose rows are rows elements long: in a 2 x 3
    // source, element 5 at (1, 2) stays at 2*2 + 1 = 5, while element 1 moves to 2.
    for (long i = 0; i < rows; i++)
        for (long j = 0; j < cols; j++)
            memcpy(elementAt(dst, j * rows + i, size), elementAt((void *)src, i * cols + j, size), (size_t)size);
    return rows;
}

int flip_rows(int rows, int cols, int size, void *data)
{
    // The ends are swapped inwards until they meet, so the middle element of an odd row stays and
    // rows of none or one are left alone.
    for (long i = 0; i < rows; i++)
        for (long lo = 0, hi = cols - 1; lo < hi; lo++, hi--)
            swap_objects(elementAt(data, i * cols + lo, size), elementAt(data, i * cols + hi, size), size);
    return rows;
}

int flip_columns(int rows, int cols, int size, void *data)
{
    for (long lo = 0, hi = rows - 1; lo < hi; lo++, hi--)
        for (long j = 0; j < cols; j++)
            swap_objects(elementAt(data, lo * cols + j, size), elementAt(data, hi * cols + j, size), size);
    return cols;
}
