/*
** ND records against hand-written golden documents: each graph is built
** here, written through the pooled serializer and compared byte for byte
** with its golden; the golden parses with xmllint and ElementTree into the
** same tree as the output, and reads back into a graph equal to the built
** one through the descriptors.
*/
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "jix/jixsoap/jixsoapsrc/jixsoaprtti.h"
#include "jix/jixstd/services/xnamedcont.h"
#include "nd/gen/nd_application_j03.h"
#include "nd/gen/nd_parameter_k01.h"
#include "nd/gen/nd_value_j03.h"
#include "nd/gen/nd_value_k01.h"
#include "nd/gen/nd_value_l03.h"
#include "nd/gen/nd_value_restr_k01.h"
#include "nd/gen/nd_value_restr_l03.h"
#include "nd/gen/ndmoddeps_j03.h"
#include "nd/gen/ndmoddeps_l01.h"
#include "nd/gen/ndmoddeps_l03.h"
#include "nd/gen/ndmodel_l03.h"
#include "nd/gen/ndpobject_j01.h"
#include "nd/gen/pdmtrail_kvb_l03.h"
#include "nd/gen/pdmtrail_l03.h"
#include "nd/gen/pdmtrail_vyre_l03.h"
#include "tests/nd/ndbindtest.h"

namespace {

using ndbindtest::obj;

// Returns a bare pointer; the callers pass it on to a setter, a container or obj().
template <class C> C *make() { return C::factory(0); }

/* A new object with one attribute (or union case) set. */
template <class C, class M, class V> C *made(M setter, const V &value)
{
    // V is deduced from the argument, so the caller must pass a value the setter accepts as it is.
    // That is why strings and relations come in as an explicit xstring or xrchandle.
    C *o = make<C>();
    (o->*setter)(value);
    return o;
}

/* The keys of a dictionary in slot order: the order the writer gives them. */
template <class D> std::vector<std::string> slotOrder(D *d)
{
    // Slots for which getKeyAt returns false are passed over, so the result can be shorter than
    // slotCount().
    std::vector<std::string> keys;
    for (int32_t i = 0; i < d->slotCount(); i++) {
        xstring key;
        if (d->getKeyAt(i, &key))
            keys.emplace_back(xstrview(key));
    }
    return keys;
}

/* ---- The J01 model and the L03 dependency ---- */

ND_ModelDescriptor_J01_i *descriptorJ01(const char *name, const char *library, const char *subType)
{
    // A nullptr library or subType is a case of its own beside "": the bracket descriptor has the
    // library "" and a null subType, the bolt descriptor a library and the subType "".
    ND_ModelDescriptor_J01_i *d = make<ND_ModelDescriptor_J01_i>();
    d->setName(name);
    d->setLibraryName(xstring(library));
    d->setType("part");
    d->setSubType(xstring(subType));
    return d;
}

// The flags come as VyrE, DB, system. The building constructor used in builtModelJ01 takes the
// system flag first, so the same parameter has its 1 in another place there.
ND_Parameter_J01_i *parameterJ01(const char *name, ND_ParamValue_J01_i *value, unsigned char readOnlyInVyrE,
                                 unsigned char readOnlyInDB, unsigned char system)
{
    ND_Parameter_J01_i *p = make<ND_Parameter_J01_i>();
    p->setName(name);
    p->setValue(value);
    p->setIsReadOnlyInVyrE(readOnlyInVyrE);
    p->setIsReadOnlyInDB(readOnlyInDB);
    p->setIsSystemParameter(system);
    return p;
}

/* A family-table relationship whose instance model has the given table. */
ND_GenericInstanceRelationship_J01_i *relationship(const char *name, const char *stored, int32_t revNum,
                                                   ND_ModelFamilyTable_J01_i *table)
{
    // The instance's descriptor is named after stored, not after name, so the two strings can be
    // told apart in the output. A null table ends the nesting.
    ND_Model_J01_i *instance = make<ND_Model_J01_i>();
    instance->setDescriptor(descriptorJ01(stored, nullptr, nullptr));
    instance->setFamilyTable(table);
    instance->setRevNum(revNum);
    ND_GenericInstanceRelationship_J01_i *r = make<ND_GenericInstanceRelationship_J01_i>();
    r->setInstanceName(name);
    r->setInstanceNameAsStored(stored);
    r->setInstance(instance);
    return r;
}

// Wraps a single relationship, which is enough for one level of nesting; a deeper table is made by
// passing a relationship whose instance has its own table.
ND_ModelFamilyTable_J01_i *familyTable(ND_GenericInstanceRelationship_J01_i *only)
{
    ND_InstanceRelationshipSet *rels = ND_InstanceRelationshipSet::create();
    rels->append(only);
    ND_ModelFamilyTable_J01_i *t = make<ND_ModelFamilyTable_J01_i>();
    t->setInstanceRels(rels);
    return t;
}

// One parameter for each of four value setters: double, bool, string and int. The string contains
// & and angle brackets, so the writer has to escape it.
ND_ParameterDict *parameterDict()
{
    ND_ParamValue_J01_i *length = make<ND_ParamValue_J01_i>();
    length->setDoubleValue(12.5);
    ND_ParamValue_J01_i *visible = make<ND_ParamValue_J01_i>();
    visible->setBoolValue(1);
    ND_ParamValue_J01_i *material = make<ND_ParamValue_J01_i>();
    material->setStringValue("steel & <alloy>");
    ND_ParamValue_J01_i *count = make<ND_ParamValue_J01_i>();
    count->setIntValue(4);
    ND_ParameterDict *d = ND_ParameterDict::create();
    // At most one flag is set per parameter, and a different one for VISIBLE, MATERIAL and COUNT.
    // Two flags swapped anywhere on the way to the document would therefore change the output.
    d->set("LENGTH", parameterJ01("LENGTH", length, 0, 0, 0));
    d->set("VISIBLE", parameterJ01("VISIBLE", visible, 0, 0, 1));
    d->set("MATERIAL", parameterJ01("MATERIAL", material, 1, 0, 0));
    d->set("COUNT", parameterJ01("COUNT", count, 0, 1, 0));
    return d;
}

// Built from the leaves up. Its values have to stay in step with builtModelJ01, because both
// graphs are compared with the golden nd-pobject: a change here needs the same change there and in
// the golden.
ND_Model_J01_i *modelJ01()
{
    ND_ModelParameters_J01_i *params = make<ND_ModelParameters_J01_i>();
    params->setParameters(parameterDict());

    ND_Dependency_J01_i *dep = make<ND_Dependency_J01_i>();
    dep->setToModelDescriptor(descriptorJ01("bolt", "std", ""));
    dep->setToModelNameAsStored("bolt.prt");
    dep->setComponentId(7);
    dep->setComponentName("bolt-1");
    dep->setDepType(0x8000);
    dep->setCount(2);
    dep->setReason("placed");
    ND_DependencySet *deps = ND_DependencySet::create();
    deps->append(dep);
    ND_ModelDependencies_J01_i *dependencies = make<ND_ModelDependencies_J01_i>();
    dependencies->setDependencies(deps);

    ND_Model_J01_i *m = make<ND_Model_J01_i>();
    m->setDescriptor(descriptorJ01("bracket", "", nullptr));
    m->setParameters(params);
    m->setDependencies(dependencies);
    // Two levels: the table of the model holds BRACKET_A, whose instance has a table with
    // BRACKET_A1, whose instance has a null table.
    m->setFamilyTable(familyTable(
        relationship("BRACKET_A", "bracket_a", 2, familyTable(relationship("BRACKET_A1", "bracket_a1", 1, nullptr)))));
    m->setRevNum(3);
    return m;
}

/* The same model as the extraction builds it: building constructors, default
** holders and their filling operations; the relationships member-wise, since
** their names differ from their instances' descriptor names. */
ND_ModelFamilyTable_J01_i *builtTable(const char *name, const char *stored, int32_t revNum,
                                      ND_ModelFamilyTable_J01_i *inner)
{
    // The constructor takes name, type, subType, library, while descriptorJ01 takes name, library,
    // subType. Here subType and library are both null, as in relationship().
    ND_Model_J01_i *instance = new ND_Model_J01_i(new ND_ModelDescriptor_J01_i(stored, "part", nullptr, xstring()),
                                                  revNum, nullptr, nullptr, inner);
    ND_ModelFamilyTable_J01_i *t = new ND_ModelFamilyTable_J01_i();
    t->addInstanceRelationship(new ND_GenericInstanceRelationship_J01_i(name, stored, instance));
    return t;
}

// Must yield the graph of modelJ01 by the other route. The holders are default-constructed and
// then filled by addParameter, addDependency and addInstanceRelationship, without a dictionary or
// set being made here.
ND_Model_J01_i *builtModelJ01()
{
    ND_ModelParameters_J01_i *params = new ND_ModelParameters_J01_i();
    // The last three arguments are system, read-only in VyrE, read-only in DB. VISIBLE is 1, 0, 0
    // here and 0, 0, 1 in parameterDict, and both mean a system parameter.
    params->addParameter(new ND_Parameter_J01_i("LENGTH", new ND_ParamValue_J01_i(12.5), 0, 0, 0));
    params->addParameter(new ND_Parameter_J01_i("VISIBLE", new ND_ParamValue_J01_i(true), 1, 0, 0));
    params->addParameter(new ND_Parameter_J01_i("MATERIAL", new ND_ParamValue_J01_i("steel & <alloy>"), 0, 1, 0));
    params->addParameter(new ND_Parameter_J01_i("COUNT", new ND_ParamValue_J01_i(4), 0, 0, 1));

    ND_ModelDependencies_J01_i *dependencies = new ND_ModelDependencies_J01_i();
    // After the descriptor and the dependency type come reason, count, component id, component
    // name and stored name: the 2 is the count and the 7 the component id, as set one by one in
    // modelJ01.
    dependencies->addDependency(new ND_Dependency_J01_i(new ND_ModelDescriptor_J01_i("bolt", "part", "", "std"), 0x8000,
                                                        "placed", 2, 7, "bolt-1", "bolt.prt", xstring(), nullptr));
    // Descriptor arguments again in constructor order: the null is the subType and the "" the
    // library, the same pair that descriptorJ01("bracket", "", nullptr) sets.
    return new ND_Model_J01_i(
        new ND_ModelDescriptor_J01_i("bracket", "part", nullptr, ""), 3, params, dependencies,
        builtTable("BRACKET_A", "bracket_a", 2, builtTable("BRACKET_A1", "bracket_a1", 1, nullptr)));
}

// Unlike the J01 helper this one sets a revision number and no subType.
ND_ModelDescriptor_J03_i *descriptorJ03(const char *name, const char *library, int32_t revNum)
{
    ND_ModelDescriptor_J03_i *d = make<ND_ModelDescriptor_J03_i>();
    d->setName(name);
    d->setLibraryName(xstring(library));
    d->setType("part");
    d->setRevNum(revNum);
    return d;
}

// Both nd-pobject tests append this record after their model, so a change here alters the second
// half of that golden for both.
ND_Dependency_L03_i *dependencyL03()
{
    // Row by row, three values to a row: setter E_rc takes matrix[3 * r + c]. E_31, for example,
    // is entry 10 and gets -2. The last row mixes a fraction, a negative number and 0.1, which has
    // no exact binary form.
    const double matrix[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 10.5, -2, 0.1};
    ND_CompMatrix_i *m = make<ND_CompMatrix_i>();
    // The order of the setters must match the order of the values, since the loop pairs them by
    // index alone.
    void (ND_CompMatrix_i::*const setters[12])(double) = {
        &ND_CompMatrix_i::setE_00, &ND_CompMatrix_i::setE_01, &ND_CompMatrix_i::setE_02, &ND_CompMatrix_i::setE_10,
        &ND_CompMatrix_i::setE_11, &ND_CompMatrix_i::setE_12, &ND_CompMatrix_i::setE_20, &ND_CompMatrix_i::setE_21,
        &ND_CompMatrix_i::setE_22, &ND_CompMatrix_i::setE_30, &ND_CompMatrix_i::setE_31, &ND_CompMatrix_i::setE_32};
    for (int i = 0; i < 12; i++)
        (m->*setters[i])(matrix[i]);
    ND_Component_J03_i *c = make<ND_Component_J03_i>();
    c->setId(11);
    c->setNumber(1);
    c->setRevNum(2);
    c->setName("bolt-1");
    c->setMatrix(m);
    c->setChanged(0);
    // A negative index, so the sign has to survive the writing and reading.
    c->setLayerIdx(-1);

    xintsequence *indirect = xintsequence_new();
    indirect->append(3);
    indirect->append(5);

    ND_CompInstrReplWith_L01_i *with = make<ND_CompInstrReplWith_L01_i>();
    // Angle brackets in an attribute value that sits three objects deep, inside the instruction
    // and its replacement.
    with->setmodel("bolt<M8>");
    ND_CompInstrReplace_L01_i *replace = make<ND_CompInstrReplace_L01_i>();
    replace->setByFamTab(with);
    ND_CompInstruction_L01_i *instruction = make<ND_CompInstruction_L01_i>();
    instruction->setReplace(replace);

    ND_ParamSet_K01_i *paramsK01 = make<ND_ParamSet_K01_i>();
    // An empty array, not a missing one: the attribute is set, so the document has to show a
    // container without elements.
    paramsK01->setParameters(ND_ParamArray_K01::create());

    ND_Dependency_L03_i *d = make<ND_Dependency_L03_i>();
    d->setToModelDescriptor(descriptorJ03("bolt", "std", 2));
    d->setToModelNameAsStored("bolt.prt");
    d->setToLibraryNameAsStored("std.lib");
    d->setDepType(0x20);
    // Set to the empty string, which is not the same as leaving the attribute null.
    d->setReason("");
    d->setFlags(0);
    d->setCompCount(1);
    d->setComponent(c);
    d->setIndirectMember(indirect);
    d->setCompInstruction(instruction);
    d->setParameters_K01(paramsK01);
    return d;
}

/* ---- The L03 model ---- */

ND_Value_K01_i *valueK01(ND_SimpleValue_J03_i *simple, double epsilon)
{
    // Callers without an epsilon pass XREAL_NULL, the null value of a real, not 0.
    ND_Value_K01_i *v = make<ND_Value_K01_i>();
    v->setValue(simple);
    v->setDoubleEpsilon(epsilon);
    return v;
}

ND_SimpleValue_J03_i *integerJ03(int32_t i) { return made<ND_SimpleValue_J03_i>(&ND_SimpleValue_J03_i::setInteger, i); }

// The parameter is a double, so realJ03(10) still picks the real case of the union; integerJ03(10)
// would pick the integer case and give another document.
ND_SimpleValue_J03_i *realJ03(double r) { return made<ND_SimpleValue_J03_i>(&ND_SimpleValue_J03_i::setReal, r); }

// Sets the plain attributes. Cells, comments and children stay unset, and the caller adds those it
// needs.
ND_Instance_L03_i *instance(const char *name, const char *stored, unsigned char locked, int32_t status)
{
    ND_Instance_L03_i *i = make<ND_Instance_L03_i>();
    i->setName(name);
    i->setAsStoredName(stored);
    i->setIsLocked(locked);
    i->setIsExtLocked(0);
    i->setVerifyStatus(status);
    return i;
}

// The two reference parameters hand the inner dictionaries back to the test, which checks their
// slot order. They are bare pointers into the graph, so the caller has to keep the returned model
// while it uses them.
ND_Model_L03_i *modelL03(ND_ValueDict_K01 *&cellValues, xstringdictionary *&cellComments)
{
    cellValues = ND_ValueDict_K01::create();
    // THICK goes in first, yet the test expects HOLES first: the writer follows the slots, not the
    // order of insertion.
    cellValues->set("THICK", valueK01(realJ03(10), XREAL_NULL));
    cellValues->set("HOLES", valueK01(integerJ03(4), 0.5));
    cellComments = xstringdictionary_new();
    cellComments->set("THICK", xstring("nominal"));
    // An empty comment beside a filled one, so the dictionary carries a value of length zero.
    cellComments->set("HOLES", xstring(""));

    ND_Instance_L03_i *child = instance("PLATE_10", "plate_10", 1, 0);
    child->setCellValues(cellValues);
    child->setCellComments(cellComments);
    // The child gets an empty sequence of children, while the top instance gets no cell values or
    // comments at all. Empty and unset containers thus both occur in one tree.
    child->setChildren(ND_InstanceSeq_L03::create());
    ND_InstanceSeq_L03 *children = ND_InstanceSeq_L03::create();
    children->append(child);
    ND_Instance_L03_i *top = instance("PLATE", "plate", 0, 1);
    top->setChildren(children);
    ND_FamilyTable_L03_i *table = make<ND_FamilyTable_L03_i>();
    table->setTopParent(top);

    // The numbers are fixed rather than taken from the clock or the host, since the output is
    // compared byte for byte. The host id is negative to cover the sign.
    ND_UobjId_L03_i *key = make<ND_UobjId_L03_i>();
    key->settime(1765700000);
    key->setrandom_num(42);
    key->sethostid(-1);

    ND_Model_L03_i *m = make<ND_Model_L03_i>();
    m->setDescriptor(descriptorJ03("plate", nullptr, 4));
    m->setVerified(1);
    m->setFamTable(table);
    m->setVerKey(key);
    return m;
}

/* ---- The function definition and the structural relation ---- */

ND_Application_J03_i *application(int32_t name)
{
    return made<ND_Application_J03_i>(&ND_Application_J03_i::setName, name);
}

// A null dbName is allowed and is used for the argument X, while the local T has one. The
// description, default and access table are left to the caller.
ND_ParameterDef_K01_i *definitionK01(const char *name, const char *dbName, int32_t valueType, int32_t owner,
                                     unsigned char changed)
{
    ND_ParameterDef_K01_i *d = make<ND_ParameterDef_K01_i>();
    d->setVyrEName(name);
    d->setDBName(xstring(dbName));
    d->setValueType(valueType);
    d->setDefinitOwner(application(owner));
    d->setIsSystemParameter(0);
    d->setIsChanged(changed);
    return d;
}

// The cell's value has a null epsilon, and its restriction stays unset unless the caller adds one.
ND_ParamTableCell_K01_i *cell(ND_SimpleValue_J03_i *value)
{
    ND_ParamTableCell_K01_i *c = make<ND_ParamTableCell_K01_i>();
    c->setValue(valueK01(value, XREAL_NULL));
    return c;
}

ND_NameList_K01 *names(std::initializer_list<const char *> list)
{
    ND_NameList_K01 *n = ND_NameList_K01::create();
    for (const char *s : list)
        n->append(xstring(s));
    return n;
}

// Hands the access table back through the reference so that the test can check its slot order.
// Like the dictionaries of modelL03 it belongs to the graph and is to be used only while the
// returned object is held.
ND_ParamFuncDef_K01_i *paramFuncDef(ND_ParameAccessTbl *&access)
{
    ND_ParameterDef_K01_i *argument = definitionK01("X", nullptr, 2, 1, 0);
    argument->setDescription("width");
    ND_ParamDefArr_K01 *arguments = ND_ParamDefArr_K01::create();
    arguments->append(argument);

    // The rows differ in length, two cells and then one, so a reader that took the width from the
    // head or from the first row would fail on the second.
    ND_ParamTableRow_K01 *row0 = ND_ParamTableRow_K01::create();
    row0->append(cell(integerJ03(1)));
    row0->append(cell(realJ03(0.5)));
    // Uses the table case, a list of names, and goes on the single cell of the second row; the
    // cells of the first row have no restriction.
    ND_ValueRestriction_K01_i *table = make<ND_ValueRestriction_K01_i>();
    table->setTable(names({"lo", "hi"}));
    ND_ParamTableCell_K01_i *restricted = cell(integerJ03(2));
    restricted->setRestriction(table);
    ND_ParamTableRow_K01 *row1 = ND_ParamTableRow_K01::create();
    row1->append(restricted);
    ND_ParamTableRows_K01 *rows = ND_ParamTableRows_K01::create();
    rows->append(row0);
    rows->append(row1);

    ND_InterpArr_K01 *interpolation = ND_InterpArr_K01::create();
    interpolation->append(0);
    interpolation->append(1);

    access = ND_ParameAccessTbl::create();
    // Inserted as write, read; the slots give read, write, which is what the golden has to follow.
    access->set("write", 0);
    access->set("read", 1);
    // The counterpart of the argument X: it has a database name, is marked as changed, and carries
    // a default with an epsilon as well as an access table.
    ND_ParameterDef_K01_i *local = definitionK01("T", "t", 3, 2, 1);
    local->setDefault(valueK01(realJ03(0.25), 0.125));
    local->setAccessTbl(access);
    ND_ParamDefArr_K01 *locals = ND_ParamDefArr_K01::create();
    locals->append(local);

    ND_TableFuncDef_K01_i *tf = make<ND_TableFuncDef_K01_i>();
    tf->setHead(names({"X", "Y"}));
    tf->setRows(rows);
    tf->setInterpolation(interpolation);
    tf->setLocals(locals);
    // The table function is one case of the definition, so it is wrapped in a FuncDef before the
    // parameter function can take it.
    ND_FuncDef_K01_i *def = make<ND_FuncDef_K01_i>();
    def->setTableFuncDef(tf);

    ND_ParamFuncDef_K01_i *f = make<ND_ParamFuncDef_K01_i>();
    f->setArguments(arguments);
    f->setFunction("lookup");
    f->setDefinition(def);
    return f;
}

// The explicit handle matches the type that setRelation takes; made() would otherwise deduce the
// implementation pointer and pass that on.
ND_RelOperand_L03_i *operand(ND_StructRelation_L03_i *relation)
{
    return made<ND_RelOperand_L03_i>(&ND_RelOperand_L03_i::setRelation, xrchandle<ND_StructRelation_L03>(relation));
}

/* BinOper(2, UnOper(1, Reference "d1"), Literal 2.5): three levels. */
ND_StructRelation_L03_i *structRelation()
{
    // Built from the innermost node outwards, as each operand needs its relation ready. Every
    // relation here has one case set: reference, unary, literal or binary.
    ND_StructRelation_L03_i *reference =
        made<ND_StructRelation_L03_i>(&ND_StructRelation_L03_i::setReference, xstring("d1"));
    ND_SR_UnOperation_L03_i *un = make<ND_SR_UnOperation_L03_i>();
    un->setOperation(1);
    un->setOperand(operand(reference));
    ND_StructRelation_L03_i *unary =
        made<ND_StructRelation_L03_i>(&ND_StructRelation_L03_i::setUnOper, xrchandle<ND_SR_UnOperation_L03>(un));

    ND_SimpleValue_L03_i *real = make<ND_SimpleValue_L03_i>();
    real->setReal(2.5);
    ND_Value_L03_i *value = make<ND_Value_L03_i>();
    value->setValue(real);
    // The literal is itself nested: the relation holds a Value, which holds a SimpleValue, whose
    // real case is 2.5.
    ND_StructRelation_L03_i *literal = make<ND_StructRelation_L03_i>();
    literal->setLiteral(value);

    ND_SR_BinOperation_L03_i *bin = make<ND_SR_BinOperation_L03_i>();
    bin->setOperation(2);
    bin->setOperand1(operand(unary));
    bin->setOperand2(operand(literal));
    ND_StructRelation_L03_i *top = make<ND_StructRelation_L03_i>();
    top->setBinOper(bin);
    return top;
}

/* ---- The trail ---- */

ND_PDMTrail_L03_i *trail(ND_SimpleValueDict_L03 *&values)
{
    // Three records of different classes go into one list declared for the base, so the written
    // type has to come from each object and not from the list. The values dictionary goes back to
    // the test for its slot check.
    ND_PDMTRecord_L03_i *base = make<ND_PDMTRecord_L03_i>();
    base->setApplicationId(application(1));
    base->setApplicationInstanceId(100);
    base->setTime(1700000000);
    base->setRevString("A.1");

    // Sets the four base attributes again and then its own four, so the output shows where the
    // derived fields stand relative to the inherited ones.
    ND_PDMTRecord_VyrE_L03_i *user = make<ND_PDMTRecord_VyrE_L03_i>();
    user->setApplicationId(application(2));
    user->setApplicationInstanceId(101);
    user->setTime(1700000600);
    user->setRevString("A.2");
    user->setUserName("jdoe");
    user->setComment("saved & \"checked\"");
    user->setAction(3);
    user->setStoredInKLX(1);

    ND_SimpleValue_L03_i *size = make<ND_SimpleValue_L03_i>();
    size->setInteger(8);
    ND_SimpleValue_L03_i *note = make<ND_SimpleValue_L03_i>();
    note->setString("blue");
    ND_ParamLabel_L03_i *tag = make<ND_ParamLabel_L03_i>();
    tag->setLabel("home");
    ND_Link_L03_i *link = make<ND_Link_L03_i>();
    link->setTag(tag);
    // The & in the query has to be escaped in the document and restored on reading.
    link->setURL("http://example.invalid/a?b=1&c=2");
    ND_SimpleValue_L03_i *linked = make<ND_SimpleValue_L03_i>();
    linked->setLink(link);
    values = ND_SimpleValueDict_L03::create();
    // Inserted as link, note, size. The slots hold them the other way round, size, note, link, so
    // this dictionary is neither in insertion order nor sorted.
    values->set("link", linked);
    values->set("note", note);
    values->set("size", size);

    // Application id and revision string stay unset here, so the inherited attributes are also
    // seen as nulls.
    ND_PDMTRecord_Kvb_L03_i *kvb = make<ND_PDMTRecord_Kvb_L03_i>();
    kvb->setApplicationInstanceId(102);
    kvb->setTime(1700001200);
    kvb->setValues(values);
    kvb->setVersion(5);

    // The order of the appends fixes the positions: base is 0, user is 1, kvb is 2. The two
    // indexes set below, 0 and 1, lie within that range.
    ND_PDMTRecordList_l03 *records = ND_PDMTRecordList_l03::create();
    records->append(base);
    records->append(user);
    records->append(kvb);
    ND_PDMTrail_L03_i *t = make<ND_PDMTrail_L03_i>();
    t->setRecords(records);
    t->setOwnerIdx(0);
    t->setLastSaveIdx(1);
    return t;
}

// Common to the tests here: a skip in SetUp keeps the test body from running. The variable counts
// as set even when it is empty, because just the pointer from getenv is tested.
class NdBindGolden : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (getenv("VYR_ND_COLD"))
            GTEST_SKIP() << "needs the load rows";
    }

    // Without a third argument the document is written with the default configuration, which names
    // the types by their schema names.
    void expectGolden(const char *name, const xany &value, const jixXMLSoapConfig &options = jixXMLSoapConfig())
    {
        ndbindtest::expectGolden(name, value, options);
    }
};

/* The envelope declares the registered prefixes in the slot order of the
** prefix table: the goldens carry jix before vuro. */
TEST_F(NdBindGolden, TheEnvelopeDeclaresJixThenVuro)
{
    std::vector<std::string> prefixes;
    for (int32_t i = 0; i < jixS11nPrefixCount(); i++) {
        xstring prefix, uri;
        if (jixS11nPrefixAt(i, &prefix, &uri))
            prefixes.emplace_back(xstrview(prefix));
    }
    // The whole list is compared, so a further registered prefix fails here before it shows up as
    // a difference in the goldens.
    EXPECT_EQ(prefixes, (std::vector<std::string>{"jix", "vuro"}));
    EXPECT_EQ(std::string(xstrview(jixS11nPrefixOfUri("http://www.vyrend.org/mesaline/soap/rpc/message/"))), "vuro");
}

TEST_F(NdBindGolden, ModelJ01AndDependencyL03)
{
    ND_Model_J01_i *model = modelJ01();
    // The accessor returns the interface handle, but slotOrder needs the concrete dictionary with
    // its slots. A failed cast is caught before the pointer is used.
    ND_ParameterDict *params = dynamic_cast<ND_ParameterDict *>(model->getParameters()->getParameters().get());
    ASSERT_NE(params, nullptr);
    // Checked ahead of the golden: if the hashing or the growth of the dictionary changes, the
    // failure names the keys instead of showing only differing bytes.
    EXPECT_EQ(slotOrder(params), (std::vector<std::string>{"COUNT", "LENGTH", "MATERIAL", "VISIBLE"}));
    xanysequence *top = xanysequence_new();
    // The value takes hold of the sequence before anything is appended, and keeps the whole graph
    // for the comparison below.
    xany value = obj(top);
    top->append(obj(model));
    top->append(obj(dependencyL03()));
    expectGolden("nd-pobject", value);
}

// Uses the golden of the previous test on purpose: it passes only if the constructors and add
// operations lead to the same bytes as the setters.
TEST_F(NdBindGolden, ModelJ01BuiltAsTheExtractionBuildsIt)
{
    xanysequence *top = xanysequence_new();
    xany value = obj(top);
    top->append(obj(builtModelJ01()));
    top->append(obj(dependencyL03()));
    expectGolden("nd-pobject", value);
}

TEST_F(NdBindGolden, ModelL03WithInstanceTreeAndCells)
{
    ND_ValueDict_K01 *cellValues = nullptr;
    xstringdictionary *cellComments = nullptr;
    xany value = obj(modelL03(cellValues, cellComments));
    // Both dictionaries were filled as THICK, HOLES with the same keys, and both must give the
    // same slot order.
    EXPECT_EQ(slotOrder(cellValues), (std::vector<std::string>{"HOLES", "THICK"}));
    EXPECT_EQ(slotOrder(cellComments), (std::vector<std::string>{"HOLES", "THICK"}));
    expectGolden("nd-model-l03", value);
}

TEST_F(NdBindGolden, TableFunctionAndStructuralRelation)
{
    ND_ParameAccessTbl *access = nullptr;
    xanysequence *top = xanysequence_new();
    xany value = obj(top);
    top->append(obj(paramFuncDef(access)));
    top->append(obj(structRelation()));
    // The table is reached through the pointer paramFuncDef handed back, which stays valid because
    // value holds the graph by then.
    EXPECT_EQ(slotOrder(access), (std::vector<std::string>{"read", "write"}));
    expectGolden("nd-paramfunc", value);
}

TEST_F(NdBindGolden, TrailWithOneRecordOfEachKind)
{
    ND_SimpleValueDict_L03 *values = nullptr;
    xany value = obj(trail(values));
    EXPECT_EQ(slotOrder(values), (std::vector<std::string>{"size", "note", "link"}));
    expectGolden("nd-trail", value);
    // The same graph a second time, under registered type ids and with a golden of its own, so the
    // two documents differ by the naming alone.
    expectGolden("nd-trail-registered", value, ndbindtest::registeredNaming());
}

} // namespace
