/*
** Doubles exchanged with Python in hexadecimal ("%a" one way,
** float.fromhex and float.hex the other), so exact results compare bit for
** bit, and the distance of two doubles in units in the last place.
*/
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/vyrtestpy.h"

namespace numtest {

inline std::string hex(double x)
{
    char buf[64];
    snprintf(buf, sizeof buf, "%a", x);
    return buf;
}

inline double unhex(const std::string &s) { return strtod(s.c_str(), nullptr); }

/* The words of a line. */
inline std::vector<std::string> words(const std::string &line)
{
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string w;
    while (in >> w)
        out.push_back(w);
    return out;
}

/* Each line's words read as doubles. */
inline std::vector<std::vector<double>> doubleRows(const std::vector<std::string> &lines)
{
    std::vector<std::vector<double>> rows;
    for (const std::string &line : lines) {
        std::vector<double> row;
        for (const std::string &w : words(line))
            row.push_back(unhex(w));
        rows.push_back(row);
    }
    return rows;
}

/* Runs script over the cases (each a row of doubles, written in hex) and
** expects one answer line a case, and extra lines after them; env prefixes
** the command. */
inline std::vector<std::string> pythonOver(const std::string &script, const std::vector<std::vector<double>> &cases,
                                           size_t extra = 0, const std::string &env = "")
{
    std::vector<std::string> inputs;
    for (const auto &row : cases) {
        std::string line;
        for (double x : row) {
            if (!line.empty())
                line += ' ';
            line += hex(x);
        }
        inputs.push_back(line);
    }
    std::vector<std::string> out = testPythonLines(script, inputs, env);
    EXPECT_EQ(out.size(), cases.size() + extra) << "python3 did not answer every case";
    return out;
}

/* Python helpers the reference scripts start with: the cases, and the dot
** and cross products and the overflow-safe length in the library's order. */
inline const char *pythonPrelude()
{
    return "import sys, math\n"
           "from fractions import Fraction\n"
           "def rows():\n"
           "    for line in open(sys.argv[1]):\n"
           "        yield [float.fromhex(w) for w in line.split()]\n"
           "def dot(a, b): return a[0]*b[0] + a[1]*b[1] + a[2]*b[2]\n"
           "def cross(a, b): return (a[1]*b[2] - a[2]*b[1], a[2]*b[0] - a[0]*b[2], a[0]*b[1] - a[1]*b[0])\n"
           "def length(v):\n"
           "    m = [abs(c) for c in v]; f = max(m)\n"
           "    if f == 0: return 0.0\n"
           "    r = [c / f for c in m]\n"
           "    return f * math.sqrt(r[0]*r[0] + r[1]*r[1] + r[2]*r[2])\n";
}

/* The bits of a double as an ordered integer, for ulp distances. */
inline int64_t ordered(double x)
{
    int64_t i;
    memcpy(&i, &x, sizeof i);
    return i < 0 ? INT64_MIN - i : i;
}

inline uint64_t ulps(double a, double b)
{
    int64_t ia = ordered(a), ib = ordered(b);
    return ia > ib ? (uint64_t)ia - (uint64_t)ib : (uint64_t)ib - (uint64_t)ia;
}

inline bool sameBits(double a, double b) { return memcmp(&a, &b, sizeof a) == 0; }

/* A double whose magnitude is spread evenly over the decades lo..hi, with a
** random sign. */
inline double spread(std::mt19937_64 &rng, double lo, double hi)
{
    std::uniform_real_distribution<double> e(lo, hi), m(1.0, 10.0);
    double x = m(rng) * std::pow(10.0, std::floor(e(rng)));
    return rng() & 1 ? -x : x;
}

/* count rows of width doubles drawn evenly from [lo, hi). */
inline std::vector<std::vector<double>> uniformRows(std::mt19937_64 &rng, int count, int width, double lo, double hi)
{
    std::uniform_real_distribution<double> u(lo, hi);
    std::vector<std::vector<double>> rows(count, std::vector<double>(width));
    for (auto &row : rows)
        for (double &x : row)
            x = u(rng);
    return rows;
}

} // namespace numtest
