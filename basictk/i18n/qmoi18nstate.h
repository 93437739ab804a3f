/*
** Process-wide state of the character-set set-up, shared by the converter
** objects, the conversion steps, the transcoding functions, the code-table
** converters and the UTF-8 file-name layer.
**
** Everything here is written by the set-up body (or by tests, before any
** conversion runs) and only read afterwards; the converter-cache slots of the
** encoding table are the exception and are guarded by qmoI18nCacheMutex().
**
** The compatibility tables relate the toolkit's wide characters (the units
** the runtime library's mbtowc gives in the OS locale) to the OS code page's
** bytes (osCharMap), to the legacy EUC encoding's bytes (eucCharMap) and to
** Unicode (uniCharMap). Each table is one set of entries held in two arrays
** sorted in two orders; lookups are binary searches.
*/
#pragma once

#include <cstdint>

class qmoThrMutex;
class qmoTlsKey;

/* A wide character and its bytes (at most 4, the rest 0). */
struct CharMapEntry {
    char16_t wc;
    unsigned char bytes[4];
};

/* A wide character and its code point. wc 0 in the array sorted by wide
** character marks an entry used only from code point to wide character. */
struct UniMapEntry {
    char16_t wc;
    int32_t cp;
};

struct qmoCharMap {
    CharMapEntry *byWide;  /* unsigned 16-bit order of wc */
    CharMapEntry *byBytes; /* bytes 0..3 in turn, each as signed 8-bit */
    int32_t count;
};

struct qmoUniMap {
    UniMapEntry *byWide; /* unsigned 16-bit order of wc */
    UniMapEntry *byCode; /* signed 32-bit order of cp */
    int32_t count;
};

struct qmoI18nState {
    unsigned char osIsUtf8;
    unsigned char osIsMultibyte;
    unsigned char alwaysFallback;
    unsigned char osEuroByte; /* byte the runtime writes for U+20AC, else 0x80 */
    char16_t wcA4;            /* wide character the runtime decodes from 0xA4 */
    qmoCharMap osCharMap;
    qmoCharMap eucCharMap;
    qmoUniMap uniCharMap;
    qmoThrMutex *converterCacheMutex; /* null until the set-up made it */
    qmoTlsKey *i18nTlsKey;
};

/* The one state record; zero until the set-up fills it. */
qmoI18nState &qmoI18n();

/* Sort orders of the tables, as the set-up sorts them. */
int qmoCharMapCompareWide(const void *a, const void *b);
int qmoCharMapCompareBytes(const void *a, const void *b);
int qmoUniMapCompareWide(const void *a, const void *b);
int qmoUniMapCompareCode(const void *a, const void *b);

/* Binary searches; null when absent. Bytes are looked up with
** qmoCharMapBytesToWide (qmocodetable.h), which matches an entry's prefix. */
const CharMapEntry *qmoCharMapFindWide(const qmoCharMap &map, char16_t wc);
/* Entries with wc 0 are one-way (code point to wide) and never found here. */
const UniMapEntry *qmoUniMapFindWide(const qmoUniMap &map, char16_t wc);
const UniMapEntry *qmoUniMapFindCode(const qmoUniMap &map, int32_t cp);
