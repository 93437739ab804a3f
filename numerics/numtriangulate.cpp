/*
** Polygon triangulation by a trapezoid sweep, and two ring routines on the
** same nodes.
*/
#include "numerics/numtriangulate.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/mempool.h"
#include "basictk/rtlcore/ptrsort_impl.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/vyrrunmode.h"
#include "coretools/vyrtrace.h"

namespace {

/* Coincidence and ordering of coordinates. */
constexpr double kTol = 1e-12;
/* Rows are snapped to multiples of this fraction of the height, but never
** finer than the floor. */
constexpr double kSnapStep = 1e-6;
constexpr double kSnapStepFloor = 1e-9;
/* A turn below this is convex enough to clip as an ear. */
constexpr double kEarTurn = -1e-9;
/* Squared distance of ring points taken as duplicates. */
constexpr double kDuplicateDist2 = 1e-9;
constexpr int kRegionGrowth = 16;
constexpr int kPointListGrowth = 5;
/* The private zone: bound to the calling thread, not cleared, oversize
** blocks allowed (the node array). */
constexpr int kPrivateZoneFlags = 1 | 2 | 4;

enum { REPORT_INCORRECT = 0, REPORT_DEGENERATE = 1 };

std::atomic<int> g_surfaceId{0};
/* Set by tests to look regions up by the plain scan. */
std::atomic<int> g_scanLookups{0};

/* An open region of the sweep: the node the next diagonal starts from, the
** node being processed, and its bounding edges (named by the node whose edge
** to its next it is: the left one runs up, the right one down). */
struct tri_region {
    tri_node *anchor;
    tri_node *current;
    tri_node *left_edge;
    tri_node *right_edge;
};
static_assert(sizeof(tri_region) == 4 * sizeof(void *), "a region is four pointers");

/* Which open region an edge bounds, so a lookup by edge does not scan the
** regions (a jagged polygon keeps O(n) of them open). count > 1 (only in a
** broken sweep) and region -1 fall back to the scan, which takes the first. */
struct EdgeSlot {
    int region;
    int count;
};

/* Edge node -> slot, open addressing with linear probing in one flat array:
** a lookup is one or two cache lines where a node-based map chases
** pointers, which is what grows with the polygon. Emptied slots are filled
** by shifting the following run back, so no tombstones pile up. */
class EdgeIndex {
public:
    EdgeIndex() = default;
    EdgeIndex(const EdgeIndex &) = delete;
    EdgeIndex &operator=(const EdgeIndex &) = delete;

    EdgeSlot *find(const tri_node *n)
    {
        if (!count_)
            return nullptr;
        for (size_t i = home(n);; i = (i + 1) & mask_) {
            if (slots_[i].key == n)
                return &slots_[i].slot;
            if (!slots_[i].key)
                return nullptr;
        }
    }

    /* The slot of n, made as `fresh` when n is not there yet. */
    EdgeSlot &emplace(const tri_node *n, EdgeSlot fresh)
    {
        if (2 * (count_ + 1) > slots_.size())
            grow();
        size_t i = home(n);
        for (; slots_[i].key; i = (i + 1) & mask_)
            if (slots_[i].key == n)
                return slots_[i].slot;
        slots_[i] = Entry{n, fresh};
        count_++;
        return slots_[i].slot;
    }

    /* Removes the entry whose slot this is. */
    void erase(EdgeSlot *slot)
    {
        size_t i = (size_t)((Entry *)((char *)slot - offsetof(Entry, slot)) - slots_.data());
        for (size_t j = (i + 1) & mask_; slots_[j].key; j = (j + 1) & mask_) {
            /* An entry may move back to i when i lies on its probe path. */
            const size_t h = home(slots_[j].key);
            if (((j - h) & mask_) >= ((j - i) & mask_)) {
                slots_[i] = slots_[j];
                i = j;
            }
        }
        slots_[i].key = nullptr;
        count_--;
    }

private:
    struct Entry {
        const tri_node *key;
        EdgeSlot slot;
    };

    size_t home(const tri_node *n) const
    {
        return (size_t)(((uint64_t)(uintptr_t)n * UINT64_C(0x9E3779B97F4A7C15)) >> shift_);
    }

    void grow()
    {
        std::vector<Entry> old;
        old.swap(slots_);
        const size_t size = old.empty() ? 64 : 2 * old.size();
        slots_.assign(size, Entry{nullptr, EdgeSlot{-1, 0}});
        mask_ = size - 1;
        shift_ = 64 - __builtin_ctzll(size);
        count_ = 0;
        for (const Entry &e : old)
            if (e.key)
                emplace(e.key, e.slot);
    }

    std::vector<Entry> slots_;
    size_t mask_ = 0;
    int shift_ = 64;
    size_t count_ = 0;
};

inline double nx(const tri_node *n) { return n->vertex->x; }
inline double ny(const tri_node *n) { return n->vertex->y; }

/* A split vertex at (rx, ry) is right of the region's left edge... */
inline bool right_of_left_edge(const tri_region &r, double rx, double ry)
{
    const tri_node *s = r.left_edge;
    const double dx1 = nx(s) - rx, dx2 = nx(s->next) - rx, dy1 = ny(s) - ry, dy2 = ny(s->next) - ry;
    if (dx1 > 0 && dx2 > 0)
        return false;
    return !((dx1 > 0) != (dx2 > 0) && dx1 * dy2 - dx2 * dy1 > 0);
}

/* ...and left of its right edge. */
inline bool left_of_right_edge(const tri_region &r, double rx, double ry)
{
    const tri_node *u = r.right_edge;
    const double dx3 = nx(u) - rx, dx4 = nx(u->next) - rx, dy3 = ny(u) - ry, dy4 = ny(u->next) - ry;
    if (dx3 < 0 && dx4 < 0)
        return false;
    return !((dx3 < 0) != (dx4 < 0) && dx3 * dy4 - dx4 * dy3 > 0);
}

/* The open regions in their order along the sweep row, so the region of a
** split vertex is found by a search instead of a scan. Regions of a sound
** sweep do not overlap on the row, so "left of the right edge" holds from
** some place in the order on and "right of the left edge" up to some place;
** the regions passing both form one run, of which the scan takes the one
** listed first. Entries carry an order label (relabelled when a gap runs
** out) and the region's place in the list. */
struct RowEntry {
    mutable uint64_t label;
    mutable int region;
};
struct RowProbe {
    double x, y;
};
struct RowOrder {
    tri_region *const *regions;
    using is_transparent = void;
    bool operator()(const RowEntry &a, const RowEntry &b) const { return a.label < b.label; }
    /* Entries wholly left of the probe come first. */
    bool operator()(const RowEntry &a, const RowProbe &p) const
    {
        return !left_of_right_edge((*regions)[a.region], p.x, p.y);
    }
    bool operator()(const RowProbe &p, const RowEntry &a) const
    {
        return !right_of_left_edge((*regions)[a.region], p.x, p.y);
    }
};
using SweepRow = std::set<RowEntry, RowOrder>;

struct SweepCtx {
    tri_callback fn;
    int a, b;
    int *failed;
    int dup;
    zone_rec *zone;
    tri_region *regions; /* xar */
    int nodeCount;       /* every node in the rings, bounding ring walks */
    EdgeIndex byLeft, byRight;
    SweepRow row;
    std::vector<SweepRow::iterator> rowAt; /* by region */
    bool scan;                             /* lookups by the plain scan */
};

void tri_report(int code, int *failed)
{
    *failed = 1;
    if (get_run_mode() == 0)
        return;
    if (code == REPORT_INCORRECT)
        trace_printf(" tri_trapezoids: incorrect surface id %d.\n", get_tri_surface_id());
    else
        trace_printf("tri_unim_pol: degenerate loop. surface id %d.\n", get_tri_surface_id());
}

inline int compare_sweep_index(const tri_node *a, const tri_node *b)
{
    return a->index < b->index ? -1 : a->index > b->index ? 1 : 0;
}

/* Positive for a left turn at v. */
inline double node_turn(const tri_node *v)
{
    const tri_node *p = v->prev, *q = v->next;
    return (nx(v) - nx(p)) * (ny(q) - ny(v)) - (ny(v) - ny(p)) * (nx(q) - nx(v));
}

inline int node_coincides_prev(const tri_node *v)
{
    return std::fabs(nx(v) - nx(v->prev)) < kTol && std::fabs(ny(v) - ny(v->prev)) < kTol;
}

/* Calls visit on every node of every ring; false when a loop has no node. */
template <class Visit> bool for_each_loop_node(tri_loop *loops, Visit visit)
{
    for (tri_loop *l = loops; l; l = l->next_loop) {
        tri_node *first = l->first_node;
        if (!first)
            return false;
        tri_node *n = first;
        do {
            visit(n);
            n = n->next;
        } while (n != first);
    }
    return true;
}

inline void collect_node(tri_node **nodes, int *count, tri_node *n) { nodes[(*count)++] = n; }

/* Passes over the nodes in sweep order visit them, and their points and
** neighbours, in no order of memory; on a large polygon every visit would
** wait for memory. The loads are started this many nodes ahead, in
** stages, as each pointer becomes known. */
constexpr int kPrefetchNodes = 16;

inline void prefetch_ahead(tri_node *const *nodes, int n, int i)
{
    if (i + kPrefetchNodes < n)
        __builtin_prefetch(nodes[i + kPrefetchNodes]);
    if (i + kPrefetchNodes / 2 < n) {
        const tri_node *w = nodes[i + kPrefetchNodes / 2];
        __builtin_prefetch(w->vertex);
        __builtin_prefetch(w->prev);
        __builtin_prefetch(w->next);
    }
    if (i + kPrefetchNodes / 4 < n) {
        const tri_node *w = nodes[i + kPrefetchNodes / 4];
        __builtin_prefetch(w->prev->vertex);
        __builtin_prefetch(w->next->vertex);
    }
}

/* A node with its point beside it, so the sort and the row pass read keys
** in order instead of two pointers away from a node reached at random. */
struct SweepKey {
    double y, x;
    tri_node *item;
};

/* Sweep order: higher y first, then smaller x; equal within the tolerance. */
int compare_nodes_sweep(const SweepKey &a, const SweepKey &b)
{
    if (a.y > b.y + kTol)
        return -1;
    if (b.y > a.y + kTol)
        return 1;
    if (a.x + kTol < b.x)
        return -1;
    if (b.x + kTol < a.x)
        return 1;
    return 0;
}

/* The core's pointer sort, run over keys: the same comparisons, so the
** same order, equal nodes included. */
void sort_keys_sweep(SweepKey *keys, int n)
{
    ptrsort::quickSortRecords(0, n - 1, keys,
                              [](const SweepKey &a, const SweepKey &b) { return compare_nodes_sweep(a, b) < 0; });
}

/* Snaps runs of nearly level nodes onto one y (their points and keys) and
** orders each run by x; 1 when two nodes of a run share a point. */
int snap_sweep_rows(int n, SweepKey *keys)
{
    if (n < 2)
        return 0;
    double step = (keys[0].y - keys[n - 1].y) * kSnapStep;
    if (step < kSnapStepFloor)
        step = kSnapStepFloor;
    int dup = 0;
    for (int start = 0, k = 0; k < n; k++) {
        if (k < n - 1 && !(keys[k].y > keys[k + 1].y + step))
            continue;
        const int len = k - start + 1;
        if (len >= 2) {
            double sum = 0;
            for (int i = start; i <= k; i++)
                sum += keys[i].y;
            const double c = step * std::floor(sum / len / step + 0.5);
            for (int i = start; i <= k; i++)
                keys[i].item->vertex->y = keys[i].y = c;
            sort_keys_sweep(keys + start, len);
            for (int i = start; i < k; i++)
                if (std::fabs(keys[i + 1].x - keys[i].x) < kTol) {
                    dup = 1;
                    break;
                }
        }
        start = k + 1;
    }
    return dup;
}

/* Puts the nodes into sweep order: sorted, rows snapped, each numbered by
** its place. The dup flag of snap_sweep_rows. */
int order_nodes_sweep(int n, tri_node **nodes)
{
    std::vector<SweepKey> keys((size_t)n);
    for (int i = 0; i < n; i++) {
        if (i + kPrefetchNodes < n)
            __builtin_prefetch(nodes[i + kPrefetchNodes]->vertex);
        keys[(size_t)i] = SweepKey{ny(nodes[i]), nx(nodes[i]), nodes[i]};
    }
    sort_keys_sweep(keys.data(), n);
    const int dup = snap_sweep_rows(n, keys.data());
    for (int i = 0; i < n; i++) {
        if (i + kPrefetchNodes < n)
            __builtin_prefetch(keys[(size_t)i + kPrefetchNodes].item, 1);
        nodes[i] = keys[(size_t)i].item;
        nodes[i]->index = i;
    }
    return dup;
}

/* The number of nodes of the piece, or -1 when a node other than the base
** edge's ends lies outside their range in sweep order (or the ring does not
** come back to base within limit nodes). */
int unimonotone_count(tri_node *base, int limit)
{
    tri_node *top = base->next;
    int m = 0;
    tri_node *n = base;
    do {
        if (n != base && n != top && compare_sweep_index(n, base) * compare_sweep_index(n, top) > 0)
            return -1;
        if (++m > limit)
            return -1;
        n = n->next;
    } while (n != base);
    return m;
}

int unim_pol(tri_node *base, tri_callback fn, int a, int b, int *failed, int dup, int limit)
{
    const int m = unimonotone_count(base, limit);
    if (m < 0) {
        tri_report(REPORT_INCORRECT, failed);
        return -1;
    }
    if (m < 3) {
        tri_report(REPORT_DEGENERATE, failed);
        return 0;
    }
    for (int i = m - 2; i >= 2; i--) {
        tri_node *ear = nullptr, *best = nullptr;
        double bestTurn = 0;
        tri_node *w = base->prev;
        for (int c = 0; c <= i; c++, w = w->prev) {
            const double t = node_turn(w);
            if (t < kEarTurn) {
                ear = w;
                break;
            }
            if (dup && std::fabs(t) < kTol) {
                if (node_coincides_prev(w)) {
                    ear = w;
                    break;
                }
                if (node_coincides_prev(w->next)) {
                    /* base stays: its predecessor sits on the same point. */
                    ear = w->next == base ? w : w->next;
                    break;
                }
            }
            if (t < bestTurn) {
                bestTurn = t;
                best = w;
            }
        }
        if (!ear)
            ear = best;
        if (!ear) {
            tri_report(REPORT_INCORRECT, failed);
            return 0;
        }
        fn(ear, b, a);
        ear->prev->next = ear->next;
        ear->prev->mark = 0;
        ear->next->prev = ear->prev;
    }
    fn(base, b, a);
    return 1;
}

enum RegionField { BY_LEFT, BY_RIGHT };

inline tri_node *&region_edge(tri_region &r, RegionField field)
{
    return field == BY_LEFT ? r.left_edge : r.right_edge;
}

inline EdgeIndex &edge_index(SweepCtx &ctx, RegionField field) { return field == BY_LEFT ? ctx.byLeft : ctx.byRight; }

int scan_region(const SweepCtx &ctx, RegionField field, const tri_node *n)
{
    const int count = xar_count(&ctx.regions);
    for (int i = 0; i < count; i++)
        if ((field == BY_LEFT ? ctx.regions[i].left_edge : ctx.regions[i].right_edge) == n)
            return i;
    return -1;
}

/* The first region whose edge on that side is n, as the scan finds it. */
int find_region(SweepCtx &ctx, RegionField field, const tri_node *n)
{
    if (ctx.scan)
        return scan_region(ctx, field, n);
    EdgeSlot *slot = edge_index(ctx, field).find(n);
    if (!slot)
        return -1;
    if (slot->count == 1 && slot->region >= 0)
        return slot->region;
    const int r = scan_region(ctx, field, n);
    if (slot->count == 1)
        slot->region = r;
    return r;
}

void index_edge(SweepCtx &ctx, RegionField field, const tri_node *n, int region)
{
    EdgeSlot &slot = edge_index(ctx, field).emplace(n, EdgeSlot{-1, 0});
    slot.region = slot.count++ == 0 ? region : -1;
}

void unindex_edge(SweepCtx &ctx, RegionField field, const tri_node *n)
{
    EdgeIndex &index = edge_index(ctx, field);
    EdgeSlot *slot = index.find(n);
    if (--slot->count == 0)
        index.erase(slot);
    else
        slot->region = -1; /* which one is left is found by the next lookup */
}

/* Region `from` now sits at `to`. */
void move_edge(SweepCtx &ctx, RegionField field, const tri_node *n, int from, int to)
{
    EdgeSlot *slot = edge_index(ctx, field).find(n);
    if (slot->region == from)
        slot->region = to;
}

void set_region_edge(SweepCtx &ctx, int region, RegionField field, tri_node *n)
{
    tri_node *&edge = region_edge(ctx.regions[region], field);
    if (edge == n)
        return;
    unindex_edge(ctx, field, edge);
    edge = n;
    index_edge(ctx, field, n, region);
}

/* The region a split vertex at v lies in: right of its left edge and left
** of its right edge; the first such in the list. */
int scan_region_by_position(const SweepCtx &ctx, double rx, double ry)
{
    const int count = xar_count(&ctx.regions);
    for (int i = 0; i < count; i++)
        if (right_of_left_edge(ctx.regions[i], rx, ry) && left_of_right_edge(ctx.regions[i], rx, ry))
            return i;
    return -1;
}

int find_region_by_position(const SweepCtx &ctx, const tri_node *v)
{
    const double rx = nx(v), ry = ny(v);
    /* Once the sweep has failed its regions may overlap: scan from there. */
    if (ctx.scan || *ctx.failed)
        return scan_region_by_position(ctx, rx, ry);
    int found = -1;
    for (auto it = ctx.row.lower_bound(RowProbe{rx, ry}); it != ctx.row.end(); ++it) {
        const tri_region &r = ctx.regions[it->region];
        if (!right_of_left_edge(r, rx, ry) || !left_of_right_edge(r, rx, ry))
            break;
        if (found < 0 || it->region < found)
            found = it->region;
    }
    return found >= 0 ? found : scan_region_by_position(ctx, rx, ry);
}

/* Puts region i into the row before `before`. */
void row_insert(SweepCtx &ctx, int i, SweepRow::iterator before)
{
    constexpr uint64_t kSpacing = uint64_t(1) << 32;
    auto gap = [&](uint64_t &lo, uint64_t &hi) {
        lo = before == ctx.row.begin() ? 0 : std::prev(before)->label;
        hi = before == ctx.row.end() ? UINT64_MAX : before->label;
        return hi - lo >= 2;
    };
    uint64_t lo, hi;
    if (!gap(lo, hi)) {
        /* The order stays, so the labels may change in place. */
        uint64_t label = 0;
        for (const RowEntry &e : ctx.row)
            e.label = label += kSpacing;
        gap(lo, hi);
    }
    const uint64_t label = before == ctx.row.end() && UINT64_MAX - lo > kSpacing ? lo + kSpacing : lo + (hi - lo) / 2;
    if ((int)ctx.rowAt.size() <= i)
        ctx.rowAt.resize(i + 1);
    ctx.rowAt[i] = ctx.row.insert(before, RowEntry{label, i});
}

void remove_region(SweepCtx &ctx, int i)
{
    const int last = xar_count(&ctx.regions) - 1;
    unindex_edge(ctx, BY_LEFT, ctx.regions[i].left_edge);
    unindex_edge(ctx, BY_RIGHT, ctx.regions[i].right_edge);
    ctx.row.erase(ctx.rowAt[i]);
    if (i != last) {
        move_edge(ctx, BY_LEFT, ctx.regions[last].left_edge, last, i);
        move_edge(ctx, BY_RIGHT, ctx.regions[last].right_edge, last, i);
        ctx.rowAt[i] = ctx.rowAt[last];
        ctx.rowAt[i]->region = i;
    }
    ctx.regions[i] = ctx.regions[last];
    xar_shrink(&ctx.regions, 1);
}

/* A new region, placed in the row right of region `after`, or by the
** position of its right edge's node when after is -1. */
void append_region(SweepCtx &ctx, tri_node *anchor, tri_node *current, tri_node *left, tri_node *right, int after)
{
    const tri_region r = {anchor, current, left, right};
    const int i = xar_count(&ctx.regions);
    xar_append(&ctx.regions, 1, &r);
    index_edge(ctx, BY_LEFT, left, i);
    index_edge(ctx, BY_RIGHT, right, i);
    row_insert(ctx, i,
               after >= 0 ? std::next(ctx.rowAt[after]) : ctx.row.lower_bound(RowProbe{nx(current), ny(current)}));
}

/* Splits the ring along the diagonal anchor-current (unless they are
** neighbours) and, unless k is -4, triangulates the piece starting at
** start; 1 when a diagonal was added. */
int add_diagonal(SweepCtx &ctx, int region, int k, tri_node *start)
{
    tri_node *h = ctx.regions[region].anchor, *c = ctx.regions[region].current;
    if (c == h->next || h == c->next)
        return 0;
    tri_node *pair = (tri_node *)zone_getmem(ctx.zone, 2 * sizeof(tri_node));
    if (!pair) {
        tri_report(REPORT_INCORRECT, ctx.failed);
        return 0;
    }
    tri_node *c2 = &pair[0], *h2 = &pair[1];
    *c2 = tri_node{0, c->vertex, h, c->prev, c->index};
    *h2 = tri_node{0, h->vertex, c, h->prev, h->index};
    c->prev->next = c2;
    h->prev->next = h2;
    h->prev = c2;
    c->prev = h2;
    ctx.nodeCount += 2;
    if (k != -4)
        unim_pol(start, ctx.fn, ctx.a, ctx.b, ctx.failed, ctx.dup, ctx.nodeCount);
    return 1;
}

/* Takes the node between p and q out of their ring. */
inline void unlink_node(tri_node *p, tri_node *q)
{
    p->next = q;
    q->prev = p;
}

void sweep_vertex(SweepCtx &ctx, tri_node *v)
{
    tri_node *p = v->prev, *q = v->next;
    const int k = 3 * compare_sweep_index(v, p) + compare_sweep_index(v, q);
    switch (k) {
    case 2: { /* on a descending chain: the right edge of a region */
        const int r = find_region(ctx, BY_RIGHT, p);
        if (r < 0) {
            unlink_node(p, q);
            tri_report(REPORT_INCORRECT, ctx.failed);
            return;
        }
        ctx.regions[r].current = v;
        add_diagonal(ctx, r, k, p);
        ctx.regions[r].anchor = v;
        set_region_edge(ctx, r, BY_RIGHT, v);
        return;
    }
    case -2: { /* on an ascending chain: the left edge of a region */
        const int r = find_region(ctx, BY_LEFT, v);
        if (r < 0) {
            v->vertex = p->vertex;
            v->prev = p->prev;
            p->prev->next = v;
            tri_report(REPORT_INCORRECT, ctx.failed);
            return;
        }
        ctx.regions[r].current = v;
        add_diagonal(ctx, r, k, v);
        ctx.regions[r].anchor = p->next;
        set_region_edge(ctx, r, BY_LEFT, p);
        return;
    }
    case 4: {                   /* both neighbours above */
        if (node_turn(v) > 0) { /* merge: two regions become one */
            const int r1 = find_region(ctx, BY_RIGHT, p);
            if (r1 < 0) {
                tri_report(REPORT_INCORRECT, ctx.failed);
                return;
            }
            ctx.regions[r1].current = v;
            add_diagonal(ctx, r1, k, p);
            tri_node *left = ctx.regions[r1].left_edge;
            remove_region(ctx, r1);
            const int r2 = find_region(ctx, BY_LEFT, v);
            if (r2 < 0) {
                tri_report(REPORT_INCORRECT, ctx.failed);
                return;
            }
            ctx.regions[r2].current = v;
            tri_node *p2 = v->prev;
            add_diagonal(ctx, r2, k, v);
            ctx.regions[r2].anchor = p2->next;
            set_region_edge(ctx, r2, BY_LEFT, left);
            return;
        }
        /* end: the region closes */
        const int r = find_region(ctx, BY_LEFT, v);
        if (r < 0) {
            tri_report(REPORT_INCORRECT, ctx.failed);
            return;
        }
        ctx.regions[r].current = v;
        tri_node *start = v;
        if (ctx.regions[r].right_edge != ctx.regions[r].anchor) {
            add_diagonal(ctx, r, k, v);
            start = p;
        }
        unim_pol(start, ctx.fn, ctx.a, ctx.b, ctx.failed, ctx.dup, ctx.nodeCount);
        remove_region(ctx, r);
        return;
    }
    case -4: {                  /* both neighbours below */
        if (node_turn(v) > 0) { /* split: a region divides */
            const int r = find_region_by_position(ctx, v);
            if (r < 0) {
                unlink_node(p, q);
                tri_report(REPORT_INCORRECT, ctx.failed);
                return;
            }
            ctx.regions[r].current = v;
            tri_node *right = ctx.regions[r].right_edge;
            add_diagonal(ctx, r, k, nullptr);
            ctx.regions[r].anchor = v;
            set_region_edge(ctx, r, BY_RIGHT, v);
            append_region(ctx, p->next, v, p, right, r);
            return;
        }
        append_region(ctx, v, v, p, v, -1); /* start */
        return;
    }
    default: { /* a neighbour is a copy of v */
        const int r = find_region(ctx, BY_RIGHT, v);
        if (r >= 0)
            set_region_edge(ctx, r, BY_RIGHT, q);
        const int l = find_region(ctx, BY_LEFT, v);
        if (l >= 0)
            set_region_edge(ctx, l, BY_LEFT, p);
        unlink_node(p, q);
        return;
    }
    }
}

void sweep_trapezoids(tri_node **nodes, int n, tri_callback fn, int a, int b, int *failed, int dup, zone_rec *zone)
{
    SweepCtx ctx{fn,
                 a,
                 b,
                 failed,
                 dup,
                 zone,
                 nullptr,
                 n,
                 {},
                 {},
                 SweepRow(RowOrder{&ctx.regions}),
                 {},
                 g_scanLookups.load(std::memory_order_relaxed) != 0};
    ctx.regions = (tri_region *)memmgr_xar_alloc(zone_get_owner(zone), 0, sizeof(tri_region), kRegionGrowth);
    for (int i = 0; i < n; i++) {
        prefetch_ahead(nodes, n, i);
        sweep_vertex(ctx, nodes[i]);
    }
    xar_free(&ctx.regions);
}

} // namespace

int tri_trapezoids_in_zone(tri_loop **loops, tri_callback fn, int a, int b, zone_rec *zone)
{
    if (!loops || !*loops)
        return TRI_OK;
    int failed = 0;
    int n = 0;
    bool finite = true;
    const bool complete = for_each_loop_node(*loops, [&](tri_node *node) {
        n++;
        finite = finite && std::isfinite(node->vertex->x) && std::isfinite(node->vertex->y);
    });
    /* A comparison that is not an order would misplace nodes in the sort. */
    if (!complete || !finite) {
        tri_report(REPORT_INCORRECT, &failed);
        return TRI_FAILED;
    }
    zone_rec *own = zone ? nullptr : alloc_zone(nullptr, 0, kPrivateZoneFlags);
    zone_rec *z = zone ? zone : own;
    /* A caller's zone without oversize blocks cannot hold a long array. */
    const size_t bytes = (size_t)n * sizeof(tri_node *);
    const bool inZone = z && (z->oversize || bytes <= z->chunk_size);
    tri_node **nodes = (tri_node **)(inZone ? zone_getmem(z, bytes)
                                     : z    ? memmgr_getmem(zone_get_owner(z), bytes)
                                            : nullptr);
    if (!nodes) {
        tri_report(REPORT_INCORRECT, &failed);
    } else {
        int filled = 0;
        for_each_loop_node(*loops, [&](tri_node *node) { collect_node(nodes, &filled, node); });
        const int dup = order_nodes_sweep(n, nodes);
        sweep_trapezoids(nodes, n, fn, a, b, &failed, dup, z);
        if (!inZone)
            rlsmem(nodes);
    }
    if (own)
        free_zone(own);
    return failed ? TRI_FAILED : TRI_OK;
}

int tri_trapezoids(tri_loop **loops, tri_callback fn, int a, int b)
{
    return tri_trapezoids_in_zone(loops, fn, a, b, nullptr);
}

int tri_unim_pol(tri_node *base, tri_callback fn, int a, int b, int *failed, int handle_duplicates)
{
    return unim_pol(base, fn, a, b, failed, handle_duplicates, INT_MAX);
}

void tri_set_scan_lookups(int on) { g_scanLookups.store(on, std::memory_order_relaxed); }

void set_tri_surface_id(int id) { g_surfaceId.store(id, std::memory_order_relaxed); }

int get_tri_surface_id(void) { return g_surfaceId.load(std::memory_order_relaxed); }

int ring_length(tri_node *n)
{
    if (!n)
        return 0;
    int count = 0;
    tri_node *m = n;
    do {
        count++;
        m = m->next;
    } while (m != n);
    return count;
}

int remove_duplicate_ring_points(tri_loop **loops)
{
    if (!loops)
        return 0;
    struct Point2 {
        double x, y;
    };
    Point2 *pts = (Point2 *)xar_alloc(0, sizeof(Point2), kPointListGrowth);
    int removed = 0;
    tri_loop *prevLoop = nullptr;
    for (tri_loop *l = *loops; l;) {
        tri_loop *following = l->next_loop;
        xar_resize(&pts, 0);
        if (tri_node *first = l->first_node) {
            tri_node *n = first;
            do {
                const Point2 p = {nx(n), ny(n)};
                xar_append(&pts, 1, &p);
                n = n->next;
            } while (n != first);
        }
        bool dropped = false;
        for (;;) {
            const int count = xar_count(&pts);
            if (count <= 2) {
                (prevLoop ? prevLoop->next_loop : *loops) = following;
                removed += 2;
                dropped = true;
                break;
            }
            int k = 0;
            for (; k < count; k++) {
                const Point2 &p = pts[k], &q = pts[(k + 1) % count];
                if ((q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y) < kDuplicateDist2)
                    break;
            }
            if (k == count)
                break;
            tri_node *node = l->first_node;
            for (int i = 0; i < k; i++)
                node = node->next;
            if (k == 0)
                l->first_node = node->next;
            node->prev->next = node->next;
            node->next->prev = node->prev;
            xar_remove(&pts, k, 1);
            removed++;
        }
        if (!dropped)
            prevLoop = l;
        l = following;
    }
    xar_free(&pts);
    return removed;
}
