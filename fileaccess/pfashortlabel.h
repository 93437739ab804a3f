/*
** Short labels for long paths, as lists of recently used files show them:
** as many leading directories and as much of the end as fit, with "..."
** between (C:\one\two\three\file.prt as C:\one\...\file.prt).
*/
#pragma once

#include "coretools/ctwcfun/vyrwconv.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* dest (at least max + 1 units; it may be path itself) receives the label
** of at most max characters: 0 when the path fits and was copied, 1 when
** it was shortened; 0 after reporting "invalid input" for a null argument
** or a maximum below 1. */
VYR_EXPORT int mru_short_label(const wchar16 *path, wchar16 *dest, int max);
/* The signed distance from start to the nearest separator strictly between
** start and end, searched towards end (backwards when end lies before
** start); 0 when there is none. */
VYR_EXPORT int wstr_sep_distance(const wchar16 *start, const wchar16 *end, wchar16 separator);

VYR_END_C
