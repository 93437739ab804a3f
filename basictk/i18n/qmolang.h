/*
** The process languages and the encoding table.
**
** Languages are named by a language index (1 to 19 a table row, 0 the
** current language, negative values the generic and unknown cases) and
** encodings by EncodingT, an index into a 63-row table. The language table
** is constant; the current-language record, the lookup array, the name list
** and the four sorted views are filled once (qmoLangTablesFill, run by the
** character-set set-up or by the first lookup) and only read afterwards.
** Row 0 of the encoding table, its euro bytes, fallback flags and
** converter-cache slots are written by the set-up and the converter cache.
*/
#pragma once

#include <cstdint>
#include <unicode/ucasemap.h>
#include <unicode/ucnv.h>
#include <unicode/uset.h>

#include "platform/vyrexport.h"

typedef int32_t EncodingT;

enum {
    LANG_GENERIC_MB = -3, /* none of the 19, multibyte OS code page */
    LANG_GENERIC = -2,    /* none of the 19, single-byte OS code page */
    LANG_UNKNOWN = -1,
    LANG_CURRENT = 0,
    QMO_LANG_COUNT = 19,
};

enum {
    ENCODING_NATIVE = -4,    /* the OS code page (row 0) */
    ENCODING_MULTIBYTE = -2, /* UTF-8 in Unicode mode, else ENCODING_EUC */
    ENCODING_EUC = -1,       /* the current language's legacy encoding */
    QMO_ENCODING_COUNT = 63,
};

/* Rows of the encoding table; the table in qmolang.cpp is keyed by these,
** and code that singles out a row names it so. Every other row is empty. */
enum : EncodingT {
    ENCODING_ROW_OS = 0, /* the OS code page: written by the set-up */
    ENCODING_UTF8 = 1,
    ENCODING_UTF16LE = 2,
    ENCODING_UTF16BE = 3,
    ENCODING_UTF32LE = 4,
    ENCODING_UTF32BE = 5,
    ENCODING_ISO_8859_1 = 11,
    ENCODING_ISO_8859_2 = 12,
    ENCODING_ISO_8859_3 = 13,
    ENCODING_ISO_8859_4 = 14,
    ENCODING_ISO_8859_5 = 15,
    ENCODING_ISO_8859_6 = 16,
    ENCODING_ISO_8859_7 = 17,
    ENCODING_ISO_8859_8 = 18,
    ENCODING_ISO_8859_9 = 19,
    ENCODING_ISO_8859_15 = 25,
    ENCODING_CP874 = 30,
    ENCODING_CP1250 = 35,
    ENCODING_CP1251 = 36,
    ENCODING_CP1252 = 37,
    ENCODING_CP1253 = 38,
    ENCODING_CP1254 = 39,
    ENCODING_GB2312 = 45,
    ENCODING_BIG5 = 46,
    ENCODING_SJIS = 47,
    ENCODING_EUC_KR = 48,
    ENCODING_EUC_JP = 49,
    ENCODING_EUC_JP_IBM = 50, /* EUC-JP by ICU's IBM-954 table; "EUC-JP" is its alias */
    ENCODING_GBK = 51,
    ENCODING_KOI8_R = 55,
    ENCODING_ISO_2022_JP = 60,
    ENCODING_ISO_2022_JP_1 = 61,
    ENCODING_ISO_2022_JP_2 = 62,
    /* The Unicode rows are the range UTF8 .. UTF32BE. */
    ENCODING_UNICODE_FIRST = ENCODING_UTF8,
    ENCODING_UNICODE_LAST = ENCODING_UTF32BE,
};

/* The two rows of EUC-JP, which share its behaviours. */
constexpr bool qmoEncodingIsEucJp(EncodingT encoding)
{
    return encoding == ENCODING_EUC_JP || encoding == ENCODING_EUC_JP_IBM;
}

struct qmoLangInfo {
    int32_t index;
    const char *name;
    const char *iso639;
    int32_t vyrLang;
    const char *posixLocale;
    const char *crtLocale;
    EncodingT nativeEncoding;
    EncodingT eucEncoding;
    int32_t reserved;    /* always zero */
    uint32_t compatFlag; /* current record: low byte set when the legacy encoding is the OS code page */
    UCaseMap *caseMap;   /* current record: case mapping of the current locale */
};

struct qmoEncodingInfo {
    const char *converterName;
    const char *alias;
    UConverter *converter; /* one idle converter, guarded by the converter cache */
    USet *roundTripSet;
    unsigned char isUnicode;
    unsigned char multibyte;
    unsigned char stateful;
    unsigned char euroByte;
    unsigned char fallback;
};

VYR_BEGIN_C

VYR_EXPORT const char *qmoLangToName(int index);
VYR_EXPORT int qmoLangToVyrLang(int index);
VYR_EXPORT const char *qmoLangToISO639Code(int index);
VYR_EXPORT const char *qmoLangToPosixLocale(int index);
VYR_EXPORT EncodingT qmoLangNativeEncoding(int index);
VYR_EXPORT const char *qmoLangNativeEncodingName(int index);
VYR_EXPORT EncodingT qmoLangEucEncoding(int index);
VYR_EXPORT const char *qmoLangEucEncodingName(int index);

/* The 19 names in table order, then a null pointer. */
VYR_EXPORT const char *const *qmoLangAvailNames(void);
VYR_EXPORT int qmoLangGetCurrent(void);

/* Exact, case-sensitive lookups; -1 when nothing matches. */
VYR_EXPORT int qmoLangFromName(const char *name);
VYR_EXPORT int qmoLangFromISO639Code(const char *code);
VYR_EXPORT int qmoLangFromPosixLocale(const char *locale);
/* Also maps the generic codes back: 6 gives -3, 11 gives -2. */
VYR_EXPORT int qmoLangFromVyrLang(int code);

/* Null for an encoding with no converter name (and for values outside the
** table after the special values are resolved). */
VYR_EXPORT const char *qmoEncodingConverterName(EncodingT encoding);
/* 1 exactly for 1 to 5; special values are not resolved. */
VYR_EXPORT int qmoEncodingIsUnicode(EncodingT encoding);

VYR_END_C

/* Fills the lookup array, the name list and the sorted views once per
** process; safe to call from any thread, any number of times. */
void qmoLangTablesFill();

/* The record the getters read for index 0 to 19, else null. */
const qmoLangInfo *qmoLangRecord(int index);

/* The current-language record, written by the character-set set-up. Until
** then it holds the "usascii" row, the set-up's own fallback. */
qmoLangInfo *qmoLangCurrentRecord();

/* -4 to 0; -2 to 1 in Unicode mode, else as -1; -1 to the current
** language's legacy encoding; other values unchanged. */
EncodingT qmoEncodingResolve(EncodingT encoding);

/* Row of the encoding table, or null outside 0 to 62. */
qmoEncodingInfo *qmoEncodingRow(EncodingT encoding);
