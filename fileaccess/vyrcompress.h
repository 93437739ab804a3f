/*
** The process-wide compression settings the model-file writer consults, and
** the probe that finds a model file's header line and tells whether data
** compressed by the LZW "compress" method (bytes 1F 9D) follows it.
*/
#pragma once

#include <cstdint>

#include "coretools/ctwcfun/vyrwconv.h"
#include "fileaccess/pfafile.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* 0 do not compress; any other value compresses, 2 leaving it to each
** section. 0 at start. */
VYR_EXPORT int vyr_compress_mode(void);
/* The previous mode. */
VYR_EXPORT int vyr_set_compress_mode(int mode);
/* -1 to 9; 0 (at start) compresses nothing. */
VYR_EXPORT int vyr_compress_level(void);
/* The previous level. A decimal text is clamped to -1..9, one that does not
** parse stores 0, null stores nothing. */
VYR_EXPORT int vyr_set_compress_level_w(void *ignored, const wchar16 *text);
/* 1 when compressed data starts the file, or follows its header line ("#Vyr/"
** or "#QV/"); 0 otherwise. *position gets the offset just after the header
** line, -1 when there is none. 11 for a null argument. */
VYR_EXPORT int vyr_header_probe(pfa_file *record, int64_t *position);

VYR_END_C
