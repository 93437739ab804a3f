/*
** Code-table converters: bytes of the OS code page (osCharMap) or of the
** current language's legacy encoding (eucCharMap) to and from the toolkit's
** wide characters, by binary search in the set-up's tables instead of the
** runtime library's conversion. Bytes and units below 0x80 stand for
** themselves and never consult a table; in-band escapes pass through
** unchanged; a sequence or unit the table lacks is an error (nothing is
** substituted).
**
** Two conventions: the transcoding one (buffer, size, length, source, source
** length; QmoErrorT; errno untouched) and the runtime library's
** mbstowcs/wcstombs one (errno EILSEQ and (size_t)-1; the allocating forms
** set errno to 0 on success). The tables are read-only after the set-up, so
** nothing here locks.
*/
#pragma once

#include <cstddef>

#include "basictk/i18n/qmoi18nstate.h"
#include "basictk/rtlcore/qmoerr.h"
#include "platform/vyrexport.h"

/* Bytes at p (avail of them, a NUL ends them too) to one wide unit: the
** number of bytes matched (1 to 4), or -EILSEQ. */
int qmoCharMapBytesToWide(const qmoCharMap &map, const unsigned char *p, size_t avail, char16_t *out);
/* One wide unit to its bytes: the count (1 to 4), -E2BIG when they do not
** fit into room, -EILSEQ when the table lacks the unit. */
int qmoCharMapWideToBytes(const qmoCharMap &map, char16_t wc, unsigned char *out, size_t room);

extern "C" {

VYR_EXPORT QmoErrorT qmoStrEucToWide(char16_t *dst, int dstSize, int *outLen, const char *src, int srcLen);
VYR_EXPORT QmoErrorT qmoStrEucToWideAlloc(char16_t **result, int *outLen, const char *src, int srcLen);
VYR_EXPORT QmoErrorT qmoStrWideToEuc(char *dst, int dstSize, int *outLen, const char16_t *src, int srcLen);
VYR_EXPORT QmoErrorT qmoStrWideToEucAlloc(char **result, int *outLen, const char16_t *src, int srcLen);
VYR_EXPORT QmoErrorT qmoStrCodePageToWide(char16_t *dst, int dstSize, int *outLen, const char *src, int srcLen);
VYR_EXPORT QmoErrorT qmoStrCodePageToWideAlloc(char16_t **result, int *outLen, const char *src, int srcLen);
VYR_EXPORT QmoErrorT qmoStrWideToCodePage(char *dst, int dstSize, int *outLen, const char16_t *src, int srcLen);
VYR_EXPORT QmoErrorT qmoStrWideToCodePageAlloc(char **result, int *outLen, const char16_t *src, int srcLen);

VYR_EXPORT size_t qmo_mbstowcs_euc(char16_t *dst, const char *src, size_t n);
VYR_EXPORT size_t qmo_wcstombs_euc(char *dst, const char16_t *src, size_t n);
VYR_EXPORT size_t qmo_mbstowcs_codepage(char16_t *dst, const char *src, size_t n);
/* When the OS code page is UTF-8: qmo_u16stou8s. */
VYR_EXPORT size_t qmo_wcstombs_codepage(char *dst, const char16_t *src, size_t n);
VYR_EXPORT char16_t *qmo_mbstowcs_euc_alloc(const char *src);
VYR_EXPORT char *qmo_wcstombs_euc_alloc(const char16_t *src);
VYR_EXPORT char16_t *qmo_mbstowcs_codepage_alloc(const char *src);
/* When the OS code page is UTF-8: qmo_u16stou8s_alloc. */
VYR_EXPORT char *qmo_wcstombs_codepage_alloc(const char16_t *src);

} // extern "C"
