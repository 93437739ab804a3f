/*
** A model's PDM history in short, for the trail and type calls of the
** exported interface: the trail summary (the latest record of the CAD
** application and of the PDM client, their times, revision and the PDM
** client's four identifiers), a list of at most 100 named values (the
** model's "Description" parameter first, then the PDM client's other
** values), and the names of the models the model depends on and of its
** family-table instances.
**
** The trail is looked up by the model name of the file's path: its last
** component (after '/' or '\\') with a version suffix dropped, so
** /data/bracket.prt.12 reads the trail of bracket.prt.
**
** Out-parameters may be null; a BSTR field of the summary is written only
** when its value is found, so the caller clears the record first. Arrays
** are handed out only on success; what the caller receives it frees.
** Everything runs under the API lock; a BSTR that cannot be allocated
** throws std::bad_alloc, which the exported calls catch.
*/
#pragma once

#include "jix/jixstd/strlibsrc/xstring.h"
#include "nd/engine/vyreadapt.h"
#include "nd/engine/vyrend.h"
#include "nd/gen/ndpobject_j01.h"

/* Room of the list of named values. */
enum : int { VYRE_TRAIL_ENTRIES = 100 };

/* The model name of a path: the text after the last '/' or '\\' (the whole
** path without one); when the text after its first "." holds another ".",
** everything from that second "." on is dropped. The null string for an
** empty name or a null path. */
xstring vyre_trail_model_name(const char16_t *path);

/* Fills info from the trail the propagator collected for the lower-case
** model name: both times are set to 0 first; false when there is no trail
** for the name or it has no records. The PDM client's values other than
** the four identifiers go to names and values from *count on while
** *count is below 100 (names, values and count may all be null). */
bool extractTrailInfo(KvbNdMergePropagator *trail, NdTrailInfo *info, const xstring &model_name, BstrArray *names,
                      BstrArray *values, int *count);

/* The trail and type worker: the type check with the header read (type,
** subtype and has-ND written), then the J01 model ND and the trail.
** 0 success, also for a file of type category 0 (no ND: count 0, nothing
** else); the check's 1 or 2; 1 when the extraction fails or no J01 model ND
** came out. On 0 the two arrays (100 elements) and the count are handed
** out and, when model is not null, the model's J01 ND (null when none was
** found). count is set to 0 at the start. */
int FileExtractNDTrailCommon(const char16_t *path, NdTrailInfo *info, int *count, SAFEARRAY **names, SAFEARRAY **values,
                             bool *hasND, int *type, int *subtype, xrchandle<ND_Model_J01> *model);

/* The trail summary alone: 1 when the extraction fails or no J01 model ND
** came out, else 0 (also when the model has no trail). */
int vyre_extract_trail(const char16_t *path, NdTrailInfo *info);

/* The model's dependencies as name<library>.type (name.type without a
** library), skipping those without a name or type, and its family-table
** instance names, skipping null ones. A list is handed out only when it
** has entries; each count becomes its number of entries. */
void vyre_type_lists(ND_Model_J01 *model, int *depCount, SAFEARRAY **depNames, int *instCount, SAFEARRAY **instNames);
