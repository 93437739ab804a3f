/*
** Further members of the named-view classes: both matrices are built from an
** array of sixteen reals row by row (element 4r+c is entry rc), and a named
** view built from its attributes never keeps a missing matrix: it gets an
** identity of its own in its place.
*/
#pragma once

#define ND_ViewMatrix_EXTRA
/* A null array leaves every element unset. */
#define ND_ViewMatrix_i_EXTRA explicit ND_ViewMatrix_i(const double *L);

#define ND_PanZoomMatrix_EXTRA
#define ND_PanZoomMatrix_i_EXTRA explicit ND_PanZoomMatrix_i(const double *PZ);

#define ND_NamedView_L01_EXTRA
#define ND_NamedView_L01_i_EXTRA                                                                                       \
    ND_NamedView_L01_i(int32_t id, int32_t type, xstring name, xrchandle<ND_ViewMatrix> vMatrix,                       \
                       xrchandle<ND_PanZoomMatrix> pzMatrix);
