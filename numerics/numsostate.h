/*
** Grouped least squares by row orthogonalisation: an orthonormal basis of
** the rows accepted so far, kept per group, with each row's transformed
** right-hand side. A row is first loaded as a candidate, which gives its
** projections onto every group's basis; incorporating it orthogonalises it
** by Gram-Schmidt (with an optional second pass) into every group it
** belongs to. Group 0 holds every incorporated row; a row with exclusion
** value a enters the groups g < G - a. Each incorporation makes a new level,
** so the last ones can be undone and redone.
*/
#pragma once

#include "numerics/numdefs.h"
#include "platform/vyrexport.h"

struct so_state {
    int level;        /* the current level; -1 when nothing is incorporated */
    int n;            /* row length */
    int max_rows;     /* rows a group can hold: min(requested rows, n) */
    int has_rhs;      /* right-hand sides are carried */
    int groups;       /* G */
    int *excl_max;    /* [max_rows] per level, the largest exclusion value so far */
    double *rows;     /* [G][max_rows][n] the orthonormal rows */
    int *counts;      /* [max_rows][G] per level, the rows each group holds */
    double *rhs_coef; /* [max_rows] with has_rhs: group 0's transformed right-hand sides */
    double *cand;     /* [n] the candidate */
    double cand_rhs;
    int *nz_index; /* [n] the candidate's significant entries */
    int nz_count;
    double *proj; /* [G][max_rows] the candidate's projections */
    double cand_norm;
    double tol;    /* relative zero: 1e-9 / sqrt(n) */
    double reorth; /* below 1: no second pass */
    double *work;  /* [n] group 0's first pass, checked before anything changes */
};

/* Thresholds of the row selections: a row is accepted when its squared
** residual r exceeds both factor * (its squared norm) and the floor. */
inline constexpr double SO_PASS1_FACTOR = 0.04, SO_PASS1_FLOOR = 0.01;
inline constexpr double SO_PASS2_FACTOR = 0.0025, SO_PASS2_FLOOR = 1e-6;
/* The double just above 1e-11; the floor is n times the squared-length floor. */
inline constexpr double SO_PASS3_FACTOR = 1.0000000000000001e-11;
inline constexpr double SO_PASS3_FLOOR_PER_VAR = NUM_SQ_LENGTH_FLOOR;

VYR_BEGIN_C

/* Null when memory is exhausted (reported). A group count outside 1..1000
** is reported and kept. */
so_state *so_construct(int n, int rows, int has_rhs, int groups, double reorth);
/* Releases the record and clears *so; a null record is ignored. */
void so_destroy(so_state **so);
void so_reset(so_state *so);
void so_set_candidate_row(so_state *so, const double *row, double rhs);
void so_set_candidate_unit_row(so_state *so, int k, double rhs);
double so_candidate_norm_sq(const so_state *so);
/* The candidate's squared norm less its squared projections on group g. */
double so_candidate_residual_sq(const so_state *so, int g);
/* 1 with *out the first row of group g after which the remaining squared
** residual is below x (-1 when already the norm is), 0 when it never is. */
int so_rows_for_residual(const so_state *so, int g, double x, int *out);
/* Group 0's row count at the new level; -1, nothing changed, when the
** record is full or the candidate leaves nothing after its projections. */
int so_incorporate_candidate_row(so_state *so, int exclusion);
/* Copies group 0's k rows (k*n doubles) and, with has_rhs, their k
** right-hand sides (rhs may be null); returns k. */
int so_get_rows(const so_state *so, double *rows, double *rhs);
int so_pop_level(so_state *so);
int so_push_level(so_state *so);
int so_set_level(so_state *so, int level);
/* Over the non-zero entries. */
double so_norm_sq(int n, const double *v);
double so_norm(int n, const double *v);
/* Has every group's rows at the current level checked for orthonormality. */
void so_check_rows(const so_state *so);
/* Resets the record and accepts an independent subset of the c rows (of
** length n) in three ever finer passes; rhs may be null. Returns the rank;
** when it is below c and n, *first_rejected (may be null) gets one more than
** the first row no pass accepted. */
int so_select_rows(int c, int n, const double *rows, const double *rhs, int *first_rejected, so_state *so);
/* step = sum of group 0's rows times their right-hand sides. */
void so_min_norm_step(const so_state *so, double *step);
/* out = v projected onto group 0's rows (out may be v); returns their count. */
int so_project_onto_rows(const so_state *so, const double *v, double *out);
/* out = v projected onto the column space of J (m x n), through the
** independent columns so_select_rows finds in scratch (n x m); the rank. */
int so_project_onto_column_space(int m, int n, so_state *so, const double *j, double *scratch, const double *v,
                                 double *out);

VYR_END_C
