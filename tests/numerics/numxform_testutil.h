/*
** Records of the transform tests: random entries that are small dyadic
** rationals (so sums of products are exact in double), bit-for-bit record
** comparison and the hex words of a record for the Python references.
*/
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "numerics/numaffine2.h"
#include "numerics/nummat4.h"
#include "numerics/numxform.h"
#include "tests/numerics/numerics_testutil.h"

namespace xftest {

/* k/8 for k in [-32, 32]. */
inline double dyadic(std::mt19937_64 &rng) { return (double)(std::uniform_int_distribution<int>(-32, 32)(rng)) / 8.0; }

template <class R> R randomRecord(std::mt19937_64 &rng)
{
    R r;
    for (auto &x : r.m)
        x = dyadic(rng);
    return r;
}

/* A transform whose linear part is diagonally dominant: well conditioned. */
inline transform randomInvertible(std::mt19937_64 &rng)
{
    transform t = randomRecord<transform>(rng);
    for (int i = 0; i < 3; i++)
        t.m[4 * i] += t.m[4 * i] < 0 ? -16 : 16;
    return t;
}

/* An affine matrix4: no perspective, m15 arbitrary (the fast path ignores it). */
inline matrix4 randomAffine4(std::mt19937_64 &rng)
{
    matrix4 m = randomRecord<matrix4>(rng);
    m.m[3] = m.m[7] = m.m[11] = 0;
    return m;
}

template <class R> bool sameRecord(const R &a, const R &b) { return memcmp(&a, &b, sizeof a) == 0; }

template <class R> std::vector<double> entries(const R &r)
{
    return std::vector<double>(std::begin(r.m), std::end(r.m));
}

template <class R> std::string show(const R &r)
{
    std::string s;
    for (double x : r.m)
        s += numtest::hex(x) + " ";
    return s;
}

/* The record read from the words of a Python answer, starting at word at. */
template <class R> R fromWords(const std::vector<std::string> &w, size_t at)
{
    R r{};
    size_t n = sizeof r.m / sizeof r.m[0];
    for (size_t i = 0; i < n && at + i < w.size(); i++)
        r.m[i] = numtest::unhex(w[at + i]);
    return r;
}

/* A rotation by whole quarter turns and sign flips (a signed permutation)
** times s. */
inline transform scaledRotation(std::mt19937_64 &rng, double s)
{
    int perm[3] = {0, 1, 2};
    std::shuffle(perm, perm + 3, rng);
    transform t{};
    for (int i = 0; i < 3; i++)
        t.m[3 * i + perm[i]] = (rng() & 1 ? s : -s);
    for (int i = 9; i < 12; i++)
        t.m[i] = dyadic(rng);
    return t;
}

} // namespace xftest
