/*
** The resolver a relation evaluation reads a model's parameters through:
** built for one pass over the model's L03 parameter definitions, two
** dictionaries of current values by parameter name and the model's J03
** parameter array. It holds a reference on each (any may be null) and is
** borrowed by the evaluations, which take no reference on it.
**
** The ND classes lie below this library and call it only through its table,
** whose order is fixed: the destructor, findDefinition, valueOf.
*/
#pragma once

#include "nd/gen/nd_parameter_j03.h"
#include "nd/gen/nd_parameter_l03.h"

class RelationResolver {
public:
    RelationResolver(xrchandle<ND_ParamDefArr_L03> definitions, xrchandle<ND_ValueDict_L03> values,
                     xrchandle<ND_ValueDict_L03> moreValues, xrchandle<ND_ParamArray> parameters);
    virtual ~RelationResolver();
    RelationResolver(const RelationResolver &) = delete;
    RelationResolver &operator=(const RelationResolver &) = delete;

    /* The first definition whose VyrEName equals name byte for byte; null
    ** for none, a null name or no list. */
    virtual xrchandle<ND_ParameterDef_L03> findDefinition(const xstring &name);
    /* The named parameter's current value: from the first dictionary, then
    ** the second, then the first J03 parameter of that name (as a new L03
    ** value); an entry or parameter without a value is passed over. Null for
    ** none and for a null name. */
    virtual xrchandle<ND_Value_L03> valueOf(const xstring &name);

private:
    xrchandle<ND_ParamDefArr_L03> definitions_;
    xrchandle<ND_ValueDict_L03> values_;
    xrchandle<ND_ValueDict_L03> moreValues_;
    xrchandle<ND_ParamArray> parameters_;
};

/* The L03 form of a J03 value: the same case and value (the labels 1 to 5
** mean the same in both), the tolerance copied, no unit. A simple value of
** no case stays unset; null for a null value. */
xrchandle<ND_Value_L03> makeValueL03FromJ03(xrchandle<ND_Value_J03> source);
