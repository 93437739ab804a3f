/*
** Parameters between a model's header and its ND: the length factor that
** travels in L03 ND as one extra real parameter, the down-conversion of K01
** parameters and sets to J03, and the import of ND parameters into the
** header's user symbols on the merge road.
**
** The converters keep no state. Handles are taken by value; results are new
** objects (or the input itself where said) that share what they take over.
** Nothing is reported: missing inputs give null or leave the header alone.
*/
#pragma once

#include "nd/gen/nd_parameter_j03.h"
#include "nd/gen/nd_parameter_k01.h"
#include "nd/gen/ndmodel_l03.h"

struct P_object;
struct pobj_param;

/* The name the length factor travels under, compared exactly. */
inline constexpr const char *ND_LENGTH_TO_SI_NAME = "QVL_LENGTH_TO_SI";

/* A factor counts as 1 inside [0.999999999, 1.000000001]: fixed bounds, not a
** relative tolerance. */
inline bool nd_length_factor_is_one(double factor) { return factor >= 0.999999999 && factor <= 1.000000001; }

/* The model header of a model handle, or null; never makes one, so reading
** leaves a record without header as it was. */
P_object *nd_model_header(void *model);

/* The real parameter of the factor: tolerance 1e-9, no unit, every other
** attribute unset. */
xrchandle<ND_Parameter_K01> nd_make_length_to_si_param(double factor);
/* The model itself, or a new model sharing its attributes whose parameters
** are a sorted copy holding the factor of model_ref's header as well, when
** that factor lies above 0 and does not count as 1. Null for a null model. */
xrchandle<ND_Model_L03> nd_add_length_to_si_param(xrchandle<ND_Model_L03> model, void *model_ref);
/* An editable view of the model without its first length-factor parameter;
** null for a null model. */
xrchandle<ND_Model_L03> nd_drop_length_to_si_param(xrchandle<ND_Model_L03> model);
bool nd_is_length_to_si_param(xrchandle<ND_Parameter_K01> parameter);

/* The J03 form: the same value object, a new definition with the eight J03
** attributes (default and restriction left null). Null for null. */
xrchandle<ND_Parameter_J03> nd_param_k01_to_j03(xrchandle<ND_Parameter_K01> parameter);
/* Null for a null or empty set; else a new set of the converted parameters,
** the length factor left out (empty, not null, when it was the only one). */
xrchandle<ND_ParamSet_J03> nd_param_set_k01_to_j03(xrchandle<ND_ParamSet_K01> set);

/* Flags as changed the user symbols named by parameters that are changed
** and carry a database name; every other symbol loses its flag. */
void nd_mark_changed_user_symbols(xrchandle<ND_Model_L03> model, void *model_ref);
/* Stores the model's length factor in model_ref's header: 1.0 when the
** model carries none; unchanged when its parameter holds no finite real. */
void nd_import_length_to_si(xrchandle<ND_Model_L03> model, void *model_ref);
/* Writes the value of the parameter named exactly as the symbol into the
** symbol's value area and sets copy_of_generic to 0 (1 when none matches). */
void nd_import_user_symbol_value(xrchandle<ND_ParamArray_K01> parameters, pobj_param *symbol);
/* Appends copies of the source's user symbols to the target (those without
** owner id taking the model's values) while the target waits for them: true
** when one was appended, and the target then waits no more. */
bool nd_merge_user_symbols(P_object *source, P_object *target, xrchandle<ND_Model_L03> model);
