/*
** The view-manager family (combination representations, named views,
** exploded and layer states) and the J03 family table: casts along their
** bases, the get-and-set interfaces, and the family table's cycles built
** from a cold cache.
*/
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <string>

#include "jix/jixstd/services/xnamedcont.h"
#include "nd/gen/nd_explstate_l01.h"
#include "nd/gen/nd_famtable_j03.h"
#include "nd/gen/nd_layerstate_l01.h"
#include "nd/gen/nd_mfgenc_j03.h"
#include "nd/gen/nd_namedview_l01.h"
#include "nd/gen/nd_view_mgr_l01_v2.h"
#include "nd/gen/nd_view_mgr_l03.h"
#include "tests/nd/ndcasttest.h"
#include "tests/nd/ndtest.h"

namespace {

// Each row makes an object of the interface's _i class and compares its xcast and narrowOrNull
// results with the pointer a static_cast gives. A row's expected flag is also checked against
// std::is_base_of, so a row that contradicts the class lattice fails. For example,
// ND_VMCombRep_L03 answers ND_VMCombRep_L01, which is a base, but not ND_VMCombRep_L01_v2, which
// is a sibling.
TEST(NdViewCast, BasesAnswerSiblingsAndDerivedTypesDoNot)
{
    const ndtest::CastRow rows[] = {
        ND_CAST_ROW(ND_VMCombRep_L03, ND_VMBaseRep_L01, true),
        ND_CAST_ROW(ND_VMCombRep_L03, ND_VMCombRep_L01, true),
        ND_CAST_ROW(ND_VMCombRep_L03, ND_VMCombRep_L03, true),
        ND_CAST_ROW(ND_VMCombRep_L03, ND_VMCombRep_L01_v2, false),
        ND_CAST_ROW(ND_VMCombRep_L03, ND_VMBaseType_L01, false),
        ND_CAST_ROW(ND_VMCombRep_L01_v2, ND_VMBaseRep_L01, true),
        ND_CAST_ROW(ND_NamedView_L01, ND_VMBaseType_L01, true),
        ND_CAST_ROW(ND_NamedView_L01, ND_NamedView_L01, true),
        ND_CAST_ROW(ND_NamedView_L01, ND_LayerStatus_L01, false),
        ND_CAST_ROW(ND_ExplStateRule_L01, ND_VMBaseType_L01, true),
        ND_CAST_ROW(ND_ExplStateRule_L01, ND_LayerStatus_L01, false),
        ND_CAST_ROW(ND_LayerStateItem_L01, ND_VMBaseType_L01, true),
        ND_CAST_ROW(ND_LayerStateItem_L01, ND_LayerStatus_L01, false),
        ND_CAST_ROW(ND_LayerStatus_L01, ND_LayerStateItem_L01, false),
        ND_CAST_ROW(ND_VMBaseType_L01, ND_NamedView_L01, false),
        ND_CAST_ROW(ND_VMBaseType_L01, ND_PICombState_L01, false),
        ND_CAST_ROW(ND_Instance_J03, ND_Item_J03, false),
    };
    ndtest::runCastRows(rows, std::size(rows));
}

/* Each setter of a get-and-set matrix writes the attribute of its own name
** and no other: set one element of a fresh matrix, read all through the
** descriptor. */
template <class I> using RealSetter = void (I::*)(double);

template <class I, class C> void matrixSetters(const char *prefix, const RealSetter<I> (&setters)[16])
{
    xrttistruct *type = I::rtti();
    // Asserted rather than expected, since the loops below index attributes up to 15.
    ASSERT_EQ(type->attrCount(), 16);
    for (int k = 0; k < 16; k++) {
        SCOPED_TRACE(k);
        // Row and column come from the index: k = 6 gives row 1 and column 2, so the prefix "L"
        // expects "L_12".
        std::string name = std::string(prefix) + "_" + std::to_string(k / 4) + std::to_string(k % 4);
        EXPECT_EQ(type->attrAt(k)->nameText(), name);
        // A new object for each setter keeps the other fifteen attributes null; a reused one would
        // still hold the values of earlier rounds.
        xrchandle<C> m(C::factory(0));
        // The value set through this pointer, k + 0.5, is nonzero even for k = 0 and exact in
        // binary, so the equality check below needs no tolerance.
        I *iface = m.get();
        (iface->*setters[k])(k + 0.5);
        for (int j = 0; j < 16; j++) {
            xany v = type->attrAt(j)->getValue(xobjectof(iface));
            if (j == k)
                EXPECT_EQ(v.toReal(), k + 0.5);
            else
                EXPECT_TRUE(v.isNull()) << j;
        }
    }
}

TEST(NdNamedView, MatrixSettersWriteTheirOwnElementInNameOrder)
{
    // The array size is fixed, so a setter left out would still compile and leave a null member
    // pointer in the last place.
    const RealSetter<ND_ViewMatrix> view[16] = {
        &ND_ViewMatrix::setL_00, &ND_ViewMatrix::setL_01, &ND_ViewMatrix::setL_02, &ND_ViewMatrix::setL_03,
        &ND_ViewMatrix::setL_10, &ND_ViewMatrix::setL_11, &ND_ViewMatrix::setL_12, &ND_ViewMatrix::setL_13,
        &ND_ViewMatrix::setL_20, &ND_ViewMatrix::setL_21, &ND_ViewMatrix::setL_22, &ND_ViewMatrix::setL_23,
        &ND_ViewMatrix::setL_30, &ND_ViewMatrix::setL_31, &ND_ViewMatrix::setL_32, &ND_ViewMatrix::setL_33};
    const RealSetter<ND_PanZoomMatrix> panZoom[16] = {
        &ND_PanZoomMatrix::setPZ_00, &ND_PanZoomMatrix::setPZ_01, &ND_PanZoomMatrix::setPZ_02,
        &ND_PanZoomMatrix::setPZ_03, &ND_PanZoomMatrix::setPZ_10, &ND_PanZoomMatrix::setPZ_11,
        &ND_PanZoomMatrix::setPZ_12, &ND_PanZoomMatrix::setPZ_13, &ND_PanZoomMatrix::setPZ_20,
        &ND_PanZoomMatrix::setPZ_21, &ND_PanZoomMatrix::setPZ_22, &ND_PanZoomMatrix::setPZ_23,
        &ND_PanZoomMatrix::setPZ_30, &ND_PanZoomMatrix::setPZ_31, &ND_PanZoomMatrix::setPZ_32,
        &ND_PanZoomMatrix::setPZ_33};
    // The implementation class appears in no function parameter and cannot be deduced, hence the
    // explicit template arguments.
    matrixSetters<ND_ViewMatrix, ND_ViewMatrix_i>("L", view);
    matrixSetters<ND_PanZoomMatrix, ND_PanZoomMatrix_i>("PZ", panZoom);
}

TEST(NdNamedView, InterfaceSettersReachTheAccessorsAndTheBaseReadsTheInheritedName)
{
    xrchandle<ND_NamedView_L01_i> view(ND_NamedView_L01_i::factory(0));
    ND_NamedView_L01 *iface = view.get();
    xobject *o = xobjectof(iface);
    xany out;
    // Both matrices start out null, so a value seen later can only come from the setter called in
    // between.
    EXPECT_TRUE(ND_NamedView_L01::xget_VMatrix(out, o).isNull());
    EXPECT_TRUE(ND_NamedView_L01::xget_PZMatrix(out, o).isNull());
    xrchandle<ND_PanZoomMatrix_i> pz(ND_PanZoomMatrix_i::factory(0));
    iface->setPZMatrix(pz.get());
    view->setName("Front");
    // Still null after setPZMatrix, which shows that the setter did not write the neighbouring
    // matrix.
    EXPECT_TRUE(ND_NamedView_L01::xget_VMatrix(out, o).isNull());
    // Compares object identity, not content: the getter must hand back the very matrix that was
    // set.
    EXPECT_EQ(ND_NamedView_L01::xget_PZMatrix(out, o).toObject(), xobjectof(pz.get()));
    EXPECT_TRUE(ND_VMBaseType_L01::xget_Name(out, o) == "Front");

    xrchandle<ND_NamedViewSet_L01_i> set(ND_NamedViewSet_L01_i::factory(0));
    xrchandle<ND_NamedViewList_L01> list(ND_NamedViewList_L01::create());
    list->append(view.get());
    static_cast<ND_NamedViewSet_L01 *>(set.get())->setNamedViewList(list);
    EXPECT_EQ(ND_NamedViewSet_L01::xget_NamedViewList(out, xobjectof(set.get())).toObject(), xobjectof(list.get()));
}

TEST(NdMfgEnc, TheSecondGetterReadsTheStringSequence)
{
    xrchandle<ND_MfgEnc_J03_i> enc(ND_MfgEnc_J03_i::factory(0));
    ND_MfgEnc_J03 *iface = enc.get();
    xobject *o = xobjectof(iface);
    xrchandle<xstringsequence> misc(new xstringsequence());
    iface->setMiscData(misc);
    iface->setMfgModelXML("<mfg/>");
    xany out;
    EXPECT_EQ(ND_MfgEnc_J03::xget_MiscData(out, o).toObject(), xobjectof(misc.get()));
    EXPECT_TRUE(ND_MfgEnc_J03::xget_MfgModelXML(out, o) == "<mfg/>");
    // Setting null clears the attribute although misc still holds the sequence.
    iface->setMiscData(nullptr);
    EXPECT_TRUE(ND_MfgEnc_J03::xget_MiscData(out, o).isNull());
}

/* Cold-cache cases: they run only in a child that skips the load rows. */
using NdColdFamilyChild = ndtest::ColdTest;

// The lookup must not build a missing descriptor itself, or the checks below that expect false
// could not hold.
bool published(const char *name) { return xrtti::lookup(name) != nullptr; }

TEST_F(NdColdFamilyChild, TheFamilyTableFirstBuildsTheInstanceOnTheWay)
{
    // If the instance descriptor already existed, the rest of the case would prove nothing about
    // building it through the table.
    ASSERT_FALSE(published("nd_famtable_j03::Instance_J03"));
    xrttistruct *table = ND_FamilyTable_J03::rtti();
    // Looked up by name, because ND_Instance_J03::rtti() could build the descriptor itself and
    // hide a table that failed to.
    xrtti *instance = xrtti::lookup("nd_famtable_j03::Instance_J03");
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(table->attrAt(0)->type(), instance);
    EXPECT_FALSE(table->attrAt(0)->optional());
    // These names are checked before the rtti() calls further down, which could publish some of
    // them on their own.
    for (const char *name :
         {"nd_famtable_j03::InstanceSeq_J03", "nd_famtable_j03::ItemSeq_J03", "nd_famtable_j03::ValueDict_J03",
          "nd_famtable_j03::Item_J03", "nd_famtable_j03::FamilyTable_J03", "nd_value_j03::Value_J03"})
        EXPECT_TRUE(published(name)) << name;
    EXPECT_EQ(ND_InstanceSeq_J03::rtti()->elemType(), instance);
    EXPECT_EQ(ND_Instance_J03::rtti()->attrAt(8)->type(), static_cast<xrtti *>(ND_InstanceSeq_J03::rtti()));
}

// Enters the cycle from the other side: the sequence's element type is the instance, whose
// attribute 8 is the sequence again.
TEST_F(NdColdFamilyChild, TheInstanceSequenceFirstClosesItsCycleOnTheIdenticalDescriptor)
{
    xrttisequence *seq = ND_InstanceSeq_J03::rtti();
    xrttistruct *instance = xrttistruct::narrow(seq->elemType());
    // The registered descriptor and the element type must be one object; a second copy made while
    // closing the cycle would fail here.
    EXPECT_EQ(xrtti::lookup("nd_famtable_j03::Instance_J03"), static_cast<xrtti *>(instance));
    ASSERT_EQ(instance->attrCount(), 9);
    EXPECT_EQ(instance->attrAt(8)->type(), static_cast<xrtti *>(seq));
    EXPECT_EQ(instance->attrAt(7)->type(), xrtti::lookup("nd_famtable_j03::ItemSeq_J03"));
    EXPECT_TRUE(published("nd_famtable_j03::Item_J03"));
    EXPECT_TRUE(published("nd_famtable_j03::ValueDict_J03"));
    // Nothing the sequence reaches names the table.
    EXPECT_FALSE(published("nd_famtable_j03::FamilyTable_J03"));
}

// The string must equal the fixture alias, which googletest uses as the suite name of the cases
// above. They cannot share a process: the first publishes the family table, which the second
// expects to be absent.
TEST(NdColdFamilyRuns, EachCaseRunsInAChildBeforeTheLoadRows) { ndtest::expectColdChildrenPass("NdColdFamilyChild"); }

} // namespace
