/*
** Outlines and 2-D boxes: images under transforms and perspective matrices
** against Python evaluating the same corners, the repair and once-only
** report of inverted input, the edge cases, and the two segment-box tests
** against an exact rational clip.
*/
#include "numerics/numoutline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "tests/coretools/coretools_child_testutil.h"
#include "tests/coretools/coretools_trace_testutil.h"
#include "tests/numerics/numerics_testutil.h"
#include "tests/numerics/numxform_testutil.h"

namespace {

using numtest::hex;
using xftest::sameRecord;
using xftest::show;

// Doubles just below 1e9 lie 2^-23, about 1.2e-7, apart, so this literal rounds to the last one
// before 1e9. The empty-outline case below checks exactly that with nextafter.
const double kHuge = 999999999.9999999;

/* Kind 0: transform (12) and outline (6); kind 1: matrix4 (16) and outline.
** The image the routines compute, in their order of operations. */
const char *kImageScript = R"(
def out(vals): print(' '.join(float(v).hex() for v in vals))
for row in rows():
    kind = int(row[0]); n = 12 if kind == 0 else 16
    m = row[1:1+n]; o = row[1+n:]
    lo3, hi3 = o[:3], o[3:]
    persp = kind == 1 and (m[3] != 0 or m[7] != 0 or m[11] != 0)
    if not persp:
        r = [0.0]*6
        for i in range(3):
            l = h = 0.0
            for j in range(3):
                c = m[3*i+j] if kind == 0 else m[4*j+i]
                if c < 0: l += c*hi3[j]; h += c*lo3[j]
                elif c > 0: l += c*lo3[j]; h += c*hi3[j]
            t = m[9+i] if kind == 0 else m[12+i]
            r[i] = l + t; r[3+i] = h + t
        out(r); continue
    imgs = []
    for x in (lo3[0], hi3[0]):
        for y in (lo3[1], hi3[1]):
            for z in (lo3[2], hi3[2]):
                p = [x*m[j] + y*m[4+j] + z*m[8+j] + m[12+j] for j in range(4)]
                w = p[3]
                if abs(w) < 1e-9: w = -1e-9 if w < 0 else 1e-9
                imgs.append((p[0]/w, p[1]/w, p[2]))
    out([min(p[i] for p in imgs) for i in range(3)] + [max(p[i] for p in imgs) for i in range(3)])
)";

// The maximum of each axis is the minimum plus a length of 0 to 4, so no outline comes out
// inverted. The image test relies on this when it expects its inputs to be left untouched.
outline randomOutline(std::mt19937_64 &rng)
{
    std::uniform_real_distribution<double> u(-5, 5), len(0, 4);
    outline o;
    for (int k = 0; k < 3; k++) {
        o.m[k] = u(rng);
        o.m[3 + k] = o.m[k] + len(rng);
    }
    return o;
}

// All rows are built first, so one Python run answers them together. Cases 0 to 39 go through
// transforms and 40 to 119 through matrices, which is why ms is indexed by i - 40 while os and the
// rows use i.
TEST(Outlines, ImagesAgainstTheirCornersInPython)
{
    std::mt19937_64 rng(18104);
    std::uniform_real_distribution<double> u(-2, 2);
    std::vector<std::vector<double>> cases;
    std::vector<transform> ts;
    std::vector<matrix4> ms;
    std::vector<outline> os;
    for (int i = 0; i < 120; i++) {
        // The leading number is the kind the script branches on. It decides whether 12 or 16
        // coefficients come before the six outline values, so a row has 19 or 23 numbers.
        std::vector<double> row{i < 40 ? 0.0 : 1.0};
        if (i < 40) {
            transform t;
            // In every fourth transform, elements 1, 6 and 11 become zero. The first two are
            // coefficients and reach the script's branch that adds nothing for c == 0; element 11
            // is the z translation.
            for (double &x : t.m)
                x = i % 4 == 0 && (&x - t.m) % 5 == 1 ? 0.0 : u(rng); /* some zero coefficients */
            ts.push_back(t);
            row.insert(row.end(), std::begin(t.m), std::end(t.m));
        } else {
            matrix4 m;
            for (double &x : m.m)
                x = u(rng);
            // Only elements 3, 7 and 11 decide whether the script divides. Element 15 keeps its
            // random value in cases 40 to 59, so these also show that an affine matrix is applied
            // without dividing by it.
            if (i < 60)
                m.m[3] = m.m[7] = m.m[11] = 0; /* affine: interval arithmetic */
            else if (i < 70)
                m.m[3] = m.m[7] = 0, m.m[11] = 1, m.m[15] = 0; /* w = z: crosses zero, or touches it */
            ms.push_back(m);
            row.insert(row.end(), std::begin(m.m), std::end(m.m));
        }
        outline o = randomOutline(rng);
        // The extent is moved down to start at z = 0, and the maximum must be changed before the
        // minimum is cleared: -2 to 1 becomes 0 to 3. With w = z, four corners then have w = 0,
        // which the script replaces by +1e-9.
        if (i >= 60 && i < 65) {
            o.m[5] -= o.m[2]; /* a corner exactly at w = 0: +1e-9 */
            o.m[2] = 0;
        }
        os.push_back(o);
        row.insert(row.end(), std::begin(o.m), std::end(o.m));
        cases.push_back(row);
    }
    std::vector<std::string> out = numtest::pythonOver(std::string(numtest::pythonPrelude()) + kImageScript, cases);
    // The loop below reads out[i] for every case, so a short answer has to stop the test here.
    ASSERT_EQ(out.size(), cases.size());
    for (size_t i = 0; i < cases.size(); i++) {
        // The routines get a copy because they may repair the outline passed to them. Comparing
        // src with os[i] afterwards shows that a sound one is left alone.
        outline got, src = os[i];
        if (i < 40)
            transform_outline(&ts[i], &src, &got);
        else
            outline_x_matrix4(&ms[i - 40], &src, &got);
        outline want = xftest::fromWords<outline>(numtest::words(out[i]), 0);
        EXPECT_TRUE(sameRecord(got, want)) << i << " " << show(got) << " / " << out[i];
        EXPECT_TRUE(sameRecord(src, os[i])) << "a sound input is not touched";
        if (i >= 40) {
            // Narrowing the matrix to float changes its values, so the float form can't be held
            // against the Python answer. It is compared with the double form run on the same
            // narrowed values, which must give an identical outline.
            matrix4f f;
            for (int k = 0; k < 16; k++)
                f.m[k] = (float)ms[i - 40].m[k];
            matrix4 widened;
            for (int k = 0; k < 16; k++)
                widened.m[k] = f.m[k];
            outline viaF, viaD;
            // The outline is loaded afresh here, and after the two float checks it serves as both
            // input and output. The in-place result must equal the one computed into a separate
            // record.
            src = os[i];
            outline_x_matrix4f(&f, &src, &viaF);
            outline_x_matrix4(&widened, &src, &viaD);
            EXPECT_TRUE(sameRecord(viaF, viaD)) << i;
            /* The output may be the input. */
            outline_x_matrix4(&ms[i - 40], &src, &src);
            EXPECT_TRUE(sameRecord(src, got)) << i;
        }
    }
}

// Each entry pairs a description with a lambda that builds its own data and returns one verdict.
// The loop at the end runs them all, so one failing entry doesn't hide the others, and the
// description is what the failure prints.
TEST(Outlines, EdgeCases)
{
    const double inf = std::numeric_limits<double>::infinity();
    // The rows give x' = -y, y' = x and z' = z, with the translation in the last three elements.
    // The cases below can be worked out by hand from this.
    const transform rotZ90 = {{0, -1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0}};
    // The list must hold exactly six values, minima first and then maxima, because the copy into
    // w.m isn't bounded by the array.
    auto equal = [](const outline &o, std::initializer_list<double> v) {
        outline w;
        std::copy(v.begin(), v.end(), w.m);
        return sameRecord(o, w);
    };
    struct Case {
        const char *what;
        std::function<bool()> holds;
    } cases[] = {
        {"the empty outline: largest double below 1e9 and its negative",
         [&] {
             outline o;
             // The operands of && run from left to right, so init_outline has filled o before
             // equal and is_outline_empty read it.
             return init_outline(&o) == 0 && equal(o, {kHuge, kHuge, kHuge, -kHuge, -kHuge, -kHuge}) && kHuge < 1e9 &&
                    std::nextafter(kHuge, 2e9) == 1e9 && is_outline_empty(&o);
         }},
        {"transform_outline of the empty outline copies it unchanged",
         [&] {
             outline o, out;
             init_outline(&o);
             transform_outline(&rotZ90, &o, &out);
             outline_x_matrix4(&matrix4_identity, &o, &out);
             return sameRecord(o, out) && equal(o, {kHuge, kHuge, kHuge, -kHuge, -kHuge, -kHuge});
         }},
        {"a 90 degree rotation maps (0,0,0)-(1,2,3) to (-2,0,0)-(0,1,3)",
         [&] {
             // With x' = -y, the y range 0 to 2 becomes -2 to 0, and y' takes over the x range 0
             // to 1. The negative coefficient swaps which end gives the minimum.
             outline o = {{0, 0, 0, 1, 2, 3}}, out;
             transform_outline(&rotZ90, &o, &out);
             return equal(out, {-2, 0, 0, 0, 1, 3});
         }},
        {"an infinite minimum x stays out of outputs whose x coefficient is 0",
         [&] {
             // Zero times infinity is NaN, so a term with a zero coefficient has to be left out,
             // not multiplied. Here x' depends only on y and stays -2 to 0, while y' = x does
             // inherit the infinite minimum.
             outline o = {{-inf, 0, 0, 1, 2, 3}}, out;
             transform_outline(&rotZ90, &o, &out);
             return out.m[0] == -2 && out.m[3] == 0 && out.m[1] == -inf && out.m[2] == 0 && out.m[5] == 3;
         }},
        {"a null matrix copies",
         [&] {
             outline o = {{0, 0, 0, 1, 2, 3}}, out;
             transform_outline(nullptr, &o, &out);
             return sameRecord(o, out);
         }},
        {"outline_x_matrix4 with perspective leaves the depth undivided",
         [&] {
             matrix4 m = matrix4_identity;
             m.m[11] = 1; /* w = z + 1 */
             // At z = 1 the divisor is 2 and at z = 3 it is 4. The smallest x is therefore 1/4 =
             // 0.25 and the largest 2/2 = 1, while z keeps its range of 1 to 3.
             outline o = {{1, 1, 1, 2, 2, 3}}, out;
             outline_x_matrix4(&m, &o, &out);
             return equal(out, {0.25, 0.25, 1, 1, 1, 3});
         }},
        {"intersect_outlines of disjoint outlines returns 100 and leaves the inversion",
         [&] {
             outline a = {{0, 0, 0, 1, 1, 1}}, b = {{2, 0, 0, 3, 1, 1}};
             outline c = {{0.5, 0.5, 0.5, 3, 3, 3}};
             // The copy is taken before the return expression, where the first intersection
             // overwrites a with the inverted x range 2 to 1. The second intersection needs the
             // original outline.
             outline d = a;
             return intersect_outlines(&a, &b) == 100 && a.m[0] == 2 && a.m[3] == 1 &&
                    intersect_outlines(&d, &c) == 0 && equal(d, {0.5, 0.5, 0.5, 1, 1, 1});
         }},
        {"scale_outline_about_center: 1.0000000005 copies, 3 triples each extent",
         [&] {
             // The centre is (0.5, 1, 2) and the half extents are the same numbers. Tripled, they
             // are 1.5, 3 and 6, which gives -1 to 2, -2 to 4 and -4 to 8. A factor only 5e-10
             // away from 1 counts as 1 and leaves the values exactly as they were.
             outline o = {{0, 0, 0, 1, 2, 4}}, out;
             bool ok = scale_outline_about_center(1.0000000005, &o, &out) == 0 && sameRecord(o, out);
             scale_outline_about_center(3, &o, &out);
             outline same = o;
             scale_outline_about_center(3, &same, &same);
             return ok && equal(out, {-1, -2, -4, 2, 4, 8}) && sameRecord(same, out);
         }},
        {"growth by points and outlines",
         [&] {
             // A last argument of 1 starts the outline from the given point or outline, ignoring
             // what it held; 0 grows it. So o becomes (-1,2,3)-(1,5,3), and u, grown by other,
             // reaches down to y = 0 and up to z = 9.
             outline o;
             vect3 p{1, 2, 3}, q{-1, 5, 3};
             add_point_to_outline(&o, &p, 1);
             add_point_to_outline(&o, &q, 0);
             outline other = {{0, 0, 4, 0, 0, 9}}, u = o;
             add_outline_to_outline(&u, &other, 0);
             outline f;
             add_outline_to_outline(&f, &other, 1);
             outline e;
             expand_outline(&o, 1, &e);
             outline z;
             // A null source yields all zeros, not the empty outline.
             copy_outline(nullptr, &z);
             return equal(o, {-1, 2, 3, 1, 5, 3}) && equal(u, {-1, 0, 3, 1, 5, 9}) && sameRecord(f, other) &&
                    equal(e, {-2, 1, 2, 2, 6, 4}) && equal(z, {0, 0, 0, 0, 0, 0});
         }},
        {"overlap and containment tests, touching included",
         [&] {
             // a and b share only the face x = 1. Between a and c the gap is 0.5 in x and 4 in z,
             // so a tolerance of 4 closes both, 0.4 closes neither, and 0.5 is enough once z is
             // ignored. The outline in sticks out of a by 0.5 below and 1 above in z, hence the
             // limits 0.9 and 1.
             outline a = {{0, 0, 0, 1, 1, 1}}, b = {{1, 0, 0, 2, 1, 1}}, c = {{1.5, 0, 5, 2, 1, 6}};
             outline in = {{0.25, 0.25, -0.5, 0.75, 0.75, 2}};
             return outlines_overlap(&a, &b) && !outlines_overlap(&a, &c) && outlines_overlap_tol(&a, &c, 4) &&
                    !outlines_overlap_tol(&a, &c, 0.4) && outlines_xy_overlap_tol(&a, &c, 0.5) &&
                    outline_xy_inside(&in, &a) && !outline_inside_tol(&in, &a, 0.9) && outline_inside_tol(&in, &a, 1);
         }},
        {"is_outline_empty allows an inversion of up to 1e-9",
         [&] {
             outline a = {{0, 0, 1e-9, 1, 1, 0}}, b = {{0, 0, 3e-9, 1, 1, 0}};
             return !is_outline_empty(&a) && is_outline_empty(&b);
         }},
        {"fix_outline swaps the inverted axes only",
         [&] {
             outline o = {{0, 5, 3, 1, 2, 4}};
             fix_outline(&o);
             return equal(o, {0, 2, 3, 1, 5, 4});
         }},
        {"the silhouette of a general view has six points",
         [&] {
             // No axis image has a zero depth component, so no face of the box is seen edge-on and
             // its outline is a hexagon.
             matrix4 m = matrix4_identity;
             const double c = std::sqrt(0.5);
             /* Rows: the axis images, each with a depth component. */
             double rows[9] = {c, 0, c, -0.5, c, 0.5, -0.5, -c, 0.5};
             for (int k = 0; k < 3; k++)
                 for (int j = 0; j < 3; j++)
                     m.m[4 * k + j] = rows[3 * k + j];
             outline o = {{0, 0, 0, 1, 1, 1}};
             double pts[18];
             int n = -1;
             return outline_silhouette(&m, &o, pts, &n) == 0 && n == 6;
         }},
        {"the silhouette under the identity view is the xy rectangle",
         [&] {
             outline o = {{1, 2, 3, 4, 6, 9}};
             // The array has room for six points of three coordinates. It is filled with 7
             // beforehand so that the comparison proves the routine itself writes zeros to the z
             // values and to the two unused points.
             double pts[18];
             for (double &x : pts)
                 x = 7;
             int n = -1;
             outline_silhouette(&matrix4_identity, &o, pts, &n);
             const double want[18] = {1, 6, 0, 4, 6, 0, 4, 2, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0};
             // A byte comparison also tells -0.0 from 0.0, so the zeros have to be positive ones.
             return n == 4 && memcmp(pts, want, sizeof want) == 0;
         }},
        {"the silhouette of a view along one flat axis",
         [&] {
             /* x maps into depth: only the y and z axes are flat, c = 2 -> the y-z rectangle. */
             matrix4 m = matrix4_identity;
             m.m[0] = 0, m.m[2] = 1, m.m[8] = 1, m.m[10] = 0;
             outline o = {{0, 0, 0, 1, 2, 3}};
             double pts[18];
             int n = -1;
             outline_silhouette(&m, &o, pts, &n);
             return n == 4;
         }},
        {"2-D boxes: copy, equality, growth, overlap and scaling",
         [&] {
             // A box holds its minimum x and y, then its maximum x and y. The points (1,2) and
             // (-1,0) give b the same values as e, and growing u by b gives (-1,-3)-(1,2).
             box2 b, z, e = {{-1, 0, 1, 2}};
             copy_box2(nullptr, &z);
             vect2 p{1, 2}, q{-1, 0};
             add_point_to_box2(&b, &p, 1);
             add_point_to_box2(&b, &q, 0);
             box2 u = {{0, -3, 0.5, 0.5}};
             add_box2_to_box2(&u, &b, 0);
             // e has its centre at (0, 1) and half extents of 1, so doubling gives (-2,-1)-(2,3).
             // Of the two boxes on the next line, touch shares only the corner (1, 2) with e and
             // still counts as overlapping, while far starts at x = 1.5, beyond its right side.
             box2 s = e;
             scale_box2_about_center(&s, 2);
             box2 far = {{1.5, 0, 2, 1}}, touch = {{1, 2, 3, 3}};
             return z.m[0] == 0 && z.m[3] == 0 && box2_equal(&b, &e) && sameRecord(u, box2{{-1, -3, 1, 2}}) &&
                    sameRecord(s, box2{{-2, -1, 2, 3}}) && !box2_overlap(&e, &far) && box2_overlap(&e, &touch);
         }},
        {"a segment wholly inside the box, and one from inside to outside",
         [&] {
             // The segment from (1,1) to (2,3) meets no side of the box, so a test that looked
             // only for side crossings would miss it. The other segment leaves through x = 4 and
             // is tried in both directions.
             box2 b = {{0, 0, 4, 4}};
             vect2 a{1, 1}, c{2, 3}, out{9, 1};
             return segment_crosses_box2(&a, &c, &b) && segment_hits_box2(&a, &c, &b) &&
                    segment_crosses_box2(&a, &out, &b) && segment_hits_box2(&a, &out, &b) &&
                    segment_crosses_box2(&out, &a, &b) && segment_hits_box2(&out, &a, &b);
         }},
    };
    for (const Case &k : cases)
        EXPECT_TRUE(k.holds()) << k.what;
}

/* Both mapping routines report their first inverted input, each once per
** process, and repair the caller's record every time. */
TEST(Outlines, InversionReportedOncePerProcess)
{
    // The once-only state lives as long as the process, so any earlier call with inverted input
    // would have used up the report. The first lambda produces the text in a new process and the
    // second builds the text expected from it.
    coretest::expectFromFreshProcess(
        [] {
            coretest::TraceCapture::path();
            coretest::TraceCapture capture;
            dbg_enable_reporters(1);
            set_run_mode(1);
            std::string text;
            // Only the z range is inverted, 3 to 1, so the repaired record differs from this one
            // just in having 1 to 3 there.
            const outline bad = {{0, 0, 3, 1, 2, 1}};
            // The record is reset to bad before each call because the call before it has repaired
            // it. Round one must carry a report from each routine; round two must show the same
            // repairs with nothing captured.
            for (int round = 0; round < 2; round++) {
                outline o = bad, out;
                transform_outline(nullptr, &o, &out);
                text += capture.take() + "|" + show(o) + "|" + show(out) + "\n";
                o = bad;
                outline_x_matrix4(nullptr, &o, &out);
                text += capture.take() + "|" + show(o) + "\n";
            }
            /* check_outline reports through the caller's flag. */
            outline o = {{-1.5, 0.1, 7, 1e10, 2, -7}};
            // The flag starts at 1, which permits a report. The first call writes it and clears
            // the flag to 0, so the second call adds nothing although the outline is passed again.
            int flag = 1;
            check_outline(&o, "caller", &flag);
            text += capture.take() + std::to_string(flag);
            check_outline(&o, "caller", &flag);
            text += capture.take() + "\n";
            return text;
        },
        [] {
            const std::string fixed = show(outline{{0, 0, 1, 1, 2, 3}});
            // Both routines print the same two lines after their own heading, the minima and then
            // the maxima as they stood before the repair, so z still reads 3 and 1.
            const std::string notes = ":  outline[0]:              0              0              3 (ORDER_DEBUG)\n"
                                      ":  outline[1]:              1              2              1 (ORDER_DEBUG)\n";
            return "transform_outline:  incoming outline has an inversion (ORDER_DEBUG)\n" + notes + "|" + fixed + "|" +
                   fixed + "\n" + "outline_x_matrix4:  incoming outline has an inversion (ORDER_DEBUG)\n" + notes +
                   "|" + fixed + "\n" + "|" + fixed + "|" + fixed + "\n" + "|" + fixed + "\n" +
                   "caller:  incoming outline has an inversion (ORDER_DEBUG)\n"
                   ":  outline[0]:           -1.5            0.1              7 (ORDER_DEBUG)\n"
                   ":  outline[1]:          1e+10              2             -7 (ORDER_DEBUG)\n"
                   "0\n";
        }());
}

/* Python's exact clip: 1 or 0 when the answer is the same for the box
** grown and shrunk by 1e-6, else "touch". */
const char *kClipScript = R"(
def meets(p0, p1, lo, hi):
    t0, t1 = Fraction(0), Fraction(1)
    for k in range(2):
        d = p1[k] - p0[k]
        if d == 0:
            if p0[k] < lo[k] or p0[k] > hi[k]: return 0
            continue
        a, b = (lo[k] - p0[k]) / d, (hi[k] - p0[k]) / d
        if a > b: a, b = b, a
        t0, t1 = max(t0, a), min(t1, b)
        if t0 > t1: return 0
    return 1
e = Fraction(1, 10**6)
for row in rows():
    v = [Fraction(x) for x in row]
    p0, p1, lo, hi = v[0:2], v[2:4], v[4:6], v[6:8]
    r = [meets(p0, p1, [l - g for l in lo], [h + g for h in hi]) for g in (0, e, -e)]
    print(r[0] if r[0] == r[1] == r[2] else 'touch')
)";

TEST(Boxes2, SegmentTestsAgreeWithAnExactClip)
{
    std::mt19937_64 rng(2925);
    std::uniform_real_distribution<double> u(-4, 4);
    std::vector<std::vector<double>> cases;
    for (int i = 0; i < 2000; i++) {
        // Two random corners are halved and shifted by the same offset, which keeps the box within
        // -4 to 4 and its minimum below its maximum. The row holds the two segment ends, then the
        // box minimum and maximum, the order in which the script slices it.
        double x0 = u(rng), y0 = u(rng), x1 = u(rng), y1 = u(rng);
        double bx = u(rng) / 2, by = u(rng) / 2;
        std::vector<double> row{u(rng),
                                u(rng),
                                u(rng),
                                u(rng),
                                std::fmin(x0, x1) / 2 + bx,
                                std::fmin(y0, y1) / 2 + by,
                                std::fmax(x0, x1) / 2 + bx,
                                std::fmax(y0, y1) / 2 + by};
        // Equal coordinates give d == 0 in the script, where the segment is tested against the
        // slab directly because there is nothing to divide by.
        if (i % 10 == 0)
            row[3] = row[1]; /* horizontal segments */
        if (i % 10 == 1)
            row[2] = row[0]; /* vertical ones */
        cases.push_back(row);
    }
    std::vector<std::string> out = numtest::pythonOver(std::string(numtest::pythonPrelude()) + kClipScript, cases);
    ASSERT_EQ(out.size(), cases.size());
    int decided = 0, meeting = 0;
    for (size_t i = 0; i < cases.size(); i++) {
        // Cases whose answer changes within 1e-6 depend on rounding and have no fixed expectation.
        // They must be skipped before std::stoi, which throws on the word.
        if (out[i] == "touch")
            continue;
        const auto &r = cases[i];
        vect2 p0{r[0], r[1]}, p1{r[2], r[3]};
        box2 b = {{r[4], r[5], r[6], r[7]}};
        int want = std::stoi(out[i]);
        EXPECT_EQ(segment_crosses_box2(&p0, &p1, &b), want) << i;
        // Swapping the ends must not change the answer, so the second routine is run both ways
        // against the same expected value.
        EXPECT_EQ(segment_hits_box2(&p0, &p1, &b), want) << i;
        EXPECT_EQ(segment_hits_box2(&p1, &p0, &b), want) << i << " reversed";
        decided++;
        meeting += want;
    }
    // These limits guard the sample itself: fewer than 100 of the 2000 cases may be undecided, and
    // more than 300 each must meet and miss the box. A routine that gave one constant answer would
    // then fail many cases.
    EXPECT_GT(decided, 1900);
    EXPECT_GT(meeting, 300);
    EXPECT_LT(meeting, decided - 300);
}

} // namespace
