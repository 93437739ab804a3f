/*
 * Computes transforms that carry one set of points and directions onto another, along with
 * derivatives and differences of transforms. Direction pairs are normalised first; one route
 * builds a frame from each pair and multiplies the second frame by the inverse of the first, while
 * the other composes up to two axis rotations. The segment fit reuses the frame route and adds a
 * scale. The remaining routines differentiate an inverse and compare motions between four frames.
 * Results go to the caller's addresses, with a status as the return value.
 */
#include "numerics/numregister.h"

#include <cmath>

#include "numerics/numdirect.h"
#include "numerics/numviewrot.h"

namespace {

// The translation used when the direction pairs do not match and no rotation is derived.
void fallback(const vect3 *p1, const vect3 *p2, vect3 *t_out) { sub_vect(p2, p1, t_out); }

// The call stands before ok in the condition, so a vector is still normalised after an earlier one
// has failed.
bool unitAll(const vect3 *const in[4], vect3 out[4])
{
    bool ok = true;
    for (int i = 0; i < 4; i++)
        ok = unit_vect(in[i], &out[i]) == NUM_OK && ok;
    return ok;
}

transform frameOf(const vect3 *o, const vect3 *x, const vect3 *y, const vect3 *z)
{
    transform f;
    copy_transform(nullptr, &f);
    set_transform_axes(&f, x, y, z, o);
    return f;
}

/* The linear part applied to v. */
vect3 lin(const transform &t, const vect3 &v)
{
    vect3 out;
    rotate_vect(&t, &v, &out);
    return out;
}

} // namespace

// a becomes the x axis and v only selects the plane and the side of y: a = (1,0,0) and v = (1,1,0)
// give y = (0,1,0), z = (0,0,1). a must have unit length, since y takes its length from it.
// Parallel or zero input fails before out is touched.
int frame_from_two_vects(const vect3 *a, const vect3 *v, const vect3 *origin, transform *out)
{
    vect3 z, y;
    cross_vect(a, v, &z);
    if (unit_vect(&z, &z) != NUM_OK)
        return NUM_TOO_SHORT;
    cross_vect(&z, a, &y);
    copy_transform(nullptr, out);
    set_transform_axes(out, a, &y, &z, origin);
    return NUM_OK;
}

int rotation_between_vects(const vect3 *a, const vect3 *b, vect3 *axis, matrix4 *out)
{
    vect3 c, own;
    cross_vect(a, b, &c);
    // These are the sine and cosine of the angle only when a and b are unit vectors.
    double s = len_vect(&c), co = dot_vect(a, b);
    vect3 *ax = axis ? axis : &own;
    if (!axis)
        own = c;
    // Parallel or opposite vectors leave no usable cross product, so a perpendicular of b serves.
    // If the caller passed an axis, it is overwritten with that choice.
    if (dot_vect(ax, ax) < NUM_SQ_LENGTH_FLOOR)
        perp_vect(b, ax);
    vect3 n;
    unit_vect(ax, &n);
    rotation_matrix4_axis(&n, s, co, out);
    vect3 image;
    // s is a length and has lost the sense of the turn, so the result is tried on a and rebuilt
    // with -s if it misses b.
    vect_x_matrix4(out, a, &image);
    if (vects_differ(&image, b))
        rotation_matrix4_axis(&n, -s, co, out);
    return NUM_OK;
}

int rigid_from_vect_pairs(const vect3 *p1, const vect3 *p2, const vect3 *u1, const vect3 *u2, const vect3 *w1,
                          const vect3 *w2, matrix3 rot_out, vect3 *t_out)
{
    const vect3 *in[4] = {u1, w1, u2, w2};
    vect3 n[4];
    transform f1, f2, f1_inv, m;
    // Parallel directions within a pair also end in the fallback, because they define no frame.
    if (unitAll(in, n) && compare_vect_pairs(&n[0], &n[1], &n[2], &n[3]) != 0 &&
        frame_from_two_vects(&n[0], &n[1], p1, &f1) == NUM_OK &&
        frame_from_two_vects(&n[2], &n[3], p2, &f2) == NUM_OK && invert_transform_ortho(&f1, &f1_inv) == NUM_OK) {
        // Undoing frame 1 and then applying frame 2 takes p1 to p2. For a quarter turn about z
        // with p1 = (1,0,0) and p2 at the origin, the translation is (0,-1,0).
        multiply_transforms(&f2, &f1_inv, &m);
        copy_matrix3(m.m, rot_out);
        *t_out = vect3{m.m[9], m.m[10], m.m[11]};
        return NUM_OK;
    }
    copy_matrix3(nullptr, rot_out);
    fallback(p1, p2, t_out);
    return NUM_MISMATCH;
}

int matrix4_from_vect_pairs(const vect3 *p1, const vect3 *p2, const vect3 *u1, const vect3 *u2, const vect3 *w1,
                            const vect3 *w2, matrix4 *m_out, vect3 *t_out)
{
    const vect3 *in[4] = {u1, w1, u2, w2};
    vect3 n[4];
    // A rotation preserves angles, so the cosine within the first pair must match that within the
    // second.
    if (!unitAll(in, n) || std::fabs(dot_vect(&n[0], &n[1]) - dot_vect(&n[2], &n[3])) > NUM_PAIR_COS_MATCH) {
        copy_matrix4(nullptr, m_out);
        fallback(p1, p2, t_out);
        return NUM_MISMATCH;
    }
    const vect3 &a1 = n[0], &b1 = n[1], &a2 = n[2], &b2 = n[3];
    matrix4 r1, r2;
    bool turn1 = vects_differ(&a1, &a2) != 0, turn2 = false;
    vect3 w = b1;
    if (turn1) {
        vect3 axis;
        cross_vect(&a1, &a2, &axis);
        // Opposite vectors have no cross product, but any axis perpendicular to them gives the
        // half turn.
        if (len_vect(&axis) < NUM_LENGTH_FLOOR)
            perp_vect(&a2, &axis);
        rotation_between_vects(&a1, &a2, &axis, &r1);
        vect_x_matrix4(&r1, &b1, &w);
    }
    vect3 e1, e2, axis2 = a2;
    // e1 and e2 are the turned b1 and b2 seen across a2. Rotating about a2 aligns them without
    // disturbing the first direction, and the axis is passed explicitly because e1 and e2 may be
    // opposite.
    cross_vect(&a2, &w, &e1);
    cross_vect(&a2, &b2, &e2);
    /* A second direction along the axis needs no second turn; a zero e
    ** would build a singular matrix. */
    if (unit_vect(&e1, &e1) == NUM_OK && unit_vect(&e2, &e2) == NUM_OK && vects_differ(&e1, &e2)) {
        rotation_between_vects(&e1, &e2, &axis2, &r2);
        turn2 = true;
    }
    if (turn1 && turn2)
        multiply_matrix4(&r1, &r2, m_out);
    else
        copy_matrix4(turn1 ? &r1 : turn2 ? &r2 : nullptr, m_out);
    vect3 back, moved;
    // The translation is p2 minus the rotated p1, so that p1 lands on p2.
    scale_vect(-1, p1, &back);
    vect_x_matrix4(m_out, &back, &moved);
    add_vect(p2, &moved, t_out);
    return NUM_OK;
}

int similarity_from_segments(const vect3 *a0, const vect3 *b0, const vect3 *a1, const vect3 *b1, transform *out)
{
    const vect3 origin{0, 0, 0}, ez{0, 0, 1};
    vect3 u, w, t;
    sub_vect(a1, a0, &u);
    sub_vect(b1, b0, &w);
    matrix3 l;
    // Using the origin as target makes t the negated, rotated a0; scaling it and adding b0 below
    // then sends a0 to b0. The z axis paired with itself fixes the turn about the segment.
    rigid_from_vect_pairs(a0, &origin, &u, &w, &ez, &ez, l, &t);
    copy_matrix3(l, out->m);
    double lu = len_vectn(3, &u.x), lw = len_vectn(3, &w.x);
    // Refuses a scale above 1e15, including a zero first segment with a non-zero second. out
    // already holds the unscaled rotation by then.
    if (lw * 1e-15 > lu)
        return NUM_SINGULAR_SYSTEM;
    double k = lw / lu;
    for (int i = 0; i < 9; i++)
        out->m[i] = k * l[i];
    out->m[9] = k * t.x + b0->x;
    out->m[10] = k * t.y + b0->y;
    out->m[11] = k * t.z + b0->z;
    return NUM_OK;
}

int invert_transform_derivs(const transform *f, const transform *df, const transform *d2f, transform *inv_out,
                            transform *dinv_out, transform *d2inv_out)
{
    transform fi;
    int st = invert_transform(f, &fi);
    if (st != NUM_OK)
        return st;
    *inv_out = fi;
    if (!dinv_out)
        return NUM_OK;
    transform ff, d1, li_dl, di;
    copy_transform(f, &ff);
    copy_transform(df, &d1);
    const vect3 t{ff.m[9], ff.m[10], ff.m[11]}, dt{d1.m[9], d1.m[10], d1.m[11]};
    // With L the linear part, the derivative of its inverse is -inv(L) L' inv(L). In one dimension
    // L = 2 and L' = 3 give -0.75.
    multiply_transform_rot(&fi, &d1, &li_dl);
    multiply_transform_rot(&li_dl, &fi, &di);
    scale_matrix3(di.m, -1.0, di.m);
    // The inverse has the translation -inv(L) t, so the product rule gives these two terms.
    vect3 a = lin(fi, dt), b = lin(di, t);
    di.m[9] = -a.x - b.x, di.m[10] = -a.y - b.y, di.m[11] = -a.z - b.z;
    *dinv_out = di;
    if (!d2inv_out)
        return NUM_OK;
    transform d2, sq, li_d2l, d2i;
    copy_transform(d2f, &d2);
    const vect3 d2t{d2.m[9], d2.m[10], d2.m[11]};
    multiply_transform_rot(&li_dl, &li_dl, &sq);
    multiply_transform_rot(&fi, &d2, &li_d2l);
    // The second derivative is (2 S - inv(L) L'') inv(L), where S is the square of inv(L) L'. L =
    // 2, L' = 3, L'' = 0 give 2.25.
    for (int i = 0; i < 9; i++)
        sq.m[i] = 2.0 * sq.m[i] - li_d2l.m[i];
    multiply_transform_rot(&sq, &fi, &d2i);
    vect3 c = lin(di, dt), e = lin(d2i, t), g = lin(fi, d2t);
    d2i.m[9] = -2.0 * c.x - e.x - g.x;
    d2i.m[10] = -2.0 * c.y - e.y - g.y;
    d2i.m[11] = -2.0 * c.z - e.z - g.z;
    *d2inv_out = d2i;
    return NUM_OK;
}

int four_frame_difference(const vect3 *o1, const vect3 *o2, const vect3 *o3, const vect3 *o4, const vect3 *x1,
                          const vect3 *x2, const vect3 *x3, const vect3 *x4, const vect3 *y1, const vect3 *y2,
                          const vect3 *y3, const vect3 *y4, const vect3 *z1, const vect3 *z2, const vect3 *z3,
                          const vect3 *z4, transform *t_out, transform *d_out)
{
    transform f1 = frameOf(o1, x1, y1, z1), f2 = frameOf(o2, x2, y2, z2), f3 = frameOf(o3, x3, y3, z3),
              f4 = frameOf(o4, x4, y4, z4), f1_inv;
    int st = invert_transform(&f1, &f1_inv);
    if (st != NUM_OK)
        return st;
    transform t, u, w, tu;
    // t, u and w carry frame 1 onto frames 2, 3 and 4; d measures how far w is from u followed by
    // t.
    multiply_transforms(&f2, &f1_inv, &t);
    multiply_transforms(&f3, &f1_inv, &u);
    multiply_transforms(&f4, &f1_inv, &w);
    multiply_transforms(&t, &u, &tu);
    transform d;
    for (int i = 0; i < 9; i++)
        d.m[i] = w.m[i] - tu.m[i];
    vect3 origin1, origin3, origin4;
    copy_vect(o1, &origin1);
    copy_vect(o3, &origin3);
    copy_vect(o4, &origin4);
    // The sums below give w's translation minus the linear part of t applied to u's translation;
    // t's own translation is not subtracted. With four equally oriented frames this leaves o4 -
    // o3.
    vect3 a = lin(w, origin1), b = lin(tu, origin1), c = lin(t, origin3);
    d.m[9] = origin4.x - a.x + b.x - c.x;
    d.m[10] = origin4.y - a.y + b.y - c.y;
    d.m[11] = origin4.z - a.z + b.z - c.z;
    *t_out = t;
    *d_out = d;
    return NUM_OK;
}
