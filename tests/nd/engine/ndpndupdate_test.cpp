/*
** The update of the PND from the PDM ND, as one table of cases in both
** forms of the PDM ND. Every case also checks that nothing it was given
** changed: the dumps of the PND and the PDM ND, with all their sequences,
** are the same before and after.
*/
#include <gtest/gtest.h>

#include <functional>

#include "jix/jixstd/services/jixtraverse.h"
#include "modeldata/pmetamodel.h"
#include "nd/engine/ndmodelcache.h"
#include "nd/engine/ndpndupdate.h"
#include "tests/modeldata/modeldata_testutil.h"
#include "tests/nd/engine/ndcachetest.h"
#include "tests/nd/engine/ndordertest.h"

namespace {

using namespace ndordertest;

// Renders an object as text, so a dump taken before a call can be compared with one taken after
// it. Pointer checks cannot replace this: a merge that edited an input in place would leave its
// address the same.
std::string dump(xobject *o) { return narrow(xtostring(xany(o))); }

// The inputs of one row. Just one of pdm and pdm01 is set, and the runner uses pdm01 when pdm is
// null, so a row for the L01 form has to pass nullptr in the second place.
struct Case {
    xrchandle<ND_Model_L03> pnd;
    xrchandle<ND_Model_L03> pdm{};   // the L03 form, or
    xrchandle<ND_Model_L01> pdm01{}; // the L01 form
};

// Builds both the PND and the L03 form of the PDM ND, so the two sides differ only in what a row
// passes. Each call makes its own id object, descriptor and model. Equal pointers in a check
// therefore mean that the merge handed a part on, not that the inputs shared it from the start.
xrchandle<ND_Model_L03> pndModel(xrchandle<ND_ParamSet_K01> params, xrchandle<ND_ModelDependencies_L03> deps,
                                 xrchandle<ND_FamilyTable_L03> table = nullptr)
{
    return new ND_Model_L03_i(descriptor("box"), nullptr, deps, params, table, new ND_UobjId_L03_i(1, 2, 3), nullptr, 1,
                              nullptr);
}

// The L01 counterpart of pndModel, with the same descriptor name "box". Its constructor takes no
// id object.
xrchandle<ND_Model_L01> pdmModel01(xrchandle<ND_ParamSet_J03> params, xrchandle<ND_ModelDependencies_L01> deps,
                                   xrchandle<ND_FamilyTable_J03> table = nullptr)
{
    return new ND_Model_L01_i(descriptor("box"), nullptr, deps, params, table, nullptr, 1, nullptr);
}

// An empty list gives a dependencies object around an empty sequence, which is not the same input
// as a null handle. Some rows depend on that difference.
xrchandle<ND_ModelDependencies_L03> depsL03(std::initializer_list<xrchandle<ND_Dependency_L03>> deps)
{
    return new ND_ModelDependencies_L03_i(sequence<ND_DependencySet_L03>(deps));
}

xrchandle<ND_ModelDependencies_L01> depsL01(std::initializer_list<xrchandle<ND_Dependency_L01>> deps)
{
    return new ND_ModelDependencies_L01_i(sequence<ND_DependencySet_L01>(deps));
}

// Appends the parameters in the order listed and does not sort them, so a row chooses the order
// the merge sees. The one epsilon goes to each value of the set; the default XREAL_NULL leaves the
// tolerance unset.
xrchandle<ND_ParamSet_K01> realsK01(std::initializer_list<std::pair<const char *, double>> values,
                                    double epsilon = XREAL_NULL)
{
    ND_ParamSet_K01_i *set = new ND_ParamSet_K01_i();
    for (auto &v : values)
        set->append(paramK01(v.first, valueK01(realValue(v.second), epsilon)));
    return set;
}

// Takes no tolerance, so a J03 set made here holds plain values only.
xrchandle<ND_ParamSet_J03> realsJ03(std::initializer_list<std::pair<const char *, double>> values)
{
    ND_ParamSet_J03_i *set = new ND_ParamSet_J03_i();
    for (auto &v : values)
        set->append(paramJ03(v.first, valueJ03(realValue(v.second))));
    return set;
}

/* A family table: a top instance with one item "d1", a cell under it and
** the given children. */
xrchandle<ND_FamilyTable_L03> tableL03(std::initializer_list<const char *> children, double cell = 1.0)
{
    ND_Instance_L03_i *top = new ND_Instance_L03_i(xstring("box"), 0, 0, 0, xstring("box"), nullptr, nullptr);
    top->addItem(new ND_Item_J03_i(1, xstring("d1"), xstring("t"), 0));
    // The cell is filed under the name of the item added above. Its number is what the row about a
    // changed cell varies: 1.0 on one side, 2.0 on the other.
    top->addCellValue(xstring("d1"), valueK01(realValue(cell)));
    for (const char *c : children)
        top->addChild(new ND_Instance_L03_i(xstring(c), 0, 0, 0, xstring(c), nullptr, nullptr));
    ND_FamilyTable_L03_i *t = new ND_FamilyTable_L03_i();
    t->setTopParent(top);
    return t;
}

// Mirrors tableL03 in names, item and cell. The row that expects a J03 and an L03 table to be
// equal holds only while both helpers build the same content, so change them together.
xrchandle<ND_FamilyTable_J03> tableJ03(std::initializer_list<const char *> children, double cell = 1.0)
{
    ND_Instance_J03_i *top = new ND_Instance_J03_i(xstring("box"), 0, 0, 0, xstring("box"));
    top->addItem(new ND_Item_J03_i(1, xstring("d1"), xstring("t"), 0));
    top->addCellValue(xstring("d1"), valueJ03(realValue(cell)));
    for (const char *c : children)
        top->addChild(new ND_Instance_J03_i(xstring(c), 0, 0, 0, xstring(c)));
    ND_FamilyTable_J03_i *t = new ND_FamilyTable_J03_i();
    t->setTopParent(top);
    return t;
}

// Goes through the model's set to the array inside it. The set is used without a null check, so
// call this only on a model that has parameters.
xrchandle<ND_ParamArray_K01> paramsOf(ND_Model_L03 *m) { return m->getParameters()->getParameters(); }
// Needs a model with dependencies, for the same reason as paramsOf.
xrchandle<ND_DependencySet_L03> depsOf(ND_Model_L03 *m) { return m->getDependencies()->getDependencies(); }

struct Row {
    const char *name;
    // A function instead of a ready Case: the models are built when the row runs and not while the
    // static table is initialised, and no row can see objects of another.
    std::function<Case()> make;
    // The expected return value: 1 if the merge took something over from the PDM ND, 0 if it kept
    // what the PND had.
    int changed;
    // Gets the inputs as well as the result, because many checks ask whose object ended up in the
    // new model. It may be null when the return value says enough, so the runner tests it before
    // the call.
    std::function<void(const Case &, ND_Model_L03 *)> check;
};

const Row rows[] = {
    {"a missing parameter is inserted in order, marked changed",
     [] {
         // D belongs between C and E, so the result is A,C,D,E and the new parameter sits at index
         // 2. A, C and E are missing from the PDM ND and still stay: the merge adds parameters but
         // does not drop any here.
         auto pdmD = paramK01("D", valueK01(realValue(4)));
         return Case{pndModel(realsK01({{"A", 1}, {"C", 3}, {"E", 5}}), nullptr),
                     pndModel(paramSetK01({pdmD}), nullptr)};
     },
     1,
     [](const Case &c, ND_Model_L03 *out) {
         EXPECT_EQ(paramNames(paramsOf(out).get()), "A,C,D,E");
         auto d = paramsOf(out)->get(2);
         EXPECT_EQ(d->getDefinition()->getIsChanged(), 1);
         EXPECT_EQ(d->getDefinition()->getDBName(), xstring());
         EXPECT_EQ(narrow(d->getDefinition()->getDescription()), "description");
         auto original = paramsOf(c.pdm.get())->get(0);
         // The inserted parameter is a new object that shares the PDM's value object. It has to be
         // new, because marking the PDM's own definition as changed would alter an input, which
         // the dumps would show.
         EXPECT_NE(d.get(), original.get());
         EXPECT_EQ(d->getValue().get(), original->getValue().get());
     }},
    {"a missing J03 parameter is inserted as K01, marked changed",
     [] {
         // The null second member selects the L01 overload. The D of the J03 set must come out as
         // a K01 parameter at index 2, still holding 4.0.
         return Case{pndModel(realsK01({{"A", 1}, {"C", 3}, {"E", 5}}), nullptr), nullptr,
                     pdmModel01(realsJ03({{"D", 4}}), nullptr)};
     },
     1,
     [](const Case &, ND_Model_L03 *out) {
         EXPECT_EQ(paramNames(paramsOf(out).get()), "A,C,D,E");
         EXPECT_EQ(paramsOf(out)->get(2)->getDefinition()->getIsChanged(), 1);
         EXPECT_EQ(paramsOf(out)->get(2)->getValue()->getValue()->getReal(), 4.0);
     }},
    {"a database name differing only in case is inserted",
     [] {
         // "MASS" equals the parameter's name "Mass" when case is ignored, so it does not count as
         // a mapping to another database name. The parameter has no value and is inserted all the
         // same.
         return Case{pndModel(realsK01({{"A", 1}}), nullptr),
                     pndModel(paramSetK01({paramK01("Mass", nullptr, "MASS")}), nullptr)};
     },
     1, [](const Case &, ND_Model_L03 *out) { EXPECT_EQ(paramNames(paramsOf(out).get()), "A,Mass"); }},
    {"a database-mapped parameter is not inserted",
     [] {
         // "weight" differs from "Mass" by more than case, so the parameter counts as mapped and
         // is left out. The result stays at "A" and the return value is 0.
         return Case{pndModel(realsK01({{"A", 1}}), nullptr),
                     pndModel(paramSetK01({paramK01("Mass", nullptr, "weight")}), nullptr)};
     },
     0, [](const Case &, ND_Model_L03 *out) { EXPECT_EQ(paramNames(paramsOf(out).get()), "A"); }},
    {"a database-mapped J03 parameter is not inserted",
     [] {
         return Case{pndModel(realsK01({{"A", 1}}), nullptr), nullptr,
                     pdmModel01(paramSetJ03({paramJ03("Mass", nullptr, "weight")}), nullptr)};
     },
     0, nullptr},
    {"1.0 and 1.0000000005 are equal",
     [] {
         // Neither side carries a tolerance, so the difference of 0.0000000005 has to fall within
         // the comparison's own small allowance.
         return Case{pndModel(realsK01({{"X", 1.0000000005}}), nullptr), pndModel(realsK01({{"X", 1.0}}), nullptr)};
     },
     0, nullptr},
    {"the PND value's tolerance 0.1 makes 1.0 and 1.05 equal",
     [] {
         // The values are 0.05 apart, which is within the 0.1 set on the PND's value. The next row
         // moves the same tolerance to the other side and expects a change.
         return Case{pndModel(realsK01({{"X", 1.05}}, 0.1), nullptr), pndModel(realsK01({{"X", 1.0}}), nullptr)};
     },
     0, nullptr},
    {"the PDM value's tolerance is not the one used",
     [] {
         // With 0.1 on the PDM side only, 1.05 and 1.0 differ. The check also shows that a
         // replacing parameter is the PDM's own object, unlike an inserted one, which is a new
         // object.
         return Case{pndModel(realsK01({{"X", 1.05}}), nullptr), pndModel(realsK01({{"X", 1.0}}, 0.1), nullptr)};
     },
     1,
     [](const Case &c, ND_Model_L03 *out) { EXPECT_EQ(paramsOf(out)->get(0).get(), paramsOf(c.pdm)->get(0).get()); }},
    {"an unset tolerance is no tolerance",
     [] {
         // Taking the unset marker for a number could hide the difference of 1.0 between these
         // values, so the merge has to recognise it first.
         return Case{pndModel(realsK01({{"X", 2.0}}), nullptr), pndModel(realsK01({{"X", 1.0}}), nullptr)};
     },
     1, nullptr},
    {"a different value type replaces the parameter",
     [] {
         // Both values are 1.0. Only the last argument, 2, sets this parameter apart from the one
         // realsK01 makes, so the type alone must cause the replacement.
         auto p = paramK01("X", valueK01(realValue(1.0)), nullptr, 2);
         return Case{pndModel(realsK01({{"X", 1.0}}), nullptr), pndModel(paramSetK01({p}), nullptr)};
     },
     1, nullptr},
    {"string values compare exactly",
     [] {
         // Both parameters pass the same type, 4, which leaves the letter case of the strings as
         // the only difference. Names and descriptors are compared more loosely than these values.
         auto e = paramK01("S", valueK01(stringValue("abc")), nullptr, 4);
         auto p = paramK01("S", valueK01(stringValue("ABC")), nullptr, 4);
         return Case{pndModel(paramSetK01({e}), nullptr), pndModel(paramSetK01({p}), nullptr)};
     },
     1, nullptr},
    {"a PND without parameters takes the PDM's set",
     [] {
         // With no set to insert into, the PDM's whole set is taken over as the same object, not
         // merged parameter by parameter.
         return Case{pndModel(nullptr, nullptr), pndModel(realsK01({{"X", 1.0}}), nullptr)};
     },
     1, [](const Case &c, ND_Model_L03 *out) { EXPECT_EQ(out->getParameters().get(), c.pdm->getParameters().get()); }},
    {"a missing dependency is inserted in order",
     [] {
         // The new dependency lands between "a" and "c", at index 1. It is the PDM's own object,
         // whereas an inserted parameter is a new one.
         return Case{pndModel(nullptr, depsL03({depL03(4, "a"), depL03(4, "c")})),
                     pndModel(nullptr, depsL03({depL03(4, "b")}))};
     },
     1,
     [](const Case &c, ND_Model_L03 *out) {
         ASSERT_EQ(depsOf(out)->length(), 3);
         EXPECT_EQ(depsOf(out)->get(1).get(), depsOf(c.pdm)->get(0).get());
     }},
    {"a missing L01 dependency is inserted up-converted with its parameters",
     [] {
         // The L01 dependency cannot be shared as it stands, so the check looks at content: name
         // "b" at index 1, and its J03 parameter P now reachable as a K01 parameter.
         return Case{pndModel(nullptr, depsL03({depL03(4, "a"), depL03(4, "c")})), nullptr,
                     pdmModel01(nullptr, depsL01({depL01(4, "b", -1, realsJ03({{"P", 2.0}}))}))};
     },
     1,
     [](const Case &, ND_Model_L03 *out) {
         ASSERT_EQ(depsOf(out)->length(), 3);
         auto b = depsOf(out)->get(1);
         EXPECT_EQ(narrow(b->getToModelDescriptor()->getName()), "b");
         EXPECT_EQ(paramNames(b->getParameters_K01()->getParameters().get()), "P");
     }},
    {"a dependency on another descriptor replaces the PND's",
     [] {
         // Built by hand so that the two dependencies agree in every argument but the descriptor,
         // "x" against "y". The equal "a" and 4 make them one and the same dependency, so the
         // PDM's takes the place of the PND's at index 0.
         xrchandle<ND_Dependency_L03> e(new ND_Dependency_L03_i(descriptor("x"), xstring("a"), xstring(""), 4,
                                                                xstring(""), 0, 1, nullptr, nullptr, nullptr, nullptr));
         xrchandle<ND_Dependency_L03> d(new ND_Dependency_L03_i(descriptor("y"), xstring("a"), xstring(""), 4,
                                                                xstring(""), 0, 1, nullptr, nullptr, nullptr, nullptr));
         return Case{pndModel(nullptr, depsL03({e})), pndModel(nullptr, depsL03({d}))};
     },
     1, [](const Case &c, ND_Model_L03 *out) { EXPECT_EQ(depsOf(out)->get(0).get(), depsOf(c.pdm)->get(0).get()); }},
    {"descriptors compare ignoring case",
     [] {
         // "a" and "A" name the same model here, so nothing is replaced, although string parameter
         // values that differ only in case do count as different.
         return Case{pndModel(nullptr, depsL03({depL03(4, "a")})), pndModel(nullptr, depsL03({depL03(4, "A")}))};
     },
     0, nullptr},
    {"equal dependency parameters keep the PND's dependency",
     [] {
         // The PDM side lists Q before P. Parameters of a dependency are matched by name, not by
         // position, so the swapped order is no difference.
         return Case{pndModel(nullptr, depsL03({depL03(4, "a", -1, realsK01({{"P", 1}, {"Q", 2}}))})),
                     pndModel(nullptr, depsL03({depL03(4, "a", -1, realsK01({{"Q", 2}, {"P", 1}}))}))};
     },
     0, nullptr},
    {"a changed dependency parameter replaces the dependency",
     [] {
         // P goes from 1 to 3. One differing parameter is enough to replace the dependency that
         // holds it.
         return Case{pndModel(nullptr, depsL03({depL03(4, "a", -1, realsK01({{"P", 1}}))})),
                     pndModel(nullptr, depsL03({depL03(4, "a", -1, realsK01({{"P", 3}}))}))};
     },
     1, nullptr},
    {"a PDM dependency without parameters equals one with",
     [] {
         // A PDM dependency without a parameter set says nothing about parameters, so the PND's P
         // is no difference and its dependency stays.
         return Case{pndModel(nullptr, depsL03({depL03(4, "a", -1, realsK01({{"P", 1}}))})),
                     pndModel(nullptr, depsL03({depL03(4, "a")}))};
     },
     0, nullptr},
    {"L03: both with empty dependency parameters differ",
     [] {
         // realsK01({}) is a set object with no entries, not a null handle. In the L03 form two
         // such sets count as different and give 1; the next row gives the L01 form the same input
         // and expects 0. The two overloads really disagree here, so code shared between them must
         // keep both results.
         return Case{pndModel(nullptr, depsL03({depL03(4, "a", -1, realsK01({}))})),
                     pndModel(nullptr, depsL03({depL03(4, "a", -1, realsK01({}))}))};
     },
     1, nullptr},
    {"L01: both with empty dependency parameters are equal",
     [] {
         return Case{pndModel(nullptr, depsL03({depL03(4, "a", -1, realsK01({}))})), nullptr,
                     pdmModel01(nullptr, depsL01({depL01(4, "a", -1, realsJ03({}))}))};
     },
     0, nullptr},
    {"L01: equal dependency parameters are equal",
     [] {
         return Case{pndModel(nullptr, depsL03({depL03(4, "a", -1, realsK01({{"P", 1}}))})), nullptr,
                     pdmModel01(nullptr, depsL01({depL01(4, "a", -1, realsJ03({{"P", 1}}))}))};
     },
     0, nullptr},
    {"a PND without dependencies takes a non-empty PDM set",
     [] {
         // The PDM's dependencies object is taken over as it is, by pointer, because there is
         // something in it. The next row has an empty one, which must leave the PND's handle null.
         return Case{pndModel(nullptr, nullptr), pndModel(nullptr, depsL03({depL03(4, "a")}))};
     },
     1, [](const Case &c, ND_Model_L03 *out) { EXPECT_EQ(depsOf(out).get(), depsOf(c.pdm).get()); }},
    {"a PND without dependencies ignores an empty PDM set",
     [] {
         return Case{pndModel(nullptr, nullptr), pndModel(nullptr, depsL03({}))};
     },
     0, [](const Case &, ND_Model_L03 *out) { EXPECT_TRUE(out->getDependencies().isNull()); }},
    {"a family table is gained",
     [] {
         // The PND has no table to compare with, so the PDM's table object itself goes into the
         // result.
         return Case{pndModel(nullptr, nullptr), pndModel(nullptr, nullptr, tableL03({"i1"}))};
     },
     1, [](const Case &c, ND_Model_L03 *out) { EXPECT_EQ(out->getFamTable().get(), c.pdm->getFamTable().get()); }},
    {"a J03 family table is gained converted",
     [] {
         // A J03 table has to be converted, so the pointer cannot be compared. The check looks for
         // the one child "i1" under the top instance.
         return Case{pndModel(nullptr, nullptr), nullptr, pdmModel01(nullptr, nullptr, tableJ03({"i1"}))};
     },
     1,
     [](const Case &, ND_Model_L03 *out) {
         ASSERT_FALSE(out->getFamTable().isNull());
         EXPECT_EQ(out->getFamTable()->getTopParent()->getChildren()->length(), 1);
     }},
    {"a family table is lost",
     [] {
         // For the family table the PDM ND decides even when it has none: the PND's table is
         // dropped. Parameters behave differently, since those missing from the PDM ND stay.
         return Case{pndModel(nullptr, nullptr, tableL03({"i1"})), pndModel(nullptr, nullptr)};
     },
     1, [](const Case &, ND_Model_L03 *out) { EXPECT_TRUE(out->getFamTable().isNull()); }},
    {"equal family tables keep the PND's",
     [] {
         // The two tables have equal content but are separate objects. The result must hold the
         // PND's, which shows that equality stops the replacement.
         return Case{pndModel(nullptr, nullptr, tableL03({"i1", "i2"})),
                     pndModel(nullptr, nullptr, tableL03({"i1", "i2"}))};
     },
     0, [](const Case &c, ND_Model_L03 *out) { EXPECT_EQ(out->getFamTable().get(), c.pnd->getFamTable().get()); }},
    {"equal J03 and L03 family tables are equal",
     [] {
         // The comparison works across the two forms: the same names, item and cell count as equal
         // although the classes differ.
         return Case{pndModel(nullptr, nullptr, tableL03({"i1"})), nullptr,
                     pdmModel01(nullptr, nullptr, tableJ03({"i1"}))};
     },
     0, nullptr},
    {"a renamed instance replaces the family table",
     [] {
         return Case{pndModel(nullptr, nullptr, tableL03({"i1"})), pndModel(nullptr, nullptr, tableL03({"i9"}))};
     },
     1,
     [](const Case &c, ND_Model_L03 *out) {
         // When a table replaces another, the result gets a new table object around the PDM's own
         // top instance. A gained table, by contrast, is shared as a whole.
         EXPECT_NE(out->getFamTable().get(), c.pdm->getFamTable().get());
         EXPECT_EQ(out->getFamTable()->getTopParent().get(), c.pdm->getFamTable()->getTopParent().get());
     }},
    {"a changed cell replaces the family table",
     [] {
         return Case{pndModel(nullptr, nullptr, tableL03({"i1"}, 1.0)), nullptr,
                     pdmModel01(nullptr, nullptr, tableJ03({"i1"}, 2.0))};
     },
     1, nullptr},
    {"nothing different gives a new model and 0",
     [] {
         // All three parts are present and equal, so this row covers the path on which the merge
         // has nothing to do.
         return Case{pndModel(realsK01({{"A", 1}}), depsL03({depL03(4, "a", 3)}), tableL03({"i1"})),
                     pndModel(realsK01({{"A", 1}}), depsL03({depL03(4, "a", 3)}), tableL03({"i1"}))};
     },
     0,
     [](const Case &c, ND_Model_L03 *out) {
         // The model itself is new even when the return value is 0, while its parts are the PND's
         // own objects. A caller may therefore store the result without touching the old model,
         // but both still share their parts.
         EXPECT_NE(out, c.pnd.get());
         EXPECT_EQ(out->getParameters().get(), c.pnd->getParameters().get());
         EXPECT_EQ(out->getDependencies().get(), c.pnd->getDependencies().get());
         EXPECT_EQ(out->getFamTable().get(), c.pnd->getFamTable().get());
         EXPECT_EQ(out->getVerKey().get(), c.pnd->getVerKey().get());
         EXPECT_EQ(out->getDescriptor().get(), c.pnd->getDescriptor().get());
     }},
};

// Runs each row in the same steps: build, dump, merge, check, dump again. The second dump comes
// after the row's own check, so it covers the reads done there too.
TEST(NdPndUpdate, MergesThePdmNdIntoThePndWithoutChangingEither)
{
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Case c = row.make();
        std::string pndBefore = dump(xobjectof(c.pnd.get()));
        // Dumps whichever PDM form the row has set; the same test on pdm picks the overload below.
        std::string pdmBefore = c.pdm.isNull() ? dump(xobjectof(c.pdm01.get())) : dump(xobjectof(c.pdm.get()));
        xrchandle<ND_Model_L03> out;
        int changed = c.pdm.isNull() ? nd_merge_pdm_nd_into_pnd(c.pnd, c.pdm01, &out)
                                     : nd_merge_pdm_nd_into_pnd(c.pnd, c.pdm, &out);
        EXPECT_EQ(changed, row.changed);
        // Has to stop the test, since the row's check dereferences the result. It ends the whole
        // loop, so later rows do not run after such a failure.
        ASSERT_FALSE(out.isNull());
        EXPECT_NE(out.get(), c.pnd.get());
        if (row.check)
            row.check(c, out.get());
        EXPECT_EQ(dump(xobjectof(c.pnd.get())), pndBefore);
        EXPECT_EQ(c.pdm.isNull() ? dump(xobjectof(c.pdm01.get())) : dump(xobjectof(c.pdm.get())), pdmBefore);
    }
}

TEST(NdPndUpdate, NullModelsGiveNothing)
{
    // Starts as a real model, so the checks below show that the merge clears the output instead of
    // leaving it alone.
    xrchandle<ND_Model_L03> out(new ND_Model_L03_i(ndfactory, 0));
    EXPECT_EQ(nd_merge_pdm_nd_into_pnd(nullptr, pndModel(nullptr, nullptr), &out), 0);
    EXPECT_TRUE(out.isNull());
    // The empty handle is spelled with its type because a bare nullptr would not tell the L03 and
    // L01 overloads apart.
    EXPECT_EQ(nd_merge_pdm_nd_into_pnd(pndModel(nullptr, nullptr), xrchandle<ND_Model_L01>(), &out), 0);
    EXPECT_TRUE(out.isNull());
}

// Equality is not symmetric: the tolerance is read from the second value. 1.0 and 1.05 are equal
// with 0.1 on b and differ with 0.1 on a. Two null values are equal, but two values with nothing
// inside are not. A negative tolerance still leaves the small allowance that makes 1.0 and
// 1.0000000005 equal.
TEST(NdPndUpdate, ValueEquality)
{
    struct Row {
        xrchandle<ND_Value_J03> a, b;
        bool equal;
    } rows[] = {
        {nullptr, nullptr, true},
        {valueJ03(realValue(1)), nullptr, false},
        {valueJ03(realValue(1)), valueJ03(stringValue("1")), false},
        {valueJ03(nullptr), valueJ03(nullptr), false},
        {valueJ03(realValue(1.0)), valueJ03(realValue(1.05), 0.1), true},
        {valueJ03(realValue(1.0), 0.1), valueJ03(realValue(1.05)), false},
        {valueJ03(realValue(1.0)), valueJ03(realValue(1.0000000005), -1.0), true},
        {valueJ03(stringValue("x")), valueJ03(stringValue("x")), true},
    };
    for (const Row &r : rows)
        EXPECT_EQ(nd_values_equal(r.a.get(), r.b.get()), r.equal);
}

using ndcachetest::Model;

// For tests that go through a model's cache instead of calling the merge directly. The reports are
// compared as whole strings through take(), which hands back only what came since the last take().
class NdPndUpdateModel : public mdtest::Reports {
protected:
    // The exact text of one report, including the two spaces after the colon and the line end.
    static std::string note(const char *text)
    {
        return std::string("update_pnd_with_pdm_nd:  ") + text + " (ORDER_DEBUG)\n";
    }
};

TEST_F(NdPndUpdateModel, WithoutPndOrPdmNdNothingIsStored)
{
    Model empty;
    EXPECT_EQ(nd_update_pnd_with_pdm_nd(empty.m), 0);
    EXPECT_EQ(take(), note("NO PND"));
    // The failed update must not leave a cache behind on a model that had none.
    EXPECT_EQ(nd_model_cache(empty.m), nullptr);
    EXPECT_EQ(nd_update_pnd_with_pdm_nd(nullptr), 0);
    EXPECT_EQ(take(), note("NO PND"));

    Model onlyPdm;
    nd_cache_l03(onlyPdm.m, pndModel(realsK01({{"A", 1}}), nullptr), nullptr);
    EXPECT_EQ(nd_update_pnd_with_pdm_nd(onlyPdm.m), 0);
    EXPECT_EQ(take(), note("NO PND"));
    // A PDM ND alone is no reason to make a PND: the P slot stays empty.
    EXPECT_TRUE(nd_cached_l03_p(onlyPdm.m).isNull());

    Model onlyPnd;
    xrchandle<ND_Model_L03_P> p(new ND_Model_L03_P_i(pndModel(realsK01({{"A", 1}}), nullptr)));
    nd_cache_l03_p(onlyPnd.m, p);
    EXPECT_EQ(nd_update_pnd_with_pdm_nd(onlyPnd.m), 0);
    EXPECT_EQ(take(), note("NO PDM ND"));
    // Comparing the pointer shows that the stored P was not even replaced by an equal one.
    EXPECT_EQ(nd_cached_l03_p(onlyPnd.m).get(), p.get());
}

TEST_F(NdPndUpdateModel, WithBothPndsTheDIsUpdatedAndThePKept)
{
    Model model;
    // P, D and the PDM ND have different parameter names, so the names in the result tell which
    // PND was the base. A,B,C can only come from D plus the PDM ND; a merge into P would contain
    // "P".
    xrchandle<ND_Model_L03_P> p(new ND_Model_L03_P_i(pndModel(realsK01({{"P", 1}}), nullptr)));
    xrchandle<ND_Model_L03_D> d(new ND_Model_L03_D_i(pndModel(realsK01({{"A", 1}, {"C", 3}}), nullptr)));
    xrchandle<ND_Model_L03> pdm = pndModel(realsK01({{"B", 2}}), nullptr);
    nd_cache_l03_p(model.m, p);
    nd_cache_l03_d(model.m, d);
    nd_cache_l03(model.m, pdm, nullptr);
    // Taken after caching and before the update, so only the update itself can make the later dump
    // differ.
    std::string before = dump(xobjectof(p.get())) + dump(xobjectof(d.get())) + dump(xobjectof(pdm.get()));

    EXPECT_EQ(nd_update_pnd_with_pdm_nd(model.m), 1);
    xrchandle<ND_Model_L03_D> stored = nd_cached_l03_d(model.m);
    ASSERT_FALSE(stored.isNull());
    EXPECT_NE(stored.get(), d.get());
    EXPECT_EQ(paramNames(paramsOf(stored.get()).get()), "A,B,C");
    EXPECT_EQ(stored->getVerKey().get(), d->getVerKey().get());
    EXPECT_EQ(nd_cached_l03_p(model.m).get(), p.get());
    EXPECT_EQ(nd_cached_l03(model.m, nullptr).get(), pdm.get());
    EXPECT_EQ(dump(xobjectof(p.get())) + dump(xobjectof(d.get())) + dump(xobjectof(pdm.get())), before);
    EXPECT_EQ(take(), "");
}

// A return of 0 does not mean that the cache was left alone. A new P object replaces the old one
// and shares its parameter set, so a pointer to the stored P must be fetched again after the
// update.
TEST_F(NdPndUpdateModel, NothingDifferentStillStoresANewP)
{
    Model model;
    xrchandle<ND_Model_L03_P> p(new ND_Model_L03_P_i(pndModel(realsK01({{"A", 1}}), nullptr)));
    nd_cache_l03_p(model.m, p);
    nd_cache_l03(model.m, pndModel(realsK01({{"A", 1}}), nullptr), nullptr);
    EXPECT_EQ(nd_update_pnd_with_pdm_nd(model.m), 0);
    xrchandle<ND_Model_L03_P> stored = nd_cached_l03_p(model.m);
    ASSERT_FALSE(stored.isNull());
    EXPECT_NE(stored.get(), p.get());
    EXPECT_EQ(stored->getParameters().get(), p->getParameters().get());
    // The result goes back into the slot its base came from; no D appears beside the P.
    EXPECT_TRUE(nd_cached_l03_d(model.m).isNull());
    EXPECT_EQ(take(), "");
}

TEST_F(NdPndUpdateModel, TheL01FormServesAnL01OrAJ03PdmNd)
{
    Model l01Model;
    nd_cache_l03_p(l01Model.m, new ND_Model_L03_P_i(pndModel(realsK01({{"A", 1}}), nullptr)));
    nd_cache_l01(l01Model.m, pdmModel01(realsJ03({{"B", 2}}), nullptr), nullptr);
    EXPECT_EQ(nd_update_pnd_with_pdm_nd(l01Model.m), 1);
    EXPECT_EQ(paramNames(paramsOf(nd_cached_l03_p(l01Model.m).get()).get()), "A,B");

    Model j03Model;
    nd_cache_l03_p(j03Model.m, new ND_Model_L03_P_i(pndModel(realsK01({{"A", 1}}), nullptr)));
    // Built through setters, with a table as well as parameters, so that both have to survive the
    // conversion on the way to the PND.
    xrchandle<ND_Model_J03_i> j03(new ND_Model_J03_i(ndfactory, 0));
    j03->setDescriptor(descriptor("box"));
    j03->setParameters(realsJ03({{"A", 1}, {"C", 3}}));
    j03->setFamTable(tableJ03({"i1"}));
    nd_cache_j03(j03Model.m, j03.get(), nullptr);
    std::string before = dump(xobjectof(j03.get()));
    EXPECT_EQ(nd_update_pnd_with_pdm_nd(j03Model.m), 1);
    xrchandle<ND_Model_L03_P> stored = nd_cached_l03_p(j03Model.m);
    EXPECT_EQ(paramNames(paramsOf(stored.get()).get()), "A,C");
    EXPECT_FALSE(stored->getFamTable().isNull());
    // The L01 form serves the merge only: it must not stay in the cache as if the model had come
    // with an L01 ND.
    EXPECT_TRUE(nd_cached_l01(j03Model.m, nullptr).isNull());
    EXPECT_EQ(dump(xobjectof(j03.get())), before);
    EXPECT_EQ(take(), "");
}

} // namespace
