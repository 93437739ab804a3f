/*
** Named L01 and L03 models as new named J03 models, for the editor's checks
** and queueing, and the storage adapter through which the L01 apply offers
** a caller's L01 models to the J03 one. Attributes a conversion does not
** rebuild are shared with the source model, never copied.
*/
#include "nd/editor/ndeditor.h"
#include "nd/gen/nd_application_j03.h"
#include "nd/gen/ndmodel_l03.h"
#include "nd/schema/ndmodel_l03_extra.h"

ND_NamedModel_J03 toJ03(ND_NamedModel_L01 named)
{
    // A null L01 model converts as a null L03 one does: no model, no name.
    if (named.model.isNull())
        return ND_NamedModel_J03();
    return named.withModel(new ND_Model_J03_i(named.model));
}

ND_NamedModel_J03 toJ03(ND_NamedModel_L03 named)
{
    ND_NamedModel_J03 result;
    if (named.model.isNull())
        return result;
    xrchandle<ND_Model_L03> source = named.model;
    xrchandle<ND_Model_J03> model(new ND_Model_J03_i(source->getDescriptor(), source->getProperties(), nullptr,
                                                     paramSetToJ03(source->getParameters()),
                                                     makeFamilyTableJ03FromL03(source->getFamTable()), 1));
    result.model = model;
    result.name = named.name;
    return result;
}

xrchandle<ND_ParamSet_J03> paramSetToJ03(xrchandle<ND_ParamSet_K01> set)
{
    xrchandle<ND_ParamArray_K01> array = set.isNull() ? nullptr : set->getParameters();
    if (array.isNull() || array->length() == 0)
        return nullptr;
    xrchandle<ND_ParamSet_J03_i> result(new ND_ParamSet_J03_i());
    for (int32_t i = 0; i < array->length(); i++)
        result->append(parameterToJ03(array->get(i)));
    return result.get();
}

xrchandle<ND_Parameter_J03> parameterToJ03(xrchandle<ND_Parameter_K01> parameter)
{
    // A null element stays a null element of the converted array.
    if (parameter.isNull())
        return nullptr;
    xrchandle<ND_ParameterDef_K01> source = parameter->getDefinition();
    xrchandle<ND_ParameterDef_J03> definition;
    if (!source.isNull()) {
        xstring name = source->getVyrEName();
        xstring dbName = source->getDBName();
        xrchandle<ND_Application_J03> owner = source->getDefinitOwner();
        definition = new ND_ParameterDef_J03_i(
            name.IsNull() ? nullptr : (const char16_t *)name, dbName.IsNull() ? nullptr : (const char16_t *)dbName,
            owner.isNull() ? XINT_NULL : owner->getName(), source->getAccessTbl(), source->getValueType(), nullptr,
            nullptr, source->getIsSystemParameter());
    }
    xrchandle<ND_Value_K01> value = parameter->getValue();
    return new ND_Parameter_J03_i(definition, value.get());
}

ND_Storage_J03_aux::ND_Storage_J03_aux(xrchandle<ND_NamedModelSeq_L01> sourceModels) : sourceModels(sourceModels) {}

ND_Storage_J03_aux::~ND_Storage_J03_aux()
{
    returnedModels = nullptr;
    sourceModels = nullptr;
}

xrchandle<ND_NamedModelSeq_J03> ND_Storage_J03_aux::getModels(xrchandle<xstringsequence>)
{
    xrchandle<ND_NamedModelSeq_J03> result(new ND_NamedModelSeq_J03());
    int32_t n = sourceModels.isNull() ? 0 : sourceModels->length();
    for (int32_t i = 0; i < n; i++)
        result->append(toJ03(sourceModels->get(i)));
    return result;
}

bool ND_Storage_J03_aux::putModels(xrchandle<ND_NamedModelSeq_J03> models)
{
    returnedModels = models;
    return true;
}
