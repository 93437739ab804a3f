/*
** Release and date-code names of this build.
**
** The build's date code, build code and version text are stamped into
** writable data after "$#" markers, so a stamping tool can patch them in the
** binary; everything here only reads and formats them. The date-code table
** maps any date code to the build released at or after it; the release
** table names internal release numbers; the machine-type table names the
** platform directories.
*/
#pragma once

#include "platform/vyrexport.h"

/* Rows of the release-name table; the current release is the last. */
#define VYR_RELEASE_ROWS 30

VYR_BEGIN_C

/* "ALT_VMT" when set, else the first row's name for the number, else "". */
const char *vyr_machine_type_name(int number);

/* The build of the newest row not older than the date code. */
const char *vyr_build_of_datecode(int datecode);
/* Null or empty text gives the current build code. */
const char *vyr_build_of_datecode_text(const char *datecode);

/* The stamped date code as year, week and build digit, or "INVALID". */
const char *vyr_datecode_text(void);
/* Ten times the release number followed by vyr_datecode_text. */
const char *vyr_version_datecode_text(void);

const char *vyr_version_name(void);
const char *vyr_version_text(void);
const char *vyr_version_name_copy(void);

const char *vyr_current_release_internal(void);
/* 0 when no row from the current release down to 1 has that external name. */
int vyr_release_index_by_name(const char *name);
/* Null outside the table. */
const char *vyr_release_name(int index);

int vyr_week_is_valid(int week);

VYR_END_C
