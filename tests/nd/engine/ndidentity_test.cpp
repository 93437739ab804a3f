/*
** A model's identity between its header and its ND: descriptor, revision
** number, version key and bounding box both ways, and the scaling of boxes
** and placements by a length factor.
*/
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "modeldata/pmetamodel.h"
#include "modeldata/pobjmark.h"
#include "modeldata/uobjid.h"
#include "nd/engine/ndidentity.h"
#include "tests/modeldata/pobject_testutil.h"
#include "tests/nd/editable/ndl03test.h"
#include "tests/nd/engine/ndheadertest.h"

namespace {

using namespace ndl03test;
using ndheadertest::dump;
using ndheadertest::Record;

// Null and empty strings give different text, which lets the tests tell an unset library name from
// an empty subtype.
std::string text(const xstring &s) { return s.IsNull() ? "<null>" : static_cast<const char *>(s); }

TEST(NdModelIdentity, TheDescriptorIsLowerCasedAndNamesItsSubtype)
{
    // With no model passed, the revision number 4 and the subclass 21 come straight from the
    // arguments.
    xrchandle<ND_ModelDescriptor_J03> d = nd_make_model_descriptor(u"Bracket_A", u"Lib_X", u"PRT", nullptr, 4, 21);
    EXPECT_EQ(text(d->getName()), "bracket_a");
    EXPECT_EQ(text(d->getLibraryName()), "lib_x");
    EXPECT_EQ(text(d->getType()), "prt");
    EXPECT_EQ(text(d->getSubType()), "EXT_SIMP_REP");
    EXPECT_EQ(d->getRevNum(), 4);

    // Without library it stays unset; a subtype outside the table names none.
    d = nd_make_model_descriptor(u"Plate", nullptr, u"asm", nullptr, 1, -1);
    EXPECT_EQ(text(d->getLibraryName()), "<null>");
    // The subtype is an empty string here, not a null one as the library name above.
    EXPECT_EQ(text(d->getSubType()), "");

    // A model gives its own revision number and subclass.
    Record r;
    r.header()->revnum_std = 7;
    pmeta_set_sub_class(r.m, 1);
    // The arguments 1 and 21 are overruled by the model, which has revision 7 in its header and
    // subclass 1, named "BULK".
    d = nd_make_model_descriptor(u"Plate", nullptr, u"asm", r.m, 1, 21);
    EXPECT_EQ(d->getRevNum(), 7);
    EXPECT_EQ(text(d->getSubType()), "BULK");
    // This model has no header to read a revision from. The result is -1 and not the argument 1:
    // once a model is passed, the argument no longer counts.
    pmeta_model *bare = pmeta_model_alloc(1);
    pmeta_set_sub_class(bare, -1);
    d = nd_make_model_descriptor(u"Plate", nullptr, u"asm", bare, 1, 21);
    EXPECT_EQ(d->getRevNum(), -1);
    EXPECT_EQ(text(d->getSubType()), "");
    pmeta_model_release(&bare);
}

/* Lowered names agree with the string's own lowering, at the edges of A-Z,
** in every position of a run of four units and of the overlapping last
** four, and past ASCII; the copy made alongside is the text as it is. */
TEST(NdModelIdentity, LoweredNamesAgreeWithTheStringsLowering)
{
    // The characters @ and [ lie directly outside A-Z, and ` and { directly outside a-z, so a
    // range check that is off by one changes one of them. In "z{ZAQ", with five units, the last
    // four overlap the first four in three units, so Z and A are met a second time after being
    // lowered. Names under four units and names with non-ASCII characters cover the remaining
    // paths.
    const char16_t *names[] = {u"@AZ[",
                               u"`az{",
                               u"Mixed_Case-09",
                               u"A",
                               u"Zq",
                               u"[@Z",
                               u"AZ@[`",
                               u"a@Z[`zA{",
                               u"z{ZAQ",
                               u"@AZ[`az{M",
                               u"Stra\u00DFe_\u00C9",
                               u"\u65E5\u672CPart",
                               u"PART\u00C9",
                               u""};
    for (const char16_t *name : names) {
        SCOPED_TRACE(text(xstring(name)));
        // The characters are copied into expected within this statement, because the temporary
        // strings that own them are gone at its end.
        const std::u16string expected(static_cast<const char16_t *>(xstring(name).ToLower()));
        EXPECT_EQ(std::u16string(static_cast<const char16_t *>(nd_lower_name(name))), expected);
        // Both strings start with other text, so a result that is not written, or only partly
        // written, cannot pass for a right one.
        xstring copy(u"held"), lowered(u"held");
        nd_copy_and_lower_name_into(copy, lowered, name);
        EXPECT_EQ(std::u16string(static_cast<const char16_t *>(copy)), std::u16string(name));
        EXPECT_EQ(std::u16string(static_cast<const char16_t *>(lowered)), expected);
    }
    // A null name gives a null string, not an empty one, and replaces the text that the targets
    // held before.
    EXPECT_TRUE(nd_lower_name(nullptr).IsNull());
    xstring copy(u"held"), lowered(u"held");
    nd_copy_and_lower_name_into(copy, lowered, nullptr);
    EXPECT_TRUE(copy.IsNull());
    EXPECT_TRUE(lowered.IsNull());
    // A text held only by the string it goes into, ASCII and past it.
    for (const char16_t *name : {u"MiXed_Name", u"PART\u00C9"}) {
        // The expected text comes from a separate string and is taken first, as the calls below
        // overwrite their own source.
        const std::u16string expected(static_cast<const char16_t *>(xstring(name).ToLower()));
        xstring own(name);
        // The source pointer leads into the buffer of the target itself. Letting go of the old
        // buffer before reading it would lose the text.
        nd_lower_name_into(own, own);
        EXPECT_EQ(std::u16string(static_cast<const char16_t *>(own)), expected);
        xstring same(name), other(u"held");
        // Source and copy target are the same string here, so the copy must leave it whole for the
        // lowered text to be read from it.
        nd_copy_and_lower_name_into(same, other, same);
        EXPECT_EQ(std::u16string(static_cast<const char16_t *>(same)), std::u16string(name));
        EXPECT_EQ(std::u16string(static_cast<const char16_t *>(other)), expected);
        // Now the source is the target for the lowered text. The plain copy in other has to come
        // from the text as it was before the lowering.
        nd_copy_and_lower_name_into(other, same, same);
        EXPECT_EQ(std::u16string(static_cast<const char16_t *>(other)), std::u16string(name));
        EXPECT_EQ(std::u16string(static_cast<const char16_t *>(same)), expected);
    }
}

TEST(NdModelIdentity, TheRevisionNumberIsImportedWhenThereIsADescriptor)
{
    pobjtest::Obj header;
    header->revnum_std = 3;
    // No descriptor means no information, so the 3 already in the header stays.
    nd_import_revnum(nullptr, header.p);
    EXPECT_EQ(header->revnum_std, 3);
    nd_import_revnum(nd_make_model_descriptor(u"a", nullptr, u"prt", nullptr, 9, 0), header.p);
    EXPECT_EQ(header->revnum_std, 9);
    // A null header is accepted and the call simply has no effect; reaching the end of the test is
    // the check.
    nd_import_revnum(nd_make_model_descriptor(u"a", nullptr, u"prt", nullptr, 9, 0), nullptr);
}

TEST(NdModelIdentity, TheVersionKeyTravelsBothWaysAndNoneWritesZeros)
{
    Record r;
    // A header without an id gives no key at all, rather than a key made of zeros.
    EXPECT_TRUE(nd_make_ver_key(r.m).isNull());
    // The three numbers differ and one is negative, so swapped fields or a lost sign would show in
    // the checks below.
    const pobj_uobj_id id{1765700000, 42, -7};
    copy_uobj_id(&id, &r.header()->uobj_id);
    xrchandle<ND_UobjId_L03> key = nd_make_ver_key(r.m);
    ASSERT_FALSE(key.isNull());
    EXPECT_EQ(key->gettime(), 1765700000);
    EXPECT_EQ(key->getrandom_num(), 42);
    EXPECT_EQ(key->gethostid(), -7);

    pobjtest::Obj fresh;
    EXPECT_EQ(nd_import_ver_key(fresh.p, key), 0);
    ASSERT_TRUE(fresh->uobj_id);
    EXPECT_EQ(compare_uobj_id(fresh->uobj_id, &id), 0);

    // Unlike the revision number, which a null descriptor leaves alone, a null key overwrites the
    // id already in the header with zeros.
    EXPECT_EQ(nd_import_ver_key(r.header(), nullptr), 0);
    EXPECT_EQ(r.header()->uobj_id->time, 0);
    EXPECT_EQ(r.header()->uobj_id->random_num, 0);
    EXPECT_EQ(r.header()->uobj_id->hostid, 0);
    EXPECT_EQ(nd_import_ver_key(nullptr, key), 0);
}

// A missing box becomes an empty list, so the tables below can expect "no box" as {} and compare
// it like any other result.
std::vector<double> values(xrchandle<ND_BoundingBoxMatrix> b)
{
    if (b.isNull())
        return {};
    return {b->getB_00(), b->getB_01(), b->getB_02(), b->getB_10(), b->getB_11(), b->getB_12()};
}

TEST(NdModelIdentity, TheBoxIsTheModelsOrItsInstancesByNameIgnoringCase)
{
    Record r;
    const double generic[6] = {0, 0, 0, 10, 20, 30}, own[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_TRUE(nd_make_bounding_box(r.m, nullptr).isNull());
    p_obj_set_bounding_box(r.header(), generic);
    p_obj_set_bounding_box(pobjtest::add_instance(r.header(), u"INST_A"), own);
    // INST_B exists but has no box of its own. It must give none, and not fall back on the
    // generic's.
    pobjtest::add_instance(r.header(), u"INST_B");

    const struct {
        const char16_t *instance;
        std::vector<double> box;
    } cases[] = {{nullptr, {0, 0, 0, 10, 20, 30}},
                 {u"inst_a", {1, 2, 3, 4, 5, 6}},
                 {u"INST_A", {1, 2, 3, 4, 5, 6}},
                 {u"inst_b", {}},
                 {u"inst_c", {}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.instance ? std::string(xstring(c.instance)) : "generic");
        EXPECT_EQ(values(nd_make_bounding_box(r.m, c.instance)), c.box);
    }

    pmeta_model *bare = pmeta_model_alloc(1);
    EXPECT_TRUE(nd_make_bounding_box(bare, nullptr).isNull());
    // Asking for the box must not create a header as a side effect.
    EXPECT_FALSE(bare->p_obj);
    pmeta_model_release(&bare);
    EXPECT_TRUE(nd_make_bounding_box(nullptr, nullptr).isNull());
}

TEST(NdModelIdentity, TheBoxIsImportedIntoANewOrTheOldArea)
{
    pobjtest::Obj header;
    // A null box is no error, and the header does not get an application area just to hold
    // nothing.
    EXPECT_EQ(nd_import_bounding_box(header.p, nullptr), 0);
    EXPECT_FALSE(header->appl_data);
    const double b[6] = {-1, -2, -3, 1, 2, 3};
    EXPECT_EQ(nd_import_bounding_box(header.p, new ND_BoundingBoxMatrix_i(b)), 0);
    ASSERT_TRUE(header->appl_data);
    // The comparison is bytewise: the six doubles are stored without any conversion.
    EXPECT_EQ(0, memcmp(header->appl_data->bounding_box, b, sizeof b));
    EXPECT_EQ(nd_import_bounding_box(nullptr, new ND_BoundingBoxMatrix_i(b)), 0);
}

TEST(NdRescale, TheRuleNeedsAFactorAboveTheFloorThatDoesNotCountAsOne)
{
    // The pairs close in on both limits. 1e-9 is refused and 2e-9 applies; 1.000000001 still
    // counts as one and 1.0000000011 does not. Negative factors fall below the floor, however
    // large they are.
    const struct {
        double factor;
        bool applies;
    } cases[] = {{1.0, false},   {1.000000001, false}, {0.999999999, false}, {1e-9, false}, {0, false},
                 {-25.4, false}, {2e-9, true},         {0.0254, true},       {1000, true},  {1.0000000011, true}};
    for (const auto &c : cases)
        EXPECT_EQ(nd_rescale_applies(c.factor), c.applies) << c.factor;
}

xrchandle<ND_CompMatrix> placement(double x, double y, double z)
{
    // The first nine values are a rotation about z with unit rows, as 0.36 + 0.64 = 1, and the
    // last three are the translation. Scaling the rotation by mistake would change the 0.6 and
    // 0.8.
    const double e[12] = {0.6, 0.8, 0, -0.8, 0.6, 0, 0, 0, 1, x, y, z};
    return new ND_CompMatrix_i(e);
}

TEST(NdRescale, TranslationsScaleAndEverythingElseIsKept)
{
    // Only placed here and rich below have a matrix. Those two must be replaced, while loose and
    // unplaced must come back as the very same objects.
    xrchandle<ND_Dependency_L03> placed = leanDependency("bolt", placement(100, 200, 300), 11),
                                 loose = leanDependency("sub", nullptr, 0),
                                 unplaced = leanDependency("pin", nullptr, 13);
    // This dependency fills nearly every attribute, mostly with values that differ from each
    // other, so that one dropped or swapped while the replacement is built fails a check below.
    xrchandle<ND_Dependency_L03_i> rich(new ND_Dependency_L03_i(
        descriptor("nut", "std"), "nut.prt", "std.lib", kMember, "placed", 3, 1,
        new ND_Component_J03_i(12, 5, 6, referenceControl(), "washer", placement(-4, 0.5, 1e-3), 1, 2), indirect(),
        paramSet({{"D", 3.0}}), nullptr));
    rich->setParameters(ndwrappertest::paramSet({1.5}));
    const double b[6] = {0, 0, 0, 10, 20, 30};
    xrchandle<ND_Model_L03> source(
        new ND_Model_L03_i(descriptor("asm", "std", "asm"), nullptr,
                           modelDependencies({placed, loose, unplaced, rich.get()}), paramSet({{"A", 1.0}}),
                           familyTable(), new ND_UobjId_L03_i(1, 2, 3), nullptr, 1, new ND_BoundingBoxMatrix_i(b)));
    const std::string before = dump(source);

    xrchandle<ND_Model_L03> out = nd_rescale_model(source, 0.001);
    EXPECT_EQ(dump(source), before);
    EXPECT_EQ(out->getDescriptor().get(), source->getDescriptor().get());
    EXPECT_EQ(out->getParameters().get(), source->getParameters().get());
    EXPECT_EQ(out->getFamTable().get(), source->getFamTable().get());
    EXPECT_EQ(out->getVerKey().get(), source->getVerKey().get());
    EXPECT_EQ(out->getVerified(), 1);

    // The result keeps its dependencies in a modifiable wrapper. The helper held() reaches behind
    // the list to the object each entry currently holds, so pointers can tell a kept dependency
    // from a replaced one. The raw pointers it returns are good only while out lives.
    auto *w = dynamic_cast<ND_ModelDependencies_L03_m *>(out->getDependencies().get());
    ASSERT_TRUE(w);
    auto held = [&](int32_t i) { return w->modified->Dependencies->get(i)->current().get(); };
    EXPECT_EQ(held(1), loose.get());
    EXPECT_EQ(held(2), unplaced.get());
    EXPECT_NE(held(0), placed.get());

    double before12[12], after12[12];
    ASSERT_TRUE(nd_comp_matrix_values(placed->getComponent()->getMatrix(), before12));
    ASSERT_TRUE(nd_comp_matrix_values(held(0)->getComponent()->getMatrix(), after12));
    // The nine rotation values must be identical to the last bit, so they may not even be
    // multiplied by one and divided again.
    EXPECT_EQ(0, memcmp(before12, after12, sizeof(double) * 9));
    // Exact equality holds because both sides do the same single multiplication. The looser
    // comparison with 0.1 and 0.3 below allows for the rounding of 0.001.
    EXPECT_EQ(after12[9], 100 * 0.001);
    EXPECT_EQ(after12[10], 200 * 0.001);
    EXPECT_EQ(after12[11], 300 * 0.001);
    EXPECT_DOUBLE_EQ(after12[9], 0.1);
    EXPECT_DOUBLE_EQ(after12[11], 0.3);

    // Every other attribute of a replaced dependency and its component is kept.
    ND_Dependency_L03 *nut = held(3);
    ASSERT_NE(nut, rich.get());
    EXPECT_EQ(nut->getToModelDescriptor().get(), rich->getToModelDescriptor().get());
    EXPECT_EQ(text(nut->getToModelNameAsStored()), "nut.prt");
    EXPECT_EQ(text(nut->getToLibraryNameAsStored()), "std.lib");
    EXPECT_EQ(nut->getDepType(), kMember);
    EXPECT_EQ(text(nut->getReason()), "placed");
    EXPECT_EQ(nut->getFlags(), 3);
    EXPECT_EQ(nut->getCompCount(), 1);
    EXPECT_EQ(nut->getIndirectMember().get(), rich->getIndirectMember().get());
    EXPECT_EQ(nut->getParameters_K01().get(), rich->getParameters_K01().get());
    // The list presents no J03 parameters; a dependency visited directly keeps its own.
    EXPECT_EQ(nut->getParameters().get(), w->getDependencies()->get(3)->getParameters().get());
    // The visitor is also used on its own, without a list around the dependency. One with nothing
    // to scale is handed back as the same object, and null gives null.
    nd_rescale_visitor visitor(0.001);
    EXPECT_EQ(visitor.visit(rich.get())->getParameters().get(), rich->getParameters().get());
    EXPECT_EQ(visitor.visit(loose).get(), loose.get());
    EXPECT_TRUE(visitor.visit(nullptr).isNull());
    EXPECT_EQ(nut->getCompInstruction().get(), rich->getCompInstruction().get());
    ND_Component_J03 *c = nut->getComponent().get(), *was = rich->getComponent().get();
    EXPECT_EQ(c->getId(), 12);
    EXPECT_EQ(c->getNumber(), 5);
    EXPECT_EQ(c->getRevNum(), 6);
    EXPECT_EQ(c->getReferenceControl().get(), was->getReferenceControl().get());
    EXPECT_EQ(text(c->getName()), "washer");
    EXPECT_EQ(c->getChanged(), 1);
    EXPECT_EQ(c->getLayerIdx(), 2);
    // The z translation 1e-3 becomes 1e-6, so a small offset is scaled like a large one and not
    // dropped.
    EXPECT_EQ(c->getMatrix()->getE_32(), 1e-3 * 0.001);

    // All six box values are lengths and are scaled; the zero corner stays at zero.
    EXPECT_EQ(values(out->getBoundingBox()), (std::vector<double>{0, 0, 0, 10 * 0.001, 20 * 0.001, 30 * 0.001}));
    // A second run from the same source gives 20 for the 10. Had the first run changed the source,
    // this would start from 0.01.
    EXPECT_EQ(values(nd_rescale_model(source, 2)->getBoundingBox()), (std::vector<double>{0, 0, 0, 20, 40, 60}));
    EXPECT_EQ(dump(source), before);
}

TEST(NdRescale, AModelWithoutBoxOrDependenciesKeepsThemAbsent)
{
    xrchandle<ND_Model_L03> bare = model(nullptr, nullptr);
    // This model has a descriptor and nothing else that a rescale could read, so each absent part
    // must be passed over without being created.
    xrchandle<ND_Model_L03> hollow(
        new ND_Model_L03_i(bare->getDescriptor(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr));
    xrchandle<ND_Model_L03> out = nd_rescale_model(hollow, 25.4);
    ASSERT_FALSE(out.isNull());
    EXPECT_NE(out.get(), hollow.get());
    EXPECT_TRUE(out->getDependencies().isNull());
    EXPECT_TRUE(out->getBoundingBox().isNull());
    EXPECT_TRUE(nd_rescale_model(nullptr, 2).isNull());
    // A list with a null element passes it over.
    xrchandle<ND_DependencySet_L03> set(ND_DependencySet_L03::create());
    set->append(nullptr);
    out = nd_rescale_model(model(nullptr, new ND_ModelDependencies_L03_i(set)), 2);
    // The null element keeps its place, so the indexes of the entries do not move.
    EXPECT_EQ(out->getDependencies()->getDependencies()->length(), 1);
    EXPECT_TRUE(out->getDependencies()->getDependencies()->get(0).isNull());
}

xrchandle<ND_Parameter_J01> j01(const char *name, xrchandle<ND_ParamValue_J01> value)
{
    return new ND_Parameter_J01_i(name, value, 1, 1, 1);
}

TEST(NdPlacementValues, AMatrixGivesItsTwelveValuesRowByRow)
{
    double out[12];
    EXPECT_FALSE(nd_comp_matrix_values(nullptr, out));
    ASSERT_TRUE(nd_comp_matrix_values(placement(7, 8, 9), out));
    const double want[12] = {0.6, 0.8, 0, -0.8, 0.6, 0, 0, 0, 1, 7, 8, 9};
    EXPECT_EQ(0, memcmp(out, want, sizeof want));
}

TEST(NdPlacementValues, J01ParametersGiveThePlacementOnlyWhenAllTwelveAreReals)
{
    // The digits are row and column, and the position in the output is 3 * row + column: "11" goes
    // to 4, "22" to 8 and "31" to 10.
    const char *const digits[12] = {"00", "01", "02", "10", "11", "12", "20", "21", "22", "30", "31", "32"};
    xrchandle<ND_ParameterDict> dict(ND_ParameterDict::create());
    for (int i = 0; i < 12; i++)
        dict->set((std::string("QVL_COMP_MATRIX_E") + digits[i]).c_str(),
                  j01(("QVL_COMP_MATRIX_E" + std::string(digits[i])).c_str(), new ND_ParamValue_J01_i(i + 0.5)));
    double out[12];
    ASSERT_TRUE(nd_j01_comp_matrix_values(dict, out));
    // Each element has its own value, so one read into the wrong place is noticed. Halves are
    // exact in a double, which allows plain equality.
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(out[i], i + 0.5);

    // An integer element, a missing one and one without value: false, the rest written.
    dict->set("QVL_COMP_MATRIX_E11", j01("QVL_COMP_MATRIX_E11", new ND_ParamValue_J01_i(int32_t(4))));
    dict->remove("QVL_COMP_MATRIX_E22");
    dict->set("QVL_COMP_MATRIX_E31", j01("QVL_COMP_MATRIX_E31", nullptr));
    // The marker -1 is none of the expected values, so afterwards it shows which elements were not
    // written.
    for (double &v : out)
        v = -1;
    EXPECT_FALSE(nd_j01_comp_matrix_values(dict, out));
    // The unwritten positions are 4 for the integer, 8 for the removed parameter and 10 for the
    // one without value. Position 11 is still written, so the reading goes on after a failure. A
    // caller that gets false therefore has a partly filled array.
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(out[i], i == 4 || i == 8 || i == 10 ? -1 : i + 0.5) << i;
    EXPECT_FALSE(nd_j01_comp_matrix_values(nullptr, out));
    double one = 3;
    // A null name finds nothing, and the caller's value stays at 3.
    EXPECT_FALSE(nd_j01_get_real_parameter(dict, nullptr, &one));
    EXPECT_EQ(one, 3);
}

} // namespace
