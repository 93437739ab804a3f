/*
** Narrow and wide conversion of the core: narrow text is UTF-8 and wide text
** UTF-16 while the toolkit runs in Unicode mode, which every function asks on
** each call; the toolkit's converters do the work.
**
** Sizing rule of the unsized destinations: two bytes per narrow byte plus two
** for a wide result, four bytes per wide character plus one for a narrow
** result. The converters are bounded by that rule, so a destination sized by
** it is never overrun, whatever the input.
**
** Legacy mode (narrow text in the process language's encoding): the whole
** strings go through strtows and wstostr (vyrlegacy.h); the single
** characters that depend on the language fail there (null, -1) rather than
** guess an encoding.
*/
#pragma once

#include <cstddef>

#include "platform/vyrexport.h"

typedef char16_t wchar16;

/* Status codes of vyr_wstr_to_str_buf and vyr_wstr_to_str_n. */
enum {
    VYR_CONV_OK = 0,
    VYR_CONV_NO_ROOM = 1,
    VYR_CONV_FAILED = 11,
    VYR_CONV_NO_MEMORY = 65,
    VYR_CONV_BAD_ARG = 92,
};

VYR_BEGIN_C

/* Whole strings: the destination, or null on failure or a null argument. */
wchar16 *vyr_str_to_wstr(wchar16 *dst, const char *src);
char *vyr_wstr_to_str(char *dst, const wchar16 *src);
/* Mode 1: the native encoding of the current language; any other mode UTF-8. */
char *vyr_wstr_to_str_mode(char *dst, const wchar16 *src, int mode);
/* Into dst of size bytes: 0 done, 1 the result does not fit (dst left empty),
** 11 the conversion failed, 65 no memory, 92 a null argument or size <= 0. */
int vyr_wstr_to_str_buf(const wchar16 *src, char *dst, int size);
/* As vyr_wstr_to_str_buf, but a result that does not fit is cut at the last
** whole character that leaves room for the terminator, and gives 0. */
int vyr_wstr_to_str_n(const wchar16 *src, char *dst, int size);

/* Single characters. */
int vyr_mbtowc_any(wchar16 *dst, const char *src, int size);
int vyr_euc_char_len(int byte);
int vyr_mb_char_len(int byte);

/* The packed EUC code (see vyrwconv.cpp). */
int vyr_mbtowc_euc(wchar16 *dst, const char *src, int size);
int wc16_to_euc_bytes(char *dst, unsigned code);
unsigned wc16_cs1(unsigned code);
unsigned wc16_cs3(unsigned code);
unsigned wc16_to_jis(unsigned code);
/* The character in the current language's EUC encoding, its bytes read as a
** big-endian number; '?' stands for what the encoding lacks; -1 on error. */
int vyr_wchar_to_euc(wchar16 c);

VYR_END_C

/* A narrow argument in wide form for the functions that take narrow text
** beside wide text: in a stack buffer when it fits, in a getmem block
** otherwise. A null or unconvertible argument gives null from Text(). */
class VyrWideArg {
public:
    explicit VyrWideArg(const char *narrow);
    ~VyrWideArg();
    VyrWideArg(const VyrWideArg &) = delete;
    VyrWideArg &operator=(const VyrWideArg &) = delete;
    const wchar16 *Text() const { return m_text; }

private:
    enum { INLINE = 260 };
    wchar16 m_inline[INLINE];
    wchar16 *m_block;
    const wchar16 *m_text;
};
