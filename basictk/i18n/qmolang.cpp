/*
** The language table, the encoding table and their lookups.
**
** Invariants: the 19 language rows never change; every lookup goes through
** the 20-entry lookup array (element 0 the current-language record); the
** sorted views hold the same 19 row pointers as the table, ordered with
** the runtime's qsort so bsearch can find a key; all of these are filled
** exactly once, before the first lookup reads them.
*/
#include "basictk/i18n/qmolang.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "basictk/rtlcore/qmortlcore.h"

static constexpr qmoLangInfo langTable[QMO_LANG_COUNT] = {
    {1, "usascii", "en", 0, "en_US", "english", 11, 11, 0, 0, nullptr},
    {2, "japanese", "ja", 1, "ja_JP", "japanese", 47, 50, 0, 0, nullptr},
    {3, "french", "fr", 2, "fr_FR", "french", 11, 11, 0, 0, nullptr},
    {4, "german", "de", 3, "de_DE", "german", 11, 11, 0, 0, nullptr},
    {5, "russian", "ru", 4, "ru_RU", "russian", 36, 36, 0, 0, nullptr},
    {6, "italian", "it", 5, "it_IT", "italian", 11, 11, 0, 0, nullptr},
    {7, "spanish", "es", 7, "es_ES", "spanish", 11, 11, 0, 0, nullptr},
    {8, "korean", "ko", 8, "ko_KR", "korean", 48, 48, 0, 0, nullptr},
    {9, "chinese_tw", "zh", 9, "zh_TW", "cht", 46, 46, 0, 0, nullptr},
    {10, "chinese_cn", "zh", 10, "zh_CN", "chs", 45, 45, 0, 0, nullptr},
    {11, "hebrew", "he", 12, "he_IL", "hebrew", 18, 18, 0, 0, nullptr},
    {12, "greek", "el", 13, "el_EL", "greek", 38, 38, 0, 0, nullptr},
    {13, "turkish", "tr", 14, "tr_TR", "turkish", 39, 39, 0, 0, nullptr},
    {14, "czech", "cs", 15, "cs_CZ", "czech", 35, 35, 0, 0, nullptr},
    {15, "polish", "pl", 16, "pl_PL", "polish", 35, 35, 0, 0, nullptr},
    {16, "hungarian", "hu", 17, "hu_HU", "hungarian", 35, 35, 0, 0, nullptr},
    {17, "slovenian", "sl", 18, "sl_SI", "slovenian", 35, 35, 0, 0, nullptr},
    {18, "portuguese", "pt", 19, "pt_PT", "portuguese", 11, 11, 0, 0, nullptr},
    {19, "slovak", "sk", 20, "sk_SK", "slovak", 35, 35, 0, 0, nullptr},
};

/* Product codes with no row: they carry the two generic languages. */
enum { VYR_LANG_GENERIC_MB = 6, VYR_LANG_GENERIC = 11 };

/* Before the set-up writes it, the current language is what the set-up's
** own fallback would choose, so early readers see a sound record. */
static constinit qmoLangInfo currentLang = langTable[0];

static const qmoLangInfo *langLookup[QMO_LANG_COUNT + 1];
static const char *langNames[QMO_LANG_COUNT + 1];
static const qmoLangInfo *byName[QMO_LANG_COUNT];
static const qmoLangInfo *byVyrLang[QMO_LANG_COUNT];
static const qmoLangInfo *byIso639[QMO_LANG_COUNT];
static const qmoLangInfo *byPosix[QMO_LANG_COUNT];

/* The named rows; every other id has no converter name and zero flags. */
struct NamedEncoding {
    EncodingT id;
    qmoEncodingInfo row;
};

#define ENC(id, name, uni, mb, st, euro)                                                                               \
    {                                                                                                                  \
        id,                                                                                                            \
        {                                                                                                              \
            name, nullptr, nullptr, nullptr, uni, mb, st, euro, 0                                                      \
        }                                                                                                              \
    }
#define SBCS(id, name) ENC(id, name, 0, 0, 0, 0x80)

static constexpr NamedEncoding namedEncodings[] = {
    ENC(1, "UTF8", 1, 1, 0, 0),
    ENC(2, "UTF-16LE", 1, 0, 0, 0),
    ENC(3, "UTF-16BE", 1, 0, 0, 0),
    ENC(4, "UTF-32LE", 1, 0, 0, 0),
    ENC(5, "UTF-32BE", 1, 0, 0, 0),
    SBCS(11, "ISO-8859-1"),
    SBCS(12, "ISO-8859-2"),
    SBCS(13, "ISO-8859-3"),
    SBCS(14, "ISO-8859-4"),
    SBCS(15, "ISO-8859-5"),
    SBCS(16, "ISO-8859-6"),
    SBCS(17, "ISO-8859-7"),
    SBCS(18, "ISO-8859-8"),
    SBCS(19, "ISO-8859-9"),
    SBCS(25, "ISO-8859-15"),
    SBCS(30, "CP874"),
    SBCS(35, "CP1250"),
    SBCS(36, "CP1251"),
    SBCS(37, "CP1252"),
    SBCS(38, "CP1253"),
    SBCS(39, "CP1254"),
    ENC(45, "GB2312", 0, 1, 0, 0x80),
    ENC(46, "BIG5", 0, 1, 0, 0x80),
    ENC(47, "SJIS", 0, 1, 0, 0),
    ENC(48, "EUC-KR", 0, 1, 0, 0x80),
    ENC(49, "EUC-JP", 0, 1, 0, 0x80),
    {50, {"IBM-954_P101-2007", "EUC-JP", nullptr, nullptr, 0, 1, 0, 0x80, 0}},
    ENC(51, "GBK", 0, 1, 0, 0),
    SBCS(55, "KOI-8R"),
    ENC(60, "ISO-2022-JP", 0, 1, 1, 0),
    ENC(61, "ISO-2022-JP-1", 0, 1, 1, 0),
    ENC(62, "ISO-2022-JP-2", 0, 1, 1, 0),
};

#undef SBCS
#undef ENC

struct EncodingTable {
    qmoEncodingInfo rows[QMO_ENCODING_COUNT];
};

static constexpr EncodingTable makeEncodingTable()
{
    EncodingTable t{};
    for (const NamedEncoding &e : namedEncodings)
        t.rows[e.id] = e.row;
    return t;
}

/* Constant-initialised, so it is complete before any static constructor. */
static constinit EncodingTable encodingTable = makeEncodingTable();

/* strcmp order over unsigned bytes; a null string orders first. */
static int compareText(const char *a, const char *b)
{
    if (!a || !b)
        return (a != nullptr) - (b != nullptr);
    return strcmp(a, b);
}

static const qmoLangInfo *rowAt(const void *p)
{
    return *static_cast<const qmoLangInfo *const *>(p);
}

static int sortByName(const void *a, const void *b)
{
    return compareText(rowAt(a)->name, rowAt(b)->name);
}

static int sortByIso639(const void *a, const void *b)
{
    return compareText(rowAt(a)->iso639, rowAt(b)->iso639);
}

static int sortByPosix(const void *a, const void *b)
{
    return compareText(rowAt(a)->posixLocale, rowAt(b)->posixLocale);
}

static int compareCode(int32_t a, int32_t b)
{
    return (a > b) - (a < b);
}

static int sortByVyrLang(const void *a, const void *b)
{
    return compareCode(rowAt(a)->vyrLang, rowAt(b)->vyrLang);
}

static int findName(const void *key, const void *e)
{
    return compareText(static_cast<const char *>(key), rowAt(e)->name);
}

static int findIso639(const void *key, const void *e)
{
    return compareText(static_cast<const char *>(key), rowAt(e)->iso639);
}

static int findPosix(const void *key, const void *e)
{
    return compareText(static_cast<const char *>(key), rowAt(e)->posixLocale);
}

static int findVyrLang(const void *key, const void *e)
{
    return compareCode(*static_cast<const int32_t *>(key), rowAt(e)->vyrLang);
}

static void fillOnce()
{
    langLookup[0] = &currentLang;
    for (int i = 0; i < QMO_LANG_COUNT; i++) {
        langLookup[i + 1] = &langTable[i];
        langNames[i] = langTable[i].name;
        byName[i] = byVyrLang[i] = byIso639[i] = byPosix[i] = &langTable[i];
    }
    langNames[QMO_LANG_COUNT] = nullptr;
    qsort(byName, QMO_LANG_COUNT, sizeof byName[0], sortByName);
    qsort(byVyrLang, QMO_LANG_COUNT, sizeof byVyrLang[0], sortByVyrLang);
    qsort(byIso639, QMO_LANG_COUNT, sizeof byIso639[0], sortByIso639);
    qsort(byPosix, QMO_LANG_COUNT, sizeof byPosix[0], sortByPosix);
}

void qmoLangTablesFill()
{
    static std::once_flag filled;
    std::call_once(filled, fillOnce);
}

const qmoLangInfo *qmoLangRecord(int index)
{
    qmoLangTablesFill();
    return static_cast<unsigned>(index) <= QMO_LANG_COUNT ? langLookup[index] : nullptr;
}

qmoLangInfo *qmoLangCurrentRecord()
{
    return &currentLang;
}

qmoEncodingInfo *qmoEncodingRow(EncodingT encoding)
{
    return static_cast<uint32_t>(encoding) < QMO_ENCODING_COUNT ? &encodingTable.rows[encoding] : nullptr;
}

EncodingT qmoEncodingResolve(EncodingT encoding)
{
    switch (encoding) {
    case ENCODING_NATIVE: return 0;
    case ENCODING_MULTIBYTE:
        if (!qmoRtlCoreUnicodeDisabled())
            return 1;
        [[fallthrough]];
    case ENCODING_EUC: return qmoLangRecord(LANG_CURRENT)->eucEncoding;
    default: return encoding;
    }
}

static const char *rowName(EncodingT encoding)
{
    const qmoEncodingInfo *row = qmoEncodingRow(encoding);
    return row ? row->converterName : nullptr;
}

const char *qmoLangToName(int index)
{
    const qmoLangInfo *r = qmoLangRecord(index);
    return r ? r->name : "usascii";
}

int qmoLangToVyrLang(int index)
{
    if (const qmoLangInfo *r = qmoLangRecord(index))
        return r->vyrLang;
    if (index == LANG_GENERIC_MB)
        return VYR_LANG_GENERIC_MB;
    if (index == LANG_GENERIC)
        return VYR_LANG_GENERIC;
    return -1;
}

const char *qmoLangToISO639Code(int index)
{
    const qmoLangInfo *r = qmoLangRecord(index);
    return r ? r->iso639 : "en";
}

const char *qmoLangToPosixLocale(int index)
{
    const qmoLangInfo *r = qmoLangRecord(index);
    return r ? r->posixLocale : "en_US";
}

EncodingT qmoLangNativeEncoding(int index)
{
    const qmoLangInfo *r = qmoLangRecord(index);
    return r ? r->nativeEncoding : 0;
}

const char *qmoLangNativeEncodingName(int index)
{
    return rowName(qmoLangNativeEncoding(index));
}

EncodingT qmoLangEucEncoding(int index)
{
    const qmoLangInfo *r = qmoLangRecord(index);
    return r ? r->eucEncoding : 0;
}

const char *qmoLangEucEncodingName(int index)
{
    return rowName(qmoLangEucEncoding(index));
}

const char *const *qmoLangAvailNames(void)
{
    qmoLangTablesFill();
    return langNames;
}

int qmoLangGetCurrent(void)
{
    return qmoLangRecord(LANG_CURRENT)->index;
}

static int search(const void *key, const qmoLangInfo *const *view, int (*cmp)(const void *, const void *))
{
    if (!key)
        return LANG_UNKNOWN; /* no row has a null field */
    qmoLangTablesFill();
    const void *hit = bsearch(key, view, QMO_LANG_COUNT, sizeof view[0], cmp);
    return hit ? rowAt(hit)->index : LANG_UNKNOWN;
}

int qmoLangFromName(const char *name)
{
    return search(name, byName, findName);
}

int qmoLangFromISO639Code(const char *code)
{
    return search(code, byIso639, findIso639);
}

int qmoLangFromPosixLocale(const char *locale)
{
    return search(locale, byPosix, findPosix);
}

int qmoLangFromVyrLang(int code)
{
    int32_t key = code;
    int index = search(&key, byVyrLang, findVyrLang);
    if (index != LANG_UNKNOWN)
        return index;
    if (code == VYR_LANG_GENERIC_MB)
        return LANG_GENERIC_MB;
    if (code == VYR_LANG_GENERIC)
        return LANG_GENERIC;
    return LANG_UNKNOWN;
}

const char *qmoEncodingConverterName(EncodingT encoding)
{
    return rowName(qmoEncodingResolve(encoding));
}

int qmoEncodingIsUnicode(EncodingT encoding)
{
    return encoding >= 1 && encoding <= 5;
}
