/*
** Binomial coefficients and polynomial shifts.
**
** The table is built once under a once-flag and its pointer kept in a
** static for the life of the process.
*/
#include "numerics/numbinomial.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "basictk/rtlcore/xar.h"
#include "numerics/nummatrix.h"

namespace {

const int kTableGrowth = 2;
const double kNoShift = 1e-9;

double *g_table = nullptr;
std::once_flag g_tableOnce;

int rowStart(int n) { return (n - 4) * (n - 3) / 2; }

/* The edge values every row shares; false for the inner ones. */
bool edgeValue(int n, int k, double *v)
{
    if (k > n || k < 0)
        *v = 0.0;
    else if (k == 0 || k == n)
        *v = 1.0;
    else if (k == 1 || k == n - 1)
        *v = n;
    else
        return false;
    return true;
}

/* powers[i] = x^i for i < count. */
std::vector<double> powersOf(double x, int count)
{
    std::vector<double> p(count > 0 ? count : 0);
    double v = 1.0;
    for (int i = 0; i < count; i++) {
        p[i] = v;
        v *= x;
    }
    return p;
}

/* m (n x n) with m[i][j] = C(i, j) x^(i-j) for j <= i; transposed when
** upper is set. */
std::vector<double> shiftMatrix(double x, int n, bool upper)
{
    std::vector<double> p = powersOf(x, n), m((size_t)n * n, 0.0);
    for (int i = 0; i < n; i++)
        for (int j = 0; j <= i; j++)
            m[upper ? (size_t)j * n + i : (size_t)i * n + j] = binomial(i, j) * p[i - j];
    return m;
}

} // namespace

void binomial_table_build(double **table)
{
    double *t = (double *)xar_alloc_or_resize(table, BINOMIAL_TABLE_SIZE, sizeof(double), kTableGrowth);
    if (!t)
        return;
    for (int j = 0; j <= BINOMIAL_TABLE_TOP_ROW - 4; j++) {
        int n = j + 4, row = rowStart(n), prev = j > 0 ? rowStart(n - 1) : 0;
        for (int s = 0; s <= j; s++) {
            double left = s == 0 ? n - 1 : t[prev + s - 1];
            double right = s == j ? n - 1 : t[prev + s];
            t[row + s] = left + right;
        }
    }
}

double binomial(int n, int k)
{
    double v;
    if (edgeValue(n, k, &v))
        return v;
    std::call_once(g_tableOnce, [] { binomial_table_build(&g_table); });
    if (!g_table)
        return NAN;
    if (n <= BINOMIAL_TABLE_TOP_ROW)
        return g_table[rowStart(n) + k - 2];
    /* Row by row from the table's last row, columns 0..k updated from the
    ** right so each sum reads the row before. The sums are the same pairs
    ** for k and n - k (addition commutes), so the narrower side serves. */
    if (n - k < k)
        k = n - k;
    std::vector<double> row(k + 1);
    for (int j = 0; j <= k; j++)
        row[j] = binomial(BINOMIAL_TABLE_TOP_ROW, j);
    for (int m = BINOMIAL_TABLE_TOP_ROW + 1; m <= n; m++)
        for (int j = k; j >= 0; j--)
            if (!edgeValue(m, j, &row[j]))
                row[j] = row[j] + row[j - 1];
    return row[k];
}

void poly_shift(const double *c, int a, double x, double *out)
{
    if (a <= 0)
        return;
    if (std::fabs(x) < kNoShift) {
        if (out != c)
            memmove(out, c, (size_t)a * sizeof(double));
        return;
    }
    std::vector<double> m = shiftMatrix(x, a, false), product(a);
    multiply_matrices(1, a, a, c, m.data(), product.data());
    memcpy(out, product.data(), (size_t)a * sizeof(double));
}

void poly_shift_2d(const double *c, int a, int b, double x, double y, double *out)
{
    if (a <= 0 || b <= 0)
        return;
    size_t count = (size_t)a * b;
    if (std::fabs(x) < kNoShift && std::fabs(y) < kNoShift) {
        if (out != c)
            memmove(out, c, count * sizeof(double));
        return;
    }
    /* c is a b x a matrix (row j: the coefficients of v^j): times the lower
    ** shift matrix of x on the right shifts u, the upper one of y on the
    ** left shifts v. */
    std::vector<double> mx = shiftMatrix(x, a, false), my = shiftMatrix(y, b, true);
    std::vector<double> cx(count), cxy(count);
    multiply_matrices(b, a, a, c, mx.data(), cx.data());
    multiply_matrices(b, b, a, my.data(), cx.data(), cxy.data());
    memcpy(out, cxy.data(), count * sizeof(double));
}
