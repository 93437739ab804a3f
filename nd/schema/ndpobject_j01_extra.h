/*
** Further members of the J01 model classes: the builders in the argument
** orders the extraction passes them, the typed parameter values, and the
** filling operations of the three holders of a container.
**
** A typed value takes narrow text, an int, a one-byte or C++ bool and a real;
** each chooses its case, so a C++ bool must not reach the int form through
** promotion. The holders create their container on first use: the parameters
** already when built by default.
*/
#pragma once

#define ND_Model_J01_EXTRA
#define ND_Model_J01_i_EXTRA                                                                                           \
    ND_Model_J01_i(xrchandle<ND_ModelDescriptor_J01> Descriptor, int32_t RevNum,                                       \
                   xrchandle<ND_ModelParameters_J01> Parameters, xrchandle<ND_ModelDependencies_J01> Dependencies,     \
                   xrchandle<ND_ModelFamilyTable_J01> FamilyTable);

#define ND_ModelDescriptor_J01_EXTRA
#define ND_ModelDescriptor_J01_i_EXTRA                                                                                 \
    ND_ModelDescriptor_J01_i(const char *Name, const char *Type, const char *SubType, xstring LibraryName);

#define ND_ParamValue_J01_EXTRA
#define ND_ParamValue_J01_i_EXTRA                                                                                      \
    explicit ND_ParamValue_J01_i(const char *text);                                                                    \
    explicit ND_ParamValue_J01_i(int32_t value);                                                                       \
    explicit ND_ParamValue_J01_i(unsigned char value);                                                                 \
    explicit ND_ParamValue_J01_i(bool value);                                                                          \
    explicit ND_ParamValue_J01_i(double value);

#define ND_Parameter_J01_EXTRA
#define ND_Parameter_J01_i_EXTRA                                                                                       \
    ND_Parameter_J01_i(const char *Name, xrchandle<ND_ParamValue_J01> Value, unsigned char IsSystemParameter,          \
                       unsigned char IsReadOnlyInVyrE, unsigned char IsReadOnlyInDB);

/* The third object operation stays the object's by integer (null); the form
** by descriptor answers the object when asked for its own type's name. */
#define ND_ModelParameters_J01_EXTRA
#define ND_ModelParameters_J01_i_EXTRA                                                                                 \
    ND_ModelParameters_J01_i();                                                                                        \
    void setParameter(xstring name, xrchandle<ND_Parameter_J01> parameter);                                            \
    void addParameter(xrchandle<ND_Parameter_J01> parameter);                                                          \
    using xobject::xgetfwdproxy;                                                                                       \
    xobject *xgetfwdproxy(xrtti *type);

#define ND_ModelDependencies_J01_EXTRA
#define ND_ModelDependencies_J01_i_EXTRA void addDependency(xrchandle<ND_Dependency_J01> dependency);

#define ND_GenericInstanceRelationship_J01_EXTRA
#define ND_GenericInstanceRelationship_J01_i_EXTRA                                                                     \
    ND_GenericInstanceRelationship_J01_i(xstring InstanceName, xstring InstanceNameAsStored);                          \
    ND_GenericInstanceRelationship_J01_i(xrchandle<ND_Model_J01> Instance, xstring InstanceNameAsStored);

#define ND_ModelFamilyTable_J01_EXTRA
#define ND_ModelFamilyTable_J01_i_EXTRA                                                                                \
    void addInstanceRelationship(xrchandle<ND_GenericInstanceRelationship_J01> relationship);
