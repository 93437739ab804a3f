/*
** Narrow case conversion in both encodings: byte by byte for plain ASCII
** text or in legacy mode, through UTF-16 for text with bytes of 0x80 and
** above in Unicode mode, so no byte of a UTF-8 sequence is ever cased alone.
**
** The byte functions map the Latin-1 letters above 0x7F only while the
** Latin-1 switch is on: never in Unicode mode. The switch is decided on
** first use and never again.
**
** Destinations hold at least the source and its terminator; they may be
** the source itself.
*/
#pragma once

#include "platform/vyrexport.h"

VYR_BEGIN_C

int vyr_char_toupper(int c);
int vyr_char_tolower(int c);
/* mode 1 upper case, any other mode lower case. */
void ConvertCase_BothEncodings(const char *src, char *dst, int mode);
void vyr_str_toupper(const char *src, char *dst);
void vyr_str_tolower(const char *src, char *dst);
/* Runs of letters and digits: the first upper case, the rest lower. */
void vyr_cnvrt_to_title(const char *src, char *dst);
int vyr_str_has_8bit(const char *s);
/* 1 when lower-casing would change the text. */
int vyr_str_has_upper(const char *s);

VYR_END_C
