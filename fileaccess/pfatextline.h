/*
** Text lines of any length from an open file-access record, into a caller's
** xar of wide characters (made when null).
*/
#pragma once

#include "coretools/ctwcfun/vyrwconv.h"
#include "fileaccess/pfafile.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* 0 with the line (no line feed) and its terminator in *line; 5 at the end
** of the file with nothing read; a read status when the first read fails;
** 1 when a read fails in the middle of a long line; 100 for a null
** argument. */
VYR_EXPORT int get_pfa_text_file_line(pfa_file *record, wchar16 **line);

VYR_END_C
