/*
** Types and default implementations of the character, collation and
** conversion slots, and the names of the group that are no slots: the POSIX
** string extras (own code) and the multibyte-character string functions
** that always call the runtime (fixed).
**
** Wide characters are 16-bit UTF-16 units (char16_t); narrow text is in the
** process code set (platform/platcodeset.h). The multibyte-character string
** functions take plain char text.
*/
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <strings.h>

#include "basictk/rtlcore/qmoerr.h"
#include "basictk/rtlcore/srcwrappers/qmocrtconv.h"
#include "platform/platlocale.h"
#include "platform/platmbconv.h"
#include "platform/platmbcs.h"
#include "platform/vyrexport.h"

/* The 16-bit wide character and its end-of-file (as in qmowrap.h). */
typedef uint16_t qmo_wint_t;
/* Conversion state of the restartable functions: all zero is the initial
** state (see platform/platmbconv.h). */
typedef platMbState qmo_mbstate_t;
/* Class handle: bits PLAT_CT_* (platWctype gives them by name). */
typedef uint16_t qmo_wctype_t;
/* Mapping handle: PLAT_TRANS_TOUPPER or PLAT_TRANS_TOLOWER (platWctrans). */
typedef char16_t qmo_wctrans_t;

/* Byte types of qmo_mbbtype and qmo_mbsbtype. */
#define QMO_MBC_SINGLE PLAT_MBC_SINGLE
#define QMO_MBC_LEAD PLAT_MBC_LEAD
#define QMO_MBC_TRAIL PLAT_MBC_TRAIL
#define QMO_MBC_ILLEGAL PLAT_MBC_ILLEGAL

/* The right-to-left default: no character is right-to-left. */
int qmoRtlIsRtoL(qmo_wint_t c);

VYR_BEGIN_C

/* Defaults of the toolkit's own. */
VYR_EXPORT int rtl_iswascii(qmo_wint_t c);
VYR_EXPORT char *rtl_mbsstr(const char *str, const char *part);

/* POSIX string extras. */
VYR_EXPORT size_t qmo_strnlen(const char *s, size_t limit);
VYR_EXPORT char *qmo_stpcpy(char *dst, const char *src);
VYR_EXPORT char *qmo_stpncpy(char *dst, const char *src, size_t count);
/* A new block of count + 1 bytes from qmoStrAlloc (released with
** qmoStrFree): at most count bytes of the text, NULs up to and at count.
** Null when the block cannot be had. */
VYR_EXPORT char *qmo_strndup(const char *s, size_t count);
VYR_EXPORT size_t qmo_wcsnlen(const char16_t *s, size_t limit);
VYR_EXPORT char16_t *qmo_wcpcpy(char16_t *dst, const char16_t *src);
VYR_EXPORT char16_t *qmo_wcpncpy(char16_t *dst, const char16_t *src, size_t count);
/* The same in 16-bit units: always count + 1 units. */
VYR_EXPORT char16_t *qmo_wcsndup(const char16_t *s, size_t count);
VYR_EXPORT char16_t *qmo_wcsnchr(const char16_t *s, char16_t c, size_t limit);
VYR_EXPORT char16_t *qmo_wcsnrchr(const char16_t *s, char16_t c, size_t limit);

/* Multibyte-character strings that always call the runtime. */
VYR_EXPORT int qmo_ismbslead(const char *str, const char *current);
VYR_EXPORT int qmo_ismbstrail(const char *str, const char *current);
VYR_EXPORT int qmo_mbbtype(unsigned char c, int type);
VYR_EXPORT void qmo_mbccpy(char *dst, const char *src);
VYR_EXPORT int qmo_mbsbtype(const char *str, size_t count);
VYR_EXPORT char *qmo_mbscat(char *dst, const char *src);
VYR_EXPORT char *qmo_mbschr(const char *str, unsigned int c);
VYR_EXPORT int qmo_mbscmp(const char *a, const char *b);
VYR_EXPORT int qmo_mbscoll(const char *a, const char *b);
VYR_EXPORT char *qmo_mbscpy(char *dst, const char *src);
VYR_EXPORT char *qmo_mbsdec(const char *start, const char *current);
VYR_EXPORT char *qmo_mbsdup(const char *str);
VYR_EXPORT int qmo_mbsicmp(const char *a, const char *b);
VYR_EXPORT int qmo_mbsicoll(const char *a, const char *b);
VYR_EXPORT char *qmo_mbsinc(const char *current);
VYR_EXPORT size_t qmo_mbslen(const char *str);
VYR_EXPORT char *qmo_mbsnbcat(char *dst, const char *src, size_t count);
VYR_EXPORT int qmo_mbsnbcmp(const char *a, const char *b, size_t count);
VYR_EXPORT int qmo_mbsnbcoll(const char *a, const char *b, size_t count);
VYR_EXPORT char *qmo_mbsnbcpy(char *dst, const char *src, size_t count);
VYR_EXPORT int qmo_mbsnbicmp(const char *a, const char *b, size_t count);
VYR_EXPORT int qmo_mbsnbicoll(const char *a, const char *b, size_t count);
VYR_EXPORT char *qmo_mbsnbset(char *str, unsigned int c, size_t count);
VYR_EXPORT char *qmo_mbsncat(char *dst, const char *src, size_t count);
VYR_EXPORT int qmo_mbsncmp(const char *a, const char *b, size_t count);
VYR_EXPORT int qmo_mbsncoll(const char *a, const char *b, size_t count);
VYR_EXPORT char *qmo_mbsncpy(char *dst, const char *src, size_t count);
VYR_EXPORT unsigned int qmo_mbsnextc(const char *str);
VYR_EXPORT int qmo_mbsnicmp(const char *a, const char *b, size_t count);
VYR_EXPORT int qmo_mbsnicoll(const char *a, const char *b, size_t count);
VYR_EXPORT char *qmo_mbsninc(const char *str, size_t count);
VYR_EXPORT char *qmo_mbsnset(char *str, unsigned int c, size_t count);
VYR_EXPORT char *qmo_mbspbrk(const char *str, const char *set);
VYR_EXPORT char *qmo_mbsrchr(const char *str, unsigned int c);
VYR_EXPORT char *qmo_mbsrev(char *str);
VYR_EXPORT char *qmo_mbsset(char *str, unsigned int c);
VYR_EXPORT char *qmo_mbsspnp(const char *str, const char *set);
VYR_EXPORT char *qmo_mbstok(char *str, const char *delim);
VYR_EXPORT size_t qmo_mbstrlen(const char *str);

VYR_END_C
