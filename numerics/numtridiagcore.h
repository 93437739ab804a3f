/*
** The elimination shared by the contiguous and the chunked tridiagonal grid
** solvers: written once over an accessor that gives the address of variable
** r of grid line k, so the two layouts cannot differ in a single operation.
*/
#pragma once

#include "numerics/numdefs.h"

/* Lines solved together by the open form: their divisions are independent,
** and their entries stay in cache across the whole sweep. */
const int NUM_TRIDIAG_BLOCK = 16;

/* The open form: its matrix is eliminated before any right-hand side is
** touched (no later step changes a coefficient an earlier one used), so a
** zero pivot leaves the grid as it was, and blocks of lines then run the
** whole sweep with the operations of the interleaved order, in that order. */
template <class At> int num_tridiag_eliminate_open(int N, int lines, int ncomp, double *A, double *B, double *C, At at)
{
    const int last = N - 1;
    for (int r = 0; r < last; r++) {
        if (B[r] == 0.0)
            return NUM_ZERO_PIVOT;
        C[r] /= B[r];
        B[r + 1] -= C[r] * A[r + 1];
    }
    if (lines > 0 && ncomp > 0 && B[last] == 0.0)
        return NUM_ZERO_PIVOT;
    for (int k0 = 0; k0 < lines; k0 += NUM_TRIDIAG_BLOCK) {
        const int k1 = k0 + NUM_TRIDIAG_BLOCK < lines ? k0 + NUM_TRIDIAG_BLOCK : lines;
        for (int r = 0; r < last; r++) {
            const double inverse = 1.0 / B[r], below = A[r + 1];
            for (int k = k0; k < k1; k++) {
                double *dr = at(r, k), *dn = at(r + 1, k);
                for (int m = 0; m < ncomp; m++) {
                    dr[m] *= inverse;
                    dn[m] -= dr[m] * below;
                }
            }
        }
        const double bl = 1.0 / B[last];
        for (int k = k0; k < k1; k++) {
            double *dl = at(last, k);
            for (int m = 0; m < ncomp; m++)
                dl[m] *= bl;
        }
        for (int r = last - 1; r >= 0; r--) {
            const double c = C[r];
            for (int k = k0; k < k1; k++) {
                double *dr = at(r, k);
                const double *dn = at(r + 1, k);
                for (int m = 0; m < ncomp; m++)
                    dr[m] -= dn[m] * c;
            }
        }
    }
    return NUM_OK;
}

/* Solves N variables on each of lines lines; closed adds the two corner
** entries. N >= 1 (N >= 2 closed); the caller has checked the counts. Each
** right-hand side is scaled by a pivot's reciprocal, computed once per row:
** a division per entry would cost more than the rest of the sweep. */
template <class At>
int num_tridiag_eliminate(int N, int lines, int ncomp, double *A, double *B, double *C, bool closed, At at)
{
    if (!closed)
        return num_tridiag_eliminate_open(N, lines, ncomp, A, B, C, at);
    const int last = N - 1;
    for (int r = 0; r < last; r++) {
        if (B[r] == 0.0)
            return NUM_ZERO_PIVOT;
        const double b = B[r];
        C[r] /= b;
        A[r] /= b;
        const double inverse = 1.0 / b, below = A[r + 1];
        /* The bottom row's entry in column r, moving right as it is
        ** cleared; the row below takes its own turn through A. */
        const bool bottom = r > 0 && r + 2 != N;
        const double corner = C[last];
        for (int k = 0; k < lines; k++) {
            double *dr = at(r, k), *dn = at(r + 1, k);
            double *dl = bottom ? at(last, k) : nullptr;
            for (int m = 0; m < ncomp; m++) {
                dr[m] *= inverse;
                dn[m] -= dr[m] * below;
                if (dl)
                    dl[m] -= dr[m] * corner;
            }
        }
        B[r + 1] -= C[r] * A[r + 1];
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
    const double inverse = 1.0 / B[last];
    for (int k = 0; k < lines; k++) {
        double *dl = at(last, k);
        for (int m = 0; m < ncomp; m++)
            dl[m] *= inverse;
    }
    for (int r = last - 1; r >= 0; r--) {
        const double c = C[r], a = A[r];
        for (int k = 0; k < lines; k++) {
            double *dr = at(r, k);
            const double *dn = at(r + 1, k), *dl = at(last, k);
            for (int m = 0; m < ncomp; m++) {
                dr[m] -= dn[m] * c;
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
