/*
** The view, representation, style, layer, figure and manufacturing records:
** their constructor sets, derived records read through both interfaces, the
** matrices built from sixteen reals, the named view that puts an identity of
** its own in place of a missing matrix, and member flags matched by id path.
*/
#include <gtest/gtest.h>

#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "basictk/rtlcore/xar.h"
#include "jix/jixstd/services/xnamedcont.h"
#include "nd/gen/nd_canvas_size_l01.h"
#include "nd/gen/nd_explstate_l01.h"
#include "nd/gen/nd_figure_l01.h"
#include "nd/gen/nd_layerstate_l01.h"
#include "nd/gen/nd_mfgenc_j03.h"
#include "nd/gen/nd_modelprop_j03.h"
#include "nd/gen/nd_namedview_l01.h"
#include "nd/gen/nd_process_steps_l01.h"
#include "nd/gen/nd_refonly_state_l01.h"
#include "nd/gen/nd_simprep_global_l01.h"
#include "nd/gen/nd_simprep_j03.h"
#include "nd/gen/nd_simprep_l01.h"
#include "nd/gen/nd_style_l01.h"
#include "nd/gen/nd_thumbnail_fi_l01.h"
#include "nd/schema/ndpathflags.h"
#include "tests/nd/ndbindtest.h"
#include "tests/nd/ndctortest.h"

namespace {

using namespace ndctor;

// One assertion covers the whole list, so a class that fails the trait stops this test from
// compiling. The groups below then sort the same classes by which further constructors they have.
static_assert(
    factories<ND_CanvasSize_L01_i, ND_Figure_L01_i, ND_FigureList_L01_i, ND_ProcessSteps_L01_i, ND_LayerStatus_L01_i,
              ND_LayerStateItem_L01_i, ND_LayerStates_L01_i, ND_ReferenceControl_J03_i, ND_ModelProperties_J03_i,
              ND_MfgEnc_J03_i, ND_ViewMatrix_i, ND_PanZoomMatrix_i, ND_NamedView_L01_i, ND_NamedViewSet_L01_i,
              ND_SubstituteStruct_L01_i, ND_SimpRepAction_L01_i, ND_SimpRepRule_L01_i, ND_SimpRep_L01_i,
              ND_SimpRepArray_L01_i, ND_StyleAction_L01_i, ND_StyleRule_L01_i, ND_Style_L01_i, ND_StylesArray_L01_i,
              ND_RefOnlyStateRule_L01_i, ND_RefOnlyState_L01_i, ND_RefOnlyStateArray_L01_i, ND_SimpRepAction_J03_i,
              ND_SimpRepRule_J03_i, ND_SimpRep_J03_i, ND_Member_J03_i>);

// Default and factory only.
static_assert(defaults<ND_CanvasSize_L01_i> && !makes<ND_CanvasSize_L01_i, I, I>);
// The negative half rules out just the argument list spelled here. A constructor taking another
// list would go unnoticed, so the list has to follow the record's members when they change.
static_assert(defaults<ND_Figure_L01_i> && !makes<ND_Figure_L01_i, I, S, H<ND_CanvasSize_L01>, H<ND_Thumbnail_L01>,
                                                  H<ND_FigureList_L01>, H<ND_PICombState_L01>, H<ND_ProcessSteps_L01>>);
static_assert(defaults<ND_FigureList_L01_i> && !makes<ND_FigureList_L01_i, H<ND_FigureSeq_L01>>);
static_assert(defaults<ND_ProcessSteps_L01_i> && !makes<ND_ProcessSteps_L01_i, I, I>);

// Factory and member-wise: the layer states, model properties and the L01
// representation, style and reference-only families.
static_assert(!defaults<ND_LayerStatus_L01_i> && makes<ND_LayerStatus_L01_i, I, I, S, I>);
static_assert(!defaults<ND_LayerStateItem_L01_i> && makes<ND_LayerStateItem_L01_i, I, I, S, H<ND_LayerStatusSeq_L01>>);
static_assert(!defaults<ND_LayerStates_L01_i> && makes<ND_LayerStates_L01_i, H<ND_LayerStateItemSeq_L01>>);
static_assert(!defaults<ND_ReferenceControl_J03_i> && makes<ND_ReferenceControl_J03_i, I, B, I, I>);
static_assert(!defaults<ND_ModelProperties_J03_i> && makes<ND_ModelProperties_J03_i, I, H<ND_ReferenceControl_J03>>);
static_assert(!defaults<ND_SubstituteStruct_L01_i> && makes<ND_SubstituteStruct_L01_i, I, I, S>);
static_assert(!defaults<ND_SimpRepAction_L01_i> && makes<ND_SimpRepAction_L01_i, I, I>);
static_assert(!defaults<ND_SimpRepRule_L01_i> && makes<ND_SimpRepRule_L01_i, H<xintsequence>, H<ND_SimpRepAction_L01>,
                                                       H<xintsequence>, H<ND_SubstituteStruct_L01>, I, I>);
static_assert(!defaults<ND_SimpRep_L01_i> && makes<ND_SimpRep_L01_i, H<ND_SimpRepRuleArray_L01>, S, I, I, I>);
static_assert(!defaults<ND_SimpRepArray_L01_i> && makes<ND_SimpRepArray_L01_i, H<ND_SimpRepSeq_L01>, I>);
static_assert(!defaults<ND_StyleAction_L01_i> && makes<ND_StyleAction_L01_i, I, I>);
static_assert(!defaults<ND_StyleRule_L01_i> && makes<ND_StyleRule_L01_i, H<xintsequence>, H<ND_StyleAction_L01>,
                                                     H<xintsequence>, H<ND_SubstituteStruct_L01>, I, I>);
static_assert(!defaults<ND_Style_L01_i> && makes<ND_Style_L01_i, H<ND_StyleRuleArray_L01>, S, I, I, I>);
static_assert(!defaults<ND_StylesArray_L01_i> && makes<ND_StylesArray_L01_i, H<ND_StyleSeq_L01>>);
static_assert(!defaults<ND_RefOnlyStateRule_L01_i> && makes<ND_RefOnlyStateRule_L01_i, H<xintsequence>, I>);
static_assert(!defaults<ND_RefOnlyState_L01_i> &&
              makes<ND_RefOnlyState_L01_i, H<ND_RefOnlyStateRuleArray_L01>, S, I, I, I>);
static_assert(!defaults<ND_RefOnlyStateArray_L01_i> && makes<ND_RefOnlyStateArray_L01_i, H<ND_RefOnlyStateSeq_L01>>);
// The style and representation rules are distinct types: neither family's
// action builds the other's rule.
static_assert(!makes<ND_StyleRule_L01_i, H<xintsequence>, H<ND_SimpRepAction_L01>, H<xintsequence>,
                     H<ND_SubstituteStruct_L01>, I, I>);

// The J03 representation classes: member-wise, no default; the member only
// from the factory.
static_assert(!defaults<ND_SimpRepAction_J03_i> && makes<ND_SimpRepAction_J03_i, I, I, B>);
static_assert(!defaults<ND_SimpRepRule_J03_i> && makes<ND_SimpRepRule_J03_i, H<xintsequence>, H<ND_SimpRepAction_J03>>);
static_assert(!defaults<ND_SimpRep_J03_i> && makes<ND_SimpRep_J03_i, H<ND_SimpRepRuleArray>, H<ND_MemberDict>>);
static_assert(!defaults<ND_Member_J03_i> &&
              !makes<ND_Member_J03_i, H<ND_ModelDescriptor_J03>, H<ND_ModelProperties_J03>, H<ND_Component_J03>>);

// Factory only.
static_assert(!defaults<ND_MfgEnc_J03_i> && !makes<ND_MfgEnc_J03_i, S, H<xstringsequence>>);

// The matrices: default and from an array, never from sixteen arguments.
static_assert(defaults<ND_ViewMatrix_i> && makes<ND_ViewMatrix_i, const double *> &&
              !makes<ND_ViewMatrix_i, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R>);
static_assert(defaults<ND_PanZoomMatrix_i> && makes<ND_PanZoomMatrix_i, const double *> &&
              !makes<ND_PanZoomMatrix_i, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R, R>);
// Together with the makes check above, this requires the array constructor to be explicit: a
// pointer to doubles builds a matrix when asked to, but does not silently turn into one as a
// function argument.
static_assert(!std::is_convertible_v<const double *, ND_ViewMatrix_i>);

// Named views: all three forms.
static_assert(defaults<ND_NamedView_L01_i> &&
              makes<ND_NamedView_L01_i, I, I, S, H<ND_ViewMatrix>, H<ND_PanZoomMatrix>>);
static_assert(defaults<ND_NamedViewSet_L01_i> && makes<ND_NamedViewSet_L01_i, H<ND_NamedViewList_L01>>);

// Taking the base interface makes the compiler convert each derived record, so the getters run
// through the base and not through the implementation class. The pointer is dereferenced unchecked
// and must not be null.
void expectBase(ND_VMBaseType_L01 *base, int32_t id, int32_t type, const char *name)
{
    EXPECT_EQ(base->getId(), id);
    EXPECT_EQ(base->getType(), type);
    EXPECT_TRUE(base->getName() == name);
}

TEST(NdViewRecords, DerivedRecordsBuiltMemberWiseReadTheSameThroughTheBase)
{
    xrchandle<ND_BaseGenInfo_L01> info(new ND_BaseGenInfo_L01_i(1, 5, 2));
    // The base members come first (id 1, type 2, the name), then the record's own: state type 3,
    // two arrays left null, and the general info.
    xrchandle<ND_ExplStateRule_L01_i> rule(new ND_ExplStateRule_L01_i(1, 2, "Exploded", 3, nullptr, nullptr, info));
    expectBase(rule.get(), 1, 2, "Exploded");
    // The derived members are read through the derived interface, as the base members were read
    // through the base one above.
    ND_ExplStateRule_L01 *ruleIface = rule.get();
    EXPECT_EQ(ruleIface->getExpStateType(), 3);
    EXPECT_TRUE(ruleIface->getExpStateCompArr().isNull());
    EXPECT_TRUE(ruleIface->getExpStateOlineArr().isNull());
    EXPECT_EQ(ruleIface->getDefOLineGenInfo().get(), info.get());
    // The base descriptor's accessors read the same members.
    xany out;
    // The static accessors take the record as an xobject, not as an interface pointer. Both calls
    // share out, so each result is checked before the next call.
    xobject *o = xobjectof(ruleIface);
    EXPECT_EQ(ND_VMBaseType_L01::xget_Id(out, o).toInt(), 1);
    EXPECT_TRUE(ND_VMBaseType_L01::xget_Name(out, o) == "Exploded");

    xrchandle<ND_LayerStatus_L01_i> status(new ND_LayerStatus_L01_i(4, 0, "Hidden", 2));
    expectBase(status.get(), 4, 0, "Hidden");
    EXPECT_EQ(static_cast<ND_LayerStatus_L01 *>(status.get())->getDisplayStatus(), 2);

    xrchandle<ND_LayerStatusSeq_L01> statuses(ND_LayerStatusSeq_L01::create());
    statuses->append(status.get());
    xrchandle<ND_LayerStateItem_L01_i> item(new ND_LayerStateItem_L01_i(9, 1, "Default", statuses));
    expectBase(item.get(), 9, 1, "Default");
    // Comparing pointers shows that the item holds the very sequence it was given, not a copy with
    // equal contents.
    EXPECT_EQ(static_cast<ND_LayerStateItem_L01 *>(item.get())->getLayerStatusList().get(), statuses.get());

    // A null list stays null here. This differs from the named view further down, which replaces a
    // missing matrix with an identity.
    xrchandle<ND_LayerStates_L01_i> states(new ND_LayerStates_L01_i(nullptr));
    EXPECT_TRUE(states->getLayerStateList().isNull());
}

TEST(NdViewRecords, StyleAndRepresentationRulesWithEqualValuesStayDistinctTypes)
{
    xrchandle<xintsequence> designator(xintsequence_new());
    designator->append(4);
    // Both rules get the same designator, equal action values and the same trailing numbers, so
    // the type alone can tell them apart in the checks that follow.
    xrchandle<ND_StyleRule_L01_i> style(
        new ND_StyleRule_L01_i(designator, new ND_StyleAction_L01_i(1, 2), nullptr, nullptr, 3, 0));
    xrchandle<ND_SimpRepRule_L01_i> rep(
        new ND_SimpRepRule_L01_i(designator, new ND_SimpRepAction_L01_i(1, 2), nullptr, nullptr, 3, 0));
    xobject *s = xobjectof(static_cast<ND_StyleRule_L01 *>(style.get()));
    xobject *r = xobjectof(static_cast<ND_SimpRepRule_L01 *>(rep.get()));
    // The runtime type carries the interface's name, qualified by its module, and not the name of
    // the _i class that was instantiated.
    EXPECT_STREQ(s->xgettype()->nameText(), "nd_style_l01::StyleRule_L01");
    EXPECT_STREQ(r->xgettype()->nameText(), "nd_simprep_l01::SimpRepRule_L01");
    // The cast is tried in both directions and by both routes, the object's own xcast and the
    // static narrowOrNull, since equal layout must not let either one succeed.
    EXPECT_EQ(s->xcast(ND_SimpRepRule_L01::rtti()), nullptr);
    EXPECT_EQ(r->xcast(ND_StyleRule_L01::rtti()), nullptr);
    EXPECT_EQ(ND_SimpRepRule_L01::narrowOrNull(s), nullptr);
    EXPECT_EQ(ND_StyleRule_L01::narrowOrNull(r), nullptr);
    // Equal values all the same.
    EXPECT_EQ(style->getSetBy(), rep->getSetBy());
    EXPECT_EQ(style->getAction()->getRep(), rep->getAction()->getRep());
    // Unlike the actions, which are two objects with equal values, the designator is one sequence
    // shared by both rules.
    EXPECT_EQ(style->getRefDesignator().get(), rep->getRefDesignator().get());
}

/* Every element of a matrix, in attribute order, through its descriptor. */
template <class C> std::vector<double> elements(C *m)
{
    // C has to be the interface, since the descriptor comes from it. Callers name it explicitly,
    // which lets a pointer to the implementation class convert.
    xrttistruct *type = C::rtti();
    std::vector<double> values;
    // The loop runs to the descriptor's own count, so comparing the result with a sixteen-element
    // vector also fails if an attribute is missing or extra.
    for (int k = 0; k < type->attrCount(); k++)
        values.push_back(type->attrAt(k)->getValue(xobjectof(m)).toReal());
    return values;
}

std::vector<double> identity()
{
    std::vector<double> m(16, 0.0);
    // In a row-by-row four by four matrix the diagonal lies five apart: indices 0, 5, 10 and 15.
    for (int k = 0; k < 16; k += 5)
        m[k] = 1.0;
    return m;
}

TEST(NdViewRecords, MatricesFromSixteenRealsTakeThemRowByRow)
{
    double counting[16];
    // Each element gets a different value, so any swap shows. Row r, column c must hold 4r + c +
    // 1: L_10 is 5 and PZ_12 is 4 + 2 + 1 = 7. Read column by column, L_10 would be 2 instead.
    for (int k = 0; k < 16; k++)
        counting[k] = k + 1;
    const std::vector<double> expected(std::begin(counting), std::end(counting));

    xrchandle<ND_ViewMatrix_i> view(new ND_ViewMatrix_i(counting));
    EXPECT_EQ(view->getL_00(), 1);
    EXPECT_EQ(view->getL_03(), 4);
    EXPECT_EQ(view->getL_10(), 5);
    EXPECT_EQ(view->getL_33(), 16);
    EXPECT_EQ(elements<ND_ViewMatrix>(view.get()), expected);
    xrchandle<ND_PanZoomMatrix_i> panZoom(new ND_PanZoomMatrix_i(counting));
    EXPECT_EQ(panZoom->getPZ_12(), 7);
    EXPECT_EQ(elements<ND_PanZoomMatrix>(panZoom.get()), expected);

    // The vectors are compared with ==, so these checks rely on XREAL_NULL being equal to itself,
    // which a NaN would not be.
    const std::vector<double> unset(16, XREAL_NULL);
    xrchandle<ND_ViewMatrix_i> byDefault(new ND_ViewMatrix_i());
    EXPECT_EQ(elements<ND_ViewMatrix>(byDefault.get()), unset);
    xrchandle<ND_PanZoomMatrix_i> panZoomDefault(new ND_PanZoomMatrix_i());
    EXPECT_EQ(elements<ND_PanZoomMatrix>(panZoomDefault.get()), unset);
    // The cast selects the array constructor. A null array must not be read, and leaves all
    // sixteen elements unset just as the default constructor does.
    xrchandle<ND_ViewMatrix_i> fromNull(new ND_ViewMatrix_i(static_cast<const double *>(nullptr)));
    EXPECT_EQ(elements<ND_ViewMatrix>(fromNull.get()), unset);
}

TEST(NdViewRecords, NamedViewBuiltMemberWiseHoldsIdentitiesOfItsOwnForMissingMatrices)
{
    xrchandle<ND_NamedView_L01_i> view(new ND_NamedView_L01_i(3, 1, "Front", nullptr, nullptr));
    expectBase(view.get(), 3, 1, "Front");
    // These handles keep their own references to the matrices, which is why the count checked
    // below includes the test itself.
    xrchandle<ND_ViewMatrix> vm = view->getVMatrix();
    xrchandle<ND_PanZoomMatrix> pz = view->getPZMatrix();
    // Fatal checks, because the lines after them dereference both matrices.
    ASSERT_FALSE(vm.isNull());
    ASSERT_FALSE(pz.isNull());
    EXPECT_NE(static_cast<void *>(xobjectof(vm.get())), static_cast<void *>(xobjectof(pz.get())));
    EXPECT_EQ(elements<ND_ViewMatrix>(vm.get()), identity());
    EXPECT_EQ(elements<ND_PanZoomMatrix>(pz.get()), identity());
    // The view and this test hold the matrix, nobody else.
    EXPECT_EQ(xobjectof(vm.get())->refcount, 2);

    // A second view does not share the first one's identities.
    xrchandle<ND_NamedView_L01_i> other(new ND_NamedView_L01_i(4, 1, "Top", nullptr, nullptr));
    // The first view's matrices are still alive, so a different address really means a different
    // object and equal addresses could not come from reused memory.
    EXPECT_NE(other->getVMatrix().get(), vm.get());
    EXPECT_NE(other->getPZMatrix().get(), pz.get());

    // A given matrix is kept, the same object; only the missing one is made.
    xrchandle<ND_ViewMatrix> given(new ND_ViewMatrix_i());
    xrchandle<ND_NamedView_L01_i> withMatrix(new ND_NamedView_L01_i(5, 2, "Given", given, nullptr));
    EXPECT_EQ(withMatrix->getVMatrix().get(), given.get());
    // One reference belongs to the local handle and one to the view. A third would mean that the
    // constructor took a reference it does not give back.
    EXPECT_EQ(xobjectof(given.get())->refcount, 2);
    // The two matrices are handled independently: giving one does not stop the other from being
    // filled in.
    EXPECT_EQ(elements<ND_PanZoomMatrix>(withMatrix->getPZMatrix().get()), identity());

    // The other forms, like the reader, leave missing matrices missing.
    for (ND_NamedView_L01_i *made : {ND_NamedView_L01_i::factory(0), new ND_NamedView_L01_i()}) {
        // Both objects exist before the first pass of the loop. The handle takes over each raw
        // pointer and releases the object at the end of its pass.
        xrchandle<ND_NamedView_L01_i> hold(made);
        EXPECT_TRUE(hold->getVMatrix().isNull());
        EXPECT_TRUE(hold->getPZMatrix().isNull());
        // The plain members are unset too: null integers and a null name, not zero and an empty
        // string.
        EXPECT_EQ(hold->getId(), XINT_NULL);
        EXPECT_EQ(hold->getType(), XINT_NULL);
        EXPECT_TRUE(hold->getName().IsNull());
    }
}

TEST(NdViewRecords, NamedViewBuiltMemberWiseIsWrittenAndReadBackWhole)
{
    xrchandle<ND_NamedViewList_L01> list(ND_NamedViewList_L01::create());
    list->append(new ND_NamedView_L01_i(3, 1, "Front", nullptr, nullptr));
    xrchandle<ND_NamedViewSet_L01_i> set(new ND_NamedViewSet_L01_i(list));
    // The value is made from the set's interface, the same type that the read-back object is
    // narrowed to below.
    const xany value = ndbindtest::obj(static_cast<ND_NamedViewSet_L01 *>(set.get()));

    const std::string doc = ndbindtest::write(value);
    ASSERT_FALSE(doc.empty());
    const xany back = ndbindtest::read(doc);
    ndbindtest::expectSameGraph(value, back);
    // Writing the graph that was read must give the same text again, which also catches
    // differences in form that the graph comparison may accept.
    EXPECT_EQ(ndbindtest::write(back), doc);

    // readSet is a plain pointer into the graph held by back, so back has to stay in scope while
    // it is used.
    ND_NamedViewSet_L01 *readSet = ND_NamedViewSet_L01::narrow(back.toObject());
    ASSERT_NE(readSet, nullptr);
    xrchandle<ND_NamedViewList_L01> readList = readSet->getNamedViewList();
    ASSERT_EQ(readList->length(), 1);
    xrchandle<ND_NamedView_L01> view = readList->get(0);
    expectBase(view.get(), 3, 1, "Front");
    // The reader does not fill in missing matrices, so identities found here must have been
    // written to the document. They are ordinary data once the constructor has made them.
    ASSERT_FALSE(view->getVMatrix().isNull());
    ASSERT_FALSE(view->getPZMatrix().isNull());
    EXPECT_EQ(elements<ND_ViewMatrix>(view->getVMatrix().get()), identity());
    EXPECT_EQ(elements<ND_PanZoomMatrix>(view->getPZMatrix().get()), identity());
}

TEST(NdViewRecords, ManufacturingXmlSetFromACharacterStringKeepsNullApartFromEmpty)
{
    xrchandle<ND_MfgEnc_J03_i> enc(ND_MfgEnc_J03_i::factory(0));
    ND_MfgEnc_J03 *iface = enc.get();
    EXPECT_TRUE(iface->getMfgModelXML().IsNull());
    // A real value goes in first so that the null has something to clear. Without it the next
    // check would pass even if setting null did nothing.
    iface->setMfgModelXML("<mfg/>");
    iface->setMfgModelXML(static_cast<const char *>(nullptr));
    EXPECT_TRUE(iface->getMfgModelXML().IsNull());
    // An empty string is a value: it replaces the null and reads back as present, with no
    // characters.
    iface->setMfgModelXML("");
    EXPECT_FALSE(iface->getMfgModelXML().IsNull());
    EXPECT_TRUE(iface->getMfgModelXML() == "");
}

/* ---- member flags by id path ---- */

/* Owns the int xars of one case and the table that names them. */
class NdPathFlags : public ::testing::Test {
protected:
    // Table entries merely point at their paths, so the paths are freed through m_paths, once
    // each, and then the table. The loop variable is a reference because xar_free takes the
    // address of the pointer.
    ~NdPathFlags() override
    {
        for (int *&p : m_paths)
            xar_free(&p);
        xar_free(&m_table);
    }

    /* A new int xar; an empty one is present (not null) with no element. */
    int *path(std::initializer_list<int> ids)
    {
        int *p = static_cast<int *>(xar_alloc(static_cast<int>(ids.size()), sizeof(int), 1));
        int k = 0;
        for (int id : ids)
            p[k++] = id;
        // The fixture owns the array from here on; a test must not free it.
        m_paths.push_back(p);
        return p;
    }

    // Stores the pointer, not the ids, so the path must live as long as the table. Entries keep
    // the order of the calls, which matters when a path occurs twice.
    void entry(int *entryPath, int flag)
    {
        nd_path_flag e = {entryPath, flag};
        xar_append(&m_table, 1, &e);
    }

    // flags holds the bits set before the call. It is a copy, so results do not carry over from
    // one match to the next within a test.
    int match(const int *given, int flags = 0)
    {
        matchPathFlags(&flags, given, m_table);
        return flags;
    }

private:
    std::vector<int *> m_paths;
    // Starts as a present table with no entries. GoogleTest builds a new fixture for each test, so
    // entries do not leak between tests.
    nd_path_flag *m_table = static_cast<nd_path_flag *>(xar_alloc(0, sizeof(nd_path_flag), 4));
};

TEST_F(NdPathFlags, TheParentOfThePathGivesItsFlag)
{
    entry(path({1, 2}), 4);
    // {1, 2, 3} has no entry of its own, so the search drops the last id and finds {1, 2}.
    EXPECT_EQ(match(path({1, 2, 3})), 4);
}

TEST_F(NdPathFlags, ADescendantOfThePathGivesNothing)
{
    entry(path({1, 2, 3, 4}), 4);
    // The search only shortens the given path; an entry longer than it cannot match.
    EXPECT_EQ(match(path({1, 2, 3})), 0);
}

TEST_F(NdPathFlags, AnEmptyPathIsFlaggedWhateverTheTable)
{
    entry(path({1}), 4);
    EXPECT_EQ(match(path({})), 0x10);
    // A null path counts as empty. The entry's 4 is absent from the result, so the table adds
    // nothing in this case.
    EXPECT_EQ(match(nullptr), 0x10);
    // Bits already set are kept: 0x100 and 0x10 give 0x110.
    EXPECT_EQ(match(nullptr, 0x100), 0x110);
    int flags = 0;
    // Called directly because match() passes the fixture's table, and a null table has to work as
    // well.
    matchPathFlags(&flags, nullptr, nullptr);
    EXPECT_EQ(flags, 0x10);
}

TEST_F(NdPathFlags, TheFirstEntryOfAPathWinsAndTheFlagsAreAdded)
{
    entry(path({1, 2}), 1);
    entry(path({1, 2}), 2);
    // The incoming 0x40 joins the first entry's 1. Had the second entry counted too, the result
    // would be 0x43.
    EXPECT_EQ(match(path({1, 2}), 0x40), 0x41);
}

TEST_F(NdPathFlags, ThePathItselfComesBeforeAnyAncestorAndTheNearestAncestorFirst)
{
    // Entries go in from shortest to longest, so taking the first ancestor in table order would
    // give 8 every time. Table order decides only between entries with the same path.
    entry(path({1}), 8);
    entry(path({1, 2}), 4);
    entry(path({1, 2, 3}), 2);
    EXPECT_EQ(match(path({1, 2, 3})), 2);
    // {1, 2, 5, 6} is shortened to {1, 2, 5}, which has no entry, and then to {1, 2}, which gives
    // 4.
    EXPECT_EQ(match(path({1, 2, 5, 6})), 4);
    EXPECT_EQ(match(path({1, 7, 5})), 8);
}

TEST_F(NdPathFlags, AOneIdPathMatchingNothingSetsNothing)
{
    entry(path({1, 2}), 4);
    // Running out of ids during the search is not the same as being given an empty path, so 0x10
    // stays clear.
    EXPECT_EQ(match(path({5})), 0);
    // Matching starts at the first id: 2 is the end of {1, 2}, but that does not make it a match.
    EXPECT_EQ(match(path({2})), 0);
    EXPECT_EQ(match(path({5, 6})), 0);
}

TEST_F(NdPathFlags, AnEntryWithoutPathIsSkippedAndTheGivenPathIsLeftAlone)
{
    // Placed first with a flag of its own, so treating the null path as a match would show up as a
    // 1 in the result.
    entry(nullptr, 1);
    entry(path({1, 2}), 2);
    int *given = path({1, 2, 3});
    EXPECT_EQ(match(given), 2);
    // The match was found at the parent {1, 2}, so a search that shortened the caller's array in
    // place would leave two ids here. The count is fatal because given[2] is read next.
    ASSERT_EQ(xar_count(&given), 3);
    EXPECT_EQ(given[2], 3);
}

} // namespace
