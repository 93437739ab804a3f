/*
** Plane and line constructions against exact rational solutions in Python,
** the triangle angle against the law of cosines, the edge cases as one
** table, unit vectors' derivatives against central differences, and the
** picks, faces and offsets on small placed examples.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "numerics/numaxisrot.h"
#include "numerics/numconstruct.h"
#include "numerics/numviewrot.h"
#include "tests/numerics/numerics_testutil.h"
#include "tests/numerics/numgeom_testutil.h"

namespace {

using geomtest::expectVectNear;
using geomtest::kPi;
using geomtest::randomVect;

/* Each row: six integer vectors v0..v5. Each answer: the foot of v4 on the
** planes (v0, v1), (v2, v3); the point of the planes (v0, v1), (v2, v3),
** (v4, v5); the point of the common line of the planes (v1, v0) and (v3, v2)
** nearest the origin; the foot on the line (v0, v1) of the common
** perpendicular with the line (v2, v3). "-" for none. */
const char *kExactPlanes = R"(
def solve(rows, rhs):
    a = [[Fraction(x) for x in r] + [Fraction(b)] for r, b in zip(rows, rhs)]
    for c in range(3):
        p = next((r for r in range(c, 3) if a[r][c] != 0), None)
        if p is None: return None
        a[c], a[p] = a[p], a[c]
        for r in range(3):
            if r != c:
                f = a[r][c] / a[c][c]
                a[r] = [x - f * y for x, y in zip(a[r], a[c])]
    return [a[i][3] / a[i][i] for i in range(3)]
def show(x): return '- - -' if x is None else ' '.join(float(c).hex() for c in x)
for row in rows():
    v = [tuple(int(c) for c in row[3*i:3*i+3]) for i in range(6)]
    n12 = cross(v[0], v[2])
    foot = solve([v[0], v[2], n12], [dot(v[0], v[1]), dot(v[2], v[3]), dot(n12, v[4])])
    three = solve([v[0], v[2], v[4]], [dot(v[0], v[1]), dot(v[2], v[3]), dot(v[4], v[5])])
    line = solve([v[0], v[2], n12], [dot(v[0], v[1]), dot(v[2], v[3]), 0])
    c = cross(v[1], v[3]); cc = dot(c, c)
    if cc == 0: perp = None
    else:
        w = tuple(q - p for p, q in zip(v[0], v[2]))
        s = Fraction(dot(cross(w, v[3]), c), cc)
        perp = [v[0][i] + s * v[1][i] for i in range(3)]
    print(show(foot), show(three), show(line), show(perp))
)";

// Each row's six vectors feed all four routines, and Python solves the same row in fractions, so
// the expected values carry no rounding until they are turned into floats for printing. Routine r
// owns got[r], st[r] and words 3r to 3r+2 of the Python line, so the calls and the script's print
// must keep the same order.
TEST(Constructions, PlanesAndLinesAgainstExactSolutions)
{
    std::mt19937_64 rng(18142);
    // Small integers are exact both as doubles and as Python ints, so the two sides start from
    // identical input. The narrow range also makes zero vectors and dependent normals turn up by
    // chance.
    std::uniform_int_distribution<int> small(-4, 4);
    std::vector<std::vector<double>> cases;
    for (int n = 0; n < 400; n++) {
        std::vector<double> row(18);
        for (double &x : row)
            x = small(rng);
        // v2 becomes -2 times v0, for example (1, -3, 0) gives (-2, 6, 0). With v0 and v2 as plane
        // normals, the first three routines have no solution in these 40 rows.
        if (n % 10 == 0) /* parallel planes and lines now and then */
            for (int k = 0; k < 3; k++)
                row[6 + k] = -2 * row[k];
        cases.push_back(row);
    }
    std::vector<std::vector<double>> want;
    // The script uses rows, dot, cross and Fraction without defining them, so the prelude has to
    // come before it.
    std::vector<std::string> lines = numtest::pythonOver(std::string(numtest::pythonPrelude()) + kExactPlanes, cases);
    ASSERT_EQ(lines.size(), cases.size());
    // Counts the rows with a solution for each routine, checked after the loop.
    int solved[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < cases.size(); i++) {
        std::vector<std::string> w = numtest::words(lines[i]);
        // A missing answer prints as three dashes, which keeps every answer three words wide and
        // the 3 * r indexing valid.
        ASSERT_EQ(w.size(), 12u);
        vect3 v[6];
        for (int k = 0; k < 6; k++)
            v[k] = vect3{cases[i][3 * k], cases[i][3 * k + 1], cases[i][3 * k + 2]};
        // The argument orders differ: plane_plane_foot and three_planes_point take each plane as
        // normal then point, plane_plane_line as point then normal, hence its swapped pairs. In
        // the last call v0 and v2 are points and v1 and v3 are directions.
        vect3 got[4], dir;
        const int st[4] = {
            plane_plane_foot(&v[4], &v[0], &v[1], &v[2], &v[3], &got[0]),
            three_planes_point(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &got[1]),
            plane_plane_line(&v[1], &v[0], &v[3], &v[2], &got[2], &dir),
            common_perpendicular_foot(&v[0], &v[1], &v[2], &v[3], &got[3]),
        };
        // Status expected from each routine when the exact solution does not exist, in call order.
        const int fail[4] = {1, 1, 18, 18};
        for (int r = 0; r < 4; r++) {
            std::string what = "case " + std::to_string(i) + " routine " + std::to_string(r);
            // Testing one word is enough, since dashes come in threes. The routine must then
            // report its own failure code, and its output is not compared.
            if (w[3 * r] == "-") {
                EXPECT_EQ(st[r], fail[r]) << what;
                continue;
            }
            ASSERT_EQ(st[r], 0) << what;
            solved[r]++;
            const double e[3] = {numtest::unhex(w[3 * r]), numtest::unhex(w[3 * r + 1]), numtest::unhex(w[3 * r + 2])};
            const double g[3] = {got[r].x, got[r].y, got[r].z};
            // The tolerance is absolute for values up to 1 and relative above, because nearly
            // dependent planes can meet far from the origin.
            for (int k = 0; k < 3; k++)
                EXPECT_NEAR(g[k], e[k], 1e-11 * std::max(1.0, std::fabs(e[k]))) << what;
        }
        // The line lies in both planes, so its direction must be parallel to the cross product of
        // the normals, in either sense. With normals (1,0,0) and (0,2,0) the product is (0,0,2),
        // and a unit direction (0,0,1) or (0,0,-1) gives an absolute dot product of 2, equal to
        // its length.
        if (st[2] == 0) {
            vect3 c;
            cross_vect(&v[0], &v[2], &c);
            EXPECT_NEAR(len_vect(&dir), 1.0, 1e-15);
            EXPECT_NEAR(std::fabs(dot_vect(&dir, &c)), len_vect(&c), 1e-12 * len_vect(&c));
        }
    }
    // Keeps the test from passing with most rows in the no-solution branch. The forced parallel
    // rows leave at most 360 solvable ones for the first three routines.
    for (int r = 0; r < 4; r++)
        EXPECT_GT(solved[r], 300) << r;
}

// The routine takes two sides and the angle between them and returns the angle opposite the second
// side. For sides 1 and 2 with 60 degrees between, the third side squared is 1 + 4 - 2 = 3, and
// the cosine is proportional to 1 + 3 - 4 = 0, so the answer is 90 degrees.
TEST(Constructions, TriangleAngleAgainstTheLawOfCosines)
{
    std::mt19937_64 rng(5236);
    std::uniform_real_distribution<double> side(0.1, 10), angle(0.0, kPi);
    std::vector<std::vector<double>> cases;
    while (cases.size() < 500) {
        double g = angle(rng);
        // Angles close to a right angle are redrawn, so the loop runs until 500 are accepted. The
        // right angle itself is a row of the table in EdgeCases.
        if (std::fabs(g - kPi / 2) > 1e-3)
            cases.push_back({side(rng), side(rng), g});
    }
    std::vector<std::string> out = numtest::pythonOver(std::string(numtest::pythonPrelude()) + R"(
for a, b, g in rows():
    c = math.sqrt(a*a + b*b - 2*a*b*math.cos(g))
    print(math.acos((a*a + c*c - b*b) / (2*a*c)).hex())
)",
                                                       cases);
    ASSERT_EQ(out.size(), cases.size());
    for (size_t i = 0; i < cases.size(); i++) {
        double beta = -1;
        ASSERT_EQ(triangle_opposite_angle(cases[i][0], cases[i][1], cases[i][2], &beta), 0);
        // The bound is loose because of the reference: near 0 and pi, acos turns a rounding error
        // of 1e-16 in its argument into about 1e-8 in the angle.
        EXPECT_NEAR(beta, numtest::unhex(out[i]), 1e-7) << cases[i][0] << " " << cases[i][1] << " " << cases[i][2];
    }
}

// Each case is a separate lambda, so a failing ASSERT leaves that lambda alone and the later cases
// still run. The trace adds the case's name to any failure.
TEST(Constructions, EdgeCases)
{
    struct Case {
        const char *what;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"triangle angles",
         [] {
             struct T {
                 double a, b, g;
                 int st;
                 double beta;
             };
             // Angles 0 and pi flatten the triangle: sides 1, 2 at angle 0 leave a third side of 1
             // and a cosine of (1 + 1 - 4) / 2 = -1, hence pi. Equal sides at angle 0 leave no
             // third side, and pi / 2 is the agreed answer. Angles outside 0 to pi and zero sides
             // give 26 with beta still at -1.
             const T table[] = {
                 {1, 2, kPi / 2, 0, std::asin(2 / std::sqrt(5.0))},
                 {1, 2, kPi / 3, 0, kPi / 2},
                 {1, 1, 0, 0, kPi / 2},
                 {1, 2, 0, 0, kPi},
                 {2, 1, 0, 0, 0},
                 {1, 2, kPi, 0, 0},
                 {1, 2, -0.1, 26, -1},
                 {1, 2, 3.2, 26, -1},
                 {0, 2, 1, 26, -1},
                 {1, 0, 1, 26, -1},
             };
             for (const T &t : table) {
                 double beta = -1;
                 EXPECT_EQ(triangle_opposite_angle(t.a, t.b, t.g, &beta), t.st) << t.a << " " << t.b << " " << t.g;
                 EXPECT_NEAR(beta, t.beta, 1e-15) << t.a << " " << t.b << " " << t.g;
             }
         }},
        {"line at 0.001 rad to a plane is parallel, at 0.002 it meets",
         [] {
             // The plane is z = 1 and both lines start at the origin, so the angle between line
             // and plane is the one put into the direction.
             const vect3 p{0, 0, 1}, n{0, 0, 1}, q{0, 0, 0};
             vect3 out{7, 7, 7};
             const vect3 d1{std::cos(0.001), 0, std::sin(0.001)}, d2{std::cos(0.002), 0, std::sin(0.002)};
             EXPECT_EQ(line_plane_intersect(&p, &n, &q, &d1, &out), 18);
             // A rejected line must leave the caller's point untouched.
             expectVectNear(out, vect3{7, 7, 7}, 0);
             ASSERT_EQ(line_plane_intersect(&p, &n, &q, &d2, &out), 0);
             EXPECT_NEAR(out.z, 1.0, 1e-12);
             // The line climbs 1 in z while moving 1 / tan(0.002), about 500, in x.
             EXPECT_NEAR(out.x, 1 / std::tan(0.002), 1e-9);
         }},
        {"x axis against the unit cylinder about z",
         [] {
             const vect3 o{0, 0, 0}, x{1, 0, 0}, z{0, 0, 1}, on{1, 0, 5}, off{2, 0, 0}, y1{0, 1, 0};
             double roots[2] = {9, 9};
             ASSERT_EQ(line_cylinder_intersect(&o, &x, &o, &z, 1.0, 1e-9, roots), 2);
             // The order of the two roots is not part of the contract, so they are compared as
             // smallest and largest.
             EXPECT_EQ(std::min(roots[0], roots[1]), -1.0);
             EXPECT_EQ(std::max(roots[0], roots[1]), 1.0);
             const vect3 x2{2, 0, 0}; /* parameters along d as given */
             ASSERT_EQ(line_cylinder_intersect(&o, &x2, &o, &z, 1.0, 1e-9, roots), 2);
             EXPECT_EQ(std::max(roots[0], roots[1]), 0.5);
             // Lines parallel to the axis have no separate crossings: one outside the cylinder
             // gives 0, one lying in its surface gives 5. That code is not a root count, so
             // callers must not loop up to the returned value.
             EXPECT_EQ(line_cylinder_intersect(&off, &z, &o, &z, 1.0, 1e-9, roots), 0);
             EXPECT_EQ(line_cylinder_intersect(&on, &z, &o, &z, 1.0, 1e-9, roots), 5);
             // The line y = 1 touches the cylinder at its own starting point. One contact is
             // reported, yet both entries of roots are filled with it.
             ASSERT_EQ(line_cylinder_intersect(&y1, &x, &o, &z, 1.0, 1e-9, roots), 1);
             EXPECT_EQ(roots[0], 0.0);
             EXPECT_EQ(roots[1], 0.0);
             const vect3 zero{0, 0, 0};
             // A zero axis or a zero direction gives the same 0 as a miss.
             EXPECT_EQ(line_cylinder_intersect(&o, &x, &o, &zero, 1.0, 1e-9, roots), 0);
             EXPECT_EQ(line_cylinder_intersect(&o, &zero, &o, &z, 1.0, 1e-9, roots), 0);
         }},
        {"angle of a plane vector",
         [] {
             struct A {
                 vect2 v;
                 int st;
                 double angle;
             };
             // Angles run counterclockwise from x and are not negative, so (0, -1) gives 3 pi / 2
             // and not -pi / 2. A vector too short to have a direction, here about 1.4e-10 long,
             // gives 26 and overwrites the angle with 0.
             const A table[] = {{{0, -1}, 0, 3 * kPi / 2}, {{1, 0}, 0, 0},  {{-1, 0}, 0, kPi},
                                {{1, 1}, 0, kPi / 4},      {{0, 0}, 26, 0}, {{1e-10, -1e-10}, 26, 0}};
             for (const A &a : table) {
                 double got = 5;
                 EXPECT_EQ(angle_of_vect2(&a.v, &got), a.st);
                 EXPECT_NEAR(got, a.angle, 1e-15);
             }
         }},
        {"dihedral angles and offsets of placed faces",
         [] {
             transform id, up, turned;
             copy_transform(nullptr, &id);
             const vect3 o1{1, 2, 3}, y{0, 1, 0};
             copy_transform(nullptr, &up);
             set_transform_axes(&up, nullptr, nullptr, nullptr, &o1);
             rotation_frame(nullptr, &y, 1, 0, &turned); /* z onto x */
             const transform *faces[2] = {&id, &up};
             // Each pair places the two faces in turn, on top of the faces' own transforms. The
             // second face already sits at z = 3, so lifted raises it a second time.
             const transform flat[2] = {id, id}, lifted[2] = {id, up}, bent[2] = {id, turned};
             const int same[2] = {1, 1}, flipped[2] = {-1, 1};
             double angle = 0, offset = 0;
             // Parallel faces give pi, also when the first one's sense is reversed. Turning the
             // second by a quarter gives pi / 2.
             faces_dihedral_angle(faces, same, flat, &angle);
             EXPECT_EQ(angle, kPi);
             faces_dihedral_angle(faces, flipped, flat, &angle);
             EXPECT_EQ(angle, kPi);
             faces_dihedral_angle(faces, same, bent, &angle);
             EXPECT_NEAR(angle, kPi / 2, 1e-15);
             // The offset is signed along the first face's normal: 3 for the second face's own
             // height, -3 once the first sense is flipped, and 3 + 3 = 6 when its placement lifts
             // it too.
             faces_offset(faces, same, flat, &offset);
             EXPECT_EQ(offset, 3);
             faces_offset(faces, flipped, flat, &offset);
             EXPECT_EQ(offset, -3);
             faces_offset(faces, same, lifted, &offset);
             EXPECT_EQ(offset, 6);
         }},
        {"offsets and plane coordinates",
         [] {
             const vect3 p{1, 2, 3}, dir{0, 0, 2}, a{1, 0, 0}, b{0, 0, 1};
             vect3 out;
             // The direction is not normalized: 0.5 times (0, 0, 2) moves the point by 1, from z =
             // 3 to 4.
             offset_point(&p, 0.5, &dir, &out);
             expectVectNear(out, vect3{1, 2, 4}, 0);
             // With a zero flag the direction is ignored and the point moves along x, or along y
             // in the sibling routine. The nonzero flags 1 and 2 both select the direction.
             offset_point_or_x(0, &dir, 0.5, &p, &out);
             expectVectNear(out, vect3{1.5, 2, 3}, 0);
             offset_point_or_x(1, &dir, 0.5, &p, &out);
             expectVectNear(out, vect3{1, 2, 4}, 0);
             offset_point_or_y(0, &dir, 0.5, &p, &out);
             expectVectNear(out, vect3{1, 2.5, 3}, 0);
             offset_point_or_y(2, &dir, 0.5, &p, &out);
             expectVectNear(out, vect3{1, 2, 4}, 0);
             const double uv[3] = {2, 5, 7};
             // With the flag set, the point is 2a + 5b and the third number is ignored. With 0 the
             // three numbers are copied as they are.
             plane_point_from_uv(uv, 1, &a, &b, &out);
             expectVectNear(out, vect3{2, 0, 5}, 0);
             plane_point_from_uv(uv, 0, &a, &b, &out);
             expectVectNear(out, vect3{2, 5, 7}, 0);
             const double a2[2] = {1, 1}, b2[2] = {0, -1};
             // The flagged form writes x and y alone, as dot products with a2 and b2: 1 + 2 = 3
             // and -2. The 9 shows that z is kept.
             out = vect3{0, 0, 9};
             plane_uv_from_point(&p, 1, a2, b2, &out);
             expectVectNear(out, vect3{3, -2, 9}, 0);
             plane_uv_from_point(&p, 0, a2, b2, &out);
             expectVectNear(out, p, 0);
         }},
        {"line parameters and the frame plane",
         [] {
             const vect3 o{0, 0, 0}, x{3, 0, 0}, p2{5, 0, 1}, y{0, -2, 0};
             double s = 9, t = 9;
             // The lines are skew, one unit apart in z, and the parameters belong to their closest
             // points. They are lengths along the normalized directions: x = 5 gives s = 5,
             // although the direction is 3 long.
             ASSERT_EQ(line_line_params(&o, &x, &p2, &y, &s, &t), 0);
             EXPECT_EQ(s, 5);
             EXPECT_EQ(t, 0);
             // The directions differ by about 0.005 rad, whose squared sine of 2.5e-5 lies between
             // the two bounds. The last argument thus decides whether they count as parallel.
             const vect3 x2{1, 5e-3, 0}, far{0, 1, 0};
             s = t = 9;
             EXPECT_EQ(line_line_params(&o, &x, &far, &x, &s, &t), 1);
             EXPECT_EQ(line_line_params_tol(&o, &x, &far, &x2, &s, &t, 0), 1); /* within 1e-4 */
             EXPECT_EQ(s, 9);
             EXPECT_EQ(line_line_params_tol(&o, &x, &far, &x2, &s, &t, 1), 0); /* not within 1.96e-6 */
             const vect3 zero{0, 0, 0};
             // A zero direction is reported as parallel.
             EXPECT_EQ(line_line_params(&o, &zero, &p2, &y, &s, &t), 1);

             transform f;
             copy_transform(nullptr, &f);
             // The axes are deliberately not unit length, to show what gets scaled. The hit (2, 5,
             // 1) is (1, 4, 0) from the origin of the frame, and its dot products with the axes
             // are 8 and -1. The distance is likewise 6 * 3 = 18.
             const vect3 fx{0, 2, 0}, fy{-1, 0, 0}, fz{0, 0, 3}, fo{1, 1, 1}, l0{2, 5, 7}, d{0, 0, -2};
             set_transform_axes(&f, &fx, &fy, &fz, &fo);
             vect3 hit;
             double uv[2], tt;
             // Here 1 means a hit and 0 a line too close to parallel, the reverse of
             // line_line_params.
             ASSERT_EQ(line_frame_plane_intersect(&f, &l0, &d, &hit, uv, &tt), 1);
             expectVectNear(hit, vect3{2, 5, 1}, 0);
             EXPECT_EQ(tt, 3);
             EXPECT_EQ(uv[0], 8);
             EXPECT_EQ(uv[1], -1);
             EXPECT_EQ(line_frame_plane_intersect(&f, &l0, &d, &hit, nullptr, nullptr), 1);
             const vect3 flat{1, 1, 1e-7};
             EXPECT_EQ(line_frame_plane_intersect(&f, &l0, &flat, &hit, uv, &tt), 0);
             EXPECT_EQ(point_frame_plane_distance(&l0, &f), 18);
             // Without a frame the plane is z = 0, so the distance is the point's z.
             EXPECT_EQ(point_frame_plane_distance(&l0, nullptr), 7);
         }},
        {"parallel test with the fine bound",
         [] {
             const vect3 a{1, 0, 0}, b{-2, 0, 0}, c{1, 2e-3, 0}, d{1, 1e-4, 0};
             // The result carries the sense: 1 for the same direction, -1 for opposite, 0 for not
             // parallel.
             EXPECT_EQ(vects_parallel_fine(&a, &b), -1);
             EXPECT_EQ(vects_parallel_fine(&a, &c), 0);
             EXPECT_EQ(vects_parallel_fine(&a, &d), 1);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.check();
    }
}

TEST(Constructions, UnitVectorDerivativesMatchCentralDifferences)
{
    std::mt19937_64 rng(9);
    // The central difference has a truncation error of order h squared and a rounding error of
    // about 1e-16 / h = 1e-10, which leaves room under the 1e-8 bound.
    const double h = 1e-6;
    for (int n = 0; n < 100; n++) {
        vect3 a = randomVect(rng, -2, 2), b = randomVect(rng, -2, 2), c = randomVect(rng, -2, 2);
        /* n(s) = a + s b + s^2 c at s = 0.3, and two derivative directions. */
        auto at = [&](double s) {
            vect3 v;
            lin_comb_vect(1.0, &a, s, &b, &v);
            lin_comb_vect(1.0, &v, s * s, &c, &v);
            return v;
        };
        const double s = 0.3;
        vect3 nv = at(s), dn[2], unit, dunit[2], single;
        // The first derivative of the path is b + 2 s c. The second entry is c itself, an
        // independent direction, not the path's second derivative.
        lin_comb_vect(1.0, &b, 2 * s, &c, &dn[0]);
        dn[1] = c;
        ASSERT_EQ(unit_vect_with_derivs(&nv, 2, dn, &unit, dunit), 0);
        ASSERT_EQ(unit_vect_with_deriv(&nv, &dn[0], nullptr, &single), 0);
        // Zero tolerance: the single-derivative form must agree exactly with the general one, also
        // when the unit vector is not asked for.
        expectVectNear(single, dunit[0], 0);
        vect3 np = at(s + h), nm = at(s - h), up, um, diff;
        unit_vect(&np, &up);
        unit_vect(&nm, &um);
        sub_vect(&up, &um, &diff);
        scale_vect(1 / (2 * h), &diff, &diff);
        expectVectNear(dunit[0], diff, 1e-8, "along the path");
        /* Along c alone: n + e c. */
        vect3 ep, em;
        lin_comb_vect(1.0, &nv, h, &c, &ep);
        lin_comb_vect(1.0, &nv, -h, &c, &em);
        unit_vect(&ep, &up);
        unit_vect(&em, &um);
        sub_vect(&up, &um, &diff);
        scale_vect(1 / (2 * h), &diff, &diff);
        expectVectNear(dunit[1], diff, 1e-8, "along c");
    }
    const vect3 zero{0, 0, 0}, dn{1, 2, 3};
    vect3 unit{5, 5, 5}, dunit{5, 5, 5};
    // A zero vector has no direction, so status 3 comes with both outputs cleared from their 5s.
    // Null outputs are accepted on this path too.
    EXPECT_EQ(unit_vect_with_deriv(&zero, &dn, &unit, &dunit), 3);
    expectVectNear(unit, zero, 0);
    expectVectNear(dunit, zero, 0);
    EXPECT_EQ(unit_vect_with_deriv(&zero, &dn, nullptr, nullptr), 3);
}

TEST(Constructions, RotationAboutAxisCarriesUOntoV)
{
    std::mt19937_64 rng(4);
    for (int n = 0; n < 200; n++) {
        vect3 axis = randomVect(rng, -1, 1), u, v, k;
        double a1 = std::uniform_real_distribution<double>(-kPi, kPi)(rng);
        double a2 = std::uniform_real_distribution<double>(-kPi, kPi)(rng);
        // Both u and v are turned from the same unit vector perpendicular to the axis, so they
        // have equal length and lie in one plane across it. A rotation about the axis by a2 - a1
        // therefore carries u exactly onto v.
        perp_vect(&axis, &k);
        unit_vect(&k, &k);
        rotate_vector_about_axis(a1, &axis, &k, &u);
        rotate_vector_about_axis(a2, &axis, &k, &v);
        matrix3 r;
        ASSERT_EQ(rotation_about_axis_to(&u, &v, &axis, r), 0);
        vect3 img;
        rotate_vect_m3(r, &u, &img);
        expectVectNear(img, v, 1e-12);
    }
}

TEST(Constructions, PickPointOnPlane)
{
    double out[2] = {0, 0};
    // With neither view nor plane given, the pick comes back unchanged.
    ASSERT_EQ(pick_point_on_plane(3, -4, nullptr, nullptr, out), 0);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[1], -4);
    /* A turned view and a placed plane: the pick lies on the view ray. */
    const vect3 axis{1, 2, 0.5}, fx{1, 0, 0}, fy{0, 0.6, 0.8}, fz{0, -0.8, 0.6}, fo{2, -1, 3};
    matrix4 view;
    rotation_matrix4(0.4, &axis, &view);
    view.m[12] = 5, view.m[13] = -2, view.m[14] = 1;
    transform f;
    copy_transform(nullptr, &f);
    set_transform_axes(&f, &fx, &fy, &fz, &fo);
    ASSERT_EQ(pick_point_on_plane(0.5, 1.5, &view, &f, out), 0);
    vect3 hit, from, dir, rel, c;
    // The pick is returned in the plane's own coordinates, so it is brought back to space through
    // the frame's axes and origin before the comparison.
    lin_comb_vect(out[0], &fx, out[1], &fy, &hit);
    add_vect(&hit, &fo, &hit);
    // The view ray runs along the matrix's third row. The screen depth of 10000 just slides the
    // starting point along that ray and does not affect the result.
    const vect3 screen{0.5, 1.5, 10000.0}, row2{view.m[8], view.m[9], view.m[10]};
    point_x_matrix4(&view, &screen, &from);
    unit_vect(&row2, &dir);
    sub_vect(&hit, &from, &rel);
    // With dir of unit length, the length of this cross product is the distance from the hit to
    // the ray.
    cross_vect(&rel, &dir, &c);
    EXPECT_LT(len_vect(&c), 1e-9);
    /* A plane along the view direction has no pick. */
    transform edge;
    copy_transform(nullptr, &edge);
    // The plane's normal is x while the default view looks along z, so the ray runs parallel to
    // the plane.
    const vect3 ez{1, 0, 0};
    set_transform_axes(&edge, nullptr, nullptr, &ez, nullptr);
    EXPECT_EQ(pick_point_on_plane(0.5, 1.5, nullptr, &edge, out), 4);
}

} // namespace
