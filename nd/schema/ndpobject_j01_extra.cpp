/*
** The J01 model classes' builders and filling operations. Handles given are
** shared, never copied; the building orders are the extraction's, not the
** schema's (the revision second, the system flag first of the three).
*/
#include "nd/gen/ndpobject_j01.h"

#include "jix/jixstd/services/xcontainer.h"

namespace {

/* An object read from merged XML may lack what a builder reads through. */
template <class T> bool present(const xrchandle<T> &h)
{
    return !h.isNull() && reinterpret_cast<uintptr_t>(h.get()) != 0x16;
}

} // namespace

ND_Model_J01_i::ND_Model_J01_i(xrchandle<ND_ModelDescriptor_J01> Descriptor, int32_t RevNum,
                               xrchandle<ND_ModelParameters_J01> Parameters,
                               xrchandle<ND_ModelDependencies_J01> Dependencies,
                               xrchandle<ND_ModelFamilyTable_J01> FamilyTable)
    : Descriptor(Descriptor), Parameters(Parameters), Dependencies(Dependencies), FamilyTable(FamilyTable),
      RevNum(RevNum)
{
}

ND_ModelDescriptor_J01_i::ND_ModelDescriptor_J01_i(const char *Name, const char *Type, const char *SubType,
                                                   xstring LibraryName)
    : Name(Name), LibraryName(LibraryName), Type(Type), SubType(SubType)
{
}

/* The cases not chosen stay unset, as after the default constructor. */
ND_ParamValue_J01_i::ND_ParamValue_J01_i(const char *text)
    : discr(0), StringValue(text), IntValue(XINT_NULL), BoolValue(XBOOL_NULL), DoubleValue(XREAL_NULL)
{
}

ND_ParamValue_J01_i::ND_ParamValue_J01_i(int32_t value)
    : discr(1), IntValue(value), BoolValue(XBOOL_NULL), DoubleValue(XREAL_NULL)
{
}

ND_ParamValue_J01_i::ND_ParamValue_J01_i(unsigned char value)
    : discr(2), IntValue(XINT_NULL), BoolValue(value), DoubleValue(XREAL_NULL)
{
}

ND_ParamValue_J01_i::ND_ParamValue_J01_i(bool value) : ND_ParamValue_J01_i(static_cast<unsigned char>(value ? 1 : 0)) {}

ND_ParamValue_J01_i::ND_ParamValue_J01_i(double value)
    : discr(3), IntValue(XINT_NULL), BoolValue(XBOOL_NULL), DoubleValue(value)
{
}

ND_Parameter_J01_i::ND_Parameter_J01_i(const char *Name, xrchandle<ND_ParamValue_J01> Value,
                                       unsigned char IsSystemParameter, unsigned char IsReadOnlyInVyrE,
                                       unsigned char IsReadOnlyInDB)
    : Name(Name), Value(Value), IsReadOnlyInVyrE(IsReadOnlyInVyrE), IsReadOnlyInDB(IsReadOnlyInDB),
      IsSystemParameter(IsSystemParameter)
{
}

/* Built by the extraction, the parameters always have their dictionary; the
** factory's object has none until the reader stores one. */
ND_ModelParameters_J01_i::ND_ModelParameters_J01_i() : Parameters(new ND_ParameterDict()) {}

void ND_ModelParameters_J01_i::setParameter(xstring name, xrchandle<ND_Parameter_J01> parameter)
{
    if (Parameters.isNull())
        Parameters = new ND_ParameterDict();
    // A null name reaches the dictionary as no key, which raises.
    Parameters->set(name, parameter);
}

void ND_ModelParameters_J01_i::addParameter(xrchandle<ND_Parameter_J01> parameter)
{
    if (!present(parameter))
        jix_raise_null();
    setParameter(parameter->getName(), parameter);
}

xobject *ND_ModelParameters_J01_i::xgetfwdproxy(xrtti *type)
{
    if (!type || reinterpret_cast<uintptr_t>(type) == 0x16)
        return nullptr;
    // The given name on the left: its wide form decides the width compared.
    if (type->getName() == ND_ModelParameters_J01::rtti()->getName())
        return this;
    return nullptr;
}

void ND_ModelDependencies_J01_i::addDependency(xrchandle<ND_Dependency_J01> dependency)
{
    ndappendto(Dependencies, dependency);
}

ND_Dependency_J01_i_base::ND_Dependency_J01_i_base(int32_t DepType, xstring Reason, int32_t Count, int32_t ComponentId,
                                                   xstring ComponentName, xstring ToModelNameAsStored,
                                                   xstring ToLibraryNameAsStored)
    : ToModelNameAsStored(ToModelNameAsStored), ToLibraryNameAsStored(ToLibraryNameAsStored), ComponentId(ComponentId),
      ComponentName(ComponentName), DepType(DepType), Count(Count), Reason(Reason)
{
}

ND_Dependency_J01_i::ND_Dependency_J01_i(xrchandle<ND_ModelDescriptor_J01> ToModelDescriptor, int32_t DepType,
                                         xstring Reason, int32_t Count, int32_t ComponentId, xstring ComponentName,
                                         xstring ToModelNameAsStored, xstring ToLibraryNameAsStored,
                                         xrchandle<ND_ParameterDict> Parameters)
    : ND_Dependency_J01_i_base(DepType, Reason, Count, ComponentId, ComponentName, ToModelNameAsStored,
                               ToLibraryNameAsStored),
      ToModelDescriptor(ToModelDescriptor), Parameters(Parameters)
{
}

ND_GenericInstanceRelationship_J01_i::ND_GenericInstanceRelationship_J01_i(xstring InstanceName,
                                                                           xstring InstanceNameAsStored)
    : InstanceName(InstanceName), InstanceNameAsStored(InstanceNameAsStored)
{
}

/* An instance, or its descriptor, missing leaves the name null. */
ND_GenericInstanceRelationship_J01_i::ND_GenericInstanceRelationship_J01_i(xrchandle<ND_Model_J01> Instance,
                                                                           xstring InstanceNameAsStored)
    : InstanceNameAsStored(InstanceNameAsStored), Instance(Instance)
{
    if (!present(Instance))
        return;
    xrchandle<ND_ModelDescriptor_J01> descriptor = Instance->getDescriptor();
    if (present(descriptor))
        InstanceName = descriptor->getName();
}

void ND_ModelFamilyTable_J01_i::addInstanceRelationship(xrchandle<ND_GenericInstanceRelationship_J01> relationship)
{
    ndappendto(InstanceRels, relationship);
}
