/*
** A model's bill-of-materials parameters: read out of an assembly whose
** family table nests three deep and whose components are plain, bulk and
** unplaced; built into ND objects; stripped from and added back to J03, L01
** and L03 models without touching anything else; and the J01 common-name
** helpers.
*/
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "nd/editor/ndbom.h"
#include "nd/editor/ndeditor.h"
#include "nd/gen/editable/editable_j01.h"
#include "nd/gen/editable/editable_l01.h"
#include "tests/nd/editable/ndeditstest.h"

using namespace ndeditstest;

namespace {

// simpleText prints such a value with S in front. An empty string is a value as well and must not
// be taken for a missing one.
xrchandle<ND_SimpleValue_J03> str(const char *s)
{
    xrchandle<ND_SimpleValue_J03_i> v(new ND_SimpleValue_J03_i());
    v->setString(s);
    return v.get();
}

// Integers serve the fixtures as the wrong kind: the BOM wants a string or a real, so a common
// name or quantity made here must not be read as one.
xrchandle<ND_SimpleValue_J03> integer(int32_t i)
{
    xrchandle<ND_SimpleValue_J03_i> v(new ND_SimpleValue_J03_i());
    v->setInteger(i);
    return v.get();
}

/* The shortest text that reads back as v. */
std::string num(double v)
{
    // 17 significant digits with sign, point and exponent take at most 24 characters, so 32 leave
    // room.
    char b[32];
    // 17 digits bring any finite double back exactly, so the loop has a faithful text at the
    // latest there. For 2.5, one digit gives 2, which does not read back as 2.5; two digits give
    // 2.5 and stop the loop.
    for (int precision = 1; precision <= 17; precision++) {
        snprintf(b, sizeof b, "%.*g", precision, v);
        if (strtod(b, nullptr) == v)
            break;
    }
    return b;
}

// Keeps a null string apart from an empty one. The quantity type depends on it: empty counts as
// present, null as absent.
std::string text(const xstring &s) { return s.IsNull() ? "<null>" : std::string(xstrview(s)); }

// The letter in front tells the kinds apart, so integer 3 (I3) cannot pass for real 3 (R3). A null
// handle prints null, and a kind the fixtures do not use prints a question mark.
std::string simpleText(const xrchandle<ND_SimpleValue_J03> &s)
{
    if (s.isNull())
        return "null";
    switch (s->getDiscr()) {
    case 2: return "I" + std::to_string(s->getInteger());
    case 3: return "R" + num(s->getReal());
    case 4: return "S" + text(s->getString());
    default: return "?";
    }
}

/* A parameter of either form; "bom" marks one that the BOM reading finds
** (and stripping removes). */
struct Param {
    const char *name;
    xrchandle<ND_SimpleValue_J03> value;
    // Set by hand for each fixture parameter and not computed, so it is the expectation that
    // reading and stripping are checked against.
    bool bom;
};

// Gives arrayOf the array class and a way to make one parameter in the J03 form. K01Kind has the
// same members, so one template builds both forms from one list.
struct J03Kind {
    typedef ND_Parameter_J03 parameter_t;
    typedef ND_ParamArray array_t;
    static xrchandle<ND_Parameter_J03> make(const Param &p)
    {
        xrchandle<ND_Value_J03_i> v(new ND_Value_J03_i());
        v->setValue(p.value);
        v->setDoubleEpsilon(0.25);
        // Widens byte by byte, which is right only for ASCII names; the names in the fixtures are
        // ASCII.
        std::u16string wide(p.name, p.name + strlen(p.name));
        // The definition gets the same DB name, type number and an empty access table whatever the
        // value is, so fixture parameters differ in name and value only.
        return new ND_Parameter_J03_i(
            new ND_ParameterDef_J03_i(wide.c_str(), u"DB", 7, ND_ParameAccessTbl::create(), 2, nullptr, nullptr, 0),
            v.get());
    }
};

// The K01 counterpart. Value and definition take more constructor arguments, several of them null
// here, and the names stay narrow strings.
struct K01Kind {
    typedef ND_Parameter_K01 parameter_t;
    typedef ND_ParamArray_K01 array_t;
    static xrchandle<ND_Parameter_K01> make(const Param &p)
    {
        xrchandle<ND_Value_K01_i> v(new ND_Value_K01_i(nullptr));
        v->setValue(p.value);
        v->setDoubleEpsilon(0.25);
        return new ND_Parameter_K01_i(new ND_ParameterDef_K01_i(p.name, 3, "DB", nullptr, nullptr,
                                                                ND_ParameAccessTbl::create(), nullptr, 0, 0, nullptr,
                                                                xstring()),
                                      v.get());
    }
};

// With withBom false the marked parameters are left out and the rest keep their order. That is the
// list stripping has to arrive at, built without calling the code under test.
template <class K> xrchandle<typename K::array_t> arrayOf(const std::vector<Param> &list, bool withBom)
{
    xrchandle<typename K::array_t> a(K::array_t::create());
    for (const auto &p : list)
        if (withBom || !p.bom)
            a->append(K::make(p));
    return a;
}

/* An instance: its name, item names, cells (item name to simple value) and
** children. */
struct Row {
    const char *name;
    std::vector<const char *> items;
    // Separate from the items because the two can differ: in the assembly's table A2 has the item
    // without a cell, and A has a cell without the item.
    std::vector<std::pair<const char *, xrchandle<ND_SimpleValue_J03>>> cells;
    std::vector<Row> children;
};

const char kCommon[] = "QVL_COMMON_NAME";

// Filters one column by its name and lets the others through, so D stays in items and cells in
// both variants.
bool keep(const char *column, bool withBom) { return withBom || std::string(column) != kCommon; }

template <class I, class V> xrchandle<I> rowOf(const Row &r, bool withBom)
{
    xrchandle<I> i;
    if constexpr (std::is_same_v<I, ND_Instance_J03_i>)
        i = new ND_Instance_J03_i(r.name, 0, 0, 0, r.name);
    else
        i = new ND_Instance_L03_i(r.name, 0, 0, 0, r.name, nullptr, nullptr);
    for (const char *it : r.items)
        if (keep(it, withBom))
            i->addItem(item(it));
    for (const auto &c : r.cells) {
        // Goes by the column and not by the kind of value. A1's integer under the common name is
        // left out too, since stripping takes away the whole column and not just the strings in
        // it.
        if (!keep(c.first, withBom))
            continue;
        xrchandle<V> v;
        if constexpr (std::is_same_v<V, ND_Value_J03_i>)
            v = new ND_Value_J03_i();
        else
            v = new ND_Value_K01_i(nullptr);
        v->setValue(c.second);
        i->addCellValue(c.first, v.get());
    }
    // Children get the same filter, so the column is missing on all levels down to A21.
    for (const auto &child : r.children)
        i->addChild(rowOf<I, V>(child, withBom).get());
    return i;
}

/* The assembly's table: the model's own common name overrides the top
** cell; A1's is no string; A2 defines the column without a cell. */
Row tableRows()
{
    // Only string cells can give a common name. A, A21 and B1 have one; A1 holds the integer 3, A2
    // has the column but no cell, and B has neither, so these three must not appear among the
    // names read. A21 below A2 and B1 below B also show that the search goes on past an instance
    // that gives nothing.
    return {"asm",
            {kCommon, "D"},
            {{kCommon, str("Top cell")}, {"D", real(1.5)}},
            {{"A",
              {},
              {{kCommon, str("A name")}},
              {{"A1", {}, {{kCommon, integer(3)}}, {}},
               {"A2", {kCommon}, {}, {{"A21", {}, {{kCommon, str("A21 name")}}, {}}}}}},
             {"B", {}, {}, {{"B1", {}, {{kCommon, str("B1 name")}}, {}}}}}};
}

std::vector<Param> ownParameters()
{
    // D is here to show that a parameter outside the BOM survives. "Assembly" differs from the
    // "Top cell" of the table, so the text read shows which of the two won.
    return {{"D", real(1), false}, {kCommon, str("Assembly"), true}, {"QVL_BULKITEM_QUANTITY_TYPE", str("each"), true}};
}

/* One placed component: target name, library, subtype, component id (-1:
** none), and its parameters. */
struct Placed {
    const char *name;
    // Part of the full name a component is looked up by: GLUE in GEN is GLUE<GEN>.PRT, while an
    // empty library adds nothing and BOLT is just BOLT.PRT.
    const char *library;
    // The case matters: BULK makes a bulk item, bulk does not.
    const char *subType;
    // The key under which a component's BOM values are reported. Without an id there is no key, so
    // the common name of LOOSE goes unread.
    int32_t id;
    std::vector<Param> parameters;
};

/* The L03 form reads a component's common name on bulk items only, so
** there the plain bolt keeps its own. */
std::vector<Placed> components(bool l03)
{
    // Each entry stands for a rule. BOLT is plain, so its quantity is no BOM parameter. GLUE is
    // bulk and has the right kinds throughout. PAINT is bulk too, but an integer quantity and a
    // real unit are the wrong kinds, so they are neither read nor stripped and only its type is
    // marked. TAPE spells the subtype in lower case, LOOSE has no id, and the common name of SUB
    // is an integer. MASS is there to survive.
    return {
        {"BOLT",
         "",
         nullptr,
         1,
         {{"MASS", real(9), false},
          {"QVL_COMP_COMMON_NAME", str("Bolt M8"), !l03},
          {"BOM_REPORT_QUANTITY", real(4), false}}},
        {"GLUE",
         "GEN",
         "BULK",
         2,
         {{"MASS", real(1), false},
          {"QVL_COMP_COMMON_NAME", str("Glue"), true},
          {"BOM_REPORT_QUANTITY", real(2.5), true},
          {"QVL_BULKITEM_COMP_UNIT", str("ml"), true},
          {"QVL_BULKITEM_QUANTITY_TYPE", str("volume"), true}}},
        {"PAINT",
         nullptr,
         "BULK",
         3,
         {{"BOM_REPORT_QUANTITY", integer(2), false},
          {"QVL_BULKITEM_COMP_UNIT", real(1), false},
          {"QVL_BULKITEM_QUANTITY_TYPE", str("area"), true}}},
        {"TAPE", nullptr, "bulk", 4, {{"BOM_REPORT_QUANTITY", real(1), false}}},
        {"LOOSE", nullptr, "BULK", -1, {{"QVL_COMP_COMMON_NAME", str("Loose"), false}}},
        {"SUB", nullptr, nullptr, 6, {{"QVL_COMP_COMMON_NAME", integer(6), false}}},
    };
}

// The type PRT supplies the ending of the full names, as in BOLT.PRT. A null library or subtype is
// passed on as a null string, not as an empty one.
xrchandle<ND_ModelDescriptor_J03> target(const Placed &c)
{
    return new ND_ModelDescriptor_J03_i(c.name, c.library ? xstring(c.library) : xstring(), "PRT",
                                        c.subType ? xstring(c.subType) : xstring(), 1);
}

// Both variants come from the same lists, and withBom decides only whether marked parameters and
// the common name column go in. The text of the variant without BOM is therefore what stripping
// the other has to give.
xrchandle<ND_Model_J03> assemblyJ03(bool withBom)
{
    xrchandle<ND_DependencySet_J03> list(ND_DependencySet_J03::create());
    // The id -1 turns into a null component, which leaves the dependency without an id.
    for (const auto &c : components(false))
        list->append(new ND_Dependency_J03_i(target(c), c.name, xstring(), 0x20, xstring(), 0, 1,
                                             c.id < 0 ? nullptr : component(c.id), nullptr,
                                             new ND_ParamSet_J03_i(arrayOf<J03Kind>(c.parameters, withBom))));
    xrchandle<ND_FamilyTable_J03_i> table(new ND_FamilyTable_J03_i());
    table->setTopParent(rowOf<ND_Instance_J03_i, ND_Value_J03_i>(tableRows(), withBom).get());
    return new ND_Model_J03_i(descriptor("asm", "std", "asm"), nullptr, new ND_ModelDependencies_J03_i(list),
                              new ND_ParamSet_J03_i(arrayOf<J03Kind>(ownParameters(), withBom)), table.get(), 1);
}

// L01 uses J03 parameters and J03 table rows, so the same lists and the same expected BOM hold for
// it. Only the classes of dependency, dependencies and model differ from the J03 fixture.
xrchandle<ND_Model_L01> assemblyL01(bool withBom)
{
    xrchandle<ND_DependencySet_L01> list(ND_DependencySet_L01::create());
    for (const auto &c : components(false))
        list->append(new ND_Dependency_L01_i(target(c), c.name, xstring(), 0x20, xstring(), 0, 1,
                                             c.id < 0 ? nullptr : component(c.id), nullptr,
                                             new ND_ParamSet_J03_i(arrayOf<J03Kind>(c.parameters, withBom)), nullptr));
    xrchandle<ND_FamilyTable_J03_i> table(new ND_FamilyTable_J03_i());
    table->setTopParent(rowOf<ND_Instance_J03_i, ND_Value_J03_i>(tableRows(), withBom).get());
    xrchandle<ND_ModelDependencies_L01_i> deps(ND_ModelDependencies_L01_i::factory(0));
    deps->setDependencies(list);
    return new ND_Model_L01_i(descriptor("asm", "std", "asm"), nullptr, deps.get(),
                              new ND_ParamSet_J03_i(arrayOf<J03Kind>(ownParameters(), withBom)), table.get(), nullptr,
                              1, nullptr);
}

// Differs from the other two fixtures in its data as well: parameters and cell values are K01, and
// components(true) leaves the common name of the plain bolt unmarked.
xrchandle<ND_Model_L03> assemblyL03(bool withBom)
{
    xrchandle<ND_DependencySet_L03> list(ND_DependencySet_L03::create());
    for (const auto &c : components(true))
        list->append(new ND_Dependency_L03_i(target(c), c.name, xstring(), 0x20, xstring(), 0, 1,
                                             c.id < 0 ? nullptr : component(c.id), nullptr,
                                             new ND_ParamSet_K01_i(arrayOf<K01Kind>(c.parameters, withBom)), nullptr));
    xrchandle<ND_FamilyTable_L03_i> table(new ND_FamilyTable_L03_i());
    table->setTopParent(rowOf<ND_Instance_L03_i, ND_Value_K01_i>(tableRows(), withBom).get());
    return new ND_Model_L03_i(descriptor("asm", "std", "asm"), nullptr, new ND_ModelDependencies_L03_i(list),
                              new ND_ParamSet_K01_i(arrayOf<K01Kind>(ownParameters(), withBom)), table.get(), nullptr,
                              nullptr, 1, nullptr);
}

/* ---- Models as text: own parameters, the table, the dependencies' parameters. */

template <class A> std::string parametersText(const A &array)
{
    // A null array gives an empty text. A parameter without a value object prints none, and one
    // whose value object is empty prints null.
    std::string out;
    for (int32_t i = 0; i < (array.isNull() ? 0 : array->length()); i++) {
        auto p = array->get(i);
        auto v = p->getValue();
        out += text(p->getDefinition()->getVyrEName()) + "=" + (v.isNull() ? "none" : simpleText(v->getValue())) + " ";
    }
    return out;
}

// Tells a missing set from an empty one. When stripping takes the last parameter the set stays and
// prints nothing, whereas a lost set would print noset.
template <class S> std::string setText(const S &set)
{
    return set.isNull() ? "noset " : parametersText(set->getParameters());
}

// Writes name[items cells children], with # before an item and a space before a cell or child. In
// the full assembly A2 reads A2[#QVL_COMMON_NAME A21[ QVL_COMMON_NAME=SA21 name]], so an item left
// behind by stripping would show just as a cell would.
template <class I> std::string rowText(const xrchandle<I> &instance)
{
    std::string out = text(instance->getName()) + "[";
    auto items = instance->getItems();
    for (int32_t i = 0; i < (items.isNull() ? 0 : items->length()); i++)
        out += "#" + text(items->get(i)->getName());
    auto cells = instance->getCellValues();
    std::vector<std::string> sorted;
    // slotCount covers slots that hold no entry too, so a key and value are used only where both
    // calls answer true.
    for (int32_t i = 0; !cells.isNull() && i < cells->slotCount(); i++) {
        xstring key;
        // The dictionary class names its own value type, which lets one template serve J03 and K01
        // cells.
        typename std::remove_pointer_t<decltype(cells.get())>::ndvalue v;
        if (cells->getKeyAt(i, &key) && cells->getValueAt(i, &v))
            sorted.push_back(" " + text(key) + "=" + (v.isNull() ? "null" : simpleText(v->getValue())));
    }
    // The order of the slots says nothing about the content, so without sorting two equal tables
    // could give different texts.
    std::sort(sorted.begin(), sorted.end());
    for (const auto &c : sorted)
        out += c;
    auto children = instance->getChildren();
    for (int32_t i = 0; i < (children.isNull() ? 0 : children->length()); i++)
        out += " " + rowText(children->get(i));
    return out + "]";
}

// The two overloads let modelText ask for a dependency's parameters in one way. An L03 dependency
// keeps them as K01 behind another getter, while an L01 dependency uses this overload, its
// parameters being the J03 kind.
xrchandle<ND_ParamSet_J03> dependencyParameters(ND_Dependency_J03 *d) { return d->getParameters(); }
xrchandle<ND_ParamSet_K01> dependencyParameters(ND_Dependency_L03 *d) { return d->getParameters_K01(); }

// The text that stripping is judged by: own parameters, the table, then a line for each dependency
// in list order. The table may be missing, but the model needs dependencies.
template <class M> std::string modelText(const xrchandle<M> &model)
{
    std::string out = "own: " + setText(model->getParameters()) + "\ntable: ";
    auto table = model->getFamTable();
    out += table.isNull() ? "none" : rowText(table->getTopParent());
    auto list = model->getDependencies()->getDependencies();
    for (int32_t i = 0; i < list->length(); i++)
        out += "\n" + text(list->get(i)->getToModelDescriptor()->getName()) + ": " +
               setText(dependencyParameters(list->get(i).get()));
    return out;
}

// Sorts the entries, so expected texts do not depend on slot order. A null dictionary prints null
// and an empty one {}, a difference that several checks below are about.
template <class V> std::string dictText(const xrchandle<xtbdictionary<V>> &d)
{
    if (d.isNull())
        return "null";
    std::vector<std::string> entries;
    for (int32_t i = 0; i < d->slotCount(); i++) {
        xstring key;
        V v;
        if (d->getKeyAt(i, &key) && d->getValueAt(i, &v)) {
            // Reals go through num for their shortest text, so 2.5 does not come out padded with
            // zeros.
            if constexpr (std::is_same_v<V, double>)
                entries.push_back(text(key) + "=" + num(v));
            else
                entries.push_back(text(key) + "=" + text(v));
        }
    }
    std::sort(entries.begin(), entries.end());
    std::string out = "{";
    for (const auto &e : entries)
        out += e + ";";
    return out + "}";
}

// Template deduction does not take a handle of the derived dictionary for a handle of its base, so
// this overload and the next convert it first and pass it to the template.
std::string dictText(const xrchandle<xstringdictionary> &d)
{
    return dictText(xrchandle<xtbdictionary<xstring>>(d.get()));
}
std::string dictText(const xrchandle<xrealdictionary> &d)
{
    return dictText(xrchandle<xtbdictionary<double>>(d.get()));
}

/* Everything readBomParameters answers, one line per output. */
struct BomRead {
    // common and commonCopy receive the same dictionary and type and typeCopy the same text,
    // because readBomParameters has two outputs for each of them.
    xrchandle<xstringdictionary> commonCopy, typeValues, unitValues, common, quantityNames, unitNames, typeNames,
        componentNames;
    xrchandle<xrealdictionary> quantities;
    xstring typeCopy, type;
    bool found = false;

    // Reads during construction, so the object is complete once made. The outputs start out null,
    // and lines prints them as the reading left them. The arguments follow the order of
    // readBomParameters, which is not the order of lines.
    template <class M> explicit BomRead(const xrchandle<M> &model)
    {
        found = readBomParameters(model, &commonCopy, &typeCopy, &typeValues, &quantities, &unitValues, &common,
                                  &quantityNames, &unitNames, &typeNames, &componentNames, &type);
    }
    std::vector<std::string> lines() const
    {
        // Other code counts on this order: kJ03Bom follows it, the L03 tests replace the entry at
        // index 1, and removeAndAddBack compares the entries at 0, 3, 5, 7 and 8 with outputs of
        // its own.
        return {"common " + dictText(common),
                "component names " + dictText(componentNames),
                "quantity names " + dictText(quantityNames),
                "quantities " + dictText(quantities),
                "unit names " + dictText(unitNames),
                "units " + dictText(unitValues),
                "type names " + dictText(typeNames),
                "types " + dictText(typeValues),
                "type " + text(type)};
    }
};

// What the full J03 assembly has to read as. The first line is keyed by instance name, the others
// but the last by component id: 1 is BOLT, 2 is GLUE and 3 is PAINT. asm takes the model's own
// parameter and not the top cell. The "names" lines give the name of the parameter found, and the
// lines after them its value.
const std::vector<std::string> kJ03Bom = {
    "common {A21=A21 name;A=A name;B1=B1 name;asm=Assembly;}",
    "component names {1=QVL_COMP_COMMON_NAME;2=QVL_COMP_COMMON_NAME;}",
    "quantity names {2=BOM_REPORT_QUANTITY;}",
    "quantities {2=2.5;}",
    "unit names {2=QVL_BULKITEM_COMP_UNIT;}",
    "units {2=ml;}",
    "type names {2=QVL_BULKITEM_QUANTITY_TYPE;3=QVL_BULKITEM_QUANTITY_TYPE;}",
    "types {2=volume;3=area;}",
    "type each",
};

TEST(NdEditorBom, ReadingFindsTheModelsInstancesAndComponentsBomParameters)
{
    xrchandle<ND_Model_J03> j03 = assemblyJ03(true);
    const std::string before = xml(xobjectof(j03.get()));
    BomRead read(j03);
    EXPECT_TRUE(read.found);
    EXPECT_EQ(read.lines(), kJ03Bom);
    // The copies are the very objects the outputs hold.
    EXPECT_EQ(read.commonCopy.get(), read.common.get());
    EXPECT_EQ(text(read.typeCopy), "each");
    // Reading has to leave the model as it was.
    EXPECT_EQ(xml(xobjectof(j03.get())), before);

    // L01 through its J03 form reads the same.
    xrchandle<ND_Model_L01> l01 = assemblyL01(true);
    EXPECT_EQ(BomRead(xrchandle<ND_Model_J03>(new ND_Model_J03_i(l01))).lines(), kJ03Bom);

    // L03: only bulk items carry a component's common name.
    std::vector<std::string> l03 = kJ03Bom;
    // The bolt, component 1, is no bulk item, so its entry goes; GLUE, component 2, stays.
    l03[1] = "component names {2=QVL_COMP_COMMON_NAME;}";
    EXPECT_EQ(BomRead(assemblyL03(true)).lines(), l03);
}

TEST(NdEditorBom, AColumnsCellsAreCollectedDownToTheFirstInstanceHoldingIt)
{
    // D: the top holds none; A holds one and its child A1 is entered found,
    // stores its own and stops; B, entered found, stores its own, B1 is not
    // visited. The common name visits every instance.
    Row rows{"top",
             {},
             {},
             {{"A", {}, {{"D", real(1)}}, {{"A1", {}, {{"D", real(2)}}, {{"A11", {}, {{"D", real(3)}}, {}}}}}},
              {"B", {}, {{"D", real(4)}}, {{"B1", {}, {{"D", real(5)}}, {}}}},
              {"C", {"D"}, {}, {}}}};
    xrchandle<ND_ValueDict_J03> out(ND_ValueDict_J03::create());
    // Handed in by reference and carried through the whole walk, so what one instance finds
    // changes how those after it are treated.
    bool found = false;
    collectInstanceValues(out, rowOf<ND_Instance_J03_i, ND_Value_J03_i>(rows, true).get(), xstring("D"), found);
    EXPECT_TRUE(found);
    std::map<std::string, std::string> got;
    for (int32_t i = 0; i < out->slotCount(); i++) {
        xstring key;
        xrchandle<ND_Value_J03> v;
        if (out->getKeyAt(i, &key) && out->getValueAt(i, &v))
            got[text(key)] = v.isNull() ? "null" : simpleText(v->getValue());
    }
    // C is missing although it has the item D: an item without a cell stores its null only while
    // nothing has been found, and A came before it.
    EXPECT_EQ(got, (std::map<std::string, std::string>{{"A", "R1"}, {"A1", "R2"}, {"B", "R4"}}));

    // An item without a cell stores a null value when nothing was found yet.
    Row itemOnly{"top", {}, {}, {{"C", {"D"}, {}, {}}, {"E", {}, {{"D", real(6)}}, {}}}};
    xrchandle<ND_ValueDict_K01> k01(ND_ValueDict_K01::create());
    // Still true from the walk above, so it has to be reset, or C would be entered as found and
    // store no null.
    found = false;
    collectInstanceValues(k01, rowOf<ND_Instance_L03_i, ND_Value_K01_i>(itemOnly, true).get(), xstring("D"), found);
    xrchandle<ND_Value_K01> c, e;
    // The lookup succeeds and hands out a null value: C has an entry, only an empty one. The cell
    // of E, which comes after it, is stored as well.
    EXPECT_TRUE(k01->lookup("C", &c));
    EXPECT_TRUE(c.isNull());
    EXPECT_TRUE(k01->lookup("E", &e));

    // Nothing found: the column's values are null.
    EXPECT_TRUE(instanceColumnValues(assemblyJ03(true), xstring("NOPE")).isNull());
    EXPECT_TRUE(instanceColumnValues(assemblyL03(true), xstring("NOPE")).isNull());
    // D has a cell in the top row of the same table, so the null for NOPE comes from the missing
    // column and not from the L03 form.
    EXPECT_FALSE(instanceColumnValues(assemblyL03(true), xstring("D")).isNull());
}

TEST(NdEditorBom, ReadingAModelWithLittleOrNoBomAnswersItsOutputsAnyway)
{
    // A model with own parameters only, without dependencies or a table, so whatever is found must
    // come from those.
    auto bare = [](std::vector<Param> own) {
        return xrchandle<ND_Model_J03>(new ND_Model_J03_i(descriptor("p", "", "prt"), nullptr, nullptr,
                                                          new ND_ParamSet_J03_i(arrayOf<J03Kind>(own, true)), nullptr,
                                                          1));
    };
    // With nothing to report, the dictionaries of names come back empty but the common names,
    // quantities, units and types come back null, so a caller has to be ready for both.
    const std::vector<std::string> empty = {"common null",     "component names {}", "quantity names {}",
                                            "quantities null", "unit names {}",      "units null",
                                            "type names {}",   "types null",         "type <null>"};
    // The common name is a real here. Only a string counts, so the model reads as one without any
    // BOM.
    BomRead none(bare({{"D", real(1), false}, {kCommon, real(2), false}}));
    EXPECT_FALSE(none.found);
    EXPECT_EQ(none.lines(), empty);

    // The model's own quantity type alone is something, even when empty.
    for (const char *type : {"each", ""}) {
        BomRead own(bare({{"QVL_BULKITEM_QUANTITY_TYPE", str(type), true}}));
        EXPECT_TRUE(own.found);
        std::vector<std::string> expected = empty;
        // Nothing but the last line changes. For the empty type it ends after the space, where a
        // missing type would print <null>.
        expected.back() = std::string("type ") + type;
        EXPECT_EQ(own.lines(), expected);
    }

    // Every optional output may be left out; the required ones get sinks.
    EXPECT_TRUE(readBomParameters(assemblyJ03(true), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr));
    // A null model answers false, the same as a model without BOM.
    EXPECT_FALSE(readBomParameters(xrchandle<ND_Model_L03>(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr));
}

xrchandle<xstringdictionary> strings(std::initializer_list<std::pair<const char *, const char *>> list)
{
    return stringTable(list);
}

xrchandle<xrealdictionary> reals(std::initializer_list<std::pair<const char *, double>> list)
{
    xrchandle<xrealdictionary> d(xrealdictionary_new());
    for (const auto &e : list)
        d->set(e.first, e.second);
    return d;
}

// Puts what a new parameter has to get right into one line. The word extra appears only if the
// definition has a default or a restriction, so its absence from an expected text is a check too.
// The access table, the owner and the value have to be there.
std::string parameterText(const xrchandle<ND_Parameter_J03> &p)
{
    auto d = p->getDefinition();
    return text(d->getVyrEName()) + "/" + text(d->getDBName()) + " type " + std::to_string(d->getValueType()) +
           " access " + std::to_string(d->getAccessTbl()->slotCount()) + " owner " +
           std::to_string(d->getDefinitOwner()->getName()) + " system " + std::to_string(d->getIsSystemParameter()) +
           (d->getDefault().isNull() && d->getRestriction().isNull() ? "" : " extra") + " = " +
           simpleText(p->getValue()->getValue()) + " eps " + num(p->getValue()->getDoubleEpsilon());
}

// Prints the part shared with J03 from the converted parameter, then what K01 adds. The words
// quantity and unit appear only where these are set, so the expected texts below also check that
// they are not.
std::string parameterText(const xrchandle<ND_Parameter_K01> &p)
{
    auto d = p->getDefinition();
    return parameterText(parameterToJ03(p)) + " changed " + std::to_string(d->getIsChanged()) +
           (d->getQuantType().isNull() ? "" : " quantity") + " description " + text(d->getDescription()) +
           (p->getValue()->getunit().isNull() ? "" : " unit");
}

// One line per entry, sorted, so the result does not depend on slot order. A missing table prints
// null and an empty one gives an empty text.
template <class P> std::string tableText(const xrchandle<xtcdictionary<xrchandle<P>>> &table)
{
    if (table.isNull())
        return "null";
    std::vector<std::string> entries;
    for (int32_t i = 0; i < table->slotCount(); i++) {
        xstring key;
        xrchandle<P> value;
        if (table->getKeyAt(i, &key) && table->getValueAt(i, &value))
            entries.push_back(text(key) + ": " + parameterText(value));
    }
    std::sort(entries.begin(), entries.end());
    std::string out;
    for (const auto &e : entries)
        out += e + "\n";
    return out;
}

TEST(NdEditorBom, NewParametersCarryTheirValueAndADefinitionNamedAfterThem)
{
    // The one name given serves as the DB name too. A string has type 4 in this form and type 3 in
    // the K01 form below, while a real has type 3 in both. Strings get the tolerance -1 and reals
    // 1e-09.
    EXPECT_EQ(parameterText(stringParameter(xstring("N"), xstring("txt"))),
              "N/N type 4 access 0 owner 1 system 0 = Stxt eps -1");
    EXPECT_EQ(parameterText(stringParameterK01(xstring("N"), xstring("txt"))),
              "N/N type 3 access 0 owner 1 system 0 = Stxt eps -1 changed 0 description <null>");
    // The entry with the empty key is left out, so two quantities give one parameter.
    EXPECT_EQ(tableText(realParameters(xstring("BOM_REPORT_QUANTITY"), reals({{"7", 2.5}, {"", 1}}))),
              "7: BOM_REPORT_QUANTITY/BOM_REPORT_QUANTITY type 3 access 0 owner 1 system 0 = R2.5 eps 1e-09\n");
    EXPECT_EQ(tableText(realParametersK01(xstring("Q"), reals({{"7", 2.5}}))),
              "7: Q/Q type 3 access 0 owner 1 system 0 = R2.5 eps 1e-09 changed 0 description <null>\n");
    EXPECT_EQ(tableText(stringParameters(xstring("U"), strings({{"1", "ml"}, {"2", "g"}}))),
              "1: U/U type 4 access 0 owner 1 system 0 = Sml eps -1\n"
              "2: U/U type 4 access 0 owner 1 system 0 = Sg eps -1\n");
    EXPECT_EQ(tableText(stringParametersK01(xstring("U"), strings({{"1", "ml"}}))),
              "1: U/U type 3 access 0 owner 1 system 0 = Sml eps -1 changed 0 description <null>\n");
    // Nothing to build from: null; a dictionary emptied again still counts
    // as used (its slots say so) and gives an empty table.
    xrchandle<xrealdictionary> emptied = reals({{"1", 1}});
    emptied->remove("1");
    EXPECT_EQ(tableText(realParameters(xstring("Q"), emptied)), "");
    EXPECT_TRUE(realParameters(xstring("Q"), xrealdictionary_new()).isNull());
    EXPECT_TRUE(stringParametersK01(xstring("Q"), nullptr).isNull());

    // The column that adding common names puts into a family table. Its title is empty and not
    // null, as text would print <null> otherwise.
    xrchandle<ND_Item_J03> column = commonNameItem();
    EXPECT_EQ(text(column->getName()), "QVL_COMMON_NAME");
    EXPECT_EQ(column->getType(), 1);
    EXPECT_EQ(text(column->getTitle()), "");
    EXPECT_EQ(column->getAttribute(), 3);

    xrchandle<ND_Parameter_J01> j01 = stringParameterJ01(xstring("C"), xstring("v"));
    EXPECT_EQ(text(j01->getName()), "C");
    EXPECT_EQ(j01->getValue()->getDiscr(), 0);
    EXPECT_EQ(text(j01->getValue()->getStringValue()), "v");
    EXPECT_EQ(j01->getIsReadOnlyInVyrE() + j01->getIsReadOnlyInDB() + j01->getIsSystemParameter(), 0);

    // An empty key is skipped here as well. The values get the same tolerance of -1 as string
    // parameters and no unit.
    xrchandle<ND_ValueDict_K01> cells = valuesFromStringsK01(strings({{"A", "x"}, {"", "skipped"}}));
    xrchandle<ND_Value_K01> a;
    ASSERT_TRUE(cells->lookup("A", &a));
    EXPECT_EQ(simpleText(a->getValue()), "Sx");
    EXPECT_EQ(a->getDoubleEpsilon(), -1.0);
    EXPECT_TRUE(a->getunit().isNull());
    EXPECT_FALSE(cells->lookup("", nullptr));
    // A null input gives an empty value dictionary here, unlike the parameter tables above, which
    // come back null.
    EXPECT_EQ(valuesFromStrings(nullptr)->slotCount(), 0);
}

TEST(NdEditorBom, BuildingMakesObjectsForThePresentInputsOnly)
{
    // Built without BOM, so what the outputs receive can come from the inputs only.
    xrchandle<ND_Model_J03> model = assemblyJ03(false);
    struct Inputs {
        const char *name;
        bool common, components, type, types, quantities, units;
        const char *changed; // column, cells, quantities, units, type, types, components
    } cases[] = {
        {"nothing", false, false, false, false, false, false, "-------"},
        {"common names", true, false, false, false, false, false, "CC-----"},
        {"component names", false, true, false, false, false, false, "------C"},
        {"quantity type", false, false, true, false, false, false, "----C--"},
        {"quantity types", false, false, false, true, false, false, "-----C-"},
        {"quantities", false, false, false, false, true, false, "--C----"},
        {"units", false, false, false, false, false, true, "---C---"},
        {"everything", true, true, true, true, true, true, "CCCCCCC"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Absent inputs are null or never used; the empty type is present.
        auto dict = [](bool on, xrchandle<xstringdictionary> d) {
            // Switched off, an input is a new dictionary that was not used, while the quantities
            // below use null, so both ways of being absent are covered.
            return on ? d : xrchandle<xstringdictionary>(xstringdictionary_new());
        };
        // The outputs start out holding marker objects. An output whose input is absent has to
        // keep its marker, neither cleared nor replaced.
        xrchandle<ND_Item_J03> column = item("sentinel");
        xrchandle<ND_ValueDict_J03> cells(ND_ValueDict_J03::create());
        // One marker is enough for the four tables, since each handle is compared with it
        // separately.
        xrchandle<nd_component_parameters_j03> sentinel(new nd_component_parameters_j03());
        xrchandle<nd_component_parameters_j03> quantities = sentinel, units = sentinel, types = sentinel,
                                               components = sentinel;
        xrchandle<ND_Parameter_J03> type = stringParameter(xstring("sentinel"), xstring("x"));
        // These handles keep the first objects alive. If they were freed on replacement, a new
        // object could land at the same address and look unchanged.
        const xrchandle<ND_Parameter_J03> typeBefore = type;
        const xrchandle<ND_ValueDict_J03> cellsBefore = cells;
        const xrchandle<ND_Item_J03> columnBefore = column;
        bool built = buildBomParameters(
            model, dict(c.common, strings({{"asm", "Assembly"}})), dict(c.components, strings({{"BOLT.PRT", "Bolt"}})),
            c.type ? xstring("") : xstring(), dict(c.types, strings({{"2", "volume"}})),
            c.quantities ? reals({{"2", 2.5}}) : nullptr, dict(c.units, strings({{"2", "ml"}})), &column, &cells,
            &quantities, &units, &type, &types, &components);
        // The answer is true exactly where at least one output was replaced; seven dashes stand
        // for false.
        EXPECT_EQ(built, std::string(c.changed) != "-------");
        std::string changed;
        // The order has to match the letters in changed. Common names account for the first two
        // places, column and cells, and each other input for one.
        for (bool on :
             {column.get() != columnBefore.get(), cells.get() != cellsBefore.get(), quantities.get() != sentinel.get(),
              units.get() != sentinel.get(), type.get() != typeBefore.get(), types.get() != sentinel.get(),
              components.get() != sentinel.get()})
            changed += on ? 'C' : '-';
        EXPECT_EQ(changed, c.changed);
    }
}

TEST(NdEditorBom, ComponentCommonNamesAreLookedUpByTheTargetsFullName)
{
    // GLUE lies in the library GEN, so the entry GLUE.PRT must not match it. LOOSE does match by
    // name but has no component id, so it gives no parameter.
    xrchandle<xstringdictionary> names =
        strings({{"BOLT.PRT", "Bolt M8"}, {"GLUE<GEN>.PRT", "Glue"}, {"GLUE.PRT", "wrong"}, {"LOOSE.PRT", "Loose"}});
    // The names come in by full name, but the table that goes out is keyed by component id, 1 for
    // BOLT and 2 for GLUE.
    EXPECT_EQ(tableText(componentCommonNameParameters(assemblyJ03(false), names)),
              "1: QVL_COMP_COMMON_NAME/QVL_COMP_COMMON_NAME type 4 access 0 owner 1 system 0 = SBolt M8 eps -1\n"
              "2: QVL_COMP_COMMON_NAME/QVL_COMP_COMMON_NAME type 4 access 0 owner 1 system 0 = SGlue eps -1\n");
    // L03: the same parameters, up-converted to K01.
    xrchandle<nd_component_parameters_k01> k01 = componentCommonNameParameters(assemblyL03(false), names);
    xrchandle<ND_Parameter_K01> glue;
    ASSERT_TRUE(k01->lookup("2", &glue));
    EXPECT_EQ(text(glue->getDefinition()->getVyrEName()), "QVL_COMP_COMMON_NAME");
    EXPECT_EQ(simpleText(glue->getValue()->getValue()), "SGlue");
    // The plain bolt gets a parameter in L03 too: building goes by the name, while reading a
    // component's common name looks at bulk items only.
    EXPECT_TRUE(k01->lookup("1", nullptr));
    // Component 3 is PAINT, which has no entry in names.
    EXPECT_FALSE(k01->lookup("3", nullptr));
    // No dependencies: null; dependencies without a match: an empty table.
    xrchandle<ND_Model_J03> alone(
        new ND_Model_J03_i(descriptor("p", "", "prt"), nullptr, nullptr, nullptr, nullptr, 1));
    EXPECT_TRUE(componentCommonNameParameters(alone, names).isNull());
    EXPECT_TRUE(componentParameters(alone, xstring("QVL_COMP_COMMON_NAME")).isNull());
    EXPECT_EQ(tableText(componentCommonNameParameters(assemblyJ03(false), strings({{"X", "y"}}))), "");
}

/* Strips the BOM of the form's assembly, checks that the rest is the
** assembly without BOM and what the optional outputs read, adds it back
** from those outputs, reads the same BOM again, and strips it once more. */
template <class M, class Fixture, class ReadAs>
void removeAndAddBack(Fixture fixture, ReadAs readAs, const std::vector<std::string> &bom,
                      xrchandle<xstringdictionary> fullNames)
{
    xrchandle<M> model = fixture(true);
    const std::string before = xml(xobjectof(model.get()));
    // The expectation comes from a second model built without the BOM, so anything lost or changed
    // outside the BOM shows as a difference.
    const std::string rest = modelText(fixture(false));

    xrchandle<xstringdictionary> common, typeValues, units;
    xrchandle<xrealdictionary> quantities;
    xstring type;
    // The outputs collect what is needed to add the BOM back, except the components' common names.
    // Those have no output here and come from the caller in fullNames, keyed by full name instead
    // of id.
    xrchandle<M> stripped = removeBomParameters(model, &common, &type, &typeValues, &quantities, &units);
    ASSERT_NE(stripped.get(), model.get());
    EXPECT_EQ(modelText(stripped), rest);
    // The model handed in keeps its BOM; only the returned one is without it.
    EXPECT_EQ(xml(xobjectof(model.get())), before);
    // The indexes are positions in BomRead::lines: 0 common, 3 quantities, 5 units, 7 types and 8
    // type.
    EXPECT_EQ("common " + dictText(common), bom[0]);
    EXPECT_EQ("quantities " + dictText(quantities), bom[3]);
    EXPECT_EQ("units " + dictText(units), bom[5]);
    EXPECT_EQ("types " + dictText(typeValues), bom[7]);
    EXPECT_EQ("type " + text(type), bom[8]);
    // Asks the reader as well, which has to find nothing of the BOM in the stripped model.
    EXPECT_FALSE(BomRead(readAs(stripped)).found);

    // Common names are built as a table column with cells, and the model's own name, Assembly, is
    // among them. Since it was an own parameter before, the round trip is compared by what is read
    // and not by the XML.
    xrchandle<M> added = addBomParameters(stripped, common, fullNames, type, typeValues, quantities, units);
    ASSERT_NE(added.get(), stripped.get());
    EXPECT_EQ(BomRead(readAs(added)).lines(), bom);
    // Stripping the added BOM leads to the same rest again, so adding leaves nothing behind that
    // stripping would miss.
    EXPECT_EQ(modelText(removeBomParameters(added, nullptr, nullptr, nullptr, nullptr, nullptr)), rest);
}

TEST(NdEditorBom, StrippingLeavesTheRestAndAddingBackRestoresTheBom)
{
    // J03 and L03 models are read as they are; the L01 round trip passes a conversion to the J03
    // form in its place.
    auto same = [](auto m) { return m; };
    {
        SCOPED_TRACE("J03");
        removeAndAddBack<ND_Model_J03>(assemblyJ03, same, kJ03Bom,
                                       strings({{"BOLT.PRT", "Bolt M8"}, {"GLUE<GEN>.PRT", "Glue"}}));
    }
    {
        // Keys of the J03 form, applied to the L01 model's own dependencies.
        SCOPED_TRACE("L01");
        removeAndAddBack<ND_Model_L01>(
            assemblyL01, [](xrchandle<ND_Model_L01> m) { return xrchandle<ND_Model_J03>(new ND_Model_J03_i(m)); },
            kJ03Bom, strings({{"BOLT.PRT", "Bolt M8"}, {"GLUE<GEN>.PRT", "Glue"}}));
        xrchandle<ND_Model_L01> l01 =
            removeBomParameters(assemblyL01(true), nullptr, nullptr, nullptr, nullptr, nullptr);
        // The stripped L01 model is the editable wrapper, not a J03 model converted back.
        EXPECT_NE(dynamic_cast<ND_Model_L01_m *>(l01.get()), nullptr);
    }
    {
        SCOPED_TRACE("L03");
        std::vector<std::string> bom = kJ03Bom;
        // In L03 the plain bolt keeps its common name through the stripping and is not reported,
        // so only GLUE is expected here and only its name is added back below.
        bom[1] = "component names {2=QVL_COMP_COMMON_NAME;}";
        removeAndAddBack<ND_Model_L03>(assemblyL03, same, bom, strings({{"GLUE<GEN>.PRT", "Glue"}}));
    }
}

/* A model without table: one dependency placing component 1, which the
** L03 form needs as a bulk item, with its common name twice. */
template <class M> xrchandle<M> twiceNamed(std::vector<Param> own);

// The three specialisations differ in the return type alone, so a caller has to name the form it
// wants.
template <> xrchandle<ND_Model_J03> twiceNamed(std::vector<Param> own)
{
    // The values a and b show which of the two entries a removal took.
    Placed c{
        "BOLT", "", nullptr, 1, {{"QVL_COMP_COMMON_NAME", str("a"), true}, {"QVL_COMP_COMMON_NAME", str("b"), true}}};
    xrchandle<ND_DependencySet_J03> list(ND_DependencySet_J03::create());
    list->append(new ND_Dependency_J03_i(target(c), c.name, xstring(), 0x20, xstring(), 0, 1, component(1), nullptr,
                                         new ND_ParamSet_J03_i(arrayOf<J03Kind>(c.parameters, true))));
    return new ND_Model_J03_i(descriptor("asm", "std", "asm"), nullptr, new ND_ModelDependencies_J03_i(list),
                              new ND_ParamSet_J03_i(arrayOf<J03Kind>(own, true)), nullptr, 1);
}

template <> xrchandle<ND_Model_L01> twiceNamed(std::vector<Param> own)
{
    // Made from the J03 model by conversion, so both start from the same two entries and a
    // different result comes from the removal.
    return new ND_Model_L01_i(twiceNamed<ND_Model_J03>(own).get());
}

template <> xrchandle<ND_Model_L03> twiceNamed(std::vector<Param> own)
{
    // The subtype has to be BULK here, because a plain component's common name is not looked at in
    // L03 and nothing would be removed.
    Placed c{
        "BOLT", "", "BULK", 1, {{"QVL_COMP_COMMON_NAME", str("a"), true}, {"QVL_COMP_COMMON_NAME", str("b"), true}}};
    xrchandle<ND_DependencySet_L03> list(ND_DependencySet_L03::create());
    list->append(new ND_Dependency_L03_i(target(c), c.name, xstring(), 0x20, xstring(), 0, 1, component(1), nullptr,
                                         new ND_ParamSet_K01_i(arrayOf<K01Kind>(c.parameters, true)), nullptr));
    return new ND_Model_L03_i(descriptor("asm", "std", "asm"), nullptr, new ND_ModelDependencies_L03_i(list),
                              new ND_ParamSet_K01_i(arrayOf<K01Kind>(own, true)), nullptr, nullptr, nullptr, 1,
                              nullptr);
}

TEST(NdEditorBom, TheJ03FormTakesAComponentsCommonNameOutTwice)
{
    // Both entries are gone in the J03 form and the emptied set remains. The L01 and L03 forms
    // below take out the first entry, a, and leave b, so with a repeated name the forms do not
    // give the same result.
    EXPECT_EQ(modelText(removeBomParameters(twiceNamed<ND_Model_J03>({}), nullptr, nullptr, nullptr, nullptr, nullptr)),
              "own: \ntable: none\nBOLT: ");
    EXPECT_EQ(modelText(removeBomParameters(twiceNamed<ND_Model_L01>({}), nullptr, nullptr, nullptr, nullptr, nullptr)),
              "own: \ntable: none\nBOLT: QVL_COMP_COMMON_NAME=Sb ");
    EXPECT_EQ(modelText(removeBomParameters(twiceNamed<ND_Model_L03>({}), nullptr, nullptr, nullptr, nullptr, nullptr)),
              "own: \ntable: none\nBOLT: QVL_COMP_COMMON_NAME=Sb ");
}

TEST(NdEditorBom, WithoutAFamilyTableOnlyTheColumnIsLeftOut)
{
    // The own common name goes; the column finds no table.
    xrchandle<ND_Model_J03> named = twiceNamed<ND_Model_J03>({{kCommon, str("X"), true}, {"D", real(1), false}});
    // The common name is found among the own parameters, so the column is due for removal, but
    // there is no table to take it from. The own parameter goes all the same, and D stays.
    xrchandle<ND_Model_J03> stripped = removeBomParameters(named, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(modelText(stripped), "own: D=R1 \ntable: none\nBOLT: ");

    // Only the own quantity type: a wrapper without it.
    xrchandle<ND_Model_L03> typed = twiceNamed<ND_Model_L03>({{"QVL_BULKITEM_QUANTITY_TYPE", str(""), true}});
    // The quantity type is an empty string, which still counts as present and is removed. The
    // component's common name loses its first entry in the same call.
    xrchandle<ND_Model_L03> untyped = removeBomParameters(typed, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(untyped.get(), typed.get());
    EXPECT_EQ(modelText(untyped), "own: \ntable: none\nBOLT: QVL_COMP_COMMON_NAME=Sb ");

    // Adding common names to it: a wrapper; the quantity type still lands.
    xrchandle<ND_Model_J03> bare = twiceNamed<ND_Model_J03>({});
    // The name for asm would become a column and a cell, and this model has no table to take them,
    // so it leaves no trace in the text below. The quantity type is an own parameter and does
    // arrive.
    xrchandle<ND_Model_J03> added =
        addBomParameters(bare, strings({{"asm", "A"}}), nullptr, xstring("each"), nullptr, nullptr, nullptr);
    ASSERT_NE(added.get(), bare.get());
    EXPECT_EQ(modelText(added), "own: QVL_BULKITEM_QUANTITY_TYPE=Seach \ntable: none\nBOLT: QVL_COMP_COMMON_NAME=Sa "
                                "QVL_COMP_COMMON_NAME=Sb ");
    // Nothing to add, or nothing to strip: the very model.
    EXPECT_EQ(
        addBomParameters(bare, xstringdictionary_new(), nullptr, xstring(), nullptr, xrealdictionary_new(), nullptr)
            .get(),
        bare.get());
    // The outputs still hold what reading stored there.
    xrchandle<ND_Model_L03> plain = assemblyL03(false);
    // Old contents show whether the outputs are written even when the very model comes back. Both
    // handles start on the same dictionary, so each has to be replaced separately.
    xrchandle<xstringdictionary> common = strings({{"stale", "x"}}), typeValues = common;
    xrchandle<xrealdictionary> quantities = reals({{"stale", 1}});
    xstring type("stale");
    EXPECT_EQ(removeBomParameters(plain, &common, &type, &typeValues, &quantities, nullptr).get(), plain.get());
    EXPECT_TRUE(common.isNull());
    EXPECT_TRUE(type.IsNull());
    EXPECT_TRUE(typeValues.isNull());
    // Empty and not null: the integer quantity of PAINT is still in the model, so there is a
    // quantity parameter to look at but no real in it. No quantity type is left on a bulk item,
    // which is why typeValues above is null.
    EXPECT_EQ(dictText(quantities), "{}");
}

xrchandle<ND_Parameter_J01> j01Parameter(const char *name, const char *value)
{
    return new ND_Parameter_J01_i(name, new ND_ParamValue_J01_i(value), 0, 0, 0);
}

/* Member dependencies (DepType 2) on BOLT<GEN>.PRT (component 1, with a
** common name) and NUT.PRT (component 2, without); a non-member one
** (component 3) and a member without a component id, both named. */
xrchandle<ND_Model_J01> assemblyJ01()
{
    // MASS goes on each dependency as the parameter that has to survive. A common name gets the
    // value "old", so a kept one can be told from one that was added.
    auto placed = [](const char *name, const char *library, int32_t depType, int32_t id, bool named) {
        xrchandle<ND_ParameterDict> parameters(ND_ParameterDict::create());
        parameters->set("MASS", j01Parameter("MASS", "1"));
        if (named)
            parameters->set("QVL_COMP_COMMON_NAME", j01Parameter("QVL_COMP_COMMON_NAME", "old"));
        return xrchandle<ND_Dependency_J01>(new ND_Dependency_J01_i(
            new ND_ModelDescriptor_J01_i(name, "PRT", nullptr, library ? xstring(library) : xstring()), depType,
            xstring(), 1, id, xstring(), name, xstring(), parameters));
    };
    xrchandle<ND_DependencySet> list(ND_DependencySet::create());
    list->append(placed("BOLT", "GEN", 2, 1, true));
    list->append(placed("NUT", nullptr, 2, 2, false));
    list->append(placed("SCREW", nullptr, 0x20, 3, true));
    // Without an id its common name has no key to be collected under, so it is neither reported
    // nor stripped nor replaced.
    list->append(placed("PIN", nullptr, 2, XINT_NULL, true));
    return new ND_Model_J01_i(new ND_ModelDescriptor_J01_i("asm", "ASM", nullptr, xstring()), 1, nullptr,
                              new ND_ModelDependencies_J01_i(list), nullptr);
}

/* Each dependency's parameters as name=value, sorted. */
std::string j01Text(const xrchandle<ND_Model_J01> &model)
{
    // The parameters of a J01 dependency sit in a dictionary and not in an array, so they are
    // sorted here; the dependencies stay in list order.
    std::string out;
    auto list = model->getDependencies()->getDependencies();
    for (int32_t i = 0; i < list->length(); i++) {
        auto d = list->get(i);
        std::vector<std::string> entries;
        auto parameters = d->getParameters();
        for (int32_t k = 0; k < parameters->slotCount(); k++) {
            xstring key;
            xrchandle<ND_Parameter_J01> p;
            if (parameters->getKeyAt(k, &key) && parameters->getValueAt(k, &p))
                entries.push_back(text(key) + "=" + text(p->getValue()->getStringValue()));
        }
        std::sort(entries.begin(), entries.end());
        out += text(d->getToModelDescriptor()->getName()) + ":";
        for (const auto &e : entries)
            out += " " + e;
        out += "\n";
    }
    return out;
}

TEST(NdEditorBom, J01CommonNamesOfMemberComponentsAreStrippedAndAdded)
{
    xrchandle<ND_Model_J01> model = assemblyJ01();
    const std::string before = j01Text(model);
    // Only BOLT counts: NUT has no common name, SCREW is no member and PIN has no id. The
    // dictionary leads from the component id to the name of the parameter, not to its value.
    EXPECT_EQ(dictText(collectComponentCommonNames(model)), "{1=QVL_COMP_COMMON_NAME;}");

    xrchandle<ND_Model_J01> stripped = removeComponentCommonNames(model);
    ASSERT_NE(stripped.get(), model.get());
    EXPECT_EQ(j01Text(stripped), "BOLT: MASS=1\nNUT: MASS=1\nSCREW: MASS=1 QVL_COMP_COMMON_NAME=old\n"
                                 "PIN: MASS=1 QVL_COMP_COMMON_NAME=old\n");
    // The removal must not take entries out of the dictionaries of the model it was given.
    EXPECT_EQ(j01Text(model), before);
    // Nothing left to strip: the very model.
    EXPECT_TRUE(collectComponentCommonNames(stripped).isNull());
    EXPECT_EQ(removeComponentCommonNames(stripped).get(), stripped.get());

    // SCREW has a matching full name too, to show that a component which is no member gets nothing
    // even then.
    xrchandle<xstringdictionary> names = strings({{"BOLT<GEN>.PRT", "Bolt"}, {"NUT.PRT", "Nut"}, {"SCREW.PRT", "S"}});
    // Built from the model that still has its common names: the old one on BOLT does not keep BOLT
    // out of the result.
    xrchandle<ND_ParameterDict> parameters = componentCommonNameParametersJ01(model, names);
    ASSERT_FALSE(parameters.isNull());
    xrchandle<ND_Parameter_J01> nut;
    ASSERT_TRUE(parameters->lookup("2", &nut));
    EXPECT_EQ(text(nut->getName()), "QVL_COMP_COMMON_NAME");
    EXPECT_EQ(text(nut->getValue()->getStringValue()), "Nut");
    EXPECT_TRUE(parameters->lookup("1", nullptr));
    EXPECT_FALSE(parameters->lookup("3", nullptr));

    xrchandle<ND_Model_J01> added = addComponentCommonNames(stripped, names);
    ASSERT_NE(added.get(), stripped.get());
    // NUT gets a common name although it had none before, so adding does not depend on an entry to
    // replace. SCREW and PIN still have the old value.
    EXPECT_EQ(j01Text(added), "BOLT: MASS=1 QVL_COMP_COMMON_NAME=Bolt\nNUT: MASS=1 QVL_COMP_COMMON_NAME=Nut\n"
                              "SCREW: MASS=1 QVL_COMP_COMMON_NAME=old\nPIN: MASS=1 QVL_COMP_COMMON_NAME=old\n");
    // No names, or names matching nothing: the model, or a wrapper of it.
    EXPECT_EQ(addComponentCommonNames(model, xstringdictionary_new()).get(), model.get());
    EXPECT_EQ(addComponentCommonNames(model, nullptr).get(), model.get());
    // Compared as text and not by pointer, since with names that match nothing the answer may be a
    // wrapper around the model.
    EXPECT_EQ(j01Text(addComponentCommonNames(model, strings({{"X", "y"}}))), before);

    // A model without dependencies has no components to search, so collecting and building give
    // null and removing gives the model back.
    xrchandle<ND_Model_J01> alone(
        new ND_Model_J01_i(new ND_ModelDescriptor_J01_i("p", "PRT", nullptr, xstring()), 1, nullptr, nullptr, nullptr));
    EXPECT_TRUE(componentCommonNameParametersJ01(alone, names).isNull());
    EXPECT_TRUE(collectComponentCommonNames(alone).isNull());
    EXPECT_EQ(removeComponentCommonNames(alone).get(), alone.get());
}

TEST(NdEditorBom, SmallReadersAnswerMissesAndOddInputWithoutFailing)
{
    xrchandle<ND_Model_J03> model = assemblyJ03(true);
    // Own parameters: the first of a name; a non-string reads as null.
    xrchandle<ND_Model_J03> doubled(new ND_Model_J03_i(
        descriptor("", "", "prt"), nullptr, nullptr,
        new ND_ParamSet_J03_i(arrayOf<J03Kind>(
            {{"P", str("first"), false}, {"P", str("second"), false}, {"I", integer(1), false}}, true)),
        nullptr, 1));
    EXPECT_EQ(simpleText(findOwnParameter(doubled, xstring("P"))->getValue()->getValue()), "Sfirst");
    EXPECT_TRUE(ownStringParameter(doubled, xstring("I")).IsNull());
    EXPECT_TRUE(ownStringParameter(doubled, xstring("none")).IsNull());
    // An empty descriptor name stores nothing.
    xrchandle<ND_ValueDict_J03> values(ND_ValueDict_J03::create());
    // The descriptor's name would be the key for the value. P is there, but doubled has an empty
    // name, so the answer is false and nothing is stored.
    EXPECT_FALSE(addOwnParameterValue(doubled, xstring("P"), values));
    EXPECT_EQ(values->slotCount(), 0);
    EXPECT_TRUE(addOwnParameterValue(model, xstring("D"), values));
    // The parameter is there, but with no dictionary to put it in the answer is false as well.
    EXPECT_FALSE(addOwnParameterValue(model, xstring("D"), nullptr));

    // The bulk test is exact.
    xrchandle<ND_DependencySet_J03> list = model->getDependencies()->getDependencies();
    // Index 0 is BOLT without a subtype, 1 is GLUE with BULK and 3 is TAPE with the lower-case
    // spelling.
    EXPECT_FALSE(isBulkItem(list->get(0)));
    EXPECT_TRUE(isBulkItem(list->get(1)));
    EXPECT_FALSE(isBulkItem(list->get(3))); // "bulk"
    EXPECT_FALSE(isBulkItem(xrchandle<ND_Dependency_J03>()));
    // A dependency in which nothing has been set is no bulk item, and asking must not fail.
    EXPECT_FALSE(isBulkItem(xrchandle<ND_Dependency_L03>(new ND_Dependency_L03_i())));

    // Values of a kind: another kind gives an empty dictionary (and no
    // names), a value dictionary without strings gives null.
    xrchandle<xstringdictionary> names = xstringdictionary_new();
    // The parameters found are strings, volume on GLUE and area on PAINT, while reals are asked
    // for. There is something to look through but nothing fits, so the dictionary comes back empty
    // and names gets no entry.
    xrchandle<xrealdictionary> none =
        componentRealValues(componentParameters(model, xstring("QVL_BULKITEM_QUANTITY_TYPE")), names);
    ASSERT_FALSE(none.isNull());
    EXPECT_EQ(dictText(none), "{}");
    EXPECT_EQ(dictText(names), "{}");
    // A null table and, in the next check, one that was not used both give null, unlike the table
    // with unfit values above.
    EXPECT_TRUE(componentStringValues(xrchandle<nd_component_parameters_j03>(), names).isNull());
    EXPECT_TRUE(componentRealValues(new nd_component_parameters_k01(), names).isNull());
    // One real and one null value: neither is a string, so there is nothing to collect.
    xrchandle<ND_ValueDict_J03> reals(ND_ValueDict_J03::create());
    reals->set("a", valueJ03(1));
    reals->set("b", nullptr);
    EXPECT_TRUE(stringValues(reals).isNull());
    EXPECT_TRUE(stringValues(xrchandle<ND_ValueDict_K01>()).isNull());

    // Two components of one id: the later dependency's entry.
    xrchandle<ND_DependencySet_J03> twins(ND_DependencySet_J03::create());
    // The two dependencies differ in their quantity only, 1 and then 2. Both are stored under the
    // key 5, so the second replaces the first.
    for (double q : {1.0, 2.0})
        twins->append(new ND_Dependency_J03_i(
            target({"G", "", "BULK", 5, {}}), "G", xstring(), 0x20, xstring(), 0, 1, component(5), nullptr,
            new ND_ParamSet_J03_i(arrayOf<J03Kind>({{"BOM_REPORT_QUANTITY", real(q), true}}, true))));
    xrchandle<ND_Model_J03> paired(new ND_Model_J03_i(descriptor("p", "", "prt"), nullptr,
                                                      new ND_ModelDependencies_J03_i(twins), nullptr, nullptr, 1));
    EXPECT_EQ(dictText(componentRealValues(componentParameters(paired, xstring("BOM_REPORT_QUANTITY")), names)),
              "{5=2;}");

    // No model at all reads as a model with nothing; nothing is built over it.
    bool found = false;
    // First a null dictionary with a null instance, then a null column name on a table that has
    // content; neither may set found.
    collectInstanceValues(xrchandle<ND_ValueDict_J03>(), xrchandle<ND_Instance_J03>(), xstring("D"), found);
    collectInstanceValues(xrchandle<ND_ValueDict_J03>(ND_ValueDict_J03::create()), model->getFamTable()->getTopParent(),
                          xstring(), found);
    EXPECT_FALSE(found);
    EXPECT_TRUE(findOwnParameter(xrchandle<ND_Model_L03>(), xstring("D")).isNull());
    EXPECT_TRUE(commonNames(xrchandle<ND_Model_J03>()).isNull());
    EXPECT_TRUE(componentParameters(xrchandle<ND_Model_L03>(), xstring("D")).isNull());
    EXPECT_TRUE(removeBomParameters(xrchandle<ND_Model_L01>(), nullptr, nullptr, nullptr, nullptr, nullptr).isNull());
    // There is something to add here, both a common name and a quantity type, and still no model
    // is made for it: null in, null out.
    EXPECT_TRUE(addBomParameters(xrchandle<ND_Model_L03>(), strings({{"a", "b"}}), nullptr, xstring("t"), nullptr,
                                 nullptr, nullptr)
                    .isNull());
    EXPECT_TRUE(addBomParameters(xrchandle<ND_Model_L01>(), strings({{"a", "b"}}), nullptr, xstring("t"), nullptr,
                                 nullptr, nullptr)
                    .isNull());
    // Outputs the caller did not give are built and dropped.
    EXPECT_TRUE(buildBomParameters(model, strings({{"a", "b"}}), strings({{"BOLT.PRT", "x"}}), xstring("t"),
                                   strings({{"1", "u"}}), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr));
}

} // namespace
