/*
** Whole-file LZW compression and decompression between two file-access
** records, through the model-file codec.
*/
#pragma once

#include "fileaccess/pfafile.h"
#include "platform/vyrexport.h"
#include <cstdint>

VYR_BEGIN_C

/* 11 an invalid record or a source directory, 2 a missing source, 7 an
** unreadable source or a target that cannot be written, 1 a codec failure;
** otherwise the reads' and writes' status. */
VYR_EXPORT int pfa_compress_file(pfa_file *source, pfa_file *target);
/* Compresses the open source from its position to its end into the open
** target; neither is closed. 0, else the reads' and writes' status. */
int pfa_compress_rest(pfa_file *source, pfa_file *target);
/* length -1: plain bytes before the magic 1F 9D are copied as they are;
** otherwise at most length compressed bytes are read. */
VYR_EXPORT int pfa_uncompress_file(pfa_file *source, pfa_file *target, int64_t length);

VYR_END_C
