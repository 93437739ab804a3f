/*
** Formatted text and integer arrays written to a file-access record; a null
** record means the shared standard-error record.
*/
#pragma once

#include "platform/vyrexport.h"

struct pfa_file;

VYR_BEGIN_C

/* The core's printf formats (at most 1003 bytes of text), written with the
** record's formatted write; its result. */
VYR_EXPORT int vyr_pfa_printf(struct pfa_file *pfa, const char *format, ...);
/* "prefix[v1, v2]" and a new line. */
VYR_EXPORT int pfa_print_int_array(struct pfa_file *pfa, const char *prefix, const int *values, int count);
/* The prefix, then "<NULL>", "<INVALID>" (elements not 4 bytes) or the
** values as pfa_print_int_array writes them. */
VYR_EXPORT int pfa_print_int_xar(struct pfa_file *pfa, const char *prefix, const int *values);

VYR_END_C
