/*
** Partial-order sorting: items related only pairwise.
**
** sort_partial_order sorts an array in place by a pairwise relation and
** gives up on a cycle. get_partial_order_with_circles builds a graph from
** edge strengths (0 none, 1 to 7 increasingly strong, 8 unbreakable), finds
** its cycles ("circles"), breaks each by cutting its weakest edge and lists
** the items in dependency order, the smallest ready index (or the caller's
** priority) first. A circles record (SPOC) collects the cycles found.
**
** Relation codes: bits 5 to 9 the kind of the edge i -> j, bits 10 to 14 that
** of j -> i; a kind's low four bits are its strength and its fifth the
** propagation flag, which is noted as unsupported.
*/
#pragma once

#include <cstdint>

#include "platform/vyrexport.h"

struct pfa_file;

enum {
    SPO_KIND_SHIFT_FWD = 5,
    SPO_KIND_SHIFT_BACK = 10,
    SPO_STRENGTH_MASK = 0xF,
    SPO_PROPAGATE = 0x10,
    SPO_UNBREAKABLE = 8,
    SPO_UNRESOLVED = 106, /* cycles remain */
    SPOC_NO_CUT = 4
};

/* The relation code of i before j with kind `fwd` and j before i with `back`. */
inline int spo_relation_code(int fwd, int back)
{
    return (fwd & 0x1F) << SPO_KIND_SHIFT_FWD | (back & 0x1F) << SPO_KIND_SHIFT_BACK;
}

typedef int (*spo_compare_fn)(const void *a, const void *b, void *data);
/* For i < j; see the relation codes above. */
typedef int (*spo_relation_fn)(intptr_t first, int i, int j, void *data);
/* Negative when x should be placed first, 0 for no preference. */
typedef int (*spo_priority_fn)(intptr_t first, int x, int y, void *data);
/* Positive: cut the first edge; negative: the second; 0: no preference. */
typedef int (*spo_tiebreak_fn)(intptr_t first, int from1, int to1, int from2, int to2, void *data);

struct spoc_cut {
    int32_t circle;
    int32_t from;
    int32_t to;
};

/* Circles: an xar of int xars, each starting at the cycle's smallest item
** and repeating it at the end; cuts: an xar of spoc_cut. */
struct SPOC {
    int **circles;
    spoc_cut *cuts;
};

struct sortpartl_edge {
    int32_t target; /* -1 once cut */
    int32_t kind;
};

struct sortpartl_node {
    sortpartl_edge *edges; /* xar */
    intptr_t value;
    int32_t n_unplaced_parents; /* -10 once placed */
    int32_t depth;              /* on the search stack, -1 when not */
    int32_t state;              /* 0 unsearched, 1 on the stack, 2 searched, 3 the list head */
    sortpartl_node *prev;
    sortpartl_node *next;
};

VYR_BEGIN_C

/* 0 when sorted; 1, the array untouched, when the relation has a cycle. */
VYR_EXPORT int sort_partial_order(void *base, int n, int size, spo_compare_fn cmp, void *data);
/* 0 and a new getmem array of `count` item values (first + i * step) in
** dependency order, or SPO_UNRESOLVED and null when cycles remain. */
VYR_EXPORT int get_partial_order_with_circles(intptr_t first, int count, intptr_t step, spo_relation_fn relation,
                                              spo_priority_fn priority, spo_tiebreak_fn tiebreak, void *data,
                                              SPOC *circles, intptr_t **result);

VYR_EXPORT int SPOC_create(SPOC **var);
VYR_EXPORT int SPOC_free(SPOC **var);
VYR_EXPORT void SPOC_add_circle(SPOC *spoc, int *circle, int *index);
VYR_EXPORT int SPOC_add_cut(SPOC *spoc, int circle, int from, int to);
/* 0 and the first cut of the circle, or SPOC_NO_CUT. */
VYR_EXPORT int SPOC_find_cut(const SPOC *spoc, int circle, int *from, int *to);
VYR_EXPORT int SPOC_get_circle_count(const SPOC *spoc, int circle);
VYR_EXPORT int SPOC_get_circle_item(const SPOC *spoc, int circle, int position);

void sortpartl_dump_nodes(const sortpartl_node *nodes, int count, pfa_file *file);
void sortpartl_dump_nodes_to_file(const sortpartl_node *nodes, int count);
void sortpartl_dump_nodes_stdout(const sortpartl_node *nodes, int count);
/* Prints on the trace output the cycles through `start` a depth-first walk meets. */
void sortpartl_find_loops(const sortpartl_node *nodes, int count, int start);

VYR_END_C
