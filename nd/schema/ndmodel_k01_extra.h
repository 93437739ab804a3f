/*
** Further members of the K01 model: built member-wise with Verified last;
** the J03 attributes go to its J03 part.
*/
#pragma once

#define ND_Model_K01_EXTRA
#define ND_Model_K01_i_EXTRA                                                                                           \
    ND_Model_K01_i(xrchandle<ND_ModelDescriptor_J03> Descriptor, xrchandle<ND_ModelProperties_J03> Properties,         \
                   xrchandle<ND_ModelDependencies_J03> Dependencies, xrchandle<ND_ParamSet_J03> Parameters,            \
                   xrchandle<ND_FamilyTable_J03> FamTable, xrchandle<ND_DesignateData_K01> DesignatedItems,            \
                   unsigned char Verified);
