/*
** 2-D affine maps. Every input is read before an output is written.
*/
#include "numerics/numaffine2.h"

#include <cmath>

namespace {

// Applies, composes, compares and converts plane affine maps held as six doubles. The affine2
// routines accept a null map as the identity, except the comparison, which reads it as six zeros.
// The matrix3x2 pair treats points as row vectors, needs a real matrix and overwrites its
// argument.
const affine2 kIdentity = {{1, 0, 0, 0, 1, 0}};
const affine2 kZero = {{0, 0, 0, 0, 0, 0}};

} // namespace

void copy_affine2(const affine2 *src, affine2 *dst) { *dst = src ? *src : kIdentity; }

void transform_point2(const affine2 *m, const vect2 *p, vect2 *out)
{
    if (!m) {
        *out = *p;
        return;
    }
    const double *a = m->m;
    double x = p->x, y = p->y;
    *out = vect2{a[0] * x + a[1] * y + a[2], a[3] * x + a[4] * y + a[5]};
}

void multiply_affine2(const affine2 *a, const affine2 *b, affine2 *out)
{
    if (!a || !b) {
        *out = a ? *a : (b ? *b : kIdentity);
        return;
    }
    // With a moving by (5, 0) and b scaling by 2, r[2] is 1*0 + 0*0 + 5 = 5, so x goes to 2x + 5;
    // swapping the factors would give 2x + 10.
    const double *x = a->m, *y = b->m;
    affine2 r = {{x[0] * y[0] + x[1] * y[3], x[0] * y[1] + x[1] * y[4], x[0] * y[2] + x[1] * y[5] + x[2],
                  x[3] * y[0] + x[4] * y[3], x[3] * y[1] + x[4] * y[4], x[3] * y[2] + x[4] * y[5] + x[5]}};
    *out = r;
}

double det_affine2(const affine2 *m) { return m ? m->m[0] * m->m[4] - m->m[1] * m->m[3] : 1.0; }

int affine2_equal_tol(const affine2 *p, const affine2 *q, double tol)
{
    // Settles two nulls, and a map compared with itself, whatever tol is.
    if (p == q)
        return 1;
    const affine2 &a = p ? *p : kZero, &b = q ? *q : kZero;
    for (int k = 0; k < 6; k++)
        if (std::fabs(a.m[k] - b.m[k]) > tol)
            return 0;
    return 1;
}

void affine2_to_transform(const affine2 *m, transform *out)
{
    // The plane becomes z = 0 and z passes through unchanged: {1, 2, 3, 4, 5, 6} gives the rows 1
    // 2 0, 4 5 0, 0 0 1 and the translation 3 6 0.
    const affine2 &a = m ? *m : kIdentity;
    *out = transform{{a.m[0], a.m[1], 0, a.m[3], a.m[4], 0, 0, 0, 1, a.m[2], a.m[5], 0}};
}

void point2_x_matrix3x2(const matrix3x2 *m, vect2 *p)
{
    double x = p->x, y = p->y;
    *p = vect2{m->m[0] * x + m->m[2] * y + m->m[4], m->m[1] * x + m->m[3] * y + m->m[5]};
}

void vect2_x_matrix2(const matrix3x2 *m, vect2 *v)
{
    double x = v->x, y = v->y;
    *v = vect2{m->m[0] * x + m->m[2] * y, m->m[1] * x + m->m[3] * y};
}
