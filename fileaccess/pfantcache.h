/*
** The drive table of the directory cache's validation. There are no drive
** letters on this platform: no letter names a drive, so there is no drive
** record and no drive is remote.
*/
#pragma once

#include "platform/vyrexport.h"

VYR_BEGIN_C

/* The drive record of a letter; null here. */
VYR_EXPORT void *nt_cache_drive(int letter);
/* 1 for a network drive; 0 here. */
VYR_EXPORT int nt_cache_drive_is_remote(int letter);

VYR_END_C
