/*
** The runtime library's locale-dependent character functions, in the
** process code set's locale (platcodeset.h): 16-bit wide character classes
** and case, class and mapping handles, collation and case-insensitive
** comparison of wide and narrow text, in-place case mapping and time
** formatting.
**
** Classes and case beyond ASCII are glibc's for the locale (C.UTF-8's in
** UTF-8 mode). A unit is classified on its own, so surrogates belong to no
** class and map to themselves. Class handles are the Windows runtime's bit
** masks, so they fit 16 bits and mean the same in every locale: the handle of
** a class name selects exactly that class, any other mask matches a
** character that has one of its bits. Case mapping of narrow text
** touches single-byte characters only, never the bytes of a longer one.
** Comparisons that need memory and cannot get it return PLAT_NLSCMPERROR
** with errno ENOMEM.
*/
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

/* Class bits of a wide character, and the handles built from them. */
enum : uint16_t {
    PLAT_CT_UPPER = 0x1,
    PLAT_CT_LOWER = 0x2,
    PLAT_CT_DIGIT = 0x4,
    PLAT_CT_SPACE = 0x8,
    PLAT_CT_PUNCT = 0x10,
    PLAT_CT_CONTROL = 0x20,
    PLAT_CT_BLANK = 0x40,
    PLAT_CT_HEX = 0x80,
    PLAT_CT_ALPHA = 0x100 | PLAT_CT_UPPER | PLAT_CT_LOWER,
};
/* Mapping handles. */
enum : char16_t { PLAT_TRANS_TOUPPER = 1, PLAT_TRANS_TOLOWER = 2 };

/* What a comparison returns when it cannot compare. */
#define PLAT_NLSCMPERROR 0x7FFFFFFF

int platIswalpha(uint16_t c);
int platIswupper(uint16_t c);
int platIswlower(uint16_t c);
int platIswdigit(uint16_t c);
int platIswxdigit(uint16_t c);
int platIswspace(uint16_t c);
int platIswpunct(uint16_t c);
int platIswalnum(uint16_t c);
int platIswprint(uint16_t c);
int platIswgraph(uint16_t c);
int platIswcntrl(uint16_t c);
uint16_t platTowupper(uint16_t c);
uint16_t platTowlower(uint16_t c);

/* Handle of a class name ("alpha" ...) or mapping name ("toupper",
** "tolower"); 0 for an unknown name. */
uint16_t platWctype(const char *name);
char16_t platWctrans(const char *name);
/* Nonzero when c is in the handle's class (see above). */
int platIswctype(uint16_t c, uint16_t handle);
/* c mapped by the handle; c itself for an unknown handle. */
uint16_t platTowctrans(uint16_t c, char16_t handle);

int platWcscoll(const char16_t *a, const char16_t *b);
/* Unit by unit on the lower-case forms; the difference of the first pair
** that differs. */
int platWcsicmp(const char16_t *a, const char16_t *b);
int platWcsnicmp(const char16_t *a, const char16_t *b, size_t n);

int platStrcoll(const char *a, const char *b);
/* strcoll of a[0..na) and b[0..nb) (each also ending at a NUL), lower-cased
** first when fold is set. */
int platStrcollBytes(const char *a, size_t na, const char *b, size_t nb, bool fold);
int platStrncoll(const char *a, const char *b, size_t n);
int platStricoll(const char *a, const char *b);
int platStrnicoll(const char *a, const char *b, size_t n);
/* In place; return s. */
char *platStrlwr(char *s);
char *platStrupr(char *s);

/* strftime in the locale: 0 for a null buffer or a size of 0; otherwise the
** buffer holds a NUL-terminated result, or an empty text when the result
** does not fit (0 returned), or a null format or time (0, EINVAL). */
size_t platStrftime(char *buf, size_t size, const char *format, const struct tm *time);
