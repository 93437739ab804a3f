/*
** The process's one UTF-8 / UTF-16 codec.
**
** Strict in both directions: overlong forms, encoded surrogates, code points
** above U+10FFFF, truncated sequences and unpaired UTF-16 surrogates are
** errors. Used wherever the platform layer crosses between the system's
** 16-bit wide text and Linux's UTF-8 system calls.
*/
#pragma once

#include <cstddef>
#include <string>

/* Decodes one scalar value at *p (p < end). On success advances *p and returns
** true; on an invalid or truncated sequence leaves *p and returns false. */
bool platUtf8DecodeOne(const unsigned char **p, const unsigned char *end, char32_t *cp);

/* Encodes a scalar value (not a surrogate, at most U+10FFFF) into out[0..3];
** returns the byte count, 0 for a value that is not a scalar value. Inline:
** it is the inner step of every UTF-16 to UTF-8 loop. */
inline size_t platUtf8EncodeOne(char32_t cp, char *out)
{
    if (cp < 0x80) {
        out[0] = (char)cp;
        return 1;
    }
    if (cp < 0x800) {
        out[0] = (char)(0xC0 | (cp >> 6));
        out[1] = (char)(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            return 0;
        out[0] = (char)(0xE0 | (cp >> 12));
        out[1] = (char)(0x80 | ((cp >> 6) & 0x3F));
        out[2] = (char)(0x80 | (cp & 0x3F));
        return 3;
    }
    if (cp > 0x10FFFF)
        return 0;
    out[0] = (char)(0xF0 | (cp >> 18));
    out[1] = (char)(0x80 | ((cp >> 12) & 0x3F));
    out[2] = (char)(0x80 | ((cp >> 6) & 0x3F));
    out[3] = (char)(0x80 | (cp & 0x3F));
    return 4;
}

/* Decodes one scalar value from UTF-16 at *p (p < end): a unit outside the
** surrogates, or a high surrogate followed before end by a low one. On
** success advances *p and returns true; otherwise leaves *p. */
bool platUtf16DecodeOne(const char16_t **p, const char16_t *end, char32_t *cp);

/* Encodes a scalar value into out[0..1]; returns the unit count, 0 for a
** value that is not a scalar value. */
size_t platUtf16EncodeOne(char32_t cp, char16_t *out);

/* Whether s[0..n) is UTF-8 by the rules above; nothing is allocated. */
bool platUtf8Valid(const char *s, size_t n);

/* Whole-string conversions; false on invalid input (out then holds the text
** converted before the fault). */
bool platUtf8ToUtf16(const char *s, size_t n, std::u16string &out);
bool platUtf16ToUtf8(const char16_t *s, size_t n, std::string &out);

/* Length in units of a NUL-terminated 16-bit string. */
size_t platU16Len(const char16_t *s);
