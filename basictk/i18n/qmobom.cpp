/*
** Byte-order marks: recognition at the start of a buffer and writing.
*/
#include "basictk/i18n/qmobom.h"
#include "basictk/rtlcore/qmocbarrier.h"

#include <cstring>

// Maps between Unicode encoding numbers and their byte-order marks through one table indexed by
// that number. Reading picks candidate rows by the first byte and then compares the whole mark;
// writing copies a row if it fits.
struct Bom {
    unsigned char bytes[4];
    unsigned len;
};

/* Indexed by EncodingT; row 0 unused. */
static const Bom boms[6] = {
    {{0, 0, 0, 0}, 0},       {{0xEF, 0xBB, 0xBF, 0}, 3},    {{0xFF, 0xFE, 0, 0}, 2},
    {{0xFE, 0xFF, 0, 0}, 2}, {{0xFF, 0xFE, 0x00, 0x00}, 4}, {{0x00, 0x00, 0xFE, 0xFF}, 4},
};

static int found(int *type, int encoding)
{
    if (type)
        *type = encoding;
    return static_cast<int>(boms[encoding].len);
}

static bool startsWith(const unsigned char *data, unsigned len, int encoding)
{
    const Bom &b = boms[encoding];
    return len >= b.len && memcmp(data, b.bytes, b.len) == 0;
}

int qmoUtfTypeFromBOM(int *type, const unsigned char *data, unsigned len)
try {
    // The shortest mark has two bytes, and the 0xFF case reads data[1] before any other length
    // check.
    if (!data || len < 2)
        return 0;
    switch (data[0]) {
    case 0x00: return startsWith(data, len, 5) ? found(type, 5) : 0;
    case 0xEF: return startsWith(data, len, 1) ? found(type, 1) : 0;
    case 0xFE: return startsWith(data, len, 3) ? found(type, 3) : 0;
    case 0xFF:
        if (data[1] != 0xFE)
            return 0;
        // The longer mark is tried first because it begins with the shorter one: FF FE 00 00 gives
        // type 4 and length 4, but with len 3 it gives type 2 and length 2.
        return startsWith(data, len, 4) ? found(type, 4) : found(type, 2);
    default: return 0;
    }
}
QMO_C_CATCH(qmoCrtZeroConv)

int qmoUtfTypeToBOM(unsigned char *buf, unsigned size, int type)
try {
    // The type is checked before it indexes the table.
    if (!buf || type < 1 || type > 5 || size < boms[type].len)
        return 0;
    memcpy(buf, boms[type].bytes, boms[type].len);
    return static_cast<int>(boms[type].len);
}
QMO_C_CATCH(qmoCrtZeroConv)

int qmoUtfTypeUsedAsWide(void)
try {
    return 2;
}
QMO_C_CATCH(qmoCrtZeroConv)
