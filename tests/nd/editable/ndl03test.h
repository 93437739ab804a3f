/*
** Builders of L03 models for the editable-layer tests: K01 parameters with
** their definitions, placed and unplaced L03 dependencies, a family table
** and a whole model; and a visitor that rescales each placement's
** translation by a length factor, as the extraction and the merge do.
*/
#pragma once

#include <initializer_list>
#include <utility>

#include "nd/gen/editable/editable_l03.h"
#include "tests/nd/editable/ndwrappertest.h"

namespace ndl03test {

using ndwrappertest::descriptor;
using ndwrappertest::indirect;
using ndwrappertest::real;
using ndwrappertest::referenceControl;

// Makes a new unit on each call, so no two values built here share one.
inline xrchandle<ND_UnitDef_K01> unit()
{
    xrchandle<ND_UnitDef_K01_i> u(ND_UnitDef_K01_i::factory(0));
    u->setName("mm");
    u->setScale(0.001);
    return u.get();
}

// The unit is passed to the constructor, the number and tolerance through setters. valueK01 in
// ndeditstest.h passes null in that place, for a value without unit.
inline xrchandle<ND_Value_K01> value(double v, double epsilon = 1e-6)
{
    xrchandle<ND_Value_K01_i> o(new ND_Value_K01_i(unit()));
    o->setValue(real(v));
    o->setDoubleEpsilon(epsilon);
    return o.get();
}

// Fills the default, the access table and the owner, so that a copy or a written document has
// parts to lose. The default is 1.0 whatever value the parameter itself is given.
inline xrchandle<ND_ParameterDef_K01> definition(xstring name)
{
    xrchandle<ND_ParameAccessTbl> access(ND_ParameAccessTbl::create());
    access->set("owner", 3);
    xrchandle<ND_Application_J03_i> owner(new ND_Application_J03_i());
    owner->setName(7);
    return new ND_ParameterDef_K01_i(name, 2, "DB_NAME", value(1.0), nullptr, access, owner.get(), 0, 1, nullptr,
                                     "length");
}

inline xrchandle<ND_Parameter_K01> parameter(xstring name, double v)
{
    return new ND_Parameter_K01_i(definition(name), value(v));
}

// Parameters follow the order of the list, each with a definition of its own. An empty list gives
// a set with an empty array.
inline xrchandle<ND_ParamSet_K01> paramSet(std::initializer_list<std::pair<const char *, double>> parameters)
{
    xrchandle<ND_ParamArray_K01> array(ND_ParamArray_K01::create());
    for (const auto &p : parameters)
        array->append(parameter(p.first, p.second));
    return new ND_ParamSet_K01_i(array);
}

inline xrchandle<ND_CompMatrix> matrix(double x, double y, double z)
{
    // Four rows of three: E_00 to E_22 hold a quarter turn about z, and x, y, z land in E_30 to
    // E_32. The turn is not symmetric, so a swap of rows and columns would show: the first row 0,
    // 1, 0 would become 0, -1, 0.
    const double e[12] = {0, 1, 0, -1, 0, 0, 0, 0, 1, x, y, z};
    return new ND_CompMatrix_i(e);
}

// The placement is passed on as it is, null included, which gives a component without a matrix.
inline xrchandle<ND_Component_J03> component(int32_t id, xrchandle<ND_CompMatrix> placement)
{
    return new ND_Component_J03_i(id, 5, 6, referenceControl(), "washer", placement, 1, 2);
}

constexpr int32_t kPlaced = 0x20; // not a member dependency
constexpr int32_t kMember = 0x2;  // a member dependency

// The stored names are the same for every target, so they differ from the descriptor's unless the
// target happens to match. The part and the parameters may be null.
inline xrchandle<ND_Dependency_L03> dependency(xrchandle<ND_ModelDescriptor_J03> target, int32_t kind,
                                               xrchandle<ND_Component_J03> part,
                                               xrchandle<ND_ParamSet_K01> parameters = nullptr)
{
    xrchandle<ND_CompInstruction_L01_i> instruction(new ND_CompInstruction_L01_i());
    // The instruction gets a remove part, so there is a nested object below it as well.
    instruction->setRemove(ND_CompInstrRemove_L01_i::factory(0));
    return new ND_Dependency_L03_i(target, "bolt.prt", "std.lib", kind, "placed", 0, 1, part, indirect(), parameters,
                                   instruction.get());
}

inline xrchandle<ND_Dependency_L03> placed(const char *name, int32_t id, double x)
{
    // The fixed 2.5 and -0.125 are exact in binary, so scaling them by a power of two can be
    // compared without a tolerance.
    return dependency(descriptor(name, "std"), kPlaced, component(id, matrix(x, 2.5, -0.125)), paramSet({{"D", 3.0}}));
}

// Keeps the order of the list and shares the handles with the caller; repeated dependencies are
// not filtered out.
inline xrchandle<ND_DependencySet_L03> setOf(std::initializer_list<xrchandle<ND_Dependency_L03>> dependencies)
{
    xrchandle<ND_DependencySet_L03> set(ND_DependencySet_L03::create());
    for (const auto &d : dependencies)
        set->append(d);
    return set;
}

inline xrchandle<ND_ModelDependencies_L03> modelDependencies(std::initializer_list<xrchandle<ND_Dependency_L03>> d)
{
    return new ND_ModelDependencies_L03_i(setOf(d));
}

// The argument names the top instance; its one child is called "child" in any case. The item
// stands at the top, while both hold a cell for it with different values, 4.5 and 6.0, so a mix-up
// of the two would show.
inline xrchandle<ND_Instance_L03> instance(const char *name)
{
    xrchandle<ND_Instance_L03_i> top(new ND_Instance_L03_i(name, 0, 1, 2, "top.prt", nullptr, nullptr));
    top->addItem(new ND_Item_J03_i(2, "depth", "Depth", 1));
    top->addCellValue("depth", value(4.5));
    top->addCellComment("depth", "metric");
    xrchandle<ND_Instance_L03_i> child(new ND_Instance_L03_i("child", 1, 0, 0, "child.prt", nullptr, nullptr));
    child->addCellValue("depth", value(6.0));
    top->addChild(child.get());
    return top.get();
}

inline xrchandle<ND_FamilyTable_L03> familyTable()
{
    xrchandle<ND_FamilyTable_L03_i> table(new ND_FamilyTable_L03_i());
    table->setTopParent(instance("top"));
    return table.get();
}

inline xrchandle<ND_BoundingBoxMatrix> box()
{
    // The six numbers all differ, so two entries exchanged on the way would show in a comparison.
    const double b[6] = {-1.5, -2.5, -3.5, 4.25, 5.25, 6.25};
    return new ND_BoundingBoxMatrix_i(b);
}

inline xrchandle<ND_Model_L03> model(xrchandle<ND_ParamSet_K01> parameters,
                                     xrchandle<ND_ModelDependencies_L03> dependencies,
                                     xrchandle<ND_ModelProperties_J03> properties = nullptr)
{
    // The constructor takes properties, dependencies, parameters, while this builder takes the
    // parameters first and the properties last.
    return new ND_Model_L03_i(descriptor("asm", "std", "asm"), properties, dependencies, parameters, nullptr,
                              new ND_UobjId_L03_i(1765700000, 42, -1), nullptr, 1, box());
}

/* Lean parts for the documents compared with goldens: a real parameter
** without unit, tolerance, default or access table, and a dependency
** with a bare component. */
inline xrchandle<ND_Parameter_K01> leanParameter(const char *name, double v)
{
    xrchandle<ND_Application_J03_i> owner(new ND_Application_J03_i());
    // The owner stays, even in the lean form, with the same name 7 as in definition().
    owner->setName(7);
    xrchandle<ND_Value_K01_i> held(new ND_Value_K01_i(nullptr));
    held->setValue(real(v));
    return new ND_Parameter_K01_i(
        new ND_ParameterDef_K01_i(name, 3, xstring(), nullptr, nullptr, nullptr, owner.get(), 0, 0, nullptr, xstring()),
        held.get());
}

inline xrchandle<ND_Dependency_L03> leanDependency(const char *name, xrchandle<ND_CompMatrix> placement, int32_t id)
{
    xrchandle<ND_Component_J03> part;
    // Here 0 means no component, and the placement is then dropped. In ndeditstest.h a negative id
    // has that meaning and 0 places a component, so ids cannot be carried over between the two
    // builders unchanged.
    if (id)
        part = new ND_Component_J03_i(id, 1, 1, nullptr, "c", placement, 0, 0);
    return new ND_Dependency_L03_i(descriptor(name, "std"), xstring(), xstring(), kPlaced, xstring(), 0, 1, part,
                                   nullptr, nullptr, nullptr);
}

/* E_30, E_31 and E_32 times the factor, nothing else; a dependency without
** component or matrix is kept. */
class Rescale : public DependencyVisitor {
public:
    explicit Rescale(double factor) : factor(factor) {}
    // Builds new objects instead of changing the given ones, so a dependency shared with another
    // model keeps its placement. When there is nothing to scale, the same handle comes back.
    xrchandle<ND_Dependency_L03> visit(xrchandle<ND_Dependency_L03> d) override
    {
        // Counted before the early returns, so null and unplaced dependencies add to the total
        // too.
        visits++;
        if (d.isNull())
            return d;
        xrchandle<ND_Component_J03> c = d->getComponent();
        // Covers a missing component and a missing matrix with one test below.
        xrchandle<ND_CompMatrix> m = c.isNull() ? nullptr : c->getMatrix();
        if (m.isNull())
            return d;
        // The nine rotation numbers have no length in them and are passed on unchanged. With
        // factor 0.5 a translation of 4, 2.5, -0.125 becomes 2, 1.25, -0.0625.
        const double e[12] = {m->getE_00(), m->getE_01(),          m->getE_02(),          m->getE_10(),
                              m->getE_11(), m->getE_12(),          m->getE_20(),          m->getE_21(),
                              m->getE_22(), m->getE_30() * factor, m->getE_31() * factor, m->getE_32() * factor};
        // Each field is handed over by its getter in constructor order; one left out would be lost
        // from the moved component. The reference control is passed by handle.
        xrchandle<ND_Component_J03> moved(
            new ND_Component_J03_i(c->getId(), c->getNumber(), c->getRevNum(), c->getReferenceControl(), c->getName(),
                                   new ND_CompMatrix_i(e), c->getChanged(), c->getLayerIdx()));
        // The same holds here: apart from the component, the new dependency takes its parts from
        // the old one, parameters and instruction included.
        return new ND_Dependency_L03_i(d->getToModelDescriptor(), d->getToModelNameAsStored(),
                                       d->getToLibraryNameAsStored(), d->getDepType(), d->getReason(), d->getFlags(),
                                       d->getCompCount(), moved, d->getIndirectMember(), d->getParameters_K01(),
                                       d->getCompInstruction());
    }
    double factor;
    int visits = 0;
};

} // namespace ndl03test
