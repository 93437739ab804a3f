/*
 * Builds small in-memory ND models and checks what importing them does to a model's header, its ND
 * cache and its family-table instances. A test caches such an ND on a model or hands it straight
 * to an importer, then reads back the P_object header, the cache slots or the return value. The
 * builders derive the version key and the box from the revision number, so an assertion can tell
 * which ND was applied. Later tests cover instance models made from a generic, the order of cached
 * versions, the stored-version filter and imports by instance name. Models looked up by name are
 * entered in shared lists and have to be taken out again before they are destroyed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "basictk/rtlcore/xar.h"
#include "fileaccess/pfaobjtype.h"
#include "modeldata/ghostlist.h"
#include "modeldata/namelist.h"
#include "modeldata/pmetamodel.h"
#include "modeldata/pmetarev.h"
#include "modeldata/pobjdep.h"
#include "modeldata/pobject.h"
#include "modeldata/pobjmark.h"
#include "modeldata/pobjparam.h"
#include "nd/engine/ndimport.h"
#include "nd/engine/ndmodelcache.h"
#include "nd/engine/pdmexcept.h"
#include "tests/coretools/coretools_trace_testutil.h"
#include "tests/modeldata/pmetabind_testutil.h"
#include "tests/nd/editable/ndl03test.h"
#include "tests/nd/engine/ndcachetest.h"

namespace {

using ndcachetest::Model;
using ndwrappertest::descriptor;

int prt() { return obj_type_from_ext("PRT"); }
std::u16string wtext(const char16_t *s) { return s ? s : u""; }

/* ---- model ND of the tests ---- */

xrchandle<ND_BoundingBoxMatrix> box(double scale)
{
    // The first three numbers are the minimum corner, the last three the maximum. Scale 5 gives
    // -5, -10, -15, 5, 10, 15, which is why a header's bounding_box[1][2] is expected to be 15 for
    // revision 5.
    const double b[6] = {-scale, -2 * scale, -3 * scale, scale, 2 * scale, 3 * scale};
    return new ND_BoundingBoxMatrix_i(b);
}

/* A K01 parameter holding a text under its PDM name. */
xrchandle<ND_Parameter_K01> text_param(const char *name, const char *text)
{
    // The text sits two levels down: the simple value goes into a K01 value without a unit (the
    // null argument), and that value into the parameter.
    xrchandle<ND_SimpleValue_J03_i> simple(new ND_SimpleValue_J03_i());
    simple->setString(text);
    xrchandle<ND_Value_K01_i> value(new ND_Value_K01_i(nullptr));
    value->setValue(simple.get());
    return new ND_Parameter_K01_i(
        new ND_ParameterDef_K01_i(name, 4, name, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, xstring()),
        value.get());
}

xrchandle<ND_ParamSet_K01> params(std::initializer_list<xrchandle<ND_Parameter_K01>> list)
{
    xrchandle<ND_ParamArray_K01> array(ND_ParamArray_K01::create());
    for (const auto &p : list)
        array->append(p);
    return new ND_ParamSet_K01_i(array);
}

// Describes an instance tree as nested braces, so a test can write a whole family table in one
// initializer. The vector may hold the still incomplete Node because C++17 allows that for
// std::vector.
struct Node {
    const char *name;
    const char *stored; /* null: none */
    // Null leaves the instance without an increment model.
    xrchandle<ND_Model_L03> increment;
    std::vector<Node> children;
};

// Declared ahead because instance() and children_of() call each other, one step per level of the
// tree.
xrchandle<ND_InstanceSeq_L03> children_of(const std::vector<Node> &nodes);

// Turns a Node and, through children_of(), everything below it into ND instances. A leaf gets no
// child sequence at all, and a missing stored name is not set rather than set to an empty text.
xrchandle<ND_Instance_L03> instance(const Node &n)
{
    xrchandle<ND_Instance_L03_i> i(ND_Instance_L03_i::factory(0));
    i->setName(n.name);
    if (n.stored)
        i->setAsStoredName(n.stored);
    i->setModelIncr(n.increment);
    if (!n.children.empty())
        i->setChildren(children_of(n.children));
    return i.get();
}

// Keeps the order of the nodes; tests that compare lists of instance headers depend on it.
xrchandle<ND_InstanceSeq_L03> children_of(const std::vector<Node> &nodes)
{
    xrchandle<ND_InstanceSeq_L03> seq(new ND_InstanceSeq_L03());
    for (const Node &n : nodes)
        seq->append(instance(n));
    return seq;
}

/* The model parts every test ND shares. */
template <class T>
xrchandle<T> fill(T *m, int32_t revnum, std::vector<Node> instances = {},
                  xrchandle<ND_ParamSet_K01> parameters = nullptr)
{
    // The handle takes the new object before the setters run, so it has an owner from the start.
    xrchandle<T> h(m);
    m->setDescriptor(descriptor("plate", "", "prt", revnum));
    // The time part carries the revision: revision 7 gives 1765700007. Tests read it back from
    // uobj_id to see which ND reached the header.
    m->setVerKey(new ND_UobjId_L03_i(1765700000 + revnum, 42, 7));
    m->setBoundingBox(box(revnum));
    m->setParameters(parameters);
    // Without instances the model has no family table. With them, the table's top is a node named
    // like the model, and the given instances become its children.
    if (!instances.empty()) {
        xrchandle<ND_FamilyTable_L03_i> table(new ND_FamilyTable_L03_i());
        table->setTopParent(instance({"plate", nullptr, nullptr, instances}));
        m->setFamTable(table.get());
    }
    return h;
}

// Builds through the implementation type, which has the setters, and returns a handle of the
// interface type that the importers and cache functions take. The next two builders work the same
// way.
xrchandle<ND_Model_L03> l03(int32_t revnum, std::vector<Node> instances = {},
                            xrchandle<ND_ParamSet_K01> parameters = nullptr)
{
    xrchandle<ND_Model_L03_i> m = fill(ND_Model_L03_i::factory(0), revnum, std::move(instances), parameters);
    return xrchandle<ND_Model_L03>(m.get());
}

xrchandle<ND_Model_L03_D> l03_d(int32_t revnum, std::vector<Node> instances = {},
                                xrchandle<ND_ParamSet_K01> parameters = nullptr)
{
    xrchandle<ND_Model_L03_D_i> m = fill(ND_Model_L03_D_i::factory(0), revnum, std::move(instances), parameters);
    return xrchandle<ND_Model_L03_D>(m.get());
}

xrchandle<ND_Model_L03_P> l03_p(int32_t revnum)
{
    xrchandle<ND_Model_L03_P_i> m = fill(ND_Model_L03_P_i::factory(0), revnum);
    return xrchandle<ND_Model_L03_P>(m.get());
}

/* An increment: a box, and parameters when asked. */
xrchandle<ND_Model_L03> increment(double scale, bool with_parameters)
{
    // A box alone or a box with parameter D = 4. The importer caches an increment with parameters
    // but not one that holds just a box, so the flag picks between the two cases.
    xrchandle<ND_Model_L03_i> m(ND_Model_L03_i::factory(0));
    m->setBoundingBox(box(scale));
    if (with_parameters)
        m->setParameters(ndl03test::paramSet({{"D", 4.0}}));
    return m.get();
}

// Reads the names in the order the header stores them, which lets a test check order and count in
// one comparison. A null name comes out as an empty text.
std::vector<std::u16string> instance_names(P_object *p)
{
    std::vector<std::u16string> out;
    for (int i = 0; i < xar_count(&p->a_inst_obj); ++i)
        out.push_back(wtext(p->a_inst_obj[i]->name));
    return out;
}

// Folds ASCII letters only, for comparisons after a full import, where the case of the instance
// names is not what is being tested. The arithmetic is done in int, hence the cast back.
std::vector<std::u16string> upper(std::vector<std::u16string> names)
{
    for (std::u16string &n : names)
        for (char16_t &c : n)
            if (c >= u'a' && c <= u'z')
                c = char16_t(c - u'a' + u'A');
    return names;
}

P_object *entry(P_object *p, const char16_t *name) { return find_new_name_in_p_obj(p, name); }

/* ---- the header import and the preparation ---- */

class NdImport : public ::testing::Test {
protected:
    // The flag asks for a model that already has a header; a plain Model starts without one.
    Model model{true};
    // Asks the model at every call instead of keeping a pointer, so a test sees the header the
    // model has at that moment, also after an import.
    P_object *header() const { return model.header(); }
};

// The L03_P has revision 9 and is cached first, yet revision 7 of the L03_D must reach the header.
// Neither the higher number nor the earlier caching may decide.
TEST_F(NdImport, PreparationAppliesTheStoredL03DBeforeTheL03P)
{
    nd_cache_l03_p(model.m, l03_p(9).get());
    nd_cache_l03_d(model.m, l03_d(7).get());
    EXPECT_TRUE(ndmod_merge_prepare(model.m, "plate.prt", 1));
    EXPECT_EQ(header()->revnum_std, 7);
    ASSERT_NE(header()->uobj_id, nullptr);
    EXPECT_EQ(header()->uobj_id->time, 1765700007);
}

// A false result still leaves a trace: both "no own" bits are set. The import mark stays clear,
// since nothing was imported.
TEST_F(NdImport, PreparationWithoutStoredNdGivesFalseAfterMarkingTheHeader)
{
    EXPECT_FALSE(ndmod_merge_prepare(model.m, "plate.prt", 1));
    EXPECT_EQ(header()->state_bits, POBJ_STATE_NO_OWN_DEPS | POBJ_STATE_NO_OWN_PARAMS);
    EXPECT_FALSE(p_obj_test_mark_8(header()));
}

// The last argument 1 asks for the header only and 0 for the full import. The null name proves the
// difference, because the full import throws on it.
TEST_F(NdImport, HeaderOnlyWritesIdentityBoxAndInstancesAndMarksTheHeaderOnce)
{
    nd_cache_l03_d(model.m, l03_d(5, {{"i1", nullptr, nullptr, {}}, {"i2", nullptr, nullptr, {}}},
                                  params({text_param("VYRI_REVISION", "B")}))
                                .get());
    // No name could be imported with: header-only never tries.
    EXPECT_TRUE(ndmod_merge_prepare(model.m, nullptr, 1));
    // These values all come from revision 5: the number itself, the key time ending in 5 and the
    // box maximum 3 * 5 = 15.
    EXPECT_EQ(header()->revnum_std, 5);
    ASSERT_NE(header()->uobj_id, nullptr);
    EXPECT_EQ(header()->uobj_id->random_num, 42);
    ASSERT_NE(header()->appl_data, nullptr);
    EXPECT_EQ(header()->appl_data->bounding_box[1][2], 15.0);
    EXPECT_EQ(instance_names(header()), (std::vector<std::u16string>{u"i1", u"i2"}));
    EXPECT_EQ(xar_count(&header()->user_symbols), 0) << "parameters wait for the full import";
    EXPECT_TRUE(p_obj_test_mark_8(header()));
    ASSERT_NE(entry(header(), u"i1"), nullptr);
    EXPECT_EQ(entry(header(), u"i1")->uobj_id->time, 1765700005) << "instances share the model's id";

    P_object *first = entry(header(), u"i1");
    // A value no ND here carries. If the second preparation applied the stored ND again, the
    // revision would go back to 5; 99 surviving shows that the mark stopped it.
    header()->revnum_std = 99;
    EXPECT_TRUE(ndmod_merge_prepare(model.m, nullptr, 1));
    EXPECT_EQ(entry(header(), u"i1"), first) << "no new instance headers";
    EXPECT_EQ(header()->revnum_std, 99);
    EXPECT_EQ(xar_count(&header()->a_inst_obj), 2);
}

// Starting from 0 the preparation sets bits 1 and 2 and the mark 8, giving 11. Bit 4 keeps 1 and 2
// from being set, so 4 becomes 12. Once 8 is present the state does not change.
TEST_F(NdImport, MergeStateBitsOfThePreparation)
{
    struct Case {
        int32_t before;
        int32_t after;
    } cases[] = {
        {0, 1 | 2 | 8},
        {4, 4 | 8},
        {8, 8},
        {4 | 8, 4 | 8},
    };
    for (const Case &c : cases) {
        // A new model for each case, as a mark or cached ND left from the previous one would
        // change the outcome.
        Model m(true);
        m.header()->state_bits = c.before;
        nd_cache_l03_d(m.m, l03_d(3).get());
        EXPECT_TRUE(ndmod_merge_prepare(m.m, "plate.prt", 1)) << c.before;
        EXPECT_EQ(m.header()->state_bits, c.after) << c.before;
    }
}

// The tree is a over b over c, with d beside a. The expected list a, b, c, d shows a depth-first
// walk that puts a parent before its children and ends with everything in the model's own header.
TEST_F(NdImport, AThreeLevelTableGivesOneFlatListOfInstanceHeaders)
{
    const std::vector<Node> tree = {
        {"a", "a", nullptr, {{"b", nullptr, nullptr, {{"c", "c", nullptr, {}}}}}},
        {"d", "d_old", nullptr, {}},
    };
    ndmod_import_family_table(l03(1, tree), header(), model.m);
    EXPECT_EQ(instance_names(header()), (std::vector<std::u16string>{u"a", u"b", u"c", u"d"}));
    // Two ways to get no old name: a and c have a stored name equal to their name, while b has
    // none.
    for (const char16_t *name : {u"a", u"b", u"c"}) {
        P_object *i = entry(header(), name);
        ASSERT_NE(i, nullptr);
        EXPECT_EQ(wtext(i->old_name), u"") << "AsStoredName equal to Name gives no old name";
        EXPECT_EQ(xar_count(&i->a_inst_obj), 0) << "no nested lists";
        EXPECT_EQ(i->state_bits, 3);
    }
    // Only d was stored under another name, so looking for d_old must lead to the header now
    // called d.
    P_object *renamed = find_old_name_in_p_obj(header(), u"d_old");
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(wtext(renamed->name), u"d");
}

TEST_F(NdImport, IncrementsWithContentGoToTheCacheBoxesToTheInstanceHeaders)
{
    const std::vector<Node> tree = {
        {"boxonly", nullptr, increment(2, false), {}},
        {"params", nullptr, increment(3, true), {}},
    };
    ndmod_import_family_table(l03(1, tree), header(), model.m);
    // An increment with nothing but a box is not cached, because its box fits in the instance
    // header. The one with parameters is cached, and is found as PARAMS although it was named
    // params, so the lookup ignores case.
    EXPECT_TRUE(nd_cached_increments(model.m, "boxonly").isNull());
    EXPECT_FALSE(nd_cached_increments(model.m, "PARAMS").isNull());
    // Both instances get their box, cached or not. Scale 2 gives bounding_box[1][0] = 2, scale 3
    // gives 3.
    for (auto [name, scale] : {std::pair{u"boxonly", 2.0}, std::pair{u"params", 3.0}}) {
        P_object *i = entry(header(), name);
        ASSERT_NE(i, nullptr);
        ASSERT_NE(i->appl_data, nullptr);
        EXPECT_EQ(i->appl_data->bounding_box[1][0], scale);
    }

    // The same tree without a model: the two instance headers are still made, but the increment
    // with parameters has nowhere to go and no cache comes into being.
    Model other(true);
    ndmod_import_instance_tree(other.header(), nullptr, instance({"top", nullptr, nullptr, tree}));
    EXPECT_EQ(xar_count(&other.header()->a_inst_obj), 2);
    EXPECT_EQ(other.cache(), nullptr) << "no model, no cache";
}

// The tree contains itself, so a walk that did not remember the instances it has met would never
// end.
TEST_F(NdImport, AnInstanceMetTwiceIsImportedOnce)
{
    xrchandle<ND_Instance_L03_i> loop(ND_Instance_L03_i::factory(0));
    loop->setName("loop");
    xrchandle<ND_InstanceSeq_L03> seq(new ND_InstanceSeq_L03());
    seq->append(xrchandle<ND_Instance_L03>(loop.get()));
    loop->setChildren(seq);
    ndmod_import_instance_tree(header(), model.m, xrchandle<ND_Instance_L03>(loop.get()));
    EXPECT_EQ(xar_count(&header()->a_inst_obj), 0) << "the top is not an instance of itself";
    xrchandle<ND_Instance_L03_i> top(ND_Instance_L03_i::factory(0));
    // An unnamed top over the same sequence. Now loop is a real child and gets one header, and
    // meeting it again below itself adds no second one.
    top->setChildren(seq);
    ndmod_import_instance_tree(header(), model.m, xrchandle<ND_Instance_L03>(top.get()));
    EXPECT_EQ(instance_names(header()), (std::vector<std::u16string>{u"loop"}));
    loop->setChildren(nullptr); // break the cycle
}

// Plays the host's part: hides names starting with a lower-case h and accepts a null name.
int hide_h_names(const wchar16 *name) { return name && name[0] == u'h'; }

TEST_F(NdImport, TheHostHidesTheInstancesItNames)
{
    const std::vector<Node> tree = {{"hidden", nullptr, nullptr, {}}, {"shown", nullptr, nullptr, {}}};
    ndmod_import_family_table(l03(1, tree), header(), model.m);
    EXPECT_EQ(entry(header(), u"hidden")->inst_hidden, 0) << "nothing bound hides nothing";
    Model other(true);
    {
        // The cast hides the signature from the compiler, so hide_h_names has to keep the one its
        // caller uses. The binding object lives in this block alone; the checks after it read the
        // flag stored in the instance headers.
        mdtest::BoundFunction bound("is_user_invis_name", reinterpret_cast<vyr_func_ptr>(&hide_h_names));
        ndmod_import_family_table(l03(1, tree), other.header(), other.m);
    }
    EXPECT_EQ(entry(other.header(), u"hidden")->inst_hidden, 1);
    EXPECT_EQ(entry(other.header(), u"shown")->inst_hidden, 0);
}

// Each importer gets one missing input: no ND, no header on a model that has none, no model. All
// answer false and do not throw, though the name itself would parse.
TEST_F(NdImport, MissingInputsGiveFalse)
{
    EXPECT_FALSE(ndmod_import_header_l03(nullptr, model.m, header(), "plate.prt", 1));
    Model bare;
    EXPECT_FALSE(ndmod_import_header_l03(l03(1), bare.m, nullptr, "plate.prt", 1));
    EXPECT_FALSE(ndmod_import_model_l03(nullptr, l03(1), "plate.prt", 0));
    EXPECT_FALSE(ndmod_import_model_j03(model.m, nullptr, "plate.prt", 0));
    EXPECT_FALSE(ndmod_import_model_l01(model.m, nullptr, "plate.prt", 0));
}

/* ---- the full import ---- */

TEST_F(NdImport, AnL03ImportKeepsTheModelsLabelsAndCompletesItsHeader)
{
    // The model's own labels, chosen to differ from B and Draft in the ND, so that the later
    // comparison shows which side won.
    pmeta_set_rev_strings(u"A.1", u"Released", model.m);
    // Set beforehand, so that finding both bits clear afterwards is the work of the import.
    p_obj_state_set(header(), 1 | 2);
    xrchandle<ND_Model_L03> nd =
        l03(4, {}, params({text_param("VYRI_REVISION", "B"), text_param("VYRI_RELEASE", "Draft")}));
    ASSERT_TRUE(ndmod_import_model_l03(model.m, nd, "plate.prt", 0));
    const char16_t *revision = nullptr, *release = nullptr;
    pmeta_get_rev_strings(model.m, &revision, &release);
    EXPECT_EQ(wtext(revision), u"A.1");
    EXPECT_EQ(wtext(release), u"Released");
    const char16_t *pdm_revision = nullptr, *v = nullptr, *b = nullptr, *r = nullptr;
    int changed = 0;
    // The revision information is kept apart from the labels: it takes B from the ND while the
    // label stays A.1.
    pmeta_get_rev_info_strings(model.m, nullptr, &pdm_revision, &v, &b, &r, &changed);
    EXPECT_EQ(wtext(pdm_revision), u"B") << "the PDM information is the ND's";
    EXPECT_EQ(p_obj_state_test(header(), 1 | 2), 0);
    EXPECT_EQ(model.cache(), nullptr) << "the cache is the caller's";
}

TEST_F(NdImport, AnOverlongLabelIsKeptWithOneWarning)
{
    coretest::TraceCapture::path();
    // The length is what matters here: the importer must hand back all forty characters, and the
    // warning must quote them in full.
    const std::u16string forty(40, u'R');
    // A label longer than the store writes (a record from elsewhere): its
    // text runs on into the release level's field.
    std::memcpy(model.m->rev_string, forty.c_str(), (forty.size() + 1) * sizeof(char16_t));
    coretest::TraceCapture capture;
    ASSERT_TRUE(
        ndmod_import_model_l03(model.m, l03(4, {}, params({text_param("VYRI_REVISION", "B")})), "plate.prt", 0));
    const char16_t *revision = nullptr;
    pmeta_get_rev_string(model.m, &revision);
    EXPECT_EQ(wtext(revision), forty);
    const std::string out = capture.take();
    EXPECT_NE(out.find("MDIMPEX WARNING: ndmod_import_model_l03 : revision label \"" + std::string(40, 'R') + "\""),
              std::string::npos)
        << out;
    // Searches from one past the first hit, so npos means there is no second message. The check
    // before has already made sure of the first.
    EXPECT_EQ(out.find("MDIMPEX", out.find("MDIMPEX") + 1), std::string::npos) << out;
    EXPECT_EQ(out.find("OVERFLOW"), std::string::npos) << out;
}

TEST_F(NdImport, TheFullPreparationImportsOnceAndClearsTheMergeBits)
{
    nd_cache_l03_d(model.m, l03_d(6, {{"i1", nullptr, nullptr, {}}}, params({text_param("VYRI_REVISION", "C")})).get());
    ASSERT_TRUE(ndmod_merge_prepare(model.m, "plate.prt", 0));
    P_object *now = model.header();
    EXPECT_TRUE(p_obj_test_mark_8(now)) << "the model's current header carries the mark";
    EXPECT_EQ(p_obj_state_test(now, 1 | 2), 0);
    EXPECT_EQ(now->revnum_std, 6);
    EXPECT_EQ(upper(instance_names(now)), (std::vector<std::u16string>{u"I1"}));
    // Unlike the header-only preparation, a full one is not stopped by the mark. Running it twice
    // must still leave a single I1 in the list.
    EXPECT_TRUE(ndmod_merge_prepare(model.m, "plate.prt", 0)) << "a second one still imports";
    EXPECT_EQ(upper(instance_names(model.header())), (std::vector<std::u16string>{u"I1"}));
}

// A null and an empty name both fail to parse. The first goes through the preparation and the
// second straight to the importer, and in both the exception reaches the caller.
TEST_F(NdImport, AFullNameThatDoesNotParseThrowsThroughTheImporters)
{
    nd_cache_l03_d(model.m, l03_d(6).get());
    EXPECT_THROW(ndmod_merge_prepare(model.m, nullptr, 0), PDMException);
    EXPECT_THROW(ndmod_import_model_l03(model.m, l03(1), "", 0), PDMException);
}

/* The J03 and L01 importers: a model's record and cache, and an instance's
** cache under its name part while the model keeps its header. */
TEST_F(NdImport, J03AndL01ImportsUpdateTheCacheOfTheModelOrTheInstance)
{
    auto l01 = [] {
        return xrchandle<ND_Model_L01>(new ND_Model_L01_i(descriptor("plate", "", "prt", 2), nullptr, nullptr, nullptr,
                                                          nullptr, nullptr, 1, nullptr));
    };
    // Runs the same steps through both importers. The J03 is built on the L01, so the two rounds
    // import the same content.
    for (bool j03 : {true, false}) {
        Model m(true);
        p_obj_add_instance_by_name(m.header(), u"i1", nullptr);
        // An L03 left in the cache from before. The import must empty that slot, or the older
        // import would still be found next to the new one.
        nd_cache_l03(m.m, l03(1).get(), nullptr);
        xrchandle<ND_Model_L01> down = l01();
        xrchandle<ND_Model_J03> view(new ND_Model_J03_i(down));
        auto import = [&](const char *name) {
            return j03 ? ndmod_import_model_j03(m.m, view, name, 0) : ndmod_import_model_l01(m.m, down, name, 0);
        };
        ASSERT_TRUE(import("plate.prt")) << j03;
        EXPECT_TRUE(nd_cached_l03(m.m, nullptr).isNull()) << j03;
        // The slot that matches the imported version gets the very object passed in. The J03
        // import does not also fill the L01 slot, although its J03 is built on one.
        if (j03) {
            EXPECT_EQ(nd_cached_j03(m.m, nullptr).get(), view.get());
            EXPECT_TRUE(nd_cached_l01(m.m, nullptr).isNull());
        } else {
            EXPECT_EQ(nd_cached_l01(m.m, nullptr).get(), down.get());
        }
        P_object *own = m.header();
        // The name means instance i1 of generic plate. The ND therefore goes to the cache under
        // the instance's name and leaves the model's header in place.
        ASSERT_TRUE(import("i1<plate>.prt")) << j03;
        EXPECT_EQ(m.header(), own) << "the model keeps its header";
        // The conditional operator needs one type for both branches, so each result is wrapped in
        // a handle to the common base.
        EXPECT_FALSE((j03 ? xrchandle<xobject>(nd_cached_j03(m.m, "I1").get())
                          : xrchandle<xobject>(nd_cached_l01(m.m, "I1").get()))
                         .isNull());
    }
}

TEST_F(NdImport, ARenamedComponentIsFoundInTheNewestCachedNd)
{
    EXPECT_FALSE(ndmod_find_dependency_by_component(model.m, 5, prt(), u"bolt_old")) << "nothing cached";
    // The dependency is now called bolt_new, was stored as bolt_old and has component 5. The
    // lookup is given the component and the old name.
    xrchandle<ND_Model_L03_D_i> d = fill(ND_Model_L03_D_i::factory(0), 1);
    d->setDependencies(ndl03test::modelDependencies({new ND_Dependency_L03_i(
        descriptor("bolt_new", "", "prt"), "bolt_old", xstring(), ndl03test::kPlaced, xstring(), 0, 1,
        ndl03test::component(5, ndl03test::matrix(0, 0, 0)), nullptr, nullptr, nullptr)}));
    nd_cache_l03(model.m, l03(1).get(), nullptr);
    EXPECT_FALSE(ndmod_find_dependency_by_component(model.m, 5, prt(), u"bolt_old")) << "the own L03 has none";
    nd_cache_l03_d(model.m, static_cast<ND_Model_L03_D *>(d.get()));
    // The old name matches in any case, but the component number has to match as well: 6 with the
    // right name finds nothing.
    EXPECT_TRUE(ndmod_find_dependency_by_component(model.m, 5, prt(), u"BOLT_OLD"));
    EXPECT_FALSE(ndmod_find_dependency_by_component(model.m, 6, prt(), u"bolt_old"));
}

/* ---- instance models ---- */

/* A generic with instance i1, and the instance model the core makes. */
struct Family {
    Model generic{true};
    Model inst;
    Family()
    {
        p_obj_state_set(generic.header(), POBJ_STATE_NO_OWN_DEPS); // the store adds records while set
        p_obj_import_dependency(generic.header(), u"BOLT.PRT", prt(), u"", -1, 0x20);
        p_obj_state_clear(generic.header(), POBJ_STATE_NO_OWN_DEPS);
        p_obj_add_instance_by_name(generic.header(), u"i1", nullptr);
        // Comes last, when the generic already has its dependency and its entry for i1. The copy
        // still starts with no dependencies of its own and with bits 1 and 2 set, which the merge
        // test relies on.
        pmeta_model_copy(generic.m, inst.m, u"i1", PMETA_COPY_DEEP);
    }
};

// Adds one ingredient at a time: a stored ND alone is not enough, and the instance's L03 is made
// once the increment is there too.
TEST(NdImportInstance, TheGenericsStoredNdAndIncrementMakeTheInstancesL03)
{
    Family f;
    EXPECT_FALSE(ndmod_instance_model_from_generic(f.generic.m, f.inst.m, u"i1")) << "nothing stored";
    nd_cache_l03_d(f.generic.m, l03_d(2).get());
    EXPECT_FALSE(ndmod_instance_model_from_generic(f.generic.m, f.inst.m, u"i1")) << "no increment";
    nd_cache_increments(f.generic.m, increment(8, true).get(), "i1");
    EXPECT_TRUE(ndmod_instance_model_from_generic(f.generic.m, f.inst.m, u"i1"));
    xrchandle<ND_Model_L03> own = nd_cached_l03(f.inst.m, nullptr);
    ASSERT_FALSE(own.isNull());
    // One object in two places: the instance model's own slot and the generic's slot for I1.
    EXPECT_EQ(own.get(), nd_cached_l03(f.generic.m, "I1").get());
    // Box scale 8 comes from the increment; the generic's ND was built with revision 2 and would
    // give 2.
    EXPECT_EQ(own->getBoundingBox()->getB_10(), 8.0) << "the increment's box";
}

TEST(NdImportInstance, MergeInstanceRunsOnceTheGenericCarriesTheMark)
{
    for (bool marked : {false, true}) {
        Family f;
        // Cached in both rounds, so the mark on the generic's header is the only difference
        // between them.
        nd_cache_j03(f.inst.m,
                     new ND_Model_J03_i(xrchandle<ND_Model_L01>(new ND_Model_L01_i(
                         descriptor("i1", "plate", "prt"), nullptr, nullptr, nullptr, nullptr, nullptr, 1, nullptr))),
                     nullptr);
        if (marked)
            p_obj_set_mark_8(f.generic.header());
        const int result = ndmod_merge_instance(f.generic.m, f.inst.m, u"i1");
        P_object *ih = f.inst.header();
        if (!marked) {
            // Without the mark the merge leaves the instance as the copy made it, with bits 1 and
            // 2 set and no dependencies.
            EXPECT_EQ(result, 0);
            EXPECT_EQ(ih->state_bits, 3);
            EXPECT_EQ(xar_count(&ih->depend), 0);
        } else {
            // With the mark, the generic's BOLT.PRT arrives in the instance and bit 1, no own
            // dependencies, is cleared.
            EXPECT_NE(result, 0);
            EXPECT_EQ(p_obj_state_test(ih, 1), 0) << "dependencies merged";
            EXPECT_EQ(xar_count(&ih->depend), 1);
        }
    }
}

/* ---- the cache queries ---- */

TEST(NdImportCache, NewestCachedNdAndPromotion)
{
    Model m;
    EXPECT_FALSE(ndmod_has_cached_nd(m.m));
    EXPECT_TRUE(ndmod_newest_cached_nd(m.m).isNull());
    // All three NDs have revision 1, so the number cannot decide. As L03_P, L03_D and L03 are
    // added in turn, the newest one moves along with them.
    xrchandle<ND_Model_L03_P> p = l03_p(1);
    nd_cache_l03_p(m.m, p.get());
    EXPECT_EQ(ndmod_newest_cached_nd(m.m).get(), static_cast<xobject *>(p.get()));
    xrchandle<ND_Model_L03_D> d = l03_d(1);
    nd_cache_l03_d(m.m, d.get());
    EXPECT_EQ(ndmod_newest_cached_nd(m.m).get(), static_cast<xobject *>(d.get()));
    xrchandle<ND_Model_L03> own = l03(1);
    nd_cache_l03(m.m, own.get(), nullptr);
    EXPECT_EQ(ndmod_newest_cached_nd(m.m).get(), static_cast<xobject *>(own.get()));
    EXPECT_TRUE(ndmod_has_cached_nd(m.m));

    // Promotion: the instance's newest version becomes the model's own.
    xrchandle<ND_Model_L03> inst = l03(2);
    nd_cache_l03(m.m, inst.get(), "i1");
    // The result is 0 here and also for the unknown instance below, so the cache has to be checked
    // to see what happened.
    EXPECT_EQ(ndmod_promote_instance_nd(m.m, u"I1"), 0);
    EXPECT_EQ(nd_cached_l03(m.m, nullptr).get(), inst.get());
    EXPECT_TRUE(nd_cached_l03_p(m.m).isNull());
    // An instance with nothing cached leaves the model's own slots empty. The L03_D is not touched
    // and becomes the newest again.
    EXPECT_EQ(ndmod_promote_instance_nd(m.m, u"none"), 0);
    EXPECT_TRUE(nd_cached_l03(m.m, nullptr).isNull());
    EXPECT_TRUE(nd_cached_l01(m.m, nullptr).isNull());
    EXPECT_TRUE(nd_cached_j03(m.m, nullptr).isNull());
    EXPECT_TRUE(nd_cached_j01(m.m, nullptr).isNull());
    EXPECT_EQ(ndmod_newest_cached_nd(m.m).get(), static_cast<xobject *>(d.get()));
}

/* ---- the stored-version filter ---- */

/* An L01 whose type reads as a wrapped chain's name. */
struct WrappedL01 : ND_Model_L01_i {
    WrappedL01() : ND_Model_L01_i(descriptor("w", "", "prt"), nullptr, nullptr, nullptr, nullptr, nullptr, 1, nullptr)
    {
    }
    xrttiobject *xgettype() override
    {
        // Built on the first call and kept for the rest of the run, so repeated calls return the
        // same type object.
        static xrttiobject *const type = [] {
            auto *t = new xrttiobject();
            t->init("ndmodel_l01::Model_L01W", true, 0, nullptr);
            return t;
        }();
        return type;
    }
};

/* A model kept as a ghost under its name for the test's duration. */
struct Ghost {
    Model model;
    std::u16string name;
    explicit Ghost(const char16_t *n, bool header = false) : model(header), name(n)
    {
        // An EXPECT and not an ASSERT, because gtest's ASSERT macros return from the function and
        // cannot be used in a constructor.
        EXPECT_EQ(add_to_ghost_list(n, prt(), model.m), 1);
    }
    // The body runs before the members are destroyed, so the list lets go of the model while it
    // still exists.
    ~Ghost() { remove_from_ghost_list(name.c_str(), prt()); }
};

/* The links a chain of the J01 road offers, in order. */
const char *const kChain[] = {"ndpobject_j01::Model_J01", "ndmodel_j03::Model_J03", "ndmodel_l01::Model_L01W",
                              "ndmodel_l03::Model_L03"};

// Offers the links in order and writes 1 for each that passes and 0 for each that does not. The
// state is carried from link to link, so every chain needs one that starts at 0.
std::string run_chain(const char *object, int *state)
{
    std::string passed;
    for (const char *link : kChain)
        passed += nd_stored_version_filter(object, link, state) ? '1' : '0';
    return passed;
}

TEST(NdImportFilter, AChainEndsAtTheModelsNewestVersion)
{
    Ghost g(u"filtered");
    nd_cache_l01(
        g.model.m,
        new ND_Model_L01_i(descriptor("filtered", "", "prt"), nullptr, nullptr, nullptr, nullptr, nullptr, 1, nullptr),
        nullptr);
    int state = 0;
    // With an L01 cached, J01 and J03 pass on the way, L01W is the match, and L03 after it is
    // refused: 1110. The state ends at 1 to record that the match was met.
    EXPECT_EQ(run_chain("filtered.prt", &state), "1110");
    EXPECT_EQ(state, 1);
    EXPECT_EQ(run_chain("filtered.prt", nullptr), "0010") << "without a state only the match passes";
    EXPECT_TRUE(nd_stored_version_filter("filtered.prt", "ndmodel_l01::Model_L01", nullptr)) << "the same name";
}

// Here the W is on the cached side. A plain L01 link does not match it, whereas L01W does because
// the names are equal.
TEST(NdImportFilter, TheWrappedNameMatchesOnTheChainsSideOnly)
{
    Ghost g(u"wrapped");
    nd_cache_l01(g.model.m, new WrappedL01(), nullptr);
    EXPECT_FALSE(nd_stored_version_filter("wrapped.prt", "ndmodel_l01::Model_L01", nullptr));
    EXPECT_TRUE(nd_stored_version_filter("wrapped.prt", "ndmodel_l01::Model_L01W", nullptr));
}

TEST(NdImportFilter, ListedNamesPassEveryLinkUnknownNamesNone)
{
    name_list_init();
    Model listed;
    const int id = add_new_object_to_namelist(u"listed", listed.m, prt());
    ASSERT_GE(id, 0);
    int state = 0;
    EXPECT_EQ(run_chain("listed.prt", &state), "1111");
    // Taken off the list before the model goes out of scope, so that no entry is left pointing to
    // it.
    remove_name_list(get_list_name_by_type(prt()), id);
    state = 0;
    EXPECT_EQ(run_chain("unknown_model.prt", &state), "0000");
    EXPECT_EQ(state, 0);
    // A model that is found but has nothing cached is treated like an unknown one.
    Ghost empty(u"nothing_cached");
    EXPECT_EQ(run_chain("nothing_cached.prt", &state), "0000");
}

/* ---- the importers by instance name ---- */

TEST(NdImportByName, TheLoadedGenericImportsForItsInstance)
{
    // Needs a header, because the instance is entered there.
    Ghost plate(u"plate", true);
    p_obj_add_instance_by_name(plate.model.header(), u"i1", nullptr);
    xrchandle<ND_Model_L03> nd = l03(3);
    EXPECT_FALSE(ndmod_import_model_by_name(xrchandle<ND_Model_L03>(), "i1<plate>.prt"));
    EXPECT_FALSE(ndmod_import_model_by_name(nd, "plate.prt")) << "no instance part";
    EXPECT_FALSE(ndmod_import_model_by_name(nd, "i1<elsewhere>.prt")) << "no loaded generic";
    // None of the three refused calls may have left an ND behind for the instance.
    EXPECT_TRUE(nd_cached_l03(plate.model.m, "i1").isNull());
    EXPECT_TRUE(ndmod_import_model_by_name(nd, "i1<plate>.prt"));
    // The generic's cache holds the ND object itself under the instance's name, again found in
    // another case.
    EXPECT_EQ(nd_cached_l03(plate.model.m, "I1").get(), nd.get());
}

} // namespace
