/*
** Further members of the L03 family table: an instance built from its
** fields and increments, converted from a J03 node or copied from an L03 one
** (one node, without children); the operations that fill an instance, each
** creating its collection on first use; a table converted from a J03 table,
** and the conversion back, which answers null for a table without a tree.
*/
#pragma once

class ND_FamilyTable_J03;
class ND_Instance_J03;
class ND_Item_J03;
class ND_ParamArray;
class ND_Value_K01;

#define ND_Instance_L03_EXTRA
#define ND_Instance_L03_i_EXTRA                                                                                        \
    ND_Instance_L03_i(xstring Name, unsigned char IsLocked, unsigned char IsExtLocked, int32_t VerifyStatus,           \
                      xstring AsStoredName, xrchandle<ND_Model_L03> ModelIncr,                                         \
                      xrchandle<ND_ParamArray> SysParamsIncr);                                                         \
    explicit ND_Instance_L03_i(xrchandle<ND_Instance_J03> source);                                                     \
    explicit ND_Instance_L03_i(xrchandle<ND_Instance_L03> source);                                                     \
    void addItem(xrchandle<ND_Item_J03> item);                                                                         \
    void addChild(xrchandle<ND_Instance_L03> child);                                                                   \
    void addCellValue(const xstring &key, xrchandle<ND_Value_K01> value);                                              \
    void addCellComment(const xstring &key, const xstring &comment);

#define ND_FamilyTable_L03_EXTRA
#define ND_FamilyTable_L03_i_EXTRA explicit ND_FamilyTable_L03_i(xrchandle<ND_FamilyTable_J03> source);

/* The J03 form of an L03 family table: null for a null table or one without
** a top instance. Cell comments and increments are not carried. */
xrchandle<ND_FamilyTable_J03> makeFamilyTableJ03FromL03(xrchandle<ND_FamilyTable_L03> source);

class ND_Model_L01;

#define ND_Model_L03_EXTRA
#define ND_Model_L03_i_EXTRA                                                                                           \
    ND_Model_L03_i(xrchandle<ND_ModelDescriptor_J03> Descriptor, xrchandle<ND_ModelProperties_J03> Properties,         \
                   xrchandle<ND_ModelDependencies_L03> Dependencies, xrchandle<ND_ParamSet_K01> Parameters,            \
                   xrchandle<ND_FamilyTable_L03> FamTable, xrchandle<ND_UobjId_L03> VerKey,                            \
                   xrchandle<ND_DesignateData_K01> DesignatedItems, unsigned char Verified,                            \
                   xrchandle<ND_BoundingBoxMatrix> BoundingBox);                                                       \
    explicit ND_Model_L03_i(xrchandle<ND_Model_L01> source);
