/*
** The copy of a J01 dependency: the implementation's storage base keeps the
** strings and integers (and derives the nine flags from DepType); the copy
** adds the target descriptor as a wrapper and the parameters as an editable
** dictionary, which is never null. Included by the generated header of the
** family once the wrappers are defined.
*/
#pragma once

#include "nd/schema/ndpobject_j01_hand.h"

class ND_Dependency_J01_mi : public ND_Dependency_J01_i_base, public virtual ND_Dependency_J01 {
public:
    typedef xtcdict_m<ND_ParameterDict, ND_Parameter_J01, ND_Parameter_J01_m> parameters_m;

    ND_Dependency_J01_mi(xrchandle<ND_ModelDescriptor_J01_m> ToModelDescriptor, int32_t DepType, xstring Reason,
                         int32_t Count, int32_t ComponentId, xstring ComponentName, xstring ToModelNameAsStored,
                         xstring ToLibraryNameAsStored, xrchandle<parameters_m> Parameters);
    ~ND_Dependency_J01_mi() override;

    xrchandle<ND_ModelDescriptor_J01> getToModelDescriptor() override;
    xrchandle<ND_ParameterDict> getParameters() override;

    bool setToModel(xstring modelName, xstring libraryName);
    bool removeParameter(xstring name);
    bool addParameter(xrchandle<ND_Parameter_J01> parameter);

    xrchandle<ND_ModelDescriptor_J01_m> ToModelDescriptor;
    xrchandle<parameters_m> Parameters;
};
