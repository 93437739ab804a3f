/*
** The update of the PND from the PDM ND. One merge serves both forms of the
** PDM ND; a form says how its parts are read and what the PND receives of
** them (the L03 form's own objects, the L01 form's up-conversions).
*/
#include "nd/engine/ndpndupdate.h"

#include <cmath>
#include <new>

#include "coretools/vyrdebug.h"
#include "nd/engine/ndmodelcache.h"
#include "nd/engine/ndorder.h"

// Equality is directional for reals: the tolerance comes from b alone, so swapping the arguments
// can change the answer. In this file the PDM's value is passed as a and the PND's as b, which
// makes the PND's tolerance decide.
bool nd_values_equal(ND_Value_J03 *a, ND_Value_J03 *b)
{
    // Two missing values are equal; a missing one never equals a present one.
    if (!a || !b)
        return !a && !b;
    xrchandle<ND_SimpleValue_J03> x = a->getValue(), y = b->getValue();
    // A value without a simple value gets XINT_NULL as its kind, so the discriminants can be
    // compared without a null test. Kinds must match exactly: an Integer 5 and a Real 5.0 are
    // unequal.
    int32_t kind = x.isNull() ? XINT_NULL : x->getDiscr();
    if (kind != (y.isNull() ? XINT_NULL : y->getDiscr()))
        return false;
    // Kinds other than 1 to 5 end in the default and are unequal even to themselves, so a merge
    // takes the PDM's side for them.
    switch (kind) {
    case 1: return x->getBool() == y->getBool();
    case 2: return x->getInteger() == y->getInteger();
    case 3: {
        // An unset tolerance (the object model's null real) counts as none.
        double epsilon = b->getDoubleEpsilon();
        // The tolerance is absolute and the bound itself is excluded. With an epsilon of 0.01, 2.0
        // and 2.005 are equal while 2.0 and 2.02 are not; with none, 1.0 and 1.0000000005 are
        // still equal, as 5e-10 is below 1e-9.
        double tolerance = epsilon > 0 && epsilon != XREAL_NULL ? epsilon : 1e-9;
        return std::fabs(x->getReal() - y->getReal()) < tolerance;
    }
    case 4: return x->getString() == y->getString();
    case 5: return x->getTimeString() == y->getTimeString();
    default: return false;
    }
}

namespace {

/* The L03 form: the PDM's objects go into the PND as they are. */
struct L03Form {
    typedef ND_Model_L03 Model;
    typedef ND_DependencySet_L03 DependencySet;
    typedef ND_Dependency_L03 Dependency;
    typedef ND_ParamSet_K01 ParamSet;
    typedef ND_ParamArray_K01 ParamArray;
    typedef ND_Parameter_K01 Parameter;
    typedef ND_ParameterDef_K01 ParameterDef;
    typedef ND_FamilyTable_L03 FamilyTable;
    // Two dependencies with empty parameter sequences differ.
    static constexpr bool emptyParamsEqual = false;

    static xrchandle<ND_ModelDependencies_L03> dependencies(xrchandle<DependencySet> set)
    {
        return new ND_ModelDependencies_L03_i(set);
    }
    static xrchandle<ND_Dependency_L03> dependency(xrchandle<Dependency> d) { return d; }
    static xrchandle<ParamSet> dependencyParams(Dependency *d) { return d->getParameters_K01(); }
    static xrchandle<ND_ParamSet_K01> paramSet(xrchandle<ParamSet> set) { return set; }
    static xrchandle<ND_Parameter_K01> parameter(xrchandle<Parameter> p) { return p; }
    static xrchandle<ND_FamilyTable_L03> familyTable(xrchandle<FamilyTable> table) { return table; }
    // Used when both sides have a table but their trees differ. Only the top parent, and with it
    // the instance tree, is carried into a new table object; familyTable, for a PND without a
    // table, hands over the PDM's table itself.
    static xrchandle<ND_FamilyTable_L03> replacedFamilyTable(xrchandle<FamilyTable> table)
    {
        ND_FamilyTable_L03_i *fresh = new ND_FamilyTable_L03_i();
        fresh->setTopParent(table->getTopParent());
        return fresh;
    }
};

/* The L01 form: what goes into the PND is converted up to L03. */
struct L01Form {
    typedef ND_Model_L01 Model;
    typedef ND_DependencySet_L01 DependencySet;
    typedef ND_Dependency_L01 Dependency;
    typedef ND_ParamSet_J03 ParamSet;
    typedef ND_ParamArray ParamArray;
    typedef ND_Parameter_J03 Parameter;
    typedef ND_ParameterDef_J03 ParameterDef;
    typedef ND_FamilyTable_J03 FamilyTable;
    // Two empty parameter sequences are equal in this form: the count test lets n == 0 through and
    // the matching loop has nothing to do.
    static constexpr bool emptyParamsEqual = true;

    static xrchandle<ND_ModelDependencies_L03> dependencies(xrchandle<DependencySet> set)
    {
        return new ND_ModelDependencies_L03_i(set);
    }
    // The parameters are converted separately and handed over beside the dependency. A dependency
    // without a parameter set stays without one, rather than getting a converted set built over
    // null.
    static xrchandle<ND_Dependency_L03> dependency(xrchandle<Dependency> d)
    {
        xrchandle<ParamSet> params = d->getParameters();
        return new ND_Dependency_L03_i(d, params.isNull() ? nullptr : new ND_ParamSet_K01_i(params));
    }
    static xrchandle<ParamSet> dependencyParams(Dependency *d) { return d->getParameters(); }
    static xrchandle<ND_ParamSet_K01> paramSet(xrchandle<ParamSet> set) { return new ND_ParamSet_K01_i(set); }
    static xrchandle<ND_Parameter_K01> parameter(xrchandle<Parameter> p) { return new ND_Parameter_K01_i(p); }
    static xrchandle<ND_FamilyTable_L03> familyTable(xrchandle<FamilyTable> table)
    {
        return new ND_FamilyTable_L03_i(table);
    }
    // The up-conversion already makes a table object of its own, so replacing a table and adding
    // one are the same step here.
    static xrchandle<ND_FamilyTable_L03> replacedFamilyTable(xrchandle<FamilyTable> table)
    {
        return familyTable(table);
    }
};

/* A sequence that is copied before its first change, so the one it was
** made from stays as it was. */
template <class Seq> class CopyOnWrite {
public:
    // The source is kept as a plain pointer without a reference, so the caller must hold it for
    // the life of this object. It may be null, which stands for an empty sequence.
    explicit CopyOnWrite(Seq *source) : source_(source) {}
    // Null while the source is null and nothing was written. The answer changes with the first
    // writable() call, so ask again after each write instead of keeping the pointer.
    Seq *current() const { return copy_.isNull() ? source_ : copy_.get(); }
    // The first call makes the copy and later calls return that same copy, so indexes found in
    // current() before the call are still valid in the result.
    Seq *writable()
    {
        if (copy_.isNull()) {
            copy_ = new Seq(source_ ? source_->length() : 0);
            if (source_)
                copy_->insertAll(0, source_);
        }
        return copy_.get();
    }
    bool changed() const { return !copy_.isNull(); }
    // Null when writable() was never called; the merges pass this on as their sign that nothing
    // changed.
    xrchandle<Seq> result() const { return copy_; }

private:
    Seq *source_;
    xrchandle<Seq> copy_;
};

// Null counts as length 0, so the comparisons and merges below treat a missing sequence like an
// empty one.
template <class Seq> int32_t lengthOf(Seq *seq) { return seq ? seq->length() : 0; }

template <class Def> xstring definitionName(Def *def) { return def ? def->getVyrEName() : xstring(); }

/* Whether d's dependency parameters equal e's, d's value first. */
template <class Form> bool dependencyParamsEqual(typename Form::Dependency *d, ND_Dependency_L03 *e)
{
    xrchandle<typename Form::ParamSet> dSet = Form::dependencyParams(d);
    // A PDM dependency without a parameter set makes no demand on the PND's: whatever e has is
    // accepted. The reverse, a set only on d's side, is a difference.
    if (dSet.isNull())
        return true;
    xrchandle<ND_ParamSet_K01> eSet = e->getParameters_K01();
    if (eSet.isNull())
        return false;
    xrchandle<typename Form::ParamArray> dArray = dSet->getParameters();
    xrchandle<ND_ParamArray_K01> eArray = eSet->getParameters();
    int32_t n = lengthOf(dArray.get());
    // Equal counts are needed before the search below, which looks only from d's parameters to e's
    // and uses n as the bound for both arrays.
    if (n != lengthOf(eArray.get()) || (n == 0 && !Form::emptyParamsEqual))
        return false;
    // Order does not matter: A=1, B=2 on d's side equals B=2, A=1 on e's. A null parameter of d
    // makes the sets unequal, while a null one of e is passed over and cannot match.
    for (int32_t i = 0; i < n; i++) {
        typename Form::Parameter *p = dArray->elementAt(i).get();
        if (!p)
            return false;
        xrchandle<typename Form::ParameterDef> pDef = p->getDefinition();
        xstring name = definitionName(pDef.get());
        bool matched = false;
        for (int32_t j = 0; j < n && !matched; j++) {
            ND_Parameter_K01 *q = eArray->elementAt(j).get();
            if (!q)
                continue;
            xrchandle<ND_ParameterDef_K01> qDef = q->getDefinition();
            matched = definitionName(qDef.get()) == name && nd_values_equal(p->getValue(), q->getValue());
        }
        if (!matched)
            return false;
    }
    return true;
}

// Only type, name and library name identify a model here; a difference in another part of the
// descriptor does not make a dependency differ.
bool descriptorsEqual(ND_ModelDescriptor_J03 *a, ND_ModelDescriptor_J03 *b)
{
    if (!a || !b)
        return !a && !b;
    return nd_compare_names(a->getType(), b->getType()) == 0 && nd_compare_names(a->getName(), b->getName()) == 0 &&
           nd_compare_names(a->getLibraryName(), b->getLibraryName()) == 0;
}

template <class Form> bool sameDependency(typename Form::Dependency *d, ND_Dependency_L03 *e)
{
    // The search can land on a null element of the PND's set; reporting it as different makes the
    // merge put the PDM's dependency in its place.
    if (!e)
        return false;
    xrchandle<ND_ModelDescriptor_J03> dd = d->getToModelDescriptor(), ed = e->getToModelDescriptor();
    // The parameters come last because comparing them takes a nested loop, which the cheaper tests
    // usually spare.
    return d->getDepType() == e->getDepType() && descriptorsEqual(dd, ed) &&
           d->getIsSuppressed() == e->getIsSuppressed() && d->getIsUnplaced() == e->getIsUnplaced() &&
           dependencyParamsEqual<Form>(d, e);
}

/* Merges the PDM's dependencies into the PND's set; the merged set when
** anything changed, else null. */
template <class Form>
xrchandle<ND_DependencySet_L03> mergeDependencies(ND_DependencySet_L03 *pnd, typename Form::DependencySet *pdm)
{
    // The merge adds and replaces but removes nothing: a dependency found only in the PND stays.
    // For a PND with A and C and a PDM with B and a changed C, the result is A, B and the PDM's C.
    CopyOnWrite<ND_DependencySet_L03> set(pnd);
    int32_t n = lengthOf(pdm);
    for (int32_t k = 0; k < n; k++) {
        xrchandle<typename Form::Dependency> d = pdm->elementAt(k);
        // A null element names no dependency to bring over.
        if (d.isNull())
            continue;
        int32_t i = 0;
        // The search needs a sorted sequence and leaves in i the match or the place to insert, so
        // inserting at i keeps the order for the next round. It must run on current(), not on pnd,
        // since earlier inserts shift the positions. The PDM's own order is irrelevant, and of two
        // PDM entries with the same key the later one prevails.
        if (!nd_sorted_search(set.current(), d.get(), &i))
            set.writable()->insert(i, Form::dependency(d));
        else if (!sameDependency<Form>(d.get(), set.current()->elementAt(i).get()))
            set.writable()->set(i, Form::dependency(d));
    }
    return set.result();
}

// A missing definition gives the null value here and in systemOf, so two parameters that both lack
// one agree on these attributes.
template <class Def> int32_t valueTypeOf(Def *def) { return def ? def->getValueType() : XINT_NULL; }
template <class Def> unsigned char systemOf(Def *def) { return def ? def->getIsSystemParameter() : XBOOL_NULL; }

// True when the parameter goes by two different names: a DBName of PART_NO with a VyrEName of PN
// is mapped, PN with PN is not. A null or empty name on either side gives false.
template <class Def> bool databaseMapped(Def *def)
{
    if (!def)
        return false;
    xstring db = def->getDBName(), name = def->getVyrEName();
    return !db.IsNull() && !db.IsEmpty() && !name.IsNull() && !name.IsEmpty() && nd_compare_names(db, name) != 0;
}

/* A copy of a parameter marked as changed: a new definition with every
** attribute of the parameter's but IsChanged. */
xrchandle<ND_Parameter_K01> markedChanged(xrchandle<ND_Parameter_K01> p)
{
    // A new parameter is built instead of setting the flag on p, because in the L03 form p is the
    // PDM's own object and has to keep its state. The value is handed on from p.
    if (p.isNull())
        return p;
    xrchandle<ND_ParameterDef_K01> def = p->getDefinition();
    xrchandle<ND_ParameterDef_K01> fresh;
    if (def.isNull()) {
        // Without a definition there are no attributes to carry over, so the new one has IsChanged
        // as its only attribute set.
        ND_ParameterDef_K01_i *unset = new ND_ParameterDef_K01_i(ndfactory, 0);
        unset->setIsChanged(1);
        fresh = unset;
    } else {
        // The arguments go by position; the literal 1 stands in the place of IsChanged, between
        // the system flag and the quantity type.
        fresh = new ND_ParameterDef_K01_i(def->getVyrEName(), def->getValueType(), def->getDBName(), def->getDefault(),
                                          def->getRestriction(), def->getAccessTbl(), def->getDefinitOwner(),
                                          def->getIsSystemParameter(), 1, def->getQuantType(), def->getDescription());
    }
    return new ND_Parameter_K01_i(fresh, p->getValue());
}

/* Merges the PDM's parameters into the PND's sequence; the merged sequence
** when anything changed, else null. */
template <class Form>
xrchandle<ND_ParamArray_K01> mergeParameters(ND_ParamArray_K01 *pnd, typename Form::ParamArray *pdm)
{
    // As with dependencies, parameters found only in the PND are kept, and the PND's sequence must
    // be sorted for the search.
    CopyOnWrite<ND_ParamArray_K01> seq(pnd);
    int32_t n = lengthOf(pdm);
    for (int32_t k = 0; k < n; k++) {
        xrchandle<typename Form::Parameter> p = pdm->elementAt(k);
        if (p.isNull())
            continue;
        xrchandle<typename Form::ParameterDef> def = p->getDefinition();
        int32_t i = 0;
        if (!nd_sorted_search(seq.current(), p.get(), &i)) {
            // A parameter new to the PND goes in marked as changed, unless it is mapped to a
            // different database name; then it is left out. A mapped parameter the PND already has
            // is still compared and updated below.
            if (!databaseMapped(def.get()))
                seq.writable()->insert(i, markedChanged(Form::parameter(p)));
            continue;
        }
        ND_Parameter_K01 *e = seq.current()->elementAt(i).get();
        xrchandle<ND_ParameterDef_K01> eDef = e ? e->getDefinition() : nullptr;
        // Value type, system flag and value decide. A difference only in description, restriction
        // or IsChanged leaves the PND's parameter alone, so the mark set on an added parameter
        // survives later merges with equal values.
        bool same = e && valueTypeOf(def.get()) == valueTypeOf(eDef.get()) &&
                    systemOf(def.get()) == systemOf(eDef.get()) && nd_values_equal(p->getValue(), e->getValue());
        // A replacement goes in as the PDM has it, without being marked as changed; a null element
        // in the PND is replaced too.
        if (!same)
            seq.writable()->set(i, Form::parameter(p));
    }
    return seq.result();
}

/* Whether the instance trees under a (the PDM's) and b (the PND's) are
** equal. Recursion goes one level per tree level, bounded by the reader's
** nesting limit. */
template <class InstanceA> bool instancesEqual(InstanceA *a, ND_Instance_L03 *b)
{
    if (!a || !b)
        return !a && !b;
    auto aItems = a->getItems();
    auto aChildren = a->getChildren();
    xrchandle<ND_InstanceSeq_L03> bChildren = b->getChildren();
    int32_t items = lengthOf(aItems.get()), children = lengthOf(aChildren.get());
    // Matching counts let the loops below use one bound for both sides. Of b's items only the
    // count is checked: the names come from a's items and are looked up in both dictionaries.
    if (items != lengthOf(b->getItems().get()) || children != lengthOf(bChildren.get()))
        return false;
    auto aCells = a->getCellValues();
    xrchandle<ND_ValueDict_K01> bCells = b->getCellValues();
    // A missing dictionary differs from an existing one, even an empty one. Past this test either
    // both exist or neither does, so testing aCells alone is enough in the loop.
    if (aCells.isNull() != bCells.isNull())
        return false;
    for (int32_t i = 0; !aCells.isNull() && i < items; i++) {
        ND_Item_J03 *item = aItems->elementAt(i).get();
        xstring name = item ? item->getName() : xstring();
        // No entry is filed under a missing name: both are absent.
        if (name.IsNull())
            continue;
        // The value handle's type depends on a's dictionary, which differs between the two forms,
        // so it is taken from the dictionary's own element type.
        typename std::remove_pointer<decltype(aCells.get())>::type::ndvalue x;
        xrchandle<ND_Value_K01> y;
        // A cell absent on both sides is equal; one present on a single side is a difference,
        // whatever its value.
        bool hasX = aCells->lookup(name, &x), hasY = bCells->lookup(name, &y);
        if (hasX != hasY || (hasX && !nd_values_equal(x.get(), y.get())))
            return false;
    }
    if (a->getIsLocked() != b->getIsLocked() || a->getIsExtLocked() != b->getIsExtLocked())
        return false;
    // Children are compared pairwise by position, so the same instances in another order count as
    // a change. Two nulls at one position are equal.
    for (int32_t i = 0; i < children; i++) {
        auto x = aChildren->elementAt(i).get();
        ND_Instance_L03 *y = bChildren->elementAt(i).get();
        if (!x || !y) {
            if (x || y)
                return false;
            continue;
        }
        // Names are checked here, by the parent, before going down a level. The names of the two
        // top instances are therefore not compared at all.
        if (x->getName() != y->getName() || x->getAsStoredName() != y->getAsStoredName() || !instancesEqual(x, y))
            return false;
    }
    return true;
}

// Returns 1 when dependencies, parameters or the family table changed, else 0. With both models
// given, *updated receives a new model even when the answer is 0; it stays null only when one of
// them is null. The parts are replaced in local handles, so pnd keeps its own.
template <class Form>
int mergeModel(xrchandle<ND_Model_L03> pnd, xrchandle<typename Form::Model> pdm, xrchandle<ND_Model_L03> *updated)
{
    *updated = nullptr;
    if (pnd.isNull() || pdm.isNull())
        return 0;

    // Dependencies.
    bool depsChanged = false;
    xrchandle<ND_ModelDependencies_L03> deps = pnd->getDependencies();
    auto pdmDeps = pdm->getDependencies();
    // A PDM without dependencies leaves the PND's as they are; the same holds for parameters
    // below.
    if (!pdmDeps.isNull()) {
        auto pdmSet = pdmDeps->getDependencies();
        if (deps.isNull()) {
            // An empty PDM set gives a PND without dependencies nothing, and is not reported as a
            // change.
            if (lengthOf(pdmSet.get()) > 0) {
                deps = Form::dependencies(pdmSet);
                depsChanged = true;
            }
        } else {
            // The handles returned by the getters live until this whole statement ends, which
            // keeps both sets alive for the plain pointers used inside the merge.
            xrchandle<ND_DependencySet_L03> merged =
                mergeDependencies<Form>(deps->getDependencies().get(), pdmSet.get());
            if (!merged.isNull()) {
                deps = new ND_ModelDependencies_L03_i(merged);
                depsChanged = true;
            }
        }
    }

    // Parameters.
    bool paramsChanged = false;
    xrchandle<ND_ParamSet_K01> params = pnd->getParameters();
    auto pdmParams = pdm->getParameters();
    if (!pdmParams.isNull()) {
        xrchandle<ND_ParamArray_K01> pndArray = params.isNull() ? nullptr : params->getParameters().get();
        // With no sequence to merge into, the PDM's set is taken whole. This bypasses
        // mergeParameters, so mapped parameters come along and none is marked as changed.
        if (pndArray.isNull()) {
            params = Form::paramSet(pdmParams);
            paramsChanged = true;
        } else {
            xrchandle<ND_ParamArray_K01> merged =
                mergeParameters<Form>(pndArray.get(), pdmParams->getParameters().get());
            if (!merged.isNull()) {
                ND_ParamSet_K01_i *set = new ND_ParamSet_K01_i();
                set->setParameters(merged);
                params = set;
                paramsChanged = true;
            }
        }
    }

    // Family table.
    bool tableChanged = false;
    xrchandle<ND_FamilyTable_L03> table = pnd->getFamTable();
    auto pdmTable = pdm->getFamTable();
    // The family table follows the PDM completely instead of being merged: a table missing there
    // is dropped from the PND, and a differing tree replaces the PND's, including instances only
    // the PND had.
    if (table.isNull() != pdmTable.isNull()) {
        // The temporary handle behind get() lasts until the assignment is done, by which time
        // table holds its own reference.
        table = pdmTable.isNull() ? nullptr : Form::familyTable(pdmTable).get();
        tableChanged = true;
    } else if (!table.isNull() && !instancesEqual(pdmTable->getTopParent().get(), table->getTopParent().get())) {
        table = Form::replacedFamilyTable(pdmTable);
        tableChanged = true;
    }

    *updated = new ND_Model_L03_i(pnd->getDescriptor(), pnd->getProperties(), deps, params, table, pnd->getVerKey(),
                                  pnd->getDesignatedItems(), pnd->getVerified(), pnd->getBoundingBox());
    return depsChanged || paramsChanged || tableChanged ? 1 : 0;
}

} // namespace

int nd_merge_pdm_nd_into_pnd(xrchandle<ND_Model_L03> pnd, xrchandle<ND_Model_L03> pdm, xrchandle<ND_Model_L03> *updated)
{
    return mergeModel<L03Form>(pnd, pdm, updated);
}

int nd_merge_pdm_nd_into_pnd(xrchandle<ND_Model_L03> pnd, xrchandle<ND_Model_L01> pdm, xrchandle<ND_Model_L03> *updated)
{
    return mergeModel<L01Form>(pnd, pdm, updated);
}

static const char updateName[] = "update_pnd_with_pdm_nd";

// An answer of 0 covers several cases: no PND, no PDM ND, or a merge that found nothing to change.
// Only in the last are the caches written.
static int updatePnd(void *model)
{
    const char *name = updateName;
    xrchandle<ND_Model_L03_P> p = nd_cached_l03_p(model);
    xrchandle<ND_Model_L03_D> d = nd_cached_l03_d(model);
    if (p.isNull() && d.isNull()) {
        dbg_order_debug(name, "NO PND");
        return 0;
    }
    // When both PND forms are cached, the D form is the one merged and, below, the one stored
    // again.
    xrchandle<ND_Model_L03> pnd = d.isNull() ? static_cast<ND_Model_L03 *>(p.get()) : d.get();

    xrchandle<ND_Model_L03> updated;
    int changed;
    // The PDM ND is sought from the newest form down: L03, then L01, then J03 lifted to L01. The
    // first one found is used alone, and J03 needs no merge form of its own.
    xrchandle<ND_Model_L03> l03 = nd_cached_l03(model, nullptr);
    if (!l03.isNull()) {
        changed = nd_merge_pdm_nd_into_pnd(pnd, l03, &updated);
    } else {
        xrchandle<ND_Model_L01> l01 = nd_cached_l01(model, nullptr);
        if (l01.isNull()) {
            xrchandle<ND_Model_J03> j03 = nd_cached_j03(model, nullptr);
            if (!j03.isNull())
                l01 = new ND_Model_L01_i(j03);
        }
        if (l01.isNull()) {
            dbg_order_debug(name, "NO PDM ND");
            return 0;
        }
        changed = nd_merge_pdm_nd_into_pnd(pnd, l01, &updated);
    }

    // Both inputs are non-null by now, so updated is set. It is wrapped and stored even when
    // changed is 0, so the cached object is replaced on each completed merge.
    xrchandle<ND_Model_L03_P> newP(new ND_Model_L03_P_i(updated));
    if (d.isNull()) {
        nd_cache_l03_p(model, newP.get());
    } else {
        // The D form is built over the new P form, but only the D entry is stored; a cached P
        // entry is left as it was.
        xrchandle<ND_Model_L03_D> newD(new ND_Model_L03_D_i(xrchandle<ND_Model_L03>(newP.get())));
        nd_cache_l03_d(model, newD.get());
    }
    return changed;
}

int nd_update_pnd_with_pdm_nd(void *model)
{
    // The core calls this through its hook table: an allocation failure ends
    // the update before anything is stored, and is reported, not thrown.
    try {
        return updatePnd(model);
    } catch (const std::bad_alloc &) {
        // The caller receives 0, the same answer as for an update without changes; only the debug
        // output tells the two apart.
        dbg_err_crash(updateName, "out of memory");
        return 0;
    }
}
