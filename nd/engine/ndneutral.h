/*
** Neutral values and transient parameters: L03 values and parameter
** definitions in the engine's neutral form and back, the up-conversion of
** J03 values to L03, look-ups by name over parameter sequences, and the two
** process-wide holders (the transient parameter values and the global
** parameter definitions).
**
** A neutral value made here lives in core memory; kinds 60 to 62 point to
** text copies of their own, and nd_neutral_free releases all of it. Texts
** that go into a fixed field (the text value's area, a definition's name)
** are cut on a character boundary and terminated there.
**
** The holders are process-wide and unguarded (the interface's thread, under
** its lock); what they hold is released at unload.
*/
#pragma once

#include <cstdint>

#include "fileaccess/pfafile.h"
#include "nd/engine/ndsymval.h"
#include "nd/gen/nd_parameter_j03.h"
#include "nd/gen/nd_parameter_l03.h"
#include "nd/gen/nd_value_j03.h"
#include "nd/gen/nd_value_l03.h"

enum { ND_NEUTRAL_NAME_UNITS = 32 /* a definition's name, terminator included */ };

/* The values of an enumeration restriction. */
struct nd_neutral_restriction {
    int32_t count;          /* always 1: one list of values */
    NeutralSymval **values; /* xar of neutral values */
};

/* A parameter definition in neutral form; the texts and the restriction
** belong to it (nd_neutral_param_def_clear). */
struct nd_neutral_param_def {
    char16_t name[ND_NEUTRAL_NAME_UNITS];
    int32_t _class;
    int32_t value_kind; /* the neutral kind of the definition's value type, -1 none */
    int32_t label_kind; /* 0 none, 1 text, 2 icon */
    char16_t *label;
    char16_t *db_name;
    nd_neutral_restriction *restriction; /* enumerations only */
};

/* ---- values ---- */

/* *out a new neutral value of the value's simple value and true; null and
** false for no value or a discriminator outside 1 to 8. */
bool nd_value_to_neutral(const xrchandle<ND_Value_L03> &value, NeutralSymval **out);
/* out a new value of the neutral one (texts as they are; 5 comes back as a
** string); null for a null value or a kind without an L03 form. */
xrchandle<ND_Value_L03> &nd_neutral_to_value(const NeutralSymval *neutral, xrchandle<ND_Value_L03> &out);
/* Releases a value made by nd_value_to_neutral with its texts; nulls it. */
void nd_neutral_free(NeutralSymval **value);
/* The neutral kind of a definition's value type, -1 for an unknown one. */
int nd_neutral_kind_of_value_type(int value_type);

/* ---- definitions ---- */

/* out takes the definition; it is cleared first, so it holds zeros or an
** earlier conversion. False when the last value of an enumeration did not
** convert or there is no definition. */
bool nd_param_def_to_neutral(const xrchandle<ND_ParameterDef_L03> &definition, nd_neutral_param_def *out);
void nd_neutral_param_def_clear(nd_neutral_param_def *definition);
/* Appends every definition of the set to *array (an xar of records; made
** when null). True. */
bool nd_param_defs_to_neutral(const xrchandle<ND_GlobalParamDefSet_L03> &set, nd_neutral_param_def **array);
/* Clears each record, frees the array and nulls it. */
void nd_neutral_param_defs_free(nd_neutral_param_def **array);

/* ---- J03 to L03 ---- */

/* out the same case and value for discriminators 1 to 5, else null. */
xrchandle<ND_SimpleValue_L03> &nd_simple_value_j03_to_l03(xrchandle<ND_SimpleValue_L03> &out,
                                                          const xrchandle<ND_SimpleValue_J03> &value);
/* out a new value of the converted simple value and the tolerance; null for
** no value. */
xrchandle<ND_Value_L03> &nd_value_j03_to_l03(xrchandle<ND_Value_L03> &out, const xrchandle<ND_Value_J03> &value);

/* ---- look-ups, names compared byte for byte ---- */

xrchandle<ND_ParameterDef_L03> nd_find_param_def_l03(const xrchandle<ND_ParamDefArr_L03> &definitions,
                                                     const char *name);
/* True and out the parameter's value in L03 form for the first parameter of
** that name. */
bool nd_find_param_value_j03(const xrchandle<ND_ParamArray> &parameters, const char *name,
                             xrchandle<ND_Value_L03> &out);

/* ---- the process-wide holders ---- */

/* Replaces the held transient parameter values (null drops them). True. */
bool nd_store_trans_params(const xrchandle<ND_TransParamSet_L03> &set);
/* Drops the held values, asks the file's location for its transient
** parameters (else the ND of its family-table instance) and answers what is
** held then. */
xrchandle<ND_TransParamSet_L03> &nd_load_trans_params(xrchandle<ND_TransParamSet_L03> &out, pfa_file *record);
/* Replaces the held global definitions (null drops them). */
void nd_store_global_param_defs(const xrchandle<ND_GlobalParamDefSet_L03> &set);
xrchandle<ND_GlobalParamDefSet_L03> nd_global_param_defs();
/* Drops the held definitions, asks the file's location for the global ones
** and appends what is held then to *array: its count afterwards. */
int nd_list_global_param_defs(pfa_file *record, nd_neutral_param_def **array);
void nd_clear_global_param_defs();
