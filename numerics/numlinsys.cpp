/*
** Gaussian elimination over row pointers and the linear-quadratic solver.
** The elimination skips zero entries wherever it can: callers' systems are
** often sparse, and a skipped zero never changes a result.
*/
#include "numerics/numlinsys.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "coretools/vyrrunmode.h"
#include "coretools/vyrtrace.h"
#include "numerics/nummatrix.h"
#include "numerics/numpivot.h"
#include "numerics/numscratch.h"
#include "numerics/numsolvetwo.h"
#include "numerics/numvect.h"

namespace {

int failed(int *sign)
{
    if (sign)
        *sign = 0;
    return NUM_SINGULAR_SYSTEM;
}

/* to -= v from, skipping from's zero entries. A select rather than a
** branch: it vectorises (the file is built without trapping math, so the
** product may be formed where it is not used). Distinct rows never overlap. */
inline void eliminate(int count, double *__restrict to, const double *__restrict from, double v)
{
    for (int c = 0; c < count; c++)
        to[c] = from[c] != 0.0 ? to[c] - v * from[c] : to[c];
}

/* The same for two rows, loading from's entries once; written in pairs of
** doubles, as the compiler leaves two selects in one loop unvectorised. */
inline void eliminate2(int count, double *__restrict to, double *__restrict to2, const double *__restrict from,
                       double v, double v2)
{
    typedef double pair __attribute__((vector_size(16)));
    const pair vv = {v, v}, vv2 = {v2, v2}, zero = {0.0, 0.0};
    int c = 0;
    for (; c + 2 <= count; c += 2) {
        pair x, a, a2;
        memcpy(&x, from + c, sizeof x);
        memcpy(&a, to + c, sizeof a);
        memcpy(&a2, to2 + c, sizeof a2);
        a = x != zero ? a - vv * x : a;
        a2 = x != zero ? a2 - vv2 * x : a2;
        memcpy(to + c, &a, sizeof a);
        memcpy(to2 + c, &a2, sizeof a2);
    }
    for (; c < count; c++)
        if (from[c] != 0.0) {
            to[c] -= v * from[c];
            to2[c] -= v2 * from[c];
        }
}

/* u'Q v */
double quadForm(int n, const double *u, const double *q, const double *v)
{
    double sum = 0.0;
    for (int i = 0; i < n; i++)
        sum += u[i] * dot_vectn(n, q + i * n, v);
    return sum;
}

/* out = x0 + t x1 */
void onLine(int n, const double *x0, const double *x1, double t, double *out)
{
    for (int i = 0; i < n; i++)
        out[i] = x0[i] + t * x1[i];
}

} // namespace

int gauss_solve(int n, int k, double *a, double *b, double tol, int *sign, const double *bound)
{
    if (n < 1) {
        if (sign)
            *sign = 1;
        return NUM_OK;
    }
    if (n == 2 && k == 1 && !bound)
        return num_solve_two(a, b, tol, sign);
    NumScratch<double *, 25> table(n);
    double **row = table.get();
    if (!row)
        return failed(sign);
    for (int i = 0; i < n; i++)
        row[i] = a + (long)i * n;
    int s = 1;
    for (int i = 0; i < n; i++) {
        double best;
        int j = num_pivot_row(row, i, n, i, &best);
        /* Written so that a NaN pivot fails too. */
        if (!(best > tol))
            return failed(sign);
        double pivot = row[j][i];
        if (bound && i == n - 1 && k > 0) {
            double least = std::fabs(b[n - 1]);
            for (int c = 1; c < k; c++)
                least = std::fmin(least, std::fabs(b[(long)c * n + n - 1]));
            if (std::fabs(pivot) * *bound <= least)
                return failed(sign);
        }
        if (j != i) {
            std::swap(row[i], row[j]);
            for (int c = 0; c < k; c++)
                std::swap(b[(long)c * n + i], b[(long)c * n + j]);
            s = -s;
        }
        if (!(pivot > 0))
            s = -s;
        double f = 1.0 / pivot;
        double *ri = row[i];
        for (int c = i; c < n; c++)
            if (ri[c] != 0.0)
                ri[c] *= f;
        for (int c = 0; c < k; c++)
            b[(long)c * n + i] *= f;
        /* Rows with a non-zero entry in column i, two at a time where two
        ** remain: each row still sees exactly its own operations. */
        for (int r = i + 1; r < n; r++) {
            double v = row[r][i];
            if (v == 0.0)
                continue;
            int r2 = r + 1;
            while (r2 < n && row[r2][i] == 0.0)
                r2++;
            if (r2 < n) {
                double v2 = row[r2][i];
                eliminate2(n - i, row[r] + i, row[r2] + i, ri + i, v, v2);
                for (int c = 0; c < k; c++) {
                    b[(long)c * n + r] -= v * b[(long)c * n + i];
                    b[(long)c * n + r2] -= v2 * b[(long)c * n + i];
                }
                r = r2;
            } else {
                eliminate(n - i, row[r] + i, ri + i, v);
                for (int c = 0; c < k; c++)
                    b[(long)c * n + r] -= v * b[(long)c * n + i];
            }
        }
    }
    for (int r = n - 2; r >= 0; r--) {
        const double *rr = row[r];
        double before = b[r];
        /* Vector by vector: each one's subtractions keep their order. */
        for (int c = 0; c < k; c++) {
            const double *bc = b + (long)c * n;
            double x = bc[r];
            for (int p = r + 1; p < n; p++) {
                double v = rr[p], bp = bc[p];
                if (v == 0.0 || bp == 0.0)
                    continue;
                if (c == 0)
                    before = x;
                x -= v * bp;
            }
            b[(long)c * n + r] = x;
        }
        if (bound && k > 0) {
            double least = std::fabs(before);
            for (int c = 0; c < k; c++)
                least = std::fmin(least, std::fabs(b[(long)c * n + r]));
            if (least >= *bound)
                return failed(sign);
        }
    }
    if (sign)
        *sign = s;
    return NUM_OK;
}

int gauss_solve_multi(int n, int k, double *a, double *b, double tol)
{
    return gauss_solve(n, k, a, b, tol, nullptr, nullptr);
}

int gauss_solve_multi_sign(int n, int k, double *a, double *b, double tol, int *sign)
{
    return gauss_solve(n, k, a, b, tol, sign, nullptr);
}

int solve_linear_system(int n, double *a, double *b) { return gauss_solve(n, 1, a, b, 0.0001, nullptr, nullptr); }

int solve_linear_system_tol(int n, double *a, double *b, double tol)
{
    return gauss_solve(n, 1, a, b, tol, nullptr, nullptr);
}

int solve_linear_system_sign(int n, double *a, double *b, double tol, int *sign)
{
    return gauss_solve(n, 1, a, b, tol, sign, nullptr);
}

int solvequad_sys(int n, const double *a, double *b, double tol, double *x2, int *ctl, const double *q, int *nsol,
                  int flags)
{
    /* An equation index outside the system would be read past its end. */
    if (ctl[0] != 1 || n < 1 || ctl[1] < 0 || ctl[1] >= n)
        return NUM_BAD_REQUEST;
    *nsol = 0;
    const int e = ctl[1], m = n - 1;
    if (ctl[2] < -1 || ctl[2] > m)
        ctl[2] = -1;
    /* The two right-hand sides of the reduced system, then the line's x0
    ** and x1. */
    NumScratch<double, 4 * 8> vectors(4L * n);
    NumScratch<double, 7 * 7> matrix((long)m * m);
    double *rhs = vectors.get(), *reduced = matrix.get();
    if (!rhs || !reduced)
        return NUM_NO_UNIQUE;
    double *x0 = rhs + 2 * m, *x1 = x0 + n;
    int f;
    for (;;) {
        f = ctl[2];
        if (f == -1 && best_minor_column(n, a, e, &f, tol) != NUM_OK)
            return NUM_NO_UNIQUE;
        for (int i = 0, ri = 0; i < n; i++) {
            if (i == e)
                continue;
            for (int j = 0, rj = 0; j < n; j++)
                if (j != f)
                    reduced[ri * m + rj++] = a[i * n + j];
            rhs[ri] = b[i];
            rhs[m + ri] = -a[i * n + f];
            ri++;
        }
        if (gauss_solve_multi(m, 2, reduced, rhs, tol) == NUM_OK)
            break;
        if (ctl[2] == -1) {
            if (get_run_mode() != 0)
                trace_printf(" solvequad_sys error: can't solve linear system.\n");
            return NUM_NO_UNIQUE;
        }
        ctl[2] = -1;
    }
    for (int j = 0, rj = 0; j < n; j++) {
        if (j == f) {
            x0[j] = 0.0;
            x1[j] = 1.0;
        } else {
            x0[j] = rhs[rj];
            x1[j] = rhs[m + rj];
            rj++;
        }
    }
    const double *ae = a + e * n;
    double c0 = dot_vectn(n, ae, x0) - b[e] + quadForm(n, x0, q, x0);
    double c1 = dot_vectn(n, ae, x1) + quadForm(n, x0, q, x1) + quadForm(n, x1, q, x0);
    double c2 = quadForm(n, x1, q, x1);
    double la, lb = 0.0;
    int roots = 1;
    if (std::fabs(c2) < tol && std::fabs(c1) < tol) {
        onLine(n, x0, x1, -dot_vectn(n, x0, x1) / dot_vectn(n, x1, x1), b);
        *nsol = 1;
        return NUM_NO_UNIQUE;
    }
    if (std::fabs(c2) < tol) {
        la = -c0 / c1;
    } else {
        double u = c1 / (2 * c2), v = c0 / c2, d = u * u - v;
        if (d < tol * tol || (tol * std::fabs(u) > d && (flags & 1))) {
            la = -u;
        } else {
            double r = std::sqrt(d);
            roots = 2;
            if (-u >= 0) {
                lb = -u + r;
                /* Zero only for the double root 0 that a zero tolerance lets
                ** through, where v / lb would be 0/0. */
                la = lb != 0.0 ? v / lb : -u;
            } else {
                la = -u - r;
                lb = v / la;
            }
        }
    }
    onLine(n, x0, x1, la, b);
    if (roots == 2) {
        onLine(n, x0, x1, lb, x2);
        if ((flags & 2) && 10 * dot_vectn(n, x2, x2) < dot_vectn(n, b, b))
            for (int i = 0; i < n; i++)
                std::swap(b[i], x2[i]);
    }
    *nsol = roots;
    return NUM_OK;
}

int solvequad_sys_default(int n, const double *a, double *b, double tol, double *x2, int *ctl, const double *q,
                          int *nsol)
{
    return solvequad_sys(n, a, b, tol, x2, ctl, q, nsol, 0);
}
