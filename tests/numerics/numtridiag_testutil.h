/*
** Grids of tridiagonal systems for the tests: dyadic random coefficients,
** the grid index of variable r of line k in either direction, and the
** Python reference that solves each assembled system exactly
** (fractions.Fraction elimination over sparse rows, so fill stays cheap).
*/
#pragma once

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tests/numerics/numerics_testutil.h"

namespace numtest {

/* A value k/64 with |k| <= 64*range. */
inline double dyadic(std::mt19937_64 &rng, double range)
{
    std::uniform_int_distribution<int> k(-(int)(64 * range), (int)(64 * range));
    return k(rng) / 64.0;
}

/* The grid's shape: N variables a system, lines systems, along the first
** index or the second. */
struct GridShape {
    int N, lines, ncomp;
    bool alongFirst;

    int countI() const { return alongFirst ? N : lines; }
    int countJ() const { return alongFirst ? lines : N; }
    /* The first double of variable r of line k: entry (i, j) lies at
    ** (j*count_i + i)*ncomp. */
    size_t at(int r, int k) const
    {
        int i = alongFirst ? r : k, j = alongFirst ? k : r;
        return ((size_t)j * countI() + i) * ncomp;
    }
    size_t size() const { return (size_t)N * lines * ncomp; }
    /* Right-hand side s = k*ncomp + m as one vector of N values. */
    std::vector<double> column(const std::vector<double> &grid, int s) const
    {
        std::vector<double> v(N);
        for (int r = 0; r < N; r++)
            v[r] = grid[at(r, s / ncomp) + s % ncomp];
        return v;
    }
};

/* Python: sparse_solve(rows, rhs) takes rows as dicts column -> Fraction
** and a list of right-hand-side vectors, eliminates with the first non-zero
** pivot of each column and returns the solution vectors (None when
** singular); out(values) prints a line of hex doubles. */
inline std::string sparseSolvePrelude()
{
    return std::string(pythonPrelude()) + "def sparse_solve(rows, rhs):\n"
                                          "    n = len(rows); s = len(rhs)\n"
                                          "    rows = [dict(r) for r in rows]\n"
                                          "    for i in range(n):\n"
                                          "        for t in range(s): rows[i][n + t] = Fraction(rhs[t][i])\n"
                                          "    for k in range(n):\n"
                                          "        p = next((i for i in range(k, n) if rows[i].get(k, 0) != 0), None)\n"
                                          "        if p is None: return None\n"
                                          "        rows[k], rows[p] = rows[p], rows[k]\n"
                                          "        piv = rows[k]\n"
                                          "        for i in range(k + 1, n):\n"
                                          "            v = rows[i].get(k, 0)\n"
                                          "            if v == 0: continue\n"
                                          "            q = v / piv[k]\n"
                                          "            for c, w in piv.items():\n"
                                          "                rows[i][c] = rows[i].get(c, 0) - q * w\n"
                                          "    x = [[Fraction(0)] * n for t in range(s)]\n"
                                          "    for k in range(n - 1, -1, -1):\n"
                                          "        row = rows[k]\n"
                                          "        for t in range(s):\n"
                                          "            acc = row.get(n + t, 0)\n"
                                          "            for c, w in row.items():\n"
                                          "                if k < c < n: acc -= w * x[t][c]\n"
                                          "            x[t][k] = acc / row[k]\n"
                                          "    return x\n"
                                          "def out(values): print(' '.join(float(v).hex() for v in values))\n";
}

} // namespace numtest
