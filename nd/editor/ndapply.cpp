/*
** Applying the editor's queue: the models of the name table are fetched
** from the client's storage, every record is applied in queue order through
** the copy-on-write model wrappers (so the storage's objects are never
** changed; the fetched sequence receives the wrappers' copies), the changed
** models get their verified flag reset, and exactly those go back to the
** storage, in name-table order.
**
** Records the apply cannot serve are skipped as unchanged rather than
** failing the whole apply: one naming no model (both positions negative),
** and a parameter record queued for the other form's parameter kind.
*/
#include "nd/editor/ndeditor.h"
#include "nd/gen/editable/editable_j03.h"
#include "nd/gen/editable/editable_l03.h"
#include "nd/gen/ndmodel_l03.h"

namespace {

/* What the J03 and the L03 form of one record's application differ in. */
struct J03Form {
    typedef ND_NamedModelSeq_J03 models_t;
    typedef ND_Model_J03_m wrapper_t;
    typedef ND_ValueDict_J03 previous_t;
    typedef ND_ParamArray array_t;
    static xrchandle<array_t> array(AssignparamsData *record) { return record->parameters; }
    static void split(const ND_NamedModel_J03 &generic, AssignparamsData *record, xrchandle<previous_t> &previous,
                      xrchandle<ND_SimpleValueDict_J03> &inherited, xrchandle<ND_SimpleValueDict_J03> &fresh)
    {
        splitGenericValues(generic, record->values, record->instanceValues, previous, inherited, fresh);
    }
};

struct L03Form {
    typedef ND_NamedModelSeq_L03 models_t;
    typedef ND_Model_L03_m wrapper_t;
    typedef ND_ValueDict_K01 previous_t;
    typedef ND_ParamArray_K01 array_t;
    static xrchandle<array_t> array(AssignparamsData *record) { return record->parametersK01; }
    static void split(const ND_NamedModel_L03 &generic, AssignparamsData *record, xrchandle<previous_t> &previous,
                      xrchandle<ND_SimpleValueDict_J03> &inherited, xrchandle<ND_SimpleValueDict_J03> &fresh)
    {
        splitGenericValues(generic.model, record->values, record->instanceValues, previous, inherited, fresh);
    }
};

template <class Form> bool applyTo(AssignparamsData *record, const xrchandle<typename Form::models_t> &models)
{
    typedef typename Form::wrapper_t wrapper_t;
    int32_t n = models.isNull() ? 0 : models->length();
    int32_t generic = record->modelIndex;
    int32_t instance = record->instanceIndex;
    int32_t position = instance >= 0 ? instance : generic;
    if (position < 0 || position >= n || generic >= n)
        return false;
    auto target = models->get(position);
    if (target.model.isNull())
        return false;

    bool parameterRecord = !record->parameters.isNull() || !record->parametersK01.isNull();
    xrchandle<typename Form::array_t> array = Form::array(record);
    if (parameterRecord && array.isNull())
        return false;

    xrchandle<ND_SimpleValueDict_J03> fresh = record->values;
    xrchandle<ND_SimpleValueDict_J03> inherited;
    xrchandle<typename Form::previous_t> previous;
    if (!parameterRecord && instance >= 0 && generic >= 0 && !record->values.isNull())
        Form::split(models->get(generic), record, previous, inherited, fresh);

    xrchandle<wrapper_t> edited(new wrapper_t(target.model));
    bool changed = false;
    if (parameterRecord) {
        changed = edited->addParameters(array);
    } else {
        if (!fresh.isNull())
            changed = edited->setParameterValues(fresh);
        if (!inherited.isNull())
            changed = edited->setParameterValues(inherited) || changed;
    }
    if (!changed)
        return false;

    auto updated = target;
    updated.model = edited->current();
    xrchandle<wrapper_t> table;
    decltype(target) genericModel;
    if (instance < 0) {
        // The model's own top-level instance; a value record's values also
        // reach that instance's existing cells.
        if (!parameterRecord)
            edited->setCellSimpleValuesAtPath(xstringsequence_new(), record->values);
        edited->setVerifyStatusAtPath(nullptr);
    } else if (generic >= 0) {
        genericModel = models->get(generic);
        if (genericModel.model.isNull())
            return false;
        table = new wrapper_t(genericModel.model);
        if (!parameterRecord) {
            // The row follows the instance; what it finds there does not
            // undo the instance's own new values, which stay changed.
            if (record->updateCells && !previous.isNull())
                table->setCellValuesAtPath(record->path, previous);
            table->setCellSimpleValuesAtPath(record->path, record->values);
        }
        table->setVerifyStatusAtPath(record->path);
    }

    models->set(position, updated);
    if (!table.isNull()) {
        genericModel.model = table->current();
        models->set(generic, genericModel);
    }
    return true;
}

/* Marks the positions a changed record names. */
void touch(const xrchandle<xboolsequence> &touched, AssignparamsData *record)
{
    if (record->modelIndex >= 0)
        touched->set(record->modelIndex, 1);
    if (record->instanceIndex >= 0)
        touched->set(record->instanceIndex, 1);
}

/* Every record in queue order; true when one changed a model. */
template <class Apply>
bool applyEach(const xrchandle<ND_AssignmentSeq> &records, const xrchandle<xboolsequence> &touched, Apply apply)
{
    bool changed = false;
    int32_t count = records.isNull() ? 0 : records->length();
    for (int32_t i = 0; i < count; i++) {
        xrchandle<AssignparamsData> record = records->get(i);
        if (!record.isNull() && apply(record)) {
            changed = true;
            touch(touched, record.get());
        }
    }
    return changed;
}

xrchandle<ND_SimpleValue_J03> boolFalse()
{
    xrchandle<ND_SimpleValue_J03_i> value(new ND_SimpleValue_J03_i());
    value->setBool(0);
    return value.get();
}

const char kVerifiedParameter[] = "QK_VERIFIED";

} // namespace

bool ND_ModelEditor_J03_i::applyRecord(xrchandle<AssignparamsData> record)
{
    return !record.isNull() && applyTo<J03Form>(record.get(), models);
}

bool applyRecordL03(xrchandle<AssignparamsData> record, xrchandle<ND_NamedModelSeq_L03> models)
{
    return !record.isNull() && applyTo<L03Form>(record.get(), models);
}

xrchandle<ND_Model_J03> resetVerified(xrchandle<ND_Model_J03> model)
{
    xrchandle<ND_Model_J03_m> wrapper(new ND_Model_J03_m(model));
    if (!wrapper->setParameterValue(xstring(kVerifiedParameter), boolFalse()))
        return model;
    return wrapper.get();
}

ND_NamedModel_L03 resetVerified(ND_NamedModel_L03 named)
{
    xrchandle<ND_Model_L03_m> wrapper(new ND_Model_L03_m(named.model));
    if (wrapper->setParameterValue(xstring(kVerifiedParameter), boolFalse()))
        named.model = wrapper->current();
    return named;
}

bool ND_ModelEditor_J03_i::applyAssignmentsCore(xrchandle<ND_Storage_J03> storage, xrchandle<xboolsequence> touched)
{
    int32_t count = assignments.isNull() ? 0 : assignments->length();
    xrchandle<xstringsequence> names = ND_ModelEditor_J03_i::getModelNames();
    if (count == 0 || storage.isNull() || names.isNull() || names->length() == 0)
        return false;
    xrchandle<ND_NamedModelSeq_J03> fetched = storage->getModels(names);
    // The member stays a sequence even when the storage answers none.
    models = fetched.isNull() ? xrchandle<ND_NamedModelSeq_J03>(new ND_NamedModelSeq_J03()) : fetched;
    int32_t n = fetched.isNull() ? -1 : fetched->length();
    if (n < names->length())
        return false;
    for (int32_t i = 0; i < n; i++)
        touched->append(0);
    if (!applyEach(assignments, touched,
                   [this](const xrchandle<AssignparamsData> &record) { return applyRecord(record); }))
        return false;
    xrchandle<ND_NamedModelSeq_J03> changed(new ND_NamedModelSeq_J03());
    for (int32_t j = 0; j < n; j++) {
        if (touched->get(j))
            changed->append(ND_NamedModel_J03(resetVerified(models->get(j).model), xstring()));
    }
    storage->putModels(changed);
    return true;
}

bool ND_ModelEditor_J03_i::applyAssignments(xrchandle<ND_Storage_J03> storage)
{
    return applyAssignmentsCore(storage, xboolsequence_new());
}

/* The J03 core on conversions of the caller's models; each changed model
** comes back as a new L01 model with the edited parameters, verified flag
** and family table, everything else the caller's. */
bool ND_ModelEditor_L01_i::applyAssignments(xrchandle<ND_Storage_L01> storage)
{
    if (storage.isNull())
        return false;
    xrchandle<xstringsequence> names = ND_ModelEditor_J03_i::getModelNames();
    xrchandle<ND_NamedModelSeq_L01> sources = storage->getModelsL01(names);
    int32_t n = sources.isNull() ? -1 : sources->length();
    if (n < (names.isNull() ? 0 : names->length()))
        return false;
    xrchandle<ND_Storage_J03_aux> adapter(new ND_Storage_J03_aux(sources));
    xrchandle<xboolsequence> touched(xboolsequence_new());
    if (!applyAssignmentsCore(adapter.get(), touched))
        return false;
    xrchandle<ND_NamedModelSeq_J03> edited = adapter->storedModels();
    xrchandle<ND_NamedModelSeq_L01> changed(new ND_NamedModelSeq_L01());
    int32_t k = 0;
    for (int32_t i = 0; i < n && i < touched->length(); i++) {
        if (!touched->get(i))
            continue;
        ND_NamedModel_J03 e = edited->get(k++);
        ND_NamedModel_L01 s = sources->get(i);
        ND_NamedModel_L01 result;
        result.model = new ND_Model_L01_i(
            s.model->getDescriptor(), s.model->getProperties(), s.model->getDependencies(), e.model->getParameters(),
            e.model->getFamTable(), s.model->getDesignatedItems(), e.model->getVerified(), s.model->getBoundingBox());
        result.name = s.name;
        changed->append(result);
    }
    storage->putModelsL01(changed);
    return true;
}

/* L03 records apply to the fetched L03 models directly, kept to this call. */
bool ND_ModelEditor_L03_i::applyAssignments(xrchandle<ND_Storage_L03> storage)
{
    int32_t count = assignments.isNull() ? 0 : assignments->length();
    xrchandle<xstringsequence> names = ND_ModelEditor_J03_i::getModelNames();
    if (count == 0 || storage.isNull() || names.isNull() || names->length() == 0)
        return false;
    xrchandle<ND_NamedModelSeq_L03> fetched = storage->getModelsL03(names);
    int32_t n = fetched.isNull() ? -1 : fetched->length();
    if (n < names->length())
        return false;
    xrchandle<xboolsequence> touched(xboolsequence_new());
    for (int32_t i = 0; i < n; i++)
        touched->append(0);
    if (!applyEach(assignments, touched,
                   [&fetched](const xrchandle<AssignparamsData> &record) { return applyRecordL03(record, fetched); }))
        return false;
    xrchandle<ND_NamedModelSeq_L03> changed(new ND_NamedModelSeq_L03());
    for (int32_t j = 0; j < n; j++) {
        if (touched->get(j))
            changed->append(resetVerified(fetched->get(j)));
    }
    storage->putModelsL03(changed);
    return true;
}
