/*
** The copies of the J01 family that are not made member for member: the two
** leaf copies (the implementation classes' own), the dependency copy over
** the implementation's storage base, and the instance relationship, whose
** instance name is read again from its instance.
*/
#include "nd/gen/editable/editable_j01.h"

xrchandle<ND_ModelDescriptor_J01_mi> ND_ModelDescriptor_J01_m::makecopy(ND_ModelDescriptor_J01 *source)
{
    return xrchandle<ND_ModelDescriptor_J01_mi>(new ND_ModelDescriptor_J01_mi(
        source->getName(), source->getType(), source->getSubType(), source->getLibraryName()));
}

/* The case the discriminator names, with its value; the text cases keep the
** very string. A discriminator naming no case makes no copy. */
xrchandle<ND_ParamValue_J01_mi> ND_ParamValue_J01_m::makecopy(ND_ParamValue_J01 *source)
{
    xrchandle<ND_ParamValue_J01_mi> copy;
    switch (source->getDiscr()) {
    case 0:
        copy = new ND_ParamValue_J01_mi(nullptr);
        copy->setStringValue(source->getStringValue());
        break;
    case 1: copy = new ND_ParamValue_J01_mi(source->getIntValue()); break;
    case 2: copy = new ND_ParamValue_J01_mi(source->getBoolValue()); break;
    case 3: copy = new ND_ParamValue_J01_mi(source->getDoubleValue()); break;
    case 4:
        copy = new ND_ParamValue_J01_mi(nullptr);
        copy->setDateValue(source->getDateValue());
        break;
    default: break;
    }
    return copy;
}

/* A dependency without parameters gets an empty editable dictionary. */
xrchandle<ND_Dependency_J01_mi> ND_Dependency_J01_m::makecopy(ND_Dependency_J01 *source)
{
    xrchandle<ND_Dependency_J01_mi::parameters_m> parameters(
        new ND_Dependency_J01_mi::parameters_m(source->getParameters()));
    xrchandle<ND_ModelDescriptor_J01_m> target(new ND_ModelDescriptor_J01_m(source->getToModelDescriptor()));
    return xrchandle<ND_Dependency_J01_mi>(new ND_Dependency_J01_mi(
        target, source->getDepType(), source->getReason(), source->getCount(), source->getComponentId(),
        source->getComponentName(), source->getToModelNameAsStored(), source->getToLibraryNameAsStored(), parameters));
}

/* With an instance, its name is the Name of the instance's current
** descriptor (unset without one), whatever the relationship said. */
xrchandle<ND_GenericInstanceRelationship_J01_mi>
ND_GenericInstanceRelationship_J01_m::makecopy(ND_GenericInstanceRelationship_J01 *source)
{
    xrchandle<ND_Model_J01> instance = source->getInstance();
    if (instance.isNull())
        return xrchandle<ND_GenericInstanceRelationship_J01_mi>(new ND_GenericInstanceRelationship_J01_mi(
            source->getInstanceName(), source->getInstanceNameAsStored(), nullptr));
    xrchandle<ND_Model_J01_m> wrapper(new ND_Model_J01_m(instance));
    xstring name = ndforward(wrapper->getDescriptor(), &ND_ModelDescriptor_J01::getName);
    return xrchandle<ND_GenericInstanceRelationship_J01_mi>(
        new ND_GenericInstanceRelationship_J01_mi(name, source->getInstanceNameAsStored(), wrapper));
}

ND_Dependency_J01_mi::ND_Dependency_J01_mi(xrchandle<ND_ModelDescriptor_J01_m> ToModelDescriptor, int32_t DepType,
                                           xstring Reason, int32_t Count, int32_t ComponentId, xstring ComponentName,
                                           xstring ToModelNameAsStored, xstring ToLibraryNameAsStored,
                                           xrchandle<parameters_m> Parameters)
    : ND_Dependency_J01_i_base(DepType, Reason, Count, ComponentId, ComponentName, ToModelNameAsStored,
                               ToLibraryNameAsStored),
      ToModelDescriptor(ToModelDescriptor), Parameters(Parameters)
{
}

ND_Dependency_J01_mi::~ND_Dependency_J01_mi() {}

xrchandle<ND_ModelDescriptor_J01> ND_Dependency_J01_mi::getToModelDescriptor()
{
    return ndcurrentof(ToModelDescriptor);
}
xrchandle<ND_ParameterDict> ND_Dependency_J01_mi::getParameters() { return ndcurrentof(Parameters); }
