/*
** The base64 codec. See qmobase64.h. The decode table is constant data, so
** first use needs no lock.
*/
#include "basictk/baselib/srcstream/qmobase64.h"
#include "basictk/rtlcore/qmocbarrier.h"

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";

enum : unsigned char { INVALID = 0x80 };

struct DecodeTable {
    unsigned char v[256];
    constexpr DecodeTable() : v()
    {
        for (int i = 0; i < 256; i++)
            v[i] = INVALID;
        for (int i = 0; i < 64; i++)
            v[(unsigned char)alphabet[i]] = (unsigned char)i;
        v['='] = 0; /* a pad passes the validity test */
    }
};

constexpr DecodeTable table;

} // namespace

int qmoBase64Encode(const void *data, int len, char *out)
try {
    const unsigned char *p = (const unsigned char *)data;
    int n = 0;
    for (int i = 0; i < len; i += 3) {
        int left = len - i;
        unsigned b0 = p[i], b1 = left > 1 ? p[i + 1] : 0, b2 = left > 2 ? p[i + 2] : 0;
        out[n++] = alphabet[b0 >> 2];
        out[n++] = alphabet[((b0 & 3) << 4) | (b1 >> 4)];
        out[n++] = left >= 2 ? alphabet[((b1 & 15) << 2) | (b2 >> 6)] : '=';
        out[n++] = left >= 3 ? alphabet[b2 & 63] : '=';
    }
    return n;
}
QMO_C_CATCH(qmoCrtConv)

bool qmoBase64Decode(const char *text, void *out, int *len)
try {
    unsigned char *o = (unsigned char *)out;
    const int capacity = *len;
    int count = 0;
    const unsigned char *t = (const unsigned char *)text;
    while (*t) {
        /* A quartet cut short by the end reads NUL, which is invalid. */
        unsigned char c[4] = {0, 0, 0, 0};
        for (int k = 0; k < 4 && (k == 0 || c[k - 1]); k++)
            c[k] = t[k];
        if (c[0] == '=' || c[1] == '=')
            return false;
        bool pad2 = c[2] == '=', pad3 = c[3] == '=';
        bool more = c[3] && t[4];
        if ((pad2 || pad3) && more)
            return false;
        unsigned v[4];
        for (int k = 0; k < 4; k++) {
            v[k] = table.v[c[k]];
            if (v[k] & INVALID)
                return false;
        }
        unsigned char bytes[3] = {(unsigned char)(v[0] << 2 | v[1] >> 4), (unsigned char)(v[1] << 4 | v[2] >> 2),
                                  (unsigned char)(v[2] << 6 | v[3])};
        int n = pad2 ? 1 : pad3 ? 2 : 3;
        for (int k = 0; k < n; k++, count++)
            if (count < capacity)
                o[count] = bytes[k];
        t += 4;
    }
    *len = count;
    return true;
}
QMO_C_CATCH(qmoCrtZeroConv)

bool qmoBase64IsChar(int c)
try {
    return table.v[c & 0xFF] != INVALID;
}
QMO_C_CATCH(qmoCrtZeroConv)
