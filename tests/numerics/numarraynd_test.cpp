/*
 * Checks the allocators that build pointer tables in front of row-major data, the resizable
 * integer grid with its dimensions stored ahead of its cells, and the in-place and copying
 * reorderings of element blocks. The layout tests follow the tables to each element and compare
 * the address with a flat offset from the data start, using the helpers at the top. The grid test
 * takes one grid through growth, shrinking and refused requests before freeing it. The reordering
 * test sends random shapes to a Python script and compares the results as text.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "numerics/numarraynd.h"
#include "tests/numerics/numerics_testutil.h"

namespace {

// With upTo 0 this is the empty product 1, and a zero dimension makes it 0.
size_t product(const std::vector<int> &dims, size_t upTo)
{
    size_t p = 1;
    for (size_t l = 0; l < upTo; l++)
        p *= (size_t)dims[l];
    return p;
}

/* The address a[i0][i1]...[ik-1] reaches through the pointer tables. */
char *through(void *block, const std::vector<int> &dims, const std::vector<int> &index, int s)
{
    void *p = block;
    // All levels but the last hold pointers. With one dimension the loop body does not run and p
    // stays at the block itself.
    for (size_t l = 0; l + 1 < dims.size(); l++)
        p = ((void **)p)[index[l]];
    // The last level holds elements of s bytes, so its index is scaled by hand.
    return (char *)p + (size_t)index.back() * s;
}

/* Every element reached through the tables is at base + its row-major
** offset. */
void expectRowMajor(void *block, const std::vector<int> &dims, int s, const char *base)
{
    size_t total = product(dims, dims.size());
    std::vector<int> index(dims.size());
    // A zero dimension makes total 0, so the body, which divides by dims[l], is not entered.
    for (size_t flat = 0; flat < total; flat++) {
        size_t rest = flat;
        // Peels the last dimension first. For {2, 3, 4}, flat 17 gives 17 % 4 = 1, then 4 % 3 = 1,
        // then 1, which is element [1][1][1].
        for (size_t l = dims.size(); l-- > 0;) {
            index[l] = (int)(rest % dims[l]);
            rest /= dims[l];
        }
        ASSERT_EQ((void *)through(block, dims, index, s), (void *)(base + flat * s)) << "element " << flat;
    }
}

// For two or more dimensions tableBytes is the distance from the block to its data. For one
// dimension there is no table, and the value only enters the alignment and size checks.
struct LayoutCase {
    std::vector<int> dims;
    int s;
    size_t tableBytes;
};

TEST(ArrayNd, TablesThenRowMajorDataInOneBlock)
{
    // The tables need one pointer per leading index prefix: {2, 2, 3, 5} has 2 + 2*2 + 2*2*3 = 18.
    // A leading zero dimension still expects 8 bytes.
    const LayoutCase cases[] = {
        {{3, 4}, 8, 3 * sizeof(void *)},
        {{2, 3, 4}, 8, 8 * sizeof(void *)},
        {{2, 2, 3, 5}, 4, (2 + 4 + 12) * sizeof(void *)},
        {{1, 1, 1}, 3, 2 * sizeof(void *)},
        {{4, 0}, 8, 4 * sizeof(void *)},
        {{0, 5}, 8, 8},
        {{5}, 8, 8},
    };
    for (const LayoutCase &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.dims));
        const int k = (int)c.dims.size();
        const size_t dataBytes = product(c.dims, k) * c.s;
        char *block = (char *)alloc_array_dims(c.dims.data(), k, c.s);
        ASSERT_NE(block, nullptr);
        // Data starts on a multiple of 8 even for elements of 3 or 4 bytes.
        EXPECT_EQ((uintptr_t)(block + c.tableBytes) % 8, 0u);
        EXPECT_GE(getmem_area_size(block), c.tableBytes + dataBytes);
        if (k == 1) {
            memset(block, 0x5a, dataBytes); /* the block is the array */
        } else {
            expectRowMajor(block, c.dims, c.s, block + c.tableBytes);
            memset(block + c.tableBytes, 0x5a, dataBytes);
        }
        EXPECT_EQ(rlsmem(block), 0);
    }
}

TEST(ArrayNd, TwoAndThreeDimensionalForms)
{
    double **a2 = (double **)alloc_array2(3, 4, 8);
    ASSERT_NE(a2, nullptr);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 4; j++)
            a2[i][j] = i * 4 + j;
    // Element [2][3] has flat index 2*4 + 3 = 11, and 11 * 8 = 88 bytes.
    EXPECT_EQ((char *)&a2[2][3], (char *)a2 + 3 * sizeof(void *) + 88); /* the last double */
    EXPECT_EQ(a2[2][3], 11.0);
    rlsmem(a2);

    double ***a3 = (double ***)alloc_array3(2, 3, 4, 8);
    ASSERT_NE(a3, nullptr);
    EXPECT_EQ((char *)&a3[0][0][0], (char *)a3 + 8 * sizeof(void *));
    // Flat index 1*12 + 2*4 + 3 = 23, and 23 * 8 = 184 bytes.
    EXPECT_EQ((char *)&a3[1][2][3], (char *)a3 + 8 * sizeof(void *) + 184);
    rlsmem(a3);

    std::vector<int> data(2 * 3 * 4);
    // Only the tables are allocated here. The elements stay in the vector, so releasing c3 leaves
    // data to its owner.
    int ***c3 = (int ***)alloc_array3_at(2, 3, 4, 4, data.data());
    ASSERT_NE(c3, nullptr);
    expectRowMajor(c3, {2, 3, 4}, 4, (const char *)data.data());
    c3[1][2][3] = 77;
    EXPECT_EQ(data.back(), 77);
    rlsmem(c3);

    double rows[6];
    double **c2 = (double **)alloc_array2_at(2, 3, 8, rows);
    ASSERT_NE(c2, nullptr);
    EXPECT_EQ(&c2[1][0], &rows[3]);
    rlsmem(c2);
}

TEST(ArrayNd, RefusedRequestsGiveNull)
{
    const int huge = 1 << 30;
    const struct {
        std::vector<int> dims;
        // k is kept apart from dims.size() so that counts of 0 and -1 can be passed with a valid
        // array.
        int k, s;
    } cases[] = {
        {{3, 4}, 0, 8},          {{3, 4}, -1, 8}, {{3, -4}, 2, 8},
        {{-3, 4}, 2, 8},         {{3, 4}, 2, -8}, {{huge, huge, huge}, 3, 8}, /* the element count overflows */
        {{huge, huge, 1}, 3, 8},                                              /* the block size overflows */
        {{huge, huge}, 2, huge},                                              /* the data bytes overflow */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.dims) + " k=" + std::to_string(c.k) + " s=" + std::to_string(c.s));
        EXPECT_EQ(alloc_array_nd(c.dims.data(), c.k, c.s, nullptr), nullptr);
    }
    EXPECT_EQ(alloc_array_nd(nullptr, 2, 8, nullptr), nullptr);
}

TEST(IntGrid, CreatedResizedAndRefilled)
{
    int *grid = nullptr;
    ASSERT_EQ(alloc_int_grid(&grid, 2, 3, 7), grid);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(xar_count(&grid), 8);
    EXPECT_EQ(grid[0], 2);
    EXPECT_EQ(grid[1], 3);
    int_grid_set(grid, 1, 1, -5);
    EXPECT_EQ(int_grid_get(grid, 1, 1), -5);
    // Slots 0 and 1 hold the dimensions, so cell (1, 1) of a 2 by 3 grid is at slot 5.
    EXPECT_EQ(grid[1 * 2 + 1 + 2], -5); /* the first dimension is the stride */
    EXPECT_EQ(int_grid_get(grid, 0, 1), 7);

    // Growing, shrinking and a zero dimension each refill all cells, so no 7 or -5 survives.
    for (auto [a, b] : {std::pair{40, 50}, std::pair{1, 1}, std::pair{0, 3}}) {
        int *kept = alloc_int_grid(&grid, a, b, -1);
        // The comparison uses grid as it stands after the call, since a resize may move the block.
        ASSERT_EQ(kept, grid);
        EXPECT_EQ(xar_count(&grid), a * b + 2);
        EXPECT_EQ(grid[0], a);
        EXPECT_EQ(grid[1], b);
        for (int i = 2; i < a * b + 2; i++)
            ASSERT_EQ(grid[i], -1) << i;
    }
    // A refused resize, for a negative dimension or for 2^40 cells, leaves the caller's pointer as
    // it was, so it is still the one to free.
    int *before = grid;
    EXPECT_EQ(alloc_int_grid(&grid, -1, 3, 0), nullptr);
    EXPECT_EQ(alloc_int_grid(&grid, 1 << 20, 1 << 20, 0), nullptr);
    EXPECT_EQ(grid, before);
    xar_free(&grid);
}

/* The reorderings against Python's list slicing, for random shapes and
** element sizes; bytes travel as small doubles. */
TEST(Reorderings, MatchPythonLists)
{
    std::mt19937_64 rng(105);
    std::vector<std::vector<double>> cases;
    const int sizes[] = {1, 3, 8, 12};
    for (int n = 0; n < 60; n++) {
        // Either dimension may be 0. Both sides then print just the two separators.
        int r = (int)(rng() % 6), c = (int)(rng() % 6), s = sizes[rng() % 4];
        std::vector<double> row = {(double)r, (double)c, (double)s};
        for (int i = 0; i < r * c * s; i++)
            row.push_back((double)(rng() % 256));
        cases.push_back(row);
    }
    // For elements 0 to 5 in 2 rows of 3, t is 0 3 1 4 2 5, fr is 2 1 0 5 4 3 and fc is 3 4 5 0 1
    // 2. Bytes inside an element keep their order.
    const std::string script = std::string(numtest::pythonPrelude()) +
                               "for row in rows():\n"
                               "    r, c, s = int(row[0]), int(row[1]), int(row[2])\n"
                               "    b = [int(x) for x in row[3:]]\n"
                               "    e = [b[i*s:(i+1)*s] for i in range(r*c)]\n"
                               "    t = [e[i*c + j] for j in range(c) for i in range(r)]\n"
                               "    fr = [x for i in range(r) for x in e[i*c:(i+1)*c][::-1]]\n"
                               "    fc = [x for i in reversed(range(r)) for x in e[i*c:(i+1)*c]]\n"
                               "    flat = lambda l: ' '.join(str(v) for x in l for v in x)\n"
                               "    print(flat(t) + '|' + flat(fr) + '|' + flat(fc))\n";
    std::vector<std::string> want = numtest::pythonOver(script, cases);
    ASSERT_EQ(want.size(), cases.size());
    auto text = [](const std::vector<unsigned char> &v) {
        std::string out;
        for (unsigned char x : v)
            out += (out.empty() ? "" : " ") + std::to_string(x);
        return out;
    };
    for (size_t n = 0; n < cases.size(); n++) {
        const auto &row = cases[n];
        int r = (int)row[0], c = (int)row[1], s = (int)row[2];
        // The flips work in place and so get copies of the source, while the transpose writes to a
        // separate buffer.
        std::vector<unsigned char> src(row.begin() + 3, row.end()), t(src.size()), fr = src, fc = src;
        EXPECT_EQ(transpose_elements(r, c, s, src.data(), t.data()), r);
        EXPECT_EQ(flip_rows(r, c, s, fr.data()), r);
        EXPECT_EQ(flip_columns(r, c, s, fc.data()), c);
        EXPECT_EQ(text(t) + "|" + text(fr) + "|" + text(fc), want[n]) << r << "x" << c << " size " << s;
    }
}

} // namespace
