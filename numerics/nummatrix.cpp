/*
** Dense matrix products, cofactor determinants and the checks built on them.
** Sums run in index order: callers compare results bit for bit.
*/
#include "numerics/nummatrix.h"

#include <cmath>

#include "basictk/rtlcore/memmgr.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "coretools/vyrtrace.h"
#include "numerics/numscratch.h"

namespace {

/* Masks below this order live on the stack. */
constexpr int kLocalMaskOrder = 8;

int firstActive(int n, const int *mask, int from)
{
    while (from < n && !mask[from])
        from++;
    return from;
}

/* The expansion of one level. Each level works on its own copy of the masks
** (2n ints at work), so what a deeper level changes never reaches the level
** above; work has room for every level below. */
double expandMinor(int n, const double *m, const int *rows, const int *cols, int *work)
{
    int *r = work, *c = work + n;
    for (int i = 0; i < n; i++) {
        r[i] = rows[i];
        c[i] = cols[i];
    }
    int k = 0;
    for (int i = 0; i < n; i++)
        k += c[i] == 1;
    int r0 = firstActive(n, r, 0), c0 = firstActive(n, c, 0);
    if (k == 1 || k == 2) {
        int r1 = k == 2 ? firstActive(n, r, r0 + 1) : r0, c1 = k == 2 ? firstActive(n, c, c0 + 1) : c0;
        /* An active column without an active row to match it: no entry to
        ** read. */
        if (r1 >= n || c1 >= n) {
            if (get_run_mode() != 0)
                trace_printf(" determ_fcn error: bad lines or rows index\n.");
            return 1.0;
        }
        if (k == 1)
            return m[r0 * n + c0];
        return m[r0 * n + c0] * m[r1 * n + c1] - m[r0 * n + c1] * m[r1 * n + c0];
    }
    if (k < 3 || r0 >= n)
        return 1.0;
    r[r0] = 0;
    double sum = 0.0, sign = 1.0;
    for (int s = firstActive(n, c, 0); s < n; s = firstActive(n, c, s + 1)) {
        c[s] = 0;
        sum += sign * m[r0 * n + s] * expandMinor(n, m, r, c, work + 2 * n);
        c[s] = 1;
        sign = -sign;
    }
    return sum;
}

} // namespace

void multiply_matrices(int r, int m, int c, const double *a, const double *b, double *out)
{
    for (int i = 0; i < r; i++)
        for (int j = 0; j < c; j++) {
            double sum = 0.0;
            for (int k = 0; k < m; k++)
                sum += a[i * m + k] * b[k * c + j];
            out[i * c + j] = sum;
        }
}

void transpose_matrix(int r, int c, const double *a, double *out)
{
    for (int i = 0; i < r; i++)
        for (int j = 0; j < c; j++)
            out[j * r + i] = a[i * c + j];
}

double determ_fcn(int n, const double *m, const int *rows, const int *cols)
{
    if (n < 1)
        return 1.0;
    /* The caller's masks (or all ones) and then one pair of copies for each
    ** of at most n + 1 levels. */
    NumScratch<int, 2 * (kLocalMaskOrder - 1) * (kLocalMaskOrder + 1)> work(2L * n * (n + 2));
    int *all = work.get();
    if (!all)
        return 1.0;
    for (int i = 0; i < 2 * n; i++)
        all[i] = 1;
    if (rows)
        for (int i = 0; i < n; i++)
            all[i] = rows[i];
    if (cols)
        for (int i = 0; i < n; i++)
            all[n + i] = cols[i];
    return expandMinor(n, m, all, all + n, all + 2 * n);
}

double determinant(int n, const double *m) { return determ_fcn(n, m, nullptr, nullptr); }

int best_minor_column(int n, const double *m, int row, int *col_out, double tol)
{
    if (n == 1) {
        if (!(std::fabs(m[0]) > tol))
            return NUM_NO_UNIQUE;
        *col_out = 0;
        return NUM_OK;
    }
    if (n < 1 || row < 0 || row >= n)
        return NUM_NO_UNIQUE;
    NumScratch<int, 2 * (kLocalMaskOrder - 1)> masks(2L * n);
    int *rows = masks.get();
    if (!rows)
        return NUM_NO_UNIQUE;
    int *cols = rows + n;
    for (int i = 0; i < n; i++)
        rows[i] = cols[i] = 1;
    rows[row] = 0;
    double best = 0.0;
    int bestCol = 0;
    for (int j = 0; j < n; j++) {
        cols[j] = 0;
        double d = std::fabs(determ_fcn(n, m, rows, cols));
        cols[j] = 1;
        if (j == 0 || d > best) {
            best = d;
            bestCol = j;
        }
    }
    if (!(best >= tol))
        return NUM_NO_UNIQUE;
    *col_out = bestCol;
    return NUM_OK;
}

int is_positive_definite(const double *m, int n, double tol)
{
    if (n < 1)
        return 0;
    double *s = (double *)getmem((size_t)n * n * sizeof(double));
    int *mask = (int *)getmem((size_t)n * sizeof(int));
    int result = 0;
    if (s && mask) {
        double trace = 0.0;
        for (int i = 0; i < n; i++) {
            s[i * n + i] = m[i * n + i];
            trace += s[i * n + i];
            for (int j = i + 1; j < n; j++)
                s[i * n + j] = s[j * n + i] = (m[i * n + j] + m[j * n + i]) / 2;
        }
        /* A NaN trace or minor fails like a small one. */
        result = trace > tol;
        for (int i = 0; result && i < n; i++) {
            mask[i] = 1;
            result = determ_fcn(n, s, mask, mask) >= tol;
        }
    }
    relmem((void **)&s);
    relmem((void **)&mask);
    return result;
}

int check_orthonormal_rows(int r, int c, const double *m)
{
    double diag = 0.0, off = 0.0;
    int diagRow = 0, offI = 0, offJ = 0;
    for (int i = 0; i < r; i++)
        for (int j = i; j < r; j++) {
            double p = 0.0;
            for (int k = 0; k < c; k++) {
                double a = m[i * c + k], b = m[j * c + k];
                if (a != 0.0 && b != 0.0)
                    p += a * b;
            }
            if (i == j) {
                double d = std::fabs(1.0 - p);
                if (d > diag) {
                    diag = d;
                    diagRow = i;
                }
            } else {
                /* (j, i) gives the same product at the same i + j, so the
                ** upper triangle decides alone. */
                double d = std::fabs(p);
                if (d > off || (d == off && i + j < offI + offJ)) {
                    off = d;
                    offI = i;
                    offJ = j;
                }
            }
        }
    if (diag > 1e-9)
        dbg_info("", "Max diviation from 1 on the diagonal is %f at %d", diag, diagRow);
    if (off > 1e-9)
        dbg_info("", "Max diviation from 0 off the diagonal is %f at (%d,%d)", off, offI, offJ);
    return 0;
}
