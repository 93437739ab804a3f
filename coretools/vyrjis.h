/*
** Japanese legacy text: the JIS X 0208 row/cell pair and its Shift_JIS form.
** Legacy mode keeps Japanese narrow text as EUC-JP (JIS pairs with the high
** bits set) while the Japanese code page is Shift_JIS; these bridge the two.
*/
#pragma once

#include "platform/vyrexport.h"

VYR_BEGIN_C

/* In place; a zero first byte leaves the pair. */
void jis_to_sjis(unsigned char *b1, unsigned char *b2);
void sjis_to_jis(unsigned char *b1, unsigned char *b2);

VYR_END_C
