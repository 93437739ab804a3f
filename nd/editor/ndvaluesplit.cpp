/*
** A value record for a family-table instance, split against the generic's
** parameters: the names given with a value (new), the names given without
** one, which take the generic's current simple value (inherited), and the
** names given with a value that the instance values also hold, with the
** generic's current complete value (previous). Result dictionaries are
** made at their first entry; entries share the model's and the caller's
** value objects.
*/
#include "nd/editor/ndeditor.h"
#include "nd/gen/ndmodel_l03.h"

namespace {

bool named(const xstring &key) { return !key.IsNull() && !key.IsEmpty(); }

template <class D, class V> void put(xrchandle<D> &dictionary, const xstring &key, V value)
{
    if (dictionary.isNull())
        dictionary = D::create();
    dictionary->set(key, value);
}

template <class Array, class Previous>
bool split(xrchandle<Array> parameters, xrchandle<ND_SimpleValueDict_J03> values,
           xrchandle<ND_SimpleValueDict_J03> instanceValues, xrchandle<Previous> &previousValues,
           xrchandle<ND_SimpleValueDict_J03> &inheritedValues, xrchandle<ND_SimpleValueDict_J03> &newValues)
{
    int32_t slots = values->slotCount();
    int32_t m = parameters.isNull() ? 0 : parameters->length();
    if (m == 0 || slots == 0)
        return false;
    int32_t entries = 0;
    for (int32_t i = 0; i < slots; i++) {
        xstring key;
        if (!values->getKeyAt(i, &key) || !named(key))
            continue;
        entries++;
        xrchandle<ND_SimpleValue_J03> value;
        values->getValueAt(i, &value);
        if (!value.isNull())
            put(newValues, key, value);
    }
    int32_t matched = 0;
    for (int32_t i = 0; i < m && matched < entries; i++) {
        auto parameter = parameters->get(i);
        if (parameter.isNull())
            continue;
        auto definition = parameter->getDefinition();
        xstring name = definition.isNull() ? xstring() : definition->getVyrEName();
        xrchandle<ND_SimpleValue_J03> given;
        if (!named(name) || !values->lookup(name, &given))
            continue;
        matched++;
        auto value = parameter->getValue();
        if (given.isNull()) {
            // Without a value of its own the parameter has nothing to pass on.
            xrchandle<ND_SimpleValue_J03> current = value.isNull() ? nullptr : value->getValue();
            if (!value.isNull())
                put(inheritedValues, name, current);
        } else if (!instanceValues.isNull() && instanceValues->lookup(name, nullptr)) {
            put(previousValues, name, value);
        }
    }
    return true;
}

} // namespace

bool splitGenericValues(ND_NamedModel_J03 generic, xrchandle<ND_SimpleValueDict_J03> values,
                        xrchandle<ND_SimpleValueDict_J03> instanceValues, xrchandle<ND_ValueDict_J03> &previousValues,
                        xrchandle<ND_SimpleValueDict_J03> &inheritedValues,
                        xrchandle<ND_SimpleValueDict_J03> &newValues)
{
    xrchandle<ND_ParamSet_J03> set = generic.model.isNull() ? nullptr : generic.model->getParameters();
    if (set.isNull())
        return false;
    return split(set->getParameters(), values, instanceValues, previousValues, inheritedValues, newValues);
}

bool splitGenericValues(xrchandle<ND_Model_L03> generic, xrchandle<ND_SimpleValueDict_J03> values,
                        xrchandle<ND_SimpleValueDict_J03> instanceValues, xrchandle<ND_ValueDict_K01> &previousValues,
                        xrchandle<ND_SimpleValueDict_J03> &inheritedValues,
                        xrchandle<ND_SimpleValueDict_J03> &newValues)
{
    xrchandle<ND_ParamSet_K01> set = generic.isNull() ? nullptr : generic->getParameters();
    if (set.isNull())
        return false;
    return split(set->getParameters(), values, instanceValues, previousValues, inheritedValues, newValues);
}
