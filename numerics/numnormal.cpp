/*
** Cholesky factorisation, least squares through the normal equations, null
** spaces and Gram-Schmidt. Work areas stay on the stack up to each routine's
** size; none of them changes a result.
*/
#include "numerics/numnormal.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "basictk/rtlcore/xar.h"
#include "numerics/numlinsys.h"
#include "numerics/nummatrix.h"
#include "numerics/numpivot.h"
#include "numerics/numscratch.h"
#include "numerics/numvect.h"

namespace {

/* Copies the upper triangle of the n x n matrix g into its lower one. */
void mirrorUpper(int n, double *g)
{
    for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++)
            g[j * n + i] = g[i * n + j];
}

/* The first and last non-zero columns of a row of length m, searched from
** both ends at once; 0 and 0 for a zero row. */
void nonZeroEnds(int m, const double *row, int *first, int *last)
{
    int f = -1, l = -1;
    /* Each end stops where it finds a non-zero entry; the other goes on. */
    for (int lo = 0, hi = m - 1; lo <= hi && (f < 0 || l < 0);) {
        if (f < 0 && row[lo] != 0.0)
            f = lo;
        else if (f < 0)
            lo++;
        if (l < 0 && row[hi] != 0.0)
            l = hi;
        else if (l < 0)
            hi--;
    }
    *first = f >= 0 ? f : l >= 0 ? l : 0;
    *last = l >= 0 ? l : *first;
}

} // namespace

int cholesky_factor(int n, double *a)
{
    /* Row i's sums for every j at once, each still taken over k in order:
    ** the inner loop runs along a row and vectorises. */
    NumScratch<double, 64> sums(n);
    double *acc = sums.get();
    if (!acc)
        return 1;
    for (int i = 0; i < n; i++) {
        double *ai = a + (long)i * n;
        for (int j = i; j < n; j++)
            acc[j] = 0.0;
        for (int k = 0; k < i; k++) {
            double rki = ai[k];
            const double *ak = a + (long)k * n;
            for (int j = i; j < n; j++)
                acc[j] += rki * ak[j];
        }
        for (int j = i; j < n; j++)
            ai[j] -= acc[j];
        /* Written so that a NaN pivot fails too. */
        if (!(ai[i] >= 1e-18))
            return i + 1;
        double d = std::sqrt(ai[i]);
        ai[i] = d;
        for (int j = i + 1; j < n; j++) {
            ai[j] /= d;
            a[(long)j * n + i] = ai[j];
        }
    }
    return NUM_OK;
}

int cholesky_solve(int n, const double *r, const double *b, double *x)
{
    for (int i = 0; i < n; i++) {
        double sum = 0.0;
        for (int j = 0; j < i; j++)
            sum += r[i * n + j] * x[j];
        x[i] = (b[i] - sum) / r[i * n + i];
    }
    for (int i = n - 1; i >= 0; i--) {
        double sum = 0.0;
        for (int j = i + 1; j < n; j++)
            sum += r[i * n + j] * x[j];
        x[i] = (x[i] - sum) / r[i * n + i];
    }
    return NUM_OK;
}

int cholesky_factor_solve(int n, double *a, const double *b, double *x)
{
    int status = cholesky_factor(n, a);
    if (status == NUM_OK)
        cholesky_solve(n, a, b, x);
    return status;
}

int weighted_normal_equations_fit(int n_samples, const void *base, int stride, const double *r, const double *w, int n,
                                  num_sample_row_fn row, void *user, double *x)
{
    NumScratch<double, 20> gRow(n);
    NumScratch<double, 400> normal((long)n * n);
    double *g = gRow.get(), *m = normal.get();
    if (!g || !m)
        return 1;
    for (int i = 0; i < n; i++)
        x[i] = 0.0;
    for (int q = 0; q < n_samples; q++) {
        int code = row(user, (const char *)base + 8L * q * stride, g);
        if (code != 0)
            return code;
        for (int i = 0; i < n; i++) {
            double t = r[q] * g[i];
            x[i] += w ? t * w[q] : t;
            for (int j = i; j < n; j++) {
                double p = g[i] * g[j];
                m[i * n + j] += w ? p * w[q] : p;
            }
        }
    }
    mirrorUpper(n, m);
    return cholesky_factor_solve(n, m, x, x);
}

int least_squares_normal_work(int m, int n, const double *a, const double *b, double *at, double *g, double *x)
{
    if (m < n)
        return NUM_EMPTY_RESULT;
    if (m == n) {
        copy_vectn(n * n, a, g);
        copy_vectn(n, b, x);
    } else {
        transpose_matrix(m, n, a, at);
        banded_gram_matrix(n, m, at, g);
        multiply_matrices(n, m, 1, at, b, x);
    }
    return gauss_solve(n, 1, g, x, 1e-7, nullptr, nullptr);
}

int least_squares_normal(int m, int n, const double *a, const double *b, double *x)
{
    if (m < n)
        return NUM_EMPTY_RESULT;
    double *at = (double *)getmem((size_t)m * n * sizeof(double));
    double *g = (double *)getmem((size_t)n * n * sizeof(double));
    int status = at && g ? least_squares_normal_work(m, n, a, b, at, g, x) : NUM_SINGULAR_SYSTEM;
    rlsmem(at);
    rlsmem(g);
    return status;
}

void banded_gram_matrix(int n, int m, const double *at, double *g)
{
    /* Without room for the ends every row spans all m columns: the products
    ** outside the ends have a zero factor and are skipped anyway. */
    NumScratch<int, 2 * 1000> ends(2L * n);
    int *first = ends.get(), *last = first ? first + n : nullptr;
    for (int i = 0; first && i < n; i++)
        nonZeroEnds(m, at + (long)i * m, &first[i], &last[i]);
    for (int i = 0; i < n; i++) {
        const double *ri = at + (long)i * m;
        for (int j = i; j < n; j++) {
            const double *rj = at + (long)j * m;
            int from = first ? std::max(first[i], first[j]) : 0, to = first ? std::min(last[i], last[j]) : m - 1;
            double sum = 0.0;
            for (int k = from; k <= to; k++)
                if (ri[k] != 0.0 && rj[k] != 0.0)
                    sum += ri[k] * rj[k];
            g[i * n + j] = sum;
        }
    }
    mirrorUpper(n, g);
}

int null_space_basis(int m, int n, double *a, double *basis)
{
    NumScratch<double *, 20> table(m);
    NumScratch<int, 20> pivots(m);
    double **row = table.get();
    int *pivotCol = pivots.get();
    if (!row || !pivotCol)
        return -1;
    for (int i = 0; i < m; i++)
        row[i] = a + (long)i * n;
    int p = 0;
    for (int s = 0; s < n && p < m; s++) {
        double best;
        int j = num_pivot_row(row, p, m, s, &best);
        /* A NaN pivot leaves the column free. */
        if (!(best >= 1e-9))
            continue;
        std::swap(row[p], row[j]);
        double *rp = row[p];
        double pivot = rp[s];
        for (int c = s; c < n; c++)
            rp[c] /= pivot;
        for (int r = p + 1; r < m; r++) {
            double *rr = row[r];
            double v = rr[s];
            if (v == 0.0)
                continue;
            for (int c = s; c < n; c++)
                rr[c] -= v * rp[c];
        }
        pivotCol[p++] = s;
    }
    int count = 0;
    for (int s = 0, next = 0; s < n; s++) {
        if (next < p && pivotCol[next] == s) {
            next++;
            continue;
        }
        double *v = basis + (long)count++ * n;
        for (int c = 0; c < n; c++)
            v[c] = 0.0;
        v[s] = 1.0;
        for (int r = p - 1; r >= 0; r--) {
            const double *rr = row[r];
            double sum = 0.0;
            for (int c = pivotCol[r] + 1; c < n; c++)
                sum += rr[c] * v[c];
            v[pivotCol[r]] = -sum;
        }
    }
    return count;
}

int gram_schmidt_tol(int dim, int end, int start, double **v, double tol, int **kept)
{
    int k = start;
    for (int q = start; q < end; q++) {
        double *vq = v[q];
        for (int j = 0; j < k; j++) {
            const double *vj = v[j];
            double d = dot_vectn(dim, vq, vj);
            for (int i = 0; i < dim; i++)
                vq[i] -= d * vj[i];
        }
        double len = len_vectn(dim, vq);
        /* A NaN length drops the vector. */
        if (!(len > tol))
            continue;
        double *vk = v[k++];
        for (int i = 0; i < dim; i++)
            vk[i] = vq[i] / len;
        if (kept)
            xar_alloc_or_append(kept, 1, sizeof(int), 8, &q);
    }
    return k;
}

int gram_schmidt(int dim, int end, int start, double **v)
{
    return gram_schmidt_tol(dim, end, start, v, 1e-9, nullptr);
}
