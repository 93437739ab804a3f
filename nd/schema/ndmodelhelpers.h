/*
** Helpers of the model family for the editable layer and the model editor:
** whether two model descriptors name the same model, component keys and
** parameter values as text, unit factors raised to a dimension, the
** common-name test, the access-table lookup and a process-wide switch.
*/
#pragma once

#include <cstdint>

#include "jix/jixstd/services/xcontainer.h"
#include "jix/jixstd/services/xobject.h"
#include "jix/jixstd/strlibsrc/xstring.h"

class ND_ModelDescriptor_J03;

/* Whether the candidate (a dependency's target) names the wanted model: Name,
** Type, SubType and LibraryName equal in that order, the first difference
** deciding; a null string equals only a null string; RevNum is not compared.
** A null descriptor on either side names no model. */
bool nd_same_model_descriptor(xrchandle<ND_ModelDescriptor_J03> candidate, xrchandle<ND_ModelDescriptor_J03> wanted);

/* The "%d" text of value. */
xstring nd_int_to_xstring(int32_t value);

/* x raised to n by repeated multiplication (1/x raised to -n for a negative
** n); 1 when n is 0 or x lies strictly between -1e-9 and 1e-9. */
double intPower(double x, int32_t n);

/* Whether name differs from "QVL_COMMON_NAME" (exact, case-sensitive). */
bool nd_is_not_common_name(const xstring &name);

/* The entry of table (null allowed) under the "%d" text of index, for an
** index of at most 4; larger indexes are not looked up. On no entry
** answers false with *value 0. */
bool nd_indexed_lookup(xtbdictionary<int32_t> *table, int32_t index, int32_t *value);

/* A process-wide switch, off at load: the setter answers the previous value. */
bool nd_set_process_switch(bool on);
bool nd_process_switch();
