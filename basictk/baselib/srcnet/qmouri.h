/*
** URIs: the reference-counted URI value (qmoURI), the one-character
** percent escapes, and the URL split and build functions.
**
** The escape rule marks, for a URI component, the reserved characters
** ";/?:@&=+$,", the delimiters "<>#%" and the double quote, the unsafe
** characters "{}|\^[]`", and every byte outside "!" .. "~"; so letters,
** digits and "-_.!~*'()" stay as they are. Escapes are written with
** lower-case hex digits and read in either case.
**
** The splitter takes URLs of the form scheme:[//][user[:password]@]host
** [:port][/path]; a missing port is the scheme's default (http 80, https
** 443, ftp 21), and a scheme without one must name its port.
*/
#pragma once

#include <cstdint>

#include "basictk/baselib/baselibsrc/qmoobject.h"
#include "basictk/rtlcore/stringsrc/qmostring.h"
#include "basictk/rtlcore/stringsrc/qmowstring.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* Character classes of URIs (RFC 2396), for a byte (c taken as unsigned
** char) and for a wide character: delims "<>#%" and '"', unwise
** "{}|\\^[]`", reserved ";/?:@&=+$,". */
VYR_EXPORT bool qmoURIIsNonASCII(int c);
VYR_EXPORT bool qmoURIIsNonASCIIW(char16_t c);
VYR_EXPORT bool qmoURIIsDigit(int c);
VYR_EXPORT bool qmoURIIsDigitW(char16_t c);
VYR_EXPORT bool qmoURIIsHexDigit(int c);
VYR_EXPORT bool qmoURIIsHexDigitW(char16_t c);
VYR_EXPORT bool qmoURIIsPercent(int c);
VYR_EXPORT bool qmoURIIsPercentW(char16_t c);
VYR_EXPORT bool qmoURIIsDelim(int c);
VYR_EXPORT bool qmoURIIsDelimW(char16_t c);
VYR_EXPORT bool qmoURIIsUnwise(int c);
VYR_EXPORT bool qmoURIIsUnwiseW(char16_t c);
VYR_EXPORT bool qmoURIIsReserved(int c);
VYR_EXPORT bool qmoURIIsReservedW(char16_t c);
/* "#", "/", "?" or backslash. */
VYR_EXPORT bool qmoURIIsPathDelimiter(int c);
/* The plain rule: below "!", from 127 up, delims and unwise; reserved
** characters pass (qmoURIMustEscape, the component rule, marks them too). */
VYR_EXPORT bool qmoURIMustEscapePlain(int c);
VYR_EXPORT bool qmoURIMustEscapePlainW(char16_t c);
/* The lower-case hex digit of a nibble (0 .. 15). */
VYR_EXPORT char qmoURIHexDigit(int nibble);
/* The value of a hex digit in either case, or -1. */
VYR_EXPORT int qmoURIHexValue(int c);
VYR_EXPORT int qmoURIHexValueW(char16_t c);

/* Whether the escape rule marks the byte (c is taken as unsigned char). */
VYR_EXPORT bool qmoURIMustEscape(int c);
/* The same for a wide character; everything outside 33 .. 126 is marked. */
VYR_EXPORT bool qmoURIMustEscapeW(char16_t c);
/* Writes "%" and two lower-case hex digits of the byte (3 units). */
VYR_EXPORT void qmoURIWriteHex(unsigned char byte, char *out);
VYR_EXPORT void qmoURIWriteHexW(unsigned char byte, char16_t *out);
/* The byte of "%hh" at in (either case), or -1 when in does not hold one. */
VYR_EXPORT int qmoURIReadHex(const char *in);
VYR_EXPORT int qmoURIReadHexW(const char16_t *in);

/* One character in, its escaped form out; the units written (1 or 3). */
VYR_EXPORT int qmoURIEscapeChar(int c, char *out);
/* Below 128 as qmoURIEscapeChar; otherwise every byte of the character's
** multibyte form escaped (out holds 3 × MB_LEN_MAX bytes). 0 when the
** character does not convert. */
VYR_EXPORT int qmoURIEscapeWideChar(char16_t c, char *out);
VYR_EXPORT int qmoURIEscapeWideCharW(char16_t c, char16_t *out);
/* One character of the text at in, unescaped; the units consumed (3 for
** "%hh", else 1: the unit is copied). The wide form copies units from 128
** up unchanged. */
VYR_EXPORT int qmoURIUnescapeChar(const char *in, char *out);
VYR_EXPORT int qmoURIUnescapeCharW(const char16_t *in, char16_t *out);
/* One character of wide text into multibyte bytes (*count of them): a
** character from 128 up converted, "%hh" its byte, anything else its low
** byte. The units consumed: 1 or 3, or 0 (and *count 0) when the
** conversion fails. out holds MB_LEN_MAX bytes. */
VYR_EXPORT int qmoURIUnescapeWideToMB(const char16_t *in, char *out, int *count);

VYR_END_C

/* 1 with the parts of the URL, or 0. With user information the host output
** is "user[:password]@host". */
VYR_EXPORT int qmo_url_parse(const char *url, qmoString &scheme, qmoString &host, int &port, qmoString &path);
/* scheme://[user[:password]@]host[:port][/]path; the scheme lower-cased
** (left out with its ":" when empty), the port left out when -1 or the
** scheme's default, a "/" put before a path that lacks one (none for a null
** path). */
VYR_EXPORT qmoString qmo_url_build(const char *scheme, const char *host, int port, const char *user,
                                   const char *password, const char *path);
VYR_EXPORT qmoString qmo_url_build_http(const char *host, int port, const char *path);

class VYR_EXPORT qmoURI : public qmoObject {
public:
    qmoURI();
    qmoURI(const char *text);
    qmoURI(const qmoString &text);
    qmoURI(const qmoWString &text);
    qmoURI(const qmoURI &other);
    ~qmoURI() override;

    qmoURI &operator=(const qmoURI &other);
    operator qmoString() const { return m_text; }
    /* Valid while the URI keeps its text. */
    operator const char *() const { return m_text.c_str(); }
    bool IsEmpty() const;
    /* Swaps the scheme, keeping user information, host, port and path; a
    ** port that was the old scheme's default is written out unless it is
    ** the new one's. False, with the text unchanged, when the text does
    ** not split or the scheme is null or empty. */
    bool SetScheme(const char *scheme);

private:
    qmoString m_text;
};
