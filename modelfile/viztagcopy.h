/*
** Copying sections between model files byte for byte, and deleting a
** section by turning its bytes into free space. Results are the model-file
** status codes: 0 success, 4 not found, 92 bad argument, 99 bad state,
** 100 read or write failure.
*/
#pragma once

#include "modelfile/viztoc.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* 1 for the names the TOC keeps for itself. */
int viz_is_reserved_tag_name(const char16_t *name);
/* The section's bytes unchanged, appended to the target with a new entry.
** The name line travels with the bytes, so the names must agree. */
int viz_copy_tagstruct(VIZ_FILE *from, const char16_t *name_from, VIZ_FILE *to, const char16_t *name_to);
/* The section's data read and written anew under name_to, in the form the
** source had (raw, compact binary or text; compressed when the source was
** LZW-compressed and the switches allow). A copy cut short fails with 100
** and leaves the target's part as free space where it can. */
int viz_copy_tag_data(VIZ_FILE *from, const char16_t *name_from, VIZ_FILE *to, const char16_t *name_to);
/* Overwrites the section with '#' lines and makes its entry free space. */
int viz_delete_tagstruct(VIZ_FILE *file, const char16_t *name);

/* Moves the sections down over free space, cuts the file and rewrites the
** TOC from its first block; nothing when it would not pay. */
int viz_pack_viz_file(VIZ_FILE *file);

VYR_END_C
