/*
** The base64 codec. See qmobase64.h. The decode table is constant data, so
** first use needs no lock.
*/
#include "basictk/baselib/srcstream/qmobase64.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "basictk/rtlcore/qmocbarrier.h"

namespace {

// Turns bytes into base64 text and back, three bytes to four characters. The alphabet string
// drives both directions: the encoder indexes it, and two tables built from it at compile time
// invert it. Decoding runs the strict table over the quartets before the last and the table that
// admits a pad over the last one. A running count covers stored and unstored bytes alike, and it
// reaches the caller only after the whole text has passed.
constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";

// The 64 digit values need bits 0 to 5 only, so bit 7 is free to mark a bad character.
enum : unsigned char { INVALID = 0x80 };

struct DecodeTable {
    unsigned char v[256];
    constexpr DecodeTable() : v()
    {
        for (int i = 0; i < 256; i++)
            v[i] = INVALID;
        // The bound of 64 leaves out the "=" that ends the alphabet string.
        for (int i = 0; i < 64; i++)
            v[(unsigned char)alphabet[i]] = (unsigned char)i;
        v['='] = 0; /* a pad passes the validity test */
    }
};

constexpr DecodeTable table;

/* The same without the pad, for the quartets before the last. */
struct StrictTable : DecodeTable {
    constexpr StrictTable() { v['='] = INVALID; }
};
constexpr StrictTable strict;

} // namespace

int qmoBase64Encode(const void *data, int len, char *out)
try {
    const unsigned char *p = (const unsigned char *)data;
    const size_t n = len > 0 ? (size_t)len : 0;
    char *o = out;
    size_t i = 0;
    // The bytes 4D 61 6E form 0x4D616E, whose four 6-bit parts 19, 22, 5 and 46 give "TWFu".
    for (; i + 3 <= n; i += 3) {
        uint32_t v = (uint32_t)p[i] << 16 | (uint32_t)p[i + 1] << 8 | p[i + 2];
        *o++ = alphabet[v >> 18];
        *o++ = alphabet[(v >> 12) & 63];
        *o++ = alphabet[(v >> 6) & 63];
        *o++ = alphabet[v & 63];
    }
    if (i < n) {
        /* One or two bytes left: missing ones read as 0, pads for them. */
        uint32_t v = (uint32_t)p[i] << 16 | (i + 1 < n ? (uint32_t)p[i + 1] << 8 : 0);
        *o++ = alphabet[v >> 18];
        *o++ = alphabet[(v >> 12) & 63];
        *o++ = i + 1 < n ? alphabet[(v >> 6) & 63] : '=';
        *o++ = '=';
    }
    return (int)(o - out);
}
QMO_C_CATCH(qmoCrtConv)

bool qmoBase64Decode(const char *text, void *out, int *len)
try {
    unsigned char *o = (unsigned char *)out;
    const size_t capacity = *len > 0 ? (size_t)*len : 0;
    const unsigned char *t = (const unsigned char *)text;
    const size_t n = strlen(text);
    if (n % 4)
        return false; /* the last quartet would read the NUL */
    size_t count = 0;
    /* Every quartet but the last: no pad may stand there. */
    const size_t body = n ? n - 4 : 0;
    for (size_t i = 0; i < body; i += 4, count += 3) {
        unsigned a = strict.v[t[i]], b = strict.v[t[i + 1]], c = strict.v[t[i + 2]], d = strict.v[t[i + 3]];
        // One test covers four characters: the mark of a single bad one survives the OR.
        if ((a | b | c | d) & INVALID)
            return false;
        uint32_t v = a << 18 | b << 12 | c << 6 | d;
        if (count + 3 <= capacity) {
            o[count] = (unsigned char)(v >> 16);
            o[count + 1] = (unsigned char)(v >> 8);
            o[count + 2] = (unsigned char)v;
        } else {
            // The quartet that crosses the capacity is stored in part; later ones store nothing
            // but still add to count.
            for (int k = 0; k < 3 && count + k < capacity; k++)
                o[count + k] = (unsigned char)(v >> (16 - 8 * k));
        }
    }
    if (n) {
        const unsigned char *c = t + body;
        if (c[0] == '=' || c[1] == '=')
            return false;
        unsigned v[4];
        for (int k = 0; k < 4; k++) {
            v[k] = table.v[c[k]];
            if (v[k] & INVALID)
                return false;
        }
        // "TQ==" has the values 19, 16, 0 and 0, so the first byte is 19 << 2 | 16 >> 4 = 77 and
        // the pads leave one byte to deliver.
        unsigned char bytes[3] = {(unsigned char)(v[0] << 2 | v[1] >> 4), (unsigned char)(v[1] << 4 | v[2] >> 2),
                                  (unsigned char)(v[2] << 6 | v[3])};
        int last = c[2] == '=' ? 1 : c[3] == '=' ? 2 : 3;
        for (int k = 0; k < last; k++, count++)
            if (count < capacity)
                o[count] = bytes[k];
    }
    if (count > INT_MAX)
        return false;
    *len = (int)count;
    return true;
}
QMO_C_CATCH(qmoCrtZeroConv)

bool qmoBase64IsChar(int c)
try {
    return table.v[c & 0xFF] != INVALID;
}
QMO_C_CATCH(qmoCrtZeroConv)
