/*
** Polygon triangulation by a trapezoid sweep, and two ring routines on the
** same nodes.
*/
#include "numerics/numtriangulate.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

/* An edge by its end points: the first, then the one its node's next
** holds. */
struct EdgeEnds {
    double x0, y0, x1, y1;
};

inline EdgeEnds edge_ends(const tri_node *n) { return EdgeEnds{nx(n), ny(n), nx(n->next), ny(n->next)}; }

/* A split vertex at (rx, ry) is right of the region's left edge... */
inline bool right_of_left_edge(const EdgeEnds &s, double rx, double ry)
{
    const double dx1 = s.x0 - rx, dx2 = s.x1 - rx, dy1 = s.y0 - ry, dy2 = s.y1 - ry;
    if (dx1 > 0 && dx2 > 0)
        return false;
    return !((dx1 > 0) != (dx2 > 0) && dx1 * dy2 - dx2 * dy1 > 0);
}

/* ...and left of its right edge. */
inline bool left_of_right_edge(const EdgeEnds &u, double rx, double ry)
{
    const double dx3 = u.x0 - rx, dx4 = u.x1 - rx, dy3 = u.y0 - ry, dy4 = u.y1 - ry;
    if (dx3 < 0 && dx4 < 0)
        return false;
    return !((dx3 < 0) != (dx4 < 0) && dx3 * dy4 - dx4 * dy3 > 0);
}

inline bool right_of_left_edge(const tri_region &r, double rx, double ry)
{
    return right_of_left_edge(edge_ends(r.left_edge), rx, ry);
}

inline bool left_of_right_edge(const tri_region &r, double rx, double ry)
{
    return left_of_right_edge(edge_ends(r.right_edge), rx, ry);
}

/* The open regions in their order along the sweep row, so the region of a
** split vertex is found by a search instead of a scan. Regions of a sound
** sweep do not overlap on the row, so "left of the right edge" holds from
** some place in the order on and "right of the left edge" up to some place;
** the regions passing both form one run, of which the scan takes the one
** listed first.
** A jagged polygon keeps thousands of regions open, and a tree of regions
** would read a region, its edge's nodes and their points at every level.
** The row instead keeps blocks of entries, each with the ends of its
** region's right edge beside it, linked in row order, under a shallow tree
** whose nodes keep a copy of the last ends of each child: a search reads a
** few nodes and one block, and a block made or emptied touches only the
** nodes above it, where one flat directory of the blocks would shift. */
class SweepRow {
public:
    /* An entry: its block and the slot in it; block -1 past the last. */
    struct Pos {
        int block, slot;
    };

    Pos end() const { return Pos{-1, 0}; }
    bool atEnd(Pos p) const { return p.block < 0; }
    Pos next(Pos p) const
    {
        const Block &b = blocks_[(size_t)p.block];
        return ++p.slot < b.count ? p : Pos{b.next, 0};
    }
    int region(Pos p) const { return blocks_[(size_t)p.block].region[p.slot]; }
    /* Where region r's entry is. */
    Pos at(int r) const { return where_[(size_t)r]; }

    /* The first of 0..count-1 that passes, count when none does; those
    ** that pass follow those that do not. */
    template <class Passes> static int first_passing(int count, Passes passes)
    {
        int lo = 0, hi = count;
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (passes(mid))
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    }
    /* The first entry whose right edge (x, y) is not wholly right of; with
    ** right the region's right edge for a comparison (the live one when
    ** the kept ends may be stale, see live). */
    template <class RightEdge> Pos lowerBound(double x, double y, RightEdge right) const
    {
        if (root_ < 0)
            return end();
        int node = root_;
        for (bool top = true;; top = false) {
            const Node &n = nodes_[(size_t)node];
            /* Below the top the last child passes, as its copy above did. */
            const int lo = first_passing(top ? n.count : n.count - 1, [&](int i) {
                return left_of_right_edge(right(n.lastRegion[i], n.last[i]), x, y);
            });
            if (lo == n.count)
                return end();
            node = n.child[lo];
            if (n.leaves)
                break;
        }
        const Block &b = blocks_[(size_t)node];
        /* The last one passes. */
        const int s =
            first_passing(b.count - 1, [&](int i) { return left_of_right_edge(right(b.region[i], b.ends[i]), x, y); });
        return Pos{node, s};
    }

    /* Puts region r with right edge ends before p. */
    void insert(Pos p, int r, const EdgeEnds &ends)
    {
        if ((int)where_.size() <= r)
            where_.resize((size_t)r + 1);
        if (root_ < 0) {
            root_ = newNode(true);
            const int id = newBlock();
            Node &n = nodes_[(size_t)root_];
            n.child[0] = id;
            n.count = 1;
            blocks_[(size_t)id].parent = root_;
            tail_ = id;
            p = Pos{id, 0};
        } else if (atEnd(p)) {
            p = Pos{tail_, blocks_[(size_t)tail_].count};
        }
        if (blocks_[(size_t)p.block].count == kRowBlock) {
            const int to = split(p.block);
            const int half = blocks_[(size_t)p.block].count;
            if (p.slot > half) {
                p.block = to;
                p.slot -= half;
            }
        }
        Block &b = blocks_[(size_t)p.block];
        for (int k = b.count; k > p.slot; k--)
            place(p.block, k, b.region[k - 1], b.ends[k - 1]);
        b.count++;
        place(p.block, p.slot, r, ends);
        if (p.slot == b.count - 1)
            lastChanged(p.block, true);
    }

    void erase(int r)
    {
        const Pos p = at(r);
        Block &b = blocks_[(size_t)p.block];
        for (int k = p.slot; k + 1 < b.count; k++)
            place(p.block, k, b.region[k + 1], b.ends[k + 1]);
        if (--b.count == 0)
            dropBlock(p.block);
        else if (p.slot == b.count)
            lastChanged(p.block, true);
    }

    /* The kept ends of the entry at p. */
    const EdgeEnds &ends(Pos p) const { return blocks_[(size_t)p.block].ends[p.slot]; }
    const EdgeEnds &ends(int r) const { return ends(at(r)); }

    void setEnds(int r, const EdgeEnds &ends)
    {
        const Pos p = at(r);
        Block &b = blocks_[(size_t)p.block];
        b.ends[p.slot] = ends;
        if (p.slot == b.count - 1)
            lastChanged(p.block, true);
    }

    /* Region `from` is now called `to`. */
    void rename(int from, int to)
    {
        const Pos p = where_[(size_t)from];
        Block &b = blocks_[(size_t)p.block];
        b.region[p.slot] = to;
        where_[(size_t)to] = p;
        if (p.slot == b.count - 1)
            lastChanged(p.block, true);
    }

    /* Once a ring changed under an open edge, the kept ends may be stale:
    ** comparisons then read the live edges. */
    bool live = false;

private:
    static constexpr int kRowBlock = 32;
    static constexpr int kFanOut = 32;
    struct Block {
        int count;
        int parent;     /* its node */
        int prev, next; /* the neighbouring blocks in row order, -1 at the ends */
        int region[kRowBlock];
        EdgeEnds ends[kRowBlock];
    };
    /* A tree node: its children (blocks when leaves is set, else nodes),
    ** each with the region and right edge ends of the last entry under it. */
    struct Node {
        int count;
        int parent; /* -1 at the root */
        bool leaves;
        int child[kFanOut];
        int lastRegion[kFanOut];
        EdgeEnds last[kFanOut];
    };

    void place(int id, int slot, int r, const EdgeEnds &ends)
    {
        Block &b = blocks_[(size_t)id];
        b.region[slot] = r;
        b.ends[slot] = ends;
        where_[(size_t)r] = Pos{id, slot};
    }

    int &parentOf(int child, bool leaf) { return leaf ? blocks_[(size_t)child].parent : nodes_[(size_t)child].parent; }

    static int childIndex(const Node &n, int child)
    {
        int i = 0;
        while (n.child[i] != child)
            i++;
        return i;
    }

    /* Copies the last entry of child (a block when leaf) into the nodes
    ** above it, as far as it is their last too. */
    void lastChanged(int child, bool leaf)
    {
        for (;;) {
            const int up = parentOf(child, leaf);
            if (up < 0)
                return;
            Node &n = nodes_[(size_t)up];
            const int i = childIndex(n, child);
            if (leaf) {
                const Block &b = blocks_[(size_t)child];
                n.lastRegion[i] = b.region[b.count - 1];
                n.last[i] = b.ends[b.count - 1];
            } else {
                const Node &c = nodes_[(size_t)child];
                n.lastRegion[i] = c.lastRegion[c.count - 1];
                n.last[i] = c.last[c.count - 1];
            }
            if (i != n.count - 1)
                return;
            child = up;
            leaf = false;
        }
    }

    template <class T> static int take(std::vector<T> &pool, std::vector<int> &spare)
    {
        if (spare.empty()) {
            pool.emplace_back();
            return (int)pool.size() - 1;
        }
        const int id = spare.back();
        spare.pop_back();
        return id;
    }

    int newBlock()
    {
        const int id = take(blocks_, spareBlocks_);
        blocks_[(size_t)id].count = 0;
        blocks_[(size_t)id].prev = blocks_[(size_t)id].next = -1;
        return id;
    }

    int newNode(bool leaves)
    {
        const int id = take(nodes_, spareNodes_);
        nodes_[(size_t)id].count = 0;
        nodes_[(size_t)id].parent = -1;
        nodes_[(size_t)id].leaves = leaves;
        return id;
    }

    /* Puts child (with its entries) into node up at place i. */
    void attach(int up, int i, int child)
    {
        if (nodes_[(size_t)up].count == kFanOut) {
            const int to = splitNode(up);
            const int half = nodes_[(size_t)up].count;
            if (i > half) {
                up = to;
                i -= half;
            }
        }
        Node &n = nodes_[(size_t)up];
        for (int k = n.count; k > i; k--) {
            n.child[k] = n.child[k - 1];
            n.lastRegion[k] = n.lastRegion[k - 1];
            n.last[k] = n.last[k - 1];
        }
        n.count++;
        n.child[i] = child;
        parentOf(child, n.leaves) = up;
        lastChanged(child, n.leaves);
    }

    /* Takes child out of its node, and the node out of the tree once empty. */
    void detach(int child, bool leaf)
    {
        const int up = parentOf(child, leaf);
        Node &n = nodes_[(size_t)up];
        const int i = childIndex(n, child);
        n.count--;
        for (int k = i; k < n.count; k++) {
            n.child[k] = n.child[k + 1];
            n.lastRegion[k] = n.lastRegion[k + 1];
            n.last[k] = n.last[k + 1];
        }
        if (n.count == 0) {
            if (n.parent < 0)
                root_ = -1;
            else
                detach(up, false);
            spareNodes_.push_back(up);
        } else if (i == n.count) {
            lastChanged(up, false);
        }
    }

    void dropBlock(int id)
    {
        const Block &b = blocks_[(size_t)id];
        if (b.prev >= 0)
            blocks_[(size_t)b.prev].next = b.next;
        (b.next < 0 ? tail_ : blocks_[(size_t)b.next].prev) = b.prev;
        detach(id, true);
        spareBlocks_.push_back(id);
    }

    /* Moves the upper half of the full block into a new one after it. */
    int split(int from)
    {
        const int to = newBlock();
        const int half = kRowBlock / 2;
        for (int k = half; k < kRowBlock; k++)
            place(to, k - half, blocks_[(size_t)from].region[k], blocks_[(size_t)from].ends[k]);
        Block &f = blocks_[(size_t)from], &t = blocks_[(size_t)to];
        t.count = kRowBlock - half;
        f.count = half;
        t.prev = from;
        t.next = f.next;
        (f.next < 0 ? tail_ : blocks_[(size_t)f.next].prev) = to;
        f.next = to;
        attach(f.parent, childIndex(nodes_[(size_t)f.parent], from) + 1, to);
        lastChanged(from, true);
        return to;
    }

    /* Moves the upper half of the full node into a new one after it. */
    int splitNode(int from)
    {
        const int to = newNode(nodes_[(size_t)from].leaves);
        const int half = kFanOut / 2;
        Node &f = nodes_[(size_t)from], &t = nodes_[(size_t)to];
        for (int k = half; k < kFanOut; k++) {
            t.child[k - half] = f.child[k];
            t.lastRegion[k - half] = f.lastRegion[k];
            t.last[k - half] = f.last[k];
            parentOf(f.child[k], f.leaves) = to;
        }
        t.count = kFanOut - half;
        f.count = half;
        if (f.parent < 0) {
            root_ = newNode(false);
            Node &r = nodes_[(size_t)root_];
            r.child[0] = from;
            r.count = 1;
            nodes_[(size_t)from].parent = root_;
        }
        attach(nodes_[(size_t)from].parent, childIndex(nodes_[(size_t)nodes_[(size_t)from].parent], from) + 1, to);
        lastChanged(from, false);
        return to;
    }

    std::vector<Block> blocks_;
    std::vector<Node> nodes_;
    std::vector<int> spareBlocks_, spareNodes_; /* not in use */
    int root_ = -1;
    int tail_ = -1;          /* the last block */
    std::vector<Pos> where_; /* by region */
};

struct RingKey;

/* Regions by edge, one slot for each side. */
struct LowSlot {
    int left, right;
};

struct RegionSides {
    EdgeEnds left;
    LowSlot low; /* the sweep numbers of the lower ends of its left and right edges */
};

struct SweepCtx {
    tri_callback fn;
    int a, b;
    int *failed;
    int dup;
    zone_rec *zone;
    tri_region *regions; /* xar */
    int nodeCount;       /* every node in the rings, bounding ring walks */
    EdgeIndex byLeft, byRight;
    /* While the rings are as the order worked them out, an edge is looked
    ** up only when the sweep reaches its lower end, and each vertex is the
    ** lower end of at most one left and one right edge: the regions are
    ** then found by that vertex's sweep number, in a slot the sweep reads
    ** in order, instead of in the edge index at random. */
    std::vector<LowSlot> byLow;
    bool lowKept;
    SweepRow row;
    /* By region: the ends of its left edge, kept as the row keeps the
    ** right ones, so the search by position reads neither edge's nodes,
    ** which a region open for long has left cold; and where its edges end
    ** in the sweep, while byLow is kept. */
    std::vector<RegionSides> sides; /* one for each region, so also their count */
    bool scan;                      /* lookups by the plain scan */
    /* The rings are as the vertex kinds were worked out from: p.next is v
    ** for v and its predecessor p. */
    bool ringsKnown;
    const RingKey *swept; /* the order's keys, or null */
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

/* The points of nodes: their vertices... */
struct LivePoints {
    double x(const tri_node *n) const { return nx(n); }
    double y(const tri_node *n) const { return ny(n); }
};

/* Positive for a left turn at v. */
template <class Points = LivePoints> inline double node_turn(const tri_node *v, Points pts = {})
{
    const tri_node *p = v->prev, *q = v->next;
    return (pts.x(v) - pts.x(p)) * (pts.y(q) - pts.y(v)) - (pts.y(v) - pts.y(p)) * (pts.x(q) - pts.x(v));
}

template <class Points> inline int node_coincides_prev(const tri_node *v, Points pts)
{
    return std::fabs(pts.x(v) - pts.x(v->prev)) < kTol && std::fabs(pts.y(v) - pts.y(v->prev)) < kTol;
}

/* Calls visit on every node of every ring, and ringDone after each ring;
** false when a loop has no node. */
template <class Visit, class RingDone> bool for_each_loop_node(tri_loop *loops, Visit visit, RingDone ringDone)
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
        ringDone();
    }
    return true;
}

template <class Visit> bool for_each_loop_node(tri_loop *loops, Visit visit)
{
    return for_each_loop_node(loops, visit, [] {});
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

/* The same for a slot of the ring-order node array, whose place there the
** key keeps (item - array). */
struct RingKey {
    double y, x;
    tri_node **item;
};

/* ...or the sweep's copy of them by sweep number, in the cache for the
** nodes the sweep passed lately where the vertices are not. It holds while
** the rings are as the vertex kinds were worked out from: a node then has
** the point of the node whose number it carries (a copy shares it). */
struct SweptPoints {
    const RingKey *keys;
    double x(const tri_node *n) const { return keys[n->index].x; }
    double y(const tri_node *n) const { return keys[n->index].y; }
};

/* Sweep order: higher y first, then smaller x; equal within the tolerance. */
template <class Key> int compare_nodes_sweep(const Key &a, const Key &b)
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
template <class Key> void sort_keys_sweep(Key *keys, int n)
{
    auto before = [](const Key &a, const Key &b) { return compare_nodes_sweep(a, b) < 0; };
    /* Snapped rows are mostly two or three nodes, which the core's sort
    ** takes by the same insertion as here: spares the call for each. */
    if (n > 9) {
        ptrsort::quickSortRecords(0, n - 1, keys, before);
        return;
    }
    for (Key *k = keys + 1; k < keys + n; k++) {
        const Key t = *k;
        Key *m = k;
        for (; m > keys && before(t, m[-1]); m--)
            *m = m[-1];
        *m = t;
    }
}

/* Snaps runs of nearly level nodes onto one y (their keys, and through
** setY their points) and orders each run by x; 1 when two nodes of a run
** share a point. */
template <class Key, class SetY> int snap_sweep_rows(int n, Key *keys, SetY setY)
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
            for (int i = start; i <= k; i++) {
                keys[i].y = c;
                setY(keys[i], c);
            }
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

/* Gives every node its place in the array as its sweep number. */
void number_nodes(int n, tri_node **nodes)
{
    for (int i = 0; i < n; i++) {
        if (i + kPrefetchNodes < n)
            __builtin_prefetch(nodes[i + kPrefetchNodes], 1);
        nodes[i]->index = i;
    }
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
    const int dup = snap_sweep_rows(n, keys.data(), [](const SweepKey &k, double y) { k.item->vertex->y = y; });
    for (int i = 0; i < n; i++)
        nodes[i] = keys[(size_t)i].item;
    number_nodes(n, nodes);
    return dup;
}

/* What the sweep does at a vertex, from the sweep numbers of its
** neighbours and its turn. */
enum VertexKind : signed char {
    KIND_UNKNOWN, /* not worked out ahead: read the ring */
    KIND_DOWN,    /* on a descending chain */
    KIND_UP,      /* on an ascending chain */
    KIND_MERGE,   /* both neighbours above, turning left */
    KIND_END,     /* both neighbours above */
    KIND_SPLIT,   /* both neighbours below, turning left */
    KIND_START,   /* both neighbours below */
    KIND_COPY     /* a neighbour is a copy of the vertex */
};

/* turn: node_turn of the vertex, called only where needed. */
template <class Turn> inline VertexKind vertex_kind(int k, Turn turn)
{
    switch (k) {
    case 2: return KIND_DOWN;
    case -2: return KIND_UP;
    case 4: return turn() > 0 ? KIND_MERGE : KIND_END;
    case -4: return turn() > 0 ? KIND_SPLIT : KIND_START;
    default: return KIND_COPY;
    }
}

inline int sign_of(int d) { return (d > 0) - (d < 0); }

/* What the order worked out of a vertex besides its kind: the ends of its
** edge to its next and of its predecessor's edge to it, and the sweep
** numbers of its two neighbours. */
struct KnownVertex {
    EdgeEnds ends, prevEnds;
    int nextNo, prevNo;
};

/* The sweep's order worked out on a copy of the points, in the order of
** the rings, so the caller's nodes and points are each read and written
** once in the order they were given instead of at random: the kind of
** every vertex is known before the sweep, which then needs neither its
** neighbours nor its point. It holds only where the tolerant comparison
** orders the points strictly; elsewhere the core's sort decides among
** nearly equal points and the caller gets the plain path. */
class SweepOrder {
public:
    /* Room for the keys of n nodes, taken as the nodes are collected: the
    ** point is read while the node is at hand, not in a pass of its own. */
    void start(int n)
    {
        keys_.resize((size_t)n);
        ymin_ = HUGE_VAL;
        ymax_ = -HUGE_VAL;
    }
    /* Slot j of the ring-order array was just filled. */
    void add(tri_node **nodes, int j)
    {
        const tri_vertex *p = nodes[j]->vertex;
        keys_[(size_t)j] = RingKey{p->y, p->x, &nodes[j]};
        ymin_ = std::min(ymin_, p->y);
        ymax_ = std::max(ymax_, p->y);
    }

    /* nodes: the ring-order array, ends: where each ring's nodes end in
    ** it. False leaves nodes and points untouched. */
    bool build(tri_node **nodes, const std::vector<int> &ends, int *dup)
    {
        const int n = ends.empty() ? 0 : ends.back();
        RingKey *ring = keys_.data();
        std::vector<RingKey> sorted((size_t)n), scratch;
        bucket_sort(ring, sorted.data(), n, scratch, 0, ymin_, ymax_);
        if (!strictly_ordered(sorted.data(), n))
            return false;
        keys_.swap(sorted); /* the ring-order keys stay in sorted until the end */
        /* Snapped rows go to the ring-order keys; the points get them in
        ** ring order below, instead of a node and a point away at random. */
        *dup =
            snap_sweep_rows(n, keys_.data(), [ring, nodes](const RingKey &k, double y) { ring[k.item - nodes].y = y; });
        number(nodes, ends, ring);
        return true;
    }

    int count() const { return (int)keys_.size(); }
    tri_node *node(int i) const { return visits_[(size_t)i].node; }
    const RingKey *keys() const { return keys_.data(); }
    /* KIND_UNKNOWN where the rings were not as the kinds assume. */
    VertexKind kind(int i) const { return linked_ ? visits_[(size_t)i].kind : KIND_UNKNOWN; }
    /* What is known of node i besides its kind, or null. */
    const KnownVertex *known(int i, KnownVertex *out) const
    {
        if (!linked_)
            return nullptr;
        const RingKey &k = keys_[(size_t)i];
        const Visit &q = visits_[(size_t)i];
        *out = KnownVertex{{k.x, k.y, q.nextX, q.nextY}, {q.prevX, q.prevY, k.x, k.y}, q.nextNo, q.prevNo};
        return out;
    }

private:
    static bool exact_before(const RingKey &a, const RingKey &b) { return a.y > b.y || (a.y == b.y && a.x < b.x); }

    /* Exact order (y descending, then x), by buckets of y. Few buckets a
    ** pass, so the lines being filled stay in the first-level cache, and
    ** buckets of more than a few keys again by buckets, within the cache
    ** now: linear where the points do not bunch. */
    static void bucket_sort(const RingKey *in, RingKey *out, int n, std::vector<RingKey> &scratch, int depth,
                            double ymin = HUGE_VAL, double ymax = -HUGE_VAL)
    {
        /* The caller may know the range already. */
        if (!(ymin <= ymax))
            for (int i = 0; i < n; i++) {
                ymin = std::min(ymin, in[i].y);
                ymax = std::max(ymax, in[i].y);
            }
        const int buckets = std::min(n / 4, 256);
        const double scale = buckets / (ymax - ymin);
        if (buckets < 2 || depth > 3 || !(ymax > ymin) || !std::isfinite(scale)) {
            std::copy(in, in + n, out);
            std::sort(out, out + n, exact_before);
            return;
        }
        /* Monotone in y, so the buckets come in order. */
        auto bucket = [buckets, ymax, scale](double y) {
            const double b = (ymax - y) * scale;
            return b < buckets - 1 ? (int)b : buckets - 1;
        };
        int at[257] = {};
        for (int i = 0; i < n; i++)
            at[bucket(in[i].y) + 1]++;
        for (int b = 0; b < buckets; b++)
            at[b + 1] += at[b];
        for (int i = 0; i < n; i++)
            out[at[bucket(in[i].y)]++] = in[i];
        for (int b = 0, s = 0; b < buckets; s = at[b++]) {
            const int m = at[b] - s;
            if (m <= 16) {
                insertion_sort(out + s, out + s + m, exact_before);
            } else {
                /* in is spent by now: the levels may share the scratch. */
                if ((int)scratch.size() < m)
                    scratch.resize((size_t)m);
                std::copy(out + s, out + s + m, scratch.data());
                bucket_sort(scratch.data(), out + s, m, scratch, depth + 1);
            }
        }
    }

    template <class Before> static void insertion_sort(RingKey *lo, RingKey *hi, Before before)
    {
        for (RingKey *k = lo + 1; k < hi; k++) {
            const RingKey t = *k;
            RingKey *m = k;
            for (; m > lo && before(t, m[-1]); m--)
                *m = m[-1];
            *m = t;
        }
    }

    /* Whether the tolerant comparison orders the keys strictly and the
    ** same way: then it is a total order on them and every sort by it, the
    ** core's included, gives this order. Rows whose y differ within the
    ** tolerance are first put in x order. Each test compares neighbours
    ** only; rounding is monotone, so all pairs follow. */
    static bool strictly_ordered(RingKey *k, int n)
    {
        for (int s = 0; s < n;) {
            int e = s;
            while (e + 1 < n && !(k[e].y > k[e + 1].y + kTol))
                e++;
            if (e > s) {
                if (k[s].y > k[e].y + kTol)
                    return false; /* a chain of near rows, not one row */
                if (k[s].y != k[e].y)
                    insertion_sort(k + s, k + e + 1, [](const RingKey &a, const RingKey &b) { return a.x < b.x; });
                for (int i = s; i < e; i++)
                    if (!(k[i].x + kTol < k[i + 1].x))
                        return false;
            }
            s = e + 1;
        }
        return true;
    }

    /* Numbers the nodes ring by ring, gives the points their snapped y, and
    ** works out each vertex's kind from its neighbours there (ring: the
    ** points in ring order). */
    void number(tri_node **nodes, const std::vector<int> &ends, const RingKey *ring)
    {
        const int n = count();
        std::vector<int> place((size_t)n);
        /* Both passes write at random: their lines are fetched ahead. */
        for (int i = 0; i < n; i++) {
            if (i + kPrefetchNodes < n)
                __builtin_prefetch(&place[(size_t)(keys_[(size_t)i + kPrefetchNodes].item - nodes)], 1);
            place[(size_t)(keys_[(size_t)i].item - nodes)] = i;
        }
        visits_.resize((size_t)n);
        bool linked = true;
        for (int s = 0, l = 0; l < (int)ends.size(); s = ends[(size_t)l++]) {
            const int e = ends[(size_t)l];
            for (int j = s; j < e; j++) {
                const int jp = j > s ? j - 1 : e - 1, jn = j + 1 < e ? j + 1 : s;
                if (j + kPrefetchNodes < n) {
                    __builtin_prefetch(nodes[j + kPrefetchNodes], 1);
                    __builtin_prefetch(&visits_[(size_t)place[(size_t)j + kPrefetchNodes]], 1);
                }
                tri_node *v = nodes[j];
                const int i = place[(size_t)j];
                v->index = i;
                /* Only snapped points are written; by bits, as the row's y
                ** 0.0 may replace -0.0. */
                if (memcmp(&v->vertex->y, &ring[j].y, sizeof(double)) != 0)
                    v->vertex->y = ring[j].y;
                linked = linked && v->prev == nodes[jp];
                const int k = 3 * sign_of(i - place[(size_t)jp]) + sign_of(i - place[(size_t)jn]);
                /* node_turn's terms, on the ring-order points: v's prev is
                ** the node before it there (else the kinds go unused). */
                const RingKey &pp = ring[jp], &vp = ring[j], &qp = ring[jn];
                const VertexKind kind =
                    vertex_kind(k, [&] { return (vp.x - pp.x) * (qp.y - vp.y) - (vp.y - pp.y) * (qp.x - vp.x); });
                visits_[(size_t)i] = Visit{v, qp.x, qp.y, pp.x, pp.y, place[(size_t)jn], place[(size_t)jp], kind};
            }
        }
        linked_ = linked;
    }

    /* What the sweep reads of a node, in sweep order: the node, the points
    ** and sweep numbers of its next and its predecessor, and its kind. */
    struct Visit {
        tri_node *node;
        double nextX, nextY, prevX, prevY;
        int nextNo, prevNo;
        VertexKind kind;
    };
    std::vector<RingKey> keys_;
    std::vector<Visit> visits_;
    double ymin_ = HUGE_VAL, ymax_ = -HUGE_VAL; /* of the collected points */
    bool linked_ = false;
};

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

template <class Points = LivePoints>
int unim_pol(tri_node *base, tri_callback fn, int a, int b, int *failed, int dup, int limit, Points pts = {})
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
            const double t = node_turn(w, pts);
            if (t < kEarTurn) {
                ear = w;
                break;
            }
            if (dup && std::fabs(t) < kTol) {
                if (node_coincides_prev(w, pts)) {
                    ear = w;
                    break;
                }
                if (node_coincides_prev(w->next, pts)) {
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

inline int &low_slot(LowSlot &s, RegionField field) { return field == BY_LEFT ? s.left : s.right; }

/* The first region whose edge on that side is n, as the scan finds it; low
** is the sweep number of the edge's lower end, where byLow keeps it. */
int find_region(SweepCtx &ctx, RegionField field, const tri_node *n, int low)
{
    if (ctx.scan)
        return scan_region(ctx, field, n);
    if (ctx.lowKept) {
        /* A slot may name a region since removed or renamed: the region's
        ** edge tells. Edges are never shared while byLow is kept, so the
        ** one that has it is the first; where none does, the scan says. */
        const int r = low_slot(ctx.byLow[(size_t)low], field);
        if (r >= 0 && r < (int)ctx.sides.size() && region_edge(ctx.regions[r], field) == n)
            return r;
        return scan_region(ctx, field, n);
    }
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

/* n becomes the region's edge on that side; low as for find_region. */
void index_edge(SweepCtx &ctx, RegionField field, const tri_node *n, int region, int low)
{
    if (ctx.lowKept) {
        low_slot(ctx.byLow[(size_t)low], field) = region;
        low_slot(ctx.sides[(size_t)region].low, field) = low;
        return;
    }
    EdgeSlot &slot = edge_index(ctx, field).emplace(n, EdgeSlot{-1, 0});
    slot.region = slot.count++ == 0 ? region : -1;
}

/* n is no longer an edge of that side of a region. A slot of byLow is
** left as it is: lookups check what it names. */
void unindex_edge(SweepCtx &ctx, RegionField field, const tri_node *n)
{
    if (ctx.lowKept)
        return;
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
    int *region;
    if (ctx.lowKept)
        region = &low_slot(ctx.byLow[(size_t)low_slot(ctx.sides[(size_t)from].low, field)], field);
    else
        region = &edge_index(ctx, field).find(n)->region;
    if (*region == from)
        *region = to;
}

void set_region_edge(SweepCtx &ctx, int region, RegionField field, tri_node *n, int low)
{
    tri_node *&edge = region_edge(ctx.regions[region], field);
    if (edge == n)
        return;
    unindex_edge(ctx, field, edge);
    edge = n;
    index_edge(ctx, field, n, region, low);
}

/* The rings are no longer as the order worked them out: edges may end at
** copies, so they are indexed by node from here on. */
void forget_rings(SweepCtx &ctx)
{
    ctx.ringsKnown = false;
    if (!ctx.lowKept)
        return;
    ctx.lowKept = false;
    const int count = xar_count(&ctx.regions);
    for (int i = 0; i < count; i++) {
        index_edge(ctx, BY_LEFT, ctx.regions[i].left_edge, i, -1);
        index_edge(ctx, BY_RIGHT, ctx.regions[i].right_edge, i, -1);
    }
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

/* The row's search, with the kept right edges or the live ones. */
SweepRow::Pos row_lower_bound(const SweepCtx &ctx, double rx, double ry)
{
    if (ctx.row.live)
        return ctx.row.lowerBound(rx, ry,
                                  [&ctx](int r, const EdgeEnds &) { return edge_ends(ctx.regions[r].right_edge); });
    return ctx.row.lowerBound(rx, ry, [](int, const EdgeEnds &kept) -> const EdgeEnds & { return kept; });
}

/* Only the search by position reads the row, and only until the sweep
** fails. */
inline bool row_kept(const SweepCtx &ctx) { return !ctx.scan && !*ctx.failed; }

/* The ends of the region's left edge, as kept beside it while the row is. */
EdgeEnds left_ends(const SweepCtx &ctx, int region)
{
    return row_kept(ctx) && !ctx.row.live ? ctx.sides[(size_t)region].left : edge_ends(ctx.regions[region].left_edge);
}

int find_region_by_position(const SweepCtx &ctx, double rx, double ry)
{
    /* Once the sweep has failed its regions may overlap: scan from there. */
    if (!row_kept(ctx))
        return scan_region_by_position(ctx, rx, ry);
    int found = -1;
    for (SweepRow::Pos it = row_lower_bound(ctx, rx, ry); !ctx.row.atEnd(it); it = ctx.row.next(it)) {
        const int i = ctx.row.region(it);
        const EdgeEnds right = ctx.row.live ? edge_ends(ctx.regions[i].right_edge) : ctx.row.ends(it);
        if (!left_of_right_edge(right, rx, ry) || !right_of_left_edge(left_ends(ctx, i), rx, ry))
            break;
        if (found < 0 || i < found)
            found = i;
    }
    return found >= 0 ? found : scan_region_by_position(ctx, rx, ry);
}

void remove_region(SweepCtx &ctx, int i)
{
    const int last = xar_count(&ctx.regions) - 1;
    unindex_edge(ctx, BY_LEFT, ctx.regions[i].left_edge);
    unindex_edge(ctx, BY_RIGHT, ctx.regions[i].right_edge);
    const bool kept = row_kept(ctx);
    if (kept)
        ctx.row.erase(i);
    if (i != last) {
        move_edge(ctx, BY_LEFT, ctx.regions[last].left_edge, last, i);
        move_edge(ctx, BY_RIGHT, ctx.regions[last].right_edge, last, i);
        if (kept)
            ctx.row.rename(last, i);
    }
    ctx.regions[i] = ctx.regions[last];
    xar_shrink(&ctx.regions, 1);
    ctx.sides[(size_t)i] = ctx.sides[(size_t)last];
    ctx.sides.pop_back();
}

/* The right edge of the region becomes n, with those ends, ending in the
** sweep at low. */
void set_right_edge(SweepCtx &ctx, int region, tri_node *n, const EdgeEnds &ends, int low)
{
    if (ctx.regions[region].right_edge == n)
        return;
    set_region_edge(ctx, region, BY_RIGHT, n, low);
    if (row_kept(ctx))
        ctx.row.setEnds(region, ends);
}

/* The ends of the region's right edge, as kept in the row while it is. */
EdgeEnds right_ends(const SweepCtx &ctx, int region)
{
    return row_kept(ctx) && !ctx.row.live ? ctx.row.ends(region) : edge_ends(ctx.regions[region].right_edge);
}

/* The left edge of the region becomes n, with those ends, ending in the
** sweep at low. */
void set_left_edge(SweepCtx &ctx, int region, tri_node *n, const EdgeEnds &ends, int low)
{
    set_region_edge(ctx, region, BY_LEFT, n, low);
    ctx.sides[(size_t)region].left = ends;
}

/* A new region, placed in the row right of region `after`, or by the
** position of current when after is -1 (current is then its right edge's
** node, at the first of rightEnds); low: where its edges end in the sweep. */
void append_region(SweepCtx &ctx, tri_node *anchor, tri_node *current, tri_node *left, tri_node *right,
                   const EdgeEnds &leftEnds, const EdgeEnds &rightEnds, LowSlot low, int after)
{
    const tri_region r = {anchor, current, left, right};
    const int i = xar_count(&ctx.regions);
    xar_append(&ctx.regions, 1, &r);
    ctx.sides.push_back(RegionSides{leftEnds, low});
    index_edge(ctx, BY_LEFT, left, i, low.left);
    index_edge(ctx, BY_RIGHT, right, i, low.right);
    if (row_kept(ctx))
        ctx.row.insert(after >= 0 ? ctx.row.next(ctx.row.at(after)) : row_lower_bound(ctx, rightEnds.x0, rightEnds.y0),
                       i, rightEnds);
}

void triangulate_piece(SweepCtx &ctx, tri_node *start)
{
    if (ctx.swept && ctx.ringsKnown)
        unim_pol(start, ctx.fn, ctx.a, ctx.b, ctx.failed, ctx.dup, ctx.nodeCount, SweptPoints{ctx.swept});
    else
        unim_pol(start, ctx.fn, ctx.a, ctx.b, ctx.failed, ctx.dup, ctx.nodeCount);
}

/* Splits the ring along the diagonal anchor-current (unless they are
** neighbours) and, unless k is -4, triangulates the piece starting at
** start; the copy of current that now follows current's old predecessor
** when a diagonal was added, else null. */
tri_node *add_diagonal(SweepCtx &ctx, int region, int k, tri_node *start)
{
    tri_node *h = ctx.regions[region].anchor, *c = ctx.regions[region].current;
    if (c == h->next || h == c->next)
        return nullptr;
    tri_node *pair = (tri_node *)zone_getmem(ctx.zone, 2 * sizeof(tri_node));
    if (!pair) {
        tri_report(REPORT_INCORRECT, ctx.failed);
        return nullptr;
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
        triangulate_piece(ctx, start);
    return c2;
}

/* p.next after add_diagonal at v, p being v's predecessor before it: the
** copy when one was made, else v while the rings are as the kinds
** assumed (p.next is v there). */
inline tri_node *next_after_diagonal(const SweepCtx &ctx, tri_node *p, tri_node *v, tri_node *copy)
{
    return copy ? copy : ctx.ringsKnown ? v : p->next;
}

/* Takes the node between p and q out of their ring. */
inline void unlink_node(tri_node *p, tri_node *q)
{
    p->next = q;
    q->prev = p;
}

/* kind: worked out ahead, or KIND_UNKNOWN; known: the rest worked out
** ahead, or null. */
void sweep_vertex(SweepCtx &ctx, tri_node *v, VertexKind kind, const KnownVertex *known)
{
    tri_node *p = v->prev, *q = v->next;
    /* A failure or a dropped copy changes rings the kinds were worked out
    ** from: read them from there on. */
    if (ctx.ringsKnown && *ctx.failed)
        forget_rings(ctx);
    if (!ctx.ringsKnown || kind == KIND_UNKNOWN)
        kind = vertex_kind(3 * compare_sweep_index(v, p) + compare_sweep_index(v, q), [v] { return node_turn(v); });
    const int k = kind == KIND_DOWN ? 2 : kind == KIND_UP ? -2 : kind <= KIND_END ? 4 : -4;
    auto vEnds = [&ctx, v, known] { return known && ctx.ringsKnown ? known->ends : edge_ends(v); };
    auto pEnds = [&ctx, p, known] { return known && ctx.ringsKnown ? known->prevEnds : edge_ends(p); };
    /* Where v and the edges from v and its predecessor end in the sweep,
    ** for byLow, which is kept only where known is given. */
    const int no = v->index, nextNo = known ? known->nextNo : -1, prevNo = known ? known->prevNo : -1;
    switch (kind) {
    case KIND_DOWN: { /* on a descending chain: the right edge of a region */
        const int r = find_region(ctx, BY_RIGHT, p, no);
        if (r < 0) {
            unlink_node(p, q);
            tri_report(REPORT_INCORRECT, ctx.failed);
            return;
        }
        ctx.regions[r].current = v;
        add_diagonal(ctx, r, k, p);
        ctx.regions[r].anchor = v;
        set_right_edge(ctx, r, v, vEnds(), nextNo);
        return;
    }
    case KIND_UP: { /* on an ascending chain: the left edge of a region */
        const int r = find_region(ctx, BY_LEFT, v, no);
        if (r < 0) {
            v->vertex = p->vertex;
            v->prev = p->prev;
            p->prev->next = v;
            tri_report(REPORT_INCORRECT, ctx.failed);
            return;
        }
        ctx.regions[r].current = v;
        tri_node *copy = add_diagonal(ctx, r, k, v);
        ctx.regions[r].anchor = next_after_diagonal(ctx, p, v, copy);
        set_left_edge(ctx, r, p, pEnds(), prevNo);
        return;
    }
    case KIND_MERGE: { /* two regions become one */
        const int r1 = find_region(ctx, BY_RIGHT, p, no);
        if (r1 < 0) {
            tri_report(REPORT_INCORRECT, ctx.failed);
            return;
        }
        ctx.regions[r1].current = v;
        add_diagonal(ctx, r1, k, p);
        tri_node *left = ctx.regions[r1].left_edge;
        const EdgeEnds leftEnds = left_ends(ctx, r1);
        const int leftLow = ctx.sides[(size_t)r1].low.left;
        remove_region(ctx, r1);
        const int r2 = find_region(ctx, BY_LEFT, v, no);
        if (r2 < 0) {
            tri_report(REPORT_INCORRECT, ctx.failed);
            return;
        }
        ctx.regions[r2].current = v;
        tri_node *p2 = v->prev;
        tri_node *copy = add_diagonal(ctx, r2, k, v);
        ctx.regions[r2].anchor = next_after_diagonal(ctx, p2, v, copy);
        set_left_edge(ctx, r2, left, leftEnds, leftLow);
        return;
    }
    case KIND_END: { /* the region closes */
        const int r = find_region(ctx, BY_LEFT, v, no);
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
        triangulate_piece(ctx, start);
        remove_region(ctx, r);
        return;
    }
    case KIND_SPLIT: { /* a region divides */
        const EdgeEnds ends = vEnds();
        const int r = find_region_by_position(ctx, ends.x0, ends.y0);
        if (r < 0) {
            unlink_node(p, q);
            tri_report(REPORT_INCORRECT, ctx.failed);
            return;
        }
        ctx.regions[r].current = v;
        tri_node *right = ctx.regions[r].right_edge;
        const EdgeEnds rightEnds = right_ends(ctx, r);
        const int rightLow = ctx.sides[(size_t)r].low.right;
        tri_node *copy = add_diagonal(ctx, r, k, nullptr);
        ctx.regions[r].anchor = v;
        set_right_edge(ctx, r, v, ends, nextNo);
        append_region(ctx, next_after_diagonal(ctx, p, v, copy), v, p, right, pEnds(), rightEnds,
                      LowSlot{prevNo, rightLow}, r);
        return;
    }
    case KIND_START: append_region(ctx, v, v, p, v, pEnds(), vEnds(), LowSlot{prevNo, nextNo}, -1); return;
    default: { /* a neighbour is a copy of v */
        /* p.next changes: the edge from p, which the row may keep, too. */
        forget_rings(ctx);
        ctx.row.live = true;
        const int r = find_region(ctx, BY_RIGHT, v, -1);
        if (r >= 0)
            set_right_edge(ctx, r, q, edge_ends(q), -1);
        const int l = find_region(ctx, BY_LEFT, v, -1);
        if (l >= 0)
            set_left_edge(ctx, l, p, edge_ends(p), -1);
        unlink_node(p, q);
        return;
    }
    }
}

/* The nodes in sweep order, as the plain path numbered them. */
struct NodeArray {
    tri_node **nodes;
    tri_node *node(int i) const { return nodes[i]; }
    VertexKind kind(int) const { return KIND_UNKNOWN; }
    const KnownVertex *known(int, KnownVertex *) const { return nullptr; }
    bool kindsKnown() const { return false; }
    const RingKey *keys() const { return nullptr; }
    void prefetch(int n, int i) const { prefetch_ahead(nodes, n, i); }
};

/* Through the order: the kinds are known, so only the node itself is
** needed ahead. */
struct OrderedNodes {
    const SweepOrder &order;
    tri_node *node(int i) const { return order.node(i); }
    VertexKind kind(int i) const { return order.kind(i); }
    const KnownVertex *known(int i, KnownVertex *out) const { return order.known(i, out); }
    bool kindsKnown() const { return order.kind(0) != KIND_UNKNOWN; }
    const RingKey *keys() const { return order.keys(); }
    void prefetch(int n, int i) const
    {
        if (i + kPrefetchNodes < n)
            __builtin_prefetch(order.node(i + kPrefetchNodes), 1);
    }
};

template <class Nodes>
void sweep_trapezoids(const Nodes &nodes, int n, tri_callback fn, int a, int b, int *failed, int dup, zone_rec *zone)
{
    SweepCtx ctx{};
    ctx.fn = fn;
    ctx.a = a;
    ctx.b = b;
    ctx.failed = failed;
    ctx.dup = dup;
    ctx.zone = zone;
    ctx.nodeCount = n;
    ctx.scan = g_scanLookups.load(std::memory_order_relaxed) != 0;
    ctx.ringsKnown = n > 0 && nodes.kindsKnown();
    ctx.swept = nodes.keys();
    ctx.lowKept = ctx.ringsKnown && !ctx.scan;
    if (ctx.lowKept)
        ctx.byLow.assign((size_t)n, LowSlot{-1, -1});
    ctx.regions = (tri_region *)memmgr_xar_alloc(zone_get_owner(zone), 0, sizeof(tri_region), kRegionGrowth);
    for (int i = 0; i < n; i++) {
        nodes.prefetch(n, i);
        KnownVertex known;
        sweep_vertex(ctx, nodes.node(i), nodes.kind(i), nodes.known(i, &known));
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
        /* The nodes in ring order, and where each ring ends among them. */
        std::vector<int> ends;
        int filled = 0;
        SweepOrder order;
        const bool ordered = !g_scanLookups.load(std::memory_order_relaxed);
        if (ordered)
            order.start(n);
        for_each_loop_node(
            *loops,
            [&](tri_node *node) {
                collect_node(nodes, &filled, node);
                if (ordered)
                    order.add(nodes, filled - 1);
            },
            [&] { ends.push_back(filled); });
        int dup = 0;
        if (ordered && order.build(nodes, ends, &dup)) {
            sweep_trapezoids(OrderedNodes{order}, n, fn, a, b, &failed, dup, z);
        } else {
            dup = order_nodes_sweep(n, nodes);
            sweep_trapezoids(NodeArray{nodes}, n, fn, a, b, &failed, dup, z);
        }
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
