/*
 * Checks ordering under a partial relation, including how loops are cut, recorded or refused. A
 * Graph holds edge kinds, relationOf hands both directions of a pair to the library as one code,
 * and order() runs the call and copies the result into an Ordering, so tests never hold library
 * memory. Small cases pin down cuts, ties, circle records and reports. Random graphs are then
 * compared with kahn, a plain reference that also detects cycles through hasCycle. The last tests
 * cover in-place sorting through a comparison callback and the text dumps of nodes and loops.
 */
#include "coretools/ctmemmgr/vyrsortpartl.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfafile.h"
#include "tests/coretools/coretools_trace_testutil.h"
#include "tests/support/vyrtestdir.h"

namespace {

/* A relation as a table of kinds: kind[i][j] is the kind of the edge i -> j. */
struct Graph {
    int n;
    // Kind 0 means no edge. A second edge() call for the same pair replaces the kind, which the
    // tests use to change one strength.
    std::vector<std::vector<int>> kind;
    explicit Graph(int count) : n(count), kind(count, std::vector<int>(count, 0)) {}
    void edge(int from, int to, int k) { kind[from][to] = k; }
};

// The data pointer must be the Graph itself. Both directions go into one code, so the library
// learns of i -> j and j -> i from a single call.
int relationOf(intptr_t, int i, int j, void *data)
{
    const Graph *g = (const Graph *)data;
    return spo_relation_code(g->kind[i][j], g->kind[j][i]);
}

// Negative when x is the larger, which places x first: free items 0 to 3 come out as 3, 2, 1, 0.
int preferLarger(intptr_t, int x, int y, void *) { return y - x; }

struct Ordering {
    int status;
    std::vector<intptr_t> order;
    // Kept apart from an empty order, so a test can tell that the library returned no array.
    bool null;
};

Ordering order(const Graph &g, spo_priority_fn priority = nullptr, SPOC *circles = nullptr, intptr_t first = 0,
               intptr_t step = 1, spo_tiebreak_fn tiebreak = nullptr)
{
    // Starts as a non-null dummy, so a null afterwards proves that the call stored it. The call
    // must therefore set the result on every path, as the copy and the release below use whatever
    // is there.
    intptr_t *result = (intptr_t *)1;
    Ordering r;
    r.status =
        get_partial_order_with_circles(first, g.n, step, relationOf, priority, tiebreak, (void *)&g, circles, &result);
    r.null = result == nullptr;
    if (result)
        r.order.assign(result, result + g.n);
    rlsmem(result);
    return r;
}

// Gives the literals the intptr_t element type that order() returns, and its parentheses keep the
// commas from splitting the arguments of EXPECT_EQ.
std::vector<intptr_t> seq(std::initializer_list<intptr_t> v) { return v; }

/* ---- the cases the behaviour is stated by ---- */

class PartialOrderReports : public coretest::ReportsOnTest {};

TEST_F(PartialOrderReports, WeakestEdgeOfALoopIsCut)
{
    // The loop 0 -> 1 -> 2 -> 0 has strengths 2, 3 and 1. Cutting 2 -> 0, the weakest, leaves 0,
    // 1, 2.
    Graph g(3);
    g.edge(0, 1, 2);
    g.edge(1, 2, 3);
    g.edge(2, 0, 1);
    SPOC *spoc = nullptr;
    SPOC_create(&spoc);
    Ordering r = order(g, nullptr, spoc);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(seq({0, 1, 2}), r.order);
    EXPECT_EQ(xar_count(&spoc->circles), 0); /* the loop holds a strength-1 edge */
    SPOC_free(&spoc);
    EXPECT_EQ(spoc, nullptr);

    /* All strengths 2: the greatest source's edge, 2 -> 0, goes; the circle
    ** is recorded from its smallest item, and no cut is recorded. */
    g.edge(2, 0, 2);
    // The strengths are now 2, 3 and 2, so 0 -> 1 and 2 -> 0 tie as the weakest. Source 2 is
    // greater than source 0, so 2 -> 0 goes and the order stays the same as before.
    SPOC_create(&spoc);
    r = order(g, nullptr, spoc);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(seq({0, 1, 2}), r.order);
    ASSERT_EQ(xar_count(&spoc->circles), 1);
    // Three items plus the first one repeated to close the circle.
    EXPECT_EQ(SPOC_get_circle_count(spoc, 0), 4);
    std::vector<int> circle;
    for (int p = 0; p < 4; p++)
        circle.push_back(SPOC_get_circle_item(spoc, 0, p));
    EXPECT_EQ((std::vector<int>{0, 1, 2, 0}), circle);
    EXPECT_EQ(SPOC_find_cut(spoc, 0, nullptr, nullptr), SPOC_NO_CUT);
    SPOC_free(&spoc);
}

TEST_F(PartialOrderReports, UnbreakableLoopLeavesNoOrder)
{
    Graph g(2);
    // Strength 8 cannot be cut. Two opposing 8s both stay, unlike an equal pair of weaker edges,
    // where one is dropped, so no order exists and the result is null.
    g.edge(0, 1, 8);
    g.edge(1, 0, 8);
    Ordering r = order(g);
    EXPECT_EQ(r.status, SPO_UNRESOLVED);
    EXPECT_TRUE(r.null);
    std::string out = capture.take();
    EXPECT_NE(out.find("unbreakable loop found -- between 0 and 1"), std::string::npos) << out;
    EXPECT_NE(out.find("unable to cut loop -- only unbreakable edges found"), std::string::npos) << out;
}

TEST_F(PartialOrderReports, SpocMisuseAndPropagation)
{
    SPOC *spoc = nullptr;
    EXPECT_EQ(SPOC_create(&spoc), 0);
    int *c = (int *)xar_alloc(3, sizeof(int), 1);
    c[0] = 2, c[1] = 5, c[2] = 2;
    int index = -1;
    SPOC_add_circle(spoc, c, &index);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(SPOC_get_circle_item(spoc, 0, 0), 2);
    EXPECT_EQ(SPOC_get_circle_item(spoc, 0, 1), 5);
    EXPECT_EQ(SPOC_get_circle_item(spoc, 0, 2), 2);
    // A position past the end gives -1, and a circle that does not exist has count 0.
    EXPECT_EQ(SPOC_get_circle_item(spoc, 0, 3), -1);
    EXPECT_EQ(SPOC_get_circle_count(spoc, 1), 0);
    EXPECT_NE(capture.take().find("Wrong Input"), std::string::npos);
    SPOC_add_cut(spoc, -1, 9, 9); /* no circle: not kept */
    SPOC_add_cut(spoc, 0, 5, 2);
    SPOC_add_cut(spoc, 0, 2, 5);
    int from = -1, to = -1;
    // Circle 0 now has two cuts, and the one added first, 5 -> 2, is returned. Circle 1 has none
    // and gives SPOC_NO_CUT.
    EXPECT_EQ(SPOC_find_cut(spoc, 0, &from, &to), 0);
    EXPECT_EQ(from, 5);
    EXPECT_EQ(to, 2);
    EXPECT_EQ(SPOC_find_cut(spoc, 1, &from, &to), SPOC_NO_CUT);
    EXPECT_EQ(SPOC_create(&spoc), 0); /* frees the old one first */
    EXPECT_EQ(xar_count(&spoc->circles), 0);
    SPOC_free(&spoc);

    Graph g(2);
    // The flag is combined with strength 2. It brings a report, but the edge still counts and 0
    // stays before 1.
    g.edge(0, 1, 2 | SPO_PROPAGATE);
    // Drops earlier output, so the search below sees only what this ordering writes.
    capture.take();
    Ordering r = order(g);
    EXPECT_EQ(seq({0, 1}), r.order);
    EXPECT_NE(capture.take().find("ORDER_PROPAGATE not implemented yet"), std::string::npos);
}

TEST(PartialOrder, PairsTrivialCountsAndPriority)
{
    Graph pair(2);
    pair.edge(0, 1, 3);
    pair.edge(1, 0, 3);
    EXPECT_EQ(seq({0, 1}), order(pair).order); /* j -> i is dropped */
    pair.edge(1, 0, 4);
    EXPECT_EQ(seq({1, 0}), order(pair).order); /* the weaker goes */

    Graph free4(4);
    EXPECT_EQ(seq({0, 1, 2, 3}), order(free4).order);
    EXPECT_EQ(seq({3, 2, 1, 0}), order(free4, preferLarger).order);
    /* Values are first + i * step: addresses of records survive whole. */
    static long long records[4];
    // Item i is returned as the address of records[i]. The priority callback takes int arguments,
    // too narrow for a 64-bit address, and still yields the reversed order because it compares
    // indexes.
    Ordering addr = order(free4, preferLarger, nullptr, (intptr_t)&records[0], sizeof records[0]);
    EXPECT_EQ(seq({(intptr_t)&records[3], (intptr_t)&records[2], (intptr_t)&records[1], (intptr_t)&records[0]}),
              addr.order);

    Graph one(1);
    Ordering r = order(one, nullptr, nullptr, 77);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(seq({77}), r.order);
    intptr_t *result = (intptr_t *)1;
    // No items is a success with a null result, so null alone does not mean failure; the status
    // decides. The data pointer is null as well, so relationOf must not be called here.
    EXPECT_EQ(get_partial_order_with_circles(0, 0, 1, relationOf, nullptr, nullptr, nullptr, nullptr, &result), 0);
    EXPECT_EQ(result, nullptr);
}

int cutFirst(intptr_t, int, int, int, int, void *) { return 1; }

TEST(PartialOrder, TieBreakChoosesTheCut)
{
    /* Equal strengths round a loop: without a tie-break the greatest
    ** source's edge, 2 -> 0, goes; a tie-break that always cuts the first
    ** edge it is shown cuts 0 -> 1, the first edge of the loop. */
    Graph g(3);
    g.edge(0, 1, 2);
    g.edge(1, 2, 2);
    g.edge(2, 0, 2);
    Ordering plain = order(g);
    // Without 0 -> 1 the chain 1 -> 2 -> 0 remains, hence 1, 2, 0. Without 2 -> 0 it is 0 -> 1 ->
    // 2.
    Ordering broken = order(g, nullptr, nullptr, 0, 1, cutFirst);
    EXPECT_EQ(seq({0, 1, 2}), plain.order);
    EXPECT_EQ(broken.status, 0);
    EXPECT_EQ(seq({1, 2, 0}), broken.order);
}

/* ---- against brute force over random graphs ---- */

/* The smallest-ready-index topological order (Kahn with a min-heap), or
** empty when the graph has a cycle; `ranks` orders ready items. */
std::vector<intptr_t> kahn(const std::vector<std::vector<bool>> &adj, const std::function<bool(int, int)> &before)
{
    int n = (int)adj.size();
    // Counts the unplaced predecessors of each item; an item is ready at 0.
    std::vector<int> indeg(n, 0);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            indeg[j] += adj[i][j];
    std::vector<intptr_t> out;
    std::vector<bool> done(n, false);
    while ((int)out.size() < n) {
        int pick = -1;
        // Scans for the ready item that comes first under `before`, which must be a strict total
        // order for the result to be unique.
        for (int i = 0; i < n; i++)
            if (!done[i] && indeg[i] == 0 && (pick < 0 || before(i, pick)))
                pick = i;
        // Items remain but none is ready, so each waits on another and there is a cycle.
        if (pick < 0)
            return {};
        // Needed because the count of a placed item stays 0, and it would be picked again.
        done[pick] = true;
        out.push_back(pick);
        for (int j = 0; j < n; j++)
            indeg[j] -= adj[pick][j];
    }
    return out;
}

// kahn also returns an empty order for a graph without items, so that case is excluded here.
bool hasCycle(const std::vector<std::vector<bool>> &adj)
{
    return kahn(adj, [](int a, int b) { return a < b; }).empty() && !adj.empty();
}

TEST(PartialOrder, RandomAcyclicRelationsMatchTheReference)
{
    std::mt19937 rng(1234);
    for (int round = 0; round < 400; round++) {
        int n = 2 + (int)(rng() % 10);
        // Edges run only from an earlier to a later place in this shuffled order. That rules out
        // cycles, while the indexes themselves may point either way.
        std::vector<int> hidden(n);
        for (int i = 0; i < n; i++)
            hidden[i] = i;
        std::shuffle(hidden.begin(), hidden.end(), rng);
        Graph g(n);
        std::vector<std::vector<bool>> adj(n, std::vector<bool>(n, false));
        for (int a = 0; a < n; a++)
            for (int b = a + 1; b < n; b++)
                if (rng() % 3 == 0) {
                    int from = hidden[a], to = hidden[b];
                    g.edge(from, to, 1 + (int)(rng() % 8));
                    adj[from][to] = true;
                }
        SCOPED_TRACE(round);
        Ordering r = order(g);
        ASSERT_EQ(r.status, 0);
        /* Every precedence holds, and ties go to the smallest index. */
        std::vector<int> pos(n);
        // Inverts the order: pos[item] is its place, so a precedence check is one comparison.
        for (int k = 0; k < n; k++)
            pos[r.order[k]] = k;
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++)
                if (adj[i][j]) {
                    EXPECT_LT(pos[i], pos[j]) << i << " before " << j;
                }
        // Equality, not just validity: the reference fixes the choice among ready items, so
        // exactly one order is right for each priority.
        EXPECT_EQ(kahn(adj, [](int a, int b) { return a < b; }), r.order);
        Ordering p = order(g, preferLarger);
        EXPECT_EQ(kahn(adj, [](int a, int b) { return a > b; }), p.order);
    }
}

TEST(PartialOrder, RandomRelationsWithLoops)
{
    /* Loops are cut unless made only of unbreakable edges: the call fails
    ** exactly when the unbreakable edges alone hold a cycle, and otherwise
    ** returns every item once with every unbreakable precedence kept. */
    std::mt19937 rng(99);
    int failed = 0, succeeded = 0;
    for (int round = 0; round < 600; round++) {
        int n = 2 + (int)(rng() % 8);
        Graph g(n);
        std::vector<std::vector<bool>> hard(n, std::vector<bool>(n, false));
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++)
                if (i != j && rng() % 3 == 0) {
                    // About a quarter of the edges are unbreakable; the others have strength 1 to
                    // 7 and may be cut.
                    int s = rng() % 4 == 0 ? 8 : 1 + (int)(rng() % 7);
                    g.edge(i, j, s);
                }
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++)
                /* An 8 is dropped only against another 8 (then both stay). */
                hard[i][j] = g.kind[i][j] == 8;
        SCOPED_TRACE(round);
        SPOC *spoc = nullptr;
        SPOC_create(&spoc);
        // Odd rounds record circles and even rounds pass null. The loop below then finds no
        // circles in even rounds, and recording must not change the outcome.
        Ordering r = order(g, nullptr, round % 2 ? spoc : nullptr);
        for (int c = 0; c < xar_count(&spoc->circles); c++) {
            /* A recorded circle starts at its smallest item and closes. */
            int len = SPOC_get_circle_count(spoc, c);
            // The shortest closed circle is x, y, x.
            ASSERT_GE(len, 3);
            int firstItem = SPOC_get_circle_item(spoc, c, 0);
            EXPECT_EQ(firstItem, SPOC_get_circle_item(spoc, c, len - 1));
            for (int p = 0; p < len - 1; p++) {
                int from = SPOC_get_circle_item(spoc, c, p), to = SPOC_get_circle_item(spoc, c, p + 1);
                EXPECT_LE(firstItem, from);
                // The mask keeps the strength bits. A loop with a strength-1 edge is not recorded,
                // so each edge of a recorded circle must be stronger than 1.
                EXPECT_GT(g.kind[from][to] & 0xF, 1);
            }
        }
        SPOC_free(&spoc);
        // Only the 8s matter here: any loop with a weaker edge can be cut there, so failure is
        // expected exactly when the 8s alone form a cycle.
        if (hasCycle(hard)) {
            EXPECT_EQ(r.status, SPO_UNRESOLVED);
            EXPECT_TRUE(r.null);
            failed++;
            continue;
        }
        succeeded++;
        ASSERT_EQ(r.status, 0);
        std::vector<int> pos(n, -1);
        for (int k = 0; k < n; k++) {
            // Asserted rather than expected, since the value indexes pos next. With n values in
            // range and no place filled twice, every item appears exactly once.
            ASSERT_GE(r.order[k], 0);
            ASSERT_LT(r.order[k], n);
            EXPECT_EQ(pos[r.order[k]], -1);
            pos[r.order[k]] = k;
        }
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++)
                if (hard[i][j]) {
                    EXPECT_LT(pos[i], pos[j]) << i << " before " << j;
                }
    }
    // Makes sure the random graphs reached both outcomes often enough for the checks above to mean
    // something.
    EXPECT_GT(failed, 10);
    EXPECT_GT(succeeded, 100);
}

// 0 means unrelated, not equal, and the relation need not be transitive, so an ordinary sort could
// not rely on it.
int cmpByTable(const void *a, const void *b, void *data)
{
    const auto *before = (const std::set<std::pair<int, int>> *)data;
    int x = *(const int *)a, y = *(const int *)b;
    if (before->count({x, y}))
        return -1;
    if (before->count({y, x}))
        return 1;
    return 0;
}

TEST(SortPartialOrder, AgainstBruteForce)
{
    std::vector<int> two = {20, 10};
    std::set<std::pair<int, int>> rel = {{10, 20}};
    EXPECT_EQ(sort_partial_order(two.data(), 2, sizeof(int), cmpByTable, &rel), 0);
    EXPECT_EQ((std::vector<int>{10, 20}), two);

    std::mt19937 rng(7);
    for (int round = 0; round < 300; round++) {
        int n = 1 + (int)(rng() % 12);
        std::vector<int> values(n);
        // Value 100 + i stands for node i of adj, so the table and the matrix describe the same
        // relation after the shuffle.
        for (int i = 0; i < n; i++)
            values[i] = 100 + i;
        std::shuffle(values.begin(), values.end(), rng);
        std::set<std::pair<int, int>> before;
        std::vector<std::vector<bool>> adj(n, std::vector<bool>(n, false));
        bool cyclic = round % 3 == 0;
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++)
                if (i < j ? rng() % 3 == 0 : (cyclic && i > j && rng() % 10 == 0)) {
                    // The comparison can report only one direction of a pair, so an opposite entry
                    // is skipped and cycles have at least three members.
                    if (before.count({100 + j, 100 + i}))
                        continue;
                    before.insert({100 + i, 100 + j});
                    adj[i][j] = true;
                }
        // The sort works in place. The copy shows that a cyclic relation leaves the array
        // untouched and that a successful sort loses no element.
        std::vector<int> input = values;
        int status = sort_partial_order(values.data(), n, sizeof(int), cmpByTable, &before);
        SCOPED_TRACE(round);
        if (hasCycle(adj)) {
            EXPECT_EQ(status, 1);
            EXPECT_EQ(input, values);
            continue;
        }
        ASSERT_EQ(status, 0);
        std::vector<int> sorted = values, all = input;
        std::sort(sorted.begin(), sorted.end());
        std::sort(all.begin(), all.end());
        EXPECT_EQ(all, sorted);
        // Unrelated neighbours may stand in any order, so the only fault is a later element that
        // should precede an earlier one.
        for (int a = 0; a < n; a++)
            for (int b = a + 1; b < n; b++)
                EXPECT_FALSE(before.count({values[b], values[a]})) << values[b] << " must precede " << values[a];
    }
}

TEST(PartialOrderDump, NodesAndLoops)
{
    sortpartl_node nodes[3] = {};
    // Each pair is a target and a strength. The dump prints a letter for the strength and then the
    // target: {1, 2} becomes R1, {-1, 8} becomes U-1, {2, 1} becomes S2 and {0, 4} becomes H0.
    sortpartl_edge e01[] = {{1, 2}, {-1, 8}}, e12[] = {{2, 1}}, e20[] = {{0, 4}};
    nodes[0].edges = (sortpartl_edge *)xar_alloc(2, sizeof(sortpartl_edge), 1);
    nodes[1].edges = (sortpartl_edge *)xar_alloc(1, sizeof(sortpartl_edge), 1);
    nodes[2].edges = (sortpartl_edge *)xar_alloc(1, sizeof(sortpartl_edge), 1);
    memcpy(nodes[0].edges, e01, sizeof e01);
    memcpy(nodes[1].edges, e12, sizeof e12);
    memcpy(nodes[2].edges, e20, sizeof e20);
    for (int i = 0; i < 3; i++) {
        nodes[i].depth = -1;
        nodes[i].n_unplaced_parents = 1;
    }
    VyrTestDir dir;
    std::string path = dir / "nodes.txt";
    pfa_file *f = pfa_fopen_by_name_ver(path.c_str(), "wb", 0);
    ASSERT_NE(f, nullptr);
    sortpartl_dump_nodes(nodes, 3, f);
    // Closed before the file is read back, so the whole dump is on disk.
    pfa_close(f);
    pfa_dispose(&f);
    std::string text;
    // If the file cannot be opened, text stays empty and the comparison below fails.
    if (FILE *in = fopen(path.c_str(), "rb")) {
        char buf[512];
        size_t n = fread(buf, 1, sizeof buf, in);
        text.assign(buf, n);
        fclose(in);
    }
    EXPECT_EQ("Node 0      : depth -1, n_u_p 1\n"
              "              R1 U-1 \n"
              "Node 1      : depth -1, n_u_p 1\n"
              "              S2 \n"
              "Node 2      : depth -1, n_u_p 1\n"
              "              H0 \n",
              text);

    coretest::TraceCapture::path();
    coretest::TraceCapture capture;
    // The walk goes 0 -> 1 -> 2 -> 0. The length counts the three edges, while the listing shows
    // the start again at its end. The edge to -1 leads to no node and must add no loop.
    sortpartl_find_loops(nodes, 3, 0);
    EXPECT_EQ("Found a loop for 0!  Length = 3:\n   0\n   1\n   2\n   0\n\n", capture.take());
    for (sortpartl_node &n : nodes)
        xar_free(&n.edges);
}

} // namespace
