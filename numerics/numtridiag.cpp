/*
** Tridiagonal grid solvers on a contiguous grid and on a har.
*/
#include "numerics/numtridiag.h"

#include <cstdint>

#include "basictk/rtlcore/har.h"
#include "basictk/rtlcore/xar.h"
#include "numerics/numtridiagcore.h"

namespace {

/* Entry (i, j) of the grid is entry number j*count_i + i; a system along
** the first index takes variable r of line k at (r, k), otherwise at (k, r). */
struct GridShape {
    int count_i, count_j, N, lines;
    bool along_first;

    GridShape(int ci, int cj, int first)
        : count_i(ci), count_j(cj), N(first ? ci : cj), lines(first ? cj : ci), along_first(first != 0)
    {
    }
    int64_t entry(int r, int k) const { return along_first ? (int64_t)k * count_i + r : (int64_t)r * count_i + k; }
};

/* 26 for counts that do not make a system: negative, or fewer than three
** variables in the closed form; -1 when there is nothing to solve. */
int countsStatus(const GridShape &s, int ncomp, int open)
{
    if (s.count_i < 0 || s.count_j < 0 || ncomp < 0)
        return NUM_BAD_INPUT;
    if (!open && s.N <= 2)
        return NUM_BAD_INPUT;
    return s.N == 0 ? -1 : NUM_OK;
}

} // namespace

int num_tridiag_grid_solve(int count_i, int count_j, int ncomp, double *A, double *B, double *C, int along_first,
                           bool closed, double *grid)
{
    GridShape s(count_i, count_j, along_first);
    return num_tridiag_eliminate(s.N, s.lines, ncomp, A, B, C, closed,
                                 [&](int r, int k) { return grid + s.entry(r, k) * ncomp; });
}

int solve_tridiag_grid(int count_i, int count_j, int ncomp, double *A, double *B, double *C, int along_first, int open,
                       double *grid)
{
    int status = countsStatus(GridShape(count_i, count_j, along_first), ncomp, open);
    if (status != NUM_OK)
        return status < 0 ? NUM_OK : status;
    return num_tridiag_grid_solve(count_i, count_j, ncomp, A, B, C, along_first, !open, grid);
}

int solve_tridiag_grid_har(int count_i, int count_j, int ncomp, double *A, double *B, double *C, int along_first,
                           int open, void *har)
{
    GridShape s(count_i, count_j, along_first);
    int status = countsStatus(s, ncomp, open);
    if (status != NUM_OK)
        return status < 0 ? NUM_OK : status;
    char **top = har ? *(char ***)har : nullptr;
    if (!top || !top[0])
        return NUM_BAD_INPUT;
    int size = 0, perChunk = 0;
    xar_params(&top[0], &size, nullptr, nullptr, &perChunk);
    if (size != (int64_t)ncomp * (int64_t)sizeof(double) || perChunk <= 0 ||
        har_total(har) < (int64_t)count_i * count_j)
        return NUM_BAD_INPUT;
    return num_tridiag_eliminate(s.N, s.lines, ncomp, A, B, C, !open, [&](int r, int k) {
        int64_t e = s.entry(r, k);
        return (double *)top[e / perChunk] + (e % perChunk) * ncomp;
    });
}
