/*
** Storage and lookups of the character-set set-up's shared state.
*/
#include "basictk/i18n/qmoi18nstate.h"

#include <cstdlib>
#include <cstring>

qmoI18nState &qmoI18n()
{
    // A function-local static, so a static initialiser elsewhere that calls this early still gets
    // a finished record. Its null pointers and zero counts are what the finders below take as "no
    // table".
    static qmoI18nState state{};
    return state;
}

int qmoCharMapCompareWide(const void *a, const void *b)
{
    char16_t x = static_cast<const CharMapEntry *>(a)->wc, y = static_cast<const CharMapEntry *>(b)->wc;
    return x < y ? -1 : x > y;
}

int qmoCharMapCompareBytes(const void *a, const void *b)
{
    const unsigned char *x = static_cast<const CharMapEntry *>(a)->bytes;
    const unsigned char *y = static_cast<const CharMapEntry *>(b)->bytes;
    for (int i = 0; i < 4; ++i) {
        // Signed order: lead bytes 0x80..0xFF sort before ASCII.
        int d = static_cast<signed char>(x[i]) - static_cast<signed char>(y[i]);
        // Unused bytes are 0, which sorts above lead bytes and below ASCII: {82} comes after {82
        // A0}, since 0 - (-96) is 96, and before {82 41}, since 0 - 65 is negative.
        if (d)
            return d;
    }
    return 0;
}

int qmoUniMapCompareWide(const void *a, const void *b)
{
    char16_t x = static_cast<const UniMapEntry *>(a)->wc, y = static_cast<const UniMapEntry *>(b)->wc;
    return x < y ? -1 : x > y;
}

int qmoUniMapCompareCode(const void *a, const void *b)
{
    int32_t x = static_cast<const UniMapEntry *>(a)->cp, y = static_cast<const UniMapEntry *>(b)->cp;
    // Compared rather than subtracted: the difference of two int32_t values can overflow.
    return x < y ? -1 : x > y;
}

const CharMapEntry *qmoCharMapFindWide(const qmoCharMap &map, char16_t wc)
{
    if (!map.byWide || map.count <= 0)
        return nullptr;
    CharMapEntry key{};
    // The comparison reads only wc, so the key's bytes may stay 0.
    key.wc = wc;
    return static_cast<const CharMapEntry *>(
        bsearch(&key, map.byWide, map.count, sizeof(CharMapEntry), qmoCharMapCompareWide));
}

const UniMapEntry *qmoUniMapFindWide(const qmoUniMap &map, char16_t wc)
{
    // One-way entries share wc 0 in this array, so a search for 0 could hit an arbitrary one of
    // them.
    if (!map.byWide || map.count <= 0 || wc == 0)
        return nullptr;
    UniMapEntry key{wc, 0};
    return static_cast<const UniMapEntry *>(
        bsearch(&key, map.byWide, map.count, sizeof(UniMapEntry), qmoUniMapCompareWide));
}

const UniMapEntry *qmoUniMapFindCode(const qmoUniMap &map, int32_t cp)
{
    if (!map.byCode || map.count <= 0)
        return nullptr;
    UniMapEntry key{0, cp};
    return static_cast<const UniMapEntry *>(
        bsearch(&key, map.byCode, map.count, sizeof(UniMapEntry), qmoUniMapCompareCode));
}
