/*
** Partial-order sorting (see vyrsortpartl.h).
**
** get_partial_order_with_circles keeps one edge per related pair, then
** searches the graph depth first with an explicit stack of count + 1
** entries. A search step that meets a node already on the stack has closed a
** loop: the stack entries from that node's depth up hold the loop's items
** and the edges they follow. Recording mode only notes the loop; cutting
** mode cuts the loop's weakest edge and unwinds to the cut edge's source,
** the nodes above it going back to the list of unsearched nodes:
**
**   state 0 (unsearched, in the list) --visit--> 1 (on the stack)
**   1 --all edges done--> 2 (searched, out of the list)
**   1 --an edge above was cut--> 0
**
** All of it lives for one call; the result array and the circles record
** belong to the caller.
*/
#include "coretools/ctmemmgr/vyrsortpartl.h"

#include <cstring>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctmemmgr/vyrintset.h"
#include "coretools/ctmemmgr/vyrpqueue.h"
#include "coretools/ctmemmgr/vyrsortmerge.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrtrace.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfafile.h"
#include "fileaccess/pfastreamio.h"

namespace {

// Puts items into an order that respects pairwise relations, even when those relations form loops.
// get_partial_order_with_circles asks for the relation of each pair, stores the kept edges in a
// node array, optionally records loops, cuts them, and then emits items whose parents have all
// been placed. The phases share the node array: a cut edge has target -1 and is skipped, and
// n_unplaced_parents must equal the number of uncut edges pointing at a node. sort_partial_order
// is a separate, simpler sorter that cuts nothing and leaves the array alone when a loop remains.
// The SPOC functions keep the loops and cuts for the caller, and the dump functions print the
// graph.
const int kPlaced = -10;
const char kOrderName[] = "get_partial_order_with_circles";

// Strengths are compared only through this mask, so the other bits of a kind never influence which
// edge is cut.
int strengthOf(int kind) { return kind & SPO_STRENGTH_MASK; }

/* ---- sort_partial_order ---- */

struct spo_elem {
    void *address;
    void **successors; /* xar of spo_elem pointers, growth 10 */
    // Number of unplaced elements that must come before this one; it may be placed once this is 0.
    int32_t predecessors;
    int32_t placed;
};

/* ---- the loop search ---- */

struct stack_entry {
    // The item is a node index and the edge an index into that node's edge array, not a target.
    // Both are -1 while the entry is unused.
    int32_t item;
    int32_t edge;
};

// State of one search run. The head is the sentinel of a circular list of unsearched nodes, so
// linked nodes always have two neighbours and an empty list is a head pointing at itself. The
// stack is indexed by search depth.
struct search_ctx {
    sortpartl_node *nodes;
    int count;
    sortpartl_node head;
    // The node the outer walk visits next; it is moved on when that very node is taken out of the
    // list during a search.
    sortpartl_node *walk_next;
    stack_entry *stack;
    SPOC *circles;
    bool recording;
    intptr_t first;
    spo_tiebreak_fn tiebreak;
    void *data;
    int cut_from; /* the last cut: source item and its edge index */
    int cut_edge;
};

bool linked(const sortpartl_node *n) { return n->prev && n->next; }

void sortpartl_set_state(search_ctx &c, sortpartl_node *n, int state)
{
    const char *me = "sortpartl_set_state";
    if (state == 1 && !linked(n))
        dbg_err_crash(me, "trying to visit an unlinked node");
    // Finishing a node unlinks it exactly once; the state test keeps a repeated call from touching
    // the list again.
    if (state == 2 && n->state != 2) {
        if (!linked(n)) {
            dbg_err_crash(me, "invalid NULL list");
        } else {
            n->prev->next = n->next;
            n->next->prev = n->prev;
            // A search started at one node can finish later nodes too, including the one the walk
            // was to visit next. Without this step the walk would continue from an unlinked node
            // whose next pointer is null.
            if (c.walk_next == n)
                c.walk_next = n->next;
            n->prev = n->next = nullptr;
        }
    }
    if (state > 3)
        dbg_err_crash(me, "unknown state %d", state);
    n->state = state;
}

void sortpartl_decr_n_unplaced_parents(sortpartl_node *n) { n->n_unplaced_parents--; }

void keepEdge(sortpartl_node *nodes, int from, int to, int kind)
{
    // Adding the edge and raising the target's parent count belong together; if they got out of
    // step, the target would be placed too early or never.
    sortpartl_edge e = {to, kind};
    xar_alloc_or_append(&nodes[from].edges, 1, sizeof e, 1, &e);
    nodes[to].n_unplaced_parents++;
}

/* 1 to cut the first edge, 2 the second. */
int sortpartl_compare_edges(intptr_t first, spo_tiebreak_fn tiebreak, void *data, int a, int b, int k1, int c, int d,
                            int k2)
{
    // The weaker edge is cut. Equal strengths go to the caller's tiebreak, where a positive answer
    // cuts the first edge and a negative one the second.
    if (strengthOf(k1) != strengthOf(k2))
        return strengthOf(k1) < strengthOf(k2) ? 1 : 2;
    if (tiebreak) {
        int t = tiebreak(first, a, b, c, d, data);
        if (t > 0)
            return 1;
        if (t < 0)
            return 2;
    }
    // Last resort that makes the choice repeatable: the edge with the larger source goes, then the
    // one with the larger target. Between 0 to 3 and 3 to 0 the second is cut, so the lower index
    // leads.
    if (a != c)
        return a > c ? 1 : 2;
    return b > d ? 1 : 2;
}

int sortpartl_which_edge_to_cut(const search_ctx &c, stack_entry e1, stack_entry e2)
{
    const char *me = "sortpartl_which_edge_to_cut";
    // An unusable entry is never chosen as long as the other one can be: the answer names the
    // other edge.
    if (e1.item < 0 || e1.edge < 0) {
        dbg_err_crash(me, "invalid_input");
        return 2;
    }
    if (e2.item < 0 || e2.edge < 0) {
        dbg_err_crash(me, "invalid_input");
        return 1;
    }
    const sortpartl_edge &x = c.nodes[e1.item].edges[e1.edge];
    const sortpartl_edge &y = c.nodes[e2.item].edges[e2.edge];
    return sortpartl_compare_edges(c.first, c.tiebreak, c.data, e1.item, x.target, x.kind, e2.item, y.target, y.kind);
}

void sortpartl_set_direct_refs(sortpartl_node *nodes, int count, intptr_t first, spo_relation_fn relation,
                               spo_tiebreak_fn tiebreak, void *data, SPOC *circles)
{
    bool propagate = false;
    for (int i = 0; i < count; i++)
        for (int j = i + 1; j < count; j++) {
            int code = relation(first, i, j, data);
            // One relation code packs two 5-bit kinds, one for the edge from i to j and one for
            // the edge from j to i.
            int kf = code >> SPO_KIND_SHIFT_FWD & 0x1F, kb = code >> SPO_KIND_SHIFT_BACK & 0x1F;
            int sf = strengthOf(kf), sb = strengthOf(kb);
            if ((kf | kb) & SPO_PROPAGATE)
                propagate = true;
            // Neither edge may be dropped, so both stay in the graph. The pair then blocks itself
            // and the final order ends as SPO_UNRESOLVED.
            if (sf == SPO_UNBREAKABLE && sb == SPO_UNBREAKABLE) {
                dbg_info("sortpartl_set_direct_refs", "unbreakable loop found -- between %d and %d", i, j);
                keepEdge(nodes, i, j, kf);
                keepEdge(nodes, j, i, kb);
            } else if (sf == 0 || sb == 0) {
                if (sf > sb)
                    keepEdge(nodes, i, j, kf);
                else if (sb > sf)
                    keepEdge(nodes, j, i, kb);
            } else {
                // A two-item loop is settled here, before the graph search, so it has to be
                // recorded here as well. Like longer loops, it is kept only when no edge has
                // strength 1. The circle is stored closed, as i, j, i.
                if (sf > 1 && sb > 1 && circles) {
                    int *circle = (int *)xar_alloc(3, sizeof(int), 1);
                    circle[0] = i, circle[1] = j, circle[2] = i;
                    SPOC_add_circle(circles, circle, nullptr);
                }
                if (sortpartl_compare_edges(first, tiebreak, data, i, j, kf, j, i, kb) == 1)
                    keepEdge(nodes, j, i, kb);
                else
                    keepEdge(nodes, i, j, kf);
            }
        }
    if (propagate)
        dbg_order_debug(kOrderName, "ORDER_PROPAGATE not implemented yet");
}

/* The stack depth where the loop closed at r begins, or -1. */
int sortpartl_close_stack_loop(const search_ctx &c, int r)
{
    // The stored depth must lead back to an entry for the same node; anything else means stack and
    // node states disagree.
    int depth = c.nodes[r].depth;
    if (depth < 0 || depth > c.count || c.stack[depth].item != r) {
        dbg_err_crash("sortpartl_close_stack_loop", "internal error");
        return -1;
    }
    return depth;
}

/* The circle of the loop in stack entries lo..hi, or -1 when none is kept. */
int sortpartl_record_circle(search_ctx &c, int lo, int hi)
{
    if (!c.circles)
        return -1;
    int smallest = lo;
    for (int k = lo; k <= hi; k++) {
        const stack_entry &e = c.stack[k];
        // A loop with an edge of strength 1 is not worth a record.
        if (strengthOf(c.nodes[e.item].edges[e.edge].kind) == 1)
            return -1;
        if (e.item < c.stack[smallest].item)
            smallest = k;
    }
    int n = hi - lo + 1;
    int *circle = (int *)xar_alloc(n + 1, sizeof(int), 1);
    // Rotates the loop so that it starts at its smallest item, then closes it with that item.
    // Stack items 5, 2, 7 become 2, 7, 5, 2, whichever node the search entered by.
    for (int k = 0; k < n; k++)
        circle[k] = c.stack[lo + (smallest - lo + k) % n].item;
    circle[n] = circle[0];
    int index = -1;
    SPOC_add_circle(c.circles, circle, &index);
    return index;
}

int sortpartl_select_edge_to_cut(search_ctx &c, int lo, int hi, int circle)
{
    int choice = lo;
    // Carries the edge to cut so far along the loop and compares it with each further one, so the
    // weakest remains at the end.
    for (int k = lo + 1; k <= hi; k++)
        if (sortpartl_which_edge_to_cut(c, c.stack[choice], c.stack[k]) == 2)
            choice = k;
    const stack_entry &e = c.stack[choice];
    sortpartl_edge &edge = c.nodes[e.item].edges[e.edge];
    // As weaker edges win the comparison, an unbreakable choice means the loop holds nothing
    // weaker to cut.
    if (strengthOf(edge.kind) == SPO_UNBREAKABLE) {
        dbg_info("sortpartl_select_edge_to_cut", "unable to cut loop -- only unbreakable edges found");
        return 2;
    }
    int to = edge.target;
    // The edge is marked rather than removed, because stack entries refer to edges by index and
    // removal would shift them. The parent count drops at once, since the ordering phase skips
    // marked edges.
    edge.target = -1;
    sortpartl_decr_n_unplaced_parents(&c.nodes[to]);
    if (c.circles && circle >= 0)
        SPOC_add_cut(c.circles, circle, e.item, to);
    // Tells the unwinding calls which of them owns the cut edge and can carry on from there.
    c.cut_from = e.item;
    c.cut_edge = e.edge;
    return 1;
}

/* 0 nothing, 1 an edge was cut, 2 a loop cannot be cut, 3 a loop was recorded. */
int sortpartl_find_cut_loop_recur(search_ctx &c, int r, int d)
{
    const char *me = "sortpartl_find_cut_loop_recur";
    if (r < 0 || r >= c.count)
        return 0;
    sortpartl_node *n = &c.nodes[r];
    // Meeting a node of the current path closes a loop that fills entries lo to d - 1; its last
    // edge is the one just followed.
    if (n->state == 1) {
        int lo = sortpartl_close_stack_loop(c, r);
        if (lo < 0)
            return 0;
        if (d - lo < 2) {
            dbg_err_crash(me, "X- invalid %d-node circle!", d - lo);
            return 0;
        }
        int circle = sortpartl_record_circle(c, lo, d - 1);
        // Recording leaves the edges untouched; the caller turns 3 into 0 and continues with its
        // next edge.
        if (c.recording)
            return 3;
        return sortpartl_select_edge_to_cut(c, lo, d - 1, circle);
    }
    // A finished node is not entered again, so one run notes the loops its walk happens to close,
    // not necessarily every loop of the graph.
    if (n->state == 2)
        return 0;
    if (n->state != 0) {
        dbg_err_crash(me, "unknown state");
        return 0;
    }
    if (d >= c.count) {
        dbg_err_crash("find_cut_loop_recur", "stack handling error");
        return 0;
    }
    sortpartl_set_state(c, n, 1);
    n->depth = d;
    c.stack[d].item = r;
    int result = 0;
    for (int e = 0; result == 0 && e < xar_count(&n->edges); e++) {
        if (n->edges[e].target < 0)
            continue;
        // Must be set before descending, because a loop closed deeper down reads from this entry
        // which edge led out of the node.
        c.stack[d].edge = e;
        result = sortpartl_find_cut_loop_recur(c, n->edges[e].target, d + 1);
        // On a path 0, 1, 2 whose loop is cut between 1 and 2, the call for 2 returns 1 and resets
        // its node, while the call for 1 recognises its own edge and goes on.
        if (result == 1 && c.cut_from == r && c.cut_edge == e)
            result = 0; /* our own edge was cut: go on with the next */
        else if (result == 3)
            result = 0;
    }
    c.stack[d] = {-1, -1};
    if (result == 1) {
        // Set directly, since the node never left the list; the outer walk will find it again, if
        // need be on its next pass.
        n->state = 0; /* above the cut: searched again */
        n->depth = -1;
    } else {
        n->depth = -1;
        // Result 2 ends up here as well: the whole path counts as searched, so an uncuttable loop
        // is not tried again.
        sortpartl_set_state(c, n, 2);
    }
    return result;
}

void sortpartl_resolve_circular_refs(sortpartl_node *nodes, int count, bool recording, SPOC *circles, intptr_t first,
                                     spo_tiebreak_fn tiebreak, void *data)
{
    const char *me = "sortpartl_resolve_circular_refs";
    if (count < 2)
        return;
    if (recording && !circles) {
        dbg_err_crash(me, "Invalid Input");
        return;
    }
    search_ctx c;
    memset(&c, 0, sizeof c);
    c.nodes = nodes;
    c.count = count;
    c.circles = circles;
    c.recording = recording;
    c.first = first;
    c.tiebreak = tiebreak;
    c.data = data;
    c.cut_from = c.cut_edge = -1;
    c.head.state = 3;
    sortpartl_node *prev = &c.head;
    // States, depths and links are set up afresh, so the same nodes can go through a recording run
    // and then a cutting run.
    for (int i = 0; i < count; i++) {
        nodes[i].state = 0;
        nodes[i].depth = -1;
        nodes[i].prev = prev;
        prev->next = &nodes[i];
        prev = &nodes[i];
    }
    prev->next = &c.head;
    c.head.prev = prev;
    c.stack = (stack_entry *)getmem(sizeof(stack_entry) * (size_t)(count + 1));
    for (int k = 0; k <= count; k++)
        c.stack[k] = {-1, -1};

    // Upper limit on rounds through the list, a guard against endless repetition; 4 nodes allow 4
    // * 5 / 2 + 2 = 12 passes.
    const long long maxPasses = (long long)count * (count + 1) / 2 + 2;
    long long passes = 0;
    sortpartl_node *at = c.head.next;
    for (;;) {
        // Back at the sentinel, one pass is over. Nodes that a cut reset behind the walk's
        // position are still linked and need another pass; an empty list ends the search.
        if (at == &c.head) {
            if (c.head.next == &c.head)
                break;
            if (++passes > maxPasses) {
                dbg_err_crash(me, "bug found");
                break;
            }
            at = c.head.next;
            continue;
        }
        // Taken before the search, which normally unlinks this node and clears its next pointer.
        c.walk_next = at->next;
        if (at->state == 0)
            sortpartl_find_cut_loop_recur(c, (int)(at - nodes), 0);
        else
            dbg_err_crash(me, "invalid list of unsearched nodes");
        at = c.walk_next;
    }
    /* Nothing may point into this frame's head once the search is over. */
    for (int i = 0; i < count; i++)
        nodes[i].prev = nodes[i].next = nullptr;
    rlsmem(c.stack);
}

struct order_ctx {
    sortpartl_node *nodes;
    int count;
    intptr_t first;
    spo_priority_fn priority;
    void *data;
    pqueue *queue;
    // Without a priority function, the last index the forward scan has reached; with one, it is
    // set to count after the first fill, which sends every later ready item through the queue.
    int scan;
    bool started;
};

int compareReady(void *data, int x, int y)
{
    order_ctx *o = (order_ctx *)data;
    // Equal priorities fall back to the index, so the order does not depend on how the queue
    // treats ties.
    int r = o->priority ? o->priority(o->first, x, y, o->data) : 0;
    return r ? r : x - y;
}

int sortpartl_get_next_unplaced_node(order_ctx &o)
{
    if (o.priority) {
        if (!o.started) {
            o.started = true;
            // Items without parents enter the queue once, at the start; the others are pushed when
            // their last parent is placed.
            for (int i = 0; i < o.count; i++)
                if (o.nodes[i].n_unplaced_parents == 0)
                    pqueue_push(o.queue, i);
            o.scan = o.count;
        }
        return pqueue_is_empty(o.queue) ? -1 : pqueue_pop(o.queue);
    }
    if (pqueue_is_empty(o.queue)) {
        // Queued items lie before the scan position and go first; only then does the scan move on.
        // With three items and one edge from 2 to 0, the scan yields 1 and 2, placing 2 queues 0,
        // and the order is 1, 2, 0.
        for (int s = o.scan + 1; s < o.count; s++)
            if (o.nodes[s].n_unplaced_parents == 0) {
                o.scan = s;
                return s;
            }
        o.scan = o.count;
        return -1;
    }
    int x = pqueue_pop(o.queue);
    if (x >= o.scan)
        dbg_err_crash("sortpartl_get_next_unplaced_node", "priority queue looks bad");
    return x;
}

/* Appends the item values in dependency order; 0, or SPO_UNRESOLVED. */
int sortpartl_order_items(sortpartl_node *nodes, int count, intptr_t first, spo_priority_fn priority, void *data,
                          intptr_t *order)
{
    const char *me = "sortpartl_order_items";
    order_ctx o = {nodes, count, first, priority, data, nullptr, -1, false};
    // The queue keeps the address of o for its comparisons, so o must outlive it.
    o.queue = pqueue_create(compareReady, &o, count / 3 + 1, 0);
    int placed = 0;
    for (int x; (x = sortpartl_get_next_unplaced_node(o)) >= 0;) {
        sortpartl_node *n = &nodes[x];
        if (n->n_unplaced_parents != 0) {
            dbg_err_crash(me, "unvalid next node");
            continue;
        }
        order[placed++] = n->value;
        // A negative mark instead of 0: should an edge still lead to a placed item, the parent
        // count check below catches it.
        n->n_unplaced_parents = kPlaced;
        for (int e = 0; e < xar_count(&n->edges); e++) {
            int t = n->edges[e].target;
            if (t < 0)
                continue;
            if (nodes[t].n_unplaced_parents <= 0) {
                dbg_err_crash(me, "Inconsistency in parent count");
                continue;
            }
            // Only targets the scan has already passed are queued; it will meet later ones itself,
            // so queueing them too would deliver them twice.
            if (--nodes[t].n_unplaced_parents == 0 && t < o.scan)
                pqueue_push(o.queue, t);
        }
    }
    pqueue_free(&o.queue);
    // Items of an uncut loop, and all that depend on them, never reach parent count 0 and so are
    // missing from the count.
    return placed < count ? SPO_UNRESOLVED : 0;
}

const char *strengthLetter(int kind)
{
    switch (strengthOf(kind)) {
    case 1: return "S";
    case 2: return "R";
    case 4: return "H";
    case 8: return "U";
    default: return "";
    }
}

struct loop_walk {
    const sortpartl_node *nodes;
    int count;
    int start;
    int *path;
    char *visited;
};

void findLoopsFrom(loop_walk &w, int item, int length)
{
    // Marks are never taken back, so each item is entered once and the output shows one path per
    // edge that returns to the start, not every possible loop.
    w.visited[item] = 1;
    w.path[length++] = item;
    const sortpartl_node &n = w.nodes[item];
    for (int e = 0; e < xar_count(&n.edges); e++) {
        int t = n.edges[e].target;
        if (t < 0 || t >= w.count)
            continue;
        // Tested before the visited mark, because the start item is itself marked and its loops
        // would otherwise go unnoticed.
        if (t == w.start) {
            trace_printf("Found a loop for %d!  Length = %d:\n", w.start, length);
            for (int k = 0; k < length; k++)
                trace_printf("   %d\n", w.path[k]);
            trace_printf("   %d\n", w.start);
            trace_printf("\n");
        } else if (!w.visited[t] && length < w.count) {
            findLoopsFrom(w, t, length);
        }
    }
}

} // namespace

extern "C" {

int sort_partial_order(void *base, int n, int size, spo_compare_fn cmp, void *data)
try {
    if (n < 2 || !base || !cmp || size <= 0)
        return 0;
    spo_elem *elems = (spo_elem *)getmem(sizeof(spo_elem) * (size_t)n);
    memset(elems, 0, sizeof(spo_elem) * (size_t)n);
    for (int i = 0; i < n; i++)
        elems[i].address = (char *)base + (size_t)i * size;
    for (int a = 0; a < n; a++)
        for (int b = a + 1; b < n; b++) {
            // Each pair is compared once, with the earlier element first. Negative puts a before
            // b, positive b before a, and 0 leaves them unrelated.
            int c = cmp(elems[a].address, elems[b].address, data);
            spo_elem *from = c < 0 ? &elems[a] : &elems[b];
            spo_elem *to = c < 0 ? &elems[b] : &elems[a];
            if (c == 0)
                continue;
            to->predecessors++;
            xar_alloc_or_append(&from->successors, 1, sizeof(void *), 10, &to);
        }
    void **order = (void **)getmem(sizeof(void *) * (size_t)n);
    int placed = 0;
    // Placing an element can free later ones within the same pass, while earlier ones wait for the
    // next. If element 2 must precede element 0, the first pass places 1 and 2 and the second 0. A
    // pass that places nothing means a loop, and ends the work.
    for (bool progress = true; placed < n && progress;) {
        progress = false;
        for (int i = 0; i < n; i++) {
            spo_elem *e = &elems[i];
            if (e->placed || e->predecessors)
                continue;
            e->placed = 1;
            order[placed++] = e->address;
            progress = true;
            for (int s = 0; s < xar_count(&e->successors); s++)
                ((spo_elem *)e->successors[s])->predecessors--;
        }
    }
    // Only a complete order may be applied: a partial one has unset addresses at its end. After a
    // loop the array therefore stays unchanged and the return value is 1.
    if (placed == n)
        ORDER_ARRAY(n, base, order, size);
    for (int i = 0; i < n; i++)
        xar_free(&elems[i].successors);
    rlsmem(order);
    rlsmem(elems);
    return placed == n ? 0 : 1;
}
QMO_C_CATCH(qmoNullConv)

int get_partial_order_with_circles(intptr_t first, int count, intptr_t step, spo_relation_fn relation,
                                   spo_priority_fn priority, spo_tiebreak_fn tiebreak, void *data, SPOC *circles,
                                   intptr_t **result)
try {
    if (!result)
        return 0;
    *result = nullptr;
    if (count < 1)
        return 0;
    // A single item needs no relation, so this is answered before the relation is required. The
    // caller owns the returned memory here as in the general case.
    if (count == 1) {
        *result = (intptr_t *)getmem(sizeof(intptr_t));
        (*result)[0] = first;
        return 0;
    }
    if (!relation)
        return SPO_UNRESOLVED;
    sortpartl_node *nodes = (sortpartl_node *)getmem(sizeof(sortpartl_node) * (size_t)count);
    memset(nodes, 0, sizeof(sortpartl_node) * (size_t)count);
    /* Item values may be addresses: the order holds whole pointers. */
    intptr_t *order = (intptr_t *)getmem(sizeof(intptr_t) * (size_t)count);
    for (int i = 0; i < count; i++) {
        // Items are given as a start and a step: first 1000 and step 24 stand for 1000, 1024,
        // 1048. The callbacks get indexes along with first, not these values.
        nodes[i].value = first + (intptr_t)i * step;
        nodes[i].depth = -1;
    }
    sortpartl_set_direct_refs(nodes, count, first, relation, tiebreak, data, circles);
    // Recording has to come before cutting, which removes the very edges that form the loops.
    if (circles)
        sortpartl_resolve_circular_refs(nodes, count, true, circles, first, tiebreak, data);
    sortpartl_resolve_circular_refs(nodes, count, false, nullptr, first, tiebreak, data);
    int status = sortpartl_order_items(nodes, count, first, priority, data, order);
    if (status) {
        dbg_order_debug(kOrderName, "unable to resolve all circles");
        // A partial order is not handed out; *result stays null whenever the status is nonzero.
        rlsmem(order);
    } else {
        *result = order;
    }
    for (int i = 0; i < count; i++)
        xar_free(&nodes[i].edges);
    rlsmem(nodes);
    return status;
}
QMO_C_CATCH(qmoNullConv)

int SPOC_create(SPOC **var)
try {
    if (!var)
        return 0;
    // Releases a record the variable already holds, so the variable must be null or valid on
    // entry, never uninitialised.
    SPOC_free(var);
    *var = (SPOC *)getmem(sizeof(SPOC));
    (*var)->circles = nullptr;
    (*var)->cuts = nullptr;
    return 0;
}
QMO_C_CATCH(qmoNullConv)

int SPOC_free(SPOC **var)
try {
    if (!var || !*var)
        return 0;
    lists_free(&(*var)->circles);
    xar_free(&(*var)->cuts);
    rlsmem(*var);
    *var = nullptr;
    return 0;
}
QMO_C_CATCH(qmoNullConv)

void SPOC_add_circle(SPOC *spoc, int *circle, int *index)
try {
    if (!spoc)
        return;
    // Stores the pointer itself, not a copy of the items, so the circle must be a separately
    // allocated xar that the caller no longer frees.
    xar_alloc_or_append(&spoc->circles, 1, sizeof(int *), 1, &circle);
    if (index)
        *index = xar_count(&spoc->circles) - 1;
}
QMO_C_CATCH_VOID(qmoNullConv)

int SPOC_add_cut(SPOC *spoc, int circle, int from, int to)
try {
    if (spoc && circle >= 0) {
        spoc_cut cut = {circle, from, to};
        xar_alloc_or_append(&spoc->cuts, 1, sizeof cut, 1, &cut);
    }
    return 0;
}
QMO_C_CATCH(qmoNullConv)

int SPOC_find_cut(const SPOC *spoc, int circle, int *from, int *to)
try {
    // Reports the first cut noted for the circle. Without one, from and to keep their old contents
    // and only the return value tells.
    if (spoc)
        for (int k = 0; k < xar_count(&spoc->cuts); k++)
            if (spoc->cuts[k].circle == circle) {
                if (from)
                    *from = spoc->cuts[k].from;
                if (to)
                    *to = spoc->cuts[k].to;
                return 0;
            }
    return SPOC_NO_CUT;
}
QMO_C_CATCH(qmoNullConv)

int SPOC_get_circle_count(const SPOC *spoc, int circle)
try {
    if (!spoc || circle < 0 || circle >= xar_count(&spoc->circles)) {
        dbg_err_crash("SPOC_get_circle_count", "Wrong Input");
        return 0;
    }
    // Counts the closing repetition of the first item too, so a loop of two items gives 3.
    return xar_count(&spoc->circles[circle]);
}
QMO_C_CATCH(qmoNullConv)

int SPOC_get_circle_item(const SPOC *spoc, int circle, int position)
try {
    if (!spoc || circle < 0 || circle >= xar_count(&spoc->circles) || position < 0 ||
        position >= xar_count(&spoc->circles[circle])) {
        dbg_err_crash("SPOC_get_circle_item", "Wrong Input");
        return -1;
    }
    // The last valid position holds the first item again, which lets callers walk the loop edge by
    // edge.
    return spoc->circles[circle][position];
}
QMO_C_CATCH(qmoCrtConv)

void sortpartl_dump_nodes(const sortpartl_node *nodes, int count, pfa_file *file)
{
    if (!nodes || !file)
        return;
    for (int i = 0; i < count; i++) {
        const sortpartl_node &n = nodes[i];
        pfa_fprintf(file, "Node %-7d: depth %d, n_u_p %d\n", i, n.depth, n.n_unplaced_parents);
        pfa_fprintf(file, "     %-7s  ", " ");
        // Cut edges are printed as well and show up with target -1.
        for (int e = 0; e < xar_count(&n.edges); e++)
            pfa_fprintf(file, "%s%d ", strengthLetter(n.edges[e].kind), n.edges[e].target);
        pfa_fprintf(file, "\n");
    }
}

void sortpartl_dump_nodes_to_file(const sortpartl_node *nodes, int count)
{
    pfa_file *file = pfa_fopen_by_name("nodelist.dat", "w");
    if (!file) {
        trace_printf("Can't open file, exiting\n");
        return;
    }
    sortpartl_dump_nodes(nodes, count, file);
    pfa_close(file);
    pfa_dispose(&file);
}

void sortpartl_dump_nodes_stdout(const sortpartl_node *nodes, int count)
{
    sortpartl_dump_nodes(nodes, count, pfa_stdout());
}

void sortpartl_find_loops(const sortpartl_node *nodes, int count, int start)
{
    if (!nodes || start < 0 || start >= count)
        return;
    loop_walk w = {nodes, count, start, nullptr, nullptr};
    // The path never holds more than count items, since each item is entered at most once.
    w.path = (int *)getmem(sizeof(int) * (size_t)(count + 1));
    w.visited = (char *)getmem((size_t)count);
    memset(w.visited, 0, (size_t)count);
    findLoopsFrom(w, start, 0);
    rlsmem(w.path);
    rlsmem(w.visited);
}

} // extern "C"
