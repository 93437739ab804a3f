/*
** Row selection and minimum-norm steps against exact rational references
** (Python's fractions simulate the three passes with exact residuals), the
** record's edge cases as one table, the orthonormality of every group after
** each incorporation, and the reports of a debug run.
*/
#include "numerics/numsostate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "tests/numerics/numlinalg_testutil.h"

namespace {

using numtest::maxAbs;

// Owns one so_state for the length of a scope, so each case starts from a fresh record and
// releases it even when an ASSERT returns early. Use it in place: a copy would hold the same
// pointer and destroy it again.
struct Record {
    so_state *so;
    Record(int n, int rows, int has_rhs, int groups, double reorth) : so(so_construct(n, rows, has_rhs, groups, reorth))
    {
    }
    ~Record() { so_destroy(&so); }
};

/* Everything a refused operation must leave alone. */
std::vector<double> snapshot(const so_state *so)
{
    // Everything is widened to double so that one vector comparison covers it all. The whole
    // allocated extent is copied, not just the rows in use, so a stray write past the current
    // level also shows.
    std::vector<double> s = {(double)so->level};
    // rows is laid out by group, then row, then component. The product is formed in long so that
    // large dimensions do not overflow int where long is wider.
    const long G = so->groups, mr = so->max_rows, n = so->n;
    s.insert(s.end(), so->rows, so->rows + G * mr * n);
    for (long i = 0; i < mr; i++)
        s.push_back(so->excl_max[i]);
    for (long i = 0; i < mr * G; i++)
        s.push_back(so->counts[i]);
    // The right-hand sides are read only for a record constructed with them.
    if (so->has_rhs)
        s.insert(s.end(), so->rhs_coef, so->rhs_coef + mr);
    return s;
}

// counts is indexed by level and then group, and level -1 means an empty record, which has no
// entry to read. With 3 groups at level 2, group 1 is counts[7].
int count(const so_state *so, int g) { return so->level < 0 ? 0 : so->counts[so->level * so->groups + g]; }

// Sets the candidate and incorporates it in one step, in the order the record needs. The result is
// the number of rows in group 0 afterwards, or -1 for a refusal. The row is taken by value so that
// callers can pass a braced list.
int incorporate(so_state *so, std::vector<double> row, double rhs = 0, int exclusion = 0)
{
    so_set_candidate_row(so, row.data(), rhs);
    return so_incorporate_candidate_row(so, exclusion);
}

/* The largest deviation of group g's rows from orthonormal. */
double orthError(const so_state *so, int g)
{
    // Compares the Gram matrix of the group's current rows with the identity, (p == q) being its 1
    // or 0. An empty group gives 0.
    const int k = count(so, g), n = so->n;
    const double *r = so->rows + (long)g * so->max_rows * n;
    double e = 0;
    for (int p = 0; p < k; p++)
        for (int q = 0; q < k; q++) {
            double d = 0;
            for (int i = 0; i < n; i++)
                d += r[p * n + i] * r[q * n + i];
            e = std::fmax(e, std::fabs(d - (p == q)));
        }
    return e;
}

// Every case goes through both users of the record: row selection with its minimum-norm step, and
// the projection onto the column space. Python repeats the decisions in exact arithmetic, so the
// rank and the first rejected row must agree exactly and only the computed vectors get a
// tolerance.
TEST(RowSelection, MatchesExactRanksAndMinimumNormSolutions)
{
    std::mt19937_64 rng(77);
    /* c x n of rank r by construction: B (c x r) C (r x n), small integers. */
    const int shapes[][3] = {{4, 3, 2}, {5, 5, 3}, {6, 4, 4}, {3, 6, 2}, {7, 5, 5}, {8, 3, 1}, {5, 7, 5}, {6, 6, 6}};
    std::vector<std::vector<double>> cases;
    for (auto [c, n, r] : shapes)
        for (int rep = 0; rep < 4; rep++) {
            std::vector<double> b = numtest::integerMatrix(rng, c, r, 3), cm = numtest::integerMatrix(rng, r, n, 3);
            std::vector<double> a((size_t)c * n, 0.0);
            for (int i = 0; i < c; i++)
                for (int j = 0; j < n; j++)
                    for (int k = 0; k < r; k++)
                        a[i * n + j] += b[i * r + k] * cm[k * n + j];
            // Copying the first row over the last cuts even the 6 x 6 shape of rank 6 to at most
            // 5, so that shape also has a row to reject.
            if (rep == 3) /* a repeated row */
                for (int j = 0; j < n; j++)
                    a[(c - 1) * n + j] = a[j];
            // The layout is c, n, the c x n matrix, then the right-hand sides b and the vector v
            // to project, c values each. The script and the pointers set up below both rely on
            // this order.
            cases.push_back(numtest::caseRow(
                {c, n}, {a, numtest::integerMatrix(rng, c, 1, 20), numtest::integerMatrix(rng, c, 1, 20)}));
        }
    // A row is taken when its squared residual exceeds both a fraction of its own squared norm and
    // a floor; later passes revisit only deferred rows with looser limits. After (10, 0), the row
    // (10, 1) has residual 1: the first pass wants more than 0.04 * 101 = 4.04 and defers it, the
    // second wants more than 0.2525 and takes it. The first row refused in the last pass is
    // reported counting from 1, or as 0 when the rank reaches c or n.
    std::string script =
        numtest::rationalPrelude() +
        "def dotv(p, q): return sum(x*y for x, y in zip(p, q))\n"
        "def resid(acc, a):\n"
        "    if not acc: return dotv(a, a)\n"
        "    y = solve([[dotv(p, q) for q in acc] for p in acc], [dotv(p, a) for p in acc])\n"
        "    return dotv(a, a) - sum(yk*dotv(p, a) for yk, p in zip(y, acc))\n"
        "T = [(Fraction(0.04), Fraction(0.01)), (Fraction(0.0025), Fraction(1e-6)),\n"
        "     (Fraction(1.0000000000000001e-11), None)]\n"
        "for vals in rows():\n"
        "    c = int(vals.pop(0)); n = int(vals.pop(0)); a = take(vals, c, n)\n"
        "    b = [Fraction(x) for x in vals[:c]]; v = [Fraction(x) for x in vals[c:]]\n"
        "    sq = [dotv(r, r) for r in a]; acc = []; idx = []; deferred = [False]*c; f = -1\n"
        "    for p, (fac, floor) in enumerate(T):\n"
        "        if floor is None: floor = n * Fraction(1e-18)\n"
        "        for i in range(c):\n"
        "            if len(acc) >= n: break\n"
        "            if p > 0 and not deferred[i]: continue\n"
        "            r = resid(acc, a[i])\n"
        "            if fac*sq[i] < r and floor < r: acc.append(a[i]); idx.append(i); deferred[i] = False\n"
        "            elif p == 0: deferred[i] = True\n"
        "            elif p == 2 and f < 0: f = i\n"
        "    rank = len(acc); fr = f + 1 if rank < c and rank < n else 0\n"
        "    x = [Fraction(0)]*n\n"
        "    if acc:\n"
        "        y = solve([[dotv(p, q) for q in acc] for p in acc], [b[i] for i in idx])\n"
        "        x = [sum(y[k]*acc[k][j] for k in range(rank)) for j in range(n)]\n"
        "    _, piv = rref(a); proj = [Fraction(0)]*c\n"
        "    if piv:\n"
        "        cols = [[a[i][j] for i in range(c)] for j in piv]\n"
        "        z = solve([[dotv(p, q) for q in cols] for p in cols], [dotv(p, v) for p in cols])\n"
        "        proj = [sum(z[k]*cols[k][i] for k in range(len(cols))) for i in range(c)]\n"
        "    out([rank, fr] + idx + x + proj)\n";
    std::vector<std::string> out = numtest::pythonOver(script, cases);
    for (size_t t = 0; t < out.size() && t < cases.size(); t++) {
        std::vector<double> w;
        for (const std::string &s : numtest::words(out[t]))
            w.push_back(numtest::unhex(s));
        // The reply holds the rank, the first rejected row, as many row indices as the rank, n
        // step components and c projected ones, so the later offsets depend on the rank.
        const int c = (int)cases[t][0], n = (int)cases[t][1], rank = (int)w[0];
        const double *a = cases[t].data() + 2, *b = a + c * n, *v = b + c;
        const double *x = w.data() + 2 + rank, *proj = x + n;
        Record rec(n, c, 1, 1, 0.0);
        // No expected answer is negative, so an output left unwritten is noticed.
        int first = -7;
        ASSERT_EQ(so_select_rows(c, n, a, b, &first, rec.so), rank) << t;
        EXPECT_EQ(first, (int)w[1]) << t;
        std::vector<double> step(n, 9.0);
        so_min_norm_step(rec.so, step.data());
        for (int j = 0; j < n; j++)
            EXPECT_NEAR(step[j], x[j], 1e-10 * std::fmax(1, maxAbs(std::vector<double>(x, x + n)))) << t;
        // Only accepted rows must be met. The right-hand sides are random, so a rejected row that
        // depends on the others may contradict them.
        for (int k = 0; k < rank; k++) {
            // Indices come in order of acceptance, where a deferred row can follow one with a
            // higher index.
            const int i = (int)w[2 + k];
            double lhs = 0, size = 0;
            for (int j = 0; j < n; j++) {
                lhs += a[i * n + j] * step[j];
                size += std::fabs(a[i * n + j] * step[j]);
            }
            EXPECT_NEAR(lhs, b[i], 1e-12 * std::fmax(1, size)) << t << " row " << i;
        }
        EXPECT_LE(orthError(rec.so, 0), 1e-13) << t;

        // The dimensions are exchanged because the columns of a, each of length c, become the rows
        // of this record. It needs room for n of them and no right-hand sides.
        Record cols(c, n, 0, 1, 0.0);
        std::vector<double> scratch((size_t)n * c), out2(c);
        // Column rank equals row rank, so the same reference rank applies.
        EXPECT_EQ(so_project_onto_column_space(c, n, cols.so, a, scratch.data(), v, out2.data()), rank) << t;
        for (int i = 0; i < c; i++)
            EXPECT_NEAR(out2[i], proj[i], 1e-10 * std::fmax(1, maxAbs(std::vector<double>(proj, proj + c)))) << t;
    }
}

TEST(RowOrthogonalisation, EdgeCases)
{
    // Each case condenses its return values and state into one string, so a whole sequence of
    // calls is compared with a single expected text.
    struct Case {
        const char *what;
        std::function<std::string()> run;
        const char *expected;
    } cases[] = {
        {"rows > n: a full record refuses, unchanged",
         [] {
             // Five rows are requested in three dimensions, and max_rows comes out as 3, since no
             // more can be independent. Three orthogonal rows fill the record, and the fourth call
             // must return -1.
             Record r(3, 5, 1, 1, 0.0);
             std::string s = std::to_string(r.so->max_rows);
             for (int k = 0; k < 3; k++) {
                 std::vector<double> e(3, 0.0);
                 e[k] = 2;
                 s += " " + std::to_string(incorporate(r.so, e, k));
             }
             std::vector<double> before = snapshot(r.so);
             s += " " + std::to_string(incorporate(r.so, {1, 1, 1}, 5));
             return s + (snapshot(r.so) == before ? " unchanged" : " changed");
         },
         "3 1 2 3 -1 unchanged"},
        {"a repeated row and first_rejected",
         [] {
             // The third row repeats the first and the fourth is the sum of the first two, so the
             // rank is 2 and the first rejection is row 3, counted from 1.
             Record r(3, 4, 1, 1, 0.0);
             const double rows[] = {1, 2, 0, 0, 1, 1, 1, 2, 0, 1, 3, 1}, rhs[] = {1, 2, 3, 4};
             int first = -1;
             int rank = so_select_rows(4, 3, rows, rhs, &first, r.so);
             return std::to_string(rank) + " " + std::to_string(first);
         },
         "2 3"},
        {"zero-norm candidates are refused, unchanged",
         [] {
             // A zero row and a row parallel to an accepted one are refused alike: (-5, 0) has
             // nothing left once its part along (1, 0) is removed.
             Record r(2, 2, 1, 1, 2.0);
             std::string s = std::to_string(incorporate(r.so, {0, 0}));
             s += " " + std::to_string(incorporate(r.so, {3, 0}, 1));
             std::vector<double> before = snapshot(r.so);
             s += " " + std::to_string(incorporate(r.so, {-5, 0}, 1));
             return s + (snapshot(r.so) == before ? " unchanged" : " changed");
         },
         "-1 1 -1 unchanged"},
        {"reorth below 1 runs no second pass",
         [] {
             /* A nearly dependent row: the second pass would change it. */
             std::vector<double> rows[3];
             int k = 0;
             // The second row differs from the first by about 1e-7, so the projection cancels most
             // of its digits and a second pass alters the remaining ones. Factors 0 and 0.999 must
             // give identical bits, and 1.0 must not.
             for (double reorth : {0.0, 0.999, 1.0}) {
                 Record r(3, 3, 1, 1, reorth);
                 incorporate(r.so, {0.6, 0.8, 0.1}, 1);
                 incorporate(r.so, {0.6 + 1e-7, 0.8, 0.1 + 3e-8}, 2);
                 // Six values are the first two rows of three components.
                 rows[k++].assign(r.so->rows, r.so->rows + 6);
             }
             return std::string(rows[0] == rows[1] ? "same" : "differ") + " " +
                    (rows[0] == rows[2] ? "same" : "differ");
         },
         "same differ"},
        {"a full-rank projection returns v",
         [] {
             Record r(2, 2, 0, 1, 0.0);
             incorporate(r.so, {1, 1});
             incorporate(r.so, {1, -3});
             // Beside 1e300 the 0.1 would vanish in any dot product with these rows, so exact
             // equality shows that at full rank the vector is passed through and not rebuilt from
             // the rows.
             double v[] = {0.1, 1e300}, out[2];
             int k = so_project_onto_rows(r.so, v, out);
             // The second call projects v onto itself in place, which must leave it intact.
             int same = k == 2 && out[0] == v[0] && out[1] == v[1] && so_project_onto_rows(r.so, v, v) == 2;
             return std::to_string(k) + " " + std::to_string(same) + " " + std::to_string(v[0] == 0.1);
         },
         "2 1 1"},
        {"exclusion values G - 1 and G",
         [] {
             // A row with exclusion value a goes into groups 0 to G - a - 1. Here 0 reaches all
             // three groups, 2 only group 0, and 3 none, giving counts 2 1 1. The last row still
             // uses up a level, and the return value stays at group 0's count of 2.
             Record r(3, 3, 0, 3, 0.0);
             std::string s = std::to_string(incorporate(r.so, {1, 0, 0}, 0, 0));
             s += " " + std::to_string(incorporate(r.so, {0, 1, 0}, 0, 2));
             s += " " + std::to_string(incorporate(r.so, {0, 0, 1}, 0, 3));
             for (int g = 0; g < 3; g++)
                 s += " " + std::to_string(count(r.so, g));
             return s + " level " + std::to_string(r.so->level);
         },
         "1 2 2 2 1 1 level 2"},
        {"levels: pop on empty, pop, push and set restore rows",
         [] {
             // Pop and push return the level held before the call, and popped rows stay stored, so
             // a push brings them back. The second row returns with right-hand side 4 / 2 = 2
             // because (0, 2, 0) was normalised. Level 3 is out of range for three rows and leaves
             // the level at 1, and a push at the top level 2 stays there.
             Record r(3, 3, 1, 1, 0.0);
             std::string s = std::to_string(so_pop_level(r.so)) + " " + std::to_string(r.so->level);
             incorporate(r.so, {1, 0, 0}, 1);
             incorporate(r.so, {0, 2, 0}, 4);
             // Room for two rows of three components, which is all the calls below fetch.
             double rows[6], rhs[2];
             s += " pop " + std::to_string(so_pop_level(r.so));
             s += " rows " + std::to_string(so_get_rows(r.so, rows, rhs));
             s += " push " + std::to_string(so_push_level(r.so));
             s += " rows " + std::to_string(so_get_rows(r.so, rows, rhs));
             s += " rhs " + std::to_string(rhs[1]);
             s += " set " + std::to_string(so_set_level(r.so, 3));
             s += " " + std::to_string(r.so->level);
             s += " push " + std::to_string(so_push_level(r.so));
             s += " " + std::to_string(so_push_level(r.so));
             s += " " + std::to_string(r.so->level);
             s += " reset";
             so_reset(r.so);
             s += " " + std::to_string(so_get_rows(r.so, rows, rhs));
             return s;
         },
         "-1 -1 pop 1 rows 1 push 0 rows 2 rhs 2.000000 set 1 1 push 1 2 2 reset 0"},
        {"unit candidates and residual rows",
         [] {
             // The stored row becomes (0.6, 0.8, 0), so the unit candidate at zero-based index 1
             // keeps 1 - 0.64 = 0.36 of its squared norm. A bound of 2 is met without any row,
             // reported as -1; 0.5 is met after row 0; 0.2 is out of reach and returns 0, with the
             // row output optional.
             Record r(3, 3, 0, 1, 0.0);
             incorporate(r.so, {3, 4, 0});
             so_set_candidate_unit_row(r.so, 1, 0);
             int row = -5;
             std::string s =
                 std::to_string(so_candidate_norm_sq(r.so)) + " " + std::to_string(so_candidate_residual_sq(r.so, 0));
             s += " " + std::to_string(so_rows_for_residual(r.so, 0, 2, &row));
             s += " " + std::to_string(row);
             s += " " + std::to_string(so_rows_for_residual(r.so, 0, 0.5, &row));
             s += " " + std::to_string(row);
             s += " " + std::to_string(so_rows_for_residual(r.so, 0, 0.2, nullptr));
             return s;
         },
         "1.000000 0.360000 1 -1 1 0 0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.run(), c.expected) << c.what;
    // 9 + 16 = 25 and its root are exact in doubles, so no tolerance is needed.
    const double v[] = {0, 3, 0, -4};
    EXPECT_EQ(so_norm_sq(4, v), 25);
    EXPECT_EQ(so_norm(4, v), 5);
}

/* Random rows with random exclusion values: after each incorporation every
** group is orthonormal and holds exactly the rows it should. */
TEST(RowOrthogonalisation, GroupsStayOrthonormal)
{
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> u(-1, 1);
    for (double reorth : {0.0, 1.0, 100.0}) {
        // The record has room for exactly the n rows offered, so none is refused for lack of
        // space.
        const int n = 7, G = 3;
        Record r(n, n, 1, G, reorth);
        int expected[G] = {0, 0, 0};
        std::vector<std::vector<double>> taken;
        for (int t = 0; t < n; t++) {
            std::vector<double> row(n);
            for (double &x : row)
                x = u(rng);
            // Taking the first two rows out of this one leaves only the part of order 1e-6, which
            // magnifies rounding in any group that holds both.
            if (t == 4) /* nearly dependent on the first rows */
                for (int i = 0; i < n; i++)
                    row[i] = taken[0][i] - 2 * taken[1][i] + 1e-6 * row[i];
            // Ranges from 0, which puts the row in every group, to G, which puts it in none.
            const int a = (int)(rng() % (G + 1));
            const double b = u(rng);
            // Group 0 misses a row only when a is G, so its count, which is the return value,
            // grows in every other case.
            ASSERT_EQ(incorporate(r.so, row, b, a), expected[0] + (a < G)) << t;
            for (int g = 0; g < G - a; g++)
                expected[g]++;
            taken.push_back(row);
            for (int g = 0; g < G; g++) {
                EXPECT_EQ(count(r.so, g), expected[g]) << t << " group " << g;
                /* One pass leaves about eps / (relative residual) of the
                ** nearly dependent row's direction. */
                EXPECT_LE(orthError(r.so, g), reorth >= 1 ? 1e-12 : 1e-9)
                    << t << " group " << g << " reorth " << reorth;
            }
        }
    }
}

/* Rows incorporated with a second pass still carry their right-hand sides:
** the step solves the original equations. */
TEST(RowOrthogonalisation, SecondPassKeepsTheRightHandSides)
{
    // The first two rows differ by 1e-6 in one component while their right-hand sides differ by 4,
    // so the third component of the step is near -4e6. At that size a small loss of orthogonality
    // becomes a visible residual.
    const double rows[][3] = {{1, 2, 2}, {1, 2, 2.000001}, {0, 1, 5}};
    const double rhs[] = {3, -1, 2};
    /* Without it the nearly dependent row leaves the step far off. */
    for (double reorth : {0.0, 1.0, 1e6}) {
        Record r(3, 3, 1, 1, reorth);
        for (int i = 0; i < 3; i++)
            ASSERT_EQ(incorporate(r.so, {rows[i][0], rows[i][1], rows[i][2]}, rhs[i]), i + 1);
        double step[3], worst = 0;
        so_min_norm_step(r.so, step);
        // The residual is taken against the rows as given, so a right-hand side that missed the
        // second pass's corrections would show up here.
        for (int i = 0; i < 3; i++)
            worst = std::fmax(worst,
                              std::fabs(rows[i][0] * step[0] + rows[i][1] * step[1] + rows[i][2] * step[2] - rhs[i]));
        if (reorth >= 1)
            EXPECT_LT(worst, 1e-6) << reorth;
        else
            EXPECT_GT(worst, 1e-3);
    }
}

// Gives the tests below their own suite name on top of the shared fixture, whose capture member
// supplies the report text.
class RowReports : public numtest::TraceTest {};

TEST_F(RowReports, WrittenInADebugRunOnly)
{
    // Runs three troubled calls and returns their outcomes followed by the captured text, so that
    // the silent and the reporting run can be compared whole.
    auto round = [this] {
        // Zero groups are reported as unreasonable, yet a record is still returned.
        so_state *bad = so_construct(2, 2, 0, 0, 0.0);
        std::string s = bad ? "made " : "null ";
        so_destroy(&bad);
        // A single row of length 1 fills this record, so the second one is refused for lack of
        // room.
        Record r(1, 1, 0, 1, 0.0);
        incorporate(r.so, {1});
        s += std::to_string(incorporate(r.so, {1}));
        // 2^20 rows of 2^20 doubles come to 8 TiB, and the test counts on that allocation being
        // refused. so_destroy is then called with a null record.
        so_state *huge = so_construct(1 << 20, 1 << 20, 1, 1, 0.0);
        s += huge ? " made" : " null";
        so_destroy(&huge);
        return s + "\n" + capture.take();
    };
    // Without reporting the outcomes are the same and nothing is written.
    EXPECT_EQ(round(), "made -1 null\n");
    dbg_enable_reporters(1);
    // Must come before the second round: the zero group count counts as a serious error, and the
    // run has to continue past it.
    dbg_set_crash_on_error(0);
    set_run_mode(1);
    EXPECT_EQ(round(), "made -1 null\n"
                       "so_construct:  unreasonable number of groups\n"
                       "dbg_err_crash() -- continuing from serious error (ORDER_DEBUG).\n"
                       "so_incorporate_candidate_row():  preventing memory override (INFO MESSAGE)\n"
                       "so_construct:  Memory allocation error (INFO MESSAGE)\n");
}

/* Run mode 67846 checks every group after each incorporation; each group's
** rows are checked on their own. */
TEST_F(RowReports, CheckRowsInItsRunMode)
{
    dbg_enable_reporters(1);
    set_run_mode(1);
    Record r(2, 2, 0, 2, 0.0);
    incorporate(r.so, {1, 0});
    // 1.5 squared is 2.25, which is the deviation of 1.25 in the expected text. Group 1 starts
    // max_rows * n = 4 values later and stays intact, and (0, 1) is orthogonal to the altered row,
    // so nothing off the diagonal is reported.
    r.so->rows[0] = 1.5; /* group 0's first row, no longer a unit */
    incorporate(r.so, {0, 1});
    // The damage goes unreported while the checking mode is off.
    EXPECT_EQ(capture.take(), "");
    // The record holds only two rows, so one must be popped before the same row can be
    // incorporated again.
    so_pop_level(r.so);
    // The mode is active just for this one incorporation, so it does not carry over into later
    // tests.
    run_mode_add_active(67846);
    incorporate(r.so, {0, 1});
    run_mode_remove_active(67846);
    /* Once after each group's row: group 0's first row each time. */
    EXPECT_EQ(capture.take(), ":  Max diviation from 1 on the diagonal is 1.250000 at 0 (INFO MESSAGE)\n"
                              ":  Max diviation from 1 on the diagonal is 1.250000 at 0 (INFO MESSAGE)\n");
}

} // namespace
