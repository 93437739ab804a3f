/*
** K01 parameter values in SI units: the compact text of a quantity type's
** dimensions, the SI form of one value, the SI values of a parameter set and
** an L03 model whose parameters (its own and its dependencies') show them.
**
** Unit system 0 is SI; system 1 is inch-pound-Fahrenheit, whose base
** factors (inch, pound, degree Fahrenheit) apply by the quantity type's
** exponents. Nothing given is changed: the model comes back as a wrapper or
** a new model, or as itself when no value needs converting.
*/
#pragma once

#include "jix/jixstd/strlibsrc/xstring.h"
#include "nd/gen/nd_unit_k01.h"
#include "nd/gen/nd_value_k01.h"
#include "nd/gen/ndmodel_l03.h"

/* The non-zero exponents in the order m, kg, sec, K, A, cd, rad, each as the
** symbol alone (exponent 1) or symbol^exponent; the null string when all
** are 0. */
xstring dimensionText(xrchandle<ND_QuantType_K01> quantityType);
/* A new value holding Real x scale + offset in a new SI unit of the same
** quantity type (system 0, scale 1, offset 0, the old unit's name, the
** dimension text as expression); null for a null value. */
xrchandle<ND_Value_K01> toSIValue(xrchandle<ND_Value_K01> value, double scale, double offset);
/* The SI values of the set's Real parameters whose unit needs converting, by
** parameter name; null, and *converted false, when none does. */
xrchandle<ND_ValueDict_K01> siValues(xrchandle<ND_ParamSet_K01> parameters, bool *converted);
/* The model showing SI values in its own and its dependencies' parameters. */
xrchandle<ND_Model_L03> normaliseUnits(xrchandle<ND_Model_L03> model);
