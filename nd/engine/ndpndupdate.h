/*
** Bringing a model's PND (the model ND kept with it as L03_D or L03_P) up to
** date with its PDM ND (the model ND a merge has just stored for it, L03 or
** from older clients L01 or J03) for the three parts the PDM side governs:
** dependencies, parameters and the family table.
**
** Nothing given is changed: the PND's sequences may be shared with ND
** handed out earlier, so a part that changes gets new sequences and
** containers (copy on write), and the result is a new model sharing every
** element and part that did not change. The searches rely on the PND's
** sequences being kept in the engine's orders (ndorder.h).
*/
#pragma once

#include "nd/gen/ndmodel_l01.h"
#include "nd/gen/ndmodel_l03.h"

/* Whether two values are equal: two absent values are; the simple values'
** cases must match; Bool, Integer and the two strings compare exactly, a
** Real within b's DoubleEpsilon when that is set and above 0, else 1e-9;
** any other case is unequal. */
bool nd_values_equal(ND_Value_J03 *a, ND_Value_J03 *b);

/* The PND merged with a PDM ND of either form. *updated receives a new L03
** model with the PND's descriptor, Verified, properties, version key,
** designated items and bounding box and the merged parts; the result is 1
** when the dependencies, parameters or family table changed, else 0. A null
** PND or PDM ND gives 0 and a null *updated. */
int nd_merge_pdm_nd_into_pnd(xrchandle<ND_Model_L03> pnd, xrchandle<ND_Model_L03> pdm,
                             xrchandle<ND_Model_L03> *updated);
int nd_merge_pdm_nd_into_pnd(xrchandle<ND_Model_L03> pnd, xrchandle<ND_Model_L01> pdm,
                             xrchandle<ND_Model_L03> *updated);

/* The model's cached PND (its L03_D, else its L03_P) brought up to date
** with its cached PDM ND (its own L03, else its own L01, else its own J03
** converted to L01, which is not cached). The result is stored back as a
** new L03_D or L03_P (the kind the PND was) whether or not anything changed;
** the result is 1 when something changed. Without a PND or a PDM ND, "NO
** PND" or "NO PDM ND" goes to the order-debug reporter, the cache is left
** as it was and the result is 0. The core reaches it as hook 14, whose
** wrapper carries the name update_pnd_with_pdm_nd. */
int nd_update_pnd_with_pdm_nd(void *model);
