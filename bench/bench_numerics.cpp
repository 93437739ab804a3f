// The overflow-safe length of 10^6 random 3-vectors (components spread over
// 1e-150..1e150) against Eigen's Vector3d::stableNorm(), which gives the same
// guarantee; the toleranced quadratic over 10^6 random coefficient triples
// against the textbook cancellation-free formula without tolerance branches.
// Dense solves on random diagonally dominant systems, the matrix copied in
// each round on both sides: Gaussian elimination (one right-hand side)
// against Eigen's PartialPivLU at n = 4, 12 and 40, the Cholesky solve
// against Eigen's LLT at n = 40, and the cofactor determinant against
// Eigen's LU determinant at n = 3 to 6 and 9.
// Tridiagonal grids of 1,000 lines of 256 variables with three components,
// grid and coefficients copied in each round on both sides: the grid solver
// (open, and closed beside it) against the per-line Thomas algorithm, which
// eliminates the matrix again for every line. Bringing 10^6 angles within
// three periods of their references next to them, against a reduction by
// std::remainder.
// Placements: transform_points over 10^6 points in place against Eigen's
// Affine3d applied to the same points as a Matrix3Xd, and multiply_matrix4 of
// affine pairs (its fast path) against Eigen's Matrix4d product, over 4096
// pairs a round.
#include <benchmark/benchmark.h>

#include <Eigen/Cholesky>
#include <Eigen/Core>
#include <Eigen/Geometry>
#include <Eigen/LU>
#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "numerics/numlinsys.h"
#include "numerics/nummat4.h"
#include "numerics/nummatrix.h"
#include "numerics/numnormal.h"
#include "numerics/numperiod.h"
#include "numerics/numscalar.h"
#include "numerics/numtridiag.h"
#include "numerics/numvect.h"
#include "numerics/numxform.h"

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

/* A diagonally dominant n x n matrix, row-major; symmetric positive
** definite when spd is set. */
std::vector<double> dominantMatrix(int n, bool spd)
{
    std::mt19937_64 rng(4000 + n);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> a((size_t)n * n);
    for (double &x : a)
        x = u(rng);
    for (int i = 0; i < n; i++) {
        if (spd)
            for (int j = 0; j < i; j++)
                a[i * n + j] = a[j * n + i];
        a[i * n + i] = n + 1.0;
    }
    return a;
}

std::vector<double> rightHandSide(int n)
{
    std::vector<double> b(n);
    for (int i = 0; i < n; i++)
        b[i] = std::sin(i + 1.0);
    return b;
}

Eigen::MatrixXd toEigen(int n, const std::vector<double> &a)
{
    Eigen::MatrixXd m(n, n);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            m(i, j) = a[i * n + j];
    return m;
}

void BM_GaussSolve_Vyr(benchmark::State &state)
{
    int n = (int)state.range(0);
    const std::vector<double> a0 = dominantMatrix(n, false), b0 = rightHandSide(n);
    std::vector<double> a(a0.size()), b(n);
    for (auto _ : state) {
        memcpy(a.data(), a0.data(), a0.size() * sizeof(double));
        memcpy(b.data(), b0.data(), n * sizeof(double));
        gauss_solve(n, 1, a.data(), b.data(), 1e-12, nullptr, nullptr);
        benchmark::DoNotOptimize(b.data());
    }
}
BENCHMARK(BM_GaussSolve_Vyr)->Arg(4)->Arg(12)->Arg(40);

void BM_GaussSolve_EigenPartialPivLU(benchmark::State &state)
{
    int n = (int)state.range(0);
    const Eigen::MatrixXd a = toEigen(n, dominantMatrix(n, false));
    const std::vector<double> b0 = rightHandSide(n);
    const Eigen::VectorXd b = Eigen::Map<const Eigen::VectorXd>(b0.data(), n);
    Eigen::PartialPivLU<Eigen::MatrixXd> lu(n);
    Eigen::VectorXd x(n);
    for (auto _ : state) {
        lu.compute(a);
        x = lu.solve(b);
        benchmark::DoNotOptimize(x.data());
    }
}
BENCHMARK(BM_GaussSolve_EigenPartialPivLU)->Arg(4)->Arg(12)->Arg(40);

void BM_CholeskyFactorSolve_Vyr(benchmark::State &state)
{
    int n = (int)state.range(0);
    const std::vector<double> a0 = dominantMatrix(n, true), b = rightHandSide(n);
    std::vector<double> a(a0.size()), x(n);
    for (auto _ : state) {
        memcpy(a.data(), a0.data(), a0.size() * sizeof(double));
        cholesky_factor_solve(n, a.data(), b.data(), x.data());
        benchmark::DoNotOptimize(x.data());
    }
}
BENCHMARK(BM_CholeskyFactorSolve_Vyr)->Arg(40);

void BM_CholeskyFactorSolve_EigenLLT(benchmark::State &state)
{
    int n = (int)state.range(0);
    const Eigen::MatrixXd a = toEigen(n, dominantMatrix(n, true));
    const std::vector<double> b0 = rightHandSide(n);
    const Eigen::VectorXd b = Eigen::Map<const Eigen::VectorXd>(b0.data(), n);
    Eigen::LLT<Eigen::MatrixXd> llt(n);
    Eigen::VectorXd x(n);
    for (auto _ : state) {
        llt.compute(a);
        x = llt.solve(b);
        benchmark::DoNotOptimize(x.data());
    }
}
BENCHMARK(BM_CholeskyFactorSolve_EigenLLT)->Arg(40);

void BM_Determinant_Vyr(benchmark::State &state)
{
    int n = (int)state.range(0);
    const std::vector<double> a = dominantMatrix(n, false);
    for (auto _ : state)
        benchmark::DoNotOptimize(determinant(n, a.data()));
}
BENCHMARK(BM_Determinant_Vyr)->Arg(3)->Arg(4)->Arg(5)->Arg(6)->Arg(9);

void BM_Determinant_EigenLU(benchmark::State &state)
{
    int n = (int)state.range(0);
    const Eigen::MatrixXd a = toEigen(n, dominantMatrix(n, false));
    Eigen::PartialPivLU<Eigen::MatrixXd> lu(n);
    for (auto _ : state) {
        lu.compute(a);
        benchmark::DoNotOptimize(lu.determinant());
    }
}
BENCHMARK(BM_Determinant_EigenLU)->Arg(3)->Arg(4)->Arg(5)->Arg(6)->Arg(9);

/* One system along each grid line: entry (i, j) at (j*256 + i)*3. */
struct TridiagGrid {
    static const int kN = 256, kLines = 1000, kComp = 3;
    std::vector<double> A, B, C, grid;

    TridiagGrid()
    {
        std::mt19937_64 rng(5503);
        std::uniform_real_distribution<double> u(-1, 1);
        for (int r = 0; r < kN; r++) {
            A.push_back(u(rng));
            C.push_back(u(rng));
            B.push_back(2.5 + u(rng));
        }
        grid.resize((size_t)kN * kLines * kComp);
        for (double &x : grid)
            x = u(rng);
    }
};

const TridiagGrid &tridiagGrid()
{
    static const TridiagGrid g;
    return g;
}

void tridiagGridBench(benchmark::State &state, int open)
{
    const TridiagGrid &g0 = tridiagGrid();
    TridiagGrid g = g0;
    for (auto _ : state) {
        g.A = g0.A;
        g.B = g0.B;
        g.C = g0.C;
        memcpy(g.grid.data(), g0.grid.data(), g0.grid.size() * sizeof(double));
        solve_tridiag_grid(TridiagGrid::kN, TridiagGrid::kLines, TridiagGrid::kComp, g.A.data(), g.B.data(), g.C.data(),
                           1, open, g.grid.data());
        benchmark::DoNotOptimize(g.grid.data());
    }
}

void BM_TridiagGrid_Vyr(benchmark::State &state) { tridiagGridBench(state, 1); }
BENCHMARK(BM_TridiagGrid_Vyr)->Unit(benchmark::kMillisecond);

void BM_TridiagGridClosed_Vyr(benchmark::State &state) { tridiagGridBench(state, 0); }
BENCHMARK(BM_TridiagGridClosed_Vyr)->Unit(benchmark::kMillisecond);

void BM_TridiagGrid_ThomasPerLine(benchmark::State &state)
{
    const TridiagGrid &g0 = tridiagGrid();
    TridiagGrid g = g0;
    const int n = TridiagGrid::kN, m = TridiagGrid::kComp;
    std::vector<double> cp(n);
    for (auto _ : state) {
        g.A = g0.A;
        g.B = g0.B;
        g.C = g0.C;
        memcpy(g.grid.data(), g0.grid.data(), g0.grid.size() * sizeof(double));
        const double *a = g.A.data(), *b = g.B.data(), *c = g.C.data();
        for (int k = 0; k < TridiagGrid::kLines; k++) {
            double *d = g.grid.data() + (size_t)k * n * m;
            double w = 1.0 / b[0];
            cp[0] = c[0] * w;
            for (int q = 0; q < m; q++)
                d[q] *= w;
            for (int i = 1; i < n; i++) {
                w = 1.0 / (b[i] - a[i] * cp[i - 1]);
                cp[i] = c[i] * w;
                for (int q = 0; q < m; q++)
                    d[i * m + q] = (d[i * m + q] - a[i] * d[(i - 1) * m + q]) * w;
            }
            for (int i = n - 2; i >= 0; i--)
                for (int q = 0; q < m; q++)
                    d[i * m + q] -= cp[i] * d[(i + 1) * m + q];
        }
        benchmark::DoNotOptimize(g.grid.data());
    }
}
BENCHMARK(BM_TridiagGrid_ThomasPerLine)->Unit(benchmark::kMillisecond);

/* References anywhere in one turn, values within three periods of them. */
const std::vector<std::pair<double, double>> &anglePairs()
{
    static const std::vector<std::pair<double, double>> v = [] {
        std::mt19937_64 rng(7731);
        std::uniform_real_distribution<double> ref(-3.141592653589793, 3.141592653589793), turns(-3, 3);
        std::vector<std::pair<double, double>> out(N);
        for (auto &p : out) {
            p.first = ref(rng);
            p.second = p.first + turns(rng) * 6.283185307179586;
        }
        return out;
    }();
    return v;
}

void BM_AdjustAngle_Vyr(benchmark::State &state)
{
    const auto &v = anglePairs();
    for (auto _ : state) {
        double sum = 0;
        for (const auto &p : v) {
            double x = p.second;
            adjust_angle(p.first, &x);
            sum += x;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * N);
}
BENCHMARK(BM_AdjustAngle_Vyr)->Unit(benchmark::kMillisecond);

void BM_AdjustAngle_Remainder(benchmark::State &state)
{
    const auto &v = anglePairs();
    for (auto _ : state) {
        double sum = 0;
        for (const auto &p : v)
            sum += p.first + std::remainder(p.second - p.first, 6.283185307179586);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * N);
}
BENCHMARK(BM_AdjustAngle_Remainder)->Unit(benchmark::kMillisecond);
/* A rotation about a skew axis with a translation: applied round after round
** the points stay bounded. */
void placement(double *linear, double *shift)
{
    Eigen::Matrix3d r = Eigen::AngleAxisd(0.3, Eigen::Vector3d(1, 2, 3).normalized()).toRotationMatrix();
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            linear[3 * i + j] = r(i, j);
    shift[0] = 0.5;
    shift[1] = -0.25;
    shift[2] = 0.125;
}

std::vector<vect3> placementPoints()
{
    std::mt19937_64 rng(18102);
    std::uniform_real_distribution<double> u(-100, 100);
    std::vector<vect3> pts(N);
    for (vect3 &p : pts)
        p = vect3{u(rng), u(rng), u(rng)};
    return pts;
}

void BM_TransformPoints_Vyr(benchmark::State &state)
{
    transform t;
    placement(t.m, t.m + 9);
    std::vector<vect3> pts = placementPoints();
    for (auto _ : state) {
        transform_points(&t, pts.data(), N);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * N);
}
BENCHMARK(BM_TransformPoints_Vyr)->Unit(benchmark::kMillisecond);

void BM_TransformPoints_EigenAffine3d(benchmark::State &state)
{
    double l[9], s[3];
    placement(l, s);
    Eigen::Affine3d a = Eigen::Affine3d::Identity();
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++)
            a.linear()(i, j) = l[3 * i + j];
        a.translation()(i) = s[i];
    }
    std::vector<vect3> src = placementPoints();
    Eigen::Matrix3Xd pts(3, N);
    for (int k = 0; k < N; k++)
        pts.col(k) << src[k].x, src[k].y, src[k].z;
    Eigen::Matrix3Xd out = pts; /* touched before the timed rounds */
    for (auto _ : state) {
        out.noalias() = a * pts;
        benchmark::ClobberMemory();
        std::swap(pts, out);
    }
    state.SetItemsProcessed(state.iterations() * N);
}
BENCHMARK(BM_TransformPoints_EigenAffine3d)->Unit(benchmark::kMillisecond);

const int kPairs = 4096;

std::vector<matrix4> affineMatrices(unsigned seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-2, 2);
    std::vector<matrix4> out(kPairs);
    for (matrix4 &m : out) {
        for (double &x : m.m)
            x = u(rng);
        m.m[3] = m.m[7] = m.m[11] = 0;
        m.m[15] = 1;
    }
    return out;
}

void BM_MultiplyMatrix4Affine_Vyr(benchmark::State &state)
{
    std::vector<matrix4> a = affineMatrices(1), b = affineMatrices(2), out(kPairs);
    for (auto _ : state) {
        /* Inputs and outputs escape, so no compiler drops or hoists the work. */
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(b.data());
        for (int i = 0; i < kPairs; i++)
            multiply_matrix4(&a[i], &b[i], &out[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
}
BENCHMARK(BM_MultiplyMatrix4Affine_Vyr);

void BM_MultiplyMatrix4Affine_EigenMatrix4d(benchmark::State &state)
{
    std::vector<matrix4> a = affineMatrices(1), b = affineMatrices(2);
    std::vector<Eigen::Matrix4d> ea(kPairs), eb(kPairs), out(kPairs);
    for (int i = 0; i < kPairs; i++) {
        ea[i] = Eigen::Map<const Eigen::Matrix<double, 4, 4, Eigen::RowMajor>>(a[i].m);
        eb[i] = Eigen::Map<const Eigen::Matrix<double, 4, 4, Eigen::RowMajor>>(b[i].m);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(ea.data());
        benchmark::DoNotOptimize(eb.data());
        for (int i = 0; i < kPairs; i++)
            out[i].noalias() = ea[i] * eb[i];
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
}
BENCHMARK(BM_MultiplyMatrix4Affine_EigenMatrix4d);

} // namespace

// The singular value decomposition of random 20 x 10 and 100 x 50 matrices,
// copied in each round on both sides, against Eigen's JacobiSVD with thin U
// and V; Eigen's BDCSVD (thin U and V) beside them.
#include <Eigen/SVD>

#include "numerics/numsvd.h"

namespace {

std::vector<double> svdInput(int m, int n)
{
    std::mt19937_64 rng(4242);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> a((size_t)m * n);
    for (double &x : a)
        x = u(rng);
    return a;
}

void BM_SingularValueDecomposition_Vyr(benchmark::State &state)
{
    const int m = (int)state.range(0), n = (int)state.range(1);
    const std::vector<double> a = svdInput(m, n);
    std::vector<double> u(a.size()), w(n), v((size_t)n * n);
    for (auto _ : state) {
        std::memcpy(u.data(), a.data(), a.size() * sizeof(double));
        benchmark::DoNotOptimize(singular_value_decomposition(u.data(), m, n, w.data(), v.data()));
        benchmark::DoNotOptimize(w.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SingularValueDecomposition_Vyr)->Args({20, 10})->Args({100, 50});

template <class Svd> void svdEigen(benchmark::State &state)
{
    const int m = (int)state.range(0), n = (int)state.range(1);
    const std::vector<double> a = svdInput(m, n);
    const Eigen::MatrixXd em =
        Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>(a.data(), m, n);
    Eigen::MatrixXd copy(m, n);
    Svd svd(m, n, Eigen::ComputeThinU | Eigen::ComputeThinV);
    for (auto _ : state) {
        copy = em;
        svd.compute(copy, Eigen::ComputeThinU | Eigen::ComputeThinV);
        benchmark::DoNotOptimize(svd.singularValues().data());
        benchmark::ClobberMemory();
    }
}

void BM_SingularValueDecomposition_EigenJacobiSVD(benchmark::State &state)
{
    svdEigen<Eigen::JacobiSVD<Eigen::MatrixXd>>(state);
}
BENCHMARK(BM_SingularValueDecomposition_EigenJacobiSVD)->Args({20, 10})->Args({100, 50});

void BM_SingularValueDecomposition_EigenBDCSVD(benchmark::State &state)
{
    svdEigen<Eigen::BDCSVD<Eigen::MatrixXd>>(state);
}
BENCHMARK(BM_SingularValueDecomposition_EigenBDCSVD)->Args({20, 10})->Args({100, 50});

} // namespace

// Polynomial roots: poly_root_cmplx against Eigen's PolynomialSolver (the
// eigenvalues of the companion matrix) on the same 16 polynomials of degree 8
// and of degree 36 (roots spread round circles near the unit one, as the
// tests choose them); cubic_roots against Cardano's formula over 4096 random
// cubics a round.
#include <algorithm>
#include <complex>
#include <unsupported/Eigen/Polynomials>

#include "numerics/numpolyroot.h"

namespace {

const int kPolys = 16;

/* Lowest first: kPolys polynomials of degree n from conjugate pairs (and
** one real root for odd n). */
std::vector<std::vector<double>> rootPolys(int n)
{
    std::mt19937_64 rng(36 + n);
    std::uniform_real_distribution<double> jitter(-0.1, 0.1), radius(0.9, 1.1);
    std::vector<std::vector<double>> out;
    for (int k = 0; k < kPolys; k++) {
        std::vector<double> p = {1.0};
        auto times = [&p](std::vector<double> f) { /* f lowest first */
                                                   std::vector<double> q(p.size() + f.size() - 1, 0.0);
                                                   for (size_t i = 0; i < p.size(); i++)
                                                       for (size_t j = 0; j < f.size(); j++)
                                                           q[i + j] += p[i] * f[j];
                                                   p = q;
        };
        if (n % 2)
            times({-0.8, 1.0});
        int pairs = n / 2;
        for (int j = 0; j < pairs; j++) {
            double t = M_PI * (j + 0.5 + jitter(rng)) / pairs, r = radius(rng);
            double re = r * std::cos(t), im = r * std::sin(t);
            times({re * re + im * im, -2.0 * re, 1.0});
        }
        out.push_back(p);
    }
    return out;
}

void BM_PolyRootCmplx_Vyr(benchmark::State &state)
{
    int n = (int)state.range(0);
    std::vector<std::vector<double>> polys = rootPolys(n);
    std::vector<double> w(n + 1), re(n), im(n);
    for (auto _ : state) {
        for (const std::vector<double> &p : polys) {
            int status = poly_root_cmplx(p.data(), w.data(), n, re.data(), im.data());
            benchmark::DoNotOptimize(status);
            benchmark::DoNotOptimize(re.data());
            benchmark::DoNotOptimize(im.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kPolys);
}
BENCHMARK(BM_PolyRootCmplx_Vyr)->Arg(8)->Arg(36);

void BM_PolyRootCmplx_EigenPolynomialSolver(benchmark::State &state)
{
    int n = (int)state.range(0);
    std::vector<Eigen::VectorXd> polys;
    for (const std::vector<double> &p : rootPolys(n))
        polys.push_back(Eigen::Map<const Eigen::VectorXd>(p.data(), n + 1));
    Eigen::PolynomialSolver<double, Eigen::Dynamic> solver;
    for (auto _ : state) {
        for (const Eigen::VectorXd &p : polys) {
            solver.compute(p);
            benchmark::DoNotOptimize(solver.roots().data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kPolys);
}
BENCHMARK(BM_PolyRootCmplx_EigenPolynomialSolver)->Arg(8)->Arg(36);

const int kCubics = 4096;

std::vector<double> randomCubics()
{
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> u(-10.0, 10.0);
    std::vector<double> c(4 * kCubics);
    for (double &x : c)
        x = u(rng);
    return c;
}

/* The textbook form: depressed cubic, one real root by cube roots when the
** discriminant is positive, three by the trigonometric form otherwise. */
int cardano(const double *c, double *r)
{
    double a = c[1] / c[0], b = c[2] / c[0], d = c[3] / c[0];
    double p = b - a * a / 3.0, q = 2.0 * a * a * a / 27.0 - a * b / 3.0 + d;
    double disc = q * q / 4.0 + p * p * p / 27.0, shift = -a / 3.0;
    if (disc > 0.0) {
        double s = std::sqrt(disc), u = std::cbrt(-q / 2.0 + s), v = std::cbrt(-q / 2.0 - s);
        r[0] = u + v + shift;
        r[1] = -(u + v) / 2.0 + shift;
        r[2] = std::fabs(u - v) * 0.8660254037844386;
        return 1;
    }
    double m = 2.0 * std::sqrt(-p / 3.0);
    double phi = std::acos(std::clamp(3.0 * q / (p * m), -1.0, 1.0)) / 3.0;
    for (int k = 0; k < 3; k++)
        r[k] = m * std::cos(phi - 2.0 * M_PI * k / 3.0) + shift;
    return 0;
}

/* Every root is a result: the vector's buffer never escapes, so without this
** clang drops the stores and with them the cube roots of the one-real-root
** branch (cbrt leaves errno alone, so nothing else keeps the calls). */
inline void consumeRoots(double *r)
{
    benchmark::DoNotOptimize(r[0]);
    benchmark::DoNotOptimize(r[1]);
    benchmark::DoNotOptimize(r[2]);
}

void BM_CubicRoots_Vyr(benchmark::State &state)
{
    std::vector<double> c = randomCubics(), r(3 * kCubics);
    for (auto _ : state) {
        for (int i = 0; i < kCubics; i++) {
            benchmark::DoNotOptimize(cubic_roots(&c[4 * i], &r[3 * i]));
            consumeRoots(&r[3 * i]);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCubics);
}
BENCHMARK(BM_CubicRoots_Vyr);

void BM_CubicRoots_Cardano(benchmark::State &state)
{
    std::vector<double> c = randomCubics(), r(3 * kCubics);
    for (auto _ : state) {
        for (int i = 0; i < kCubics; i++) {
            benchmark::DoNotOptimize(cardano(&c[4 * i], &r[3 * i]));
            consumeRoots(&r[3 * i]);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCubics);
}
BENCHMARK(BM_CubicRoots_Cardano);

} // namespace

// Closest points: segment_segment_dist2 over 4096 random segment pairs a round
// against the textbook clamped closest points of two segments (one 2x2 solve
// by Cramer's rule, then clamping), both giving the fractions and the points;
// point_polyline_dist2 from 16 points to a polyline of 100,000 vertices
// against a loop of point_segment_dist2 over every segment keeping the
// minimum.
#include "numerics/numclosest.h"

namespace {

struct SegmentPair {
    vect3 a0, a1, b0, b1;
};

std::vector<SegmentPair> segmentPairs()
{
    std::mt19937_64 rng(18132);
    std::uniform_real_distribution<double> u(-10, 10);
    std::vector<SegmentPair> out(4096);
    for (SegmentPair &s : out)
        for (vect3 *v : {&s.a0, &s.a1, &s.b0, &s.b1})
            *v = vect3{u(rng), u(rng), u(rng)};
    return out;
}

inline double clamp01(double x) { return x < 0 ? 0 : x > 1 ? 1 : x; }

/* The textbook routine: minimise |p1 + s d1 - p2 - t d2|^2 over the unit
** square, clamping s, then t, then s again. */
double textbookSegmentSegment(const vect3 &p1, const vect3 &q1, const vect3 &p2, const vect3 &q2, double &s, double &t,
                              vect3 &c1, vect3 &c2)
{
    const double eps = 1e-18;
    vect3 d1{q1.x - p1.x, q1.y - p1.y, q1.z - p1.z}, d2{q2.x - p2.x, q2.y - p2.y, q2.z - p2.z};
    vect3 r{p1.x - p2.x, p1.y - p2.y, p1.z - p2.z};
    double a = dot_vect(&d1, &d1), e = dot_vect(&d2, &d2), f = dot_vect(&d2, &r);
    if (a <= eps && e <= eps) {
        s = t = 0;
    } else if (a <= eps) {
        s = 0;
        t = clamp01(f / e);
    } else {
        double c = dot_vect(&d1, &r);
        if (e <= eps) {
            t = 0;
            s = clamp01(-c / a);
        } else {
            double b = dot_vect(&d1, &d2), denom = a * e - b * b;
            s = denom != 0 ? clamp01((b * f - c * e) / denom) : 0;
            t = (b * s + f) / e;
            if (t < 0) {
                t = 0;
                s = clamp01(-c / a);
            } else if (t > 1) {
                t = 1;
                s = clamp01((b - c) / a);
            }
        }
    }
    c1 = vect3{p1.x + d1.x * s, p1.y + d1.y * s, p1.z + d1.z * s};
    c2 = vect3{p2.x + d2.x * t, p2.y + d2.y * t, p2.z + d2.z * t};
    return dist_sq_vect(&c1, &c2);
}

/* Every pair a round through closest(pair, s, t, pa, pb) -> squared distance. */
template <class Closest> void runSegmentPairs(benchmark::State &state, Closest closest)
{
    std::vector<SegmentPair> pairs = segmentPairs();
    for (auto _ : state) {
        benchmark::DoNotOptimize(pairs.data());
        double sum = 0;
        for (const SegmentPair &p : pairs) {
            double s, t;
            vect3 pa, pb;
            sum += closest(p, s, t, pa, pb);
            benchmark::DoNotOptimize(pa);
            benchmark::DoNotOptimize(t);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)pairs.size());
}

void BM_SegmentSegmentDist2_Vyr(benchmark::State &state)
{
    runSegmentPairs(state, [](const SegmentPair &p, double &s, double &t, vect3 &pa, vect3 &pb) {
        return segment_segment_dist2(&p.a0, &p.a1, &p.b0, &p.b1, &s, &t, &pa, &pb, nullptr);
    });
}
BENCHMARK(BM_SegmentSegmentDist2_Vyr);

void BM_SegmentSegmentDist2_Textbook(benchmark::State &state)
{
    runSegmentPairs(state, [](const SegmentPair &p, double &s, double &t, vect3 &pa, vect3 &pb) {
        return textbookSegmentSegment(p.a0, p.a1, p.b0, p.b1, s, t, pa, pb);
    });
}
BENCHMARK(BM_SegmentSegmentDist2_Textbook);

const int kPolylineVertices = 100000;

/* A random walk, and query points spread over its extent. */
const std::vector<vect3> &polylineVertices()
{
    static const std::vector<vect3> pts = [] {
        std::mt19937_64 rng(18133);
        std::uniform_real_distribution<double> u(-1, 1);
        std::vector<vect3> out(kPolylineVertices);
        vect3 at{0, 0, 0};
        for (vect3 &v : out) {
            at = vect3{at.x + u(rng), at.y + u(rng), at.z + 0.1 * u(rng)};
            v = at;
        }
        return out;
    }();
    return pts;
}

std::vector<vect3> polylineQueries()
{
    std::mt19937_64 rng(18134);
    std::uniform_real_distribution<double> u(-150, 150);
    std::vector<vect3> out(16);
    for (vect3 &q : out)
        q = vect3{u(rng), u(rng), u(rng) / 10};
    return out;
}

void BM_PointPolylineDist2_Vyr(benchmark::State &state)
{
    const std::vector<vect3> &pts = polylineVertices();
    std::vector<vect3> queries = polylineQueries();
    for (auto _ : state) {
        benchmark::DoNotOptimize(queries.data());
        for (const vect3 &q : queries) {
            int seg;
            double t;
            double d = point_polyline_dist2(&q, pts.data(), kPolylineVertices, 0, &seg, &t);
            benchmark::DoNotOptimize(d);
            benchmark::DoNotOptimize(seg);
            benchmark::DoNotOptimize(t);
        }
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)queries.size() * (kPolylineVertices - 1));
}
BENCHMARK(BM_PointPolylineDist2_Vyr)->Unit(benchmark::kMillisecond);

void BM_PointPolylineDist2_SegmentLoop(benchmark::State &state)
{
    const std::vector<vect3> &pts = polylineVertices();
    std::vector<vect3> queries = polylineQueries();
    for (auto _ : state) {
        benchmark::DoNotOptimize(queries.data());
        for (const vect3 &q : queries) {
            double best = 0;
            int seg = 0;
            for (int i = 1; i < kPolylineVertices; i++) {
                vect3 foot;
                double d = point_segment_dist2(&q, &pts[i - 1], &pts[i], &foot);
                if (i == 1 || d < best) {
                    best = d;
                    seg = i - 1;
                }
            }
            benchmark::DoNotOptimize(best);
            benchmark::DoNotOptimize(seg);
        }
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)queries.size() * (kPolylineVertices - 1));
}
BENCHMARK(BM_PointPolylineDist2_SegmentLoop)->Unit(benchmark::kMillisecond);

} // namespace

// Symmetric 3x3 eigen decompositions of 10^5 random symmetric matrices
// (entries uniform in [-100, 100]), the matrix copied in each round on both
// sides: the cyclic Jacobi solver against Eigen's iterative
// SelfAdjointEigenSolver<Matrix3d>::compute, with its closed-form
// computeDirect beside them.
#include <Eigen/Eigenvalues>
#include <array>

#include "numerics/numeigen3.h"

namespace eigen3bench {

constexpr int kEigenMatrices = 100000;

const std::vector<std::array<double, 9>> &symmetricMatrices()
{
    static const std::vector<std::array<double, 9>> mats = [] {
        std::mt19937_64 rng(18107);
        std::uniform_real_distribution<double> u(-100, 100);
        std::vector<std::array<double, 9>> out(kEigenMatrices);
        for (auto &a : out)
            for (int r = 0; r < 3; r++)
                for (int c = r; c < 3; c++)
                    a[3 * r + c] = a[3 * c + r] = u(rng);
        return out;
    }();
    return mats;
}

void BM_SymEigen3_Jacobi(benchmark::State &state)
{
    const auto &mats = symmetricMatrices();
    for (auto _ : state) {
        for (const auto &m : mats) {
            double a[9], d[3], v[9];
            std::memcpy(a, m.data(), sizeof a);
            int st = jacobi_eigen3(a, d, v);
            benchmark::DoNotOptimize(st);
            benchmark::DoNotOptimize(d);
            benchmark::DoNotOptimize(v);
        }
    }
    state.SetItemsProcessed(state.iterations() * kEigenMatrices);
}
BENCHMARK(BM_SymEigen3_Jacobi)->Unit(benchmark::kMillisecond);

template <bool Direct> void eigenSolve(benchmark::State &state)
{
    const auto &mats = symmetricMatrices();
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver;
    for (auto _ : state) {
        for (const auto &m : mats) {
            Eigen::Matrix3d a = Eigen::Map<const Eigen::Matrix<double, 3, 3, Eigen::RowMajor>>(m.data());
            if constexpr (Direct)
                solver.computeDirect(a);
            else
                solver.compute(a);
            benchmark::DoNotOptimize(solver.eigenvalues().data());
            benchmark::DoNotOptimize(solver.eigenvectors().data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kEigenMatrices);
}

void BM_SymEigen3_EigenCompute(benchmark::State &state) { eigenSolve<false>(state); }
BENCHMARK(BM_SymEigen3_EigenCompute)->Unit(benchmark::kMillisecond);

void BM_SymEigen3_EigenComputeDirect(benchmark::State &state) { eigenSolve<true>(state); }
BENCHMARK(BM_SymEigen3_EigenComputeDirect)->Unit(benchmark::kMillisecond);

} // namespace eigen3bench
// Point in polygon on a 10,000-vertex star-shaped polygon, 1,000 query
// points a round, against the plain crossing-number loop. Triangulation by
// the trapezoid sweep against O(n^2) ear clipping (each ear tested against
// every remaining reflex vertex) on noisy circles of 1,000 and 10,000
// vertices, the sweep also at 100,000; and the sweep on spiky stars (radii
// spread over half the radius), where many regions are open at once.
#include "numerics/numpolygon.h"
#include "numerics/numtriangulate.h"

namespace bench_polygon {

/* Counter-clockwise, closed; radii in [1 - spread, 1]. */
std::vector<vect3> starPolygon(int n, double spread, unsigned seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<double> ang(n);
    for (int i = 0; i < n; i++)
        ang[i] = 2 * M_PI * (i + 0.8 * u(rng)) / n;
    std::vector<vect3> pts;
    for (double a : ang) {
        const double r = 1 - spread * u(rng);
        pts.push_back({r * std::cos(a), r * std::sin(a), 0});
    }
    pts.push_back(pts[0]);
    return pts;
}

constexpr int kPipVertices = 10000;

std::vector<vect3> pipQueries()
{
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> u(-1.1, 1.1);
    std::vector<vect3> q(1000);
    for (vect3 &p : q)
        p = {u(rng), u(rng), 0};
    return q;
}

void BM_PointInPolygon_Vyr(benchmark::State &state)
{
    const std::vector<vect3> poly = starPolygon(kPipVertices, 0.5, 1);
    const std::vector<vect3> queries = pipQueries();
    for (auto _ : state)
        for (const vect3 &q : queries)
            benchmark::DoNotOptimize(point_in_polygon_2d(&q, (int)poly.size(), poly.data()));
    state.SetItemsProcessed(state.iterations() * (int64_t)queries.size() * kPipVertices);
}
BENCHMARK(BM_PointInPolygon_Vyr)->Unit(benchmark::kMillisecond);

void BM_PointInPolygon_CrossingLoop(benchmark::State &state)
{
    const std::vector<vect3> poly = starPolygon(kPipVertices, 0.5, 1);
    const std::vector<vect3> queries = pipQueries();
    const int n = (int)poly.size();
    for (auto _ : state)
        for (const vect3 &q : queries) {
            bool in = false;
            for (int i = 0, j = n - 2; i < n - 1; j = i++)
                if ((poly[i].y > q.y) != (poly[j].y > q.y) &&
                    q.x < (poly[j].x - poly[i].x) * (q.y - poly[i].y) / (poly[j].y - poly[i].y) + poly[i].x)
                    in = !in;
            benchmark::DoNotOptimize(in);
        }
    state.SetItemsProcessed(state.iterations() * (int64_t)queries.size() * kPipVertices);
}
BENCHMARK(BM_PointInPolygon_CrossingLoop)->Unit(benchmark::kMillisecond);

/* A clockwise ring of nodes over the polygon's points. The sweep snaps
** the points' y, and snapping snapped points again can join rows that were
** apart, so every round starts from the points as made. */
struct Ring {
    std::vector<tri_vertex> made, verts;
    std::vector<tri_node> nodes;
    tri_loop loop{};
    explicit Ring(const std::vector<vect3> &ccwClosed)
    {
        const int n = (int)ccwClosed.size() - 1;
        made.resize(n);
        nodes.resize(n);
        for (int i = 0; i < n; i++)
            made[i] = tri_vertex{{}, ccwClosed[n - 1 - i].x, ccwClosed[n - 1 - i].y};
        verts = made;
    }
    tri_loop *reset()
    {
        const int n = (int)nodes.size();
        std::copy(made.begin(), made.end(), verts.begin());
        for (int i = 0; i < n; i++)
            nodes[i] = tri_node{1, &verts[i], &nodes[(i + 1) % n], &nodes[(i + n - 1) % n], 0};
        loop = tri_loop{&nodes[0], nullptr};
        return &loop;
    }
};

thread_local int64_t g_triangles;
void countTriangle(tri_node *, int, int) { g_triangles++; }

void BM_Triangulate_Vyr(benchmark::State &state)
{
    const int n = (int)state.range(0);
    const double spread = state.range(1) ? state.range(1) / 1000.0 : 10.0 / n;
    Ring ring(starPolygon(n, spread, 2));
    for (auto _ : state) {
        tri_loop *head = ring.reset();
        g_triangles = 0;
        benchmark::DoNotOptimize(tri_trapezoids(&head, countTriangle, 0, 0));
        benchmark::DoNotOptimize(g_triangles);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
/* range(1): the radial spread in thousandths; 1 is a noisy circle. A fixed
** spread is a smooth circle at 10,000 vertices but a zigzag at 100,000 (the
** noise then spans 16 vertex spacings, with twice the split and merge
** vertices per vertex), so 0 scales the spread with the spacing (10/n, the
** input of 1 at 10,000): one shape at every size, for the growth rows. The
** star's spread is already of the radius at every size. */
BENCHMARK(BM_Triangulate_Vyr)
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({1000, 500})
    ->Args({10000, 500})
    ->Args({100000, 500})
    ->Unit(benchmark::kMillisecond);

/* Ear clipping: a convex corner whose triangle holds no reflex vertex. */
int64_t earClip(const std::vector<vect3> &ccwClosed)
{
    const int n = (int)ccwClosed.size() - 1;
    std::vector<int> prev(n), next(n);
    for (int i = 0; i < n; i++) {
        prev[i] = (i + n - 1) % n;
        next[i] = (i + 1) % n;
    }
    const vect3 *p = ccwClosed.data();
    auto cross = [p](int a, int b, int c) {
        return (p[b].x - p[a].x) * (p[c].y - p[a].y) - (p[b].y - p[a].y) * (p[c].x - p[a].x);
    };
    int64_t triangles = 0;
    int left = n, v = 0, guard = 0;
    while (left > 3 && guard < 2 * left) {
        const int a = prev[v], c = next[v];
        bool ear = cross(a, v, c) > 0;
        for (int w = next[c]; ear && w != a; w = next[w])
            if (cross(prev[w], w, next[w]) <= 0 && cross(a, v, w) >= 0 && cross(v, c, w) >= 0 && cross(c, a, w) >= 0)
                ear = false;
        if (ear) {
            next[a] = c;
            prev[c] = a;
            triangles++;
            left--;
            guard = 0;
            v = a;
        } else {
            v = c;
            guard++;
        }
    }
    return triangles + 1;
}

void BM_Triangulate_EarClipping(benchmark::State &state)
{
    const std::vector<vect3> poly = starPolygon((int)state.range(0), state.range(1) / 1000.0, 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(earClip(poly));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Triangulate_EarClipping)
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Args({1000, 500})
    ->Args({10000, 500})
    ->Unit(benchmark::kMillisecond);

} // namespace bench_polygon

// Romberg integration of sin over [0, pi] to 1e-10 against composite
// Simpson with the fewest panels that reach 1e-10; both call the integrand
// through the same pointer, and each reports its calls and error.
#include "numerics/numromberg.h"

namespace bench_romberg {

constexpr double kPi = 3.141592653589793;
constexpr double kTarget = 1e-10;

void sine(double x, int, double *out) { out[0] = std::sin(x); }

/* The same, counted, for one run outside the timed loop. */
long countedCalls = 0;
void countingSine(double x, int, double *out)
{
    countedCalls++;
    out[0] = std::sin(x);
}

double simpson(num_integrand_fn fn, double a, double b, int panels)
{
    const double h = (b - a) / panels;
    double fa, fb, f, odd = 0, even = 0;
    fn(a, 0, &fa);
    fn(b, 0, &fb);
    for (int i = 1; i < panels; i++) {
        fn(a + i * h, 0, &f);
        (i % 2 ? odd : even) += f;
    }
    return h / 3 * (fa + fb + 4 * odd + 2 * even);
}

/* The fewest even panels whose error is within the target. */
int simpsonPanels()
{
    int n = 2;
    while (std::fabs(simpson(sine, 0, kPi, n) - 2) > kTarget)
        n += 2;
    return n;
}

void BM_Integrate_Romberg(benchmark::State &state)
{
    const double tol[1] = {kTarget};
    double result = 0;
    for (auto _ : state) {
        romberg_integrate(0, kPi, 1, tol, sine, 0, &result, 2);
        benchmark::DoNotOptimize(result);
    }
    countedCalls = 0;
    romberg_integrate(0, kPi, 1, tol, countingSine, 0, &result, 2);
    state.counters["error"] = std::fabs(result - 2);
    state.counters["calls"] = (double)countedCalls;
}
BENCHMARK(BM_Integrate_Romberg);

void BM_Integrate_Simpson(benchmark::State &state)
{
    const int panels = simpsonPanels();
    double result = 0;
    for (auto _ : state) {
        result = simpson(sine, 0, kPi, panels);
        benchmark::DoNotOptimize(result);
    }
    state.counters["error"] = std::fabs(result - 2);
    state.counters["calls"] = panels + 1;
}
BENCHMARK(BM_Integrate_Simpson);

} // namespace bench_romberg
// Axis rotations: rotation_matrix on 100,000 random unit axes and angles
// (sine and cosine taken in the round on both sides) against Eigen's
// AngleAxisd(angle, axis).toRotationMatrix(). Registration of a point with
// two directions, rigid_from_vect_pairs, against Eigen's umeyama on the three
// points p, p + u, p + w without scaling (a different method on the same
// data, reported only).
#include "numerics/numaxisrot.h"
#include "numerics/numregister.h"

namespace bench_axisrot {

constexpr int kRotations = 100000;

struct AxisAngle {
    vect3 axis;
    double angle;
};

const std::vector<AxisAngle> &axisAngles()
{
    static const std::vector<AxisAngle> items = [] {
        std::mt19937_64 rng(18130);
        std::uniform_real_distribution<double> u(-1, 1), a(-3.14, 3.14);
        std::vector<AxisAngle> out(kRotations);
        for (AxisAngle &x : out) {
            vect3 v{u(rng), u(rng), u(rng)};
            unit_vect(&v, &x.axis);
            x.angle = a(rng);
        }
        return out;
    }();
    return items;
}

void BM_RotationMatrix_Vyr(benchmark::State &state)
{
    const auto &items = axisAngles();
    for (auto _ : state) {
        for (const AxisAngle &x : items) {
            matrix3 r;
            rotation_matrix(&x.axis, std::sin(x.angle), std::cos(x.angle), r);
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(state.iterations() * kRotations);
}
BENCHMARK(BM_RotationMatrix_Vyr)->Unit(benchmark::kMillisecond);

void BM_RotationMatrix_EigenAngleAxis(benchmark::State &state)
{
    const auto &items = axisAngles();
    for (auto _ : state) {
        for (const AxisAngle &x : items) {
            Eigen::Matrix3d r =
                Eigen::AngleAxisd(x.angle, Eigen::Vector3d(x.axis.x, x.axis.y, x.axis.z)).toRotationMatrix();
            benchmark::DoNotOptimize(r.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kRotations);
}
BENCHMARK(BM_RotationMatrix_EigenAngleAxis)->Unit(benchmark::kMillisecond);

struct PairCase {
    vect3 p1, p2, u1, u2, w1, w2;
};

const std::vector<PairCase> &pairCases()
{
    static const std::vector<PairCase> items = [] {
        std::mt19937_64 rng(18109);
        std::uniform_real_distribution<double> u(-1, 1), a(-3.14, 3.14);
        std::vector<PairCase> out(kRotations);
        for (PairCase &c : out) {
            c.p1 = vect3{10 * u(rng), 10 * u(rng), 10 * u(rng)};
            c.p2 = vect3{10 * u(rng), 10 * u(rng), 10 * u(rng)};
            vect3 u1{u(rng), u(rng), u(rng)}, w1{u(rng), u(rng), u(rng)}, axis{u(rng), u(rng), u(rng)};
            unit_vect(&u1, &c.u1);
            unit_vect(&w1, &c.w1);
            double angle = a(rng);
            rotate_vector_about_axis(angle, &axis, &c.u1, &c.u2);
            rotate_vector_about_axis(angle, &axis, &c.w1, &c.w2);
        }
        return out;
    }();
    return items;
}

void BM_RigidFromPairs_Vyr(benchmark::State &state)
{
    const auto &items = pairCases();
    for (auto _ : state) {
        for (const PairCase &c : items) {
            matrix3 r;
            vect3 t;
            int st = rigid_from_vect_pairs(&c.p1, &c.p2, &c.u1, &c.u2, &c.w1, &c.w2, r, &t);
            benchmark::DoNotOptimize(st);
            benchmark::DoNotOptimize(r);
            benchmark::DoNotOptimize(t);
        }
    }
    state.SetItemsProcessed(state.iterations() * kRotations);
}
BENCHMARK(BM_RigidFromPairs_Vyr)->Unit(benchmark::kMillisecond);

void BM_RigidFromPairs_EigenUmeyama(benchmark::State &state)
{
    const auto &items = pairCases();
    for (auto _ : state) {
        for (const PairCase &c : items) {
            Eigen::Matrix3d src, dst;
            src << c.p1.x, c.p1.x + c.u1.x, c.p1.x + c.w1.x, c.p1.y, c.p1.y + c.u1.y, c.p1.y + c.w1.y, c.p1.z,
                c.p1.z + c.u1.z, c.p1.z + c.w1.z;
            dst << c.p2.x, c.p2.x + c.u2.x, c.p2.x + c.w2.x, c.p2.y, c.p2.y + c.u2.y, c.p2.y + c.w2.y, c.p2.z,
                c.p2.z + c.u2.z, c.p2.z + c.w2.z;
            Eigen::Matrix4d m = Eigen::umeyama(src, dst, false);
            benchmark::DoNotOptimize(m.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kRotations);
}
BENCHMARK(BM_RigidFromPairs_EigenUmeyama)->Unit(benchmark::kMillisecond);

} // namespace bench_axisrot

// Pointer-table arrays and list comparisons: a 100 x 100 x 100 array of
// doubles from alloc_array3 allocated, filled and summed against nested
// std::vector doing the same; compare_int_lists_as_sets (quadratic) against
// a sort-and-compare of copies, at several list lengths.
#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "numerics/numarraynd.h"
#include "numerics/numlistcmp.h"

#include <algorithm>

namespace bench_arraynd {

constexpr int kSide = 100;

void BM_Array3FillSum_Vyr(benchmark::State &state)
{
    for (auto _ : state) {
        double ***a = (double ***)alloc_array3(kSide, kSide, kSide, (int)sizeof(double));
        for (int i = 0; i < kSide; i++)
            for (int j = 0; j < kSide; j++)
                for (int k = 0; k < kSide; k++)
                    a[i][j][k] = i + j * 0.5 + k * 0.25;
        double sum = 0;
        for (int i = 0; i < kSide; i++)
            for (int j = 0; j < kSide; j++)
                for (int k = 0; k < kSide; k++)
                    sum += a[i][j][k];
        benchmark::DoNotOptimize(sum);
        rlsmem(a);
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide * kSide);
}
BENCHMARK(BM_Array3FillSum_Vyr)->Unit(benchmark::kMillisecond);

void BM_Array3FillSum_NestedVector(benchmark::State &state)
{
    for (auto _ : state) {
        std::vector<std::vector<std::vector<double>>> a(
            kSide, std::vector<std::vector<double>>(kSide, std::vector<double>(kSide)));
        for (int i = 0; i < kSide; i++)
            for (int j = 0; j < kSide; j++)
                for (int k = 0; k < kSide; k++)
                    a[i][j][k] = i + j * 0.5 + k * 0.25;
        double sum = 0;
        for (int i = 0; i < kSide; i++)
            for (int j = 0; j < kSide; j++)
                for (int k = 0; k < kSide; k++)
                    sum += a[i][j][k];
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide * kSide);
}
BENCHMARK(BM_Array3FillSum_NestedVector)->Unit(benchmark::kMillisecond);

/* Two permutations of the same n values, as int xars. */
struct IntListPair {
    int *a = nullptr, *b = nullptr;
    explicit IntListPair(int n)
    {
        std::mt19937_64 rng(1000);
        std::vector<int> v(n);
        for (int &x : v)
            x = (int)(rng() % 1000000);
        a = (int *)xar_alloc(n, (int)sizeof(int), 1);
        b = (int *)xar_alloc(n, (int)sizeof(int), 1);
        std::copy(v.begin(), v.end(), a);
        std::shuffle(v.begin(), v.end(), rng);
        std::copy(v.begin(), v.end(), b);
    }
    ~IntListPair()
    {
        xar_free(&a);
        xar_free(&b);
    }
};

void BM_IntListsAsSets_Vyr(benchmark::State &state)
{
    IntListPair lists((int)state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(compare_int_lists_as_sets(lists.a, lists.b));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_IntListsAsSets_Vyr)->Arg(10)->Arg(30)->Arg(100)->Arg(1000);

/* The same answer for lists of equal length: sorted unique values equal. */
void BM_IntListsAsSets_SortCompare(benchmark::State &state)
{
    IntListPair lists((int)state.range(0));
    const int n = (int)state.range(0);
    for (auto _ : state) {
        std::vector<int> a(lists.a, lists.a + n), b(lists.b, lists.b + n);
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        a.erase(std::unique(a.begin(), a.end()), a.end());
        b.erase(std::unique(b.begin(), b.end()), b.end());
        benchmark::DoNotOptimize(a == b);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_IntListsAsSets_SortCompare)->Arg(10)->Arg(30)->Arg(100)->Arg(1000);

} // namespace bench_arraynd
