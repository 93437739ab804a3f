/*
** Parameter, simplified-representation and service-interface types: the
** accessors' quirks (unset ints in an integer sequence, the integer access
** table, the J03 representation's optional action fields and member map),
** union labels from 0, containers that answer only to themselves,
** and the base chains of the attribute-less service interfaces.
*/
#include <gtest/gtest.h>

#include "nd/editor/ndeditor.h"
#include "nd/gen/ndall.h"
#include "tests/nd/ndtest.h"

namespace {

// Drives the generated types mostly through their static accessors and runtime descriptors, the
// way generic code sees them, and not through typed getters alone. An object is first reduced to
// its xobject base; an accessor then checks its type and fills an xany, whose kind is tested
// before its content. Descriptors are compared by address, so two types count as equal only when
// they share one descriptor. Type names, labels, optional flags and base chains are read from the
// same descriptors. Lookups that are meant to miss start from a known value, which shows that the
// output is left alone.
TEST(NdParameter, AnUnsetIntegerOfTheInterpolationReadsNull)
{
    xrchandle<ND_InterpArr_K01> codes(ND_InterpArr_K01::create());
    // The second entry is the pattern of an unset integer, -2147483648. Its neighbour -2147483647
    // and the plain -1 are ordinary numbers and must not be mistaken for it, so only index 1 reads
    // null.
    const int32_t stored[] = {3, (int32_t)0x80000000, -1, (int32_t)0x80000001};
    for (int32_t v : stored)
        codes->append(v);
    xobject *o = xobjectof(codes.get());
    ASSERT_EQ(ND_InterpArr_K01::xlength(o), 4);
    for (int32_t i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        xany out;
        ND_InterpArr_K01::xget_item(out, o, i);
        if (stored[i] == (int32_t)0x80000000) {
            EXPECT_TRUE(out.isNull());
        } else {
            ASSERT_EQ(out.kind(), xany::Int);
            EXPECT_EQ(out.toInt(), stored[i]);
        }
    }
}

TEST(NdParameter, TheAccessTableAnswersPresentKeysOnly)
{
    xrchandle<ND_ParameAccessTbl> table(ND_ParameAccessTbl::create());
    table->set("full", 2);
    // A stored 0 must be reported as found with value 0, which keeps it apart from a missing key.
    table->set("none", 0);
    xobject *o = xobjectof(table.get());
    const struct {
        const char *key;
        bool found;
        int32_t value;
    } rows[] = {{"full", true, 2}, {"none", true, 0}, {"absent", false, 0}, {"", false, 0}, {"FULL", false, 0}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.key);
        xany out;
        // Filled beforehand so that a miss can be seen to leave the output untouched: "absent"
        // returns false and 77 is still there. The row "FULL" shows that keys are case-sensitive.
        out = (int32_t)77;
        EXPECT_EQ(ND_ParameAccessTbl::xget_value(o, row.key, out), row.found);
        ASSERT_EQ(out.kind(), xany::Int);
        EXPECT_EQ(out.toInt(), row.found ? row.value : 77);
    }
    EXPECT_EQ(ND_ParameAccessTbl::rtti()->valueType(), xrttibasic::get_int());
}

TEST(NdParameter, FunctionDefinitionLabelsStartAtZero)
{
    xrttiunion *u = ND_FuncDef_K01::rtti();
    ASSERT_EQ(u->caseCount(), 2);
    EXPECT_EQ(u->labelAt(0), 0);
    EXPECT_STREQ(u->caseAt(0)->nameText(), "TableFuncDef");
    EXPECT_EQ(u->labelAt(1), 1);
    EXPECT_STREQ(u->caseAt(1)->nameText(), "RelFuncDef");
    // The labels next to the valid range 0 to 1, and the unset integer, select no case. With false
    // as second argument the lookup answers null for them.
    for (int32_t label : {-1, 2, (int32_t)0x80000000})
        EXPECT_EQ(u->caseFor(label, false), nullptr) << label;
    // Setting a case writes its label; the other case keeps its handle.
    xrchandle<ND_FuncDef_K01_i> def(ND_FuncDef_K01_i::factory(0));
    xrchandle<ND_RelFuncDef_K01> rel(ND_RelFuncDef_K01_i::factory(0));
    def->setRelFuncDef(rel);
    EXPECT_EQ(def->getDiscr(), 1);
    def->setTableFuncDef(ND_TableFuncDef_K01_i::factory(0));
    EXPECT_EQ(def->getDiscr(), 0);
    EXPECT_EQ(def->getRelFuncDef().get(), rel.get());
}

TEST(NdParameter, NamesAreSetThroughTheInterfaceFromCharacterStrings)
{
    xrchandle<ND_RelParSet_K01_i> set(ND_RelParSet_K01_i::factory(0));
    // The calls go through the interface pointer, so the setters that take character strings must
    // be reachable there and not only on the implementation class.
    ND_RelParSet_K01 *relations = set.get();
    relations->setName("masses");
    EXPECT_STREQ((const char *)relations->getName(), "masses");
    xrchandle<ND_ParamTableNamedRow_K01_i> named(ND_ParamTableNamedRow_K01_i::factory(0));
    ND_ParamTableNamedRow_K01 *row = named.get();
    xrchandle<ND_ParamTableRow_K01> cells(ND_ParamTableRow_K01::create());
    row->setName("first");
    row->setRow(cells);
    EXPECT_STREQ((const char *)row->getName(), "first");
    EXPECT_EQ(row->getRow().get(), cells.get());
    // One reference is the local handle, the other the row's member; the cells are shared and not
    // copied.
    EXPECT_EQ(ndtest::count(cells.get()), 2);
}

TEST(NdParameter, SharedAttributeNamesKeepTheirOwnTypes)
{
    // Rules of a reference-only state and of a representation are different
    // sequences: one type's accessor refuses the other type's object.
    xrchandle<ND_SimpRep_L01_i> rep(ND_SimpRep_L01_i::factory(0));
    // The call is expected to throw, and the helper hands back the exception. If nothing is thrown
    // the handle is null and the assertion below stops the test before it is used.
    auto e = testThrown<jixXTypeMismatch>([&] {
        xany out;
        ND_RefOnlyState_L01::xget_Rules(out, xobjectof(rep.get()));
    });
    ASSERT_FALSE(e.isNull());
    // The exception names the type that the accessor wanted, not the type of the object it was
    // given.
    EXPECT_STREQ((const char *)e->getTypeName(), "nd_refonly_state_l01::RefOnlyState_L01");
    EXPECT_NE(ND_RefOnlyState_L01::rtti()->find("Rules", false)->type(),
              ND_SimpRep_L01::rtti()->find("Rules", false)->type());
    // Every definition shares the J03 access table's descriptor.
    for (xrttistruct *def : {ND_ParameterDef_J03::rtti(), ND_ParameterDef_K01::rtti(), ND_ParameterDef_L03::rtti()})
        EXPECT_EQ(def->find("AccessTbl", false)->type(), ND_ParameAccessTbl::rtti()) << def->nameText();
}

TEST(NdParameter, AContainerAnswersOnlyItsOwnTypeAndObject)
{
    xrchandle<ND_ParamArray_K01> params(ND_ParamArray_K01::create());
    // Neither the J03 array type nor the array's own element type is accepted. Apart from its own
    // descriptor, the general object descriptor is the one that answers here.
    EXPECT_EQ(params->xcast(ND_ParamArray::rtti()), nullptr);
    EXPECT_EQ(params->xcast(ND_Parameter_K01::rtti()), nullptr);
    EXPECT_EQ(params->xcast(ND_ParamArray_K01::rtti()), params.get());
    EXPECT_EQ(params->xcast(xrttiobject::get_object()), xobjectof(params.get()));
}

/* Base chain of a descriptor, nearest first, by registry name. */
std::vector<std::string> baseNames(xrttiobject *t)
{
    std::vector<std::string> out;
    // Follows only the first base at each step and leaves out the starting type itself. A type
    // without bases gives an empty list, and a second base would not appear.
    while (t->baseCount() > 0) {
        t = t->baseAt(0);
        out.push_back(t->nameText());
    }
    return out;
}

TEST(NdServiceInterface, BaseChainsEndAtTheOldestVersionOrObject)
{
    // An empty list means that the type has no base at all, which is different from {"object"},
    // where the general object type is an explicit base. The L03 adapter, for example, passes
    // through L01, K03 and K01 before it ends at J03.
    const struct {
        const char *name;
        std::vector<std::string> bases;
    } rows[] = {
        {"rta_l03::RunTimeAdapter_L03",
         {"rta_l01::RunTimeAdapter_L01", "rta_k03::RunTimeAdapter_K03", "rta_k01::RunTimeAdapter_K01",
          "rta_j03::RunTimeAdapter_J03"}},
        {"rta_l03::ModelChange_L03", {}},
        {"rta_l01::FullModelName", {}},
        {"modstsintf_k03::ModifyStatusInfo_K03", {"object"}},
        {"modstsintf_k03::ModelStampStatus_K03", {"modstsintf_k01::ModelStampStatus_K01"}},
        {"modstsintf_k01::ModelStampVers_K01", {}},
        {"nd_editor_l03::ModelEditor_L03", {"nd_editor_l01::ModelEditor_L01", "nd_editor_j03::ModelEditor_J03"}},
        {"nd_editor_l03::Storage_L03", {"nd_editor_l01::Storage_L01", "nd_editor_j03::Storage_J03"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        xrttistruct *t = xrttistruct::tryNarrow(xrtti::lookup(row.name));
        // Stops the whole test when the name does not lead to a struct descriptor, because the
        // lines below follow the pointer.
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->attrCount(), 0);
        EXPECT_EQ(baseNames(t), row.bases);
    }
    // The loop compares names only. These two lines tie the chain to the descriptors that the C++
    // classes return.
    EXPECT_EQ(ND_ModifyStatusInfo_K03::rtti()->baseAt(0), xrttiobject::get_object());
    EXPECT_EQ(ND_RunTimeAdapter_L03::rtti()->baseAt(0), ND_RunTimeAdapter_L01::rtti());
}

TEST(NdServiceInterface, AnEditorCastsAlongItsChainOnly)
{
    xrchandle<ND_ModelEditor_L03_i> editor(new ND_ModelEditor_L03_i(0));
    xobject *o = xobjectof(editor.get());
    EXPECT_EQ(o->xgettype(), ND_ModelEditor_L03::rtti());
    // The static_cast gives the address of that base part within the object, and the runtime cast
    // must return the same address, since callers use the result as a pointer to that interface.
    EXPECT_EQ(o->xcast(ND_ModelEditor_J03::rtti()), static_cast<ND_ModelEditor_J03 *>(editor.get()));
    EXPECT_EQ(o->xcast(ND_ModelEditor_L01::rtti()), static_cast<ND_ModelEditor_L01 *>(editor.get()));
    EXPECT_EQ(o->xcast(ND_Storage_J03::rtti()), nullptr);
    EXPECT_EQ(o->xcast(xrttiobject::get_object()), o);
    EXPECT_EQ(ND_ModelEditor_J03::narrowOrNull(o), static_cast<ND_ModelEditor_J03 *>(editor.get()));
    EXPECT_EQ(ND_Storage_L03::narrowOrNull(o), nullptr);
    // The narrow call throws for a foreign type where narrowOrNull above returns null, so the
    // choice between them decides how a mismatch reaches the caller.
    auto e = testThrown<jixXTypeMismatch>([&] { ND_Storage_L01::narrow(o); });
    ASSERT_FALSE(e.isNull());
    EXPECT_STREQ((const char *)e->getTypeName(), "nd_editor_l01::Storage_L01");
}

} // namespace

namespace {

TEST(NdSimpRepJ03, UnsetOptionalActionFieldsReadNull)
{
    xrchandle<ND_SimpRepAction_J03_i> unset(ND_SimpRepAction_J03_i::factory(0));
    // The three numbers differ, so reading 2 from Rep shows that the second argument was stored
    // there and not a neighbour.
    xrchandle<ND_SimpRepAction_J03_i> set(new ND_SimpRepAction_J03_i(4, 2, 1));
    xany out;
    ND_SimpRepAction_J03::xget_Rep(out, xobjectof(unset.get()));
    EXPECT_TRUE(out.isNull());
    ND_SimpRepAction_J03::xget_Status(out, xobjectof(unset.get()));
    EXPECT_TRUE(out.isNull());
    ND_SimpRepAction_J03::xget_Rep(out, xobjectof(set.get()));
    ASSERT_EQ(out.kind(), xany::Int);
    EXPECT_EQ(out.toInt(), 2);
    ND_SimpRepAction_J03::xget_Status(out, xobjectof(set.get()));
    // The status was given as the integer 1 but must be delivered as a boolean, so the kind is
    // what matters here.
    EXPECT_EQ(out.kind(), xany::Bool);

    xrttistruct *action = ND_SimpRepAction_J03::rtti();
    EXPECT_FALSE(action->find("Type", false)->optional());
    EXPECT_TRUE(action->find("Rep", false)->optional());
    EXPECT_TRUE(action->find("Status", false)->optional());
}

TEST(NdSimpRepJ03, TheMemberMapFindsPresentKeysOnly)
{
    xrchandle<ND_MemberDict> map(ND_MemberDict::create());
    xrchandle<ND_Member_J03> member(ND_Member_J03_i::factory(0));
    // The map takes its own reference to the member under a text key. The lookups below differ
    // from it in the last character only, "7/2" against "7/3".
    map->set("7/2", member);
    xobject *o = xobjectof(map.get());

    xany out;
    ASSERT_TRUE(ND_MemberDict::xget_value(o, "7/2", out));
    ASSERT_EQ(out.kind(), xany::Object);
    EXPECT_EQ(out.toObject(), xobjectof(member.get()));

    // Overwrites the member found before, so that a miss which cleared or replaced the output
    // would be noticed.
    out = (int32_t)77;
    EXPECT_FALSE(ND_MemberDict::xget_value(o, "7/3", out));
    ASSERT_EQ(out.kind(), xany::Int);
    EXPECT_EQ(out.toInt(), 77);

    EXPECT_EQ(ND_SimpRepRuleArray::rtti()->elemType(), ND_SimpRepRule_J03::rtti());
}

} // namespace
