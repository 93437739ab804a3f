/*
** The hand-written implementation of the J03 model dependency, included by the
** generated header of its module after the interfaces and containers.
**
** The storage is split so that the editable copy can share it: the base holds
** the strings, the integers and IndirectMember and answers every getter but
** those of the three object attributes it does not hold; the implementation
** adds those three and the setter table of every stored attribute. The nine
** flags have no member and no setter: they are read from DepType. The L01 and
** L03 dependencies derive from the implementation, so their J03 getters and
** setters are these.
*/
#pragma once

#include "nd/schema/ndclass.h"
#include "nd/schema/nddepflags.h"

class ND_Dependency_J03_i_base : public virtual ND_Dependency_J03 {
public:
    ND_Dependency_J03_i_base() : DepType(XINT_NULL), Flags(XINT_NULL), CompCount(XINT_NULL) {}
    // The seven stored values, for the copies that hold the object attributes their own way.
    ND_Dependency_J03_i_base(xstring ToModelNameAsStored, xstring ToLibraryNameAsStored, int32_t DepType,
                             xstring Reason, int32_t Flags, int32_t CompCount, xrchandle<xintsequence> IndirectMember)
        : ToModelNameAsStored(ToModelNameAsStored), ToLibraryNameAsStored(ToLibraryNameAsStored), Reason(Reason),
          DepType(DepType), Flags(Flags), CompCount(CompCount), IndirectMember(IndirectMember)
    {
    }

    xstring getToModelNameAsStored() override { return ToModelNameAsStored; }
    xstring getToLibraryNameAsStored() override { return ToLibraryNameAsStored; }
    int32_t getDepType() override { return DepType; }
    xstring getReason() override { return Reason; }
    int32_t getFlags() override { return Flags; }
    ND_DEPENDENCY_FLAG_GETTERS
    int32_t getCompCount() override { return CompCount; }
    xrchandle<xintsequence> getIndirectMember() override { return IndirectMember; }

    xstring ToModelNameAsStored;
    xstring ToLibraryNameAsStored;
    xstring Reason;
    int32_t DepType;
    int32_t Flags;
    int32_t CompCount;
    xrchandle<xintsequence> IndirectMember;
};

class ND_Dependency_J03_i : public virtual ND_Dependency_J03_i_base {
public:
    typedef ndnoimpl ndbaseimpl;
    ND_Dependency_J03_i(ndfactory_t, int32_t) {}
    ND_Dependency_J03_i() {}
    ND_Dependency_J03_i(xrchandle<ND_ModelDescriptor_J03> ToModelDescriptor, xstring ToModelNameAsStored,
                        xstring ToLibraryNameAsStored, int32_t DepType, xstring Reason, int32_t Flags,
                        int32_t CompCount, xrchandle<ND_Component_J03> Component,
                        xrchandle<xintsequence> IndirectMember, xrchandle<ND_ParamSet_J03> Parameters);
    // Every stored attribute read through the source's getters; a null source gives the default.
    explicit ND_Dependency_J03_i(xrchandle<ND_Dependency_J03> source);

    xrchandle<ND_ModelDescriptor_J03> getToModelDescriptor() override { return ToModelDescriptor; }
    xrchandle<ND_Component_J03> getComponent() override { return Component; }
    xrchandle<ND_ParamSet_J03> getParameters() override { return Parameters; }

    // The setter table, in schema order of the stored attributes; seven of
    // them write the base's members.
    virtual void setToModelDescriptor(xrchandle<ND_ModelDescriptor_J03> value) { ToModelDescriptor = value; }
    virtual void setToModelNameAsStored(const xstring &value) { ToModelNameAsStored = value; }
    virtual void setToLibraryNameAsStored(const xstring &value) { ToLibraryNameAsStored = value; }
    virtual void setDepType(int32_t value) { DepType = value; }
    virtual void setReason(const xstring &value) { Reason = value; }
    virtual void setFlags(int32_t value) { Flags = value; }
    virtual void setCompCount(int32_t value) { CompCount = value; }
    virtual void setComponent(xrchandle<ND_Component_J03> value) { Component = value; }
    virtual void setIndirectMember(xrchandle<xintsequence> value) { IndirectMember = value; }
    virtual void setParameters(xrchandle<ND_ParamSet_J03> value) { Parameters = value; }
    static ND_Dependency_J03_i *factory(int32_t tag);

    xrchandle<ND_ModelDescriptor_J03> ToModelDescriptor;
    xrchandle<ND_Component_J03> Component;
    xrchandle<ND_ParamSet_J03> Parameters;

protected:
    // The stored attributes of a source, read through its getters, over this
    // object's; Parameters only when asked, since the L03 version drops it.
    void copyStored(ND_Dependency_J03 *source, bool withParameters);
};
