/*
** The record's arrays are allocated once; incorporating allocates nothing.
** Zero factors are skipped in every product and entries that fall below the
** relative cut become exact zeros, so sparse rows stay cheap.
*/
#include "numerics/numsostate.h"

#include <cmath>
#include <cstring>

#include "basictk/rtlcore/memmgr.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "numerics/nummatrix.h"
#include "numerics/numscratch.h"

namespace {

/* The run mode that checks every group after each incorporation. */
constexpr int kCheckRowsMode = 67846;

// Rows of one group are contiguous, and so are the groups: with max_rows = 4 and n = 6, row 2 of
// group 1 starts at (1*4 + 2)*6 = 36. The cast makes the whole index a long product.
inline double *groupRow(const so_state *so, int g, int j) { return so->rows + ((long)g * so->max_rows + j) * so->n; }

inline int countAt(const so_state *so, int g)
{
    // Level -1 has no line in counts, so it is answered here as no rows, and loops over a group's
    // rows then do nothing.
    return so->level < 0 ? 0 : so->counts[(long)so->level * so->groups + g];
}

/* Clears the entries below sqrt(s) * tol and returns the norm left. */
double cutAndNorm(int n, double *v, double tol)
{
    double s = so_norm_sq(n, v);
    // The cut is fixed from the norm before clearing, so it does not depend on the order of the
    // entries. For n = 4 and tol = 5e-10, a vector of norm 2 loses its entries below 1e-9.
    double cut = std::sqrt(s) * tol;
    for (int i = 0; i < n; i++) {
        if (v[i] != 0.0 && std::fabs(v[i]) < cut) {
            s -= v[i] * v[i];
            v[i] = 0.0;
        }
    }
    return std::sqrt(s);
}

inline void scaleBy(int n, double *v, double f)
{
    for (int i = 0; i < n; i++)
        v[i] *= f;
}

inline double dot(int n, const double *a, const double *b)
{
    double s = 0.0;
    for (int i = 0; i < n; i++)
        if (a[i] != 0.0)
            s += a[i] * b[i];
    return s;
}

/* First pass: slot less the projections p_j of the rows; the right-hand side
** (when rhs is given) alike. Returns the norm left after the cut. */
double firstPass(const so_state *so, int g, int k, double *slot, double *rhs)
{
    const int n = so->n;
    // The projections are those stored when the candidate was loaded, all taken from the unreduced
    // candidate. rhs may be passed for group 0 only, since rhs_coef holds that group's right-hand
    // sides.
    const double *p = so->proj + (long)g * so->max_rows;
    for (int j = 0; j < k; j++) {
        if (p[j] == 0.0)
            continue;
        const double *row = groupRow(so, g, j);
        for (int i = 0; i < n; i++)
            slot[i] -= p[j] * row[i];
        if (rhs)
            *rhs -= p[j] * so->rhs_coef[j];
    }
    return cutAndNorm(n, slot, so->tol);
}

void *allocOrNull(size_t count, size_t size, bool *failed)
{
    // An empty array is a null pointer but no failure. The flag is set and not cleared here, so
    // one flag can collect the outcome of a series of calls.
    if (count == 0)
        return nullptr;
    void *p = getmem_null(count * size);
    if (!p)
        *failed = true;
    return p;
}

} // namespace

so_state *so_construct(int n, int rows, int has_rhs, int groups, double reorth)
{
    if (groups < 1 || groups > 1000)
        dbg_err_crash("so_construct", "unreasonable number of groups");
    so_state *so = (so_state *)getmem_null(sizeof(so_state));
    if (!so) {
        dbg_info("so_construct", "Memory allocation error");
        return nullptr;
    }
    // The array pointers must be null before the allocations start, because a failure part way
    // hands the half-built record to so_destroy.
    memset(so, 0, sizeof *so);
    so->level = -1;
    so->n = n;
    // At most n orthonormal rows fit into n dimensions, so a larger request would only waste
    // storage.
    so->max_rows = rows < n ? rows : n;
    if (so->max_rows < 0)
        so->max_rows = 0;
    so->has_rhs = has_rhs;
    so->groups = groups;
    // With this tolerance the entries one cut clears have a combined length below 1e-9 of the
    // vector's: n of them, each below 1e-9/sqrt(n) times the norm.
    so->tol = n > 0 ? NUM_LENGTH_FLOOR / std::sqrt((double)n) : 0.0;
    so->reorth = reorth;
    const size_t nn = n > 0 ? (size_t)n : 0, mr = (size_t)so->max_rows, g = groups > 0 ? (size_t)groups : 0;
    bool failed = false;
    so->excl_max = (int *)allocOrNull(mr, sizeof(int), &failed);
    so->rows = (double *)allocOrNull(g * mr * nn, sizeof(double), &failed);
    so->counts = (int *)allocOrNull(mr * g, sizeof(int), &failed);
    if (has_rhs)
        so->rhs_coef = (double *)allocOrNull(mr, sizeof(double), &failed);
    so->cand = (double *)allocOrNull(nn, sizeof(double), &failed);
    so->nz_index = (int *)allocOrNull(nn, sizeof(int), &failed);
    so->proj = (double *)allocOrNull(g * mr, sizeof(double), &failed);
    so->work = (double *)allocOrNull(nn, sizeof(double), &failed);
    if (failed) {
        dbg_info("so_construct", "Memory allocation error");
        // This also sets so to null, which the return below then hands to the caller.
        so_destroy(&so);
    }
    return so;
}

void so_destroy(so_state **so)
{
    if (!so || !*so)
        return;
    so_state *s = *so;
    rlsmem(s->excl_max);
    rlsmem(s->rows);
    rlsmem(s->counts);
    if (s->has_rhs)
        rlsmem(s->rhs_coef);
    rlsmem(s->cand);
    rlsmem(s->nz_index);
    rlsmem(s->proj);
    rlsmem(s->work);
    rlsmem(s);
    *so = nullptr;
}

// Rows and counts stay in storage; the next incorporation starts again at level 0 and overwrites
// them.
void so_reset(so_state *so) { so->level = -1; }

// Projections are taken against the rows of the current level. After an incorporation or a push
// the added rows have none, so the candidate has to be loaded again before its residual is read or
// it is incorporated.
void so_set_candidate_row(so_state *so, const double *row, double rhs)
{
    const int n = so->n;
    memcpy(so->cand, row, (size_t)(n > 0 ? n : 0) * sizeof(double));
    if (so->has_rhs)
        so->cand_rhs = rhs;
    so->nz_count = 0;
    double s = so_norm_sq(n, row);
    const double cut = std::sqrt(s) * so->tol;
    for (int i = 0; i < n; i++) {
        if (row[i] == 0.0)
            continue;
        // A negligible entry leaves the norm and the index list but stays in cand, so the first
        // pass still starts from the full row.
        if (std::fabs(row[i]) < cut)
            s -= row[i] * row[i];
        else
            so->nz_index[so->nz_count++] = i;
    }
    so->cand_norm = std::sqrt(s);
    for (int g = 0; g < so->groups; g++) {
        const int k = countAt(so, g);
        for (int j = 0; j < k; j++) {
            const double *r = groupRow(so, g, j);
            double p = 0.0;
            for (int t = 0; t < so->nz_count; t++)
                p += so->cand[so->nz_index[t]] * r[so->nz_index[t]];
            // The cut is relative to the candidate's norm, since a projection onto a unit row is
            // at most that long.
            if (p != 0.0 && std::fabs(p) < cut)
                p = 0.0;
            so->proj[(long)g * so->max_rows + j] = p;
        }
    }
}

// k must lie in 0..n-1. The projection of a unit row onto a basis row is that row's entry k, so no
// products are needed, and with norm 1 the cut is tol itself.
void so_set_candidate_unit_row(so_state *so, int k, double rhs)
{
    memset(so->cand, 0, (size_t)so->n * sizeof(double));
    so->cand[k] = 1.0;
    if (so->has_rhs)
        so->cand_rhs = rhs;
    so->nz_index[0] = k;
    so->nz_count = 1;
    so->cand_norm = 1.0;
    for (int g = 0; g < so->groups; g++) {
        const int count = countAt(so, g);
        for (int j = 0; j < count; j++) {
            double p = groupRow(so, g, j)[k];
            so->proj[(long)g * so->max_rows + j] = std::fabs(p) < so->tol ? 0.0 : p;
        }
    }
}

double so_candidate_norm_sq(const so_state *so) { return so->cand_norm * so->cand_norm; }

// Holds because the group's rows are orthonormal: candidate (3, 4) against the row (1, 0) gives 25
// - 9 = 16. Rounding can leave a slightly negative result for a dependent candidate.
double so_candidate_residual_sq(const so_state *so, int g)
{
    double r = so->cand_norm * so->cand_norm;
    const double *p = so->proj + (long)g * so->max_rows;
    const int k = countAt(so, g);
    for (int j = 0; j < k; j++)
        r -= p[j] * p[j];
    return r;
}

int so_rows_for_residual(const so_state *so, int g, double x, int *out)
{
    // The remainder can only shrink from row to row, so the first crossing is the answer. With
    // squared norm 25, x = 20 and a first projection of 3, it falls to 16 and *out is 0.
    double r = so->cand_norm * so->cand_norm;
    if (x > r) {
        if (out)
            *out = -1;
        return 1;
    }
    const double *p = so->proj + (long)g * so->max_rows;
    const int k = countAt(so, g);
    for (int j = 0; j < k; j++) {
        r -= p[j] * p[j];
        if (x > r) {
            if (out)
                *out = j;
            return 1;
        }
    }
    return 0;
}

int so_incorporate_candidate_row(so_state *so, int exclusion)
{
    // Exclusion 0 joins all groups; with G = 3, exclusion 1 joins groups 0 and 1. It must not be
    // negative, or joined would exceed G. With exclusion G or more no group gains a row, yet a
    // level is still made.
    const int n = so->n, G = so->groups, joined = G - exclusion;
    const double saved = so->cand_rhs;
    const double c = so->cand_norm;
    if (so->level >= so->max_rows - 1) {
        dbg_info("so_incorporate_candidate_row()", "preventing memory override");
        return -1;
    }
    /* Group 0's first pass, tried before anything changes: a candidate that
    ** leaves nothing (or no finite norm) would be divided by it. */
    double rhs0 = saved, v0 = 0.0;
    if (joined > 0) {
        memcpy(so->work, so->cand, (size_t)n * sizeof(double));
        v0 = firstPass(so, 0, countAt(so, 0), so->work, so->has_rhs ? &rhs0 : nullptr);
        // Written as a negation so that a NaN norm is refused too; an overflowed norm fails the
        // second test.
        if (!(v0 > 0.0) || !std::isfinite(v0))
            return -1;
    }
    int *counts;
    if (so->level == -1) {
        so->level = 0;
        // -1 stands for no earlier exclusion, so the first row is worked out for group 0 and
        // copied to the other groups it joins.
        so->excl_max[0] = -1;
        counts = so->counts;
        for (int g = 0; g < G; g++)
            counts[g] = 0;
    } else {
        so->level++;
        so->excl_max[so->level] = so->excl_max[so->level - 1];
        counts = so->counts + (long)so->level * G;
        // The new level starts from the counts of the one below and raises only its own copy,
        // which is why lowering level is enough to undo an incorporation.
        memcpy(counts, counts - G, (size_t)G * sizeof(int));
    }
    const double *previous = nullptr;
    for (int i = 0; i < joined; i++) {
        const int k = counts[i];
        if (k >= so->max_rows) {
            dbg_err_crash("so_incorporate_candidate_row", "too many rows");
            return counts[0];
        }
        double *slot = groupRow(so, i, k);
        // Group i holds all earlier rows exactly when their largest exclusion is below G - i. With
        // G = 3 and an earlier exclusion of 1, group 1 copies (1 < 2) but group 2 does its own
        // pass (1 < 1 fails). The groups before a copying one hold all earlier rows as well, so
        // previous has the right basis.
        if (i > 0 && so->excl_max[so->level] < G - i) {
            /* Every earlier row belongs to this group too: its basis is the
            ** previous group's. */
            memcpy(slot, previous, (size_t)n * sizeof(double));
        } else {
            double rhs = i == 0 ? rhs0 : saved, v;
            if (i == 0) {
                memcpy(slot, so->work, (size_t)n * sizeof(double));
                v = v0;
            } else {
                memcpy(slot, so->cand, (size_t)n * sizeof(double));
                // This group's rows span part of what group 0's span, so apart from rounding at
                // least as much is left here as the v0 already found positive.
                v = firstPass(so, i, k, slot, nullptr);
            }
            scaleBy(n, slot, 1.0 / v);
            const bool carry = so->has_rhs && i == 0;
            if (carry)
                rhs /= v;
            // A second pass runs when the first shrank the candidate by more than the factor
            // reorth, as cancellation then magnifies the rounding errors left along the old rows.
            // With reorth = 10 and c = 1, v = 0.05 triggers it and v = 0.2 does not.
            if (so->reorth >= 1.0 && v * so->reorth < c) {
                /* The right-hand side goes along with the normalised row,
                ** so it stays transformed exactly as the row is. */
                for (int j = 0; j < k; j++) {
                    const double *row = groupRow(so, i, j);
                    // Unlike in the first pass, each product is taken with the slot as already
                    // corrected by the rows before.
                    double d = dot(n, slot, row);
                    if (d == 0.0)
                        continue;
                    for (int t = 0; t < n; t++)
                        slot[t] -= d * row[t];
                    if (carry)
                        rhs -= d * so->rhs_coef[j];
                }
                v = cutAndNorm(n, slot, n < 1 ? 0.0 : NUM_LENGTH_FLOOR / std::sqrt((double)n));
                scaleBy(n, slot, 1.0 / v);
                if (carry)
                    rhs /= v;
            }
            if (carry)
                so->rhs_coef[k] = rhs;
        }
        // Counted only once the row is complete, because the check below reads as many rows as the
        // counts say.
        counts[i]++;
        if (run_mode_is_active(kCheckRowsMode))
            so_check_rows(so);
        previous = slot;
    }
    // Raised after the loop, since the copy test there must see the exclusions of earlier rows
    // only.
    if (so->excl_max[so->level] < exclusion)
        so->excl_max[so->level] = exclusion;
    return counts[0];
}

int so_get_rows(const so_state *so, double *rows, double *rhs)
{
    const int k = countAt(so, 0);
    if (k > 0) {
        // Group 0 comes first in storage, so its rows can be copied as one block.
        memcpy(rows, so->rows, (size_t)k * so->n * sizeof(double));
        if (so->has_rhs && rhs)
            memcpy(rhs, so->rhs_coef, (size_t)k * sizeof(double));
    }
    return k;
}

int so_pop_level(so_state *so)
{
    if (so->level == -1)
        return -1;
    // Returns the level before the pop. The undone rows stay in place for so_push_level until
    // another incorporation overwrites them.
    return so->level--;
}

int so_push_level(so_state *so)
{
    const int old = so->level;
    // Stops at the last level the arrays can hold. Nothing checks that the level entered was ever
    // filled, so push only to return to a level popped before.
    if (old + 1 != so->max_rows)
        so->level++;
    return old;
}

int so_set_level(so_state *so, int level)
{
    const int old = so->level;
    // A level out of range is ignored; the return value is the old level either way.
    if (level >= -1 && level < so->max_rows)
        so->level = level;
    return old;
}

double so_norm_sq(int n, const double *v)
{
    double s = 0.0;
    for (int i = 0; i < n; i++)
        if (v[i] != 0.0)
            s += v[i] * v[i];
    return s;
}

double so_norm(int n, const double *v) { return std::sqrt(so_norm_sq(n, v)); }

void so_check_rows(const so_state *so)
{
    /* Each group's rows on their own: rows of different groups repeat one
    ** another and are not orthogonal across groups. */
    for (int g = 0; g < so->groups; g++) {
        const int k = countAt(so, g);
        if (k > 0)
            check_orthonormal_rows(k, so->n, groupRow(so, g, 0));
    }
}

int so_select_rows(int c, int n, const double *rows, const double *rhs, int *first_rejected, so_state *so)
{
    so_reset(so);
    if (first_rejected)
        *first_rejected = 0;
    NumScratch<double, 8> sqs(c);
    NumScratch<int, 8> flags(c);
    double *sq = sqs.get();
    int *deferred = flags.get();
    // The record is already reset and *first_rejected already 0 on this path, so it looks like
    // rank 0.
    if (!sq || !deferred)
        return 0;
    for (int i = 0; i < c; i++) {
        sq[i] = so_norm_sq(n, rows + (long)i * n);
        deferred[i] = 0;
    }
    auto rank = [so] { return countAt(so, 0); };
    // A row of squared norm 4 needs a squared residual above 0.16 in the first pass, that is, a
    // sine of more than 0.2 to the rows accepted so far; the second pass asks for 0.05. The
    // incorporation comes last in the condition because it changes the record.
    auto tryRow = [&](int i, double factor, double floor) {
        so_set_candidate_row(so, rows + (long)i * n, rhs ? rhs[i] : 0.0);
        double r = so_candidate_residual_sq(so, 0);
        return factor * sq[i] < r && floor < r && so_incorporate_candidate_row(so, 0) >= 0;
    };
    // Taking the clearly independent rows first keeps nearly dependent ones from shaping the basis
    // early. Rows not reached once the rank is n stay unmarked, and the later passes then do not
    // run.
    for (int i = 0; i < c && rank() < n; i++)
        if (!tryRow(i, SO_PASS1_FACTOR, SO_PASS1_FLOOR))
            deferred[i] = 1;
    for (int i = 0; i < c && rank() < n; i++)
        if (deferred[i] && tryRow(i, SO_PASS2_FACTOR, SO_PASS2_FLOOR))
            deferred[i] = 0;
    int f = -1;
    // f is tested after tryRow, so rows following the first rejected one still get their attempt.
    for (int i = 0; i < c && rank() < n; i++)
        if (deferred[i] && !tryRow(i, SO_PASS3_FACTOR, n * SO_PASS3_FLOOR_PER_VAR) && f < 0)
            f = i;
    const int r = rank();
    // With the rank below both c and n the third pass ran to its end and rejected a row, so f is
    // set. For c = 3, n = 4 and a row 1 repeating row 0, the result is 2.
    if (r < c && r < n && first_rejected)
        *first_rejected = f + 1;
    return r;
}

void so_min_norm_step(const so_state *so, double *step)
{
    const int n = so->n, k = countAt(so, 0);
    memset(step, 0, (size_t)n * sizeof(double));
    if (!so->has_rhs)
        return;
    // As the rows are orthonormal, the sum meets each row's equation exactly up to rounding, and
    // having no part outside their span it is the shortest such step. Rows (1,0,0) and (0,1,0)
    // with right-hand sides 3 and 4 give (3,4,0).
    for (int j = 0; j < k; j++) {
        const double f = so->rhs_coef[j];
        if (f == 0.0)
            continue;
        const double *row = groupRow(so, 0, j);
        for (int i = 0; i < n; i++)
            step[i] += row[i] * f;
    }
}

int so_project_onto_rows(const so_state *so, const double *v, double *out)
{
    const int n = so->n, k = countAt(so, 0);
    // n orthonormal rows span the whole space, so the projection is v itself.
    if (k == n) {
        if (out != v)
            memcpy(out, v, (size_t)n * sizeof(double));
        return k;
    }
    /* Every product first: out may be v. */
    NumScratch<double, 16> dots(k);
    double *d = dots.get();
    // On this path out is left unwritten.
    if (!d)
        return 0;
    for (int j = 0; j < k; j++)
        d[j] = dot(n, v, groupRow(so, 0, j));
    memset(out, 0, (size_t)n * sizeof(double));
    for (int j = 0; j < k; j++) {
        if (d[j] == 0.0)
            continue;
        const double *row = groupRow(so, 0, j);
        for (int i = 0; i < n; i++)
            out[i] += d[j] * row[i];
    }
    return k;
}

int so_project_onto_column_space(int m, int n, so_state *so, const double *j, double *scratch, const double *v,
                                 double *out)
{
    // The columns of J become rows of length m, so the record must have been constructed with n =
    // m, and v and out have m entries. Whatever the record held before is discarded by the
    // selection.
    transpose_matrix(m, n, j, scratch);
    const int rank = so_select_rows(n, m, scratch, nullptr, nullptr, so);
    so_project_onto_rows(so, v, out);
    return rank;
}
