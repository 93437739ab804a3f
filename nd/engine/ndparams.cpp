/*
** Parameters and the length factor between a model's header and its L03 ND.
**
** A user symbol's text value is kept in the store's text field, whose readers
** copy it into buffers of that field's size: a longer text is cut there, on
** a character boundary, and terminated. A symbol whose value owns storage
** (the pair and triple kinds) keeps its value: writing over it would lose
** that storage and leave the record's release freeing garbage.
*/
#include "nd/engine/ndparams.h"

#include <cmath>
#include <cstring>

#include "basictk/rtlcore/memmgr.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "modeldata/pmetamodel.h"
#include "modeldata/pobjmark.h"
#include "modeldata/pobjparam.h"
#include "nd/engine/ndorder.h"
#include "nd/gen/editable/editable_l03.h"

namespace {

/* Units of the store's text value, terminator included. */
constexpr int kTextUnits = int(sizeof(pobj_value_data::s_val) / sizeof(char16_t));

bool is_high_surrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

/* text into the symbol's text value, cut to fit without splitting a
** surrogate pair; a null text gives the empty text. */
void put_text(pobj_value &value, const char16_t *text)
{
    char16_t *area = value.value.s_val;
    int n = text ? vyr_wstrlen(text) : 0;
    if (n > kTextUnits - 1) {
        n = kTextUnits - 1;
        if (is_high_surrogate(text[n - 1]))
            n--;
    }
    if (n > 0)
        memcpy(area, text, sizeof(char16_t) * size_t(n));
    area[n] = 0;
}

/* Value kinds whose area holds pointers the record owns. */
bool owns_storage(const pobj_value &value)
{
    return value.type == POBJ_VALUE_PAIR_NW || value.type == POBJ_VALUE_TRIPLE || value.type == POBJ_VALUE_PAIR_WW;
}

/* The parameter's simple value written into the symbol by its case; other
** cases write nothing. */
void put_simple_value(pobj_param *symbol, ND_SimpleValue_J03 *simple)
{
    if (!simple || owns_storage(symbol->value))
        return;
    pobj_value_data &area = symbol->value.value;
    switch (simple->getDiscr()) {
    case 1: area.i_val = simple->getBool() ? 1 : 0; break;
    case 2: area.i_val = simple->getInteger(); break;
    case 3: area.d_val = simple->getReal(); break;
    case 4: put_text(symbol->value, simple->getString()); break;
    case 5: put_text(symbol->value, simple->getTimeString()); break;
    default: break;
    }
}

/* The definition's VyrEName equal to the symbol's name, unit for unit. */
bool names_symbol(ND_Parameter_K01 *parameter, const pobj_param *symbol)
{
    xrchandle<ND_ParameterDef_K01> def = parameter ? parameter->getDefinition() : nullptr;
    if (def.isNull())
        return false;
    xstring name = def->getVyrEName();
    const char16_t *wide = name;
    if (!wide)
        return false;
    int n = 0;
    while (n < POBJ_NAME_SIZE && symbol->name[n])
        n++;
    return vyr_wstrlen(wide) == n && memcmp(wide, symbol->name, sizeof(char16_t) * size_t(n)) == 0;
}

/* The parameter array of a model's parameter set, or null. */
xrchandle<ND_ParamArray_K01> parameters_of(ND_Model_L03 *model)
{
    xrchandle<ND_ParamSet_K01> set = model ? model->getParameters() : nullptr;
    return set.isNull() ? nullptr : set->getParameters();
}

/* A copy of a user symbol that owns its own value storage; null when memory
** runs out. */
pobj_param *copy_symbol(const pobj_param *source, pobj_value **value)
{
    *value = symval_copy(&source->value);
    if (!*value)
        return nullptr;
    auto *copy = static_cast<pobj_param *>(getmem_null(sizeof(pobj_param)));
    if (!copy) {
        symval_release(*value);
        return nullptr;
    }
    *copy = *source;
    copy->value = **value;
    return copy;
}

} // namespace

P_object *nd_model_header(void *model) { return pmeta_has_p_obj(model) ? pmeta_get_p_obj(model) : nullptr; }

xrchandle<ND_Parameter_K01> nd_make_length_to_si_param(double factor)
{
    xrchandle<ND_SimpleValue_J03> simple(new ND_SimpleValue_J03_i());
    simple->setReal(factor);
    xrchandle<ND_Value_K01> value(new ND_Value_K01_i(xrchandle<ND_UnitDef_K01>()));
    value->setValue(simple);
    value->setDoubleEpsilon(1e-9);
    xrchandle<ND_ParameterDef_K01> def(new ND_ParameterDef_K01_i(ND_LENGTH_TO_SI_NAME, 3, ND_LENGTH_TO_SI_NAME, nullptr,
                                                                 nullptr, nullptr, nullptr, 0, 0, nullptr, xstring()));
    return new ND_Parameter_K01_i(def, value);
}

xrchandle<ND_Model_L03> nd_add_length_to_si_param(xrchandle<ND_Model_L03> model, void *model_ref)
{
    if (model.isNull())
        return model;
    double factor = 1.0;
    pobj_get_length_to_SI(nd_model_header(model_ref), &factor);
    if (!(factor > 0) || nd_length_factor_is_one(factor))
        return model;
    // The model's own set stays as it is: the factor joins a new array
    // holding the same parameters.
    xrchandle<ND_ParamSet_K01> own = model->getParameters();
    xrchandle<ND_ParamSet_K01_i> edited(own.isNull() ? new ND_ParamSet_K01_i() : new ND_ParamSet_K01_i(own));
    edited->append(nd_make_length_to_si_param(factor));
    xrchandle<ND_ParamSet_K01> sorted(new ND_ParamSet_K01_i(nd_sorted_copy(edited->Parameters.get())));
    return new ND_Model_L03_i(model->getDescriptor(), model->getProperties(), model->getDependencies(), sorted,
                              model->getFamTable(), model->getVerKey(), model->getDesignatedItems(),
                              model->getVerified(), model->getBoundingBox());
}

xrchandle<ND_Model_L03> nd_drop_length_to_si_param(xrchandle<ND_Model_L03> model)
{
    if (model.isNull())
        return model;
    xrchandle<ND_Model_L03_m> view(new ND_Model_L03_m(model));
    view->removeParameter(ND_LENGTH_TO_SI_NAME);
    return view.get();
}

bool nd_is_length_to_si_param(xrchandle<ND_Parameter_K01> parameter)
{
    xrchandle<ND_ParameterDef_K01> def = parameter.isNull() ? nullptr : parameter->getDefinition();
    if (def.isNull())
        return false;
    xstring name = def->getVyrEName();
    return !name.IsNull() && strcmp(static_cast<const char *>(name), ND_LENGTH_TO_SI_NAME) == 0;
}

xrchandle<ND_Parameter_J03> nd_param_k01_to_j03(xrchandle<ND_Parameter_K01> parameter)
{
    if (parameter.isNull())
        return nullptr;
    xrchandle<ND_Value_J03> value(parameter->getValue().get());
    xrchandle<ND_ParameterDef_K01> from = parameter->getDefinition();
    xrchandle<ND_ParameterDef_J03> def;
    if (!from.isNull()) {
        xstring name = from->getVyrEName(), dbName = from->getDBName();
        xrchandle<ND_Application_J03> owner = from->getDefinitOwner();
        xrchandle<ND_ParameterDef_J03_i> made(
            new ND_ParameterDef_J03_i(name, dbName, owner.isNull() ? XINT_NULL : owner->getName(), from->getAccessTbl(),
                                      from->getValueType(), nullptr, nullptr, from->getIsSystemParameter()));
        // No owner stays no owner rather than an application without name.
        if (owner.isNull())
            made->setDefinitOwner(nullptr);
        def = made.get();
    }
    return new ND_Parameter_J03_i(def, value);
}

xrchandle<ND_ParamSet_J03> nd_param_set_k01_to_j03(xrchandle<ND_ParamSet_K01> set)
{
    xrchandle<ND_ParamArray_K01> from = set.isNull() ? nullptr : set->getParameters();
    int32_t n = from.isNull() ? 0 : from->length();
    if (n == 0)
        return nullptr;
    xrchandle<ND_ParamSet_J03_i> out(new ND_ParamSet_J03_i());
    for (int32_t i = 0; i < n; i++) {
        xrchandle<ND_Parameter_K01> p = from->get(i);
        if (!nd_is_length_to_si_param(p))
            out->append(nd_param_k01_to_j03(p));
    }
    return out.get();
}

void nd_mark_changed_user_symbols(xrchandle<ND_Model_L03> model, void *model_ref)
{
    P_object *header = nd_model_header(model_ref);
    if (!header || model.isNull())
        return;
    pobj_param **symbols = nullptr;
    int count = pobj_get_user_symbols(header, &symbols);
    xrchandle<ND_ParamArray_K01> params = parameters_of(model);
    if (params.isNull() || count <= 0)
        return;
    for (int i = 0; i < count; i++)
        if (symbols[i])
            symbols[i]->changed = 0;
    int32_t n = params->length();
    for (int32_t i = 0; i < n; i++) {
        xrchandle<ND_Parameter_K01> p = params->get(i);
        xrchandle<ND_ParameterDef_K01> def = p.isNull() ? nullptr : p->getDefinition();
        if (def.isNull() || !def->getIsChanged() || def->getDBName().IsEmpty())
            continue;
        xstring name = def->getVyrEName();
        if (name.IsEmpty())
            continue;
        int at = param_index_by_name(symbols, name);
        if (at >= 0)
            symbols[at]->changed = 1;
    }
}

void nd_import_length_to_si(xrchandle<ND_Model_L03> model, void *model_ref)
{
    double factor = 1.0;
    xrchandle<ND_ParamArray_K01> params = parameters_of(model);
    int32_t n = params.isNull() ? 0 : params->length();
    for (int32_t i = 0; i < n; i++) {
        xrchandle<ND_Parameter_K01> p = params->get(i);
        if (!nd_is_length_to_si_param(p))
            continue;
        xrchandle<ND_Value_K01> value = p->getValue();
        xrchandle<ND_SimpleValue_J03> simple = value.isNull() ? nullptr : value->getValue();
        if (simple.isNull() || simple->getDiscr() != 3 || !std::isfinite(simple->getReal()))
            return;
        factor = simple->getReal();
        break;
    }
    pobj_put_length_to_SI(nd_model_header(model_ref), factor);
}

void nd_import_user_symbol_value(xrchandle<ND_ParamArray_K01> parameters, pobj_param *symbol)
{
    if (parameters.isNull() || !symbol)
        return;
    int32_t n = parameters->length();
    for (int32_t i = 0; i < n; i++) {
        xrchandle<ND_Parameter_K01> p = parameters->get(i);
        bool match = names_symbol(p, symbol);
        symbol->copy_of_generic = match ? 0 : 1;
        if (!match)
            continue;
        xrchandle<ND_Value_K01> value = p->getValue();
        if (!value.isNull())
            put_simple_value(symbol, value->getValue());
        return;
    }
}

bool nd_merge_user_symbols(P_object *source, P_object *target, xrchandle<ND_Model_L03> model)
{
    if (!p_obj_state_test(target, POBJ_STATE_NO_OWN_PARAMS))
        return false;
    xrchandle<ND_ParamArray_K01> params = parameters_of(model);
    // Read through the source on each turn: appending to a target that is
    // the source itself moves its array.
    int count = pobj_get_user_symbols(source, nullptr);
    for (int i = 0; i < count; i++) {
        if (!source->user_symbols[i])
            continue;
        pobj_value *value = nullptr;
        pobj_param *copy = copy_symbol(source->user_symbols[i], &value);
        if (!copy)
            continue;
        if (!params.isNull() && copy->id == -1)
            nd_import_user_symbol_value(params, copy);
        if (p_obj_add_param(target, copy)) {
            rlsmem(value);
        } else {
            symval_release(value);
            rlsmem(copy);
        }
    }
    if (count <= 0)
        return false;
    p_obj_state_clear(target, POBJ_STATE_NO_OWN_PARAMS);
    return true;
}
