/*
** Unicode character classes, simple case mapping, collation and
** case-insensitive comparison of UTF-16, UTF-32 and UTF-8 text: the
** functions the character-set set-up puts into the dispatch slots of the
** runtime's wide classes, towupper/towlower, iswctype/towctrans, wcscoll,
** wcscasecmp/wcsncasecmp and the narrow strcoll ... strncasecmp.
**
** Invariants:
**   - below 0x80 the answer is the C locale's (an ASCII character never
**     classifies or maps differently with the host's locale), from 0x80 on
**     ICU's character properties; isblank is ICU's for every value;
**   - the qmo_u16 functions take a 16-bit unit and have exactly the types of
**     their slots (checked at compile time); surrogates are classified alone;
**   - collation is code unit / code point order, no locale tailoring;
**   - case-insensitive comparison uses full default case folding (never the
**     Turkic variant) in code point order, gives the sign of ICU's
**     u_strcasecmp(U_FOLD_CASE_DEFAULT | U_COMPARE_CODE_POINT_ORDER) and
**     allocates nothing; a bound n limits each side to n units, a NUL inside
**     still ends it; a null string sorts before every other string;
**   - the UTF-8 comparisons compare the body of an in-band escape (from a
**     0x01 byte to the next 0x02) byte for byte, without folding;
**   - the class and mapping handles are looked up once, on first use or by
**     qmoCharClassesInit, whichever comes first; nothing else is shared.
*/
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/vyrexport.h"

extern "C" {

/* Looks up the 12 class handles and 2 mapping handles (idempotent,
** thread-safe). The functions below do it themselves on first use. */
void qmoCharClassesInit();

/* ---- classes: non-zero for true ----
** qmo_u16: a UTF-16 unit (uint16_t is the slots' wide character type);
** qmo_u32: a code point (values beyond U+10FFFF belong to no class). */
VYR_EXPORT int qmo_u16isalpha(uint16_t c);
VYR_EXPORT int qmo_u16isupper(uint16_t c);
VYR_EXPORT int qmo_u16islower(uint16_t c);
VYR_EXPORT int qmo_u16isdigit(uint16_t c);
VYR_EXPORT int qmo_u16isxdigit(uint16_t c);
VYR_EXPORT int qmo_u16isspace(uint16_t c);
VYR_EXPORT int qmo_u16ispunct(uint16_t c);
VYR_EXPORT int qmo_u16isalnum(uint16_t c);
VYR_EXPORT int qmo_u16isprint(uint16_t c);
VYR_EXPORT int qmo_u16isgraph(uint16_t c);
VYR_EXPORT int qmo_u16iscntrl(uint16_t c);
VYR_EXPORT int qmo_u16isblank(uint16_t c);
VYR_EXPORT int qmo_u16isascii(uint16_t c);

VYR_EXPORT int qmo_u32isalpha(unsigned c);
VYR_EXPORT int qmo_u32isupper(unsigned c);
VYR_EXPORT int qmo_u32islower(unsigned c);
VYR_EXPORT int qmo_u32isdigit(unsigned c);
VYR_EXPORT int qmo_u32isxdigit(unsigned c);
VYR_EXPORT int qmo_u32isspace(unsigned c);
VYR_EXPORT int qmo_u32ispunct(unsigned c);
VYR_EXPORT int qmo_u32isalnum(unsigned c);
VYR_EXPORT int qmo_u32isprint(unsigned c);
VYR_EXPORT int qmo_u32isgraph(unsigned c);
VYR_EXPORT int qmo_u32iscntrl(unsigned c);
VYR_EXPORT int qmo_u32isblank(unsigned c);
VYR_EXPORT int qmo_u32isascii(unsigned c);

/* ---- simple one-to-one case mapping ---- */
VYR_EXPORT uint16_t qmo_u16toupper(uint16_t c);
VYR_EXPORT uint16_t qmo_u16tolower(uint16_t c);
VYR_EXPORT unsigned qmo_u32toupper(unsigned c);
VYR_EXPORT unsigned qmo_u32tolower(unsigned c);

/* ---- by handle (platWctype / platWctrans values) ----
** The class whose handle equals the low 16 bits of handle; 0 when none
** does. The mapping of the handle; c itself (its low 16 bits for the
** qmo_u16 form) when the handle is neither "toupper" nor "tolower". */
VYR_EXPORT int qmo_u16isctype(uint16_t c, uint16_t handle);
VYR_EXPORT int qmo_u32isctype(unsigned c, unsigned handle);
VYR_EXPORT uint16_t qmo_u16toctrans(uint16_t c, char16_t handle);
VYR_EXPORT unsigned qmo_u32toctrans(unsigned c, unsigned handle);

/* ---- collation (qmo_u16scoll ... qmo_u32sncoll: qmoutfstr.h) ---- */
/* Unsigned bytes up to the first difference or the common NUL: -1, 0, 1. */
VYR_EXPORT int qmo_u8scoll(const char *a, const char *b);
/* The runtime's strncmp. */
VYR_EXPORT int qmo_u8sncoll(const char *a, const char *b, size_t n);

/* ---- case-insensitive comparison: negative, 0, positive ----
** The ...casecoll names are the same comparisons. */
VYR_EXPORT int qmo_u16scasecmp(const char16_t *a, const char16_t *b);
VYR_EXPORT int qmo_u16sncasecmp(const char16_t *a, const char16_t *b, size_t n);
VYR_EXPORT int qmo_u16scasecoll(const char16_t *a, const char16_t *b);
VYR_EXPORT int qmo_u16sncasecoll(const char16_t *a, const char16_t *b, size_t n);

VYR_EXPORT int qmo_u32scasecmp(const unsigned *a, const unsigned *b);
VYR_EXPORT int qmo_u32sncasecmp(const unsigned *a, const unsigned *b, size_t n);
VYR_EXPORT int qmo_u32scasecoll(const unsigned *a, const unsigned *b);
VYR_EXPORT int qmo_u32sncasecoll(const unsigned *a, const unsigned *b, size_t n);

VYR_EXPORT int qmo_u8scasecmp(const char *a, const char *b);
VYR_EXPORT int qmo_u8sncasecmp(const char *a, const char *b, size_t n);
VYR_EXPORT int qmo_u8scasecoll(const char *a, const char *b);
VYR_EXPORT int qmo_u8sncasecoll(const char *a, const char *b, size_t n);

} // extern "C"
