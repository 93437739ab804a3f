/*
** The model's PDM trail as ND: one ND_PDMTRecord_VyrE_L03 per audit entry
** of the model header (user, time and action of each revision), marked as
** stored in the header (StoredInKLX true) so that a later run can tell the
** records it derived from the records a client or another application
** added.
**
** Time is the entry's date in seconds since 1970 (universal or local time
** by the entry's zone flag), kept as the low 32 bits: it wraps in 2038 as
** the ND attribute is 32 bits wide.
*/
#pragma once

#include "modeldata/pobject.h"
#include "nd/gen/pdmtrail_l03.h"
#include "nd/gen/pdmtrail_vyre_l03.h"

/* The record Action of an audit entry's action: 17 -> 1006, 27 -> 1007,
** 1000 and 1002 to 1005 kept, anything else -1. */
int nd_trail_action(int action);

/* The entry's time as the trail keeps it. */
int32_t nd_trail_time(const pobj_usr_rev *entry);

/* A new record of one audit entry. */
xrchandle<ND_PDMTRecord_VyrE_L03> nd_trail_record(const pobj_usr_rev *entry);

/* Appends one record per audit entry of the model's header to trail, in
** entry order; the number appended (0 without a header, entries or
** trail). */
int nd_fill_pdm_trail(void *model, ND_PDMTrail_L03 *trail);

/* A new trail for the model: the records of cached (may be null) that were
** not derived from audit entries, in their order, then one per audit entry;
** the owner and last-save indexes of cached are kept. cached is never
** changed, so running this again over its own result gives the same
** records. */
xrchandle<ND_PDMTrail_L03> nd_make_pdm_trail(void *model, ND_PDMTrail_L03 *cached);
