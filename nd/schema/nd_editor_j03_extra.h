/*
** Operations of the J03 model editor and of the storage the editor fetches
** models from and hands changed models back to. Both are interfaces only:
** the editor's classes live in nd/editor, a storage is the client's own.
*/
#pragma once

/* Supplies two macros whose bodies are pure virtual member functions, so each is meant to be
   expanded inside a class body, and a class deriving from the result stays abstract until it
   defines them all. Assignments name their model through a named handle, while applyAssignments
   alone receives a storage. getModelNames returns the same sequence type that the storage's
   getModels accepts. The class names need only be declared here, because they appear solely as
   template arguments. */
template <class T> class named_model_xrchandle;
class ND_Model_J03;
class ND_SimpleValue_J03;
class ND_SimpleValueDict_J03;
class ND_Parameter_J03;
class ND_ParamArray;

/* Models travel in both directions as one sequence type of named handles, so a sequence obtained
   from getModels can be passed to putModels without conversion. */
#define ND_Storage_J03_EXTRA                                                                                           \
    virtual xrchandle<xtcsequence<named_model_xrchandle<ND_Model_J03>>> getModels(                                     \
        xrchandle<xstringsequence> names) = 0;                                                                         \
    virtual bool putModels(xrchandle<xtcsequence<named_model_xrchandle<ND_Model_J03>>> models) = 0;

/* The plural forms take one model and one path for all their names or values; canAssignParameters
   answers with a sequence of booleans where canAssignParameter gives a single one. The body is
   compiled only where the macro is expanded, so ND_Storage_J03 must be declared by then. */
#define ND_ModelEditor_J03_EXTRA                                                                                       \
    virtual bool canAssignParameter(named_model_xrchandle<ND_Model_J03> model, xrchandle<xstringsequence> path,        \
                                    const char *name) = 0;                                                             \
    virtual xrchandle<xboolsequence> canAssignParameters(named_model_xrchandle<ND_Model_J03> model,                    \
                                                         xrchandle<xstringsequence> path,                              \
                                                         xrchandle<xstringsequence> names) = 0;                        \
    virtual bool assignValue(named_model_xrchandle<ND_Model_J03> model, xrchandle<xstringsequence> path,               \
                             const char *name, xrchandle<ND_SimpleValue_J03> value) = 0;                               \
    virtual bool assignValues(named_model_xrchandle<ND_Model_J03> model, xrchandle<xstringsequence> path,              \
                              xrchandle<ND_SimpleValueDict_J03> values) = 0;                                           \
    virtual bool assignParameter(named_model_xrchandle<ND_Model_J03> model,                                            \
                                 xrchandle<ND_Parameter_J03> parameter) = 0;                                           \
    virtual bool assignParameters(named_model_xrchandle<ND_Model_J03> model, xrchandle<ND_ParamArray> parameters) = 0; \
    virtual xrchandle<xstringsequence> getModelNames() = 0;                                                            \
    virtual bool applyAssignments(xrchandle<ND_Storage_J03> storage) = 0;                                              \
    virtual void reset() = 0;
