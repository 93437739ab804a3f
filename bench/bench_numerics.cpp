// The overflow-safe length of 10^6 random 3-vectors (components spread over
// 1e-150..1e150) against Eigen's Vector3d::stableNorm(), which gives the same
// guarantee; the toleranced quadratic over 10^6 random coefficient triples
// against the textbook cancellation-free formula without tolerance branches.
#include <benchmark/benchmark.h>

#include <Eigen/Core>
#include <cmath>
#include <random>
#include <vector>

#include "numerics/numscalar.h"
#include "numerics/numvect.h"

namespace {

const int N = 1000000;

double spread(std::mt19937_64 &rng, double lo, double hi)
{
    std::uniform_real_distribution<double> e(lo, hi), m(1.0, 10.0);
    double x = m(rng) * std::pow(10.0, std::floor(e(rng)));
    return rng() & 1 ? -x : x;
}

const std::vector<vect3> &vectors()
{
    static const std::vector<vect3> v = [] {
        std::mt19937_64 rng(18101);
        std::vector<vect3> out(N);
        for (vect3 &p : out)
            p = vect3{spread(rng, -150, 150), spread(rng, -150, 150), spread(rng, -150, 150)};
        return out;
    }();
    return v;
}

/* Coefficients whose discriminants are spread over both signs. */
const std::vector<vect3> &coefficients()
{
    static const std::vector<vect3> v = [] {
        std::mt19937_64 rng(3415);
        std::vector<vect3> out(N);
        for (vect3 &p : out)
            p = vect3{spread(rng, -3, 3), spread(rng, -3, 3), spread(rng, -3, 3)};
        return out;
    }();
    return v;
}

void BM_LenVect_Vyr(benchmark::State &state)
{
    const std::vector<vect3> &v = vectors();
    for (auto _ : state) {
        double sum = 0;
        for (const vect3 &p : v)
            sum += len_vect(&p);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * N);
}
BENCHMARK(BM_LenVect_Vyr)->Unit(benchmark::kMillisecond);

void BM_LenVect_EigenStableNorm(benchmark::State &state)
{
    const std::vector<vect3> &v = vectors();
    for (auto _ : state) {
        double sum = 0;
        for (const vect3 &p : v)
            sum += Eigen::Map<const Eigen::Vector3d>(&p.x).stableNorm();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * N);
}
BENCHMARK(BM_LenVect_EigenStableNorm)->Unit(benchmark::kMillisecond);

void BM_SolveQuadratic_Vyr(benchmark::State &state)
{
    const std::vector<vect3> &v = coefficients();
    for (auto _ : state) {
        double sum = 0;
        for (const vect3 &p : v) {
            double roots[2];
            int kind;
            solve_quadratic(p.x, p.y, p.z, 1e-6, roots, &kind);
            sum += roots[0] + kind;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * N);
}
BENCHMARK(BM_SolveQuadratic_Vyr)->Unit(benchmark::kMillisecond);

/* The textbook form: q = -(b + sign(b) sqrt(D))/2, roots q/a and c/q. */
__attribute__((noinline)) int textbookQuadratic(double a, double b, double c, double *roots)
{
    double d = b * b - 4 * a * c;
    if (d < 0) {
        roots[0] = -b / (2 * a);
        roots[1] = std::sqrt(-d) / (2 * a);
        return 0;
    }
    double q = -0.5 * (b + std::copysign(std::sqrt(d), b));
    roots[0] = q / a;
    roots[1] = c / q;
    return 2;
}

void BM_SolveQuadratic_Textbook(benchmark::State &state)
{
    const std::vector<vect3> &v = coefficients();
    for (auto _ : state) {
        double sum = 0;
        for (const vect3 &p : v) {
            double roots[2];
            int kind = textbookQuadratic(p.x, p.y, p.z, roots);
            sum += roots[0] + kind;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * N);
}
BENCHMARK(BM_SolveQuadratic_Textbook)->Unit(benchmark::kMillisecond);

} // namespace
