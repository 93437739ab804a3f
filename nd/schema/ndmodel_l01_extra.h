/*
** Further members of the L01 model classes: the bounding box is built from
** the engine's array of six reals; the model is built member-wise with
** Verified between DesignatedItems and BoundingBox, or up-converted from a
** J03 model.
*/
#pragma once

class ND_Model_J03;

#define ND_BoundingBoxMatrix_EXTRA
#define ND_BoundingBoxMatrix_i_EXTRA explicit ND_BoundingBoxMatrix_i(const double *B);

#define ND_Model_L01_EXTRA
#define ND_Model_L01_i_EXTRA                                                                                           \
    ND_Model_L01_i(xrchandle<ND_ModelDescriptor_J03> Descriptor, xrchandle<ND_ModelProperties_J03> Properties,         \
                   xrchandle<ND_ModelDependencies_L01> Dependencies, xrchandle<ND_ParamSet_J03> Parameters,            \
                   xrchandle<ND_FamilyTable_J03> FamTable, xrchandle<ND_DesignateData_K01> DesignatedItems,            \
                   unsigned char Verified, xrchandle<ND_BoundingBoxMatrix> BoundingBox);                               \
    explicit ND_Model_L01_i(xrchandle<ND_Model_J03> source);
