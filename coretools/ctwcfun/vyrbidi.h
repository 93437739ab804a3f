/*
** Visual order of one line of mixed left-to-right and right-to-left text:
** the runs against the base direction are reversed (numbers in them keep
** their digit order, paired brackets and the escape marks are mirrored),
** and with a right-to-left base the whole line is reversed.
*/
#pragma once

#include "coretools/ctwcfun/vyrwconv.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* 0 with *out the line itself when nothing changes (a left-to-right base
** with no run against it); else 1 with *out a new getmem copy (rlsmem)
** reordered up to its first new line. -1 for a null argument or no memory. */
int vyr_wstr_bidi_visual(const wchar16 *line, wchar16 **out, int rtl_base);

VYR_END_C
