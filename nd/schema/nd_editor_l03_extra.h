/*
** The L03 storage: the same exchange over named L03 models, for the L03
** apply.
**
** Operations the L03 model editor adds: the L01 ones over L03 models, with
** K01 parameters in place of J03 ones. The older operations stay reachable
** under the same names.
*/
#pragma once

/* Supplies the member declarations that extend the storage and the model editor to L03 models, as
   macros to be expanded inside class bodies. The editor part names ND_ModelEditor_L01 in
   using-declarations, so the expanding class must derive from it. Calls are told apart by argument
   type: the model handle selects the L03 assignments and the storage handle selects the L03 apply.
   Simple values keep their J03 types, and only the parameter operations move to K01. */
template <class T> class named_model_xrchandle;
class ND_Model_L03;
class ND_SimpleValue_J03;
class ND_SimpleValueDict_J03;
class ND_Parameter_K01;
class ND_ParamArray_K01;

/* The suffix on getModelsL03 is needed because it takes the same names argument as the older
   fetches and differs only in its return type, which C++ can neither overload nor accept as an
   override for unrelated handle types. */
#define ND_Storage_L03_EXTRA                                                                                           \
    virtual xrchandle<xtcsequence<named_model_xrchandle<ND_Model_L03>>> getModelsL03(                                  \
        xrchandle<xstringsequence> names) = 0;                                                                         \
    virtual bool putModelsL03(xrchandle<xtcsequence<named_model_xrchandle<ND_Model_L03>>> models) = 0;

/* A function declared in a derived class hides every base function of that name, whatever its
   parameters, so each redeclared name needs its using line. Naming the L01 class is enough to
   reach the J03 overloads too, since its own using lines already bring them in: applyAssignments
   can then be called with a J03, L01 or L03 storage. getModelNames and reset are not redeclared
   and so need no using line. */
#define ND_ModelEditor_L03_EXTRA                                                                                       \
    using ND_ModelEditor_L01::canAssignParameter;                                                                      \
    using ND_ModelEditor_L01::canAssignParameters;                                                                     \
    using ND_ModelEditor_L01::assignValue;                                                                             \
    using ND_ModelEditor_L01::assignValues;                                                                            \
    using ND_ModelEditor_L01::assignParameter;                                                                         \
    using ND_ModelEditor_L01::assignParameters;                                                                        \
    using ND_ModelEditor_L01::applyAssignments;                                                                        \
    virtual bool canAssignParameter(named_model_xrchandle<ND_Model_L03> model, xrchandle<xstringsequence> path,        \
                                    const char *name) = 0;                                                             \
    virtual xrchandle<xboolsequence> canAssignParameters(named_model_xrchandle<ND_Model_L03> model,                    \
                                                         xrchandle<xstringsequence> path,                              \
                                                         xrchandle<xstringsequence> names) = 0;                        \
    virtual bool assignValue(named_model_xrchandle<ND_Model_L03> model, xrchandle<xstringsequence> path,               \
                             const char *name, xrchandle<ND_SimpleValue_J03> value) = 0;                               \
    virtual bool assignValues(named_model_xrchandle<ND_Model_L03> model, xrchandle<xstringsequence> path,              \
                              xrchandle<ND_SimpleValueDict_J03> values) = 0;                                           \
    virtual bool assignParameter(named_model_xrchandle<ND_Model_L03> model,                                            \
                                 xrchandle<ND_Parameter_K01> parameter) = 0;                                           \
    virtual bool assignParameters(named_model_xrchandle<ND_Model_L03> model,                                           \
                                  xrchandle<ND_ParamArray_K01> parameters) = 0;                                        \
    virtual bool applyAssignments(xrchandle<ND_Storage_L03> storage) = 0;
