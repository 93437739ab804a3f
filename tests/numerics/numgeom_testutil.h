/*
** Vectors of the rotation and construction tests: random vectors, unit
** copies and a componentwise near-comparison.
*/
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "numerics/numvect.h"

namespace geomtest {

inline constexpr double kPi = 3.141592653589793;

inline vect3 randomVect(std::mt19937_64 &rng, double lo, double hi)
{
    std::uniform_real_distribution<double> u(lo, hi);
    return vect3{u(rng), u(rng), u(rng)};
}

inline vect3 unit(vect3 v)
{
    unit_vect(&v, &v);
    return v;
}

inline void expectVectNear(const vect3 &got, const vect3 &want, double tol, const std::string &what = "")
{
    EXPECT_NEAR(got.x, want.x, tol) << what;
    EXPECT_NEAR(got.y, want.y, tol) << what;
    EXPECT_NEAR(got.z, want.z, tol) << what;
}

} // namespace geomtest
