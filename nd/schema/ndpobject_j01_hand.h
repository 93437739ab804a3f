/*
** The hand-written implementation of the J01 model dependency, included by the
** generated header of its module after the interfaces and containers.
**
** The storage is split so that the editable copy can share it: the base holds
** the strings and integers and answers every getter but those of the two
** object attributes; the implementation adds those two and the setters. The
** nine flags have no member and no setter: they are read from DepType.
*/
#pragma once

#include "nd/schema/ndclass.h"
#include "nd/schema/nddepflags.h"

class ND_Dependency_J01_i_base : public virtual ND_Dependency_J01 {
public:
    ND_Dependency_J01_i_base() : ComponentId(XINT_NULL), DepType(XINT_NULL), Count(XINT_NULL) {}
    ND_Dependency_J01_i_base(int32_t DepType, xstring Reason, int32_t Count, int32_t ComponentId, xstring ComponentName,
                             xstring ToModelNameAsStored, xstring ToLibraryNameAsStored);

    xstring getToModelNameAsStored() override { return ToModelNameAsStored; }
    xstring getToLibraryNameAsStored() override { return ToLibraryNameAsStored; }
    int32_t getComponentId() override { return ComponentId; }
    xstring getComponentName() override { return ComponentName; }
    int32_t getDepType() override { return DepType; }
    ND_DEPENDENCY_FLAG_GETTERS
    int32_t getCount() override { return Count; }
    xstring getReason() override { return Reason; }

    xstring ToModelNameAsStored;
    xstring ToLibraryNameAsStored;
    int32_t ComponentId;
    xstring ComponentName;
    int32_t DepType;
    int32_t Count;
    xstring Reason;
};

class ND_Dependency_J01_i : public ND_Dependency_J01_i_base, public virtual ND_Dependency_J01 {
public:
    typedef ndnoimpl ndbaseimpl;
    ND_Dependency_J01_i(ndfactory_t, int32_t) {}
    ND_Dependency_J01_i(xrchandle<ND_ModelDescriptor_J01> ToModelDescriptor, int32_t DepType, xstring Reason,
                        int32_t Count, int32_t ComponentId, xstring ComponentName, xstring ToModelNameAsStored,
                        xstring ToLibraryNameAsStored, xrchandle<ND_ParameterDict> Parameters);

    xrchandle<ND_ModelDescriptor_J01> getToModelDescriptor() override { return ToModelDescriptor; }
    xrchandle<ND_ParameterDict> getParameters() override { return Parameters; }

    // The setter table, in schema order of the stored attributes.
    virtual void setToModelDescriptor(xrchandle<ND_ModelDescriptor_J01> value) { ToModelDescriptor = value; }
    virtual void setToModelNameAsStored(const xstring &value) { ToModelNameAsStored = value; }
    virtual void setToLibraryNameAsStored(const xstring &value) { ToLibraryNameAsStored = value; }
    virtual void setComponentId(int32_t value) { ComponentId = value; }
    virtual void setComponentName(const xstring &value) { ComponentName = value; }
    virtual void setDepType(int32_t value) { DepType = value; }
    virtual void setCount(int32_t value) { Count = value; }
    virtual void setParameters(xrchandle<ND_ParameterDict> value) { Parameters = value; }
    virtual void setReason(const xstring &value) { Reason = value; }
    static ND_Dependency_J01_i *factory(int32_t tag);

    xrchandle<ND_ModelDescriptor_J01> ToModelDescriptor;
    xrchandle<ND_ParameterDict> Parameters;
};
