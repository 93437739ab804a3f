/*
** The runtime library's multibyte-character string functions (the Windows
** runtime's _mbs family), in the process code set (platcodeset.h).
**
** A character is what the code set says: a UTF-8 sequence in UTF-8 mode, a
** character of the legacy code set otherwise; a byte that starts no valid
** character is a single-byte character of its own, so every function walks
** any input without reading past its NUL. A character's value, where a
** function takes or returns one, is its bytes packed first byte highest (a
** double-byte character 0x82 0xA0 is 0x82A0, as in the Windows runtime; the
** UTF-8 bytes E2 82 AC are 0xE282AC). Case mapping touches single-byte
** characters only. Text arguments are plain char.
*/
#pragma once

#include <cstddef>

/* Byte types of platMbbtype and platMbsbtype. */
enum { PLAT_MBC_SINGLE = 0, PLAT_MBC_LEAD = 1, PLAT_MBC_TRAIL = 2, PLAT_MBC_ILLEGAL = -1 };

/* The slots' defaults. */
size_t platMbclen(const char *c);
size_t platMbscspn(const char *str, const char *set);
size_t platMbsspn(const char *str, const char *set);
char *platMbslwr(char *str);
char *platMbsupr(char *str);
size_t platMbsnbcnt(const char *str, size_t count);
size_t platMbsnccnt(const char *str, size_t count);
char *platMbsstr(const char *str, const char *part);

/* The fixed names' functions. */
int platIsmbslead(const char *str, const char *current);
int platIsmbstrail(const char *str, const char *current);
int platMbbtype(unsigned char c, int type);
void platMbccpy(char *dst, const char *src);
int platMbsbtype(const char *str, size_t count);
char *platMbschr(const char *str, unsigned int c);
int platMbscmp(const char *a, const char *b);
int platMbscoll(const char *a, const char *b);
char *platMbsdec(const char *start, const char *current);
int platMbsicmp(const char *a, const char *b);
int platMbsicoll(const char *a, const char *b);
char *platMbsinc(const char *current);
size_t platMbslen(const char *str);
char *platMbsnbcat(char *dst, const char *src, size_t count);
int platMbsnbcmp(const char *a, const char *b, size_t count);
int platMbsnbcoll(const char *a, const char *b, size_t count);
char *platMbsnbcpy(char *dst, const char *src, size_t count);
int platMbsnbicmp(const char *a, const char *b, size_t count);
int platMbsnbicoll(const char *a, const char *b, size_t count);
char *platMbsnbset(char *str, unsigned int c, size_t count);
char *platMbsncat(char *dst, const char *src, size_t count);
int platMbsncmp(const char *a, const char *b, size_t count);
int platMbsncoll(const char *a, const char *b, size_t count);
char *platMbsncpy(char *dst, const char *src, size_t count);
unsigned int platMbsnextc(const char *str);
int platMbsnicmp(const char *a, const char *b, size_t count);
int platMbsnicoll(const char *a, const char *b, size_t count);
char *platMbsninc(const char *str, size_t count);
char *platMbsnset(char *str, unsigned int c, size_t count);
char *platMbspbrk(const char *str, const char *set);
char *platMbsrchr(const char *str, unsigned int c);
char *platMbsrev(char *str);
char *platMbsset(char *str, unsigned int c);
char *platMbsspnp(const char *str, const char *set);
/* Keeps its position per thread between calls. */
char *platMbstok(char *str, const char *delim);
/* Characters of a valid text; (size_t)-1 with EILSEQ for an invalid one. */
size_t platMbstrlen(const char *str);
