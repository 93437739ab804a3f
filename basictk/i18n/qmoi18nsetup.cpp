/*
** Character-set set-up and running mode. See qmoi18nsetup.h.
**
** The runtime locale here is the process code set (platCodeSetSelect): the
** library never calls setlocale. Locale names are data: the runtime names
** of the language table ("english", "chs" ...) reach glibc through the
** alias table below as their POSIX locale, UTF-8 first; the code set of the
** chosen locale comes from nl_langinfo_l(CODESET), and an ASCII code set
** (the C and POSIX locales) counts as UTF-8. ICU, which is built to report
** UTF-8 whatever the locale, is asked only about locale names, and sees the
** C and POSIX locales as en_US (its "en_US_POSIX").
**
** Invariants: the body runs only on the call that takes the reference count
** from 0 to 1, on the loading thread; what it writes (language, locale names,
** encoding-table row 0, flags, tables) is only read afterwards. Every table
** array is one allocation kept until a later set-up rebuilds it, so readers
** never see a freed array while the set-up is in place.
*/
#include "basictk/i18n/qmoi18nsetup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <locale.h>
#include <unicode/ucasemap.h>
#include <unicode/uclean.h>
#include <unicode/ucnv.h>
#include <unicode/uloc.h>
#include <unicode/uset.h>
#include <unicode/utf16.h>

#include "basictk/i18n/qmochclass.h"
#include "basictk/i18n/qmocodetable.h"
#include "basictk/i18n/qmoconvcache.h"
#include "basictk/i18n/qmoi18nstate.h"
#include "basictk/i18n/qmoicuown.h"
#include "basictk/i18n/qmolang.h"
#include "basictk/i18n/qmou8layer.h"
#include "basictk/i18n/qmoutf.h"
#include "basictk/i18n/qmoutfstr.h"
#include "basictk/rtlcore/qmoatomic.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/qmoloadseq.h"
#include "basictk/rtlcore/qmomem.h"
#include "basictk/rtlcore/qmonotify.h"
#include "basictk/rtlcore/qmortlcore.h"
#include "basictk/rtlcore/qmothrmutex.h"
#include "basictk/rtlcore/srcwrappers/qmodispatch.h"
#include "basictk/rtlcore/srcwrappers/qmoprintf.h"
#include "basictk/rtlcore/srcwrappers/qmowrap_files.h"
#include "platform/platcodeset.h"
#include "platform/platlocale.h"
#include "platform/platmbconv.h"

namespace {

/* ---- state ---- */

volatile int32_t refCount = 0;
volatile int32_t setupStatus = E_NOT_INITIALIZED;

enum { NAME_LANG = 4, NAME_COUNTRY = 4, NAME_LOCALE = 128, NAME_POSIX = 56, NAME_CONVERTER = 60 };

char detLanguage[NAME_LANG];
char detCountry[NAME_COUNTRY];
char detLocale[NAME_LOCALE];    /* the setting unchanged, "C", or a runtime name */
char systemLocale[NAME_LOCALE]; /* the name glibc gives the locale the set-up chose */
char posixLocale[NAME_POSIX];
char osConverterName[NAME_CONVERTER]; /* encoding-table row 0's converter name */

/* What the status print reports besides the state itself. */
struct SetupNotes {
    bool oldLangSet;
    char *oldLang; /* LANG before the set-up, while the body runs */
    bool langRewritten;
    bool osRejected; /* the runtime refused the language setting */
    bool icuKnows;   /* ICU named the setting's language */
    int mismatches;  /* characters whose OS bytes the runtime decodes otherwise */
    bool florin, mbEuro, wcEuro, ucEuro;
    int fallbackWide, extraWide;
};
SetupNotes notes;

/* The "rtlcore" record, its stream table and default stream record, kept for
** the clean-up and the file-name layer. */
const qmoRtlCoreInfo *coreRecord;
qmoStreamOps *coreStreamTable;
qmoStreamOps *coreDefaultStream;

void copyName(char *dst, size_t size, const char *src) { snprintf(dst, size, "%s", src ? src : ""); }

/* ASCII-only case folding, so the host's locale cannot change a match. */
int asciiLower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

bool asciiStartsNoCase(const char *text, const char *prefix)
{
    for (; *prefix; ++prefix, ++text)
        if (asciiLower((unsigned char)*text) != asciiLower((unsigned char)*prefix))
            return false;
    return true;
}

bool asciiEqualNoCase(const char *a, const char *b) { return asciiStartsNoCase(a, b) && a[strlen(b)] == 0; }

/* ---- the runtime locale ---- */

/* Runtime locale names and their POSIX locales: the runtime's own table,
** then the language rows whose names it lacks. */
struct RuntimeLocale {
    const char *runtime;
    const char *posix;
};

const RuntimeLocale runtimeLocales[] = {
    {"english", "en_US"},
    {"french", "fr_FR"},
    {"italian", "it_IT"},
    {"japanese", "ja_JP"},
    {"korean", "ko_KR"},
    {"german", "de_DE"},
    {"russian", "ru_RU"},
    {"spanish", "es_ES"},
    {"chs", "zh_CN"},
    {"cht", "zh_TW"},
    {"czech", "cs_CZ"},
    {"dutch", "nl_NL"},
    {"australian", "en_AU"},
    {"canadian", "en_CA"},
    {"english-nz", "en_NZ"},
    {"english-uk", "en_GB"},
    {"finnish", "fi_FI"},
    {"french-belgian", "fr_BE"},
    {"french-canadian", "fr_CA"},
    {"french-swiss", "fr_CH"},
    {"german-austrian", "de_AT"},
    {"german-swiss", "de_CH"},
    {"danish", "da_DK"},
    {"belgian", "nl_BE"},
    {"greek", "el_GR"},
    {"hungarian", "hu_HU"},
    {"icelandic", "is_IS"},
    {"italian-swiss", "it_CH"},
    {"polish", "pl_PL"},
    {"ptg", "pt_PT"},
    {"portuguese-brazilian", "pt_BR"},
    {"slovak", "sk_SK"},
    {"spanish-mexican", "es_MX"},
    {"swedish", "sv_SE"},
    {"turkish", "tr_TR"},
    {"hebrew", "he_IL"},
    {"slovenian", "sl_SI"},
    {"portuguese", "pt_PT"},
};

const RuntimeLocale *runtimeByPosix(const char *posix)
{
    for (const RuntimeLocale &r : runtimeLocales)
        if (strcmp(r.posix, posix) == 0)
            return &r;
    return nullptr;
}

/* The C locale and its other names; ICU calls it en_US_POSIX. */
bool isCLocale(const char *name)
{
    return strcmp(name, "C") == 0 || strcmp(name, "POSIX") == 0 || strncmp(name, "C.", 2) == 0 ||
           strncmp(name, "POSIX.", 6) == 0;
}

/* Makes the locale current when glibc has it; sys gets glibc's name for it. */
bool selectLocale(const char *name, char sys[NAME_LOCALE])
{
    locale_t loc = newlocale(LC_ALL_MASK, name, (locale_t)0);
    if (!loc)
        return false;
    bool ok = platCodeSetSelect(name);
    if (ok)
        copyName(sys, NAME_LOCALE, nl_langinfo_l(_NL_LOCALE_NAME(LC_CTYPE), loc));
    freelocale(loc);
    return ok;
}

/* The runtime's setlocale: a runtime name stands for its POSIX locale in
** UTF-8, else as glibc has it, else for whatever glibc's own aliases make
** of the name; any other name is taken as it is. */
bool crtSetLocale(const char *name, char sys[NAME_LOCALE])
{
    if (const char *posix = qmoi18nRuntimeLocalePosix(name)) {
        char utf8[NAME_POSIX + 8];
        snprintf(utf8, sizeof utf8, "%s.UTF-8", posix);
        if (selectLocale(utf8, sys) || selectLocale(posix, sys))
            return true;
    }
    return selectLocale(name, sys);
}

/* "english", else the C locale. */
void setEnglish(char sys[NAME_LOCALE])
{
    if (!crtSetLocale("english", sys) && !selectLocale("C", sys))
        copyName(sys, NAME_LOCALE, "C");
}

/* ---- language detection ---- */

/* Small ICU strings into fixed buffers; failures read as "". */
void icuLanguage(const char *locale, char out[64])
{
    UErrorCode st = U_ZERO_ERROR;
    int32_t n = uloc_getLanguage(locale, out, 64, &st);
    if (U_FAILURE(st) || n >= 64)
        out[0] = 0;
}

void icuCountry(const char *locale, char out[64])
{
    UErrorCode st = U_ZERO_ERROR;
    int32_t n = uloc_getCountry(locale, out, 64, &st);
    if (U_FAILURE(st) || n >= 64)
        out[0] = 0;
}

bool inList(const char *const *list, const char *code)
{
    for (; list && *list; ++list)
        if (strcmp(*list, code) == 0)
            return true;
    return false;
}

/* An English display name as UTF-8 (at most 64 bytes); false when ICU or the
** conversion fails. */
bool displayUtf8(int32_t (*get)(const char *, const char *, UChar *, int32_t, UErrorCode *), const char *locale,
                 char out[64])
{
    UChar wide[129];
    UErrorCode st = U_ZERO_ERROR;
    int32_t n = get(locale, "en_US", wide, 128, &st);
    if (U_FAILURE(st) || n >= 128)
        return false;
    wide[n] = 0;
    size_t len = qmo_u16stou8s(out, wide, 64);
    return len != (size_t)-1 && len < 64;
}

/* ICU's ISO 639 code for a language ICU gives for the name: the code itself,
** else the first code whose English name starts it. */
bool findLanguage(const char *lang, char code[NAME_LANG])
{
    const char *const *codes = uloc_getISOLanguages();
    if (inList(codes, lang)) {
        copyName(code, NAME_LANG, lang);
        return true;
    }
    for (; codes && *codes; ++codes) {
        char display[64];
        if (displayUtf8(uloc_getDisplayLanguage, *codes, display) && *display && asciiStartsNoCase(lang, display)) {
            copyName(code, NAME_LANG, *codes);
            return true;
        }
    }
    return false;
}

/* Default countries of languages whose locale name carries none. */
const char *const defaultCountries[][2] = {
    {"en", "US"}, {"ja", "JP"}, {"fr", "FR"}, {"de", "DE"}, {"ru", "RU"}, {"it", "IT"},
    {"es", "ES"}, {"ko", "KR"}, {"zh", "CN"}, {"he", "IL"}, {"el", "EL"}, {"pt", "PT"},
    {"tr", "TR"}, {"cs", "CZ"}, {"pl", "PL"}, {"hu", "HU"}, {"sl", "SI"}, {"sk", "SK"},
};

void findCountry(const char *name, const char *lang, char code[NAME_COUNTRY])
{
    code[0] = 0;
    const char *underscore = strchr(name, '_');
    char country[64];
    icuCountry(underscore ? underscore : name, country);
    const char *const *codes = uloc_getISOCountries();
    if (inList(codes, country)) {
        copyName(code, NAME_COUNTRY, country);
        return;
    }
    for (; *country && codes && *codes; ++codes) {
        char key[8], display[64];
        snprintf(key, sizeof key, "_%s", *codes);
        if (!displayUtf8(uloc_getDisplayCountry, key, display) || !*display)
            continue;
        if (asciiStartsNoCase(country, display) || (underscore && strstr(underscore, display))) {
            copyName(code, NAME_COUNTRY, *codes);
            return;
        }
    }
    for (const auto &row : defaultCountries)
        if (strcmp(row[0], lang) == 0) {
            copyName(code, NAME_COUNTRY, row[1]);
            return;
        }
}

void storePosix(const char *lang, const char *country)
{
    copyName(detLanguage, sizeof detLanguage, lang);
    copyName(detCountry, sizeof detCountry, country);
    if (*detCountry)
        snprintf(posixLocale, sizeof posixLocale, "%s_%s", detLanguage, detCountry);
    else
        copyName(posixLocale, sizeof posixLocale, detLanguage);
}

/* The row of a POSIX name, else of the language; LANG_UNKNOWN. */
int languageIndex(const char *key, const char *lang)
{
    int index = qmoLangFromPosixLocale(key);
    return index != LANG_UNKNOWN ? index : qmoLangFromISO639Code(lang);
}

/* No language found: English. */
void fallBackToEnglish()
{
    setEnglish(systemLocale);
    storePosix("en", "US");
}

/* The language setting S names the locale. */
int detectFromSetting(const char *setting)
{
    int index = LANG_UNKNOWN;
    if (strlen(setting) >= NAME_LOCALE) {
        /* No locale name is that long: neither the runtime nor ICU knows it. */
        notes.osRejected = true;
        fallBackToEnglish();
        return index;
    }
    bool isC = strcmp(setting, "C") == 0 || strcmp(setting, "POSIX") == 0;
    if (isC) {
        copyName(detLocale, sizeof detLocale, "C");
        setEnglish(systemLocale);
    } else if (!crtSetLocale(setting, systemLocale)) {
        notes.osRejected = true;
        copyName(systemLocale, sizeof systemLocale, setting);
    }
    UErrorCode st = U_ZERO_ERROR;
    u_init(&st);
    if (U_FAILURE(st)) {
        fallBackToEnglish();
        index = 1;
    } else {
        if (!isC)
            copyName(detLocale, sizeof detLocale, setting);
        const char *icuName = isCLocale(systemLocale) ? "en_US_POSIX" : systemLocale;
        char lang[64], code[NAME_LANG];
        icuLanguage(icuName, lang);
        if (!findLanguage(lang, code)) {
            fallBackToEnglish();
        } else {
            notes.icuKnows = true;
            char country[NAME_COUNTRY];
            findCountry(icuName, code, country);
            storePosix(code, country);
            index = languageIndex(posixLocale, detLanguage);
            if (notes.osRejected) {
                /* ICU has no runtime locale to follow here, so it needs no restart. */
                if (index != LANG_UNKNOWN && crtSetLocale(qmoLangRecord(index)->crtLocale, systemLocale))
                    notes.osRejected = false;
                else
                    setEnglish(systemLocale);
            }
        }
    }
    st = U_ZERO_ERROR;
    uloc_setDefault(posixLocale, &st);
    return index;
}

/* No setting: ICU's default locale (from the environment) names it. */
int detectFromIcuDefault()
{
    UErrorCode st = U_ZERO_ERROR;
    u_init(&st);
    const char *def = "en_US";
    char key[2 * 64 + 2];
    if (U_SUCCESS(st)) {
        def = uloc_getDefault();
        if (strcmp(def, "en_US_POSIX") == 0) /* the C locale */
            def = "en_US";
        char lang[64], country[64];
        icuLanguage(def, lang);
        icuCountry(def, country);
        copyName(detLanguage, sizeof detLanguage, lang);
        copyName(detCountry, sizeof detCountry, country);
        copyName(posixLocale, sizeof posixLocale, def);
        snprintf(key, sizeof key, "%s_%s", lang, country);
    } else {
        storePosix("en", "US");
        copyName(key, sizeof key, "en_US");
    }
    notes.icuKnows = true;
    int index = languageIndex(key, detLanguage);
    const char *runtime = nullptr;
    if (index != LANG_UNKNOWN) {
        runtime = qmoLangRecord(index)->crtLocale;
    } else if (const RuntimeLocale *r = runtimeByPosix(def)) {
        runtime = r->runtime;
    }
    if (runtime && crtSetLocale(runtime, systemLocale)) {
        copyName(detLocale, sizeof detLocale, runtime);
    } else {
        copyName(detLocale, sizeof detLocale, "C");
        setEnglish(systemLocale);
    }
    return index;
}

/* ---- the OS code page ---- */

/* The ICU converter name of the code set: UTF-8 for UTF-8 and ASCII, the
** code set's own name when ICU knows it, else ISO-8859-1. */
void nameOsConverter()
{
    const platCodeSet *cs = platCodeSetCurrent();
    const char *name = "UTF-8";
    if (!cs->utf8) {
        UErrorCode st = U_ZERO_ERROR;
        qmoConverterOwner probe(ucnv_open(cs->name, &st));
        name = U_SUCCESS(st) && strlen(cs->name) < NAME_CONVERTER ? cs->name : "ISO-8859-1";
    }
    copyName(osConverterName, sizeof osConverterName, name);
}

/* Row 0 as the static table has it, with the OS converter name; idle
** objects a previous set-up left in it go. */
void resetRow0()
{
    qmoEncodingInfo *row0 = qmoEncodingRow(ENCODING_ROW_OS);
    if (row0->converter)
        ucnv_close(row0->converter);
    if (row0->roundTripSet)
        uset_close(row0->roundTripSet);
    *row0 = qmoEncodingInfo{};
    row0->converterName = osConverterName;
}

bool namesMatch(const char *a, const char *b) { return a && b && ucnv_compareNames(a, b) == 0; }

/* Steps on the converter of row 0: is the legacy encoding the OS code page,
** is the OS code page UTF-8. */
void legacyEncodingTest(qmoLangInfo *cur, int index)
{
    qmoI18nState &s = qmoI18n();
    UErrorCode st = U_ZERO_ERROR;
    qmoConvLease lease(ENCODING_ROW_OS, &st); /* given back after row 0 has its final form */
    UConverter *cnv = lease.get();
    if (!cnv)
        return;
    qmoEncodingInfo *row0 = qmoEncodingRow(ENCODING_ROW_OS);
    const qmoEncodingInfo *euc = qmoEncodingRow(cur->eucEncoding);
    st = U_ZERO_ERROR;
    const char *name = ucnv_getName(cnv, &st);
    bool legacyIsOs = false;
    if (U_SUCCESS(st)) {
        int n = ucnv_countAliases(name, &st);
        bool known = index != LANG_UNKNOWN && euc;
        for (int i = -1; i < n && U_SUCCESS(st); i++) {
            const char *alias = i < 0 ? name : ucnv_getAlias(name, (uint16_t)i, &st);
            if (U_FAILURE(st))
                break;
            if (known && (namesMatch(euc->converterName, alias) || namesMatch(euc->alias, alias)))
                legacyIsOs = true;
            if (namesMatch(alias, "UTF8"))
                s.osIsUtf8 = 1;
        }
    }
    if (legacyIsOs) {
        /* Row 0 becomes the legacy row, but keeps its own cache slot: one
        ** idle converter must never sit in two rows. */
        UConverter *slot = row0->converter;
        USet *set = row0->roundTripSet;
        *row0 = *euc;
        row0->converter = slot;
        row0->roundTripSet = set;
        cur->compatFlag |= 1;
        if (euc->alias)
            ucnv_close(lease.release());
    } else {
        ucnv_setFallback(cnv, true);
        row0->fallback = 1;
    }
}

/* ---- the compatibility tables ---- */

/* A table under construction: both arrays hold the same entries at the same
** positions until they are sorted. */
struct CharBuild {
    CharMapEntry *w = nullptr, *b = nullptr;
    int32_t n = 0, cap = 0;
};

struct UniBuild {
    UniMapEntry *w = nullptr, *c = nullptr;
    int32_t n = 0, cap = 0;
};

template <class T> T *zeroed(int32_t count)
{
    size_t size = (size_t)count * sizeof(T);
    T *p = (T *)qmoAlloc(size);
    if (p)
        memset(p, 0, size);
    return p;
}

/* Both arrays of a table, or neither (cap 0). */
template <class E> int32_t allocPair(E *&first, E *&second, int32_t cap)
{
    first = zeroed<E>(cap);
    second = zeroed<E>(cap);
    return first && second ? cap : 0;
}

bool allocChar(CharBuild &t, int32_t cap)
{
    t.cap = allocPair(t.w, t.b, cap);
    return t.cap != 0;
}

bool allocUni(UniBuild &t, int32_t cap)
{
    t.cap = allocPair(t.w, t.c, cap);
    return t.cap != 0;
}

int appendChar(CharBuild &t, char16_t wc, const char *bytes, int len)
{
    if (t.n >= t.cap)
        return -1;
    CharMapEntry e{};
    e.wc = wc;
    memcpy(e.bytes, bytes, (size_t)len);
    t.w[t.n] = t.b[t.n] = e;
    return t.n++;
}

int appendUni(UniBuild &t, char16_t wcByWide, char16_t wc, int32_t cp)
{
    if (t.n >= t.cap)
        return -1;
    t.w[t.n] = {wcByWide, cp};
    t.c[t.n] = {wc, cp};
    return t.n++;
}

template <class T> T *shrink(T *p, int32_t count)
{
    T *q = p ? (T *)qmoReAlloc(p, (size_t)count * sizeof(T)) : nullptr;
    return q ? q : p;
}

/* Sorts each array of a built table by its own key and, when asked, gives
** back the unused room. */
template <class E>
void sortPair(E *&first, E *&second, int32_t n, int (*byFirst)(const void *, const void *),
              int (*bySecond)(const void *, const void *), bool shrinkArrays)
{
    if (n > 0) {
        qsort(first, (size_t)n, sizeof(E), byFirst);
        qsort(second, (size_t)n, sizeof(E), bySecond);
    }
    if (shrinkArrays) {
        first = shrink(first, n);
        second = shrink(second, n);
    }
}

void finishChar(CharBuild &t, qmoCharMap &out, bool shrinkArrays)
{
    sortPair(t.w, t.b, t.n, qmoCharMapCompareWide, qmoCharMapCompareBytes, shrinkArrays);
    out.byWide = t.w;
    out.byBytes = t.b;
    out.count = t.n;
}

void finishUni(UniBuild &t, qmoUniMap &out, bool shrinkArrays)
{
    sortPair(t.w, t.c, t.n, qmoUniMapCompareWide, qmoUniMapCompareCode, shrinkArrays);
    out.byWide = t.w;
    out.byCode = t.c;
    out.count = t.n;
}

/* Releases the tables of an earlier set-up; eucCharMap may share osCharMap's arrays. */
void freeTables()
{
    qmoI18nState &s = qmoI18n();
    if (s.eucCharMap.byWide != s.osCharMap.byWide) {
        qmoFree(s.eucCharMap.byWide);
        qmoFree(s.eucCharMap.byBytes);
    }
    qmoFree(s.osCharMap.byWide);
    qmoFree(s.osCharMap.byBytes);
    qmoFree(s.uniCharMap.byWide);
    qmoFree(s.uniCharMap.byCode);
    s.osCharMap = {};
    s.eucCharMap = {};
    s.uniCharMap = {};
}

/* Calls fn(code point) for every BMP code point of the set, in ascending order. */
template <class Fn> void forEachBmp(const USet *set, Fn fn)
{
    int32_t items = uset_getItemCount(set);
    for (int32_t i = 0; i < items; i++) {
        UChar32 start, end;
        UErrorCode st = U_ZERO_ERROR;
        if (uset_getItem(set, i, &start, &end, nullptr, 0, &st) != 0 || U_FAILURE(st))
            continue; /* a string, not a range */
        for (UChar32 c = start; c <= end && c < 0x10000; c++)
            fn(c);
    }
}

/* Every code point of the set, in ascending order. */
template <class Fn> void forEachCodePoint(const USet *set, Fn fn)
{
    int32_t items = uset_getItemCount(set);
    for (int32_t i = 0; i < items; i++) {
        UChar32 start, end;
        UErrorCode st = U_ZERO_ERROR;
        if (uset_getItem(set, i, &start, &end, nullptr, 0, &st) != 0 || U_FAILURE(st))
            continue;
        for (UChar32 c = start; c <= end; c++)
            fn(c);
    }
}

/* The bytes of one code point, at most 8; 0 on an ICU error. */
int encodeOne(UConverter *cnv, UChar32 c, char out[8])
{
    UChar units[2];
    int32_t n = 0;
    UBool bad = false;
    U16_APPEND(units, n, 2, c, bad);
    if (bad)
        return 0;
    UErrorCode st = U_ZERO_ERROR;
    int32_t len = ucnv_fromUChars(cnv, out, 8, units, n, &st);
    return U_FAILURE(st) || len <= 0 || len > 8 ? 0 : len;
}

/* The runtime's wide character for exactly these bytes. */
bool decodeExact(const char *bytes, int len, char16_t *wc) { return platMbtowc(wc, bytes, (size_t)len) == len; }

USet *roundTripSet(UConverter *cnv)
{
    USet *set = uset_openEmpty();
    UErrorCode st = U_ZERO_ERROR;
    if (set)
        ucnv_getUnicodeSet(cnv, set, UCNV_ROUNDTRIP_SET, &st);
    if (set && U_FAILURE(st))
        uset_clear(set);
    return set;
}

/* Positions, in a table being built, of the entries the florin and euro
** fix-ups adjust; -1 where the character set gave none. */
struct Marks {
    int florin = -1; /* the byte A4 (single-byte OS code pages) */
    int mbEuro = -1; /* the euro byte */
    int wcEuro = -1; /* the runtime's wide euro */
    int ucEuro = -1; /* U+20AC */
};

/* The entry of one byte: `found` when the character set gave it, else a new
** entry mapping it to wc, with a Unicode entry to match (none when the
** Unicode table was not allocated). */
int byteEntry(CharBuild &t, UniBuild &uni, int found, unsigned char byte, char16_t wc)
{
    if (found >= 0)
        return found;
    const char b = (char)byte;
    int at = appendChar(t, wc, &b, 1);
    appendUni(uni, wc, wc, 0);
    return at;
}

/* A single-byte code page always has an entry for A4, the florin sign's
** place; -1 for a multibyte one. */
int florinEntry(CharBuild &t, UniBuild &uni, const Marks &m, bool single)
{
    return single ? byteEntry(t, uni, m.florin, 0xA4, qmoI18n().wcA4) : m.florin;
}

/* ---- the OS table ---- */

/* The OS code page's euro byte, when the native encoding has one. */
bool setOsEuroByte(const qmoLangInfo *cur)
{
    qmoI18nState &s = qmoI18n();
    qmoEncodingInfo *native = qmoEncodingRow(cur->nativeEncoding);
    if (!native || !native->euroByte)
        return false;
    char b[PLAT_MB_MAX];
    s.osEuroByte = platWctomb(b, 0x20AC) == 1 ? (unsigned char)b[0] : 0x80;
    qmoEncodingRow(ENCODING_ROW_OS)->euroByte = native->euroByte = s.osEuroByte;
    return true;
}

/* One entry for each round-trip character the runtime decodes back from
** the same bytes. */
Marks collectOsEntries(UConverter *cnv, const USet *set, bool single, bool nativeEuro, CharBuild &os, UniBuild &uni)
{
    Marks m;
    if (!set)
        return m;
    const unsigned char euroByte = qmoI18n().osEuroByte;
    forEachCodePoint(set, [&](UChar32 c) {
        char bytes[8];
        int len = encodeOne(cnv, c, bytes);
        if (len == 0)
            return;
        char16_t w;
        if (!decodeExact(bytes, len, &w)) {
            notes.mismatches++;
            return;
        }
        if (len > 4)
            return;
        int at = appendChar(os, w, bytes, len);
        if (at < 0)
            return;
        appendUni(uni, w, w, c);
        if (single && len == 1 && (unsigned char)bytes[0] == 0xA4)
            m.florin = at;
        if (nativeEuro && len == 1 && (unsigned char)bytes[0] == euroByte)
            m.mbEuro = at;
        if (nativeEuro && w == 0x20AC)
            m.wcEuro = at;
        if (c == 0x20AC)
            m.ucEuro = at;
    });
    return m;
}

/* The euro byte reads as the euro; the wide euro writes as it unless the
** runtime has the euro elsewhere. The entry the wide euro writes through,
** or -1; wcEuroAfter says whether the runtime knew the euro after all. */
int fixOsEuro(CharBuild &os, UniBuild &uni, const Marks &m, bool &wcEuroAfter)
{
    int euro = byteEntry(os, uni, m.mbEuro, qmoI18n().osEuroByte, 0);
    if (euro < 0)
        return -1;
    os.b[euro].wc = 0x20AC;
    if (m.wcEuro < 0) {
        os.w[euro].wc = 0x20AC;
        wcEuroAfter = m.mbEuro >= 0;
        return euro;
    }
    if (m.wcEuro != euro)
        os.w[euro].wc = 0;
    return m.wcEuro;
}

/* The Unicode table's florin and euro entries. */
void fixOsUnicode(UniBuild &uni, const Marks &m, int florin, int euro, bool wcEuroAfter)
{
    if (florin >= 0) {
        uni.w[florin].cp = 0x20AC;
        if (m.florin >= 0) {
            uni.c[florin].cp = 0xA4;
        } else {
            const char16_t wcA4 = qmoI18n().wcA4;
            uni.c[florin].cp = 0;
            uni.w[florin].wc = uni.c[florin].wc = wcA4;
        }
    }
    if (euro >= 0) {
        uni.w[euro].cp = 0x20AC;
        uni.c[euro].cp = m.ucEuro >= 0 && m.ucEuro != euro ? 0 : 0x20AC;
        if (!wcEuroAfter)
            uni.w[euro].wc = uni.c[euro].wc = 0x20AC;
    }
}

/* The OS byte table (and the Unicode table when the legacy encoding is the
** OS code page); the OS code page is not UTF-8. */
void buildOsTable(const qmoLangInfo *cur)
{
    qmoI18nState &s = qmoI18n();
    bool nativeEuro = setOsEuroByte(cur);
    UErrorCode st = U_ZERO_ERROR;
    qmoConvLease cnv(ENCODING_ROW_OS, &st);
    if (!cnv) {
        s.osIsMultibyte = 0;
        return;
    }
    s.osIsMultibyte = ucnv_getMaxCharSize(cnv.get()) > 1;
    bool single = !s.osIsMultibyte;
    if (single) {
        char16_t w;
        s.wcA4 = decodeExact("\xA4", 1, &w) ? w : 0xA4;
    }
    qmoUSetOwner set(roundTripSet(cnv.get()));
    int32_t cap = (set ? uset_size(set.get()) : 0) + 2;
    CharBuild os;
    UniBuild uni; /* left without room, so it takes no entries, unless wanted */
    allocChar(os, cap);
    bool withUni = (cur->compatFlag & 0xFF) && cur->nativeEncoding == cur->eucEncoding;
    if (withUni)
        allocUni(uni, cap);

    Marks m = collectOsEntries(cnv.get(), set.get(), single, nativeEuro, os, uni);
    int florin = florinEntry(os, uni, m, single);
    bool wcEuroAfter = m.wcEuro >= 0;
    int euro = nativeEuro ? fixOsEuro(os, uni, m, wcEuroAfter) : -1;
    notes.florin = m.florin >= 0;
    notes.ucEuro = m.ucEuro >= 0;
    notes.mbEuro = m.mbEuro >= 0;
    notes.wcEuro = wcEuroAfter;
    if (withUni && uni.cap) {
        fixOsUnicode(uni, m, florin, euro, wcEuroAfter);
        finishUni(uni, s.uniCharMap, false);
    }
    finishChar(os, s.osCharMap, false);
}

/* ---- the legacy tables ---- */

/* The OS bytes of E's bytes, decoded by the runtime; false when either fails. */
bool legacyToWide(UConverter *o, UConverter *e, const char *bytes, int len, bool reset, char16_t *w)
{
    char out[4];
    char *target = out;
    const char *source = bytes;
    UChar pivot[8];
    UChar *pivotSource = pivot, *pivotTarget = pivot;
    UErrorCode st = U_ZERO_ERROR;
    ucnv_convertEx(o, e, &target, out + sizeof out, &source, bytes + len, pivot, &pivotSource, &pivotTarget, pivot + 8,
                   reset, true, &st);
    if (U_FAILURE(st) || target == out)
        return false;
    return decodeExact(out, (int)(target - out), w);
}

/* One entry for each BMP character of the legacy encoding (set a), read
** through the OS code page (set b holds the OS code page's others). */
Marks collectLegacyEntries(UConverter *e, UConverter *o, const USet *a, const USet *b, bool single, CharBuild &euc,
                           UniBuild &uni)
{
    Marks m;
    if (!a)
        return m;
    bool failed = true; /* reset before the first conversion */
    forEachBmp(a, [&](UChar32 c) {
        char bytes[8];
        int len = encodeOne(e, c, bytes);
        if (len == 0 || len > 4)
            return;
        char16_t w = (char16_t)c;
        if (c >= 0x80) {
            bool ok = legacyToWide(o, e, bytes, len, failed, &w);
            failed = !ok;
            if (!ok)
                w = (char16_t)c;
        }
        bool oneWay = false;
        if (w != c) {
            notes.fallbackWide++;
            oneWay = uset_contains(a, w) || (b && uset_contains(b, w));
        }
        int at = appendChar(euc, w, bytes, len);
        if (at < 0)
            return;
        appendUni(uni, oneWay ? 0 : w, w, c);
        if (single && len == 1 && (unsigned char)bytes[0] == 0xA4)
            m.florin = at;
        if (len == 1 && (unsigned char)bytes[0] == 0x80)
            m.mbEuro = at;
        if (c == 0x20AC)
            m.ucEuro = at;
    });
    return m;
}

/* The byte 80 reads as the euro; where U+20AC has bytes of its own, those
** write it. */
void fixLegacyEuro(CharBuild &euc, UniBuild &uni, const Marks &m)
{
    int euro = byteEntry(euc, uni, m.mbEuro, 0x80, 0);
    if (euro < 0)
        return;
    euc.b[euro].wc = 0x20AC;
    if (m.ucEuro < 0) {
        euc.w[euro].wc = 0x20AC;
        if (euro < uni.n) {
            uni.w[euro] = {0x20AC, 0x20AC};
            uni.c[euro] = {0x20AC, 0x20AC};
        }
    } else if (m.ucEuro != euro) {
        if (m.ucEuro < uni.n)
            uni.c[m.ucEuro].wc = 0x20AC;
        euc.w[euro].wc = 0;
        if (euro < uni.n) {
            uni.w[euro].wc = 0;
            uni.c[euro].cp = 0;
        }
    }
}

/* Unicode entries for the OS code page's characters outside the legacy
** encoding (set b). */
void addOsOnlyEntries(UConverter *o, const USet *b, UniBuild &uni)
{
    if (!b)
        return;
    forEachBmp(b, [&](UChar32 c) {
        char bytes[8];
        int len = encodeOne(o, c, bytes);
        char16_t w;
        if (len == 0 || !decodeExact(bytes, len, &w))
            return;
        if (appendUni(uni, w, w, c) >= 0)
            notes.extraWide++;
    });
}

/* The legacy byte table and the Unicode table from the EUC encoding's and
** the OS code page's converters; false when either converter cannot be had. */
bool buildLegacyFromConverters()
{
    UErrorCode st = U_ZERO_ERROR;
    qmoConvLease e(ENCODING_EUC, &st);
    if (!e)
        return false;
    st = U_ZERO_ERROR;
    qmoConvLease o(ENCODING_ROW_OS, &st);
    if (!o)
        return false;

    qmoI18nState &s = qmoI18n();
    notes.florin = notes.mbEuro = notes.wcEuro = notes.ucEuro = false;
    bool single = !s.osIsMultibyte;
    qmoUSetOwner a(roundTripSet(e.get())), b(roundTripSet(o.get()));
    int32_t sizeA = a ? uset_size(a.get()) : 0, sizeB = b ? uset_size(b.get()) : 0;
    if (a && b)
        uset_removeAll(b.get(), a.get());
    /* Room for every character of both, the florin and the euro entry. */
    CharBuild euc;
    UniBuild uni;
    allocChar(euc, sizeA + sizeB + 2);
    allocUni(uni, sizeA + sizeB + 2);

    Marks m = collectLegacyEntries(e.get(), o.get(), a.get(), b.get(), single, euc, uni);
    int florin = florinEntry(euc, uni, m, single);
    fixLegacyEuro(euc, uni, m);
    notes.florin = m.florin >= 0;
    notes.mbEuro = m.mbEuro >= 0;
    notes.ucEuro = m.ucEuro >= 0;
    finishChar(euc, s.eucCharMap, true);
    if (florin >= 0 && florin < uni.n) {
        uni.w[florin].cp = 0x20AC;
        uni.c[florin].cp = m.florin >= 0 ? 0xA4 : 0;
    }
    addOsOnlyEntries(o.get(), b.get(), uni);
    finishUni(uni, s.uniCharMap, true);
    return true;
}

/* The legacy tables; they are the OS table when the legacy encoding is the
** OS code page or its converters cannot be had. */
void buildLegacyTables(const qmoLangInfo *cur)
{
    bool shared = (cur->compatFlag & 0xFF) && cur->nativeEncoding == cur->eucEncoding;
    if (shared || !buildLegacyFromConverters()) {
        qmoI18nState &s = qmoI18n();
        s.eucCharMap = s.osCharMap;
    }
}

/* ---- the status print ---- */

const char *truth(bool b) { return b ? "TRUE" : "FALSE"; }

void printStatus(const qmoLangInfo *cur, const char *vyrLang)
{
    const qmoI18nState &s = qmoI18n();
    qmo_printf("running mode = %s\n", qmoUnicodeIsEnabled() ? "Unicode" : "Legacy");
    qmo_printf("env LANG = %s", notes.oldLangSet ? notes.oldLang : "(not set)");
    if (notes.langRewritten) {
        const char *now = getenv("LANG");
        qmo_printf(" --> %s", now ? now : "");
    }
    qmo_printf("\nenv VYR_LANG = %s\n", vyrLang ? vyrLang : "(not set)");
    if (cur->index > 0)
        qmo_printf("language = %s (supported by QVL)", cur->name);
    else if (notes.osRejected)
        qmo_printf("language = invalid (neither OS nor ICU aware of it)");
    else if (notes.icuKnows)
        qmo_printf("language = generic (not supported officially)");
    else
        qmo_printf("language = unknown (but OS is aware of the language)");
    qmo_printf("%s\n", s.osIsMultibyte ? ", multibyte" : "");
    qmo_printf("native encoding = %s\n", qmoEncodingRow(ENCODING_ROW_OS)->converterName);
    const char *nativeName = qmoLangNativeEncodingName(LANG_CURRENT);
    qmo_printf("is compatible to QVL-assumed native (%s) = %s\n", nativeName ? nativeName : "",
               truth(cur->compatFlag & 0xFF));
    const char *eucName = qmoLangEucEncodingName(LANG_CURRENT);
    qmo_printf("legacy QVL encoding = %s\n", eucName ? eucName : "");
    if (!s.osIsUtf8) {
        qmo_printf("ICU-to-OS compatible charset size = %d (%d)\n", (int)s.osCharMap.count, 1 - notes.mismatches);
        qmo_printf("==> has Florin = %s\n", truth(notes.florin));
        qmo_printf("==> has mbEuro = %s\n", truth(notes.mbEuro));
        qmo_printf("==> has wcEuro = %s\n", truth(notes.wcEuro));
        qmo_printf("==> has ucEuro = %s\n", truth(notes.ucEuro));
    }
    qmo_printf("detected locale = %s\n", detLocale);
    qmo_printf("system supplied name for locale = %s\n", systemLocale);
    qmo_printf("POSIX name for locale = %s\n", posixLocale);
    qmo_printf("is Unicode locale = %s\n", truth(s.osIsUtf8));
    if (s.alwaysFallback)
        qmo_printf("fallback conversion = %s%s\n", "TRUE", " (always)");
    else if (qmoEncodingRow(ENCODING_ROW_OS)->fallback)
        qmo_printf("fallback conversion = %s%s\n", "TRUE", " (on-demand)");
    else
        qmo_printf("fallback conversion = %s%s\n", "FALSE", "");
    qmo_printf("fallback wide chars = %d\n", notes.fallbackWide);
    qmo_printf("extra wide chars = %d\n", notes.extraWide);
}

/* ---- the "rtlcore" listener ---- */

size_t u8mbclenSlot(const char *s) { return (size_t)qmo_u8mbclen(s); /* never negative */ }

void fillOps(qmoDispatchOps &ops)
{
    ops.qmo_iswalpha = qmo_u16isalpha;
    ops.qmo_iswupper = qmo_u16isupper;
    ops.qmo_iswlower = qmo_u16islower;
    ops.qmo_iswdigit = qmo_u16isdigit;
    ops.qmo_iswxdigit = qmo_u16isxdigit;
    ops.qmo_iswspace = qmo_u16isspace;
    ops.qmo_iswpunct = qmo_u16ispunct;
    ops.qmo_iswalnum = qmo_u16isalnum;
    ops.qmo_iswprint = qmo_u16isprint;
    ops.qmo_iswgraph = qmo_u16isgraph;
    ops.qmo_iswcntrl = qmo_u16iscntrl;
    ops.qmo_iswascii = qmo_u16isascii;
    ops.qmo_towupper = qmo_u16toupper;
    ops.qmo_towlower = qmo_u16tolower;
    ops.qmo_iswctype = qmo_u16isctype;
    ops.qmo_towctrans = qmo_u16toctrans;
    ops.qmo_wcscoll = qmo_u16scoll;
    ops.qmo_wcscasecmp = qmo_u16scasecmp;
    ops.qmo_wcsncasecmp = qmo_u16sncasecmp;

    ops.qmo_strcoll = qmo_u8scoll;
    ops.qmo_strncoll = qmo_u8sncoll;
    ops.qmo_strcasecoll = qmo_u8scasecoll;
    ops.qmo_strncasecoll = qmo_u8sncasecoll;
    ops.qmo_strcasecmp = qmo_u8scasecmp;
    ops.qmo_strncasecmp = qmo_u8sncasecmp;
    ops.qmo_strlwr = platStrlwr;
    ops.qmo_strupr = platStrupr;
    ops.qmo_mktemp = rtl_mktemp;

    ops.qmo_mblen = qmo_u8clen;
    ops.qmo_mbtowc = qmo_u8tou16;
    ops.qmo_wctomb = qmo_u16tou8;
    ops.qmo_mbstowcs = qmo_u8stou16s;
    ops.qmo_wcstombs = qmo_u16stou8s;
    ops.qmo_mbclen = u8mbclenSlot;
    ops.qmo_mbscspn = qmo_u8scspn;
    ops.qmo_mbsspn = qmo_u8sspn;
    ops.qmo_mbsstr = qmo_u8sstr;

    /* Legacy mode converts on the OS code page; when that is UTF-8 the
    ** UTF-8 functions are its converters (there is no byte table then). */
    /* The four string converters of one direction pair: UTF-8 or the OS code page. */
    struct Converters {
        decltype(ops.qmoStrWideToMultibyte) toBytes;
        decltype(ops.qmoStrWideToMultibyteAlloc) toBytesAlloc;
        decltype(ops.qmoStrMultibyteToWide) toWide;
        decltype(ops.qmoStrMultibyteToWideAlloc) toWideAlloc;
    };
    static const Converters utf8 = {qmoStrUtf16ToUtf8, qmoStrUtf16ToUtf8Alloc, qmoStrUtf8ToUtf16,
                                    qmoStrUtf8ToUtf16Alloc};
    static const Converters codePage = {qmoStrWideToCodePage, qmoStrWideToCodePageAlloc, qmoStrCodePageToWide,
                                        qmoStrCodePageToWideAlloc};
    const Converters &multibyte = qmoUnicodeIsEnabled() || qmoI18n().osIsUtf8 ? utf8 : codePage;
    ops.qmoStrWideToMultibyte = multibyte.toBytes;
    ops.qmoStrWideToMultibyteAlloc = multibyte.toBytesAlloc;
    ops.qmoStrMultibyteToWide = multibyte.toWide;
    ops.qmoStrMultibyteToWideAlloc = multibyte.toWideAlloc;
    const Converters &native = qmoI18n().osIsUtf8 ? utf8 : codePage;
    ops.qmoStrWideToNative = native.toBytes;
    ops.qmoStrWideToNativeAlloc = native.toBytesAlloc;
    ops.qmoStrNativeToWide = native.toWide;
    ops.qmoStrNativeToWideAlloc = native.toWideAlloc;
    ops.rtl_mbstowcs = qmoI18n().osIsUtf8 ? qmo_u8stou16s : qmo_mbstowcs_codepage;
    ops.rtl_wcstombs = qmoI18n().osIsUtf8 ? qmo_u16stou8s : qmo_wcstombs_codepage;

    /* Narrow names, processes, the environment, streams, the restartable
    ** multibyte functions and the right-to-left test: the UTF-8 layer, in
    ** either running mode. */
    qmoUtf8LayerFillOps(&ops);
    if (qmoLangCurrentRecord()->index == 11) /* hebrew */
        ops.rtl_iswrtol = qmoU8_iswrtol;
}

void rtlcoreListener(const char *, void *, void *extra, void *)
{
    const qmoRtlCoreInfo *info = static_cast<const qmoRtlCoreInfo *>(extra);
    if (!info || !info->installBase)
        return;
    qmoDispatchOps ops{};
    fillOps(ops);
    info->installBase(&ops);
    coreStreamTable = info->streamTable;
    coreDefaultStream = info->defaultStreamOps;
    /* Without a table the record points at the default record itself. */
    if (coreStreamTable && coreDefaultStream && coreStreamTable != coreDefaultStream) {
        FILE *streams[] = {info->stdinStream, info->stdoutStream, info->stderrStream};
        for (FILE *f : streams) {
            int fd = f ? fileno(f) : -1;
            if (fd >= 0 && fd <= QMO_STREAM_FD_MAX)
                coreStreamTable[fd] = *coreDefaultStream;
        }
    }
    coreRecord = info;
}

/* ---- set-up and clean-up bodies ---- */

QmoErrorT setupBody()
{
    qmoRtlCoreSetup();
    qmoLangTablesFill();

    qmoI18nState &s = qmoI18n();
    freeTables();
    s.osIsUtf8 = s.osIsMultibyte = 0;
    s.osEuroByte = 0x80;
    s.wcA4 = 0xA4;
    notes = SetupNotes{};
    detLanguage[0] = detCountry[0] = detLocale[0] = systemLocale[0] = posixLocale[0] = 0;

    /* The language setting: VYR_LANG, which then also becomes LANG, else LANG. */
    const char *lang = getenv("LANG");
    const char *vyrLang = getenv("VYR_LANG");
    notes.oldLangSet = lang != nullptr;
    notes.oldLang = lang ? strdup(lang) : nullptr;
    const char *setting = vyrLang ? vyrLang : lang;
    if (vyrLang && (!lang || strcmp(lang, vyrLang) != 0)) {
        setenv("LANG", vyrLang, 1);
        notes.langRewritten = true;
    }
    int index = setting ? detectFromSetting(setting) : detectFromIcuDefault();

    /* The current language. */
    qmoLangInfo *cur = qmoLangCurrentRecord();
    if (cur->caseMap)
        ucasemap_close(cur->caseMap);
    if (index != LANG_UNKNOWN) {
        *cur = *qmoLangRecord(index);
    } else {
        *cur = qmoLangInfo{};
        cur->index = LANG_UNKNOWN;
        cur->name = "usascii";
        cur->iso639 = detLanguage;
        cur->vyrLang = 0;
        cur->crtLocale = detLocale;
        cur->compatFlag = 1;
    }
    cur->posixLocale = posixLocale;
    cur->caseMap = nullptr;

    s.alwaysFallback = getenv("QMO_UNICODE_ALWAYS_USE_FALLBACK") != nullptr;

    nameOsConverter();
    resetRow0();

    if (!s.converterCacheMutex)
        s.converterCacheMutex = new qmoThrMutex();
    if (!s.i18nTlsKey)
        s.i18nTlsKey = new qmoTlsKey();

    legacyEncodingTest(cur, index);
    if (!s.osIsUtf8) {
        buildOsTable(cur);
        buildLegacyTables(cur);
    } else {
        s.osIsMultibyte = 1;
    }

    qmoEncodingInfo *row0 = qmoEncodingRow(ENCODING_ROW_OS);
    row0->isUnicode = s.osIsUtf8;
    row0->multibyte = s.osIsMultibyte;
    UErrorCode st = U_ZERO_ERROR;
    qmoCaseMapOwner caseMap(ucasemap_open(posixLocale, 0, &st));
    cur->caseMap = U_SUCCESS(st) ? caseMap.release() : nullptr;
    if (index == LANG_UNKNOWN)
        cur->index = s.osIsMultibyte ? LANG_GENERIC_MB : LANG_GENERIC;
    qmoCharClassesInit();

    if (getenv("QMO_UNICODE_PRINT_INIT_STATUS"))
        printStatus(cur, getenv("VYR_LANG"));

    free(notes.oldLang);
    notes.oldLang = nullptr;
    qmoDlmAddSetupNtfCb("rtlcore", rtlcoreListener, nullptr, nullptr, nullptr);
    /* glibc keeps no wide environment, so there is no UTF-8 copy of one to build. */
    return E_OK;
}

int cleanupBody()
{
    qmoI18nState &s = qmoI18n();
    if (coreRecord && coreRecord->restoreLegacy)
        coreRecord->restoreLegacy();
    coreRecord = nullptr;
    delete s.converterCacheMutex;
    s.converterCacheMutex = nullptr;
    if (s.i18nTlsKey) {
        if (void *value = qmoTlsKey_GetUserPtr(s.i18nTlsKey)) {
            qmoStrFree(value);
            qmoTlsKey_SetUserPtr(s.i18nTlsKey, nullptr);
        }
        delete s.i18nTlsKey;
        s.i18nTlsKey = nullptr;
    }
    /* ICU stays up: other users of the process's ICU and the converters
    ** kept in the encoding table still need it. */
    return qmoRtlCoreCleanup();
}

void cleanupAtExit() { qmoi18nCleanup(); }

void setupAtLoad() { qmoi18nSetup(); }

} // namespace

QMO_LOAD_ROW(qmoLoadRowCharsets, QMO_LOAD_CHARSETS, setupAtLoad, cleanupAtExit);

int qmoi18nSetRuntimeLocale(const char *name)
try {
    char sys[NAME_LOCALE];
    return name && crtSetLocale(name, sys) ? 1 : 0;
}
QMO_C_CATCH(qmoCrtZeroConv)

const char *qmoi18nRuntimeLocalePosix(const char *runtimeName)
{
    if (!runtimeName)
        return nullptr;
    for (const RuntimeLocale &r : runtimeLocales)
        if (asciiEqualNoCase(runtimeName, r.runtime))
            return r.posix;
    return nullptr;
}

QmoErrorT qmoi18nSetup(void)
try {
    if (qmoAoInc32(&refCount) == 1) {
        qmoAoSwap32(&setupStatus, E_IN_PROGRESS);
        QmoErrorT st = setupBody();
        qmoAoSwap32(&setupStatus, st);
        return st;
    }
    return qmoAoAdd32(&setupStatus, 0);
}
QMO_C_CATCH(qmoStatusConv)

QmoErrorT qmoi18nSetupAtLoad(void)
try {
    QmoErrorT st = qmoi18nSetup();
    atexit(cleanupAtExit);
    return st;
}
QMO_C_CATCH(qmoStatusConv)

int qmoi18nCleanup(void)
try {
    int32_t left = qmoAoDec32(&refCount);
    if (left > 0)
        return left;
    if (left < 0) { /* no set-up to undo: keep the count at 0 */
        qmoAoInc32(&refCount);
        return 0;
    }
    int result = cleanupBody();
    qmoAoSwap32(&setupStatus, E_NOT_INITIALIZED);
    return result;
}
QMO_C_CATCH(qmoCrtConv)

int qmoUnicodeIsEnabled(void)
try {
    return qmoRtlCoreUnicodeDisabled() ? 0 : 1;
}
QMO_C_CATCH(qmoCrtZeroConv)

void qmoUnicodeDisable(void)
try {
    if (qmoRtlCoreUnicodeDisabled())
        return;
    qmoInstallCrtConverters();
    if (coreRecord && coreRecord->restoreLegacy)
        coreRecord->restoreLegacy();
    else
        qmoDispatchRestoreLegacy();
    qmoRtlCoreSetUnicodeDisabled(true);
}
QMO_C_CATCH_VOID(qmoCrtConv)

void qmoUnicodeEnable(void)
try {
}
QMO_C_CATCH_VOID(qmoCrtConv)
