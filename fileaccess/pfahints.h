/*
** Content hints and PDM-server names. Content hints tell a location which
** model a file belongs to before it is opened: a PDM location needs the
** model's name to find the content, and a companion file (a zipped export,
** say) names its owning model. They ride on the record as attached data,
** are copied with it (the copy's location is told through its
** PfaSetContentHints) and go with any change of a name field.
**
** PDM-server names are location strings of location type 2 that begin with
** one of five product prefixes; each prefix says whether it names a
** workspace, the older PDM product, the "kvb" server or the PDM server.
*/
#pragma once

#include <cstdint>

#include "coretools/ctwcfun/vyrwconv.h"
#include "fileaccess/pfafile.h"
#include "platform/vyrexport.h"

enum { PFA_HINT_PROPS_MAX = 9, PFA_DEP_SECONDARY = 4 };

struct pfa_content_prop {
    int32_t id;
    char *text;
};

struct pfa_content_hints {
    wchar16 model[PFA_NAME_SIZE]; /* name and extension; empty when none */
    wchar16 category[PFA_NAME_SIZE];
    int32_t dep_type;   /* 2 to 4 need a model; 4 a companion of it */
    int32_t flags;      /* passed to the location */
    int32_t prop_count; /* 0 to 9 */
    pfa_content_prop *props;
};

VYR_BEGIN_C

/* ---- hints ---- */

/* 9 for an invalid record, a model or category of 260 characters or more,
** or a missing model for dependency types 2 to 4; 3 when the slot cannot be
** made; else 0 after the location's PfaSetContentHints. */
VYR_EXPORT int pfa_set_content_hints(pfa_file *record, const wchar16 *model, int dep_type, int flags,
                                     const wchar16 *category, int count, const pfa_content_prop *props);
/* 0 and the hints (texts pointing into them, null when empty), 2 when none
** (outs zeroed), 9 invalid record or a null one of the first three outs. */
VYR_EXPORT int pfa_get_content_hints(pfa_file *record, const wchar16 **model, int *dep_type, int *flags,
                                     const wchar16 **category, int *count, const pfa_content_prop **props);
VYR_EXPORT int pfa_has_content_hints(pfa_file *record, int *has);
VYR_EXPORT int pfa_is_secondary_content(pfa_file *record);
/* The location's names of the companion files holding the record's
** secondary contents, with their dependency types. Sample answers made here
** (run mode 58467) are blocks of getmem, each name and both arrays. */
VYR_EXPORT int pfa_get_content_names(pfa_file *record, char ***names, int **types, int *count, char **message);

/* A companion of the model record: named name (in its directory) when
** given, of type when not -1, absolute, with hints of dependency type 4
** naming the model. Null for a name that is absolute or steps up ("..").*/
VYR_EXPORT pfa_file *pfa_make_companion(pfa_file *model, const char *name, int type, int hints_flags);

/* ---- PDM-server names (0 for an invalid record, another location type
** or an unreadable location string) ---- */

VYR_EXPORT int pfa_is_pdm_location(pfa_file *record);
VYR_EXPORT int pfa_is_pdm_workspace(pfa_file *record);
VYR_EXPORT int pfa_is_older_pdm_location(pfa_file *record);
VYR_EXPORT int pfa_is_kvb_location(pfa_file *record);
VYR_EXPORT int pfa_is_server_location(pfa_file *record);
VYR_EXPORT int pfa_is_server_workspace(pfa_file *record);
/* The workspace or area name after the prefix into out (260 units): 9 null
** out, invalid record or not a PDM-server name; 1 no readable text or no
** colon; else 0. */
VYR_EXPORT int pfa_pdm_space_name(pfa_file *record, wchar16 *out);

VYR_END_C
