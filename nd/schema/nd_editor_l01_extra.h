/*
** The L01 storage: the J03 storage's exchange over named L01 models. An L01
** apply fetches and hands back through these; the J03 operations stay the
** J03 apply's.
**
** Operations the L01 model editor adds: the J03 ones over L01 models. They
** are new operations beside the J03 ones, which stay reachable under the
** same names. Apply takes the L01 storage, so its slot differs from the J03
** one; reset has nothing of its own to take and stays the shared one.
*/
#pragma once

template <class T> class named_model_xrchandle;
class ND_Model_L01;
class ND_SimpleValue_J03;
class ND_SimpleValueDict_J03;
class ND_Parameter_J03;
class ND_ParamArray;
class ND_Storage_J03;

#define ND_Storage_L01_EXTRA                                                                                           \
    virtual xrchandle<xtcsequence<named_model_xrchandle<ND_Model_L01>>> getModelsL01(                                  \
        xrchandle<xstringsequence> names) = 0;                                                                         \
    virtual bool putModelsL01(xrchandle<xtcsequence<named_model_xrchandle<ND_Model_L01>>> models) = 0;

#define ND_ModelEditor_L01_EXTRA                                                                                       \
    using ND_ModelEditor_J03::canAssignParameter;                                                                      \
    using ND_ModelEditor_J03::canAssignParameters;                                                                     \
    using ND_ModelEditor_J03::assignValue;                                                                             \
    using ND_ModelEditor_J03::assignValues;                                                                            \
    using ND_ModelEditor_J03::assignParameter;                                                                         \
    using ND_ModelEditor_J03::assignParameters;                                                                        \
    using ND_ModelEditor_J03::applyAssignments;                                                                        \
    virtual bool canAssignParameter(named_model_xrchandle<ND_Model_L01> model, xrchandle<xstringsequence> path,        \
                                    const char *name) = 0;                                                             \
    virtual xrchandle<xboolsequence> canAssignParameters(named_model_xrchandle<ND_Model_L01> model,                    \
                                                         xrchandle<xstringsequence> path,                              \
                                                         xrchandle<xstringsequence> names) = 0;                        \
    virtual bool assignValue(named_model_xrchandle<ND_Model_L01> model, xrchandle<xstringsequence> path,               \
                             const char *name, xrchandle<ND_SimpleValue_J03> value) = 0;                               \
    virtual bool assignValues(named_model_xrchandle<ND_Model_L01> model, xrchandle<xstringsequence> path,              \
                              xrchandle<ND_SimpleValueDict_J03> values) = 0;                                           \
    virtual bool assignParameter(named_model_xrchandle<ND_Model_L01> model,                                            \
                                 xrchandle<ND_Parameter_J03> parameter) = 0;                                           \
    virtual bool assignParameters(named_model_xrchandle<ND_Model_L01> model, xrchandle<ND_ParamArray> parameters) = 0; \
    virtual bool applyAssignments(xrchandle<ND_Storage_L01> storage) = 0;
