/*
** Applying the queue against an in-memory storage: what the storage is
** asked and given, the edits the returned models carry (the verified flag
** reset among them) while the storage's own models stay as they were, the
** family-table follow-ups of instance records, the refusals, and the L01
** and L03 forms.
*/
#include <map>

#include "tests/nd/editable/ndwrappertest.h"
#include "tests/nd/editor/ndeditortest.h"

using namespace ndeditortest;
using ndwrappertest::xml;

namespace {

// Stores the boolean as 1 or 0. parametersText below knows such a value by its discriminator 1 and
// prints it as true or false.
xrchandle<ND_SimpleValue_J03> flag(bool on)
{
    xrchandle<ND_SimpleValue_J03_i> s(new ND_SimpleValue_J03_i());
    s->setBool(on ? 1 : 0);
    return s.get();
}

// Wide characters because parameter() is given char16_t names here; the K01 parameters of the L03
// test take narrow names, so that test spells the same name out again.
const char16_t kVerified[] = u"QK_VERIFIED";

/* A model of the given name with D 10 and a verified flag that is set. */
xrchandle<ND_Model_J03> plain(const char *name, xrchandle<ND_FamilyTable_J03> table = nullptr)
{
    // D goes in before the flag, and parametersText prints in array order, so the expected texts
    // read D first and QK_VERIFIED last.
    xrchandle<ND_ParamArray> a(ND_ParamArray::create());
    a->append(parameter(u"D", nullptr, real(10)));
    a->append(parameter(kVerified, nullptr, flag(true)));
    return new ND_Model_J03_i(descriptor(name, "GEN", "prt"), nullptr, nullptr, new ND_ParamSet_J03_i(a), table, 1);
}

/* A model without parameters or table. */
xrchandle<ND_Model_J03> bare(const char *name)
{
    // With neither a parameter set nor a table there is nothing a queued value or the reset of the
    // flag could land on, which the row "nothing changes" below relies on.
    return new ND_Model_J03_i(descriptor(name, "GEN", "prt"), nullptr, nullptr, nullptr, nullptr, 1);
}

/* The gear (generic of a table a, a1, a11, a2, b, b1) with the flag too. */
ND_NamedModel_J03 flaggedGear()
{
    xrchandle<ND_ParamArray> a = gearParameters();
    a->append(parameter(kVerified, nullptr, flag(true)));
    return ND_NamedModel_J03(new ND_Model_J03_i(descriptor("gear", "GEN", "prt"), nullptr, nullptr,
                                                new ND_ParamSet_J03_i(a), gearTable(), 1),
                             xstring());
}

/* The storage of all three versions: hands out its models (a fresh sequence
** over the same objects) and keeps what it is given. */
class TestStorage : public virtual ND_Storage_L03 {
public:
    // Copies only the sequence. The elements still refer to the storage's own models, so an editor
    // that swaps entries leaves j03 alone, while one that changed a model in place would be caught
    // by the XML taken before.
    template <class Seq> static xrchandle<Seq> copyOf(const xrchandle<Seq> &s)
    {
        // A storage without a sequence answers null rather than an empty one, so the row "no
        // sequence" reaches the editor as null.
        if (s.isNull())
            return nullptr;
        xrchandle<Seq> out(new Seq());
        for (int32_t i = 0; i < s->length(); i++)
            out->append(s->get(i));
        return out;
    }
    xrchandle<ND_NamedModelSeq_J03> getModels(xrchandle<xstringsequence> names) override
    {
        // One entry per request whichever version asks, so the size of asked counts the requests.
        // The names select nothing: the prepared models are handed out as they stand, and a test
        // has to prepare as many as the editor asks for.
        asked.push_back(join(names));
        return copyOf(j03);
    }
    bool putModels(xrchandle<ND_NamedModelSeq_J03> models) override
    {
        putJ03.push_back(models);
        return true;
    }
    xrchandle<ND_NamedModelSeq_L01> getModelsL01(xrchandle<xstringsequence> names) override
    {
        asked.push_back(join(names));
        return copyOf(l01);
    }
    bool putModelsL01(xrchandle<ND_NamedModelSeq_L01> models) override
    {
        // The answer below is false, and yet the L01 test expects applyAssignments to answer true:
        // what the storage says to this put does not decide the result of the apply.
        putL01.push_back(models);
        return false;
    }
    xrchandle<ND_NamedModelSeq_L03> getModelsL03(xrchandle<xstringsequence> names) override
    {
        asked.push_back(join(names));
        return copyOf(l03);
    }
    bool putModelsL03(xrchandle<ND_NamedModelSeq_L03> models) override
    {
        putL03.push_back(models);
        return true;
    }

    xrchandle<ND_NamedModelSeq_J03> j03;
    xrchandle<ND_NamedModelSeq_L01> l01;
    xrchandle<ND_NamedModelSeq_L03> l03;
    std::vector<std::string> asked;
    // One list per version, so that a put through the wrong form shows up; the L01 test checks
    // that putJ03 stays empty.
    std::vector<xrchandle<ND_NamedModelSeq_J03>> putJ03;
    std::vector<xrchandle<ND_NamedModelSeq_L01>> putL01;
    std::vector<xrchandle<ND_NamedModelSeq_L03>> putL03;
};

/* The storage as each apply takes it (its pointer fits all three). */
xrchandle<ND_Storage_J03> asJ03(TestStorage *s) { return xrchandle<ND_Storage_J03>(s); }
xrchandle<ND_Storage_L01> asL01(TestStorage *s) { return xrchandle<ND_Storage_L01>(s); }
xrchandle<ND_Storage_L03> asL03(TestStorage *s) { return xrchandle<ND_Storage_L03>(s); }

xrchandle<ND_NamedModelSeq_J03> j03Models(std::initializer_list<xrchandle<ND_Model_J03>> list)
{
    xrchandle<ND_NamedModelSeq_J03> s(new ND_NamedModelSeq_J03());
    // The entries all get the name "given", while the first test expects null names in what is
    // put: the J03 form does not pass the storage's names on. A null model is accepted as an
    // entry, and one refusal uses that.
    for (const auto &m : list)
        s->append(ND_NamedModel_J03(m, "given"));
    return s;
}

/* A parameter set as "name=value" words (value: real, bool or "null"). */
template <class Set> std::string parametersText(const xrchandle<Set> &set)
{
    if (set.isNull())
        return "none";
    std::string out;
    auto array = set->getParameters();
    for (int32_t i = 0; i < array->length(); i++) {
        auto p = array->get(i);
        auto simple = p->getValue().isNull() ? nullptr : p->getValue()->getValue();
        std::string v = "null";
        // Discriminator 1 is read as a boolean, 2 as an integer with a # before it, and the rest
        // as a real, so a string value does not belong in a set given to this helper. Reals are
        // multiplied by 10 and cut to an integer: 2.5 prints as 25 and 10 as 100, while the
        // integer 14 prints as #14.
        if (!simple.isNull() && simple->getDiscr() == 1)
            v = simple->getBool() ? "true" : "false";
        else if (!simple.isNull() && simple->getDiscr() == 2)
            v = "#" + std::to_string(simple->getInteger());
        else if (!simple.isNull())
            v = std::to_string((int)(simple->getReal() * 10));
        out += (i ? " " : "") + std::string(xstrview(p->getDefinition()->getVyrEName())) + "=" + v;
    }
    return out;
}

// Writes an instance as name, colon and verify status, then its D cell times ten if it has one,
// then its children in parentheses by recursion. An instance b of status 3 with D 2.5 and one
// child b1 of status 3 reads b:3 D=25 (b1:3).
template <class I> std::string rowText(const xrchandle<I> &instance)
{
    std::string out = std::string(xstrview(instance->getName())) + ":" + std::to_string(instance->getVerifyStatus());
    xrchandle<ND_Value_J03> d;
    if (!instance->getCellValues().isNull() && instance->getCellValues()->lookup("D", &d) && !d.isNull())
        out += " D=" + std::to_string((int)(d->getValue()->getReal() * 10));
    auto children = instance->getChildren();
    // The opening parenthesis comes with the first child and the closing one with the last, so a
    // single child gets both and an instance without children gets neither.
    for (int32_t i = 0; !children.isNull() && i < children->length(); i++)
        out += (i ? ", " : " (") + rowText(children->get(i)) + (i + 1 == children->length() ? ")" : "");
    return out;
}

// Follows one assignment of D 2.5 to instance b through the queue, the request, the edit and the
// put. Two records lead to three models, because the generic is fetched too for its table.
TEST(NdEditorApply, ChangedModelsGoBackEditedInNameOrderWhileTheStoragesStayAsTheyWere)
{
    xrchandle<ND_ModelEditor_J03_i> editor(new ND_ModelEditor_J03_i(2));
    const std::vector<const char *> b{"b"};
    ASSERT_TRUE(editor->assignValues(flaggedGear(), pathOf(&b), values({"D"})));
    ASSERT_EQ(queueText(*editor), (std::vector<std::string>{"b 0 1 cells v iv", "b/b1 0 2 - v"}));

    xrchandle<TestStorage> storage(new TestStorage());
    // The checks below go by this order: index 0 is the generic, 1 is b and 2 is b1.
    storage->j03 = j03Models({flaggedGear().model, plain("b"), plain("b1")});
    // Taken as text before the apply, since the model objects are shared with the editor and
    // comparing pointers alone would miss a change made in place.
    std::vector<std::string> before;
    for (int32_t i = 0; i < 3; i++)
        before.push_back(xml(xobjectof(storage->j03->get(i).model.get())));

    ASSERT_TRUE(editor->applyAssignments(asJ03(storage.get())));
    EXPECT_EQ(storage->asked, (std::vector<std::string>{join(editor->getModelNames())}));
    ASSERT_EQ(storage->putJ03.size(), 1u);
    xrchandle<ND_NamedModelSeq_J03> back = storage->putJ03[0];
    ASSERT_EQ(back->length(), 3);
    for (int32_t i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(back->get(i).name.IsNull());
        EXPECT_NE(back->get(i).model.get(), storage->j03->get(i).model.get());
        EXPECT_EQ(xml(xobjectof(storage->j03->get(i).model.get())), before[i]);
    }
    // The instances' models carry the values; the generic keeps its own and
    // its table follows: b's row takes the generic's previous value as a new
    // cell (D is an item of its parent) and then the new one, b1's row
    // (cells not updated) only its status.
    EXPECT_EQ(parametersText(back->get(1).model->getParameters()), "D=25 QK_VERIFIED=false");
    EXPECT_EQ(parametersText(back->get(2).model->getParameters()), "D=25 QK_VERIFIED=false");
    // D is still 10 here, printed as 100; among the generic's parameters only the flag differs
    // from what the storage gave.
    EXPECT_EQ(parametersText(back->get(0).model->getParameters()), "D=100 E=110 L=120 W=130 K=#14 QK_VERIFIED=false");
    EXPECT_EQ(rowText(back->get(0).model->getFamTable()->getTopParent()),
              "gear:0 D=15 (a:0 (a1:0 D=15 (a11:0), a2:0 D=15), b:3 D=25 (b1:3))");
    // b and b1 still have status 0 and no D cell here, so the row edits did not reach the rows of
    // the storage's table.
    EXPECT_EQ(rowText(storage->j03->get(0).model->getFamTable()->getTopParent()),
              "gear:0 D=15 (a:0 (a1:0 D=15 (a11:0), a2:0 D=15), b:0 (b1:0))");
    // The fetched models hold the edits; a second apply starts from the
    // storage's models again.
    EXPECT_NE(editor->models->get(1).model.get(), storage->j03->get(1).model.get());
    // The queue survives an apply: nothing is assigned again, yet a second set of models is put,
    // with a table that reads like the first.
    ASSERT_TRUE(editor->applyAssignments(asJ03(storage.get())));
    ASSERT_EQ(storage->putJ03.size(), 2u);
    EXPECT_EQ(rowText(storage->putJ03[1]->get(0).model->getFamTable()->getTopParent()),
              rowText(back->get(0).model->getFamTable()->getTopParent()));
}

// The follow-up in the generic's table is separate from the edit of the instance's own model.
// Without a table the follow-up finds no row, and b still has to be put with its new D.
TEST(NdEditorApply, AnInstanceKeepsItsNewValuesWhenTheGenericHasNoRowForIt)
{
    xrchandle<ND_ModelEditor_J03_i> editor(new ND_ModelEditor_J03_i(2));
    const std::vector<const char *> b{"b"};
    ASSERT_TRUE(editor->assignValues(flaggedGear(), pathOf(&b), values({"D"})));
    xrchandle<TestStorage> storage(new TestStorage());
    // The storage's generic has no family table at all.
    storage->j03 = j03Models({plain("gear"), plain("b"), plain("b1")});
    ASSERT_TRUE(editor->applyAssignments(asJ03(storage.get())));
    ASSERT_EQ(storage->putJ03.size(), 1u);
    ASSERT_EQ(storage->putJ03[0]->length(), 3);
    EXPECT_EQ(parametersText(storage->putJ03[0]->get(1).model->getParameters()), "D=25 QK_VERIFIED=false");
}

TEST(NdEditorApply, ARecordNamingNoModelIsSkipped)
{
    xrchandle<ND_ModelEditor_J03_i> editor(new ND_ModelEditor_J03_i(2));
    // The null path addresses the model itself. x has no table, so no instance records come with
    // this one.
    ASSERT_TRUE(editor->assignValues(ND_NamedModel_J03(plain("x"), xstring()), nullptr, values({"D"})));
    // Put into the queue by hand, past assignValues, with nothing in its first field. It must
    // neither stop the apply nor add an entry, so two records put one model.
    editor->assignments->append(new AssignparamsData(nullptr, values({"D"}), nullptr, nullptr));
    xrchandle<TestStorage> storage(new TestStorage());
    storage->j03 = j03Models({plain("x")});
    ASSERT_TRUE(editor->applyAssignments(asJ03(storage.get())));
    ASSERT_EQ(storage->putJ03.size(), 1u);
    ASSERT_EQ(storage->putJ03[0]->length(), 1);
    EXPECT_EQ(parametersText(storage->putJ03[0]->get(0).model->getParameters()), "D=25 QK_VERIFIED=false");
}

TEST(NdEditorApply, RefusalsLeaveTheStorageWithoutModels)
{
    // An empty queue: J03 and L03 ask nothing, L01 asks once.
    {
        // The L03 editor offers the applies of all three versions; the casts below choose which
        // one is called.
        xrchandle<ND_ModelEditor_L03_i> editor(new ND_ModelEditor_L03_i(2));
        xrchandle<TestStorage> storage(new TestStorage());
        storage->l01 = new ND_NamedModelSeq_L01();
        EXPECT_FALSE(static_cast<ND_ModelEditor_J03 *>(editor.get())->applyAssignments(asJ03(storage.get())));
        EXPECT_FALSE(static_cast<ND_ModelEditor_L03 *>(editor.get())->applyAssignments(asL03(storage.get())));
        // Checked before the L01 call, because asked is shared by the versions and that call adds
        // its own entry.
        EXPECT_EQ(storage->asked.size(), 0u);
        EXPECT_FALSE(static_cast<ND_ModelEditor_L01 *>(editor.get())->applyAssignments(asL01(storage.get())));
        EXPECT_EQ(storage->asked.size(), 1u);
        EXPECT_FALSE(editor->applyAssignments(xrchandle<ND_Storage_J03>()));
    }
    // Functions instead of ready sequences, so each row builds its own models when it runs.
    struct {
        const char *what;
        std::function<xrchandle<ND_NamedModelSeq_J03>()> models;
    } rows[] = {
        {"one model too few",
         [] {
             // The queue for b calls for gear, b and b1, so two models do not match three names.
             return j03Models({flaggedGear().model, plain("b")});
         }},
        {"no sequence", [] { return xrchandle<ND_NamedModelSeq_J03>(); }},
        {"nothing changes",
         [] {
             // The count fits, so it is not what causes the refusal: x and y have no parameters or
             // table and the third entry is null, which leaves nothing to edit.
             return j03Models({bare("x"), bare("y"), nullptr});
         }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        xrchandle<ND_ModelEditor_J03_i> editor(new ND_ModelEditor_J03_i(2));
        const std::vector<const char *> b{"b"};
        ASSERT_TRUE(editor->assignValues(flaggedGear(), pathOf(&b), values({"D"})));
        xrchandle<TestStorage> storage(new TestStorage());
        storage->j03 = row.models();
        EXPECT_FALSE(editor->applyAssignments(asJ03(storage.get())));
        // Each of these refusals comes after the request: the storage has been asked once and
        // given nothing.
        EXPECT_EQ(storage->asked.size(), 1u);
        EXPECT_TRUE(storage->putJ03.empty());
        // The editor holds a sequence even where the storage answered null.
        EXPECT_FALSE(editor->models.isNull());
    }
}

TEST(NdEditorApply, TheVerifiedResetMakesANewModelOnlyWhereTheFlagExists)
{
    xrchandle<ND_Model_J03> model = plain("m");
    xrchandle<ND_Model_J03> reset = resetVerified(model);
    EXPECT_NE(reset.get(), model.get());
    EXPECT_EQ(parametersText(reset->getParameters()), "D=100 QK_VERIFIED=false");
    EXPECT_EQ(parametersText(model->getParameters()), "D=100 QK_VERIFIED=true");
    // Already false, and twice: each is written.
    xrchandle<ND_Model_J03> again = resetVerified(reset);
    // The reset goes by the presence of the parameter and not by its value, so a flag that is
    // false already still makes a new model.
    EXPECT_NE(again.get(), reset.get());
    // Two parameters of one name: a reset that stopped at the first would leave the second true.
    xrchandle<ND_ParamArray> two(ND_ParamArray::create());
    two->append(parameter(kVerified, nullptr, flag(true)));
    two->append(parameter(kVerified, nullptr, flag(true)));
    xrchandle<ND_Model_J03> doubled(
        new ND_Model_J03_i(descriptor("m", "L", "prt"), nullptr, nullptr, new ND_ParamSet_J03_i(two), nullptr, 1));
    EXPECT_EQ(parametersText(resetVerified(doubled)->getParameters()), "QK_VERIFIED=false QK_VERIFIED=false");
    // Without the parameter or a model: the argument itself.
    xrchandle<ND_Model_J03> gear = ndeditortest::gear().model;
    EXPECT_EQ(resetVerified(gear).get(), gear.get());
    EXPECT_TRUE(resetVerified(xrchandle<ND_Model_J03>()).isNull());

    // The named form resets the model inside and has to keep the name beside it, also when the
    // model stays the same object.
    ND_NamedModel_L03 named = gearL03();
    named.name = "kept";
    ND_NamedModel_L03 same = resetVerified(named);
    EXPECT_EQ(same.model.get(), named.model.get());
    EXPECT_EQ(std::string(xstrview(same.name)), "kept");
}

TEST(NdEditorApply, AnL01ResultTakesTheEditedParametersAndTableAndKeepsTheRest)
{
    xrchandle<ND_ParamArray> a(ND_ParamArray::create());
    a->append(parameter(u"D", nullptr, real(10)));
    a->append(parameter(kVerified, nullptr, flag(true)));
    // The J03 constructor used above takes neither a bounding box nor designated items, so a
    // result made through the J03 form would lose them.
    const double corners[6] = {0, 0, 0, 1, 1, 1};
    ND_NamedModel_L01 named;
    named.model =
        new ND_Model_L01_i(descriptor("hub", "GEN", "prt"), nullptr, nullptr, new ND_ParamSet_J03_i(a), gearTable(),
                           ND_DesignateData_K01_i::factory(0), 1, new ND_BoundingBoxMatrix_i(corners));
    named.name = "keep";
    const std::string before = xml(xobjectof(named.model.get()));

    xrchandle<ND_ModelEditor_L01_i> editor(new ND_ModelEditor_L01_i(2));
    ASSERT_TRUE(static_cast<ND_ModelEditor_L01 *>(editor.get())->assignValues(named, nullptr, values({"D"})));
    xrchandle<TestStorage> storage(new TestStorage());
    storage->l01 = new ND_NamedModelSeq_L01();
    // TestStorage does not look models up, so the same model is given for each name to make the
    // counts agree. Only the first result is examined.
    for (int32_t i = 0; i < editor->getModelNames()->length(); i++)
        storage->l01->append(named);
    ASSERT_TRUE(static_cast<ND_ModelEditor_L01 *>(editor.get())->applyAssignments(asL01(storage.get())));
    ASSERT_EQ(storage->putL01.size(), 1u);
    ASSERT_GE(storage->putL01[0]->length(), 1);
    ND_NamedModel_L01 result = storage->putL01[0]->get(0);
    EXPECT_EQ(std::string(xstrview(result.name)), "keep");
    EXPECT_NE(result.model.get(), named.model.get());
    // Compares pointers and not just content: parts that were not edited are shared with the
    // source.
    EXPECT_EQ(result.model->getDescriptor().get(), named.model->getDescriptor().get());
    EXPECT_EQ(result.model->getDesignatedItems().get(), named.model->getDesignatedItems().get());
    EXPECT_EQ(result.model->getBoundingBox().get(), named.model->getBoundingBox().get());
    EXPECT_EQ(parametersText(result.model->getParameters()), "D=25 QK_VERIFIED=false");
    EXPECT_EQ(result.model->getFamTable()->getTopParent()->getVerifyStatus(), 3);
    EXPECT_EQ(xml(xobjectof(named.model.get())), before);
    EXPECT_TRUE(storage->putJ03.empty());
}

TEST(NdEditorApply, L03ParameterRecordsApplyToTheL03ModelsAndNotToTheJ03Form)
{
    xrchandle<ND_ParamArray_K01> a(ND_ParamArray_K01::create());
    a->append(parameterK01("D", real(10)));
    a->append(parameterK01("QK_VERIFIED", flag(true)));
    ND_NamedModel_L03 named = gearL03(a);
    named.name = "keep";
    const std::string before = xml(xobjectof(named.model.get()));

    xrchandle<ND_ModelEditor_L03_i> editor(new ND_ModelEditor_L03_i(2));
    ND_ModelEditor_L03 *l03 = editor.get();
    ASSERT_TRUE(l03->assignParameter(named, parameterK01("N", real(3))));
    // One record for the model, one for every instance of its table.
    const int32_t n = editor->getModelNames()->length();
    xrchandle<TestStorage> storage(new TestStorage());
    storage->l03 = new ND_NamedModelSeq_L03();
    for (int32_t i = 0; i < n; i++)
        storage->l03->append(named);
    ASSERT_TRUE(l03->applyAssignments(asL03(storage.get())));
    ASSERT_EQ(storage->putL03.size(), 1u);
    ASSERT_EQ(storage->putL03[0]->length(), n);
    ND_NamedModel_L03 result = storage->putL03[0]->get(0);
    EXPECT_EQ(std::string(xstrview(result.name)), "keep");
    // The model had no N, so the record adds it at the end, 3 printing as 30, while D keeps its
    // 10.
    EXPECT_EQ(parametersText(result.model->getParameters()), "D=100 QK_VERIFIED=false N=30");
    EXPECT_EQ(result.model->getFamTable()->getTopParent()->getVerifyStatus(), 3);
    EXPECT_EQ(xml(xobjectof(named.model.get())), before);

    // The J03 form skips the K01 record: nothing changes, nothing is put.
    storage->j03 = new ND_NamedModelSeq_J03();
    // As many J03 models as names, so the refusal below cannot come from a wrong count.
    for (int32_t i = 0; i < n; i++)
        storage->j03->append(toJ03(named));
    EXPECT_FALSE(static_cast<ND_ModelEditor_J03 *>(editor.get())->applyAssignments(asJ03(storage.get())));
    EXPECT_TRUE(storage->putJ03.empty());

    // An L03 model without parameter set takes no parameters.
    ND_NamedModel_L03 bare;
    bare.model = new ND_Model_L03_i(descriptor("gear", "GEN", "prt"), nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, 0, nullptr);
    storage->l03 = new ND_NamedModelSeq_L03();
    for (int32_t i = 0; i < n; i++)
        storage->l03->append(bare);
    EXPECT_FALSE(l03->applyAssignments(asL03(storage.get())));
    EXPECT_EQ(storage->putL03.size(), 1u);
}

} // namespace
