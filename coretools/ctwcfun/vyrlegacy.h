/*
** Legacy-mode string conversion: narrow text in the encoding of the process
** language. Japanese is EUC-JP (Shift_JIS as its second form); Russian,
** Hebrew, Greek, Turkish, the Central European languages and the multibyte
** languages use their Windows code pages; English is Latin-1 with the euro
** sign at byte 128; the other languages go character by character through
** the process code set. Outside the code-page languages, in-band escapes
** (a run from 1 to 2, or to the end) pass one byte per unit.
**
** Sizing: one wide unit per narrow byte plus one; four bytes per wide unit
** plus one. No conversion writes beyond that, whatever the text.
*/
#pragma once

#include "coretools/ctwcfun/vyrwconv.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* The destination, holding what converted (a failure is reported and ends
** the text there); null, after a report, for a null argument. */
wchar16 *strtows(wchar16 *dst, const char *src);
/* Mode 1 gives Shift_JIS for Japanese; it changes nothing elsewhere. */
char *wstostr(char *dst, const wchar16 *src, int mode);

VYR_END_C
