/*
** The app-info wrapper location. An application presents files of its own
** world as records of a location type of its own while the bytes live in
** records of another location: every outer record of the wrapping type
** carries its inner (app-info) record as attached data, and the wrapper's
** methods forward stream, directory and query operations to it. Copying an
** outer record duplicates its inner record; releasing it closes and frees
** the inner record.
**
** The application opens its type's registration, calls pfawrap_register
** (or only pfawrap_register_stream_methods) and adds its own
** PfaClaimLocation, which names the outer record and hands it its inner
** record with pfawrap_set_appinfo_pfa. Without that claim no outer record
** gets an inner record and every method gives its answer for a missing one.
**
** While an outer record is open its stream's handle is the inner record.
** Folders of a wrapped listing are directories of location type 14 whose
** paths continue the listed directory's path (its third location field).
** Run mode 57168, asked once, turns the wrapper's notes on.
*/
#pragma once

#include "fileaccess/pfafile.h"
#include "platform/vyrexport.h"

enum {
    PFAWRAP_FOLDER_LOCATION = 14,
    PFAWRAP_DEBUG_MODE = 57168,
    PFA_TRAP_WRITE = 8, /* the trap bit pfa_fprintf_or_trap raises */
};

VYR_BEGIN_C

/* Registers, on the type whose registration is open, the stream methods that
** apply the record operations to the inner record (9 without one, -1 for
** the character methods). PfaCloseFile clears the outer record's open flag
** and closes the inner record, or closes and frees it with dispose. */
VYR_EXPORT void pfawrap_register_stream_methods(int type, int dispose_on_close);
/* The stream methods with close only, and the location strings, access,
** directory and query methods. */
VYR_EXPORT void pfawrap_register(int type);
/* The outer record's inner record; without one the location claims the
** outer record's third location field again. Null when nothing claims it. */
VYR_EXPORT pfa_file *pfawrap_get_appinfo_pfa(pfa_file *outer);
/* The claim's way in: the outer record takes the inner record over (an
** inner record it held before is freed). 11 invalid outer record; 9 invalid
** inner record or the outer itself; 16 when the attachment cannot be made. */
VYR_EXPORT int pfawrap_set_appinfo_pfa(pfa_file *outer, pfa_file *inner);

/* The core's printf formats written with pfa_fputs: 0. When formatting or
** writing fails, trap PFA_TRAP_WRITE is raised, so control goes to the
** caller's innermost trap frame that catches it; when none does, the
** failure's status is returned. */
VYR_EXPORT int pfa_fprintf_or_trap(pfa_file *record, const char *format, ...);

VYR_END_C
