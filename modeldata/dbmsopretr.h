/*
** File services of a retrieve: the search for the model a descriptor
** retrieves (with the archive that may travel beside it), fetching a model
** out of that archive, and the check that the file to retrieve is there.
*/
#pragma once

#include "coretools/ctwcfun/vyrwconv.h"
#include "platform/vyrexport.h"

struct DbmsOp_Info;
struct pfa_file;

enum {
    RETR_CHECK_FOUND = 0,
    RETR_CHECK_MISSING = 4,     /* the descriptor's status becomes 4 */
    RETR_CHECK_UNREADABLE = 89, /* found, not readable; status 9 */
    RETR_STATUS_UNREADABLE = 9,
};

VYR_BEGIN_C

/* 1 when the model was found (out, PFA_NAME_SIZE units, holds its full
** name). A descriptor (may be null) lends its file record and content
** hints, and receives the found record, the instance flag and any archive
** found beside the model. */
VYR_EXPORT int retrieve_search(int type, const wchar16 *name, wchar16 *out, DbmsOp_Info *info);
/* 1 when the model was found inside the archive beside it; "USR_OBJECT_DIR"
** then points at the archive and saved (PFA_NAME_SIZE units) holds its
** previous value for set_user_object_dir. 0 otherwise, the object directory
** as it was and saved empty. */
VYR_EXPORT int get_secondary_zip(DbmsOp_Info *info, const wchar16 *name, wchar16 *saved, int type);
/* RETR_CHECK_FOUND, _MISSING or _UNREADABLE (the last only with check set);
** out (PFA_NAME_SIZE units, may be null) receives the file's full name. */
VYR_EXPORT int retrieve_check_file(const wchar16 *name, int type, int check, wchar16 *out, DbmsOp_Info *info);

VYR_END_C
