/*
** NUL-terminated string functions for each Unicode form: qmo_u8s* on UTF-8
** in char, qmo_u16s* / qmo_u16m* on UTF-16 in char16_t (the system's wide
** text), qmo_u32s* / qmo_u32m* on UTF-32 in unsigned; and the mbstowcs-shaped
** conversions qmo_u8stou16s ... with their allocating forms.
**
** Invariants:
**   - lengths and positions count units of the string's own form; results
**     that are positions point into the string passed in;
**   - characters are decoded and encoded by the kernel's per-character code
**     (qmoutf.h), so validity rules are those of the kernel;
**   - UTF-16 comparisons are in code point order (a surrogate unit sorts
**     above every other BMP unit); UTF-32 ones by plain unit difference;
**   - failures are reported through errno: EILSEQ, E2BIG, ENOMEM;
**   - no shared state: the token functions keep their place in *save.
*/
#pragma once

#include <cstddef>

#include "platform/vyrexport.h"

extern "C" {

/* ---- UTF-16 strings and unit arrays ---- */
VYR_EXPORT int qmo_u16mcmp(const char16_t *a, const char16_t *b, size_t n);
VYR_EXPORT char16_t *qmo_u16mset(char16_t *p, unsigned c, size_t n);
VYR_EXPORT char16_t *qmo_u16mchr(const char16_t *p, unsigned c, size_t n);
VYR_EXPORT char16_t *qmo_u16schr(const char16_t *s, unsigned c);
VYR_EXPORT char16_t *qmo_u16srchr(const char16_t *s, unsigned c);
VYR_EXPORT int qmo_u16scmp(const char16_t *a, const char16_t *b);
VYR_EXPORT int qmo_u16scoll(const char16_t *a, const char16_t *b);
VYR_EXPORT int qmo_u16sncmp(const char16_t *a, const char16_t *b, size_t n);
VYR_EXPORT int qmo_u16sncoll(const char16_t *a, const char16_t *b, size_t n);
VYR_EXPORT char16_t *qmo_u16sstr(const char16_t *s, const char16_t *pattern);
VYR_EXPORT int qmo_u16sBeginsWith(const char16_t *s, const char16_t *prefix);
VYR_EXPORT int qmo_u16sEndsWith(const char16_t *s, const char16_t *suffix);
VYR_EXPORT char16_t *qmo_u16spbrk(const char16_t *s, const char16_t *set);
VYR_EXPORT size_t qmo_u16sspn(const char16_t *s, const char16_t *set);
VYR_EXPORT size_t qmo_u16scspn(const char16_t *s, const char16_t *set);
VYR_EXPORT char16_t *qmo_u16stok(char16_t *s, const char16_t *set, char16_t **save);

/* ---- UTF-32 strings and unit arrays ---- */
VYR_EXPORT int qmo_u32mcmp(const unsigned *a, const unsigned *b, size_t n);
VYR_EXPORT unsigned *qmo_u32mcpy(unsigned *dst, const unsigned *src, size_t n);
VYR_EXPORT unsigned *qmo_u32mmove(unsigned *dst, const unsigned *src, size_t n);
VYR_EXPORT unsigned *qmo_u32mset(unsigned *p, unsigned c, size_t n);
VYR_EXPORT unsigned *qmo_u32mchr(const unsigned *p, unsigned c, size_t n);
VYR_EXPORT unsigned *qmo_u32schr(const unsigned *s, unsigned c);
VYR_EXPORT unsigned *qmo_u32srchr(const unsigned *s, unsigned c);
VYR_EXPORT int qmo_u32scmp(const unsigned *a, const unsigned *b);
VYR_EXPORT int qmo_u32scoll(const unsigned *a, const unsigned *b);
VYR_EXPORT int qmo_u32sncmp(const unsigned *a, const unsigned *b, size_t n);
VYR_EXPORT int qmo_u32sncoll(const unsigned *a, const unsigned *b, size_t n);
VYR_EXPORT unsigned *qmo_u32scpy(unsigned *dst, const unsigned *src);
VYR_EXPORT unsigned *qmo_u32sncpy(unsigned *dst, const unsigned *src, size_t n);
VYR_EXPORT unsigned *qmo_u32scat(unsigned *dst, const unsigned *src);
VYR_EXPORT unsigned *qmo_u32sncat(unsigned *dst, const unsigned *src, size_t n);
VYR_EXPORT unsigned *qmo_u32spcpy(unsigned *dst, const unsigned *src);
VYR_EXPORT unsigned *qmo_u32spncpy(unsigned *dst, const unsigned *src, size_t n);
VYR_EXPORT size_t qmo_u32slen(const unsigned *s);
VYR_EXPORT size_t qmo_u32snlen(const unsigned *s, size_t n);
VYR_EXPORT unsigned *qmo_u32spbrk(const unsigned *s, const unsigned *set);
VYR_EXPORT size_t qmo_u32sspn(const unsigned *s, const unsigned *set);
VYR_EXPORT size_t qmo_u32scspn(const unsigned *s, const unsigned *set);
VYR_EXPORT unsigned *qmo_u32sstr(const unsigned *s, const unsigned *pattern);
VYR_EXPORT unsigned *qmo_u32stok(unsigned *s, const unsigned *set, unsigned **save);
/* Released with free. */
VYR_EXPORT unsigned *qmo_u32sdup(const unsigned *s);
/* Released with qmoStrFree. */
VYR_EXPORT unsigned *qmo_u32sndup(const unsigned *s, size_t n);
VYR_EXPORT int qmo_u32sBeginsWith(const unsigned *s, const unsigned *prefix);
VYR_EXPORT int qmo_u32sEndsWith(const unsigned *s, const unsigned *suffix);

/* ---- UTF-8 strings ---- */
VYR_EXPORT char *qmo_u8schr(const char *s, unsigned c);
VYR_EXPORT char *qmo_u8srchr(const char *s, unsigned c);
VYR_EXPORT char *qmo_u8sstr(const char *s, const char *pattern);
VYR_EXPORT int qmo_u8sBeginsWith(const char *s, const char *prefix);
VYR_EXPORT int qmo_u8sEndsWith(const char *s, const char *suffix);
VYR_EXPORT char *qmo_u8spbrk(const char *s, const char *set);
VYR_EXPORT size_t qmo_u8sspn(const char *s, const char *set);
VYR_EXPORT size_t qmo_u8scspn(const char *s, const char *set);
VYR_EXPORT char *qmo_u8stok(char *s, const char *set, char **save);

/* ---- NUL-terminated conversions: target, source, target capacity ----
** The units written (NUL excluded); count when the output was filled (then
** unterminated) or too small; (size_t)-1 with EILSEQ at an invalid
** character. A null out counts the units the whole text needs. */
VYR_EXPORT size_t qmo_u8stou16s(char16_t *out, const char *in, size_t count);
VYR_EXPORT size_t qmo_u8stou32s(unsigned *out, const char *in, size_t count);
VYR_EXPORT size_t qmo_u16stou8s(char *out, const char16_t *in, size_t count);
VYR_EXPORT size_t qmo_u16stou32s(unsigned *out, const char16_t *in, size_t count);
VYR_EXPORT size_t qmo_u32stou8s(char *out, const unsigned *in, size_t count);
VYR_EXPORT size_t qmo_u32stou16s(char16_t *out, const unsigned *in, size_t count);

/* New strings released with qmoStrFree; errno 0, EILSEQ or ENOMEM (left
** alone for a null or empty source). */
VYR_EXPORT char16_t *qmo_u8stou16s_alloc(const char *in);
VYR_EXPORT unsigned *qmo_u8stou32s_alloc(const char *in);
VYR_EXPORT char *qmo_u16stou8s_alloc(const char16_t *in);
VYR_EXPORT unsigned *qmo_u16stou32s_alloc(const char16_t *in);
VYR_EXPORT char *qmo_u32stou8s_alloc(const unsigned *in);
VYR_EXPORT char16_t *qmo_u32stou16s_alloc(const unsigned *in);

} // extern "C"
