/*
 * Checks the cache that lends out ICU converters, with one idle converter kept per encoding, and
 * the callbacks that decide what happens to input a converter can't map. A typical test takes a
 * converter for an encoding and a choice, runs text through fromU or toU, compares output, status
 * and flag, then gives the converter back. WithCacheMutex swaps the mutex in the shared state, a
 * null one turning caching off, so that slot contents can be asserted from an empty start.
 * Encoding rows are shared by the whole process, so a test that alters them has to put them back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <unicode/uset.h>

#include "basictk/i18n/qmoconvcache.h"
#include "basictk/i18n/qmoi18nstate.h"
#include "basictk/rtlcore/qmothrmutex.h"

namespace {

/* Installs a cache mutex for the test and empties the slots it used afterwards. */
class WithCacheMutex {
public:
    // The set-up at load made a mutex of its own (and may have cached idle
    // converters): the test starts from an empty cache and the mutex is put
    // back afterwards.
    WithCacheMutex(bool withMutex = true)
        : m_saved(qmoI18n().converterCacheMutex), m_mutex(withMutex ? new qmoThrMutex() : nullptr)
    {
        // Idle converters go before the mutex changes, so with a null mutex no slot holds a
        // leftover.
        closeIdle();
        qmoI18n().converterCacheMutex = m_mutex;
    }
    ~WithCacheMutex()
    {
        closeIdle();
        // The state gets its old mutex back before this one is deleted, so it is not left pointing
        // at freed memory.
        qmoI18n().converterCacheMutex = m_saved;
        delete m_mutex;
    }

private:
    static void closeIdle()
    {
        for (EncodingT e = 0; e < QMO_ENCODING_COUNT; ++e) {
            qmoEncodingInfo *row = qmoEncodingRow(e);
            // ucnv_close accepts null, so empty slots need no check; clearing the pointer keeps a
            // later take from getting a closed converter. Converters still lent out aren't reached
            // here, so a test has to give its own back first.
            ucnv_close(row->converter);
            row->converter = nullptr;
        }
    }

    qmoThrMutex *m_saved;
    qmoThrMutex *m_mutex;
};

std::string fromU(UConverter *cnv, const std::u16string &text, UErrorCode *st)
{
    char out[64];
    *st = U_ZERO_ERROR;
    int32_t n = ucnv_fromUChars(cnv, out, sizeof out, text.data(), static_cast<int32_t>(text.size()), st);
    // ICU returns the full length needed even when it exceeds the buffer, so a count over 64 must
    // not be used as the size to copy. After a stop, n covers the bytes written before it.
    return std::string(out, n > 0 && n <= 64 ? n : 0);
}

std::u16string toU(UConverter *cnv, const std::string &bytes, UErrorCode *st)
{
    char16_t out[64];
    *st = U_ZERO_ERROR;
    int32_t n = ucnv_toUChars(cnv, out, 64, bytes.data(), static_cast<int32_t>(bytes.size()), st);
    return std::u16string(out, n > 0 && n <= 64 ? n : 0);
}

} // namespace

TEST(ConvCache, StatusMapping)
{
    struct {
        // Numeric codes pin the mapping: negative ones are ICU warnings and count as success,
        // while the invalid, truncated and illegal character errors 10 to 12 share one result.
        int icu;
        QmoErrorT qmo;
    } cases[] = {{-128, E_OK},
                 {-1, E_OK},
                 {0, E_OK},
                 {1, E_INVALID_ARG},
                 {2, E_NOT_FOUND},
                 {3, E_INVALID_FORMAT},
                 {4, E_NOT_FOUND},
                 {5, E_ERROR},
                 {6, E_PARSE_ERROR},
                 {7, E_NO_MEMORY},
                 {8, E_OUT_OF_RANGE},
                 {9, E_PARSE_ERROR},
                 {10, E_INVALID_CHAR_SEQUENCE},
                 {11, E_INVALID_CHAR_SEQUENCE},
                 {12, E_INVALID_CHAR_SEQUENCE},
                 {13, E_INVALID_FORMAT},
                 {14, E_NOT_FOUND},
                 {15, E_BUFFER_OVERFLOW},
                 {16, E_UNSUPPORTED},
                 {17, E_ERROR},
                 {18, E_INVALID_CHAR_SEQUENCE},
                 {19, E_INVALID_CHAR_SEQUENCE},
                 {20, E_BUFFER_OVERFLOW},
                 {21, E_ERROR},
                 {30, E_ACCESS_DENIED},
                 {31, E_ERROR},
                 {65536, E_ERROR}};
    for (auto &c : cases)
        EXPECT_EQ(qmoConvStatus(static_cast<UErrorCode>(c.icu)), c.qmo) << c.icu;
}

TEST(ConvCache, FromUnicodeBehavioursPerChoice)
{
    // ISO-8859-1: U+4E00 is unassigned, U+20AC too but the row has euro byte 0x80,
    // a lone surrogate is illegal input.
    struct {
        // '?' replaces an unassigned character with that byte, -1 writes an escape, -2 a form
        // between 01 and 02, and 0 stops with the text so far.
        int choice;
        std::u16string text;
        std::string bytes;
        UErrorCode status;
        // Raised once an unassigned character is met, even if it was replaced. The euro alone
        // leaves it 0 since its byte 0x80 is written directly, and so does the illegal surrogate.
        int flag;
    } cases[] = {
        {'?', u"a\u4E00b\u20AC", "a?b\x80", U_ZERO_ERROR, 1},
        {-1, u"a\u4E00b", "a=%%%IF-%=b", U_ZERO_ERROR, 1},
        {-1, u"\U0001F600", "=%%%q0SrF-%=", U_ZERO_ERROR, 1},
        {-1, u"\u20AC", "\x80", U_ZERO_ERROR, 0},
        {-2, u"a\u4E00", std::string("a\x01o\x02", 4), U_ZERO_ERROR, 1},
        {0, u"\u20AC", "\x80", U_ZERO_ERROR, 0},
        {0, u"a\u4E00b", "a", U_INVALID_CHAR_FOUND, 1},
        {'?',
         u"a\xD800"
         u"b",
         "a", U_ILLEGAL_CHAR_FOUND, 0}, // substitutes unassigned characters only
    };
    for (auto &c : cases) {
        int flag = 0;
        qmoFromUCtx ctx;
        qmoFromUCtxInit(&ctx, c.choice, &flag, 11);
        UErrorCode st;
        UConverter *cnv = qmoConvCacheTakeFromU(11, c.choice, &ctx, &st);
        ASSERT_NE(cnv, nullptr);
        EXPECT_EQ(fromU(cnv, c.text, &st), c.bytes) << c.choice;
        EXPECT_EQ(st, c.status) << c.choice;
        EXPECT_EQ(flag, c.flag) << c.choice;
        // ctx lives for one pass of the loop and the converter's callback may point at it, so the
        // converter goes back before ctx ends.
        qmoConvCacheGive(11, cnv);
    }
}

TEST(ConvCache, FromUnicodeWithoutContext)
{
    UErrorCode st;
    UConverter *cnv = qmoConvCacheTake(11, &st);
    ASSERT_NE(cnv, nullptr);
    EXPECT_EQ(fromU(cnv, u"a\u20AC", &st), "a"); // fromUStop without context stops even at the euro sign
    EXPECT_EQ(st, U_INVALID_CHAR_FOUND);

    // The stop above left st failed, and an ICU setter does nothing when called with a failure
    // status.
    st = U_ZERO_ERROR;
    ucnv_setFromUCallBack(cnv, fromUSubstituteUnassigned, nullptr, nullptr, nullptr, &st);
    // With no context there is no replacement to write: the unassigned character vanishes and
    // conversion goes on.
    EXPECT_EQ(fromU(cnv, u"a\u4E00b", &st), "ab");
    EXPECT_EQ(st, U_ZERO_ERROR);

    qmoFromUCtx ctx;
    qmoFromUCtxInit(&ctx, '?', nullptr, 11);
    st = U_ZERO_ERROR;
    ucnv_setFromUCallBack(cnv, fromUSubstitute, &ctx, nullptr, nullptr, &st);
    EXPECT_EQ(fromU(cnv,
                    u"a\xDC00"
                    u"b",
                    &st),
              "a?b"); // illegal input substituted too
    qmoConvCacheGive(11, cnv);
}

TEST(ConvCache, ToUnicodeBehaviours)
{
    // BIG5: A4 20 is a lead byte followed by no trail byte; A4 40 is U+4E00.
    int flag = 0;
    qmoToUCtx ctx{{0xFFFD, 0x21}, 2, &flag};
    UErrorCode st;

    // A null choice stops at the first illegal sequence, but the flag in ctx is still raised.
    UConverter *cnv = qmoConvCacheTakeToU(46, nullptr, &ctx, &st);
    ASSERT_NE(cnv, nullptr);
    EXPECT_EQ(toU(cnv, "a\xA4\x40\xA4\x20", &st), u"a\u4E00");
    EXPECT_EQ(st, U_ILLEGAL_CHAR_FOUND);
    EXPECT_EQ(flag, 1);
    qmoConvCacheGive(46, cnv);

    flag = 0;
    // -1 widens an illegal byte to the unit of the same value: A4 becomes U+00A4, and 20 is then
    // read on its own as a space.
    int widen = -1;
    cnv = qmoConvCacheTakeToU(46, &widen, &ctx, &st);
    EXPECT_EQ(toU(cnv,
                  "a\xA4\x20"
                  "b",
                  &st),
              u"a\u00A4 b");
    EXPECT_EQ(st, U_ZERO_ERROR);
    EXPECT_EQ(flag, 1);
    qmoConvCacheGive(46, cnv);

    flag = 0;
    // Another value selects substitution, yet 0x3F itself is not written: the two units stored in
    // ctx stand in for A4, then the space follows.
    int subst = 0x3F;
    cnv = qmoConvCacheTakeToU(46, &subst, &ctx, &st);
    EXPECT_EQ(toU(cnv, "a\xA4\x20", &st), u"a\uFFFD! ");
    EXPECT_EQ(flag, 1);
    st = U_ZERO_ERROR;
    ucnv_setToUCallBack(cnv, toUSubstituteQuietly, &ctx, nullptr, nullptr, &st);
    flag = 0;
    EXPECT_EQ(toU(cnv, "\xA4\x20", &st), u"\uFFFD! ");
    EXPECT_EQ(flag, 0);
    st = U_ZERO_ERROR;
    ucnv_setToUCallBack(cnv, toUStop, &ctx, nullptr, nullptr, &st);
    toU(cnv, "\xA4\x20", &st);
    EXPECT_EQ(st, U_ILLEGAL_CHAR_FOUND);
    EXPECT_EQ(flag, 1);
    qmoConvCacheGive(46, cnv);
}

TEST(ConvCache, EucJpUnassignedTakesTheShiftJisRoute)
{
    // IBM-954 has no mapping for NEC row 13 (EUC AD A1); its Shift-JIS form
    // 87 40 is U+2460 in windows-932.
    UErrorCode st;
    int widen = -1;
    UConverter *cnv = qmoConvCacheTakeToU(50, &widen, nullptr, &st);
    ASSERT_NE(cnv, nullptr);
    EXPECT_EQ(toU(cnv, "a\xAD\xA1", &st), u"a\u2460");
    EXPECT_EQ(st, U_ZERO_ERROR);
    EXPECT_EQ(toU(cnv, "\xFF", &st), u"\u00FF"); // illegal bytes fall back to widening
    qmoConvCacheGive(50, cnv);

    // The Shift-JIS route for unassigned characters works with a null choice too, while the
    // illegal byte FF now stops the conversion.
    cnv = qmoConvCacheTakeToU(50, nullptr, nullptr, &st);
    EXPECT_EQ(toU(cnv, "\xAD\xA1", &st), u"\u2460");
    toU(cnv, "\xFF", &st);
    EXPECT_EQ(st, U_ILLEGAL_CHAR_FOUND);
    qmoConvCacheGive(50, cnv);

    // Encoding 11 takes no such route.
    const unsigned char euc[3] = {0x8F, 0xF3, 0xF3};
    // The lead 8F is dropped, the first F3 is kept and the last byte loses its top bit: F3 & 7F is
    // 73, giving F373. With two bytes the sequence is incomplete and yields -1.
    EXPECT_EQ(qmoEucBytesToLegacyCode(euc, 3), 0xF373);
    EXPECT_EQ(qmoEucBytesToLegacyCode(euc, 2), -1);
}

TEST(ConvCache, WithoutMutexEveryTakeOpensAndEveryGiveCloses)
{
    WithCacheMutex none(false);
    ASSERT_EQ(qmoI18n().converterCacheMutex, nullptr);
    UErrorCode st;
    UConverter *a = qmoConvCacheTake(11, &st);
    qmoConvCacheGive(11, a);
    EXPECT_EQ(qmoEncodingRow(11)->converter, nullptr);
    // b and c are compared while both are held. Comparing with a would prove nothing, since it is
    // closed and its address may come back.
    UConverter *b = qmoConvCacheTake(11, &st);
    UConverter *c = qmoConvCacheTake(11, &st);
    EXPECT_NE(b, c);
    qmoConvCacheGive2(11, b, 11, c);
    EXPECT_EQ(qmoEncodingRow(11)->converter, nullptr);
}

TEST(ConvCache, KeepsOneIdleConverterWithoutContext)
{
    WithCacheMutex lock;
    UErrorCode st;
    int flag = 0;
    qmoFromUCtx ctx;
    qmoFromUCtxInit(&ctx, -1, &flag, 11);
    UConverter *a = qmoConvCacheTakeFromU(11, -1, &ctx, &st);
    UConverter *b = qmoConvCacheTake(11, &st);
    ASSERT_NE(a, b);
    qmoConvCacheGive(11, a);
    qmoConvCacheGive(11, b); // slot full: closed
    EXPECT_EQ(qmoEncodingRow(11)->converter, a);

    UConverter *again = qmoConvCacheTake(11, &st);
    EXPECT_EQ(again, a);
    EXPECT_EQ(qmoEncodingRow(11)->converter, nullptr);
    UConverterFromUCallback fn;
    // Preset to a non-null value, so the null checked below must come from the converter.
    const void *context = &ctx;
    ucnv_getFromUCallBack(again, &fn, &context);
    EXPECT_EQ(fn, fromUStop);
    // This converter was first lent out with &ctx; a leftover pointer would let a later callback
    // write through a context that may be gone.
    EXPECT_EQ(context, nullptr);
    qmoConvCacheGive(11, again);

    // A stateful encoding goes back with ICU's own behaviours.
    UConverter *jis = qmoConvCacheTakeFromU(60, -1, &ctx, &st);
    ASSERT_NE(jis, nullptr);
    ucnv_getFromUCallBack(jis, &fn, &context);
    EXPECT_EQ(fn, UCNV_FROM_U_CALLBACK_SUBSTITUTE);
    ucnv_setFromUCallBack(jis, fromUEscape, &ctx, nullptr, nullptr, &st);
    qmoConvCacheGive(60, jis);
    jis = qmoConvCacheTake(60, &st);
    ucnv_getFromUCallBack(jis, &fn, &context);
    EXPECT_EQ(fn, UCNV_FROM_U_CALLBACK_SUBSTITUTE);
    EXPECT_EQ(context, nullptr);
    qmoConvCacheGive(60, jis);
}

TEST(ConvCache, PairsAndTranscodingBehaviours)
{
    WithCacheMutex lock;
    UErrorCode st;
    UConverter *x, *y;
    // The same encoding on both sides still needs two converters, because each one carries the
    // state of its own conversion.
    ASSERT_TRUE(qmoConvCacheTakePair(11, &x, 11, &y, &st));
    EXPECT_NE(x, y);
    qmoConvCacheGive2(11, x, 11, y);

    // A failing second encoding gives the first back.
    EXPECT_FALSE(qmoConvCacheTakePair(11, &x, 7, &y, &st));
    EXPECT_EQ(st, U_ILLEGAL_ARGUMENT_ERROR);
    EXPECT_EQ(x, nullptr);
    // The first converter came out of the slot filled by the Give2 above and is back there; x is
    // null, so the caller has nothing to return.
    EXPECT_NE(qmoEncodingRow(11)->converter, nullptr);

    int flag = 0;
    qmoFromUCtx ctx;
    qmoFromUCtxInit(&ctx, '?', &flag, 48);
    // x reads encoding 46 and stops on bad input; the choice and ctx apply to y, which writes
    // encoding 48.
    ASSERT_TRUE(qmoConvCacheTakeTranscode(46, &x, 48, &y, '?', &ctx, &st));
    UConverterToUCallback tfn;
    UConverterFromUCallback ffn;
    const void *tctx, *fctx;
    ucnv_getToUCallBack(x, &tfn, &tctx);
    ucnv_getFromUCallBack(y, &ffn, &fctx);
    EXPECT_EQ(tfn, toUStop);
    EXPECT_EQ(tctx, nullptr);
    EXPECT_EQ(ffn, fromUSubstituteUnassigned);
    EXPECT_EQ(fctx, &ctx);
    qmoConvCacheGive2(46, x, 48, y);

    int widen = -1;
    // Here the roles turn round: x writes encoding 11 from Unicode and y reads encoding 50 into
    // Unicode, so the widening choice lands on y and selects the EUC-JP variant.
    ASSERT_TRUE(qmoConvCacheTakeTranscodeToU(11, &x, 50, &y, &widen, nullptr, &st));
    ucnv_getFromUCallBack(x, &ffn, &fctx);
    ucnv_getToUCallBack(y, &tfn, &tctx);
    EXPECT_EQ(ffn, fromUStop);
    EXPECT_EQ(tfn, toUWidenEucJp);
    qmoConvCacheGive2(11, x, 50, y);
}

TEST(ConvCache, FallbackFlag)
{
    WithCacheMutex none(false); // every take opens a new converter
    UErrorCode st;
    UConverter *cnv = qmoConvCacheTake(11, &st);
    EXPECT_FALSE(ucnv_usesFallback(cnv));
    qmoConvCacheGive(11, cnv);
    // The setting takes effect during the take, so it is raised for that one call; the converter
    // keeps its fallback mode after the setting is back to 0.
    qmoI18n().alwaysFallback = 1;
    cnv = qmoConvCacheTake(11, &st);
    qmoI18n().alwaysFallback = 0;
    EXPECT_TRUE(ucnv_usesFallback(cnv));
    qmoConvCacheGive(11, cnv);
}

TEST(ConvCache, RoundTripSet)
{
    const USet *latin = qmoConvCacheRoundTripSet(11);
    ASSERT_NE(latin, nullptr);
    EXPECT_TRUE(uset_contains(latin, 0xE9));
    EXPECT_FALSE(uset_contains(latin, 0x4E00));
    EXPECT_EQ(uset_size(latin), 256);
    // A second call returns the same set: the row keeps it, so callers must not close it.
    EXPECT_EQ(qmoConvCacheRoundTripSet(11), latin);
    EXPECT_EQ(qmoConvCacheRoundTripSet(7), nullptr);

    WithCacheMutex lock;
    // A set an earlier test of the process made is put aside, so that this
    // one is made here, and put back afterwards.
    qmoEncodingInfo *row = qmoEncodingRow(46);
    USet *earlier = row->roundTripSet;
    row->roundTripSet = nullptr;
    const USet *big5 = qmoConvCacheRoundTripSet(46);
    ASSERT_NE(big5, nullptr);
    EXPECT_TRUE(uset_contains(big5, 0x4E00));
    EXPECT_NE(row->converter, nullptr); // opened into the slot
    // Without an earlier set the new one stays in the row for later callers; otherwise it is
    // closed before its pointer is overwritten, which would leak it.
    if (earlier) {
        uset_close(row->roundTripSet);
        row->roundTripSet = earlier;
    }
}

TEST(ConvCache, NoConverterIsHandedToTwoTakers)
{
    WithCacheMutex lock;
    std::mutex guard;
    std::set<UConverter *> held;
    std::atomic<int> clashes{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                UErrorCode st;
                UConverter *cnv = qmoConvCacheTake(11, &st);
                {
                    std::lock_guard<std::mutex> g(guard);
                    // insert reports false when the pointer is already listed, meaning another
                    // thread holds the same converter.
                    if (!held.insert(cnv).second)
                        ++clashes;
                }
                {
                    // The entry goes before the converter is given back. In the other order
                    // another thread could take it and find it still listed, a false clash.
                    std::lock_guard<std::mutex> g(guard);
                    held.erase(cnv);
                }
                qmoConvCacheGive(11, cnv);
            }
        });
    // The threads must end before lock's destructor runs, since that closes idle converters and
    // deletes the mutex they use.
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(clashes.load(), 0);
}
