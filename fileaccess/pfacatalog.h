/*
** Object catalogues: a directory of models may carry a sorted, fixed-width
** text index from (object type, name) to the relative directory that holds
** the model, so that a lookup is a binary search instead of a listing. The
** catalogue of a directory lies in it, named after the directory's last
** component with every '.' made '_', extension "ctg", version 1
** (std.parts holds std_parts.ctg.1).
**
** Layout: a header line "word n w" at byte 0; record k (2 to n + 1) at byte
** (k - 2) * (w + 1) + 65, a line of w characters "type name path" and a line
** end. Records are sorted by type, then by name in byte order; names are
** shorter than 32 characters. A width outside 200 to 260 is taken as 256.
*/
#pragma once

#include "fileaccess/pfafile.h"
#include "platform/vyrexport.h"

enum {
    CATALOGUE_RECORDS_AT = 65,
    CATALOGUE_WIDTH_MIN = 200,
    CATALOGUE_WIDTH_MAX = 260,
    CATALOGUE_WIDTH_DEFAULT = 256,
    CATALOGUE_NAME_LIMIT = 32,
    /* The type of a record that cannot be read: after every real type. */
    CATALOGUE_BAD_TYPE = 999999,
};

VYR_BEGIN_C

/* 0 when found, 1 otherwise. Re-points dir at its catalogue and looks the
** target's type and name up there; *found (when given) gets the search's
** answer, and a found target's location becomes the model's directory. */
VYR_EXPORT int catalogue_lookup(pfa_file *dir, pfa_file *target, int *found);
/* 0 and the catalogue's base name (260 bytes); 1 when the directory's
** location text does not end in a separator or has none before that. */
VYR_EXPORT int catalogue_name_of_dir(char *out, pfa_file *dir);
/* 1 when the target's (type, base name) is in the catalogue; its location
** then becomes the catalogue's directory followed by the record's path. */
VYR_EXPORT int catalogue_find(pfa_file *catalogue, pfa_file *target);
/* The number of the record holding (type, name) between low and high; -1. */
VYR_EXPORT int binary_srch_obj(int low, int high, int type, const char *name, pfa_file *catalogue, int width);

VYR_END_C
