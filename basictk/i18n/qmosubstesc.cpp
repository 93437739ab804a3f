/*
** Writer and group decoder of the substitution escape.
*/
#include "basictk/i18n/qmosubstesc.h"

// Turns UTF-16 units into escape text and reads single groups back; the writer uses this table and
// the decoder the ranges in qmoSubstEscIndex, so the two must change together.
const char qmoSubstEscAlphabet[65] = "-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";

int qmoSubstEscWrite(char out[QMO_SUBSTESC_PAIR_LEN], const char16_t *units, int count)
{
    int n = 0;
    out[n++] = '=';
    out[n++] = '%';
    out[n++] = '%';
    out[n++] = '%';
    // A count above 2 would overrun out: 4 + 2 * 3 + 2 already fills its 12 characters.
    for (int i = 0; i < count; ++i) {
        unsigned u = units[i];
        // U+20AC splits into 8, 5 and 12, written "74B".
        out[n++] = qmoSubstEscAlphabet[(u >> 10) & 0x3F];
        out[n++] = qmoSubstEscAlphabet[(u >> 5) & 0x1F];
        out[n++] = qmoSubstEscAlphabet[u & 0x1F];
    }
    out[n++] = '%';
    out[n++] = '=';
    return n;
}

int qmoSubstEscIndex(uint32_t c)
{
    // The alphabet is in ASCII order: '-', digits, upper case, '_', lower case.
    if (c == '-')
        return 0;
    if (c >= '0' && c <= '9')
        return 1 + static_cast<int>(c - '0');
    if (c >= 'A' && c <= 'Z')
        return 11 + static_cast<int>(c - 'A');
    if (c == '_')
        return 37;
    if (c >= 'a' && c <= 'z')
        return 38 + static_cast<int>(c - 'a');
    return -1;
}

bool qmoSubstEscGroup(uint32_t c1, uint32_t c2, uint32_t c3, char16_t *unit)
{
    int i1 = qmoSubstEscIndex(c1), i2 = qmoSubstEscIndex(c2), i3 = qmoSubstEscIndex(c3);
    // An index above 31 ('V' onwards) in the last two places would spill into the neighbouring
    // bits; on failure *unit stays untouched.
    if (i1 < 0 || i2 < 0 || i2 > 31 || i3 < 0 || i3 > 31)
        return false;
    *unit = static_cast<char16_t>((i1 << 10) | (i2 << 5) | i3);
    return true;
}
