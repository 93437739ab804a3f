/*
** The model classes of every version: member-wise constructors in the
** engine's orders, the conversions between versions and the P and D variant
** copies; and the bounding box from the engine's array.
**
** A source is read only through its interface getters, so an editable
** wrapper serves as well as an implementation object. Untouched sub-objects
** are shared with the source; only dependencies, the L03 parameter set and
** the L03 family table are converted into new objects. A null source gives a
** model with every attribute absent rather than reading through null.
*/
#include "nd/gen/ndmodel_j03.h"
#include "nd/gen/ndmodel_k01.h"
#include "nd/gen/ndmodel_l01.h"
#include "nd/gen/ndmodel_l03.h"
#include "nd/gen/ndmodel_l03_d.h"
#include "nd/gen/ndmodel_l03_p.h"

ND_Model_J03_i::ND_Model_J03_i(xrchandle<ND_ModelDescriptor_J03> Descriptor,
                               xrchandle<ND_ModelProperties_J03> Properties,
                               xrchandle<ND_ModelDependencies_J03> Dependencies, xrchandle<ND_ParamSet_J03> Parameters,
                               xrchandle<ND_FamilyTable_J03> FamTable, unsigned char Verified)
    : Descriptor(Descriptor), Verified(Verified), Properties(Properties), Dependencies(Dependencies),
      Parameters(Parameters), FamTable(FamTable)
{
}

namespace {

/* Between J03 and L01 the six common attributes are shared, except that the
** dependencies, when present, become a new record of the other version. */
template <class NewDependencies, class To, class From> void convertCommon(To *to, From *from)
{
    to->Descriptor = from->getDescriptor();
    to->Verified = from->getVerified();
    to->Properties = from->getProperties();
    auto dependencies = from->getDependencies();
    if (!dependencies.isNull())
        to->Dependencies = new NewDependencies(dependencies->getDependencies());
    to->Parameters = from->getParameters();
    to->FamTable = from->getFamTable();
}

} // namespace

/* Down: the dependencies become new J03 ones without their component
** instructions; DesignatedItems and BoundingBox are dropped. */
ND_Model_J03_i::ND_Model_J03_i(xrchandle<ND_Model_L01> source) : Verified(XBOOL_NULL)
{
    if (!source.isNull())
        convertCommon<ND_ModelDependencies_J03_i>(this, source.get());
}

ND_Model_K01_i::ND_Model_K01_i(xrchandle<ND_ModelDescriptor_J03> Descriptor,
                               xrchandle<ND_ModelProperties_J03> Properties,
                               xrchandle<ND_ModelDependencies_J03> Dependencies, xrchandle<ND_ParamSet_J03> Parameters,
                               xrchandle<ND_FamilyTable_J03> FamTable, xrchandle<ND_DesignateData_K01> DesignatedItems,
                               unsigned char Verified)
    : ND_Model_J03_i(Descriptor, Properties, Dependencies, Parameters, FamTable, Verified),
      DesignatedItems(DesignatedItems)
{
}

ND_BoundingBoxMatrix_i::ND_BoundingBoxMatrix_i(const double *B)
    : B_00(B ? B[0] : XREAL_NULL), B_01(B ? B[1] : XREAL_NULL), B_02(B ? B[2] : XREAL_NULL),
      B_10(B ? B[3] : XREAL_NULL), B_11(B ? B[4] : XREAL_NULL), B_12(B ? B[5] : XREAL_NULL)
{
}

ND_Model_L01_i::ND_Model_L01_i(xrchandle<ND_ModelDescriptor_J03> Descriptor,
                               xrchandle<ND_ModelProperties_J03> Properties,
                               xrchandle<ND_ModelDependencies_L01> Dependencies, xrchandle<ND_ParamSet_J03> Parameters,
                               xrchandle<ND_FamilyTable_J03> FamTable, xrchandle<ND_DesignateData_K01> DesignatedItems,
                               unsigned char Verified, xrchandle<ND_BoundingBoxMatrix> BoundingBox)
    : Descriptor(Descriptor), Verified(Verified), Properties(Properties), Dependencies(Dependencies),
      Parameters(Parameters), FamTable(FamTable), DesignatedItems(DesignatedItems), BoundingBox(BoundingBox)
{
}

/* Up from J03: the dependencies are wrapped in the up-converting set;
** DesignatedItems and BoundingBox stay absent. */
ND_Model_L01_i::ND_Model_L01_i(xrchandle<ND_Model_J03> source) : Verified(XBOOL_NULL)
{
    if (!source.isNull())
        convertCommon<ND_ModelDependencies_L01_i>(this, source.get());
}

ND_Model_L03_i::ND_Model_L03_i(xrchandle<ND_ModelDescriptor_J03> Descriptor,
                               xrchandle<ND_ModelProperties_J03> Properties,
                               xrchandle<ND_ModelDependencies_L03> Dependencies, xrchandle<ND_ParamSet_K01> Parameters,
                               xrchandle<ND_FamilyTable_L03> FamTable, xrchandle<ND_UobjId_L03> VerKey,
                               xrchandle<ND_DesignateData_K01> DesignatedItems, unsigned char Verified,
                               xrchandle<ND_BoundingBoxMatrix> BoundingBox)
    : Descriptor(Descriptor), Verified(Verified), Properties(Properties), Dependencies(Dependencies),
      Parameters(Parameters), FamTable(FamTable), VerKey(VerKey), DesignatedItems(DesignatedItems),
      BoundingBox(BoundingBox)
{
}

/* Up from L01: the parameter set is always converted, so an L03 model made
** here has one even when its source had none; the family table is
** converted when present; the version key stays absent. */
ND_Model_L03_i::ND_Model_L03_i(xrchandle<ND_Model_L01> source) : Verified(XBOOL_NULL)
{
    if (source.isNull())
        return;
    Descriptor = source->getDescriptor();
    Verified = source->getVerified();
    Properties = source->getProperties();
    Parameters = new ND_ParamSet_K01_i(source->getParameters());
    DesignatedItems = source->getDesignatedItems();
    BoundingBox = source->getBoundingBox();
    xrchandle<ND_FamilyTable_J03> famTable = source->getFamTable();
    if (!famTable.isNull())
        FamTable = new ND_FamilyTable_L03_i(famTable);
    xrchandle<ND_ModelDependencies_L01> dependencies = source->getDependencies();
    if (!dependencies.isNull())
        Dependencies = new ND_ModelDependencies_L03_i(dependencies->getDependencies());
}

namespace {

/* One attribute of a variant's source, absent when there is no source. */
template <class R> R attributeOf(ND_Model_L03 *source, R (ND_Model_L03::*get)(), R absent = R())
{
    return source ? (source->*get)() : absent;
}

} // namespace

/* The nine attributes of an L03 source in the member-wise order. */
#define ND_L03_ATTRIBUTES_OF(s)                                                                                        \
    attributeOf((s), &ND_Model_L03::getDescriptor), attributeOf((s), &ND_Model_L03::getProperties),                    \
        attributeOf((s), &ND_Model_L03::getDependencies), attributeOf((s), &ND_Model_L03::getParameters),              \
        attributeOf((s), &ND_Model_L03::getFamTable), attributeOf((s), &ND_Model_L03::getVerKey),                      \
        attributeOf((s), &ND_Model_L03::getDesignatedItems), attributeOf((s), &ND_Model_L03::getVerified, XBOOL_NULL), \
        attributeOf((s), &ND_Model_L03::getBoundingBox)

/* Built as a base of the D variant, the L03 part is the D constructor's and
** this one adds nothing. */
ND_Model_L03_P_i::ND_Model_L03_P_i(xrchandle<ND_Model_L03> source) : ND_Model_L03_i(ND_L03_ATTRIBUTES_OF(source.get()))
{
}

ND_Model_L03_D_i::ND_Model_L03_D_i(xrchandle<ND_Model_L03> source)
    : ND_Model_L03_i(ND_L03_ATTRIBUTES_OF(source.get())), ND_Model_L03_P_i(source)
{
}
