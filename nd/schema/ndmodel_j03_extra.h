/*
** Further members of the J03 model: built member-wise with Verified after
** the five handles, or down-converted from an L01 model.
*/
#pragma once

class ND_Model_L01;

#define ND_Model_J03_EXTRA
#define ND_Model_J03_i_EXTRA                                                                                           \
    ND_Model_J03_i(xrchandle<ND_ModelDescriptor_J03> Descriptor, xrchandle<ND_ModelProperties_J03> Properties,         \
                   xrchandle<ND_ModelDependencies_J03> Dependencies, xrchandle<ND_ParamSet_J03> Parameters,            \
                   xrchandle<ND_FamilyTable_J03> FamTable, unsigned char Verified);                                    \
    explicit ND_Model_J03_i(xrchandle<ND_Model_L01> source);
