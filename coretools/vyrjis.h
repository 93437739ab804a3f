/*
** Japanese legacy text: the JIS X 0208 row/cell pair and its Shift_JIS form,
** and whole strings between EUC-JP, the current language's code page and
** UTF-16. Legacy mode keeps Japanese narrow text as EUC-JP (JIS pairs with
** the high bits set) while the Japanese code page is Shift_JIS; these bridge
** the two. In-band escapes (a run from 1 to 2, or to the end) pass unchanged,
** one byte per unit.
**
** Sizing: one wide unit per narrow byte plus one; four bytes per wide unit
** plus one. No conversion writes beyond that, whatever the text.
*/
#pragma once

#include "coretools/ctwcfun/vyrwconv.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* In place; a zero first byte leaves the pair. */
void jis_to_sjis(unsigned char *b1, unsigned char *b2);
void sjis_to_jis(unsigned char *b1, unsigned char *b2);

/* The units written before the terminator; a character that does not
** convert becomes a zero unit, so the text reads as ending there. */
int euc_str_to_unicode_str(wchar16 *dst, const char *src);
/* The bytes written before the terminator; a character that does not
** convert is reported through trace output and becomes one blank. */
int unicode_str_to_euc_str(char *dst, const wchar16 *src);
int unicode_str_to_multibyte_str(char *dst, const wchar16 *src);

VYR_END_C
