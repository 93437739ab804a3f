/*
** Normal-equation fits and bordered tridiagonal systems.
*/
#include "numerics/numbordered.h"

#include <cmath>
#include <cstdint>

#include "numerics/numlinsys.h"
#include "numerics/numscratch.h"
#include "numerics/numtridiag.h"
#include "numerics/numtridiagcore.h"
#include "numerics/numvect.h"

namespace {

/* A memory failure counts as a failed solve, as the dense solvers have it. */
const int kNoMemory = NUM_SINGULAR_SYSTEM;

} // namespace

int min_norm_by_normal_equations(int m, int n, const double *A, const double *b, double *y, double *norm)
{
    NumScratch<double, 110> work((long)n * n + n);
    double *g = work.get();
    if (!g)
        return kNoMemory;
    double *x = g + (long)n * n;
    for (int k = 0; k < n; k++) {
        for (int l = 0; l <= k; l++) {
            double s = 0.0;
            for (int i = 0; i < m; i++)
                s += A[(long)i * n + k] * A[(long)i * n + l];
            g[(long)k * n + l] = g[(long)l * n + k] = s;
        }
        x[k] = b[k];
    }
    int status = solve_linear_system(n, g, x);
    if (status != NUM_OK)
        return status;
    for (int i = 0; i < m; i++)
        y[i] = dot_vectn(n, A + (long)i * n, x);
    if (norm)
        *norm = len_vectn(m, y);
    return NUM_OK;
}

int min_norm_across_direction(int m, int n, const double *A, const double *b, double *u, double *y, double *residual)
{
    double uu = dot_vectn(m, u, u);
    if (uu > NUM_LENGTH_FLOOR) {
        double len = std::sqrt(uu);
        for (int i = 0; i < m; i++)
            u[i] /= len;
    }
    const long size = (long)n + m;
    NumScratch<double, 272> work(size * size + size);
    double *s = work.get();
    if (!s)
        return kNoMemory;
    double *rhs = s + size * size;
    /* A'y = b on top; below, (I - u u')y + A x = 0: y is the point of the
    ** constraint set whose part across u is least. */
    for (int k = 0; k < n; k++) {
        for (int i = 0; i < m; i++)
            s[k * size + i] = A[(long)i * n + k];
        rhs[k] = b[k];
    }
    for (int i = 0; i < m; i++) {
        double *row = s + (n + i) * size;
        for (int k = 0; k < m; k++)
            row[k] = (i == k ? 1.0 : 0.0) - u[i] * u[k];
        for (int l = 0; l < n; l++)
            row[m + l] = A[(long)i * n + l];
    }
    int status = solve_linear_system((int)size, s, rhs);
    if (status != NUM_OK)
        return status;
    for (int i = 0; i < m; i++)
        y[i] = rhs[i];
    if (residual) {
        double along = dot_vectn(m, y, u);
        /* Rounding must not make the square of a short part negative. */
        *residual = std::sqrt(std::fmax(0.0, dot_vectn(m, y, y) - along * along));
    }
    return NUM_OK;
}

int bordered_tridiagonal_solve(int count_i, int count_j, int ncomp, int along_first, double *l, double *d, double *c,
                               double *f, double *g, double *grid)
{
    const int N = along_first ? count_i : count_j;
    const int lines = along_first ? count_j : count_i;
    if (count_i < 0 || count_j < 0 || ncomp < 0 || N < 2)
        return NUM_BAD_INPUT;
    const int last = N - 1;
    auto at = [&](int r, int k) {
        int64_t e = along_first ? (int64_t)k * count_i + r : (int64_t)r * count_i + k;
        return grid + e * ncomp;
    };
    if (N > 2) {
        /* The multipliers of the inner rows that clear the inner entries of
        ** the first and the last row solve the inner block's transpose. */
        const int n = N - 2;
        NumScratch<double, 5 * 64> work(5L * n);
        double *sub = work.get();
        if (!sub)
            return kNoMemory;
        double *diag = sub + n, *sup = diag + n, *mul = sup + n;
        for (int p = 0; p < n; p++) {
            sub[p] = p == 0 ? 0.0 : c[p];
            diag[p] = d[p + 1];
            sup[p] = p == n - 1 ? 0.0 : l[p + 2];
            mul[2 * p] = -f[p + 1];
            mul[2 * p + 1] = -g[p + 1];
        }
        int status = num_tridiag_grid_solve(n, 1, 2, sub, diag, sup, 1, false, mul);
        if (status != NUM_OK)
            return status;
        for (int k = 0; k < lines; k++) {
            double *top = at(0, k), *bottom = at(last, k);
            for (int p = 0; p < n; p++) {
                const double *inner = at(p + 1, k);
                for (int m = 0; m < ncomp; m++) {
                    top[m] += mul[2 * p] * inner[m];
                    bottom[m] += mul[2 * p + 1] * inner[m];
                }
            }
        }
        for (int p = 0; p < n; p++)
            f[p + 1] = g[p + 1] = 0.0;
        f[0] += mul[0] * l[1];
        g[0] += mul[1] * l[1];
        f[last] += mul[2 * (n - 1)] * c[last - 1];
        g[last] += mul[2 * (n - 1) + 1] * c[last - 1];
    }
    /* The two-by-two corner in x[0] and x[N-1], made upper triangular. */
    if (f[0] == 0.0) {
        for (int k = 0; k < lines; k++) {
            double *top = at(0, k);
            const double *bottom = at(last, k);
            for (int m = 0; m < ncomp; m++)
                top[m] += bottom[m];
        }
        f[0] += g[0];
        f[last] += g[last];
    }
    if (f[0] == 0.0)
        return NUM_ZERO_PIVOT;
    if (g[0] != 0.0) {
        const double q = g[0] / f[0];
        for (int k = 0; k < lines; k++) {
            const double *top = at(0, k);
            double *bottom = at(last, k);
            for (int m = 0; m < ncomp; m++)
                bottom[m] -= q * top[m];
        }
        g[last] -= q * f[last];
        g[0] = 0.0;
    }
    /* Row 0 keeps x[N-1] in the closed form's corner; the last row keeps only
    ** its diagonal. */
    d[0] = f[0];
    l[0] = f[last];
    c[0] = 0.0;
    d[last] = g[last];
    l[last] = 0.0;
    c[last] = 0.0;
    return num_tridiag_grid_solve(count_i, count_j, ncomp, l, d, c, along_first, true, grid);
}
