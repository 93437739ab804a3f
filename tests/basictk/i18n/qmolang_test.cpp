/*
** Languages and encodings: the two tables, every lookup in both
** directions, the special values, and every converter name against ICU.
*/
#include "basictk/i18n/qmolang.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unicode/ucnv.h>
#include <vector>

#include "basictk/rtlcore/qmortlcore.h"

namespace {

// Expected values of one language table row. native and euc are ids into the encoding table: for
// japanese 47 is "SJIS" and 50 is "IBM-954_P101-2007". They are spelled as plain numbers, so a
// renumbered constant in the header shows up as a failed comparison.
struct LangRow {
    int index;
    const char *name, *iso639;
    int vyrLang;
    const char *posix, *crt;
    EncodingT native, euc;
};

// Entry i holds language index i + 1, and AvailableNamesInTableOrder compares by position, so a
// new language goes at the place it has in the real table. The product codes skip 6 and 11, which
// belong to the two generic languages.
const LangRow langRows[] = {
    {1, "usascii", "en", 0, "en_US", "english", 11, 11},
    {2, "japanese", "ja", 1, "ja_JP", "japanese", 47, 50},
    {3, "french", "fr", 2, "fr_FR", "french", 11, 11},
    {4, "german", "de", 3, "de_DE", "german", 11, 11},
    {5, "russian", "ru", 4, "ru_RU", "russian", 36, 36},
    {6, "italian", "it", 5, "it_IT", "italian", 11, 11},
    {7, "spanish", "es", 7, "es_ES", "spanish", 11, 11},
    {8, "korean", "ko", 8, "ko_KR", "korean", 48, 48},
    {9, "chinese_tw", "zh", 9, "zh_TW", "cht", 46, 46},
    {10, "chinese_cn", "zh", 10, "zh_CN", "chs", 45, 45},
    {11, "hebrew", "he", 12, "he_IL", "hebrew", 18, 18},
    {12, "greek", "el", 13, "el_EL", "greek", 38, 38},
    {13, "turkish", "tr", 14, "tr_TR", "turkish", 39, 39},
    {14, "czech", "cs", 15, "cs_CZ", "czech", 35, 35},
    {15, "polish", "pl", 16, "pl_PL", "polish", 35, 35},
    {16, "hungarian", "hu", 17, "hu_HU", "hungarian", 35, 35},
    {17, "slovenian", "sl", 18, "sl_SI", "slovenian", 35, 35},
    {18, "portuguese", "pt", 19, "pt_PT", "portuguese", 11, 11},
    {19, "slovak", "sk", 20, "sk_SK", "slovak", 35, 35},
};

struct EncRow {
    EncodingT id;
    const char *name, *alias;
    int isUnicode, multibyte, stateful, euroByte;
};

// Ids must rise, because NamedRowsAndEmptyRows walks this array with one cursor beside the real
// table. An id in a gap, such as 6 to 10, is expected to be an empty row, so a newly named
// encoding needs an entry here.
const EncRow encRows[] = {
    {1, "UTF8", nullptr, 1, 1, 0, 0},
    {2, "UTF-16LE", nullptr, 1, 0, 0, 0},
    {3, "UTF-16BE", nullptr, 1, 0, 0, 0},
    {4, "UTF-32LE", nullptr, 1, 0, 0, 0},
    {5, "UTF-32BE", nullptr, 1, 0, 0, 0},
    {11, "ISO-8859-1", nullptr, 0, 0, 0, 0x80},
    {12, "ISO-8859-2", nullptr, 0, 0, 0, 0x80},
    {13, "ISO-8859-3", nullptr, 0, 0, 0, 0x80},
    {14, "ISO-8859-4", nullptr, 0, 0, 0, 0x80},
    {15, "ISO-8859-5", nullptr, 0, 0, 0, 0x80},
    {16, "ISO-8859-6", nullptr, 0, 0, 0, 0x80},
    {17, "ISO-8859-7", nullptr, 0, 0, 0, 0x80},
    {18, "ISO-8859-8", nullptr, 0, 0, 0, 0x80},
    {19, "ISO-8859-9", nullptr, 0, 0, 0, 0x80},
    {25, "ISO-8859-15", nullptr, 0, 0, 0, 0x80},
    {30, "CP874", nullptr, 0, 0, 0, 0x80},
    {35, "CP1250", nullptr, 0, 0, 0, 0x80},
    {36, "CP1251", nullptr, 0, 0, 0, 0x80},
    {37, "CP1252", nullptr, 0, 0, 0, 0x80},
    {38, "CP1253", nullptr, 0, 0, 0, 0x80},
    {39, "CP1254", nullptr, 0, 0, 0, 0x80},
    {45, "GB2312", nullptr, 0, 1, 0, 0x80},
    {46, "BIG5", nullptr, 0, 1, 0, 0x80},
    {47, "SJIS", nullptr, 0, 1, 0, 0},
    {48, "EUC-KR", nullptr, 0, 1, 0, 0x80},
    {49, "EUC-JP", nullptr, 0, 1, 0, 0x80},
    {50, "IBM-954_P101-2007", "EUC-JP", 0, 1, 0, 0x80},
    {51, "GBK", nullptr, 0, 1, 0, 0},
    {55, "KOI-8R", nullptr, 0, 0, 0, 0x80},
    {60, "ISO-2022-JP", nullptr, 0, 1, 1, 0},
    {61, "ISO-2022-JP-1", nullptr, 0, 1, 1, 0},
    {62, "ISO-2022-JP-2", nullptr, 0, 1, 1, 0},
};

// Building a std::string from a null pointer is undefined, so null gets a text of its own. Two
// null aliases then compare equal, and a null key can be printed.
std::string str(const char *s) { return s ? s : "(null)"; }

/* Restores the state the set-up owns (current language, row 0, mode). */
class LangState : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both records are copied by value, since the tests write through the very pointers these
        // calls return.
        savedLang = *qmoLangCurrentRecord();
        savedRow0 = *qmoEncodingRow(ENCODING_ROW_OS);
        savedDisabled = qmoRtlCoreUnicodeDisabled();
    }
    void TearDown() override
    {
        *qmoLangCurrentRecord() = savedLang;
        *qmoEncodingRow(ENCODING_ROW_OS) = savedRow0;
        qmoRtlCoreSetUnicodeDisabled(savedDisabled);
    }
    static void becomeGeneric(int index)
    {
        // The record matches no table row: "sv" is unknown to qmoLangFromISO639Code, and the name
        // stays "usascii". The zero encoding ids lead to row 0, the OS code page, so encoding
        // names follow whatever the test put there.
        qmoLangInfo *cur = qmoLangCurrentRecord();
        *cur = qmoLangInfo{index, "usascii", "sv", 0, "sv_SE", "swedish", 0, 0, 0, 1, nullptr};
    }
    // The row is dereferenced unchecked, so index must be one of 1 to 19. The current record
    // becomes a copy, and later changes to it leave the table alone.
    static void become(int index) { *qmoLangCurrentRecord() = *qmoLangRecord(index); }

    qmoLangInfo savedLang;
    qmoEncodingInfo savedRow0;
    bool savedDisabled;
};

TEST(LangTable, GettersAndLookupsForEveryRow)
{
    ASSERT_EQ(std::size(langRows), size_t(QMO_LANG_COUNT));
    for (const LangRow &r : langRows) {
        SCOPED_TRACE(r.name);
        const qmoLangInfo *rec = qmoLangRecord(r.index);
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(rec->index, r.index);
        EXPECT_STREQ(rec->crtLocale, r.crt);
        EXPECT_EQ(rec->reserved, 0);
        EXPECT_EQ(rec->compatFlag, 0u);
        EXPECT_EQ(rec->caseMap, nullptr);

        EXPECT_STREQ(qmoLangToName(r.index), r.name);
        EXPECT_STREQ(qmoLangToISO639Code(r.index), r.iso639);
        EXPECT_EQ(qmoLangToVyrLang(r.index), r.vyrLang);
        EXPECT_STREQ(qmoLangToPosixLocale(r.index), r.posix);
        EXPECT_EQ(qmoLangNativeEncoding(r.index), r.native);
        EXPECT_EQ(qmoLangEucEncoding(r.index), r.euc);
        // The language row holds an id, not a name, so the expected text comes from the encoding
        // row that this id selects. The comparisons of the ids just above tell a wrong id from a
        // wrong name.
        EXPECT_STREQ(qmoLangNativeEncodingName(r.index), qmoEncodingRow(r.native)->converterName);
        EXPECT_STREQ(qmoLangEucEncodingName(r.index), qmoEncodingRow(r.euc)->converterName);

        EXPECT_EQ(qmoLangFromName(r.name), r.index);
        EXPECT_EQ(qmoLangFromPosixLocale(r.posix), r.index);
        EXPECT_EQ(qmoLangFromVyrLang(r.vyrLang), r.index);
        int byIso = qmoLangFromISO639Code(r.iso639);
        if (strcmp(r.iso639, "zh") == 0) {
            EXPECT_TRUE(byIso == 9 || byIso == 10) << byIso; /* two rows share "zh" */
        } else {
            EXPECT_EQ(byIso, r.index);
        }
    }
    // Japanese is the one row whose two encodings differ. Its EUC id 50 must lead to the IBM
    // table's name and not to the plain "EUC-JP" of row 49.
    EXPECT_STREQ(qmoLangEucEncodingName(2), "IBM-954_P101-2007");
}

TEST(LangTable, AvailableNamesInTableOrder)
{
    const char *const *names = qmoLangAvailNames();
    for (int i = 0; i < QMO_LANG_COUNT; i++)
        EXPECT_STREQ(names[i], langRows[i].name);
    EXPECT_EQ(names[QMO_LANG_COUNT], nullptr);
}

TEST(LangTable, LookupMisses)
{
    // The three lookups share a signature, so one table can mix them. Matching is exact: a capital
    // letter, a trailing space or an added ".UTF-8" is enough to miss, and a null key counts as a
    // miss too.
    struct Case {
        int (*lookup)(const char *);
        const char *key;
    } cases[] = {
        {qmoLangFromName, "Japanese"},
        {qmoLangFromName, "japanese "},
        {qmoLangFromName, ""},
        {qmoLangFromName, nullptr},
        {qmoLangFromName, "generic"},
        {qmoLangFromPosixLocale, "el_GR"},
        {qmoLangFromPosixLocale, "en_us"},
        {qmoLangFromPosixLocale, "en_US.UTF-8"},
        {qmoLangFromPosixLocale, nullptr},
        {qmoLangFromISO639Code, "EN"},
        {qmoLangFromISO639Code, "sv"},
        {qmoLangFromISO639Code, nullptr},
        {qmoLangFromISO639Code, "\xff"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.lookup(c.key), LANG_UNKNOWN) << str(c.key);
    EXPECT_EQ(qmoLangFromPosixLocale("el_EL"), 12);
}

TEST(LangTable, GenericLanguagesTravelThroughProductCodes)
{
    // Codes 6 and 11 have no table row and map to the generic indices. 0 and 20 are the lowest and
    // highest codes of real rows, giving indices 1 and 19, and 21 is the first code past them.
    struct Case {
        int code, index;
    } fromCode[] = {
        {6, LANG_GENERIC_MB}, {11, LANG_GENERIC}, {99, -1}, {-1, -1}, {21, -1}, {INT_MIN, -1}, {0, 1}, {20, 19}};
    for (const Case &c : fromCode)
        EXPECT_EQ(qmoLangFromVyrLang(c.code), c.index) << c.code;
    struct Back {
        int index, code;
    } toCode[] = {{LANG_GENERIC_MB, 6}, {LANG_GENERIC, 11}, {LANG_UNKNOWN, -1}, {-4, -1}, {20, -1}, {INT_MAX, -1}};
    for (const Back &b : toCode)
        EXPECT_EQ(qmoLangToVyrLang(b.index), b.code) << b.index;
    for (int index : {LANG_GENERIC_MB, LANG_GENERIC})
        EXPECT_EQ(qmoLangFromVyrLang(qmoLangToVyrLang(index)), index);
}

TEST_F(LangState, IndicesOutsideTheTableReadTheDefaults)
{
    // Static, because the row keeps the pointer until TearDown runs, after the test body's locals
    // are gone.
    static char osName[] = "windows-1252";
    qmoEncodingRow(ENCODING_ROW_OS)->converterName = osName;
    for (int index : {20, 25, -1, -2, -3, -4, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(index);
        EXPECT_STREQ(qmoLangToName(index), "usascii");
        EXPECT_STREQ(qmoLangToISO639Code(index), "en");
        EXPECT_STREQ(qmoLangToPosixLocale(index), "en_US");
        // Text falls back to usascii, but the encoding falls back to row 0 and not to usascii's
        // ISO-8859-1, id 11.
        EXPECT_EQ(qmoLangNativeEncoding(index), ENCODING_ROW_OS);
        EXPECT_EQ(qmoLangEucEncoding(index), ENCODING_ROW_OS);
        EXPECT_EQ(qmoLangNativeEncodingName(index), osName);
        EXPECT_EQ(qmoLangEucEncodingName(index), osName);
    }
}

TEST_F(LangState, IndexZeroReadsTheCurrentRecord)
{
    become(2);
    qmoLangCurrentRecord()->posixLocale = "ja_JP";
    EXPECT_EQ(qmoLangGetCurrent(), 2);
    EXPECT_STREQ(qmoLangToName(0), "japanese");
    EXPECT_EQ(qmoLangToVyrLang(0), 1);
    EXPECT_STREQ(qmoLangEucEncodingName(0), "IBM-954_P101-2007");
    EXPECT_STREQ(qmoLangNativeEncodingName(0), "SJIS");

    static char osName[] = "UTF-8";
    qmoEncodingRow(ENCODING_ROW_OS)->converterName = osName;
    becomeGeneric(LANG_GENERIC_MB);
    EXPECT_EQ(qmoLangGetCurrent(), LANG_GENERIC_MB);
    EXPECT_STREQ(qmoLangToName(0), "usascii");
    EXPECT_STREQ(qmoLangToISO639Code(0), "sv");
    EXPECT_STREQ(qmoLangToPosixLocale(0), "sv_SE");
    // Index 0 gives the product code stored in the record, 0 here; asking with LANG_GENERIC_MB
    // itself would give 6.
    EXPECT_EQ(qmoLangToVyrLang(0), 0);
    EXPECT_EQ(qmoLangNativeEncodingName(0), osName);
}

TEST(LangTable, CurrentLanguageBeforeTheSetUpIsUsascii)
{
    // In this style the child runs the test program again from its start instead of carrying on
    // with a forked copy of the memory, so nothing that earlier tests wrote to the record reaches
    // it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    /* A fresh process: nothing has written the record yet. */
    EXPECT_EXIT(
        {
            bool ok = qmoLangGetCurrent() == 1 && strcmp(qmoLangToName(0), "usascii") == 0 &&
                      strcmp(qmoLangToPosixLocale(0), "en_US") == 0 && qmoLangEucEncoding(0) == ENCODING_ISO_8859_1;
            exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(LangTable, FirstLookupsFromManyThreadsFillOnce)
{
    // The first use of the lookups happens once per process, so it is tried in a newly started
    // child, where no other test has done it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atomic<int> bad{0};
            std::vector<std::thread> threads;
            for (int t = 0; t < 8; t++)
                threads.emplace_back([&bad, t] {
                    for (int k = 0; k < QMO_LANG_COUNT; k++) {
                        // Each thread starts at another row, so that the first calls meet on
                        // different keys. Thread 3 begins with german, at position 3, and wraps
                        // from position 18 to 0.
                        const LangRow &r = langRows[(k + t) % QMO_LANG_COUNT];
                        if (qmoLangFromPosixLocale(r.posix) != r.index || qmoLangFromName(r.name) != r.index ||
                            qmoLangFromVyrLang(r.vyrLang) != r.index)
                            bad++;
                    }
                });
            for (std::thread &th : threads)
                th.join();
            exit(bad == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(EncodingTable, NamedRowsAndEmptyRows)
{
    ASSERT_EQ(std::size(encRows), 32u);
    EXPECT_EQ(qmoEncodingRow(QMO_ENCODING_COUNT), nullptr);
    EXPECT_EQ(qmoEncodingRow(-1), nullptr);
    size_t next = 0;
    for (EncodingT id = 1; id < QMO_ENCODING_COUNT; id++) {
        SCOPED_TRACE(id);
        const qmoEncodingInfo *row = qmoEncodingRow(id);
        ASSERT_NE(row, nullptr); /* its cache slot, set and fallback byte belong to the running process */
        // next moves on only when an id matches. Ids 6 to 10 are compared with entry 5, id 11, and
        // take the empty branch; id 11 then matches and the cursor goes to entry 6.
        if (next < std::size(encRows) && encRows[next].id == id) {
            const EncRow &e = encRows[next++];
            EXPECT_STREQ(row->converterName, e.name);
            EXPECT_EQ(str(row->alias), str(e.alias));
            EXPECT_EQ(row->isUnicode, e.isUnicode);
            EXPECT_EQ(row->multibyte, e.multibyte);
            EXPECT_EQ(row->stateful, e.stateful);
            EXPECT_EQ(row->euroByte, e.euroByte);
            EXPECT_STREQ(qmoEncodingConverterName(id), e.name);
        } else {
            EXPECT_EQ(row->converterName, nullptr);
            EXPECT_EQ(row->alias, nullptr);
            EXPECT_EQ(row->isUnicode | row->multibyte | row->stateful | row->euroByte, 0);
            EXPECT_EQ(qmoEncodingConverterName(id), nullptr);
        }
    }
    // An entry whose id is out of order or past the table would not be reached, and the cursor
    // would stop short of the end.
    EXPECT_EQ(next, std::size(encRows));
}

/* Every name the table hands to ICU opens with the installed ICU, and the
** flags agree with what ICU says of the converter. */
TEST(EncodingTable, EveryConverterNameOpensWithIcu)
{
    int names = 0;
    for (const EncRow &e : encRows) {
        for (const char *name : {e.name, e.alias}) {
            if (!name)
                continue;
            names++;
            UErrorCode status = U_ZERO_ERROR;
            UConverter *cnv = ucnv_open(name, &status);
            ASSERT_TRUE(U_SUCCESS(status)) << name << ": " << u_errorName(status);
            ASSERT_NE(cnv, nullptr) << name;
            // The multibyte flag is 0 for UTF-16 and UTF-32 although their characters take more
            // than one byte, so ICU's size is compared for the other rows only.
            if (!e.isUnicode) {
                EXPECT_EQ(ucnv_getMaxCharSize(cnv) > 1, e.multibyte != 0) << name;
            }
            EXPECT_EQ(ucnv_getType(cnv) == UCNV_ISO_2022, e.stateful != 0) << name;
            ucnv_close(cnv);
        }
    }
    EXPECT_EQ(names, 33); /* 32 converter names and row 50's alias */
}

TEST_F(LangState, SpecialEncodingValuesInBothModes)
{
    static char osName[] = "ISO-8859-1";
    qmoEncodingRow(ENCODING_ROW_OS)->converterName = osName;
    become(2); /* japanese: EUC-JP by the IBM table */

    qmoRtlCoreSetUnicodeDisabled(false);
    EXPECT_EQ(qmoEncodingResolve(ENCODING_NATIVE), ENCODING_ROW_OS);
    EXPECT_EQ(qmoEncodingResolve(ENCODING_EUC), ENCODING_EUC_JP_IBM);
    // With Unicode on, this value is UTF-8 whatever the language; with it off, the same value
    // follows the current language's EUC encoding, here the Japanese one.
    EXPECT_EQ(qmoEncodingResolve(ENCODING_MULTIBYTE), ENCODING_UTF8);
    EXPECT_EQ(qmoEncodingResolve(ENCODING_CP1252), ENCODING_CP1252);
    EXPECT_EQ(qmoEncodingConverterName(ENCODING_NATIVE), qmoEncodingConverterName(ENCODING_ROW_OS));
    EXPECT_EQ(qmoEncodingConverterName(ENCODING_NATIVE), osName);
    EXPECT_STREQ(qmoEncodingConverterName(ENCODING_MULTIBYTE), "UTF8");
    EXPECT_STREQ(qmoEncodingConverterName(ENCODING_EUC), "IBM-954_P101-2007");

    qmoRtlCoreSetUnicodeDisabled(true);
    EXPECT_EQ(qmoEncodingResolve(ENCODING_MULTIBYTE), ENCODING_EUC_JP_IBM);
    EXPECT_STREQ(qmoEncodingConverterName(ENCODING_MULTIBYTE), "IBM-954_P101-2007");
    EXPECT_EQ(qmoEncodingConverterName(ENCODING_NATIVE), osName);

    /* A language outside the table has the OS code page as legacy encoding. */
    becomeGeneric(LANG_GENERIC);
    EXPECT_EQ(qmoEncodingConverterName(ENCODING_MULTIBYTE), osName);
    EXPECT_EQ(qmoEncodingConverterName(ENCODING_EUC), osName);

    /* Outside the table: no name rather than a read past it. */
    for (EncodingT bad : {-5, -3, 63, INT_MAX, INT_MIN})
        EXPECT_EQ(qmoEncodingConverterName(bad), nullptr) << bad;
}

TEST_F(LangState, IsUnicodeIsExactlyTheFiveUtfIds)
{
    // Row 0 is marked Unicode so that a check that trusted its flag would answer 1; the answer
    // wanted for id 0 is still 0.
    qmoEncodingRow(ENCODING_ROW_OS)->isUnicode = 1; /* as on a UTF-8 OS locale */
    int rows = 0;
    for (bool disabled : {false, true}) {
        qmoRtlCoreSetUnicodeDisabled(disabled);
        for (EncodingT id = -6; id <= QMO_ENCODING_COUNT; id++) {
            /* The table's own flag, row 0 aside: its flag is the set-up's. */
            const qmoEncodingInfo *row = id > ENCODING_ROW_OS ? qmoEncodingRow(id) : nullptr;
            bool unicodeRow = row && row->isUnicode;
            EXPECT_EQ(qmoEncodingIsUnicode(id), unicodeRow ? 1 : 0) << id;
            rows += unicodeRow;
        }
    }
    // Five rows counted once in each of the two modes, 10 in all. Without this count, a table with
    // no Unicode flag set could pass the comparison above.
    EXPECT_EQ(rows, 2 * 5);
}

} // namespace
