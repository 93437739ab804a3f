/*
** The trapezoid-sweep triangulation against exact references: random
** simple clockwise polygons (collinear runs, rows of equal y) and polygons
** with holes; Python sums the triangles' areas in integers and tests every
** centroid against the region by the even-odd rule, so overlapping or
** missing triangles show. Then snapping, failures, the caller's scratch
** zone and the ring routines.
*/
#include "numerics/numtriangulate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "basictk/rtlcore/mempool.h"
#include "coretools/ctmemmgr/vyrwgetmem.h"
#include "coretools/vyrrunmode.h"
#include "tests/numerics/numerics_testutil.h"
#include "tests/numerics/numlinalg_testutil.h"

namespace {

using Ring = std::vector<std::array<double, 2>>;

/* Rings of nodes over the caller's vertices, one loop each. */
struct Mesh {
    std::vector<tri_vertex> verts;
    std::vector<tri_node> nodes;
    std::vector<tri_loop> loops;
    tri_loop *head = nullptr;

    explicit Mesh(const std::vector<Ring> &rings)
    {
        size_t total = 0;
        for (const Ring &r : rings)
            total += r.size();
        verts.resize(total);
        nodes.resize(total);
        loops.resize(rings.size());
        size_t at = 0;
        for (size_t l = 0; l < rings.size(); l++) {
            const size_t n = rings[l].size(), base = at;
            for (size_t i = 0; i < n; i++, at++) {
                memset(verts[at].caller, 0xA5, sizeof verts[at].caller);
                verts[at].x = rings[l][i][0];
                verts[at].y = rings[l][i][1];
                nodes[at] = tri_node{7, &verts[at], &nodes[base + (i + 1) % n], &nodes[base + (i + n - 1) % n], -1};
            }
            loops[l] = tri_loop{&nodes[base], l + 1 < rings.size() ? &loops[l + 1] : nullptr};
        }
        head = rings.empty() ? nullptr : &loops[0];
    }
    int vertexIndex(const tri_vertex *v) const
    {
        return v >= verts.data() && v < verts.data() + verts.size() ? (int)(v - verts.data()) : -1;
    }
};

/* Triangles as vertex pointers, and the extra arguments seen. */
struct Collected {
    std::vector<std::array<const tri_vertex *, 3>> tris;
    int firstArg = 0, secondArg = 0;
};
thread_local Collected *g_collect = nullptr;

void collect(tri_node *apex, int first, int second)
{
    g_collect->tris.push_back({apex->prev->vertex, apex->vertex, apex->next->vertex});
    g_collect->firstArg = first;
    g_collect->secondArg = second;
}

int triangulate(Mesh &m, Collected &c, zone_rec *zone = nullptr)
{
    g_collect = &c;
    int r = zone ? tri_trapezoids_in_zone(&m.head, collect, 11, 22, zone) : tri_trapezoids(&m.head, collect, 11, 22);
    g_collect = nullptr;
    return r;
}

/* A polygon star-shaped about the origin with integer corners (counter-
** clockwise as made): radii in [rmin, rmax], y on multiples of ystep and
** level edges when ystep > 1,
** and collinear midpoints inserted when collinear is set. Simple: every
** edge turns strictly counter-clockwise about the origin, once around. */
Ring starPolygon(std::mt19937_64 &rng, int n, double rmin, double rmax, double ystep, bool collinear)
{
    std::uniform_real_distribution<double> u(0, 1);
    for (;;) {
        Ring ring;
        for (int i = 0; i < n; i++) {
            const double a = 2 * M_PI * (i + 0.1 + 0.8 * u(rng)) / n;
            const double r = rmin + (rmax - rmin) * u(rng);
            const double x = std::round(r * std::cos(a)), y = std::round(r * std::sin(a) / ystep) * ystep;
            if (ring.empty() || ring.back()[0] != x || ring.back()[1] != y)
                ring.push_back({x, y});
        }
        /* Level edges, where the corner stays in its sector. */
        auto turns = [&ring](size_t i, size_t j) { return ring[i][0] * ring[j][1] - ring[i][1] * ring[j][0] > 0; };
        for (size_t i = 1; ystep > 1 && i < ring.size(); i++) {
            const auto was = ring[i];
            if (u(rng) < 0.3)
                ring[i][1] = ring[i - 1][1];
            if (!turns(i - 1, i) || !turns(i, (i + 1) % ring.size()))
                ring[i] = was;
        }
        if (collinear) {
            Ring more;
            for (size_t i = 0; i < ring.size(); i++) {
                more.push_back(ring[i]);
                const auto &p = ring[i], &q = ring[(i + 1) % ring.size()];
                if (u(rng) < 0.3 && std::fmod(p[0] + q[0], 2) == 0 && std::fmod(p[1] + q[1], 2) == 0)
                    more.push_back({(p[0] + q[0]) / 2, (p[1] + q[1]) / 2});
            }
            ring = more;
        }
        const size_t m = ring.size();
        bool ok = m >= 3;
        double turn = 0;
        for (size_t i = 0; ok && i < m; i++) {
            const auto &p = ring[i], &q = ring[(i + 1) % m];
            ok = p[0] * q[1] - p[1] * q[0] > 0;
            turn += std::atan2(p[0] * q[1] - p[1] * q[0], p[0] * q[0] + p[1] * q[1]);
        }
        if (ok && std::fabs(turn - 2 * M_PI) < 1e-6)
            return ring;
    }
}

Ring reversed(Ring r)
{
    std::reverse(r.begin(), r.end());
    return r;
}

Ring shifted(Ring r, double dx, double dy)
{
    for (auto &p : r) {
        p[0] += dx;
        p[1] += dy;
    }
    return r;
}

/* Every region's exact area, the triangles' summed area and the number of
** non-degenerate triangles whose centroid lies outside the region: one line
** a case. All coordinates are integers, so everything is exact. */
const char *kRegionScript = R"PY(
import bisect
for row in rows():
    it = iter(row)
    nl = int(next(it))
    pts, edges, area = [], [], 0
    for l in range(nl):
        n = int(next(it))
        ring = [(int(next(it)), int(next(it))) for _ in range(n)]
        a2 = sum(ring[i][0]*ring[(i+1)%n][1] - ring[(i+1)%n][0]*ring[i][1] for i in range(n))
        area += abs(a2) if l == 0 else -abs(a2)
        edges += [(ring[i], ring[(i+1)%n]) for i in range(n)]
        pts += ring
    nt = int(next(it))
    tris = [(int(next(it)), int(next(it)), int(next(it))) for _ in range(nt)]
    ys = [p[1] for p in pts]
    lo, hi = min(ys), max(ys)
    B = 512
    width = max(1, (hi - lo) // B + 1)
    buckets = [[] for _ in range(B + 1)]
    for (a, b) in edges:
        y0, y1 = min(a[1], b[1]), max(a[1], b[1])
        for k in range((y0 - lo) // width, (y1 - lo) // width + 1):
            buckets[k].append((a, b))
    def inside(X, Y):  # the point (X/3, Y/3)
        c = 0
        k = min(B, max(0, (Y // 3 - lo) // width))
        for (a, b) in buckets[k]:
            ya, yb = 3*a[1], 3*b[1]
            if (ya > Y) != (yb > Y):
                xa, xb = 3*a[0], 3*b[0]
                lhs = (X - xa) * (yb - ya)
                rhs = (Y - ya) * (xb - xa)
                if (lhs < rhs) if yb > ya else (lhs > rhs):
                    c ^= 1
        return c
    total, outside = 0, 0
    for (i, j, k) in tris:
        a, b, c = pts[i], pts[j], pts[k]
        a2 = (b[0]-a[0])*(c[1]-a[1]) - (c[0]-a[0])*(b[1]-a[1])
        total += abs(a2)
        if a2 != 0 and not inside(a[0]+b[0]+c[0], a[1]+b[1]+c[1]):
            outside += 1
    print(repr(abs(total - area) / area), outside)
)PY";

struct RegionCase {
    std::vector<Ring> rings;
    std::string name;
};

/* Triangulates every case and checks it against the exact reference. */
void checkRegions(const std::vector<RegionCase> &cases)
{
    std::vector<std::vector<double>> rows;
    for (const RegionCase &rc : cases) {
        Mesh m(rc.rings);
        Collected c;
        ASSERT_EQ(triangulate(m, c), TRI_OK) << rc.name;
        size_t n = m.verts.size();
        EXPECT_EQ(c.tris.size(), n + 2 * (rc.rings.size() - 1) - 2) << rc.name;
        EXPECT_EQ(c.firstArg, 22);
        EXPECT_EQ(c.secondArg, 11);
        std::vector<double> row = {(double)rc.rings.size()};
        for (const Ring &r : rc.rings) {
            row.push_back((double)r.size());
            for (const auto &p : r) {
                row.push_back(p[0]);
                row.push_back(p[1]);
            }
        }
        row.push_back((double)c.tris.size());
        for (const auto &t : c.tris)
            for (const tri_vertex *v : t) {
                const int i = m.vertexIndex(v);
                ASSERT_GE(i, 0) << rc.name << ": a corner that is not an input vertex";
                row.push_back(i);
            }
        rows.push_back(row);
    }
    std::vector<std::string> out = numtest::pythonOver(std::string(numtest::pythonPrelude()) + kRegionScript, rows);
    for (size_t i = 0; i < out.size() && i < cases.size(); i++) {
        std::vector<std::string> w = numtest::words(out[i]);
        ASSERT_EQ(w.size(), 2u) << out[i];
        EXPECT_LE(std::stod(w[0]), 1e-9) << cases[i].name << ": the triangles do not cover the region";
        EXPECT_EQ(w[1], "0") << cases[i].name << ": centroids outside the region";
    }
}

TEST(TriTrapezoids, CoverRandomSimplePolygonsExactly)
{
    std::mt19937_64 rng(102);
    std::vector<RegionCase> cases;
    const int sizes[] = {3, 4, 5, 7, 10, 16, 30, 60, 120, 250, 500, 1000, 2000};
    for (int n : sizes)
        for (int rep = 0; rep < (n < 100 ? 6 : 2); rep++) {
            const double ystep = rep % 3 == 1 ? (n < 100 ? 1000 : 2) : 1;
            const bool collinear = rep % 2 == 1;
            Ring ring = starPolygon(rng, n, 20000, 50000, ystep, collinear);
            cases.push_back({{reversed(ring)}, "n=" + std::to_string(n) + " rep " + std::to_string(rep)});
        }
    checkRegions(cases);
}

TEST(TriTrapezoids, CoverPolygonsWithHoles)
{
    std::mt19937_64 rng(7);
    std::vector<RegionCase> cases;
    for (int rep = 0; rep < 12; rep++) {
        const int n = 8 << (rep % 6);
        RegionCase rc;
        rc.rings.push_back(reversed(starPolygon(rng, n, 30000, 50000, rep % 3 == 2 ? 500 : 1, rep % 2 == 1)));
        /* Holes in cells 5000 apart inside radius 20000, counter-clockwise. */
        for (int gx = -3; gx <= 3; gx++)
            for (int gy = -3; gy <= 3; gy++) {
                if (gx * gx + gy * gy > 12 || (rng() % 3) == 0)
                    continue;
                Ring hole = starPolygon(rng, 3 + (int)(rng() % 12), 800, 2000, 1, false);
                rc.rings.push_back(shifted(hole, gx * 5000.0, gy * 5000.0));
            }
        rc.name = "holes rep " + std::to_string(rep);
        cases.push_back(rc);
    }
    checkRegions(cases);
}

/* The sweep orders its nodes on a copy of their points and finds its
** regions through an edge index and a blocked row; the plain forms (the
** core's sort, the scan over all open regions) must give the same
** triangles in the same order, the same vertex rows and the same result,
** also for jagged, levelled, reversed (failing) and self-crossing rings. */
TEST(TriTrapezoids, IndexedLookupsMatchTheScan)
{
    struct Case {
        const char *name;
        int n;
        double rmin, rmax, ystep;
        bool collinear, reverse, holes, jumble;
    };
    const Case cases[] = {
        {"spiky", 400, 5000, 50000, 1, false, false, false, false},
        {"spiky, hundreds open", 5000, 5000, 50000, 1, false, false, false, false},
        {"spiky levelled", 150, 30000, 50000, 500, true, false, false, false},
        {"noisy circle", 800, 49000, 50000, 1, false, false, false, false},
        {"spiky with holes", 300, 30000, 50000, 1, true, false, true, false},
        {"spiky reversed", 300, 5000, 50000, 1, false, true, false, false},
        {"levelled reversed", 150, 30000, 50000, 500, true, true, false, false},
        {"self-crossing", 200, 5000, 50000, 1, false, false, false, true},
    };
    std::mt19937_64 rng(102);
    for (const Case &c : cases)
        for (int rep = 0; rep < 8; rep++) {
            std::vector<Ring> rings;
            Ring outer = starPolygon(rng, c.n + rep * 7, c.rmin, c.rmax, c.ystep, c.collinear);
            if (c.jumble)
                for (size_t i = 0; i + 1 < outer.size(); i += 1 + rng() % 5)
                    std::swap(outer[i], outer[(i + 1 + rng() % 9) % outer.size()]);
            rings.push_back(c.reverse ? outer : reversed(outer));
            for (int h = 0; c.holes && h < 6; h++)
                rings.push_back(shifted(starPolygon(rng, 5 + h * 7, 800, 2400, 1, false), h * 5000.0 - 12000,
                                        (h % 3) * 5000.0 - 5000));
            int result[2];
            std::vector<std::array<int, 3>> tris[2];
            std::vector<double> ys[2];
            for (int scan = 0; scan < 2; scan++) {
                Mesh m(rings);
                Collected got;
                tri_set_scan_lookups(scan);
                result[scan] = triangulate(m, got);
                tri_set_scan_lookups(0);
                for (const auto &t : got.tris)
                    tris[scan].push_back({m.vertexIndex(t[0]), m.vertexIndex(t[1]), m.vertexIndex(t[2])});
                for (const tri_vertex &v : m.verts)
                    ys[scan].push_back(v.y);
            }
            SCOPED_TRACE(std::string(c.name) + " rep " + std::to_string(rep));
            EXPECT_EQ(result[0], result[1]);
            EXPECT_EQ(tris[0], tris[1]);
            EXPECT_EQ(ys[0], ys[1]);
            if (!c.reverse && !c.jumble) {
                EXPECT_EQ(result[0], TRI_OK);
            }
        }
}

/* Everything a caller sees of one triangulation: the result, every
** triangle in order (corner vertices and which nodes were the caller's),
** the rows after snapping, the sweep numbers and marks left in the nodes. */
struct Seen {
    Mesh *mesh;
    std::vector<std::array<int64_t, 6>> tris;
    int64_t nodeNo(const tri_node *n) const
    {
        const tri_node *b = mesh->nodes.data();
        return n >= b && n < b + mesh->nodes.size() ? n - b : -1;
    }
};
thread_local Seen *g_seen = nullptr;

void see(tri_node *apex, int, int)
{
    Mesh &m = *g_seen->mesh;
    g_seen->tris.push_back({m.vertexIndex(apex->prev->vertex), m.vertexIndex(apex->vertex),
                            m.vertexIndex(apex->next->vertex), g_seen->nodeNo(apex->prev), g_seen->nodeNo(apex),
                            g_seen->nodeNo(apex->next)});
}

uint64_t outcomeHash(const std::vector<Ring> &rings)
{
    uint64_t h = 0xcbf29ce484222325u;
    auto add = [&h](int64_t v) {
        for (int i = 0; i < 8; i++) {
            h ^= (uint64_t)(v >> (8 * i)) & 0xff;
            h *= 0x100000001b3u;
        }
    };
    Mesh m(rings);
    Seen seen{&m, {}};
    g_seen = &seen;
    const int r = tri_trapezoids(&m.head, see, 0, 0);
    g_seen = nullptr;
    const auto &tris = seen.tris;
    add(r);
    add((int64_t)tris.size());
    for (const auto &t : tris)
        for (int64_t v : t)
            add(v);
    for (const tri_vertex &v : m.verts) {
        int64_t bits;
        memcpy(&bits, &v.y, sizeof bits);
        add(bits);
    }
    for (const tri_node &n : m.nodes) {
        add(n.index);
        add(n.mark);
    }
    return h;
}

/* Counter-clockwise, radii in [1 - spread, 1], coordinates not rounded. */
Ring realStar(std::mt19937_64 &rng, int n, double spread)
{
    std::uniform_real_distribution<double> u(0, 1);
    Ring ring;
    for (int i = 0; i < n; i++) {
        const double a = 2 * M_PI * (i + 0.8 * u(rng)) / n, r = 1 - spread * u(rng);
        ring.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return ring;
}

/* The outcomes of fixed random sets of regions, recorded once from the
** sweep as it stood before its working data was laid out in sweep order:
** any change in ordering, snapping, lookups or clipping shows here. Each
** family: real-valued spiky stars and noisy circles; integer stars with
** level edges, collinear runs and holes; rings within the tolerance of
** each other (near rows, near columns, repeated points); failing
** (reversed, self-crossing) rings. */
TEST(TriTrapezoids, OutcomesMatchTheRecordedSweep)
{
    struct Family {
        const char *name;
        uint64_t expected;
        std::vector<std::vector<Ring>> cases;
    };
    std::mt19937_64 rng(2024);
    std::vector<Family> families(4);
    families[0].name = "real stars";
    for (int rep = 0; rep < 24; rep++) {
        const int n = 20 << (rep % 8);
        families[0].cases.push_back({reversed(realStar(rng, n, rep % 2 ? 0.5 : 0.001))});
    }
    families[1].name = "integer stars";
    for (int rep = 0; rep < 24; rep++) {
        const int n = 10 << (rep % 7);
        std::vector<Ring> rings = {
            reversed(starPolygon(rng, n, 25000, 50000, rep % 3 == 1 ? (n < 100 ? 500 : 2) : 1, rep % 2 == 1))};
        for (int h = 0; rep % 4 == 3 && h < 5; h++)
            rings.push_back(
                shifted(starPolygon(rng, 4 + h * 3, 800, 2400, 1, false), h * 5000.0 - 10000, (h % 3) * 5000.0 - 5000));
        families[1].cases.push_back(rings);
    }
    families[2].name = "near ties";
    for (int rep = 0; rep < 24; rep++) {
        const int n = 30 + 40 * (rep % 6);
        Ring ring = starPolygon(rng, n, 20000, 50000, rep % 2 ? (n < 100 ? 1000 : 2) : 1, false);
        std::uniform_real_distribution<double> u(0, 1);
        /* Steps of 0.4e-12 make rows within the tolerance and chains of
        ** them wider than it. */
        for (auto &p : ring) {
            const double t = u(rng);
            if (t < 0.3)
                p[1] += (double)(rng() % (rep % 3 + 2)) * 4e-13;
            else if (t < 0.4)
                p[0] += (double)(rng() % 3) * 4e-13;
            else if (t < 0.43)
                p[1] += 1e-7;
        }
        if (rep % 4 == 0)
            ring.insert(ring.begin() + ring.size() / 2, ring[ring.size() / 2]);
        families[2].cases.push_back({reversed(ring)});
    }
    families[3].name = "failing";
    for (int rep = 0; rep < 16; rep++) {
        const int n = 50 + 30 * rep;
        Ring ring = starPolygon(rng, n, 5000, 50000, rep % 3 == 2 ? (n < 100 ? 500 : 2) : 1, rep % 2 == 1);
        if (rep % 2)
            for (size_t i = 0; i + 1 < ring.size(); i += 1 + rng() % 5)
                std::swap(ring[i], ring[(i + 1 + rng() % 9) % ring.size()]);
        families[3].cases.push_back({rep % 2 ? reversed(ring) : ring});
    }
    families[0].expected = 0x7ffbcb342e287cb7u;
    families[1].expected = 0xb6829e56c99e501du;
    families[2].expected = 0x65f9a1c97cef5dd0u;
    families[3].expected = 0x5c8e15dc1ecaf4e4u;
    for (const Family &f : families) {
        uint64_t h = 0;
        for (const auto &rings : f.cases)
            h = h * 31 + outcomeHash(rings);
        EXPECT_EQ(h, f.expected) << f.name << std::hex << " 0x" << h;
    }
}

/* A spiky star keeps thousands of regions open at once, more than one
** level of the row's tree holds: the triangles must still be the n - 2 of
** one orientation whose areas add up to the region's. */
TEST(TriTrapezoids, ThousandsOpenFillTheRegion)
{
    std::mt19937_64 rng(7);
    const Ring ring = reversed(starPolygon(rng, 30000, 50000, 500000, 1, false));
    Mesh m(std::vector<Ring>{ring});
    Collected c;
    ASSERT_EQ(triangulate(m, c), TRI_OK);
    EXPECT_EQ(c.tris.size(), ring.size() - 2);
    auto twiceArea = [](const tri_vertex *a, const tri_vertex *b, const tri_vertex *d) {
        return (b->x - a->x) * (d->y - a->y) - (b->y - a->y) * (d->x - a->x);
    };
    double ringArea = 0, sum = 0;
    /* Over the points as snapped. */
    for (size_t i = 0; i < m.verts.size(); i++) {
        const tri_vertex &p = m.verts[i], &q = m.verts[(i + 1) % m.verts.size()];
        ringArea += p.x * q.y - p.y * q.x;
    }
    int wrongTurn = 0;
    for (const auto &t : c.tris) {
        const double a = twiceArea(t[0], t[1], t[2]);
        wrongTurn += a >= 0;
        sum += a;
    }
    EXPECT_EQ(wrongTurn, 0);
    EXPECT_NEAR(sum, ringArea, 1e-12 * std::fabs(ringArea));
}

/* A clockwise triangle is one callback; counter-clockwise it fails. */
TEST(TriTrapezoids, TriangleOrientation)
{
    Ring cw = {{0, 0}, {0, 10}, {10, 0}};
    Mesh m(std::vector<Ring>{cw});
    Collected c;
    EXPECT_EQ(triangulate(m, c), TRI_OK);
    ASSERT_EQ(c.tris.size(), 1u);
    Mesh m2(std::vector<Ring>{reversed(cw)});
    Collected c2;
    EXPECT_EQ(triangulate(m2, c2), TRI_FAILED);
}

TEST(TriTrapezoids, SnapsNearlyLevelVerticesOntoOneRow)
{
    /* Height 100: 1e-5 apart is within 1e-6 of the height (1e-4). */
    Ring ring = {{0, 0}, {0, 50}, {5, 100}, {10, 50.00001}, {10, 0}};
    Mesh m(std::vector<Ring>{ring});
    Collected c;
    EXPECT_EQ(triangulate(m, c), TRI_OK);
    EXPECT_EQ(c.tris.size(), 3u);
    EXPECT_EQ(m.verts[1].y, m.verts[3].y);
    EXPECT_NEAR(m.verts[1].y, 50, 1e-4);
    EXPECT_EQ(m.verts[2].y, 100);
    for (const tri_vertex &v : m.verts)
        for (unsigned char b : v.caller)
            EXPECT_EQ(b, 0xA5) << "the caller's bytes were written";
}

/* Two vertices on one point: the duplicates are handled as flat ears and
** the region is still covered. */
TEST(TriTrapezoids, DuplicatePointsAreHandled)
{
    Ring ring = {{0, 0}, {0, 10}, {5, 10}, {5, 10}, {10, 10}, {10, 0}};
    Mesh m(std::vector<Ring>{ring});
    Collected c;
    EXPECT_EQ(triangulate(m, c), TRI_OK);
    EXPECT_EQ(c.tris.size(), 4u);
    double area = 0;
    for (const auto &t : c.tris)
        area += std::fabs((t[1]->x - t[0]->x) * (t[2]->y - t[0]->y) - (t[2]->x - t[0]->x) * (t[1]->y - t[0]->y)) / 2;
    EXPECT_DOUBLE_EQ(area, 100);
}

class TriReports : public numtest::TraceTest {};

/* Refused inputs: no triangle, 100, and the message in a debug run. */
TEST_F(TriReports, RefusedInputsEmitNothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const Ring square = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
    for (double bad : {nan, inf, -inf}) {
        Ring ring = square;
        ring[2][1] = bad;
        Mesh m(std::vector<Ring>{ring});
        Collected c;
        EXPECT_EQ(triangulate(m, c), TRI_FAILED);
        EXPECT_TRUE(c.tris.empty());
    }
    Mesh m(std::vector<Ring>{square, square});
    m.loops[1].first_node = nullptr;
    Collected c;
    EXPECT_EQ(triangulate(m, c), TRI_FAILED);
    EXPECT_TRUE(c.tris.empty());
    Mesh empty(std::vector<Ring>{});
    EXPECT_EQ(triangulate(empty, c), TRI_OK);
    EXPECT_EQ(tri_trapezoids(nullptr, collect, 0, 0), TRI_OK);
    EXPECT_TRUE(c.tris.empty());
    EXPECT_EQ(capture.take(), "");

    set_run_mode(1);
    set_tri_surface_id(42);
    Mesh ccw(std::vector<Ring>{reversed(square)});
    EXPECT_EQ(triangulate(ccw, c), TRI_FAILED);
    const std::string out = capture.take();
    EXPECT_NE(out.find(" tri_trapezoids: incorrect surface id 42.\n"), std::string::npos) << out;
    set_tri_surface_id(0);
    EXPECT_EQ(get_tri_surface_id(), 0);
}

TEST_F(TriReports, UnimonotoneFailures)
{
    set_run_mode(1);
    set_tri_surface_id(5);
    Mesh two(std::vector<Ring>{{{0, 0}, {0, 10}}});
    int failed = 0;
    g_collect = nullptr;
    EXPECT_EQ(tri_unim_pol(&two.nodes[0], collect, 0, 0, &failed, 0), 0);
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(capture.take(), "tri_unim_pol: degenerate loop. surface id 5.\n");
    /* Not unimonotone over the base 0 -> 1: node 3 lies above both ends. */
    Mesh zig(std::vector<Ring>{{{0, 0}, {0, 10}, {10, 5}, {5, 20}}});
    const int zigOrder[] = {3, 1, 2, 0};
    for (int i = 0; i < 4; i++)
        zig.nodes[i].index = zigOrder[i];
    failed = 0;
    EXPECT_EQ(tri_unim_pol(&zig.nodes[0], collect, 0, 0, &failed, 0), -1);
    EXPECT_EQ(failed, 1);
    set_tri_surface_id(0);
}

/* Ear clipping writes 0 into the mark of the ear's predecessor; the base's
** triangle comes last. */
TEST(TriUnimPol, ClipsEarsAndClearsMarks)
{
    /* Base 0 -> 1 runs from the bottom to the top; the chain comes down. */
    Mesh m(std::vector<Ring>{{{0, 0}, {0, 30}, {4, 20}, {5, 10}}});
    const int order[] = {3, 0, 1, 2};
    for (int i = 0; i < 4; i++)
        m.nodes[i].index = order[i];
    Collected c;
    g_collect = &c;
    int failed = 0;
    EXPECT_EQ(tri_unim_pol(&m.nodes[0], collect, 1, 2, &failed, 0), 1);
    g_collect = nullptr;
    EXPECT_EQ(failed, 0);
    ASSERT_EQ(c.tris.size(), 2u);
    EXPECT_EQ(c.tris.back()[1], &m.verts[0]);
    int zeroMarks = 0;
    for (const tri_node &n : m.nodes)
        zeroMarks += n.mark == 0;
    EXPECT_EQ(zeroMarks, 1);
}

/* Without a zone the call must not release what the thread holds in its
** scratch zone. */
TEST(TriTrapezoids, LeavesTheCallersScratchZoneAlone)
{
    char *block = (char *)wgetmem(64);
    ASSERT_NE(block, nullptr);
    memset(block, 0x5C, 64);
    std::mt19937_64 rng(3);
    Mesh m(std::vector<Ring>{reversed(starPolygon(rng, 200, 20000, 50000, 1, false))});
    Collected c;
    EXPECT_EQ(triangulate(m, c), TRI_OK);
    for (int i = 0; i < 64; i++)
        ASSERT_EQ((unsigned char)block[i], 0x5C);
    wgetmem(0);
}

/* A caller's zone serves the nodes, even one whose chunks are smaller than
** the node array. */
TEST(TriTrapezoids, UsesTheCallersZone)
{
    std::mt19937_64 rng(4);
    Ring ring = reversed(starPolygon(rng, 3000, 20000, 50000, 1, false));
    for (size_t chunk : {(size_t)0, (size_t)1024}) {
        zone_rec *zone = alloc_zone(nullptr, chunk, 0);
        ASSERT_NE(zone, nullptr);
        Mesh m(std::vector<Ring>{ring});
        Collected c;
        EXPECT_EQ(triangulate(m, c, zone), TRI_OK);
        EXPECT_EQ(c.tris.size(), m.verts.size() - 2);
        free_zone(zone);
    }
}

TEST(RingRoutines, LengthAndDuplicateRemoval)
{
    Mesh m(std::vector<Ring>{{{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}}, /* last equals first */
                             {{1, 1}, {2, 2}},                             /* two points: dropped */
                             {{3, 3}, {3, 4}, {3, 4.00001}, {4, 4}}});     /* a duplicate inside */
    EXPECT_EQ(ring_length(m.loops[0].first_node), 5);
    EXPECT_EQ(ring_length(nullptr), 0);
    EXPECT_EQ(remove_duplicate_ring_points(&m.head), 1 + 2 + 1);
    EXPECT_EQ(ring_length(m.loops[0].first_node), 4);
    EXPECT_EQ(m.loops[0].next_loop, &m.loops[2]);
    EXPECT_EQ(ring_length(m.loops[2].first_node), 3);
    /* The last node went (paired with the first); the ring still closes. */
    tri_node *f = m.loops[0].first_node;
    EXPECT_EQ(f->prev->next, f);
    EXPECT_EQ(f->next->prev, f);

    Mesh tiny(std::vector<Ring>{{{0, 0}, {5, 5}}, {{1, 1}, {1, 1}, {1, 1}}});
    EXPECT_EQ(remove_duplicate_ring_points(&tiny.head), 2 + 1 + 2);
    EXPECT_EQ(tiny.head, nullptr);
}

} // namespace
