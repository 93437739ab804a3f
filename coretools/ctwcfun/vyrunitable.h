/*
** Legacy wide text to and from Unicode (UTF-16). In legacy mode the core's
** wide strings are in the locale's wide form; the tables built at the first
** safe conversion map each Unicode value the locale can hold to its wide
** character and back. A character the locale lacks survives the trip through
** the safe mode: "=%%%" opens a run in which each Unicode value is three
** characters of a 64-character alphabet, "%=" closes it.
**
** The florin rule: the wide character of the byte 164 shows in Unicode as
** 164 with the display switch on, else as the euro sign 8364.
**
** In Unicode mode every entry point but the two safe ones copies characters.
** Counts are in 16-bit characters.
*/
#pragma once

#include <cstdint>

#include "coretools/ctwcfun/vyrwconv.h"
#include "platform/vyrexport.h"

enum { VYR_SAFEMODE_DEBUG = 8642633, VYR_SAFEMODE_DEBUG_IO = 288642633 };

VYR_BEGIN_C

int VyrWstrToUnicode(const wchar16 *src, wchar16 *dst);
/* The characters copied; -1 for a null argument. */
int VyrWstrToUnicode_cast(const wchar16 *src, wchar16 *dst, unsigned count);
int VyrWstrToUnicode_force(const wchar16 *src, wchar16 *dst);
int VyrWstrToSizedUnicode(const wchar16 *src, wchar16 *dst, int count);
int VyrsafeWstrToSizedUnicode(const wchar16 *src, wchar16 *dst, int count);
/* The input characters taken (a triplet counts as one); at most count - 1
** are written, then the terminator. */
int VyrsafeWstrToSizedUnicode_low(const wchar16 *src, int may_be_encoded, wchar16 *dst, unsigned count);

int VyrUnicodeToWstr(int count, const wchar16 *src, wchar16 *dst);
int VyrUnicodeToWstr_cast(const wchar16 *src, unsigned src_count, wchar16 *dst, unsigned dst_count);
int VyrUnicodeToSizedWstr(const wchar16 *src, int count, wchar16 *dst, int size);
int VyrsafeUnicodeToSizedWstr(const wchar16 *src, int count, wchar16 *dst, int size);
/* The length the whole output needs, terminator excluded; what fits in size
** (terminator included) is written and terminated. */
int VyrsafeUnicodeToSizedWstr_low(const wchar16 *src, unsigned count, int may_encode, wchar16 *dst, unsigned size);

int set__display_florin(int on);
int get_display_florin(void);

/* Builds the tables once; a second call is reported. */
void SetUpTables(void);
void fill_reverse_tbl(void);

/* Loaders over a caller's code list: count - 1 rows of three numbers. EUC:
** a JIS code from jis_column (or, with -1, a Shift-JIS code from
** sjis_column), code set 3 with cs3 set. Packed: the low 16 bits of
** code_column, less subtract. Single byte: the low byte through the
** narrow/wide conversion. Each returns the codes stored. */
int unicode_parse_euc_tbl(const int32_t (*rows)[3], int count, int uni_column, int jis_column, int sjis_column,
                          int cs3);
int unicode_parse_packed_tbl(const int32_t (*rows)[3], int count, int uni_column, int code_column, int subtract);
int unicode_parse_single_byte_tbl(const int32_t (*rows)[3], int count, int uni_column, int code_column);
int unicode_parse_chinese_tw_tbl(const int32_t (*rows)[3], int count, int uni_column, int code_column);
/* The forward table's entry, 0 when none or before set-up. */
wchar16 unicode_forward_entry(wchar16 u);

/* 0xF000 to 0xF8FF with a low byte of 64 to 252: the character less 64. */
wchar16 unicode_private_area_char(wchar16 c);

VYR_END_C
