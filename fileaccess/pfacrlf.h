/*
** Model files whose line ends a text-mode transfer turned into carriage
** return and line feed: the check of the header, the repair into the next
** version, the report over a file or a directory, and the disk-space test
** that goes before a repair.
*/
#pragma once

#include <cstdint>

#include "fileaccess/pfafile.h"
#include "platform/vyrexport.h"

/* Bytes of a copy block; the release text holds 4 characters. */
enum { PFA_CRLF_BLOCK = 32768, PFA_RELEASE_SIZE = 5 };

VYR_BEGIN_C

/* 1 when the open record's header line (or its "#VYRECAD" line) ends in
** carriage return and line feed; the record is rewound. *status (when
** given) the first read's status; release (5 bytes) the header's release
** text, empty without one. */
VYR_EXPORT int check_model_header_crlf(pfa_file *record, int *status, char *release);
/* 1 when a repaired copy of input was written into output's next version,
** created exclusively; 0 when the file needs no repair or on a failure
** (*status its code; a partial copy is removed). */
VYR_EXPORT int repair_model_file_crlf(pfa_file *input, pfa_file *output, int *status, char *release);
/* The same into output itself, created exclusively. */
VYR_EXPORT int pfa_copy_strip_cr(pfa_file *input, pfa_file *output, int *status, char *release);
VYR_EXPORT int repair_model_file_by_names(const char *input, const char *output, int *status, char *release);
/* Reports on standard error whether the file (or every file of the
** directory; with include_dirs its folders too) needs repair, and repairs
** it unless check_only. */
VYR_EXPORT int convert_model_files(pfa_file *record, int check_only, int include_dirs);
/* 1 when the file's directory may be written and has room for a copy;
** else 0 with *needed the file's size (0 without write permission). */
VYR_EXPORT int check_convert_space(pfa_file *record, int64_t *needed);

VYR_END_C
