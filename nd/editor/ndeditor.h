/*
** The ND model editor: service objects through which a client checks which
** parameter names of a model (or of one of its family-table instances) may
** be assigned, and queues value and parameter assignments for a later apply.
**
** One editor state (name table, fetched models, queued records, access
** context) lives in ND_ModelEditor_J03_i, a virtual base, so the J03, L01
** and L03 operations of one editor share it. The L01 and L03 operations
** check and queue on a J03 conversion of their model, so the caller's model
** is never changed. Records share, never copy, the caller's path, values and
** parameter arrays: they are read when the queue is applied.
**
** Invariants: the three member sequences are never null; a name occurs once
** in the name table and its position never changes until reset; every
** record's indices are positions in the table or -1.
*/
#pragma once

#include <cstdint>

#include "jix/jixstd/services/xcontainer.h"
#include "jix/jixstd/services/xnamedcont.h"
#include "jix/jixstd/strlibsrc/xstring.h"
#include "nd/editable/ndnamedmodel.h"
#include "nd/gen/nd_editor_j03.h"
#include "nd/gen/nd_editor_l01.h"
#include "nd/gen/nd_editor_l03.h"
#include "nd/gen/nd_famtable_j03.h"
#include "nd/gen/nd_parameter_j03.h"
#include "nd/gen/nd_parameter_k01.h"
#include "nd/gen/nd_value_j03.h"

typedef named_model_xrchandle<ND_Model_J03> ND_NamedModel_J03;
typedef named_model_xrchandle<ND_Model_L01> ND_NamedModel_L01;
typedef named_model_xrchandle<ND_Model_L03> ND_NamedModel_L03;
typedef xtcsequence<ND_NamedModel_J03> ND_NamedModelSeq_J03;
typedef xtcsequence<ND_NamedModel_L01> ND_NamedModelSeq_L01;
typedef xtcsequence<ND_NamedModel_L03> ND_NamedModelSeq_L03;

/* One queued change: values for a model or an instance, or a parameter array
** for a model. Handles are the caller's own objects, shared. */
class AssignparamsData : public virtual xobject {
public:
    AssignparamsData(xrchandle<xstringsequence> path, xrchandle<ND_SimpleValueDict_J03> values,
                     xrchandle<ND_ParamArray> parameters, xrchandle<ND_ParamArray_K01> parametersK01);
    ~AssignparamsData() override;

    xrchandle<xstringsequence> getPath() { return path; }
    xrchandle<ND_SimpleValueDict_J03> getValues() { return values; }
    xrchandle<ND_SimpleValueDict_J03> getInstanceValues() { return instanceValues; }
    xrchandle<ND_ParamArray> getParameters() { return parameters; }
    xrchandle<ND_ParamArray_K01> getParametersK01() { return parametersK01; }
    void setInstanceValues(xrchandle<ND_SimpleValueDict_J03> dictionary) { instanceValues = dictionary; }

    xrchandle<xstringsequence> path;
    xrchandle<ND_SimpleValueDict_J03> values;
    xrchandle<ND_SimpleValueDict_J03> instanceValues;
    xrchandle<ND_ParamArray> parameters;
    xrchandle<ND_ParamArray_K01> parametersK01;
    int32_t modelIndex = -1;
    int32_t instanceIndex = -1;
    bool updateCells = true;
};

typedef xtcsequence<xrchandle<AssignparamsData>> ND_AssignmentSeq;

class ND_ModelEditor_J03_i : public virtual ND_ModelEditor_J03 {
public:
    explicit ND_ModelEditor_J03_i(int32_t accessContext);
    ~ND_ModelEditor_J03_i() override;

    bool canAssignParameter(ND_NamedModel_J03 model, xrchandle<xstringsequence> path, const char *name) override;
    xrchandle<xboolsequence> canAssignParameters(ND_NamedModel_J03 model, xrchandle<xstringsequence> path,
                                                 xrchandle<xstringsequence> names) override;
    bool assignValue(ND_NamedModel_J03 model, xrchandle<xstringsequence> path, const char *name,
                     xrchandle<ND_SimpleValue_J03> value) override;
    bool assignValues(ND_NamedModel_J03 model, xrchandle<xstringsequence> path,
                      xrchandle<ND_SimpleValueDict_J03> values) override;
    bool assignParameter(ND_NamedModel_J03 model, xrchandle<ND_Parameter_J03> parameter) override;
    bool assignParameters(ND_NamedModel_J03 model, xrchandle<ND_ParamArray> parameters) override;
    xrchandle<xstringsequence> getModelNames() override;
    bool applyAssignments(xrchandle<ND_Storage_J03> storage) override;
    void reset() override;

    /* The K01 core of assignParameters, and its one-parameter form. */
    bool assignParametersK01(ND_NamedModel_J03 model, xrchandle<ND_ParamArray_K01> parameters);
    bool assignParameterK01(ND_NamedModel_J03 model, xrchandle<ND_Parameter_K01> parameter);
    /* Queues a derived record for every instance below instance, top-down;
    ** true when one was queued. */
    bool queueChildInstances(ND_NamedModel_J03 model, xrchandle<ND_Instance_J03> instance,
                             xrchandle<xstringsequence> path, int32_t modelIndex,
                             xrchandle<ND_SimpleValueDict_J03> values, xrchandle<ND_ParamArray> parameters,
                             xrchandle<ND_ParamArray_K01> parametersK01);
    xrchandle<ND_AssignmentSeq> getAssignments() { return assignments; }
    /* Fetches the models of the name table into models, applies every
    ** record and hands the changed ones to the storage; touched receives one
    ** flag per fetched model, set where a record changed it. */
    bool applyAssignmentsCore(xrchandle<ND_Storage_J03> storage, xrchandle<xboolsequence> touched);
    /* One record on models; true when it changed something written back. */
    bool applyRecord(xrchandle<AssignparamsData> record);

    xrchandle<xstringsequence> modelNames;
    xrchandle<ND_NamedModelSeq_J03> models;
    xrchandle<ND_AssignmentSeq> assignments;
    int32_t accessContext;
};

class ND_ModelEditor_L01_i : public virtual ND_ModelEditor_L01, public virtual ND_ModelEditor_J03_i {
public:
    explicit ND_ModelEditor_L01_i(int32_t accessContext);

    using ND_ModelEditor_J03_i::applyAssignments;
    using ND_ModelEditor_J03_i::assignParameter;
    using ND_ModelEditor_J03_i::assignParameters;
    using ND_ModelEditor_J03_i::assignValue;
    using ND_ModelEditor_J03_i::assignValues;
    using ND_ModelEditor_J03_i::canAssignParameter;
    using ND_ModelEditor_J03_i::canAssignParameters;
    using ND_ModelEditor_J03_i::reset;
    bool canAssignParameter(ND_NamedModel_L01 model, xrchandle<xstringsequence> path, const char *name) override;
    xrchandle<xboolsequence> canAssignParameters(ND_NamedModel_L01 model, xrchandle<xstringsequence> path,
                                                 xrchandle<xstringsequence> names) override;
    bool assignValue(ND_NamedModel_L01 model, xrchandle<xstringsequence> path, const char *name,
                     xrchandle<ND_SimpleValue_J03> value) override;
    bool assignValues(ND_NamedModel_L01 model, xrchandle<xstringsequence> path,
                      xrchandle<ND_SimpleValueDict_J03> values) override;
    bool assignParameter(ND_NamedModel_L01 model, xrchandle<ND_Parameter_J03> parameter) override;
    bool assignParameters(ND_NamedModel_L01 model, xrchandle<ND_ParamArray> parameters) override;
    bool applyAssignments(xrchandle<ND_Storage_L01> storage) override;
};

class ND_ModelEditor_L03_i : public virtual ND_ModelEditor_L03, public virtual ND_ModelEditor_L01_i {
public:
    explicit ND_ModelEditor_L03_i(int32_t accessContext);

    using ND_ModelEditor_L01_i::applyAssignments;
    using ND_ModelEditor_L01_i::assignParameter;
    using ND_ModelEditor_L01_i::assignParameters;
    using ND_ModelEditor_L01_i::assignValue;
    using ND_ModelEditor_L01_i::assignValues;
    using ND_ModelEditor_L01_i::canAssignParameter;
    using ND_ModelEditor_L01_i::canAssignParameters;
    using ND_ModelEditor_L01_i::reset;
    bool canAssignParameter(ND_NamedModel_L03 model, xrchandle<xstringsequence> path, const char *name) override;
    xrchandle<xboolsequence> canAssignParameters(ND_NamedModel_L03 model, xrchandle<xstringsequence> path,
                                                 xrchandle<xstringsequence> names) override;
    bool assignValue(ND_NamedModel_L03 model, xrchandle<xstringsequence> path, const char *name,
                     xrchandle<ND_SimpleValue_J03> value) override;
    bool assignValues(ND_NamedModel_L03 model, xrchandle<xstringsequence> path,
                      xrchandle<ND_SimpleValueDict_J03> values) override;
    bool assignParameter(ND_NamedModel_L03 model, xrchandle<ND_Parameter_K01> parameter) override;
    bool assignParameters(ND_NamedModel_L03 model, xrchandle<ND_ParamArray_K01> parameters) override;
    bool applyAssignments(xrchandle<ND_Storage_L03> storage) override;
};

/* ---- Applying records to L03 models, and the verified-flag reset. */

bool applyRecordL03(xrchandle<AssignparamsData> record, xrchandle<ND_NamedModelSeq_L03> models);
/* The model with its "QK_VERIFIED" parameters set to Bool false (a new
** object), or the argument itself when it has no such parameter. */
xrchandle<ND_Model_J03> resetVerified(xrchandle<ND_Model_J03> model);
ND_NamedModel_L03 resetVerified(ND_NamedModel_L03 named);

/* ---- Down-conversion of named models and the L01 storage adapter. */

ND_NamedModel_J03 toJ03(ND_NamedModel_L01 named);
ND_NamedModel_J03 toJ03(ND_NamedModel_L03 named);
/* Null for a null or empty K01 set: never an empty J03 set. */
xrchandle<ND_ParamSet_J03> paramSetToJ03(xrchandle<ND_ParamSet_K01> set);
xrchandle<ND_Parameter_J03> parameterToJ03(xrchandle<ND_Parameter_K01> parameter);

/* Offers a caller's L01 models to the J03 apply as J03 conversions, and
** keeps what the apply hands back. */
class ND_Storage_J03_aux : public virtual ND_Storage_J03 {
public:
    explicit ND_Storage_J03_aux(xrchandle<ND_NamedModelSeq_L01> sourceModels);
    ~ND_Storage_J03_aux() override;
    xrchandle<ND_NamedModelSeq_J03> getModels(xrchandle<xstringsequence> names) override;
    bool putModels(xrchandle<ND_NamedModelSeq_J03> models) override;
    xrchandle<ND_NamedModelSeq_J03> storedModels() { return returnedModels; }

    xrchandle<ND_NamedModelSeq_L01> sourceModels;
    xrchandle<ND_NamedModelSeq_J03> returnedModels;
};

/* ---- The assignability check. */

xrchandle<xboolsequence> checkNames(ND_ModelEditor_J03_i *editor, ND_NamedModel_J03 model,
                                    xrchandle<xstringsequence> path, xrchandle<xstringsequence> names, bool allowNew,
                                    bool allowPath);
/* Sets the flag of every requested name that is a parameter of the model to
** its access; with newOk, names that are none become true. True when some
** parameter was granted. */
bool checkModelParameters(ND_NamedModel_J03 model, int32_t accessContext, xrchandle<xstringsequence> names, bool newOk,
                          xrchandle<xboolsequence> flags);
bool accessGranted(xrchandle<ND_ParameterDef_J03> definition, int32_t accessContext);
/* Position of the first element equal to s, or -1 (also for a null sequence). */
int32_t indexOfName(const xstring &s, xrchandle<xstringsequence> names);
/* The instance the path names below the table's top (the top for an empty
** path); items receives the Items of its parent. */
xrchandle<ND_Instance_J03> findInstance(ND_NamedModel_J03 model, xrchandle<xstringsequence> path,
                                        xrchandle<ND_ItemSeq_J03> &items);
xrchandle<ND_Instance_J03> findChildInstance(xrchandle<ND_Instance_J03> instance, int32_t depth,
                                             xrchandle<xstringsequence> path, xrchandle<ND_ItemSeq_J03> &items);
bool checkInstance(ND_NamedModel_J03 model, xrchandle<xstringsequence> path, xrchandle<xstringsequence> names,
                   xrchandle<xboolsequence> flags);
bool checkInstanceItems(xrchandle<ND_Instance_J03> instance, xrchandle<xstringsequence> names,
                        xrchandle<ND_ItemSeq_J03> items, xrchandle<xboolsequence> flags);
/* At least one flag, and every flag true. */
bool allTrue(xrchandle<xboolsequence> flags);

/* ---- Queueing helpers. */

int32_t internModelName(ND_ModelEditor_J03_i *editor, const xstring &name);
xrchandle<xstringsequence> appendedPath(xrchandle<xstringsequence> path, const xstring &name);
/* Keys in slot order, null and empty ones left out. */
xrchandle<xstringsequence> dictionaryKeys(xrchandle<ND_SimpleValueDict_J03> values);
xrchandle<xstringsequence> parameterNames(xrchandle<ND_ParamArray> parameters);
xrchandle<xstringsequence> parameterNamesK01(xrchandle<ND_ParamArray_K01> parameters);
/* False when a parameter's value kind differs from the family-table cell
** already held for its name. */
bool checkParameters(ND_NamedModel_J03 model, xrchandle<ND_ParamArray> parameters, xrchandle<xstringsequence> names,
                     xrchandle<xboolsequence> flags);
bool checkParametersK01(ND_NamedModel_J03 model, xrchandle<ND_ParamArray_K01> parameters,
                        xrchandle<xstringsequence> names, xrchandle<xboolsequence> flags);
/* The first instance, depth first and parent before children, that carries
** an item of the name. */
xrchandle<ND_Instance_J03> findItemInstance(xrchandle<ND_Instance_J03> instance, const xstring &name);
/* The caller's values, or null when the instance keeps its own cells for
** them (its cell values hold a name that none of its items carries). */
xrchandle<ND_SimpleValueDict_J03> selectInstanceValues(xrchandle<ND_Instance_J03> instance,
                                                       xrchandle<ND_SimpleValueDict_J03> values);

/* ---- The split of a record's values against the generic's parameters. */

bool splitGenericValues(ND_NamedModel_J03 generic, xrchandle<ND_SimpleValueDict_J03> values,
                        xrchandle<ND_SimpleValueDict_J03> instanceValues, xrchandle<ND_ValueDict_J03> &previousValues,
                        xrchandle<ND_SimpleValueDict_J03> &inheritedValues,
                        xrchandle<ND_SimpleValueDict_J03> &newValues);
bool splitGenericValues(xrchandle<ND_Model_L03> generic, xrchandle<ND_SimpleValueDict_J03> values,
                        xrchandle<ND_SimpleValueDict_J03> instanceValues, xrchandle<ND_ValueDict_K01> &previousValues,
                        xrchandle<ND_SimpleValueDict_J03> &inheritedValues,
                        xrchandle<ND_SimpleValueDict_J03> &newValues);

extern template class xtcsequence<xrchandle<AssignparamsData>>;
