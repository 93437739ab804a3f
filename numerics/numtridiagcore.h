/*
** The elimination shared by the contiguous and the chunked tridiagonal grid
** solvers: written once over an accessor that gives the address of variable
** r of grid line k, so the two layouts cannot differ in a single operation.
*/
#pragma once

#include "numerics/numdefs.h"

/* Solves N variables on each of lines lines; closed adds the two corner
** entries. N >= 1 (N >= 2 closed); the caller has checked the counts. */
template <class At>
int num_tridiag_eliminate(int N, int lines, int ncomp, double *A, double *B, double *C, bool closed, At at)
{
    const int last = N - 1;
    for (int r = 0; r < last; r++) {
        if (B[r] == 0.0)
            return NUM_ZERO_PIVOT;
        const double b = B[r];
        C[r] /= b;
        if (closed)
            A[r] /= b;
        const double below = A[r + 1];
        /* The bottom row's entry in column r, moving right as it is
        ** cleared; the row below takes its own turn through A. */
        const bool bottom = closed && r > 0 && r + 2 != N;
        const double corner = C[last];
        for (int k = 0; k < lines; k++) {
            double *dr = at(r, k), *dn = at(r + 1, k);
            double *dl = bottom ? at(last, k) : nullptr;
            for (int m = 0; m < ncomp; m++) {
                dr[m] /= b;
                dn[m] -= dr[m] * below;
                if (dl)
                    dl[m] -= dr[m] * corner;
            }
        }
        B[r + 1] -= C[r] * A[r + 1];
        if (!closed)
            continue;
        /* The fill in the last column moves down one row. */
        A[r + 1] = -A[r] * A[r + 1];
        if (r + 3 == N) {
            C[N - 2] += A[N - 2];
            A[N - 2] = 0.0;
        }
        if (bottom) {
            B[last] -= A[r] * C[last];
            double g = -C[r] * C[last];
            C[last] = g;
            if (r + 3 == N) {
                A[last] += g;
                C[last] = 0.0;
            }
        }
    }
    if (lines > 0 && ncomp > 0 && B[last] == 0.0)
        return NUM_ZERO_PIVOT;
    const double b = B[last];
    for (int k = 0; k < lines; k++) {
        double *dl = at(last, k);
        for (int m = 0; m < ncomp; m++)
            dl[m] /= b;
    }
    for (int r = last - 1; r >= 0; r--) {
        const double c = C[r], a = A[r];
        for (int k = 0; k < lines; k++) {
            double *dr = at(r, k);
            const double *dn = at(r + 1, k), *dl = at(last, k);
            for (int m = 0; m < ncomp; m++) {
                dr[m] -= dn[m] * c;
                if (closed)
                    dr[m] -= dl[m] * a;
            }
        }
    }
    return NUM_OK;
}

/* The contiguous grid's solve without the checks of the counts: N >= 1,
** and N >= 2 for the closed form, whose two-variable case the bordered
** solver's corner reduction produces. */
int num_tridiag_grid_solve(int count_i, int count_j, int ncomp, double *A, double *B, double *C, int along_first,
                           bool closed, double *grid);
