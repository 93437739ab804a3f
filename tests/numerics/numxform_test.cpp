/*
** Transform algebra: products of transforms, 4x4 matrices and 2-D affine
** maps against exact rationals in Python, the inverses against the exact
** inverse, every aliasing form against a separate output, the null rules
** as one table, the relative and conjugate transforms by their
** definitions, and the edge cases of the transforms and 2-D maps.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "numerics/numaffine2.h"
#include "numerics/nummat4.h"
#include "numerics/numxform.h"
#include "tests/numerics/numerics_testutil.h"
#include "tests/numerics/numxform_testutil.h"

namespace {

using numtest::hex;
using xftest::fromWords;
using xftest::sameRecord;
using xftest::show;

// Feeds random and hand-made records to the transform, matrix4, 3x3 and 2-D affine routines and
// compares the results with values obtained another way. The largest test sends its cases to one
// Python run as rows of numbers and reads the answers back in the same order; the others use a
// second routine, a definition or figures worked by hand. A transform holds a row-major 3x3 matrix
// in entries 0 to 8 and the translation in 9 to 11, and acts on column vectors, so in a product
// the right factor applies first. A matrix4 holds the transposed arrangement, with its translation
// in entries 12 to 14.
const transform kId = {{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}};

/* Kind 0: transforms a, b: a b, the exact inverse of a, and a's scaled
** orthogonal inverse formula. Kind 1: matrix4 a, b: a b (the affine form
** when neither has perspective), a's orthogonal inverse. Kind 2: transform
** t, matrix4 m: (t as matrix4) m. Kind 3: affine2 a, b: a after b. */
const char *kAlgebraScript = R"(
def F(x): return Fraction(x)
def out(vals): print(' '.join(float(v).hex() for v in vals))
def tmul(a, b):
    r = [0]*12
    for i in range(3):
        for j in range(3):
            r[3*i+j] = sum(a[3*i+k]*b[3*k+j] for k in range(3))
        r[9+i] = sum(a[3*i+k]*b[9+k] for k in range(3)) + a[9+i]
    return r
def inv3(l):
    a, b, c, d, e, f, g, h, i = l
    det = a*(e*i-f*h) - b*(d*i-f*g) + c*(d*h-e*g)
    adj = [e*i-f*h, c*h-b*i, b*f-c*e, f*g-d*i, a*i-c*g, c*d-a*f, d*h-e*g, b*g-a*h, a*e-b*d]
    return [x/det for x in adj]
def tinv(m):
    li = inv3(m[:9])
    t = [-sum(li[3*i+k]*m[9+k] for k in range(3)) for i in range(3)]
    return li + t
def tortho(m):
    s2 = m[0]**2 + m[1]**2 + m[2]**2
    return [m[3*q+p]/s2 for p in range(3) for q in range(3)] + \
           [-sum(m[3*q+p]*m[9+q] for q in range(3))/s2 for p in range(3)]
def persp(m): return m[3] != 0 or m[7] != 0 or m[11] != 0
def mmul(a, b):
    if not persp(a) and not persp(b):
        r = [0]*16
        for i in range(4):
            for j in range(3):
                r[4*i+j] = sum(a[4*i+k]*b[4*k+j] for k in range(3)) + (b[12+j] if i == 3 else 0)
        r[15] = 1
        return r
    return [sum(a[4*i+k]*b[4*k+j] for k in range(4)) for i in range(4) for j in range(4)]
def mortho(m):
    s2 = m[0]**2 + m[4]**2 + m[8]**2
    r = [0]*16
    for i in range(3):
        for j in range(3): r[4*i+j] = m[4*j+i]/s2
        r[12+i] = -sum(m[4*i+j]*m[12+j] for j in range(3))/s2
    r[15] = 1
    return r
def t2m(t):
    r = [0]*16
    for i in range(3):
        for j in range(3): r[4*i+j] = t[3*j+i]
        r[12+i] = t[9+i]
    r[15] = 1
    return r
for row in rows():
    kind = int(row[0]); v = [F(x) for x in row[1:]]
    if kind == 0: out(tmul(v[:12], v[12:]) + tinv(v[:12]) + tortho(v[:12]))
    elif kind == 1: out(mmul(v[:16], v[16:]) + mortho(v[:16]))
    elif kind == 2: out(mmul(t2m(v[:12]), v[12:]))
    else:
        a, b = v[:6], v[6:]
        out([a[0]*b[0]+a[1]*b[3], a[0]*b[1]+a[1]*b[4], a[0]*b[2]+a[1]*b[5]+a[2],
             a[3]*b[0]+a[4]*b[3], a[3]*b[1]+a[4]*b[4], a[3]*b[2]+a[4]*b[5]+a[5]])
)";

// Flattens a case into the kind followed by the entries of a and then of b. The script slices its
// input by position, so this order and the record lengths must match its slices: kind 2, for
// example, takes 12 numbers for the transform and the rest for the matrix4.
template <class A, class B> std::vector<double> row(double kind, const A &a, const B &b)
{
    std::vector<double> r{kind};
    for (double x : a.m)
        r.push_back(x);
    for (double x : b.m)
        r.push_back(x);
    return r;
}

/* |got - want| within 1e-12 of the largest entry of want. */
template <class R> void expectNear(const R &got, const R &want, const std::string &what)
{
    // The bound follows the size of the expected record, not of each entry, so a small entry
    // beside a large one may be off by more than its own 1e-12. If want is all zeros, the bound is
    // 0 and got must be zero too.
    double scale = 0;
    for (double x : want.m)
        scale = std::fmax(scale, std::fabs(x));
    for (size_t k = 0; k < sizeof got.m / sizeof got.m[0]; k++)
        EXPECT_LE(std::fabs(got.m[k] - want.m[k]), 1e-12 * scale) << what << " entry " << k;
}

TEST(TransformAlgebra, ProductsAndInversesAgainstExactRationals)
{
    // A fixed seed gives the same cases on each run, so an index in a failure message can be
    // traced back to its input.
    std::mt19937_64 rng(18102);
    std::vector<transform> ta, tb, tt;
    std::vector<matrix4> ma, mb, mm;
    std::vector<affine2> aa, ab;
    std::vector<std::vector<double>> cases;
    for (int i = 0; i < 60; i++) {
        // The first factor has to be invertible because the script divides by its determinant, and
        // also by the squared length of its first row; a zero there would end the Python run.
        ta.push_back(xftest::randomInvertible(rng));
        tb.push_back(xftest::randomRecord<transform>(rng));
        cases.push_back(row(0, ta.back(), tb.back()));
    }
    for (int i = 0; i < 60; i++) {
        /* Affine pairs (with m15 other than 1), then one or both factors
        ** with perspective. */
        ma.push_back(i % 3 == 2 ? xftest::randomRecord<matrix4>(rng) : xftest::randomAffine4(rng));
        // Together with the line above, i % 3 == 0 gives two affine factors, 1 gives an affine a
        // with a general b, and 2 gives two general ones, so both branches of the script's mmul
        // are reached.
        mb.push_back(i % 3 == 0 ? xftest::randomAffine4(rng) : xftest::randomRecord<matrix4>(rng));
        // The orthogonal inverse divides by m0^2 + m4^2 + m8^2, which a nonzero entry 0 keeps
        // above zero. The change must come before the row is built, or Python would work on a
        // different matrix.
        if (ma.back().m[0] == 0)
            ma.back().m[0] = 1; /* a first column long enough to invert */
        cases.push_back(row(1, ma.back(), mb.back()));
    }
    for (int i = 0; i < 40; i++) {
        tt.push_back(xftest::randomRecord<transform>(rng));
        mm.push_back(i % 2 ? xftest::randomAffine4(rng) : xftest::randomRecord<matrix4>(rng));
        cases.push_back(row(2, tt.back(), mm.back()));
    }
    for (int i = 0; i < 40; i++) {
        aa.push_back(xftest::randomRecord<affine2>(rng));
        ab.push_back(xftest::randomRecord<affine2>(rng));
        cases.push_back(row(3, aa.back(), ab.back()));
    }
    // One interpreter run serves the whole list, and each case comes back as one line of
    // hexadecimal floats, which carry a double without decimal rounding.
    std::vector<std::string> out = numtest::pythonOver(std::string(numtest::pythonPrelude()) + kAlgebraScript, cases);
    // The loops below index out by a running line number, so a short reply has to stop the test
    // here before they read past its end.
    ASSERT_EQ(out.size(), cases.size());
    // Shared by the four loops and never reset: the answers come in the order the cases were
    // pushed, kinds 0, 1, 2, 3. Moving a loop or a push block alone would pair results with the
    // wrong inputs.
    size_t line = 0;
    for (size_t i = 0; i < ta.size(); i++, line++) {
        auto w = numtest::words(out[line]);
        transform prod, inv, ortho;
        multiply_transforms(&ta[i], &tb[i], &prod);
        // The script works in fractions and rounds once, at output. Products are compared with
        // that through sameRecord, which takes no tolerance, whereas the general inverse below
        // gets expectNear's relative bound.
        EXPECT_TRUE(sameRecord(prod, fromWords<transform>(w, 0))) << i << " " << show(prod);
        ASSERT_EQ(invert_transform(&ta[i], &inv), 0) << i;
        // A kind 0 line holds three records of 12 numbers: the product at 0, the inverse at 12 and
        // the orthogonal form at 24.
        expectNear(inv, fromWords<transform>(w, 12), "inverse " + std::to_string(i));
        // ta[i] need not be a scaled rotation, so this result is not a true inverse in general.
        // What is checked is the formula: transpose the 3x3 part and divide by the squared length
        // of the first row.
        ASSERT_EQ(invert_transform_ortho(&ta[i], &ortho), 0);
        EXPECT_TRUE(sameRecord(ortho, fromWords<transform>(w, 24))) << i << " " << show(ortho);
    }
    for (size_t i = 0; i < ma.size(); i++, line++) {
        auto w = numtest::words(out[line]);
        matrix4 prod, ortho;
        multiply_matrix4(&ma[i], &mb[i], &prod);
        EXPECT_TRUE(sameRecord(prod, fromWords<matrix4>(w, 0))) << i << " " << show(prod);
        // Here the scale comes from the first column, the counterpart of a transform's first row.
        // The script ignores perspective entries and m15 of the input and puts 1 in the last entry
        // of the result.
        ASSERT_EQ(invert_matrix4_ortho(&ma[i], &ortho), 0);
        EXPECT_TRUE(sameRecord(ortho, fromWords<matrix4>(w, 16))) << i << " " << show(ortho);
    }
    for (size_t i = 0; i < tt.size(); i++, line++) {
        matrix4 prod;
        transform_x_matrix4(&tt[i], &mm[i], &prod);
        EXPECT_TRUE(sameRecord(prod, fromWords<matrix4>(numtest::words(out[line]), 0))) << i << " " << show(prod);
    }
    for (size_t i = 0; i < aa.size(); i++, line++) {
        affine2 prod;
        multiply_affine2(&aa[i], &ab[i], &prod);
        EXPECT_TRUE(sameRecord(prod, fromWords<affine2>(numtest::words(out[line]), 0))) << i << " " << show(prod);
    }
}

/* out = a and out = b give what a separate output gets. */
template <class R, class F> void expectAliasSafe(const R &a, const R &b, F f, const char *what)
{
    // sep starts uninitialised, so f has to write the whole record for the comparisons to mean
    // anything. outA and outB are copies because the calls overwrite them while a and b must stay
    // as they were.
    R sep, outA = a, outB = b;
    f(&a, &b, &sep);
    f(&outA, &b, &outA);
    f(&a, &outB, &outB);
    EXPECT_TRUE(sameRecord(sep, outA)) << what << " out = a";
    EXPECT_TRUE(sameRecord(sep, outB)) << what << " out = b";
}

TEST(TransformAlgebra, EveryAliasingFormEqualsASeparateOutput)
{
    std::mt19937_64 rng(7);
    for (int i = 0; i < 20; i++) {
        transform a = xftest::randomInvertible(rng), b = xftest::randomRecord<transform>(rng);
        // The two factors come from different generators and do not commute in general, so a
        // routine that overwrote an operand before finishing with it would be likely to show a
        // difference.
        expectAliasSafe(a, b, multiply_transforms, "multiply_transforms");
        expectAliasSafe(a, b, multiply_transform_linear, "multiply_transform_linear");
        {
            /* The translation is out's own; the linear part must agree. */
            transform sep = b, outA = a, outB = b;
            // expectAliasSafe does not fit this routine: it leaves the output's translation alone,
            // and the three outputs start with different ones. The comparisons below therefore
            // stop after the nine linear entries.
            multiply_transform_rot(&a, &b, &sep);
            multiply_transform_rot(&outA, &b, &outA);
            multiply_transform_rot(&a, &outB, &outB);
            EXPECT_EQ(memcmp(sep.m, outA.m, 9 * sizeof(double)), 0) << "multiply_transform_rot out = a";
            EXPECT_EQ(memcmp(sep.m, outB.m, 9 * sizeof(double)), 0) << "multiply_transform_rot out = b";
        }
        expectAliasSafe(a, b, conjugate_transform, "conjugate_transform");
        expectAliasSafe(
            a, b, [](const transform *x, const transform *y, transform *o) { relative_transform(x, y, o); },
            "relative_transform");
        // Wraps a bare array of nine doubles as a record with a member m, so the 3x3 routine can
        // go through the same template as the others.
        struct M3 {
            double m[9];
        } p, q;
        memcpy(p.m, a.m, sizeof p.m);
        memcpy(q.m, b.m, sizeof q.m);
        expectAliasSafe(
            p, q, [](const M3 *x, const M3 *y, M3 *o) { multiply_matrix3(x->m, y->m, o->m); }, "multiply_matrix3");
        matrix4 ma = xftest::randomRecord<matrix4>(rng), mb = xftest::randomAffine4(rng);
        expectAliasSafe(ma, mb, multiply_matrix4, "multiply_matrix4 perspective");
        // The script's mmul shows two forms of the product, with and without perspective, so
        // aliasing is tried on a pair for each.
        matrix4 mc = xftest::randomAffine4(rng);
        expectAliasSafe(mc, mb, multiply_matrix4, "multiply_matrix4 affine");
        expectAliasSafe(mc, mb, relative_matrix4, "relative_matrix4");
        affine2 x = xftest::randomRecord<affine2>(rng), y = xftest::randomRecord<affine2>(rng);
        expectAliasSafe(x, y, multiply_affine2, "multiply_affine2");

        /* One operand and the output. */
        matrix4 sep, same = mb;
        transform_x_matrix4(&a, &mb, &sep);
        transform_x_matrix4(&a, &same, &same);
        EXPECT_TRUE(sameRecord(sep, same)) << "transform_x_matrix4 out = m";
        transform inv, self = a;
        invert_transform_ortho(&a, &inv);
        invert_transform_ortho(&self, &self);
        EXPECT_TRUE(sameRecord(inv, self)) << "invert_transform_ortho";
        // self now holds the orthogonal inverse from the call above and must be set back to a
        // before the next in-place call.
        self = a;
        invert_transform(&a, &inv);
        invert_transform(&self, &self);
        EXPECT_TRUE(sameRecord(inv, self)) << "invert_transform";
        matrix4 minv, mself = mc;
        invert_matrix4_ortho(&mc, &minv);
        invert_matrix4_ortho(&mself, &mself);
        EXPECT_TRUE(sameRecord(minv, mself)) << "invert_matrix4_ortho";
        vect2 p2{xftest::dyadic(rng), xftest::dyadic(rng)}, q2;
        transform_point2(&x, &p2, &q2);
        // Comes after the call into q2 because it destroys p2. The new y still needs the old x, so
        // the routine has to hold back its first result until both are computed.
        transform_point2(&x, &p2, &p2);
        EXPECT_TRUE(numtest::sameBits(p2.x, q2.x) && numtest::sameBits(p2.y, q2.y)) << "transform_point2";
        vect3 v{xftest::dyadic(rng), xftest::dyadic(rng), xftest::dyadic(rng)}, w;
        transform_point(&a, &v, &w);
        // Same order as for the 2-D point: w is filled from the untouched v first, then v is
        // overwritten.
        transform_point(&a, &v, &v);
        EXPECT_TRUE(memcmp(&v, &w, sizeof v) == 0) << "transform_point";
    }
}

/* A null record stands for the identity where a routine accepts it; the
** exceptions are the rows that say otherwise. */
TEST(TransformAlgebra, NullRules)
{
    std::mt19937_64 rng(11);
    const transform a = xftest::randomInvertible(rng), b = xftest::randomRecord<transform>(rng);
    // Outputs start from random values rather than zeros or the identity, so an entry the routine
    // fails to write stands out. It also supplies the translation that multiply_transform_rot must
    // preserve.
    const transform junk = xftest::randomRecord<transform>(rng);
    const matrix4 ma = xftest::randomRecord<matrix4>(rng);
    const affine2 x = xftest::randomRecord<affine2>(rng);
    const affine2 id2 = {{1, 0, 0, 0, 1, 0}};
    // Runs f on a copy of start and returns the result, which lets a table row call a routine and
    // compare its output in one expression.
    auto tr = [](std::function<void(transform *)> f, const transform &start) {
        transform t = start;
        f(&t);
        return t;
    };
    // Does the same for a matrix4, filling it with a byte pattern beforehand so that an unwritten
    // entry cannot pass for a 0 or a 1.
    auto m4 = [](std::function<void(matrix4 *)> f) {
        matrix4 m;
        memset(&m, 0x5a, sizeof m);
        f(&m);
        return m;
    };
    // Expected records for the rows below: aLinear is a with its translation zeroed, while aRot
    // and bRot take nine entries from a or b and keep the translation of junk.
    transform aLinear = a, aRot = junk, bRot = junk;
    aLinear.m[9] = aLinear.m[10] = aLinear.m[11] = 0;
    memcpy(aRot.m, a.m, 9 * sizeof(double));
    memcpy(bRot.m, b.m, 9 * sizeof(double));
    matrix4 tAs4;
    transform_to_matrix4(&a, &tAs4);
    // holds is a plain bool, so each check runs while the table is being built, including the
    // lambdas called on the spot. The loop afterwards only reports, and a crash inside a check
    // would come before any label is printed.
    struct Case {
        const char *what;
        bool holds;
    } cases[] = {
        {"copy_transform null", sameRecord(tr([](transform *o) { copy_transform(nullptr, o); }, junk), kId)},
        {"multiply_transforms a null", sameRecord(tr([&](transform *o) { multiply_transforms(nullptr, &b, o); }, junk), b)},
        {"multiply_transforms b null", sameRecord(tr([&](transform *o) { multiply_transforms(&a, nullptr, o); }, junk), a)},
        {"multiply_transforms both null",
         sameRecord(tr([&](transform *o) { multiply_transforms(nullptr, nullptr, o); }, junk), kId)},
        {"multiply_transform_linear b null: La, zero t",
         sameRecord(tr([&](transform *o) { multiply_transform_linear(&a, nullptr, o); }, junk), aLinear)},
        {"multiply_transform_linear a null copies b",
         sameRecord(tr([&](transform *o) { multiply_transform_linear(nullptr, &b, o); }, junk), b)},
        {"multiply_transform_rot b null keeps out's t",
         sameRecord(tr([&](transform *o) { multiply_transform_rot(&a, nullptr, o); }, junk), aRot)},
        {"multiply_transform_rot a null keeps out's t",
         sameRecord(tr([&](transform *o) { multiply_transform_rot(nullptr, &b, o); }, junk), bRot)},
        {"multiply_transform_rot both null: full identity",
         sameRecord(tr([&](transform *o) { multiply_transform_rot(nullptr, nullptr, o); }, junk), kId)},
        {"scale_transform null: s I, zero t",
         sameRecord(tr([](transform *o) { scale_transform(nullptr, 2.5, o); }, junk),
                    transform{{2.5, 0, 0, 0, 2.5, 0, 0, 0, 2.5, 0, 0, 0}})},
        {"invert_transform_ortho null", sameRecord(tr([](transform *o) { invert_transform_ortho(nullptr, o); }, junk), kId)},
        {"invert_transform null", sameRecord(tr([](transform *o) { invert_transform(nullptr, o); }, junk), kId)},
        {"relative_transform from null gives to",
         sameRecord(tr([&](transform *o) { relative_transform(nullptr, &b, o); }, junk), b)},
        {"is_identity_transform null", is_identity_transform(nullptr) == 1},
        {"transform_to_matrix4 null", sameRecord(m4([](matrix4 *o) { transform_to_matrix4(nullptr, o); }), matrix4_identity)},
        {"matrix4_to_transform null", sameRecord(tr([](transform *o) { matrix4_to_transform(nullptr, o); }, junk), kId)},
        {"transform_x_matrix4 m null", sameRecord(m4([&](matrix4 *o) { transform_x_matrix4(&a, nullptr, o); }), tAs4)},
        {"transform_x_matrix4 t null copies m", sameRecord(m4([&](matrix4 *o) { transform_x_matrix4(nullptr, &ma, o); }), ma)},
        {"transform_x_matrix4 both null",
         sameRecord(m4([](matrix4 *o) { transform_x_matrix4(nullptr, nullptr, o); }), matrix4_identity)},
        {"multiply_matrix4 a null copies b", sameRecord(m4([&](matrix4 *o) { multiply_matrix4(nullptr, &ma, o); }), ma)},
        {"multiply_matrix4 b null copies a", sameRecord(m4([&](matrix4 *o) { multiply_matrix4(&ma, nullptr, o); }), ma)},
        {"multiply_matrix4 both null",
         sameRecord(m4([](matrix4 *o) { multiply_matrix4(nullptr, nullptr, o); }), matrix4_identity)},
        {"copy_matrix4 null", sameRecord(m4([](matrix4 *o) { copy_matrix4(nullptr, o); }), matrix4_identity)},
        {"invert_matrix4_ortho null", sameRecord(m4([](matrix4 *o) { invert_matrix4_ortho(nullptr, o); }), matrix4_identity)},
        {"matrix4_scale null", matrix4_scale(nullptr) == 1.0},
        {"has_perspective null", has_perspective(nullptr) == 0},
        {"matrix4_differ both null", matrix4_differ(nullptr, nullptr, 0) == 0},
        {"matrix4_differ null and the identity", matrix4_differ(nullptr, &matrix4_identity, 0) == 0},
        {"relative_matrix4 both null",
         [] {
             // The status is 1 although the identity is written, whereas relative_transform
             // reports 0 on success. The two return values cannot be read the same way.
             matrix4 o;
             return relative_matrix4(nullptr, nullptr, &o) == 1 && sameRecord(o, matrix4_identity);
         }()},
        {"copy_affine2 null",
         [&] {
             // o starts as x, not as the identity, so a call that did nothing would fail the
             // comparison.
             affine2 o = x;
             copy_affine2(nullptr, &o);
             return sameRecord(o, id2);
         }()},
        {"multiply_affine2 a null copies b, b null copies a, both null identity",
         [&] {
             affine2 o1, o2, o3;
             multiply_affine2(nullptr, &x, &o1);
             multiply_affine2(&x, nullptr, &o2);
             multiply_affine2(nullptr, nullptr, &o3);
             return sameRecord(o1, x) && sameRecord(o2, x) && sameRecord(o3, id2);
         }()},
        {"det_affine2 null", det_affine2(nullptr) == 1.0},
        {"affine2_to_transform null",
         sameRecord(tr([](transform *o) { affine2_to_transform(nullptr, o); }, junk), kId)},
        {"affine2_equal_tol null reads zeros, not the identity", affine2_equal_tol(nullptr, &id2, 0.5) == 0},
        {"affine2_equal_tol null and zeros", [] {
             // A null record is read here as six zeros. That is why the row above fails against
             // the identity, whose entries of 1 exceed the tolerance of 0.5, while this one
             // matches even at tolerance 0.
             affine2 z{};
             return affine2_equal_tol(&z, nullptr, 0) == 1;
         }()},
    };
    for (const Case &c : cases)
        EXPECT_TRUE(c.holds) << c.what;

    double m3[9] = {1, 2, 3, 4, 5, 6, 7, 8, 10}, o3[9];
    multiply_matrix3(m3, nullptr, o3);
    EXPECT_EQ(memcmp(m3, o3, sizeof m3), 0) << "multiply_matrix3 (a, null)";
    // o3 still holds a copy of m3 from the call above; without clearing it, a second call that
    // wrote nothing would pass.
    memset(o3, 0, sizeof o3);
    multiply_matrix3(nullptr, m3, o3);
    EXPECT_EQ(memcmp(m3, o3, sizeof m3), 0) << "multiply_matrix3 (null, b)";
    vect3 v{1, 2, 3}, out{9, 9, 9};
    // A null vector counts as zero, so the result is zero with or without a transform. out is
    // filled with nines before each of the two calls to prove that it was written.
    EXPECT_EQ(rotate_vect(nullptr, nullptr, &out), 0);
    EXPECT_TRUE(out.x == 0 && out.y == 0 && out.z == 0) << "rotate_vect null vector, null transform";
    out = vect3{9, 9, 9};
    rotate_vect(&a, nullptr, &out);
    EXPECT_TRUE(out.x == 0 && out.y == 0 && out.z == 0) << "rotate_vect null vector";
    transform_point(nullptr, &v, &out);
    EXPECT_TRUE(out.x == 1 && out.y == 2 && out.z == 3);
    EXPECT_EQ(vect_x_matrix3(m3, &v, nullptr), 0) << "a null out does nothing";
}

/* relative_transform (from, to) composed with from gives to; the
** conjugate and the mirror against their definitions. */
TEST(TransformAlgebra, RelativeConjugateAndMirrorByDefinition)
{
    std::mt19937_64 rng(31);
    for (int i = 0; i < 50; i++) {
        // from has to be invertible, since rel stands for to times the inverse of from. Nothing
        // inverts to, so it may be any record.
        transform from = xftest::randomInvertible(rng), to = xftest::randomRecord<transform>(rng), rel, back;
        ASSERT_EQ(relative_transform(&from, &to, &rel), 0);
        multiply_transforms(&rel, &from, &back);
        expectNear(back, to, "relative " + std::to_string(i));

        /* The frame form: axes and origins as columns. */
        vect3 x1, y1, z1, o1, x2, y2, z2, o2;
        get_transform_axes(&from, &x1, &y1, &z1, &o1);
        get_transform_axes(&to, &x2, &y2, &z2, &o2);
        transform rel2;
        // The arguments come in pairs, first frame then second, for the origin and each axis.
        // Given the same frames, this form must agree with the record form without a tolerance.
        ASSERT_EQ(relative_transform_axes(&o1, &o2, &x1, &x2, &y1, &y2, &z1, &z2, &rel2), 0);
        EXPECT_TRUE(sameRecord(rel, rel2)) << i;

        /* Scaled rotations invert exactly by their transpose. */
        transform a = xftest::randomRecord<transform>(rng), b = xftest::scaledRotation(rng, i % 2 ? 2.0 : 1.0);
        transform binv, ab, want, got;
        invert_transform(&b, &binv);
        multiply_transforms(&a, &binv, &ab);
        // Builds b a b^-1 in two products: b^-1 takes a point into b's frame, a acts there, and b
        // takes it back.
        multiply_transforms(&b, &ab, &want);
        conjugate_transform(&a, &b, &got);
        expectNear(got, want, "conjugate " + std::to_string(i));

        const transform d = {{1, 0, 0, 0, 1, 0, 0, 0, -1, 0, 0, 0}};
        // d flips z in the local frame, so conjugating it by b gives the mirror in the plane
        // through b's origin spanned by its x and y axes. mirror_transform_xy has to agree with
        // that product without a tolerance.
        conjugate_transform(&d, &b, &want);
        mirror_transform_xy(&b, &got);
        EXPECT_TRUE(sameRecord(got, want)) << i;
        /* The mirror fixes the frame's xy plane and flips its z axis. */
        vect3 bx, by, bz, bo, img;
        get_transform_axes(&b, &bx, &by, &bz, &bo);
        transform_point(&got, &bo, &img);
        EXPECT_NEAR(dist_vect(&img, &bo), 0.0, 1e-12);
        vect3 tip, tipImg;
        // The tip of the z axis, o + z, must land on o - z. This holds for the scaled frames as
        // well, where the axis has length 2.
        add_vect(&bo, &bz, &tip);
        transform_point(&got, &tip, &tipImg);
        vect3 down;
        sub_vect(&bo, &bz, &down);
        EXPECT_NEAR(dist_vect(&tipImg, &down), 0.0, 1e-12) << i;
    }
}

/* d/ds of a(s) b(s) by the product rule, against a central difference of
** products of polynomial paths. */
TEST(TransformAlgebra, ComposedDerivativesFollowTheProductRule)
{
    std::mt19937_64 rng(5);
    transform a0 = xftest::randomRecord<transform>(rng), a1 = xftest::randomRecord<transform>(rng),
              a2 = xftest::randomRecord<transform>(rng), b0 = xftest::randomRecord<transform>(rng),
              b1 = xftest::randomRecord<transform>(rng), b2 = xftest::randomRecord<transform>(rng);
    /* a(s) = a0 + s a1 + s^2 a2, so a'(0) = a1 and a''(0) = 2 a2. */
    auto at = [](const transform &c0, const transform &c1, const transform &c2, double s) {
        transform r;
        for (int k = 0; k < 12; k++)
            r.m[k] = c0.m[k] + s * c1.m[k] + s * s * c2.m[k];
        return r;
    };
    // The routine takes derivatives rather than polynomial coefficients, so a2 and b2 are doubled
    // first. scale_transform scales the translation too, as the path needs in its last three
    // entries.
    transform d2a, d2b;
    scale_transform(&a2, 2.0, &d2a);
    scale_transform(&b2, 2.0, &d2b);
    transform ab, dab, d2ab;
    // The second derivative of the product is a''b + 2 a'b' + a b''; its middle term is the one
    // most easily lost.
    compose_transform_derivs(&a0, &a1, &d2a, &b0, &b1, &d2b, &ab, &dab, &d2ab);
    // A power of two keeps the scaling by h and h^2 and the divisions below exact as long as
    // nothing underflows, so the differences carry little rounding error.
    const double h = 1.0 / 1024;
    // p and q are the two paths at +h, m and n the same paths at -h.
    transform p = at(a0, a1, a2, h), q = at(b0, b1, b2, h), m = at(a0, a1, a2, -h), n = at(b0, b1, b2, -h);
    transform pq, mn, mid;
    multiply_transforms(&p, &q, &pq);
    multiply_transforms(&m, &n, &mn);
    multiply_transforms(&a0, &b0, &mid);
    EXPECT_TRUE(sameRecord(ab, mid));
    for (int k = 0; k < 12; k++) {
        // An entry of the product is a polynomial of degree 4 in s, with coefficients c0 to c4.
        // The first difference gives c1 + c3 h^2 and the second gives 2 c2 + 2 c4 h^2; with h^2
        // near 1e-6, the tolerances leave room for these remainders.
        EXPECT_NEAR(dab.m[k], (pq.m[k] - mn.m[k]) / (2 * h), 1e-3) << k;
        EXPECT_NEAR(d2ab.m[k], (pq.m[k] - 2 * mid.m[k] + mn.m[k]) / (h * h), 1e-2) << k;
    }
    /* Without the second output the first is still written. */
    transform dab2;
    compose_transform_derivs(&a0, &a1, &d2a, &b0, &b1, &d2b, &ab, &dab2, nullptr);
    EXPECT_TRUE(sameRecord(dab, dab2));
}

TEST(TransformAlgebra, EdgeCases)
{
    const double c = std::sqrt(0.5);
    /* A rotation by 45 degrees about z, scaled by 2, moved. */
    const transform rot2 = {{2 * c, -2 * c, 0, 2 * c, 2 * c, 0, 0, 0, 2, 1, 2, 3}};
    // Gives the identity with one entry replaced: 0, 4 and 8 are the diagonal, 9 to 11 the
    // translation.
    auto withEntry = [](int k, double v) {
        transform t = kId;
        t.m[k] = v;
        return t;
    };
    // Stretches just the x axis to length len; the other two stay unit vectors.
    auto axes = [](double len) { return transform{{len, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}}; };
    // Here holds is a function, so a case runs inside the loop at the end. The reference captures
    // are sound because the table and the locals share this scope.
    struct Case {
        const char *what;
        std::function<bool()> holds;
    } cases[] = {
        {"ortho inverse of a rotation scaled by 2: transpose / 2, t' = -(L^T t)/4",
         [&] {
             transform inv;
             if (invert_transform_ortho(&rot2, &inv) != 0)
                 return false;
             // The linear part is L = 2R, so its inverse is R^T / 2, which equals L^T / 4 in terms
             // of the stored entries.
             for (int p = 0; p < 3; p++)
                 for (int q = 0; q < 3; q++)
                     if (std::fabs(inv.m[3 * p + q] - rot2.m[3 * q + p] / 4) > 1e-15)
                         return false;
             // The translation is (1, 2, 3), so the new x is -(sqrt(2) + 2 sqrt(2)) / 4, about
             // -1.061, and the new z is -(2 * 3) / 4 = -1.5.
             double t0 = -(rot2.m[0] * 1 + rot2.m[3] * 2) / 4;
             return std::fabs(inv.m[9] - t0) < 1e-15 && std::fabs(inv.m[11] + 6.0 / 4) < 1e-15;
         }},
        {"ortho inverse with first row (1e-10, 0, 0) fails, out unchanged",
         [] {
             // The two long rows do not rescue the call: the scale is read from the first row,
             // which is too short. out begins as the identity so that any write before the failure
             // would show.
             transform m = {{1e-10, 0, 0, 0, 1e6, 0, 0, 0, 1e6, 5, 5, 5}}, out = kId;
             return invert_transform_ortho(&m, &out) == 3 && sameRecord(out, kId);
         }},
        {"identity accepts an entry off by 1e-9",
         [&] {
             // One diagonal and one translation entry are tried, since both parts must be near the
             // identity. With the next case this places the limit between 1e-9 and 2e-8.
             transform t = withEntry(4, 1 + 1e-9), u = withEntry(10, 1e-9);
             return is_identity_transform(&t) && is_identity_transform(&u);
         }},
        {"identity rejects an entry off by 2e-8",
         [&] {
             // The second offset is negative, so the comparison has to use the size of the
             // difference and not its sign.
             transform t = withEntry(4, 1 + 2e-8), u = withEntry(10, -2e-8);
             return !is_identity_transform(&t) && !is_identity_transform(&u);
         }},
        {"orthonormal accepts length 1.0013",
         [&] {
             // This case and the next bracket the accepted error in an axis length between 0.0013
             // and 0.0015.
             transform t = axes(1.0013);
             return is_orthonormal_transform(&t) == 1;
         }},
        {"orthonormal rejects length 1.0015",
         [&] {
             transform t = axes(1.0015);
             return is_orthonormal_transform(&t) == 0;
         }},
        {"multiply_transform_rot leaves out's translation",
         [&] {
             transform out = withEntry(9, 7);
             multiply_transform_rot(&rot2, &rot2, &out);
             // The product of the two 45 degree turns is a quarter turn scaled by 4, so entry 1 is
             // -4. The translation stays (7, 0, 0) from out, although rot2 has one of its own.
             return out.m[9] == 7 && out.m[10] == 0 && out.m[11] == 0 && std::fabs(out.m[1] + 4) < 1e-15;
         }},
        {"transforms_differ: origins exactly tol apart do not differ",
         [] {
             transform a = kId, b = kId;
             // 0.5 is exact in binary, so the distance equals the tolerance exactly and tests the
             // boundary itself: only a larger distance counts as different.
             b.m[9] = 0.5;
             return transforms_differ(&a, &b, 0.5) == 0 && transforms_differ(&a, &b, 0.4999) == 1;
         }},
        {"transforms_differ: x-axis lengths and axis distances",
         [] {
             transform a = kId, b = kId;
             b.m[0] = 1.25;
             transform c2 = kId;
             // The y axis becomes (0.25, 1, 0). Its length is about 1.031, only 0.031 from 1, so
             // the distance of 0.25 between the axes is what makes the tolerance of 0.2 fail.
             c2.m[1] = 0.25; /* the y axis tilts by 0.25 */
             return transforms_differ(&a, &b, 0.25) == 0 && transforms_differ(&a, &b, 0.125) == 1 &&
                    transforms_differ(&a, &c2, 0.25) == 0 && transforms_differ(&a, &c2, 0.2) == 1;
         }},
        {"handedness",
         [] {
             transform r = kId, l = kId, skew = kId;
             l.m[8] = -1;
             // The y axis leans to (0.5, 1, 0), so the determinant is still 1, yet the frame must
             // not count as right-handed: a positive determinant alone is not enough.
             skew.m[1] = 0.5;
             return is_right_handed_transform(&r) && !is_left_handed_transform(&r) && is_left_handed_transform(&l) &&
                    !is_right_handed_transform(&l) && !is_right_handed_transform(&skew);
         }},
        {"unit_transform_axes normalises, keeps t; a short axis changes nothing",
         [] {
             // In bad the x axis is long enough and the y axis is not. For the record to stay
             // unchanged, the lengths must be checked before the x axis is divided by 2.
             transform t = {{2, 0, 0, 0, 3, 0, 0, 0, 4, 5, 6, 7}}, bad = {{2, 0, 0, 0, 1e-10, 0, 0, 0, 4, 5, 6, 7}};
             transform badCopy = bad;
             return unit_transform_axes(&t) == 0 && sameRecord(t, transform{{1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 6, 7}}) &&
                    unit_transform_axes(&bad) == 3 && sameRecord(bad, badCopy);
         }},
        {"invert_transform of a singular part passes the solver's status",
         [] {
             // The second row is twice the first, so no inverse exists. The status is 1 here,
             // unlike the 3 that the orthogonal inverse returns for a short row.
             transform s = {{1, 2, 3, 2, 4, 6, 0, 0, 1, 0, 0, 0}}, out;
             return invert_transform(&s, &out) == 1;
         }},
        {"multiply_matrix3 is b a",
         [] {
             double a[9] = {1, 2, 0, 0, 1, 0, 0, 0, 1}, b[9] = {1, 0, 0, 3, 1, 0, 0, 0, 1}, o[9];
             multiply_matrix3(a, b, o);
             // b a has second row (3, 3 * 2 + 1) = (3, 7), while a b would begin with 1 + 2 * 3 =
             // 7 at entry 0, so these entries tell the two orders apart.
             return o[0] == 1 && o[1] == 2 && o[3] == 3 && o[4] == 7;
         }},
        {"vect_x_matrix3 is the row vector times M; rotate_vect_m3 M times the column",
         [] {
             double m[9] = {1, 2, 3, 4, 5, 6, 7, 8, 10};
             vect3 v{1, 1, 1}, r, s;
             // With a vector of ones, the first call gives the column sums 12, 15, 19 and the
             // second the row sums 6, 15, 25, so a transposed loop would be noticed.
             vect_x_matrix3(m, &v, &r);
             rotate_vect_m3(m, &v, &s);
             return r.x == 12 && r.y == 15 && r.z == 19 && s.x == 6 && s.y == 15 && s.z == 25;
         }},
        {"points_match_transformed applies the transform within tol",
         [] {
             transform t = kId;
             t.m[9] = 1;
             // The arrays hold x, y, z per point, and the count of 2 means points. The shift of 1
             // in x brings the first onto its reference and leaves the second 0.01 off in z,
             // between the two tolerances. Without the shift both are 1 apart, beyond 0.5.
             double pts[6] = {0, 0, 0, 1, 1, 1}, refs[6] = {1, 0, 0, 2, 1, 1.01};
             return points_match_transformed(pts, refs, 2, &t, 0.02) == 1 &&
                    points_match_transformed(pts, refs, 2, &t, 0.005) == 0 && points_match(pts, refs, 2, 0.5) == 0;
         }},
        {"affine2: (1, 2, 3, 4, 5, 6) maps (1, 1) to (6, 15); as matrix3x2 to (9, 12)",
         [] {
             affine2 a = {{1, 2, 3, 4, 5, 6}};
             matrix3x2 m = {{1, 2, 3, 4, 5, 6}};
             vect2 p{1, 1}, q{1, 1}, v{1, 1};
             // affine2 is two rows of three: x = 1 + 2 + 3 = 6 and y = 4 + 5 + 6 = 15. The same
             // six numbers as a matrix3x2 are three rows of two under a row vector: x = 1 + 3 + 5
             // = 9, y = 2 + 4 + 6 = 12. The vector form leaves out the last row, giving (4, 6).
             transform_point2(&a, &p, &p);
             point2_x_matrix3x2(&m, &q);
             vect2_x_matrix2(&m, &v);
             return p.x == 6 && p.y == 15 && q.x == 9 && q.y == 12 && v.x == 4 && v.y == 6;
         }},
        {"det_affine2 of a reflection is -1",
         [] {
             affine2 r = {{1, 0, 0, 0, -1, 0}};
             return det_affine2(&r) == -1;
         }},
        {"affine2_equal_tol accepts a difference equal to tol",
         [] {
             affine2 p = {{1, 0, 0, 0, 1, 0}}, q = {{1, 0, 0.5, 0, 1, 0}};
             // The records differ by 0.5 in the x translation alone. The last check compares a
             // record with itself at tolerance -1 and still expects 1, which a bare |d| <= tol
             // test would not give.
             return affine2_equal_tol(&p, &q, 0.5) == 1 && affine2_equal_tol(&p, &q, 0.25) == 0 &&
                    affine2_equal_tol(&p, &p, -1) == 1;
         }},
        {"affine2_to_transform places the 2x2 and the translation",
         [] {
             affine2 a = {{1, 2, 3, 4, 5, 6}};
             transform t;
             affine2_to_transform(&a, &t);
             // The translation moves from entries 2 and 5 of the affine2 to 9 and 10 of the
             // transform; z is passed through unchanged.
             return sameRecord(t, transform{{1, 2, 0, 4, 5, 0, 0, 0, 1, 3, 6, 0}});
         }},
    };
    for (const Case &k : cases)
        EXPECT_TRUE(k.holds()) << k.what;
}

/* Construction, access and application, each against the layout: the
** columns are the axis images, the last three entries the origin. */
TEST(TransformAlgebra, ConstructionAccessAndApplication)
{
    // Twelve different values, so an entry read from or written to the wrong place shows up in the
    // checks that follow.
    const transform t = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};
    vect3 x, y, z, o;
    get_transform_axes(&t, &x, &y, &z, &o);
    EXPECT_TRUE(x.x == 1 && x.y == 4 && x.z == 7 && y.x == 2 && z.z == 9 && o.x == 10 && o.z == 12);
    vect3 x2, y2, z2, o2;
    get_transform_axes_all(&t, &x2, &y2, &z2, &o2);
    EXPECT_EQ(memcmp(&x, &x2, sizeof x), 0);
    EXPECT_EQ(memcmp(&o, &o2, sizeof o), 0);
    // A null transform yields the axes and origin of the identity, and a null output pointer is
    // skipped.
    get_transform_axes(nullptr, &x, nullptr, &z, &o);
    EXPECT_TRUE(x.x == 1 && x.y == 0 && z.z == 1 && o.x == 0 && o.y == 0 && o.z == 0);

    transform s = kId;
    vect3 ax{1, 4, 7}, org{10, 11, 12};
    // Null axes leave their columns as they were in s, so y and z stay those of the identity while
    // x fills entries 0, 3 and 6.
    set_transform_axes(&s, &ax, nullptr, nullptr, &org);
    EXPECT_TRUE(sameRecord(s, transform{{1, 0, 0, 4, 1, 0, 7, 0, 1, 10, 11, 12}}));
    clear_transform_translation(&s);
    EXPECT_TRUE(s.m[9] == 0 && s.m[10] == 0 && s.m[11] == 0 && s.m[3] == 4);
    // Rewrites the whole record: the 4 and 7 that the x axis left in the linear part must be gone
    // afterwards.
    translation_transform(&org, &s);
    EXPECT_TRUE(sameRecord(s, transform{{1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 11, 12}}));
    transform c;
    EXPECT_EQ(copy_transform(&t, &c), 0);
    EXPECT_TRUE(sameRecord(c, t));
    transform sc;
    scale_transform(&t, 2, &sc);
    // Entry 11 doubles from 12 to 24, so the factor applies to the translation as well as to the
    // 3x3 part.
    EXPECT_TRUE(sc.m[0] == 2 && sc.m[11] == 24);

    double m3[9], id3[9], s3[9];
    EXPECT_EQ(copy_matrix3(t.m, m3), 0);
    EXPECT_EQ(memcmp(m3, t.m, sizeof m3), 0);
    // A null source again means the identity; scale_matrix3 follows the same rule further down and
    // gives 3 on the diagonal.
    copy_matrix3(nullptr, id3);
    EXPECT_TRUE(id3[0] == 1 && id3[1] == 0 && id3[4] == 1 && id3[8] == 1);
    scale_matrix3(m3, 0.5, s3);
    EXPECT_TRUE(s3[0] == 0.5 && s3[8] == 4.5);
    scale_matrix3(nullptr, 3, s3);
    EXPECT_TRUE(s3[0] == 3 && s3[1] == 0 && s3[4] == 3);

    /* Points: L p + t, in place over an array as one at a time. */
    std::mt19937_64 rng(3);
    std::vector<vect3> pts(50), want(50);
    for (size_t i = 0; i < pts.size(); i++) {
        pts[i] = vect3{xftest::dyadic(rng), xftest::dyadic(rng), xftest::dyadic(rng)};
        // want is filled one point at a time before pts is overwritten. The bytewise comparison
        // below then requires transform_points to give the very same doubles, not just close ones.
        transform_point(&t, &pts[i], &want[i]);
    }
    vect3 p{1, 1, 1}, q;
    // For (1, 1, 1) the result is the row sums plus the translation: 6 + 10, 15 + 11 and 24 + 12.
    // rotate_vect below leaves the translation out and gives 6, 15, 24.
    transform_point(&t, &p, &q);
    EXPECT_TRUE(q.x == 16 && q.y == 26 && q.z == 36);
    transform_points(&t, pts.data(), (int)pts.size());
    EXPECT_EQ(memcmp(pts.data(), want.data(), pts.size() * sizeof(vect3)), 0);
    rotate_vect(&t, &p, &q);
    EXPECT_TRUE(q.x == 6 && q.y == 15 && q.z == 24);
    // Takes the first nine entries of t as a 3x3 matrix with the vector on the left, so the column
    // sums 12, 15, 18 come out.
    vect_x_matrix3_nc(t.m, &p, &q);
    EXPECT_TRUE(q.x == 12 && q.y == 15 && q.z == 18);
    vect_x_matrix3(nullptr, &p, &q);
    EXPECT_TRUE(q.x == 1 && q.y == 1 && q.z == 1);
}

} // namespace
