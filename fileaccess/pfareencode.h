/*
** Rewriting a text file in another encoding: the file is read in the
** process encoding, written under a temporary name beside it in the target
** encoding, and moved over the old one. The file is read in text mode, so
** each line gets the end a text-mode write gives it (CR LF), on the text,
** so that UTF-16 and UTF-32 targets get whole units.
*/
#pragma once

#include "coretools/ctwcfun/vyrwconv.h"
#include "fileaccess/pfafile.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* 11 invalid, a directory or not opened; 0 when the file is already in the
** (normalised) target encoding or empty; 1 a failed read, write or
** creation; else the move's status. */
VYR_EXPORT int pfa_convert_file_encoding(pfa_file *record, int code, int choice);
/* A non-Unicode text file between the language's EUC encoding and
** Shift-JIS (to Shift-JIS with direction set); version 0 the newest. A
** name that does not open is tried once more in lower case; a file in a
** Unicode encoding is left alone. */
VYR_EXPORT int pfa_convert_file_euc_sjis(const wchar16 *path, int version, int direction);

VYR_END_C
