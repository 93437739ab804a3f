/*
** The editor classes: the shared state, reset, the one-name and
** one-parameter forms, and the L01 and L03 operations, which run the J03
** ones on a J03 conversion of their model.
*/
#include "nd/editor/ndeditor.h"

// Runs the editor operations that need no model analysis of their own, around one queue that the
// J03, L01 and L03 classes share through their virtual base. A call on an L01 or L03 model
// converts the model first and then enters the J03 method, which checks names or queues a record.
// The forms for one name or one parameter wrap it in a one-element sequence and use the form for
// many, so both follow the same rules. Constructors end in reset, which must have run before
// anything is checked or queued.
template class xtcsequence<xrchandle<AssignparamsData>>;

// Leaves instanceValues null and both indices at -1, so a new record refers to no model or
// instance until the indices are set.
AssignparamsData::AssignparamsData(xrchandle<xstringsequence> path, xrchandle<ND_SimpleValueDict_J03> values,
                                   xrchandle<ND_ParamArray> parameters, xrchandle<ND_ParamArray_K01> parametersK01)
    : path(path), values(values), parameters(parameters), parametersK01(parametersK01)
{
}

// Drops this record's references; an object the caller still holds lives on.
AssignparamsData::~AssignparamsData()
{
    parametersK01 = nullptr;
    parameters = nullptr;
    instanceValues = nullptr;
    values = nullptr;
    path = nullptr;
}

ND_ModelEditor_J03_i::ND_ModelEditor_J03_i(int32_t accessContext) : accessContext(accessContext)
{
    // Without this the three sequences would start null, which the class rules out.
    ND_ModelEditor_J03_i::reset();
}

ND_ModelEditor_J03_i::~ND_ModelEditor_J03_i()
{
    assignments = nullptr;
    models = nullptr;
    modelNames = nullptr;
}

// The queue, names and models are replaced together because records refer to models by position in
// the name table. The access context stays as constructed.
void ND_ModelEditor_J03_i::reset()
{
    // New sequences: handles a caller took earlier keep the old contents.
    assignments = new ND_AssignmentSeq();
    modelNames = xstringsequence_new();
    models = new ND_NamedModelSeq_J03();
}

// Hands out the editor's own sequence, not a copy. Callers must only read it, since moving a name
// would shift the positions that records hold.
xrchandle<xstringsequence> ND_ModelEditor_J03_i::getModelNames() { return modelNames; }

bool ND_ModelEditor_J03_i::canAssignParameter(ND_NamedModel_J03 model, xrchandle<xstringsequence> path,
                                              const char *name)
{
    xrchandle<xstringsequence> names(xstringsequence_new());
    names->append(xstring(name));
    // The call stays virtual, so an override of the form for many names also decides for one name.
    xrchandle<xboolsequence> flags = static_cast<ND_ModelEditor_J03 *>(this)->canAssignParameters(model, path, names);
    // Without a model the flags are empty; false rather than an index
    // exception out of an assignability question.
    return flags->length() > 0 && flags->get(0) != 0;
}

// The two true arguments are allowNew and allowPath, in that order.
xrchandle<xboolsequence> ND_ModelEditor_J03_i::canAssignParameters(ND_NamedModel_J03 model,
                                                                   xrchandle<xstringsequence> path,
                                                                   xrchandle<xstringsequence> names)
{
    return checkNames(this, model, path, names, true, true);
}

// The array is made here, so a queued record shares this one and no container of the caller's; the
// parameter in it is still the caller's object.
bool ND_ModelEditor_J03_i::assignParameter(ND_NamedModel_J03 model, xrchandle<ND_Parameter_J03> parameter)
{
    xrchandle<ND_ParamArray> array(ND_ParamArray::create());
    array->append(parameter);
    return static_cast<ND_ModelEditor_J03 *>(this)->assignParameters(model, array);
}

// Serves the L03 editor, whose parameters are K01 objects that the J03 interface has no method
// for.
bool ND_ModelEditor_J03_i::assignParameterK01(ND_NamedModel_J03 model, xrchandle<ND_Parameter_K01> parameter)
{
    xrchandle<ND_ParamArray_K01> array(ND_ParamArray_K01::create());
    array->append(parameter);
    return assignParametersK01(model, array);
}

/* ---- L01: each operation on the J03 conversion of its model. */

ND_ModelEditor_L01_i::ND_ModelEditor_L01_i(int32_t accessContext) : ND_ModelEditor_J03_i(accessContext) { reset(); }

// The qualified call runs the J03 body directly, and that body then calls the J03 form for many
// names. A null model arrives there as a named model without a model.
bool ND_ModelEditor_L01_i::canAssignParameter(ND_NamedModel_L01 model, xrchandle<xstringsequence> path,
                                              const char *name)
{
    return ND_ModelEditor_J03_i::canAssignParameter(toJ03(model), path, name);
}

xrchandle<xboolsequence> ND_ModelEditor_L01_i::canAssignParameters(ND_NamedModel_L01 model,
                                                                   xrchandle<xstringsequence> path,
                                                                   xrchandle<xstringsequence> names)
{
    return ND_ModelEditor_J03_i::canAssignParameters(toJ03(model), path, names);
}

// Only the model is converted. A record keeps no handle to a model, so the conversion may go away
// after the call.
bool ND_ModelEditor_L01_i::assignValue(ND_NamedModel_L01 model, xrchandle<xstringsequence> path, const char *name,
                                       xrchandle<ND_SimpleValue_J03> value)
{
    return ND_ModelEditor_J03_i::assignValue(toJ03(model), path, name, value);
}

bool ND_ModelEditor_L01_i::assignValues(ND_NamedModel_L01 model, xrchandle<xstringsequence> path,
                                        xrchandle<ND_SimpleValueDict_J03> values)
{
    return ND_ModelEditor_J03_i::assignValues(toJ03(model), path, values);
}

bool ND_ModelEditor_L01_i::assignParameter(ND_NamedModel_L01 model, xrchandle<ND_Parameter_J03> parameter)
{
    return ND_ModelEditor_J03_i::assignParameter(toJ03(model), parameter);
}

bool ND_ModelEditor_L01_i::assignParameters(ND_NamedModel_L01 model, xrchandle<ND_ParamArray> parameters)
{
    return ND_ModelEditor_J03_i::assignParameters(toJ03(model), parameters);
}

/* ---- L03: the same, with the K01 core for parameters. */

ND_ModelEditor_L03_i::ND_ModelEditor_L03_i(int32_t accessContext)
    : ND_ModelEditor_J03_i(accessContext), ND_ModelEditor_L01_i(accessContext)
{
    // As the most derived class, this one builds the J03 base itself, and the L01 constructor's
    // initializer for it is skipped. Reset has run before by now, but it merely swaps empty
    // sequences for new ones.
    reset();
}

bool ND_ModelEditor_L03_i::canAssignParameter(ND_NamedModel_L03 model, xrchandle<xstringsequence> path,
                                              const char *name)
{
    return ND_ModelEditor_J03_i::canAssignParameter(toJ03(model), path, name);
}

xrchandle<xboolsequence> ND_ModelEditor_L03_i::canAssignParameters(ND_NamedModel_L03 model,
                                                                   xrchandle<xstringsequence> path,
                                                                   xrchandle<xstringsequence> names)
{
    return ND_ModelEditor_J03_i::canAssignParameters(toJ03(model), path, names);
}

bool ND_ModelEditor_L03_i::assignValue(ND_NamedModel_L03 model, xrchandle<xstringsequence> path, const char *name,
                                       xrchandle<ND_SimpleValue_J03> value)
{
    return ND_ModelEditor_J03_i::assignValue(toJ03(model), path, name, value);
}

bool ND_ModelEditor_L03_i::assignValues(ND_NamedModel_L03 model, xrchandle<xstringsequence> path,
                                        xrchandle<ND_SimpleValueDict_J03> values)
{
    return ND_ModelEditor_J03_i::assignValues(toJ03(model), path, values);
}

// The parameter stays a K01 object and is not passed through parameterToJ03.
bool ND_ModelEditor_L03_i::assignParameter(ND_NamedModel_L03 model, xrchandle<ND_Parameter_K01> parameter)
{
    return assignParameterK01(toJ03(model), parameter);
}

bool ND_ModelEditor_L03_i::assignParameters(ND_NamedModel_L03 model, xrchandle<ND_ParamArray_K01> parameters)
{
    return assignParametersK01(toJ03(model), parameters);
}
