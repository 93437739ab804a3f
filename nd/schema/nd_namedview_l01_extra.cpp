/*
** The matrices from an array of sixteen reals and the named view built from
** its attributes.
*/
#include "nd/gen/nd_namedview_l01.h"

namespace {

void copyMatrix(double *const (&to)[16], const double *from)
{
    for (int i = 0; i < 16; i++)
        *to[i] = from ? from[i] : XREAL_NULL;
}

const double identity[16] = {1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0};

} // namespace

ND_ViewMatrix_i::ND_ViewMatrix_i(const double *L)
{
    copyMatrix({&L_00, &L_01, &L_02, &L_03, &L_10, &L_11, &L_12, &L_13, &L_20, &L_21, &L_22, &L_23, &L_30, &L_31, &L_32,
                &L_33},
               L);
}

ND_PanZoomMatrix_i::ND_PanZoomMatrix_i(const double *PZ)
{
    copyMatrix({&PZ_00, &PZ_01, &PZ_02, &PZ_03, &PZ_10, &PZ_11, &PZ_12, &PZ_13, &PZ_20, &PZ_21, &PZ_22, &PZ_23, &PZ_30,
                &PZ_31, &PZ_32, &PZ_33},
               PZ);
}

/* Each missing matrix becomes a new identity of this view's own, so two views
** never share one through this constructor. Should the second allocation
** throw, the members built so far release what they hold. */
ND_NamedView_L01_i::ND_NamedView_L01_i(int32_t id, int32_t type, xstring name, xrchandle<ND_ViewMatrix> vMatrix,
                                       xrchandle<ND_PanZoomMatrix> pzMatrix)
    : ND_VMBaseType_L01_i(id, type, name), VMatrix(vMatrix), PZMatrix(pzMatrix)
{
    if (VMatrix.isNull())
        VMatrix = new ND_ViewMatrix_i(identity);
    if (PZMatrix.isNull())
        PZMatrix = new ND_PanZoomMatrix_i(identity);
}
