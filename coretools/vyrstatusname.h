/*
** Names of status codes for diagnostic output: the core's E_ codes and the
** toolkit's VYR_TK_ codes. Both tables are constant data kept in code order
** (the E_ codes ascending, the toolkit codes descending from 0); look-ups
** index or bisect them and never allocate.
*/
#pragma once

#include "platform/vyrexport.h"

VYR_BEGIN_C

/* The code's name, or "Unknown error macro." for a code without one. */
VYR_EXPORT const char *e_status_name(int code);
/* The code's name ("VYR_TK_CANT_OPEN"), or "" for a code without one. */
VYR_EXPORT const char *vyr_tk_status_name(int code);

VYR_END_C

/* The rows themselves, for checks of the whole table. */
struct vyr_status_row {
    int code;
    const char *name;
};
const vyr_status_row *e_status_rows(int *count);
const vyr_status_row *vyr_tk_status_rows(int *count);
