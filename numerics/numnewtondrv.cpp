/*
** Work areas stay on the stack for small systems (the sizes below) and come
** from getmem otherwise, each released once when the driver returns.
*/
#include "numerics/numnewtondrv.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "coretools/vyrdebug.h"
#include "numerics/numlinsys.h"
#include "numerics/numnormal.h"
#include "numerics/numscratch.h"
#include "numerics/numsvd.h"

namespace {

// Runs Newton iterations on systems of equations. Each driver has the callback evaluate the
// residuals and the Jacobian, turns them into a step, shows the callback that step and only then
// subtracts it from x. Solvers may overwrite f and j, so every iteration evaluates both afresh.
// newton_mn chooses among three step solvers, while newton_quad_flags tries a quadratic solve when
// the callback requests one and otherwise uses the SVD-based solver. The callback's answer to a
// step is acted on after the subtraction, so x includes the final step whatever the outcome.
constexpr double kPivotTol = 1e-7;
/* Below this fraction of the largest singular value a value is dropped. */
constexpr double kSingularCut = 1e-9;
constexpr int kModalLimit = 30, kMnLimit = 100;

/* Stack sizes: vectors below 8, Jacobians and second derivatives below 50
** entries; the modal driver keeps systems up to 10 x 10. */
typedef NumScratch<double, 7> Vec;
typedef NumScratch<double, 49> Mat;
typedef NumScratch<double, 10> ModalVec;
typedef NumScratch<double, 100> ModalMat;

inline void subtract(int n, double *x, const double *d)
{
    for (int i = 0; i < n; i++)
        x[i] -= d[i];
}

/* The workspace of newton_mn_find_delta_svd for m x n. */
struct SvdWork {
    SvdWork(int m, int n) : w(n), v((long)n * n), at((long)std::max(m, n) * n), g((long)n * n) {}
    bool ok() const { return w.get() && v.get() && at.get() && g.get(); }
    Vec w;
    Mat v, at, g;
};

} // namespace

int newton_solve_modal(int n, const double *x0, int user, newton_modal_fn cb, int *iterations, double *x)
{
    memcpy(x, x0, (size_t)n * sizeof(double));
    ModalVec fs(n);
    ModalMat js((long)n * n);
    double *f = fs.get(), *j = js.get();
    if (!f || !j)
        return NUM_NO_UNIQUE;
    int mode = 0;
    for (int i = 0;; i++) {
        if (i == kModalLimit)
            return NUM_ITERATION_LIMIT;
        if (iterations)
            *iterations = i;
        int r = cb(x, user, mode, 0, i, f, j);
        // A 1 at this point accepts x as it stands: the function returns without computing or
        // applying a step.
        if (r != 0)
            return r == 1 ? NUM_OK : r;
        if (solve_linear_system_tol(n, j, f, kPivotTol) != 0) {
            if (mode == 1)
                return NUM_NO_UNIQUE;
            // The same x and iteration index are evaluated again in the new mode before the second
            // solve. Since mode is never set back, a later singular Jacobian gets no retry and
            // ends the run with NUM_NO_UNIQUE.
            mode = 1;
            r = cb(x, user, mode, 0, i, f, j);
            if (r != 0)
                return r == 1 ? NUM_OK : r;
            if (solve_linear_system_tol(n, j, f, kPivotTol) != 0)
                return NUM_NO_UNIQUE;
        }
        r = cb(x, user, mode, 1, i, f, j);
        subtract(n, x, f);
        if (r != 0)
            return r == 1 ? NUM_OK : r;
    }
}

int newton_solve_n(int n, newton_n_fn cb, int user, int max_iter, double *x)
{
    Vec fs(n);
    Mat js((long)n * n);
    double *f = fs.get(), *j = js.get();
    if (!f || !j)
        return NUM_NO_UNIQUE;
    int r = 0, i;
    for (i = 0; i < max_iter; i++) {
        if ((r = cb(x, f, j, 0, user)) != 0)
            break;
        if (solve_linear_system_tol(n, j, f, kPivotTol) != 0)
            return NUM_NO_UNIQUE;
        r = cb(x, f, j, 1, user);
        subtract(n, x, f);
        if (r != 0)
            break;
    }
    // A break leaves i below max_iter even in the last permitted iteration, so equality means the
    // loop ran out without a verdict from the callback.
    if (i == max_iter)
        return NUM_ITERATION_LIMIT;
    return r == 1 ? NUM_OK : NUM_ZERO_PIVOT;
}

int newton_solve(int n, newton_n_fn cb, int max_iter, double *x) { return newton_solve_n(n, cb, 0, max_iter, x); }

int newton_mn_find_delta_svd(int m, int n, double *j, const double *f, double *w, double *v, double *at, double *g,
                             double *d, int *deficient)
{
    *deficient = 0;
    // For m < n this call returns NUM_EMPTY_RESULT at once, which sends underdetermined systems to
    // the decomposition. Singular systems get there too, with j and f still intact because the
    // normal equations work in at, g and d.
    if (least_squares_normal_work(m, n, j, f, at, g, d) == NUM_OK)
        return NUM_OK;
    const int rows = std::max(m, n);
    // The decomposition needs at least n rows, so j must have room for max(m, n) of them. With m =
    // 2 and n = 3, one row of three zeros is written from offset 6.
    if (m < n)
        memset(j + (long)m * n, 0, (size_t)(n - m) * n * sizeof(double));
    if (singular_value_decomposition(j, rows, n, w, v) != NUM_OK)
        return NUM_ZERO_PIVOT;
    double wmax = 0.0;
    for (int l = 0; l < n; l++)
        wmax = std::max(wmax, std::fabs(w[l]));
    int dropped = 0;
    for (int l = 0; l < n; l++) {
        // The absolute test on wmax makes a nearly zero Jacobian drop every value and give a zero
        // step instead of dividing by tiny numbers. Otherwise the ratio decides: with wmax = 10, a
        // value of 1e-9 has ratio 1e-10 and is dropped.
        if (wmax > kSingularCut && std::fabs(w[l]) / wmax > kSingularCut) {
            w[l] = 1.0 / w[l];
        } else {
            w[l] = 0.0;
            dropped++;
        }
    }
    // Padding alone causes n - m zero singular values, so only further losses count: for m = 2, n
    // = 3 one dropped value is normal and two are deficient. The separate test for dropped > 0
    // matters when m > n, where n - m is negative and zero drops would otherwise qualify.
    if (dropped > 0 && dropped > n - m)
        *deficient = 1;
    // Multiplies f by the pseudo-inverse: w now holds the reciprocals and j the left singular
    // vectors. The sum over k stops at m because the padded rows have no residual in f.
    for (int r = 0; r < n; r++) {
        double sum = 0.0;
        for (int k = 0; k < m; k++) {
            double e = 0.0;
            for (int l = 0; l < n; l++)
                e += v[(long)r * n + l] * w[l] * j[(long)k * n + l];
            sum += e * f[k];
        }
        d[r] = sum;
    }
    return NUM_OK;
}

int newton_mn_find_delta_orth(int m, int n, double *j, double *f, double *d, int *deficient, so_state *so)
{
    *deficient = 0;
    so_reset(so);
    int first = -1;
    for (int i = 0; i < m; i++) {
        so_set_candidate_row(so, j + (long)i * n, f[i]);
        double s = so_candidate_norm_sq(so), r = so_candidate_residual_sq(so, 0);
        // A row is taken only if enough of it lies outside the span of the rows already taken,
        // measured against its own squared norm and against a floor that grows with n. The
        // short-circuit keeps a row that fails either test from being incorporated.
        bool taken =
            SO_PASS3_FACTOR * s < r && r > n * SO_PASS3_FLOOR_PER_VAR && so_incorporate_candidate_row(so, 0) >= 0;
        if (!taken && first < 0)
            first = i;
    }
    // This overwrites j and f, so it must wait until the loop has read every original row.
    const int k = so_get_rows(so, j, f);
    // Rank n with m > n still fixes every variable, so redundant rows left out there are not a
    // deficiency. If the rank is short and the row at index 2 was the first left out, the result
    // is 3.
    if (k < m && k < n)
        *deficient = first + 1;
    memset(d, 0, (size_t)n * sizeof(double));
    // Because the rows are orthonormal, adding each one scaled by its right-hand side gives the
    // shortest vector that satisfies them all.
    for (int r = 0; r < k; r++) {
        if (f[r] == 0.0)
            continue;
        const double *row = j + (long)r * n;
        for (int i = 0; i < n; i++)
            d[i] += row[i] * f[r];
    }
    return NUM_OK;
}

int newton_mn_find_delta_fast_svd(int m, int n, double *j, double *f, double *at, double *g, double *d, int *deficient,
                                  so_state *so_rows, so_state *so_cols)
{
    *deficient = 0;
    if (least_squares_normal_work(m, n, j, f, at, g, d) == NUM_OK)
        return NUM_OK;
    // f is projected in place before the rows are selected, so their right-hand sides are ones J
    // can reach.
    const int colRank = so_project_onto_column_space(m, n, so_cols, j, at, f, f);
    const int rowRank = so_select_rows(m, n, j, f, deficient, so_rows);
    // Differing ranks are only logged; the step is still taken from the selected rows.
    if (colRank != rowRank)
        dbg_info("newton_mn_find_delta_fast_svd()", "not stable");
    so_min_norm_step(so_rows, d);
    return NUM_OK;
}

int newton_mn(int m, int n, const double *x0, int user, newton_mn_fn cb, int *iterations, double *x, int type)
{
    // Checked before anything is written, so an unknown type leaves x and *iterations untouched.
    if (type != NEWTON_MN_ORTH && type != NEWTON_MN_SVD && type != NEWTON_MN_FAST_SVD)
        return NUM_BAD_REQUEST;
    memcpy(x, x0, (size_t)n * sizeof(double));
    const int rows = std::max(m, n);
    Vec fs(m), ds(n);
    // Sized for max(m, n) rows because the SVD step solver pads j with zero rows when m < n.
    Mat js((long)rows * n);
    SvdWork work(type == NEWTON_MN_ORTH ? 0 : m, type == NEWTON_MN_ORTH ? 0 : n);
    so_state *soRows = type != NEWTON_MN_SVD ? so_construct(n, m, 1, 1, 0.0) : nullptr;
    so_state *soCols = type == NEWTON_MN_FAST_SVD ? so_construct(m, n, 0, 1, 0.0) : nullptr;
    double *f = fs.get(), *d = ds.get(), *j = js.get();
    int result = NUM_ITERATION_LIMIT, i = 0;
    if (!f || !d || !j || !work.ok() || (type != NEWTON_MN_SVD && !soRows) || (type == NEWTON_MN_FAST_SVD && !soCols)) {
        result = NUM_ZERO_PIVOT;
    } else {
        for (; i < kMnLimit; i++) {
            int r = cb(x, user, 1, i, d, f, j, 0);
            // Here a 1 does not end the run: the step is still computed, and convergence is
            // accepted only from the call that shows it.
            if (r != 0 && r != 1) {
                result = r;
                break;
            }
            int deficient = 0, status;
            if (type == NEWTON_MN_ORTH)
                status = newton_mn_find_delta_orth(m, n, j, f, d, &deficient, soRows);
            else if (type == NEWTON_MN_SVD)
                status = newton_mn_find_delta_svd(m, n, j, f, work.w.get(), work.v.get(), work.at.get(), work.g.get(),
                                                  d, &deficient);
            else
                status = newton_mn_find_delta_fast_svd(m, n, j, f, work.at.get(), work.g.get(), d, &deficient, soRows,
                                                       soCols);
            if (status != NUM_OK) {
                result = status;
                break;
            }
            r = cb(x, user, 0, i, d, f, j, deficient);
            subtract(n, x, d);
            if (r != 0) {
                result = r != 1 ? r : deficient ? NUM_NO_UNIQUE : NUM_OK;
                break;
            }
        }
    }
    // Failures above break out of the loop rather than return, so that both states are released on
    // every path past their construction.
    so_destroy(&soRows);
    so_destroy(&soCols);
    // A break leaves i at the index of the stopping iteration: convergence in the first one stores
    // 0, and reaching the limit stores 100.
    if (iterations)
        *iterations = i;
    return result;
}

int newton_mn_orth(int m, int n, const double *x0, int user, newton_mn_fn cb, int *iterations, double *x)
{
    return newton_mn(m, n, x0, user, cb, iterations, x, NEWTON_MN_ORTH);
}

int newton_mn_svd(int m, int n, const double *x0, int user, newton_mn_fn cb, int *iterations, double *x)
{
    return newton_mn(m, n, x0, user, cb, iterations, x, NEWTON_MN_SVD);
}

int newton_mn_fast_svd(int m, int n, const double *x0, int user, newton_mn_fn cb, int *iterations, double *x)
{
    return newton_mn(m, n, x0, user, cb, iterations, x, NEWTON_MN_FAST_SVD);
}

int newton_quad_flags(int n, const double *x0, int user, newton_quad_fn cb, int *iterations, double *x, int n_second,
                      unsigned flags)
{
    memcpy(x, x0, (size_t)n * sizeof(double));
    Vec fs(n), qs(n), rhs(n);
    Mat js((long)n * n), hs((long)std::max(n_second, 1) * n * n);
    SvdWork work(n, n);
    double *f = fs.get(), *q = qs.get(), *b = rhs.get(), *j = js.get(), *h = hs.get();
    int block[NEWTON_QUAD_BLOCK_WORDS] = {0, 0, -1};
    int result = NUM_ITERATION_LIMIT, i = 0;
    if (!f || !q || !b || !j || !h || !work.ok())
        result = NUM_ZERO_PIVOT;
    // NUM_ITERATION_LIMIT doubles as the still-running state, so a failed allocation skips the
    // loop and leaves i at 0.
    for (; result == NUM_ITERATION_LIMIT && i < kMnLimit; i++) {
        block[NEWTON_QUAD_VARIABLE] = -1;
        int r = cb(x, user, i, f, j, block, h, 1, nullptr, 0);
        if (r != 0 && r != 1) {
            result = r;
            break;
        }
        int mode = 0, deficient = 0;
        if (block[NEWTON_QUAD_REQUEST]) {
            int status = solvequad_sys(n, j, f, kPivotTol, q, block, h, &mode, (int)flags);
            if (status == NUM_BAD_REQUEST) {
                result = NUM_BAD_REQUEST;
                break;
            }
            deficient = status == NUM_NO_UNIQUE;
            // Mode 0 means the solver declined. Clearing the request opens the linear branch
            // below, and the callback must ask again to get another quadratic attempt.
            if (mode == 0)
                block[NEWTON_QUAD_REQUEST] = 0;
        }
        if (!block[NEWTON_QUAD_REQUEST] && mode == 0) {
            // The residual needs its own copy because f receives the step. The normal equations
            // write to that output even when they fail, and the decomposition then still needs the
            // original residual.
            memcpy(b, f, (size_t)n * sizeof(double));
            int status = newton_mn_find_delta_svd(n, n, j, b, work.w.get(), work.v.get(), work.at.get(), work.g.get(),
                                                  f, &deficient);
            if (status != NUM_OK) {
                result = status;
                break;
            }
            mode = 1;
        }
        // Only mode 2 supplies a second solution in q; in other modes the callback gets null.
        r = cb(x, user, i, f, j, block, h, 0, mode == 2 ? q : nullptr, deficient);
        subtract(n, x, f);
        if (r != 0) {
            result = r != 1 ? r : deficient ? NUM_NO_UNIQUE : NUM_OK;
            break;
        }
    }
    if (iterations)
        *iterations = i;
    return result;
}

int newton_quad(int n, const double *x0, int user, newton_quad_fn cb, int *iterations, double *x, int n_second)
{
    return newton_quad_flags(n, x0, user, cb, iterations, x, n_second, 0);
}
