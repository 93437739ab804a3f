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
#include <string_view>

#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/qmortlcore.h"

// Row i must carry index i + 1, because fillOnce puts it in lookup slot i + 1 and the searches
// report its index field. The fourth field skips 6 and 11, the codes of the two generic languages:
// "italian" has 5 and "spanish" 7, "chinese_cn" has 10 and "hebrew" 12. "zh" occurs in two rows,
// so the ISO 639 key is not unique, while the other three search keys are. Only "japanese" has a
// legacy encoding that differs from its native one.
static constexpr qmoLangInfo langTable[QMO_LANG_COUNT] = {
    {1, "usascii", "en", 0, "en_US", "english", ENCODING_ISO_8859_1, ENCODING_ISO_8859_1, 0, 0, nullptr},
    {2, "japanese", "ja", 1, "ja_JP", "japanese", ENCODING_SJIS, ENCODING_EUC_JP_IBM, 0, 0, nullptr},
    {3, "french", "fr", 2, "fr_FR", "french", ENCODING_ISO_8859_1, ENCODING_ISO_8859_1, 0, 0, nullptr},
    {4, "german", "de", 3, "de_DE", "german", ENCODING_ISO_8859_1, ENCODING_ISO_8859_1, 0, 0, nullptr},
    {5, "russian", "ru", 4, "ru_RU", "russian", ENCODING_CP1251, ENCODING_CP1251, 0, 0, nullptr},
    {6, "italian", "it", 5, "it_IT", "italian", ENCODING_ISO_8859_1, ENCODING_ISO_8859_1, 0, 0, nullptr},
    {7, "spanish", "es", 7, "es_ES", "spanish", ENCODING_ISO_8859_1, ENCODING_ISO_8859_1, 0, 0, nullptr},
    {8, "korean", "ko", 8, "ko_KR", "korean", ENCODING_EUC_KR, ENCODING_EUC_KR, 0, 0, nullptr},
    {9, "chinese_tw", "zh", 9, "zh_TW", "cht", ENCODING_BIG5, ENCODING_BIG5, 0, 0, nullptr},
    {10, "chinese_cn", "zh", 10, "zh_CN", "chs", ENCODING_GB2312, ENCODING_GB2312, 0, 0, nullptr},
    {11, "hebrew", "he", 12, "he_IL", "hebrew", ENCODING_ISO_8859_8, ENCODING_ISO_8859_8, 0, 0, nullptr},
    {12, "greek", "el", 13, "el_EL", "greek", ENCODING_CP1253, ENCODING_CP1253, 0, 0, nullptr},
    {13, "turkish", "tr", 14, "tr_TR", "turkish", ENCODING_CP1254, ENCODING_CP1254, 0, 0, nullptr},
    {14, "czech", "cs", 15, "cs_CZ", "czech", ENCODING_CP1250, ENCODING_CP1250, 0, 0, nullptr},
    {15, "polish", "pl", 16, "pl_PL", "polish", ENCODING_CP1250, ENCODING_CP1250, 0, 0, nullptr},
    {16, "hungarian", "hu", 17, "hu_HU", "hungarian", ENCODING_CP1250, ENCODING_CP1250, 0, 0, nullptr},
    {17, "slovenian", "sl", 18, "sl_SI", "slovenian", ENCODING_CP1250, ENCODING_CP1250, 0, 0, nullptr},
    {18, "portuguese", "pt", 19, "pt_PT", "portuguese", ENCODING_ISO_8859_1, ENCODING_ISO_8859_1, 0, 0, nullptr},
    {19, "slovak", "sk", 20, "sk_SK", "slovak", ENCODING_CP1250, ENCODING_CP1250, 0, 0, nullptr},
};

/* Product codes with no row: they carry the two generic languages. */
enum { VYR_LANG_GENERIC_MB = 6, VYR_LANG_GENERIC = 11 };

/* Before the set-up writes it, the current language is what the set-up's
** own fallback would choose, so early readers see a sound record. */
static constinit qmoLangInfo currentLang = langTable[0];

// Slot 0 is the writable current record and slots 1 to 19 are the constant rows, so a language
// index serves as the subscript with no offset. This array and the ones below hold nulls until
// fillOnce has run.
static const qmoLangInfo *langLookup[QMO_LANG_COUNT + 1];
// The extra element is the null pointer that ends the list for callers that walk it.
static const char *langNames[QMO_LANG_COUNT + 1];
// A view may be searched only with the find function that matches its sort; any other pairing
// breaks the ordering bsearch depends on.
static const qmoLangInfo *byName[QMO_LANG_COUNT];
static const qmoLangInfo *byVyrLang[QMO_LANG_COUNT];
static const qmoLangInfo *byIso639[QMO_LANG_COUNT];
static const qmoLangInfo *byPosix[QMO_LANG_COUNT];

/* The named rows; every other id has no converter name and zero flags. */
struct NamedEncoding {
    // Subscript of the row in the finished table, so the order of entries in the list below has no
    // effect.
    EncodingT id;
    qmoEncodingInfo row;
};

// Leaves the alias, the converter slot, the round-trip set and the fallback flag empty; an entry
// that needs one of them has to be written out in full.
#define ENC(id, name, uni, mb, st, euro)                                                                               \
    {                                                                                                                  \
        id, { name, nullptr, nullptr, nullptr, uni, mb, st, euro, 0 }                                                  \
    }
// Neither Unicode, multibyte nor stateful, with euro byte 0x80.
#define SBCS(id, name) ENC(id, name, 0, 0, 0, 0x80)

// ENCODING_EUC_JP_IBM is spelled out because ENC has no parameter for an alias. An id outside 0 to
// 62 would not compile, since the table is built in a constant expression.
static constexpr NamedEncoding namedEncodings[] = {
    ENC(ENCODING_UTF8, "UTF8", 1, 1, 0, 0),
    ENC(ENCODING_UTF16LE, "UTF-16LE", 1, 0, 0, 0),
    ENC(ENCODING_UTF16BE, "UTF-16BE", 1, 0, 0, 0),
    ENC(ENCODING_UTF32LE, "UTF-32LE", 1, 0, 0, 0),
    ENC(ENCODING_UTF32BE, "UTF-32BE", 1, 0, 0, 0),
    SBCS(ENCODING_ISO_8859_1, "ISO-8859-1"),
    SBCS(ENCODING_ISO_8859_2, "ISO-8859-2"),
    SBCS(ENCODING_ISO_8859_3, "ISO-8859-3"),
    SBCS(ENCODING_ISO_8859_4, "ISO-8859-4"),
    SBCS(ENCODING_ISO_8859_5, "ISO-8859-5"),
    SBCS(ENCODING_ISO_8859_6, "ISO-8859-6"),
    SBCS(ENCODING_ISO_8859_7, "ISO-8859-7"),
    SBCS(ENCODING_ISO_8859_8, "ISO-8859-8"),
    SBCS(ENCODING_ISO_8859_9, "ISO-8859-9"),
    SBCS(ENCODING_ISO_8859_15, "ISO-8859-15"),
    SBCS(ENCODING_CP874, "CP874"),
    SBCS(ENCODING_CP1250, "CP1250"),
    SBCS(ENCODING_CP1251, "CP1251"),
    SBCS(ENCODING_CP1252, "CP1252"),
    SBCS(ENCODING_CP1253, "CP1253"),
    SBCS(ENCODING_CP1254, "CP1254"),
    ENC(ENCODING_GB2312, "GB2312", 0, 1, 0, 0x80),
    ENC(ENCODING_BIG5, "BIG5", 0, 1, 0, 0x80),
    ENC(ENCODING_SJIS, "SJIS", 0, 1, 0, 0),
    ENC(ENCODING_EUC_KR, "EUC-KR", 0, 1, 0, 0x80),
    ENC(ENCODING_EUC_JP, "EUC-JP", 0, 1, 0, 0x80),
    {ENCODING_EUC_JP_IBM, {"IBM-954_P101-2007", "EUC-JP", nullptr, nullptr, 0, 1, 0, 0x80, 0}},
    ENC(ENCODING_GBK, "GBK", 0, 1, 0, 0),
    SBCS(ENCODING_KOI8_R, "KOI-8R"),
    ENC(ENCODING_ISO_2022_JP, "ISO-2022-JP", 0, 1, 1, 0),
    ENC(ENCODING_ISO_2022_JP_1, "ISO-2022-JP-1", 0, 1, 1, 0),
    ENC(ENCODING_ISO_2022_JP_2, "ISO-2022-JP-2", 0, 1, 1, 0),
};

#undef SBCS
#undef ENC

// The struct lets makeEncodingTable return the rows by value, which a bare array cannot do.
struct EncodingTable {
    qmoEncodingInfo rows[QMO_ENCODING_COUNT];
};

static constexpr EncodingTable makeEncodingTable()
{
    // Value-initialisation gives the rows without an entry null pointers and zero flags, which is
    // why rowName returns null for them.
    EncodingTable t{};
    // If two entries had the same id, the later would silently replace the earlier; the rowNamed
    // assertions turn that into a compile error.
    for (const NamedEncoding &e : namedEncodings)
        t.rows[e.id] = e.row;
    return t;
}

/* Constant-initialised, so it is complete before any static constructor. */
static constinit EncodingTable encodingTable = makeEncodingTable();

/* Each row constant reaches the row of the encoding it names (two constants
** with one value would leave one of them on the other's row). */
static constexpr bool rowNamed(EncodingT id, std::string_view converterName)
{
    // Builds a fresh table because encodingTable is not const and so cannot be read in a constant
    // expression.
    const qmoEncodingInfo row = makeEncodingTable().rows[id];
    // The null test has to come first: comparing a string_view with a null char pointer would read
    // through it.
    return row.converterName && converterName == row.converterName;
}
static_assert(rowNamed(ENCODING_UTF8, "UTF8") && rowNamed(ENCODING_UTF16LE, "UTF-16LE") &&
              rowNamed(ENCODING_UTF16BE, "UTF-16BE") && rowNamed(ENCODING_UTF32LE, "UTF-32LE") &&
              rowNamed(ENCODING_UTF32BE, "UTF-32BE"));
static_assert(rowNamed(ENCODING_ISO_8859_1, "ISO-8859-1") && rowNamed(ENCODING_ISO_8859_2, "ISO-8859-2") &&
              rowNamed(ENCODING_ISO_8859_3, "ISO-8859-3") && rowNamed(ENCODING_ISO_8859_4, "ISO-8859-4") &&
              rowNamed(ENCODING_ISO_8859_5, "ISO-8859-5") && rowNamed(ENCODING_ISO_8859_6, "ISO-8859-6") &&
              rowNamed(ENCODING_ISO_8859_7, "ISO-8859-7") && rowNamed(ENCODING_ISO_8859_8, "ISO-8859-8") &&
              rowNamed(ENCODING_ISO_8859_9, "ISO-8859-9") && rowNamed(ENCODING_ISO_8859_15, "ISO-8859-15"));
static_assert(rowNamed(ENCODING_CP874, "CP874") && rowNamed(ENCODING_CP1250, "CP1250") &&
              rowNamed(ENCODING_CP1251, "CP1251") && rowNamed(ENCODING_CP1252, "CP1252") &&
              rowNamed(ENCODING_CP1253, "CP1253") && rowNamed(ENCODING_CP1254, "CP1254") &&
              rowNamed(ENCODING_KOI8_R, "KOI-8R"));
static_assert(rowNamed(ENCODING_GB2312, "GB2312") && rowNamed(ENCODING_BIG5, "BIG5") &&
              rowNamed(ENCODING_SJIS, "SJIS") && rowNamed(ENCODING_EUC_KR, "EUC-KR") &&
              rowNamed(ENCODING_EUC_JP, "EUC-JP") && rowNamed(ENCODING_EUC_JP_IBM, "IBM-954_P101-2007") &&
              makeEncodingTable().rows[ENCODING_EUC_JP_IBM].alias == std::string_view("EUC-JP") &&
              rowNamed(ENCODING_GBK, "GBK"));
static_assert(rowNamed(ENCODING_ISO_2022_JP, "ISO-2022-JP") && rowNamed(ENCODING_ISO_2022_JP_1, "ISO-2022-JP-1") &&
              rowNamed(ENCODING_ISO_2022_JP_2, "ISO-2022-JP-2"));
/* Row 0 is the set-up's, and the Unicode range holds exactly the Unicode rows. */
static_assert(!makeEncodingTable().rows[ENCODING_ROW_OS].converterName);
// With the range at 1 to 5, this checks rows 0 and 6 outside it and rows 1 and 5 at its ends.
// qmoEncodingIsUnicode tests the range alone, so the limits must agree with the flags.
static_assert(makeEncodingTable().rows[ENCODING_UNICODE_FIRST - 1].isUnicode == 0 &&
              makeEncodingTable().rows[ENCODING_UNICODE_LAST + 1].isUnicode == 0 &&
              makeEncodingTable().rows[ENCODING_UNICODE_FIRST].isUnicode &&
              makeEncodingTable().rows[ENCODING_UNICODE_LAST].isUnicode);

/* strcmp order over unsigned bytes; a null string orders first. */
static int compareText(const char *a, const char *b)
{
    // Null against "en" gives 0 - 1 = -1, and two nulls give 0, so strcmp is never handed a null.
    if (!a || !b)
        return (a != nullptr) - (b != nullptr);
    return strcmp(a, b);
}

// qsort and bsearch pass the address of an array element, and the element is itself a row pointer,
// hence the double indirection.
static const qmoLangInfo *rowAt(const void *p) { return *static_cast<const qmoLangInfo *const *>(p); }

static int sortByName(const void *a, const void *b) { return compareText(rowAt(a)->name, rowAt(b)->name); }

// The two "zh" rows compare equal, and qsort does not promise to keep the order of equal elements,
// so either may come first.
static int sortByIso639(const void *a, const void *b) { return compareText(rowAt(a)->iso639, rowAt(b)->iso639); }

static int sortByPosix(const void *a, const void *b)
{
    return compareText(rowAt(a)->posixLocale, rowAt(b)->posixLocale);
}

// Two comparisons instead of a subtraction, which could overflow: 5 against 7 gives 0 - 1 = -1.
static int compareCode(int32_t a, int32_t b) { return (a > b) - (a < b); }

static int sortByVyrLang(const void *a, const void *b) { return compareCode(rowAt(a)->vyrLang, rowAt(b)->vyrLang); }

// bsearch passes the key first and the element second. The key is the string itself, so only the
// element goes through rowAt.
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

// Here the key is the address of an int32_t, unlike the string searches, where it is the text.
static int findVyrLang(const void *key, const void *e)
{
    return compareCode(*static_cast<const int32_t *>(key), rowAt(e)->vyrLang);
}

static void fillOnce()
{
    // Storing the address means that later writes to the current record show through index 0
    // without another fill.
    langLookup[0] = &currentLang;
    for (int i = 0; i < QMO_LANG_COUNT; i++) {
        langLookup[i + 1] = &langTable[i];
        langNames[i] = langTable[i].name;
        // Every view starts in table order; the sorts below then move only pointers, so the row
        // addresses held in langLookup stay valid.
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
    // A thread that arrives during the fill waits for it to finish, so a return from here means
    // the tables are complete.
    std::call_once(filled, fillOnce);
}

const qmoLangInfo *qmoLangRecord(int index)
{
    qmoLangTablesFill();
    // The cast folds both range checks into one: -1 becomes 4294967295, which is above 19, so
    // negative indexes give null just as 20 does.
    return static_cast<unsigned>(index) <= QMO_LANG_COUNT ? langLookup[index] : nullptr;
}

// The same object as lookup slot 0, returned without running the fill and without a lock.
qmoLangInfo *qmoLangCurrentRecord() { return &currentLang; }

qmoEncodingInfo *qmoEncodingRow(EncodingT encoding)
{
    // The row is returned writable. Special values such as -2 turn into huge unsigned numbers and
    // give null, so callers resolve them first.
    return static_cast<uint32_t>(encoding) < QMO_ENCODING_COUNT ? &encodingTable.rows[encoding] : nullptr;
}

EncodingT qmoEncodingResolve(EncodingT encoding)
{
    switch (encoding) {
    case ENCODING_NATIVE: return ENCODING_ROW_OS;
    case ENCODING_MULTIBYTE:
        // In Unicode mode the answer is UTF-8 whatever the language; otherwise the case below
        // decides.
        if (!qmoRtlCoreUnicodeDisabled())
            return ENCODING_UTF8;
        [[fallthrough]];
    // Slot 0 is in range and set by the fill, so the record is never null. With "japanese" as the
    // current language this gives 50, and with the initial "usascii" record 11.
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
try {
    const qmoLangInfo *r = qmoLangRecord(index);
    // The generic and unknown indexes have no record and get the name of row 1, as does anything
    // above 19.
    return r ? r->name : "usascii";
}
// The std::call_once beneath the lookup can throw std::system_error, which the function try block
// passes to the handler here.
QMO_C_CATCH(qmoCrtConv)

int qmoLangToVyrLang(int index)
try {
    // Indexes 0 to 19 are answered from the record, and the two generic ones by the tests below: 7
    // gives 7, -3 gives 6 and -2 gives 11. The rest, LANG_UNKNOWN included, give -1.
    if (const qmoLangInfo *r = qmoLangRecord(index))
        return r->vyrLang;
    if (index == LANG_GENERIC_MB)
        return VYR_LANG_GENERIC_MB;
    if (index == LANG_GENERIC)
        return VYR_LANG_GENERIC;
    return -1;
}
QMO_C_CATCH(qmoCrtConv)

const char *qmoLangToISO639Code(int index)
try {
    const qmoLangInfo *r = qmoLangRecord(index);
    return r ? r->iso639 : "en";
}
QMO_C_CATCH(qmoCrtConv)

const char *qmoLangToPosixLocale(int index)
try {
    const qmoLangInfo *r = qmoLangRecord(index);
    return r ? r->posixLocale : "en_US";
}
QMO_C_CATCH(qmoCrtConv)

EncodingT qmoLangNativeEncoding(int index)
try {
    const qmoLangInfo *r = qmoLangRecord(index);
    // The fallback 0 is also a valid subscript, ENCODING_ROW_OS, so an index without a record is
    // treated as the OS code page.
    return r ? r->nativeEncoding : 0;
}
QMO_C_CATCH(qmoCrtConv)

const char *qmoLangNativeEncodingName(int index)
try {
    // For an index without a record this reads row 0, whose name is null until the set-up writes
    // it.
    return rowName(qmoLangNativeEncoding(index));
}
QMO_C_CATCH(qmoCrtConv)

EncodingT qmoLangEucEncoding(int index)
try {
    const qmoLangInfo *r = qmoLangRecord(index);
    return r ? r->eucEncoding : 0;
}
QMO_C_CATCH(qmoCrtConv)

const char *qmoLangEucEncodingName(int index)
try {
    return rowName(qmoLangEucEncoding(index));
}
QMO_C_CATCH(qmoCrtConv)

const char *const *qmoLangAvailNames(void)
try {
    // Without the fill a first caller would get a list that ends at once. The array is static and
    // must not be freed.
    qmoLangTablesFill();
    return langNames;
}
QMO_C_CATCH(qmoCrtConv)

int qmoLangGetCurrent(void)
try {
    // Reads the index stored in the record, not the 0 used to reach it; until the set-up writes
    // the record the result is 1.
    return qmoLangRecord(LANG_CURRENT)->index;
}
QMO_C_CATCH(qmoCrtConv)

static int search(const void *key, const qmoLangInfo *const *view, int (*cmp)(const void *, const void *))
{
    if (!key)
        return LANG_UNKNOWN; /* no row has a null field */
    // Must come before bsearch, whose comparison would otherwise follow null row pointers.
    qmoLangTablesFill();
    const void *hit = bsearch(key, view, QMO_LANG_COUNT, sizeof view[0], cmp);
    // A hit is the address of a view element. Its index lies between 1 and 19, so a match is never
    // confused with LANG_CURRENT or a negative result.
    return hit ? rowAt(hit)->index : LANG_UNKNOWN;
}

int qmoLangFromName(const char *name)
try {
    return search(name, byName, findName);
}
QMO_C_CATCH(qmoCrtConv)

int qmoLangFromISO639Code(const char *code)
try {
    // "zh" matches two rows, so the result is 9 or 10, depending on the sorted order and where
    // bsearch lands; callers that need to tell them apart use the name or the locale.
    return search(code, byIso639, findIso639);
}
QMO_C_CATCH(qmoCrtConv)

int qmoLangFromPosixLocale(const char *locale)
try {
    // The whole string has to match: "en_US" gives 1, but "en_US.UTF-8" gives -1.
    return search(locale, byPosix, findPosix);
}
QMO_C_CATCH(qmoCrtConv)

int qmoLangFromVyrLang(int code)
try {
    // findVyrLang reads the key through an int32_t pointer, so the code is copied into a variable
    // of exactly that type.
    int32_t key = code;
    int index = search(&key, byVyrLang, findVyrLang);
    // No row has code 6 or 11, so searching first cannot hide the generic codes tested next.
    if (index != LANG_UNKNOWN)
        return index;
    if (code == VYR_LANG_GENERIC_MB)
        return LANG_GENERIC_MB;
    if (code == VYR_LANG_GENERIC)
        return LANG_GENERIC;
    return LANG_UNKNOWN;
}
QMO_C_CATCH(qmoCrtConv)

const char *qmoEncodingConverterName(EncodingT encoding)
try {
    // Resolving first lets special values through: -4 names row 0, and -2 gives "UTF8" in Unicode
    // mode.
    return rowName(qmoEncodingResolve(encoding));
}
QMO_C_CATCH(qmoCrtConv)

int qmoEncodingIsUnicode(EncodingT encoding)
try {
    // Row 0 gives 0 whatever code page the set-up stored there, and so does ENCODING_MULTIBYTE
    // even in Unicode mode.
    return encoding >= ENCODING_UNICODE_FIRST && encoding <= ENCODING_UNICODE_LAST;
}
QMO_C_CATCH(qmoCrtZeroConv)
