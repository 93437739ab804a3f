/*
** The runtime library's multibyte-character conversions over 16-bit wide
** characters, in the process code set (platcodeset.h): mblen, mbtowc,
** wctomb, btowc, wctob and the restartable forms.
**
** Wide characters are UTF-16 units. A character beyond the BMP needs two
** units: the string forms (mbsrtowcs, wcsrtombs) carry it as a surrogate
** pair and wcrtomb takes the pair over two calls through its state, but the
** one-unit forms cannot hold it: mbtowc fails with E2BIG and mbrtowc with
** EILSEQ when asked to store it (with no target both measure it). Nothing is
** ever replaced by a substitute character.
**
** The state record has the size of the Windows runtime's mbstate_t; all
** zero is the initial state. It holds up to three bytes of a character cut
** by the end of the input and, for wcrtomb, a high surrogate waiting for its
** low half. A null state pointer selects a state of the calling thread.
*/
#pragma once

#include <cstddef>
#include <cstdint>

struct platMbState {
    uint32_t wchar; /* bytes of a cut character, the first in the low byte */
    uint16_t byte;  /* how many of them */
    uint16_t state; /* a high surrogate waiting for wcrtomb's next unit */
};

int platMblen(const char *s, size_t n);
int platMbtowc(char16_t *pwc, const char *s, size_t n);
int platWctomb(char *s, char16_t wc);
uint16_t platBtowc(int c);
int platWctob(uint16_t c);
size_t platMbrtowc(char16_t *pwc, const char *s, size_t n, platMbState *ps);
size_t platMbrlen(const char *s, size_t n, platMbState *ps);
size_t platWcrtomb(char *s, char16_t wc, platMbState *ps);
size_t platMbsrtowcs(char16_t *dst, const char **src, size_t len, platMbState *ps);
size_t platWcsrtombs(char *dst, const char16_t **src, size_t len, platMbState *ps);
