/*
** The PDM state rank: a computed integer parameter, "QVL_PDM_STATE_HEUR_RANK",
** added to the process-wide global parameter definitions, whose value is a
** relation over a model's PDM state.
**
** The relation is a chain of rules over the PDM state parameters, each over
** the one before: from "QVL_PDM_IMPORTANCE_RANK", "PDM_TEAM_MODIFIED" = 1
** gives 4, "PDM_OUT_OF_DATE" = 1 gives 3 and then adds 2, and
** "QVL_MODIFIED_IN_SESSION" = 1 lets the rank through. So a model modified
** in session ranks 5 when out of date, else 4 when modified by its team,
** else its importance rank; any other model has no rank. A rule whose
** parameter has no value passes the rank it was given on (the last one
** gives none).
*/
#pragma once

#include "nd/gen/nd_parameter_l03.h"
#include "nd/gen/nd_value_restr_l03.h"

/* Makes the set the held global definitions and gives it the rank
** definition unless one of its definitions has class bit 0x10 already; a
** null set holds nothing. True. */
bool nd_set_global_param_defs_with_rank(const xrchandle<ND_GlobalParamDefSet_L03> &definitions);
/* A new definition of the rank: names "QVL_PDM_STATE_HEUR_RANK", value type
** 2, class 0x13, not changed, restricted by the rank relation. */
xrchandle<ND_ParameterDef_L03> nd_make_state_rank_param_def();
/* A new restriction whose relation computes the rank. */
xrchandle<ND_ValueRestriction_L03> nd_make_state_rank_restriction();
