/*
** Gaussian elimination for two unknowns and one right-hand side, inline:
** the closest points of two lines are such a system, solved per segment
** pair, where the calls and the pointer table would cost more than the
** arithmetic. gauss_solve takes this path for n = 2, k = 1 without a bound,
** so every caller gets the same operations in the same order.
*/
#pragma once

#include <cmath>
#include <utility>

#include "numerics/numdefs.h"
#include "numerics/numlinebox.h"

/* a is 2x2 row-major and is reduced; b becomes the solution. 0 solved (sign
** +-1, the determinant's), 1 a pivot of magnitude at most tol or NaN (sign
** 0). sign may be null. */
inline int num_solve_two(double *a, double *b, double tol, int *sign)
{
    double *r0 = a, *r1 = a + 2;
    double best = std::fabs(r0[0]);
    const bool exchange = std::fabs(r1[0]) > best;
    if (exchange)
        best = std::fabs(r1[0]);
    if (!(best > tol)) {
        if (sign)
            *sign = 0;
        return NUM_SINGULAR_SYSTEM;
    }
    const double pivot = exchange ? r1[0] : r0[0];
    int s = 1;
    if (exchange) {
        std::swap(r0, r1);
        std::swap(b[0], b[1]);
        s = -s;
    }
    if (!(pivot > 0))
        s = -s;
    double f = 1.0 / pivot;
    if (r0[0] != 0.0)
        r0[0] *= f;
    if (r0[1] != 0.0)
        r0[1] *= f;
    b[0] *= f;
    const double v = r1[0];
    if (v != 0.0) {
        r1[0] = r0[0] != 0.0 ? r1[0] - v * r0[0] : r1[0];
        r1[1] = r0[1] != 0.0 ? r1[1] - v * r0[1] : r1[1];
        b[1] -= v * b[0];
    }
    const double pivot2 = r1[1];
    if (!(std::fabs(pivot2) > tol)) {
        if (sign)
            *sign = 0;
        return NUM_SINGULAR_SYSTEM;
    }
    if (!(pivot2 > 0))
        s = -s;
    f = 1.0 / pivot2;
    if (r1[1] != 0.0)
        r1[1] *= f;
    b[1] *= f;
    if (r0[1] != 0.0 && b[1] != 0.0)
        b[0] -= r0[1] * b[1];
    if (sign)
        *sign = s;
    return NUM_OK;
}

/* The parameters t1, t2 of the closest points of two lines with unit
** directions, from the 2x2 normal equations; the solver's status (outputs
** untouched unless 0). */
inline int num_closest_line_params(const line3 *l1, const line3 *l2, double *t1, double *t2, double tol)
{
    const vect3 w{l2->p.x - l1->p.x, l2->p.y - l1->p.y, l2->p.z - l1->p.z};
    const double c = l1->d.x * l2->d.x + l1->d.y * l2->d.y + l1->d.z * l2->d.z;
    double rhs[2] = {l1->d.x * w.x + l1->d.y * w.y + l1->d.z * w.z, l2->d.x * w.x + l2->d.y * w.y + l2->d.z * w.z};
    int st;
    if (!(std::fabs(c) > 1) && 1 > tol) {
        /* num_solve_two without the exchange: the first pivot is 1, and
        ** scaling by its reciprocal changes nothing, so only the second
        ** pivot divides (the same roundings, one division off the chain). */
        const double nc = -c;
        double pivot2 = -1;
        if (c != 0.0) {
            pivot2 = -1 - c * nc;
            rhs[1] -= c * rhs[0];
        }
        st = NUM_SINGULAR_SYSTEM;
        if (std::fabs(pivot2) > tol) {
            rhs[1] *= 1.0 / pivot2;
            if (nc != 0.0 && rhs[1] != 0.0)
                rhs[0] -= nc * rhs[1];
            st = NUM_OK;
        }
    } else {
        double a[4] = {1, -c, c, -1};
        st = num_solve_two(a, rhs, tol, nullptr);
    }
    if (st == NUM_OK) {
        if (t1)
            *t1 = rhs[0];
        if (t2)
            *t2 = rhs[1];
    }
    return st;
}
