/*
** Rational references for the dense linear algebra: the Python helpers
** (fractions.Fraction elimination, the determinant, the reduced row echelon
** form and the null-space basis it gives) and random integer matrices. A
** case line is its dimensions followed by its entries, all as doubles.
*/
#pragma once

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "tests/coretools/coretools_trace_testutil.h"
#include "tests/numerics/numerics_testutil.h"

namespace numtest {

/* Trace output captured from the start of each test; the reporters and the
** run mode go back to off afterwards. */
class TraceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        coretest::TraceCapture::path();
        capture = coretest::TraceCapture();
    }
    void TearDown() override
    {
        dbg_enable_reporters(0);
        set_run_mode(0);
    }
    coretest::TraceCapture capture;
};

/* r x c integers in [-range, range]. */
inline std::vector<double> integerMatrix(std::mt19937_64 &rng, int r, int c, int range)
{
    std::uniform_int_distribution<int> d(-range, range);
    std::vector<double> m((size_t)r * c);
    for (double &x : m)
        x = d(rng);
    return m;
}

/* The case line {dims..., entries of each part...}. */
inline std::vector<double> caseRow(std::initializer_list<int> dims, std::initializer_list<std::vector<double>> parts)
{
    std::vector<double> row;
    for (int d : dims)
        row.push_back(d);
    for (const auto &p : parts)
        row.insert(row.end(), p.begin(), p.end());
    return row;
}

/* The largest magnitude of a vector. */
inline double maxAbs(const std::vector<double> &v)
{
    double m = 0;
    for (double x : v)
        m = std::fmax(m, std::fabs(x));
    return m;
}

/* Python: take(vals, r, c) reads an r x c matrix of Fractions off the
** front of a list; det, rref (pivot columns too), solve (None when
** singular), nullspace (one vector for each free column, that column 1);
** out(values) prints a line of hex doubles. */
inline std::string rationalPrelude()
{
    return std::string(pythonPrelude()) +
           "def take(vals, r, c):\n"
           "    m = [[Fraction(vals[i*c + j]) for j in range(c)] for i in range(r)]\n"
           "    del vals[:r*c]\n"
           "    return m\n"
           "def det(m):\n"
           "    m = [row[:] for row in m]; n = len(m); d = Fraction(1)\n"
           "    for i in range(n):\n"
           "        j = next((r for r in range(i, n) if m[r][i] != 0), None)\n"
           "        if j is None: return Fraction(0)\n"
           "        if j != i: m[i], m[j] = m[j], m[i]; d = -d\n"
           "        d *= m[i][i]\n"
           "        for r in range(i + 1, n):\n"
           "            f = m[r][i] / m[i][i]\n"
           "            m[r] = [a - f*b for a, b in zip(m[r], m[i])]\n"
           "    return d\n"
           "def rref(m):\n"
           "    m = [row[:] for row in m]; rows = len(m); cols = len(m[0]) if rows else 0; piv = []\n"
           "    for s in range(cols):\n"
           "        p = len(piv)\n"
           "        if p >= rows: break\n"
           "        j = next((r for r in range(p, rows) if m[r][s] != 0), None)\n"
           "        if j is None: continue\n"
           "        m[p], m[j] = m[j], m[p]\n"
           "        m[p] = [x / m[p][s] for x in m[p]]\n"
           "        for r in range(rows):\n"
           "            if r != p and m[r][s] != 0:\n"
           "                f = m[r][s]; m[r] = [a - f*b for a, b in zip(m[r], m[p])]\n"
           "        piv.append(s)\n"
           "    return m, piv\n"
           "def solve(a, b):\n"
           "    n = len(a)\n"
           "    r, piv = rref([a[i] + [b[i]] for i in range(n)])\n"
           "    if piv != list(range(n)): return None\n"
           "    return [r[i][n] for i in range(n)]\n"
           "def nullspace(a):\n"
           "    r, piv = rref(a); n = len(a[0]); out = []\n"
           "    for s in range(n):\n"
           "        if s in piv: continue\n"
           "        v = [Fraction(0)] * n; v[s] = Fraction(1)\n"
           "        for k, pc in enumerate(piv): v[pc] = -r[k][s]\n"
           "        out.append(v)\n"
           "    return out\n"
           "def out(values): print(' '.join(float(v).hex() for v in values))\n";
}

} // namespace numtest
