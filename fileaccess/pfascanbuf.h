/*
** A line scanner over a stream: a buffer filled by line reads, scanned item
** by item with the core's scanner, refilled before the unread text runs
** short.
*/
#pragma once

#include "fileaccess/pfafile.h"
#include "platform/vyrexport.h"

struct pfa_scanbuf;

VYR_BEGIN_C

/* A scanner of size bytes that keeps at least reserve unread bytes while
** the file has more (0 < reserve < size, else 9); 6 without memory. */
VYR_EXPORT int pfa_scanbuf_create(pfa_scanbuf **out, int size, int reserve);
/* Frees *scanner and nulls it; 9 for a null pointer. */
VYR_EXPORT int pfa_scanbuf_free(pfa_scanbuf **scanner);
/* Scans at the read position: the items converted less one; -1 for a bad
** record or scanner and when nothing is left. */
VYR_EXPORT int pfa_scanbuf_scanf(pfa_file *record, pfa_scanbuf *scanner, const char *format, ...);

VYR_END_C
