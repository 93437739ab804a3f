/*
** Temporary names: names that do not exist yet in a chosen directory (else
** the temporary directory), made of lower-case letters, digits, '_' and '-'
** after an optional prefix and before an optional extension, so that they
** are valid model-file names. A name only says what was free when it was
** drawn: whatever creates a file or directory under it creates it
** exclusively and draws again when it lost the name meanwhile. The process
** environment is never changed.
*/
#pragma once

#include "coretools/ctwcfun/vyrwconv.h"
#include "platform/vyrexport.h"

/* Names drawn per request. */
enum { TEMP_NAME_ATTEMPTS = 1024 };

VYR_BEGIN_C

/* 1 and a free name in dest (260 bytes); 0 for a null dest or when none of
** the attempts was free. The directory is used when it exists, else the
** temporary directory; extension includes its dot. */
VYR_EXPORT int make_temp_name(const char *dir, const char *prefix, const char *ext, char *dest);
/* The same in wide text (dest of 260 units); a null extension is ".tmp". 0
** also when a directory was given and the name does not lie in it. */
VYR_EXPORT int make_temp_wname(const wchar16 *dir, const wchar16 *prefix, const wchar16 *ext, wchar16 *dest);
VYR_EXPORT int make_temp_wname_plain(wchar16 *dest, const wchar16 *dir, const wchar16 *ext);
/* 1 and the temporary directory with a closing '/' in dest (260 bytes); 0
** for a null dest (reported) or a directory too long for it. */
VYR_EXPORT int vyr_temp_path(char *dest);

VYR_END_C
