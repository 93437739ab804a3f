/*
** Name checks of the core and the special-character set.
**
** A name is letters, digits, '_' and '-', not starting with '-'; while the
** special-character set is active its characters are allowed too, and a
** name may end in one instance suffix in angle brackets ("inst<generic>")
** unless '<' is itself in the set. The set and the check mode are
** process-wide and unlocked.
*/
#pragma once

#include "coretools/ctwcfun/vyrwconv.h"
#include "platform/vyrexport.h"

/* Characters the special-character set holds at most; a longer set is cut. */
#define NAME_SPECIAL_CHARS_MAX 31

VYR_BEGIN_C

/* Each returns the previous active switch ("*?$", a given set). old, when
** given, receives the set first and holds NAME_SPECIAL_CHARS_MAX + 1 units. */
int name_special_chars_default(void);
int name_special_chars_set(const wchar16 *set, wchar16 *old);
int name_special_chars_clear(void);
int name_is_special_char(wchar16 c);

/* The index where the valid part of the name ends. */
int name_valid_length(const wchar16 *name);
int name_is_invalid(const wchar16 *name);
/* Narrow text that does not convert is invalid; null is not. */
int name_is_invalid_narrow(const char *name);
int name_char_is_valid(int byte);

/* 1 when the name is bad; null or empty 0. */
int name_check_basic(const wchar16 *name);
int name_check_dotted(const wchar16 *name);
int name_check_spaced(const wchar16 *name);

int is_quote_char(wchar16 c);
/* The text without one leading and one trailing quote (trailing blanks
** before it skipped) into dst, which may be the text; 0 for an empty text. */
wchar16 *strip_quotes(const wchar16 *text, wchar16 *dst);
/* Inside 0x01 ... 0x02 regions: 't' '"', 'u' '!', ' ' '~', 'b' 'l'. Returns
** the terminator. */
wchar16 *symbol_font_translate(wchar16 *text);

int name_check_mode_set(int mode);
int name_check_mode_get(void);

VYR_END_C
