/*
** Eigenvalues and eigenvectors of symmetric 3x3 matrices by the cyclic
** Jacobi method, the repair of eigenvectors of coinciding eigenvalues, the
** axis and angle of the rotation held in a transform, and the rank test of
** a 3x3 matrix. Matrices are matrix3 (nine doubles, row-major); column k of
** an eigenvector matrix belongs to eigenvalue k. Statuses are those of
** numerics/numdefs.h.
*/
#pragma once

#include "numerics/numdefs.h"
#include "numerics/numvect.h"
#include "numerics/numxform.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* Eigenvalues into d and eigenvectors into the columns of v. Only the
** diagonal and the upper triangle of a are read; its upper off-diagonal
** entries are driven to 0 and the rest left alone. 0 converged (v not
** normalised when no sweep was needed), or 33 after 50 sweeps with v's
** columns normalised. */
int jacobi_eigen3(matrix3 a, double d[3], matrix3 v);
/* With g = m[i][j] and h = m[k][l]: m[i][j] = g - s (h + g tau) and
** m[k][l] = h + s (g - h tau). */
void jacobi_rotate(matrix3 m, int i, int j, int k, int l, double s, double tau);
/* Rebuilds the eigenvector columns of eigenvalues equal within tol (a
** negative tol means 1e-30): all three equal give the identity; two equal
** get a perpendicular of the distinct one's column (normalised under the
** host switch) and the cross product of the other two. */
void fix_degen_eig_vects(const double d[3], matrix3 v, double tol);
/* 1 when rebuilt eigenvectors are normalised: no function is bound under
** "norm_degen_eig_vect", or the bound one answers non-zero. The name is
** looked up once per process; a function bound later is not seen. */
int norm_degen_eig_vect(void);
/* The unit axis and the angle in [0, 2pi) about it of the scaled rotation
** held in m's linear part; each output may be null. 0; 145 for a negative
** determinant and 10 when the axis is not unique (a null m, the identity),
** the outputs then untouched. The axis is the null-space vector of
** L - s I with 1 in its free coordinate, normalised. */
int rotation_axis_angle(const transform *m, vect3 *axis_out, double *angle_out);
/* Orthonormalises m's rows in place (those that are dependent drop out and
** the later ones move up); 1 when fewer than three remain. */
int is_singular_matrix3(matrix3 m);

VYR_END_C
