/*
 * Exercises the character converter behind qmoUConv_* by pushing short byte strings and UTF-16
 * texts through it and comparing output, status and consumed source with fixed tables or with
 * plain ICU. Callers hand the converter moving source and target pointers, and it may keep a
 * partial character, an unfinished escape or undelivered output between calls, so much of the work
 * here is cutting one input at different places and expecting the same result. The helpers in the
 * unnamed namespace form layers: an owning handle, one-call and chunked drivers, ICU as reference,
 * and a random text generator with fixed seeds. Later tests cover offsets, transcoding through a
 * pivot, lifecycle guards, a legacy code lookup and freeing of an array. One test rewrites a row
 * of the shared encoding table and has to put it back before others run.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <unicode/ucnv.h>
#include <unicode/uset.h>

#include "basictk/i18n/qmoconvcache.h"
#include "basictk/i18n/qmouconv.h"
#include "basictk/rtlcore/qmomem.h"

namespace {

// Owns one converter for a scope. A failed create is reported through EXPECT, which lets the
// constructor finish, so the test goes on with whatever create left in c.
struct Conv {
    explicit Conv(EncodingT e, unsigned subst = 0x3F) { EXPECT_EQ(qmoUConv_Create(&c, e, subst), E_OK) << e; }
    ~Conv() { qmoUConv_Dispose(&c); }
    qmoUConverter *c = nullptr;
};

/* A conversion call of the flat interface: qmoUConv_ToPivot or qmoUConv_FromPivot. */
template <class D, class S>
using PivotCall = QmoErrorT (*)(qmoUConverter *, D **, const D *, const S **, const S *, int);

/* One call over text into a target of cap units; *consumed gets the source units taken. */
template <class D, class S>
std::basic_string<D> callOnce(PivotCall<D, S> call, qmoUConverter *c, const std::basic_string<S> &text, bool flush,
                              QmoErrorT *st, size_t cap, size_t *consumed)
{
    // The extra unit keeps the vector non-empty when cap is 0, as in the last lifecycle check. The
    // limit handed to the call is still data() + cap, so the spare unit is never offered as room.
    std::vector<D> buf(cap + 1);
    D *t = buf.data();
    const S *s = text.data();
    *st = call(c, &t, buf.data() + cap, &s, text.data() + text.size(), flush);
    // The call has moved s, so the distance from the start is what it took. That includes bytes it
    // only holds for later, not just those already turned into output.
    if (consumed)
        *consumed = s - text.data();
    return std::basic_string<D>(buf.data(), t);
}

/* One ToPivot call over bytes; *consumed gets the bytes taken. */
std::u16string toPivot(qmoUConverter *c, const std::string &bytes, bool flush, QmoErrorT *st, size_t cap = 512,
                       size_t *consumed = nullptr)
{
    return callOnce<char16_t, char>(qmoUConv_ToPivot, c, bytes, flush, st, cap, consumed);
}

std::string fromPivot(qmoUConverter *c, const std::u16string &text, bool flush, QmoErrorT *st, size_t cap = 512,
                      size_t *consumed = nullptr)
{
    return callOnce<char, char16_t>(qmoUConv_FromPivot, c, text, flush, st, cap, consumed);
}

/* The whole of text in chunks of `chunk` source units and `room` target units,
** the last call flushing; fails the test when a call makes no progress. */
template <class D, class S>
std::basic_string<D> callChunked(PivotCall<D, S> call, qmoUConverter *c, const std::basic_string<S> &text, size_t chunk,
                                 size_t room)
{
    // Each turn offers the source from pos up to chunk units and a fresh target, then advances pos
    // by what was really taken. Unread units are offered again, and once the end of the text is in
    // reach each further call flushes, so an overflow on the last chunk is retried until E_OK.
    std::basic_string<D> out;
    size_t pos = 0;
    // Bounds the loop for a converter that keeps answering E_OK on a chunk that is not the last
    // while taking nothing, which the overflow check below would not notice.
    for (int guard = 0; guard < 100000; ++guard) {
        size_t end = std::min(text.size(), pos + chunk);
        bool last = end == text.size();
        std::vector<D> buf(room);
        D *t = buf.data();
        const S *s = text.data() + pos;
        QmoErrorT st = call(c, &t, buf.data() + room, &s, text.data() + end, last);
        out.append(buf.data(), t);
        size_t took = s - (text.data() + pos);
        pos += took;
        // E_OK alone is not the end: the call must have been a flushing one and have taken the
        // whole text, otherwise the next chunk is still due.
        if (st == E_OK && last && pos == text.size())
            return out;
        if (st != E_OK && st != E_BUFFER_OVERFLOW) {
            ADD_FAILURE() << "status " << st;
            return out;
        }
        // An overflow is normal with a small room, but only if the call wrote or took something.
        // With neither, the next turn would repeat the same call.
        if (st == E_BUFFER_OVERFLOW && t == buf.data() && took == 0) {
            ADD_FAILURE() << "no progress at " << pos;
            return out;
        }
    }
    ADD_FAILURE() << "too many calls";
    return out;
}

std::u16string toPivotChunked(EncodingT e, const std::string &bytes, size_t chunk, size_t room)
{
    Conv cv(e);
    return callChunked<char16_t, char>(qmoUConv_ToPivot, cv.c, bytes, chunk, room);
}

std::string fromPivotChunked(EncodingT e, unsigned subst, const std::u16string &text, size_t chunk, size_t room)
{
    Conv cv(e, subst);
    return callChunked<char, char16_t>(qmoUConv_FromPivot, cv.c, text, chunk, room);
}

std::string icuFromU(const char *name, const std::u16string &text)
{
    // The calls share one status, and ICU functions return at once when it already holds a
    // failure, so a converter name that cannot be opened surfaces in the single check at the end.
    UErrorCode st = U_ZERO_ERROR;
    UConverter *cnv = ucnv_open(name, &st);
    // ICU substitutes unmappable characters by default. The stop callback turns them into an
    // error, so a bad reference value fails the test instead of slipping into the expected bytes.
    ucnv_setFromUCallBack(cnv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &st);
    std::string out(text.size() * 4 + 8, '\0');
    int32_t n = ucnv_fromUChars(cnv, out.data(), out.size(), text.data(), text.size(), &st);
    ucnv_close(cnv);
    EXPECT_TRUE(U_SUCCESS(st)) << name;
    // U_SUCCESS also accepts warnings, such as a result that fills the buffer without a
    // terminator. On a real failure the result is empty, so no padding reaches a comparison.
    out.resize(U_SUCCESS(st) ? n : 0);
    return out;
}

std::u16string icuToU(const char *name, const std::string &bytes)
{
    UErrorCode st = U_ZERO_ERROR;
    UConverter *cnv = ucnv_open(name, &st);
    // Malformed bytes stop with an error here too, in place of ICU's default U+FFFD.
    ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &st);
    std::u16string out(bytes.size() + 8, u'\0');
    int32_t n = ucnv_toUChars(cnv, out.data(), out.size(), bytes.data(), bytes.size(), &st);
    ucnv_close(cnv);
    EXPECT_TRUE(U_SUCCESS(st)) << name;
    out.resize(U_SUCCESS(st) ? n : 0);
    return out;
}

/* The differences from plain ICU the converter documents. */
void applyToolkitView(EncodingT e, std::u16string &text)
{
    // Edits the text in place, one pass per unit, so a replacement is not mapped a second time.
    // The two dash rules run in opposite directions: GB2312 turns U+2015 into U+2014, EUC-JP turns
    // U+2014 into U+2015.
    for (char16_t &u : text) {
        if (e == ENCODING_GB2312 && u == 0x2015)
            u = 0x2014;
        if (qmoEncodingIsEucJp(e)) {
            switch (u) {
            case 0x00A6: u = 0xFFE4; break;
            case 0x2014: u = 0x2015; break;
            case 0x2016: u = 0x2225; break;
            case 0x2212: u = 0xFF0D; break;
            case 0x301C: u = 0xFF5E; break;
            }
        }
        if (!qmoEncodingRow(e)->multibyte && u == 0xA4)
            u = 0x20AC; // single-byte 0xA4 reads as the euro sign
    }
}

/* Random round-trip text of n characters, a third ASCII, none of whose bytes
** is 0x01, "=" or the multibyte encoding's euro byte. */
std::u16string randomText(EncodingT e, std::mt19937 &rng, int n)
{
    const USet *set = qmoConvCacheRoundTripSet(e);
    EXPECT_NE(set, nullptr);
    const char *name = qmoEncodingRow(e)->converterName;
    // A zero switches the byte filter below off, which is the case for single-byte encodings and
    // for multibyte rows without a euro byte.
    unsigned char euro = qmoEncodingRow(e)->multibyte ? qmoEncodingRow(e)->euroByte : 0;
    std::u16string out;
    int size = uset_size(set);
    // Rejected picks do not count, so the result has exactly n units. Which characters come out
    // depends on the state of rng, so adding or reordering draws changes the texts of later
    // iterations as well.
    while (static_cast<int>(out.size()) < n) {
        UChar32 c;
        // The sum spans 0x20 to 0x7E, the printable ASCII range.
        if (rng() % 3 == 0)
            c = 0x20 + rng() % 0x5F;
        else
            c = uset_charAt(set, rng() % size);
        // Control characters and "=" could start or end an escape by accident. Leaving out
        // surrogates and code points above U+FFFF makes each pick a single UTF-16 unit, so the
        // cast below loses nothing.
        if (c < 0x20 || c == 0x7F || c == '=' || c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF))
            continue;
        std::u16string one(1, static_cast<char16_t>(c));
        // Looks at the whole encoded form, so a character is dropped even when the euro byte is
        // only its trail byte.
        if (euro && icuFromU(name, one).find(static_cast<char>(euro)) != std::string::npos)
            continue;
        out += one;
    }
    return out;
}

// Encodings the split sweeps run over. A new entry needs an ICU converter name and a round-trip
// set. The ASCII control test also needs a single-byte entry to encode U+00E9, and a multibyte one
// other than Shift-JIS or EUC-JP to have more than 200 characters in its set.
const EncodingT kSplitEncodings[] = {47, 46, 45, 48, 50, 37};

} // namespace

TEST(UConv, FromPivotPerSubstitutionChoice)
{
    // The same text shows the four choices for U+4E00: a plain byte is written in its place, 0
    // stops with an error, -1 writes a "=%%%" escape and -2 an escape between 01 and 02. With 0
    // the consumed count is 2, so the offending character is taken but "b" is not. One literal is
    // cut in two because "\x02b" would be read as a single hex escape.
    struct {
        unsigned subst;
        std::u16string text;
        std::string bytes;
        QmoErrorT status;
        size_t consumed;
    } cases[] = {
        {'?', u"a\u4E00b", "a?b", E_OK, 3},
        {0, u"a\u4E00b", "a", E_INVALID_CHAR_SEQUENCE, 2},
        {static_cast<unsigned>(-1), u"a\u4E00b", "a=%%%IF-%=b", E_OK, 3},
        {static_cast<unsigned>(-2), u"a\u4E00b",
         std::string("a\x01o\x02"
                     "b",
                     5),
         E_OK, 3},
        {0, u"\u20AC", "\x80", E_OK, 1},
        {'?', u"\u00E9\u20AC", "\xE9\x80", E_OK, 2},
    };
    for (auto &c : cases) {
        // A new converter for each row keeps the state left by the stopped conversion out of the
        // next one.
        Conv cv(11, c.subst);
        QmoErrorT st;
        size_t consumed;
        EXPECT_EQ(fromPivot(cv.c, c.text, true, &st, 512, &consumed), c.bytes) << c.subst;
        EXPECT_EQ(st, c.status) << c.subst;
        EXPECT_EQ(consumed, c.consumed) << c.subst;
    }
}

TEST(UConv, ToPivotSpecialSequences)
{
    // A "=%%%" escape carries groups of three characters, one group per UTF-16 unit, up to "%=".
    // "IF-" stands for U+4E00, while "q0S" and "rF-" are the halves D83D and DE00 of U+1F600. A
    // sequence that breaks this form comes out literally, but a well-formed one holding half a
    // pair gives U+FFFD for that half.
    struct {
        EncodingT e;
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {50, "\xA1\xC1", u"\uFF5E"},           // EUC-JP: ICU's U+301C
        {45, "\xA1\xAA", u"\u2014"},           // GB2312: ICU's U+2015
        {11, "a\xA4\x80", u"a\u20AC\u20AC"},   // single-byte: 0xA4 and the euro byte
        {47, "\x80\xA4", u"\u0080\uFF64"},     // SJIS has no euro byte
        {45, "x=%%%IF-%=y", u"x\u4E00y"},      // substitution escape
        {45, "=%%%q0SrF-%=", u"\U0001F600"},   // a surrogate pair
        {45, "=%%%rF-IF-%=", u"\uFFFD\u4E00"}, // a low surrogate alone
        {45, "=%%%q0SIF-%=", u"\uFFFD\u4E00"}, // a high surrogate with no low one
        {45, "=%%%--1%=", u"=%%%--1%="},       // decodes below U+0080: ordinary text
        {45, "=%%%IF-", u"=%%%IF-"},           // no "%=": ordinary text
        {45, "=%%%IF%=", u"=%%%IF%="},         // an incomplete group
        {45, "=%%%%=", u""},                   // no group at all
        {45, "\xB0\xA1=\xB0\xA1", u"\u554A=\u554A"},
    };
    for (auto &c : cases) {
        Conv cv(c.e);
        QmoErrorT st;
        EXPECT_EQ(toPivot(cv.c, c.bytes, true, &st), c.text) << c.bytes;
        EXPECT_EQ(st, E_OK) << c.bytes;
    }

    // More groups than the converter can hold: ordinary text, read to the end.
    std::string longEsc = "=%%%";
    // With 25 groups the sequence is 4 + 75 + 2 = 81 bytes long, one group over what is accepted.
    for (int i = 0; i < 25; ++i)
        longEsc += "IF-";
    longEsc += "%=";
    Conv cv(45);
    QmoErrorT st;
    std::u16string out = toPivot(cv.c, longEsc, true, &st);
    EXPECT_EQ(st, E_OK);
    // Widening byte by byte gives the right expectation because the sequence is pure ASCII.
    EXPECT_EQ(out, std::u16string(longEsc.begin(), longEsc.end()));
    std::string maxEsc = "=%%%";
    for (int i = 0; i < 24; ++i)
        maxEsc += "IF-";
    maxEsc += "%=";
    // With 24 groups the escape is accepted. Fed one byte at a time with room for one unit, it
    // must be collected over 78 bytes and then delivered as 24 separate units, so decoded output
    // has to survive between calls.
    EXPECT_EQ(toPivotChunked(45, maxEsc, 1, 1), std::u16string(24, u'\u4E00'));
}

// Between 01 and 02 up to 16 bytes pass one to one, so 81 40 becomes U+0081 U+0040. With 17 the
// frame no longer counts as an escape and the same two bytes are converted as one Shift-JIS
// character.
TEST(UConv, InbandEscapeOfSixteenPassesSeventeenDoesNot)
{
    // As ordinary SJIS text 81 40 is U+3000.
    std::string body16 = "\x81\x40" + std::string(14, 'x');
    std::string esc16 = "\x01" + body16 + "\x02";
    std::string esc17 = "\x01" + body16 + "x\x02";
    Conv sjis(47);
    QmoErrorT st;
    std::u16string expect16 = u"\x01\x81\x40" + std::u16string(14, u'x') + u"\x02";
    EXPECT_EQ(toPivot(sjis.c, esc16, true, &st), expect16);
    EXPECT_EQ(toPivot(sjis.c, esc17, true, &st), u"\x01\u3000" + std::u16string(15, u'x') + u"\x02");

    // The other way: U+0081 has no SJIS byte, so outside an escape it is substituted.
    std::string out16 = fromPivot(sjis.c, expect16, true, &st);
    EXPECT_EQ(out16, esc16);
    // U+0081 and sixteen "x" make 17 units between the markers, so this is ordinary text and
    // U+0081 is replaced by "?".
    std::u16string text17 = u"\x01\x81" + std::u16string(16, u'x') + u"\x02";
    EXPECT_EQ(fromPivot(sjis.c, text17, true, &st), "\x01?" + std::string(16, 'x') + "\x02");
}

/* The Shift-JIS tables trade three ASCII controls; the converter undoes that,
** and the substitution a caller chose comes out as chosen, also when it is
** one of the three. */
TEST(UConv, ShiftJisSubstitutesTheBytesItWasGiven)
{
    QmoErrorT st;
    // The first three choices are the very controls that get traded, and 0x3F is a choice the
    // trade does not touch.
    for (unsigned subst : {0x1Au, 0x1Cu, 0x7Fu, 0x3Fu}) {
        Conv sjis(ENCODING_SJIS, subst);
        const std::string sub(1, (char)subst);
        // U+00A4 and U+FFFD are the characters substituted here. For 0x1A the bytes after "a" are
        // 1A, 1A 1C 7F, 1A: the real controls in the middle stay as they were, next to the
        // substitutes.
        EXPECT_EQ(fromPivot(sjis.c, u"a\u00A4\x1A\x1C\x7F\uFFFDb", true, &st), "a" + sub + "\x1A\x1C\x7F" + sub + "b")
            << subst;
        // With room for one byte, the second byte of 81 40 must wait for the next call, between
        // two substitutions.
        EXPECT_EQ(fromPivotChunked(ENCODING_SJIS, subst, u"\u00A4\u3000\u00A4", 1, 1), sub + "\x81\x40" + sub) << subst;
    }
    Conv sjis(ENCODING_SJIS, 0x1A);
    EXPECT_EQ(toPivot(sjis.c, "\x1A\x1C\x7F\x81\x40", true, &st), u"\x1A\x1C\x7F\u3000");
}

// Covers three kinds of held input: half a multibyte character, the start of an escape, and a high
// surrogate. In each case the source pointer has already moved past the units, so they exist only
// inside the converter, and the pending count is how a caller learns of them.
TEST(UConv, HeldBytesAcrossCalls)
{
    // A BIG5 lead byte at the end of one chunk and its trail byte (0x40, ASCII) first in the next.
    Conv big5(46);
    QmoErrorT st;
    EXPECT_EQ(toPivot(big5.c, "a\xA4", false, &st), u"a");
    EXPECT_EQ(qmoUConv_CountPendingToPivot(big5.c), 1);
    EXPECT_EQ(toPivot(big5.c,
                      "\x40"
                      "b",
                      true, &st),
              u"\u4E00b");

    // A substitution escape cut after "=%%%": the bytes are held and count as consumed.
    Conv gb(45);
    size_t consumed;
    EXPECT_EQ(toPivot(gb.c, "x=%%%", false, &st, 512, &consumed), u"x");
    // All five bytes are taken although only "x" was written. The other four are the ones the
    // pending count reports.
    EXPECT_EQ(consumed, 5u);
    EXPECT_EQ(qmoUConv_CountPendingToPivot(gb.c), 4);
    EXPECT_EQ(toPivot(gb.c, "IF-%=y", true, &st), u"\u4E00y");
    EXPECT_EQ(qmoUConv_CountPendingToPivot(gb.c), 0);

    // Flushing ends a possible escape as ordinary text; a reset forgets it.
    EXPECT_EQ(toPivot(gb.c, "=%%", false, &st), u"");
    // An empty source with the flush flag is enough to push out held bytes.
    EXPECT_EQ(toPivot(gb.c, "", true, &st), u"=%%");
    EXPECT_EQ(toPivot(gb.c, "=%%", false, &st), u"");
    qmoUConv_Reset(gb.c);
    EXPECT_EQ(qmoUConv_CountPendingToPivot(gb.c), 0);
    // Without the reset, the held "=%%" and this input would join to "=%%%IF-%=" and give U+4E00.
    EXPECT_EQ(toPivot(gb.c, "%IF-%=", true, &st), u"%IF-%=");

    // A surrogate pair cut between the two units on the way out.
    Conv latin(11, static_cast<unsigned>(-1));
    std::string bytes = fromPivot(latin.c, u"a\xD83D", false, &st);
    EXPECT_EQ(qmoUConv_CountPendingFromPivot(latin.c), 1);
    // Both halves must land in one escape with two groups. Handling the held D83D by itself would
    // not give the expected text.
    bytes += fromPivot(latin.c, u"\xDE00", true, &st);
    EXPECT_EQ(bytes, "a=%%%q0SrF-%=");
}

TEST(UConv, ToPivotSplitAnywhereEqualsIcu)
{
    std::mt19937 rng(20240607);
    for (EncodingT e : kSplitEncodings) {
        const char *name = qmoEncodingRow(e)->converterName;
        std::u16string text = randomText(e, rng, 40);
        std::string bytes = icuFromU(name, text);
        // The expectation is ICU's reading of the bytes, not the random text itself, and is then
        // adjusted for the toolkit's own mappings.
        std::u16string expect = icuToU(name, bytes);
        applyToolkitView(e, expect);

        Conv cv(e);
        QmoErrorT st;
        // Checks the uncut conversion first, so a mapping difference stops the test here and is
        // not mistaken for a split problem.
        ASSERT_EQ(toPivot(cv.c, bytes, true, &st), expect) << name;
        // Both ends are included: split 0 makes the first call empty, and the full length makes
        // the flushing call empty.
        for (size_t split = 0; split <= bytes.size(); ++split) {
            Conv two(e);
            std::u16string out = toPivot(two.c, bytes.substr(0, split), false, &st);
            ASSERT_EQ(st, E_OK);
            out += toPivot(two.c, bytes.substr(split), true, &st);
            ASSERT_EQ(st, E_OK);
            ASSERT_EQ(out, expect) << name << " split at " << split;
        }
        EXPECT_EQ(toPivotChunked(e, bytes, 1, 512), expect) << name;
        // The 40 units encode to at most 168 bytes, the size of the buffer in icuFromU, so the
        // first chunk offers the whole text and only the target is short.
        EXPECT_EQ(toPivotChunked(e, bytes, 512, 1), expect) << name;
        EXPECT_EQ(toPivotChunked(e, bytes, 7, 3), expect) << name;
    }
}

TEST(UConv, EscapesAndEuroBytesSplitAnywhere)
{
    std::mt19937 rng(7);
    for (EncodingT e : kSplitEncodings) {
        const qmoEncodingInfo *row = qmoEncodingRow(e);
        std::string bytes;
        std::u16string expect;
        // Appends the same random stretch to the input and to the expectation, so the two stay in
        // step. The stretches end on a character boundary, so the next marker byte cannot be taken
        // for a trail byte.
        auto plain = [&] {
            std::u16string text = randomText(e, rng, 6);
            std::string b = icuFromU(row->converterName, text);
            std::u16string u = icuToU(row->converterName, b);
            applyToolkitView(e, u);
            bytes += b;
            expect += u;
        };
        plain();
        // 81 9F is one character in Shift-JIS, but inside the markers it must come out as the two
        // units U+0081 U+009F.
        bytes += std::string("\x01"
                             "a\x81\x9F\x02",
                             5);
        expect += u"\x01"
                  u"a\x81\x9F\x02";
        plain();
        bytes += "=%%%IF-%=";
        expect += u"\u4E00";
        plain();
        bytes += "=%%%q0SrF-%=";
        expect += u"\U0001F600";
        // Where the row has a euro byte, it directly follows the end of an escape, so the
        // converter must be back in ordinary reading by then.
        if (row->euroByte) {
            bytes += static_cast<char>(row->euroByte);
            expect += u"\u20AC";
        }
        plain();
        // Two false starts: "=%%" is broken off by "x", and no 02 closes the 01. Both must come
        // out unchanged, also when a split leaves part of them held.
        bytes += "=%%x\x01y";
        expect += u"=%%x\x01y";
        plain();

        for (size_t split = 0; split <= bytes.size(); ++split) {
            Conv two(e);
            QmoErrorT st;
            std::u16string out = toPivot(two.c, bytes.substr(0, split), false, &st);
            out += toPivot(two.c, bytes.substr(split), true, &st);
            ASSERT_EQ(out, expect) << row->converterName << " split at " << split;
        }
        EXPECT_EQ(toPivotChunked(e, bytes, 3, 2), expect) << row->converterName;
        EXPECT_EQ(toPivotChunked(e, bytes, 1, 1), expect) << row->converterName;
    }
}

TEST(UConv, FromPivotSplitAnywhere)
{
    std::mt19937 rng(99);
    for (EncodingT e : kSplitEncodings) {
        const char *name = qmoEncodingRow(e)->converterName;
        std::u16string a = randomText(e, rng, 10), b = randomText(e, rng, 10);
        // An in-band escape, a character no table has (escaped), a pair (escaped).
        std::u16string text = a + u"\x01z\x85\x02" + u"\uFFFF" + b + u"\U0001F600";
        // U+FFFF becomes the group "zUU". The 0x85 inside the markers goes out as that single byte
        // whatever the encoding.
        std::string expect = icuFromU(name, a) + "\x01z\x85\x02" + "=%%%zUU%=" + icuFromU(name, b) + "=%%%q0SrF-%=";
        for (size_t split = 0; split <= text.size(); ++split) {
            Conv two(e, static_cast<unsigned>(-1));
            QmoErrorT st;
            std::string out = fromPivot(two.c, text.substr(0, split), false, &st);
            out += fromPivot(two.c, text.substr(split), true, &st);
            ASSERT_EQ(st, E_OK);
            ASSERT_EQ(out, expect) << name << " split at " << split;
        }
        // One unit per call separates the surrogates of the final pair and the parts of the marked
        // escape, and one byte of room forces each multibyte output to be spread over calls.
        EXPECT_EQ(fromPivotChunked(e, static_cast<unsigned>(-1), text, 1, 1), expect) << name;
        // Four bytes of room are fewer than either escape needs, 9 bytes for U+FFFF and 12 for the
        // pair, so the rest of an escape has to be kept for later calls.
        EXPECT_EQ(fromPivotChunked(e, static_cast<unsigned>(-1), text, 5, 4), expect) << name;
    }
}

TEST(UConv, Offsets)
{
    Conv gb(45);
    char16_t out[16];
    int offsets[16];
    const std::string bytes = "a\xB0\xA1\x80"
                              "b=%%%IF-%=";
    char16_t *t = out;
    const char *s = bytes.data();
    ASSERT_EQ(qmoUConv_ToPivotWithOffsets(gb.c, &t, out + 16, &s, bytes.data() + bytes.size(), offsets, 1), E_OK);
    ASSERT_EQ(t - out, 5);
    // Each unit gets the index of the first byte of its sequence. The input is "a" at 0, B0 A1 at
    // 1, the euro byte at 3, "b" at 4 and the escape at 5, which yields one unit for its nine
    // bytes.
    EXPECT_EQ(std::vector<int>(offsets, offsets + 5), (std::vector<int>{0, 1, 3, 4, 5}));

    // Bytes held back by an earlier call give -1.
    const std::string first = "\xB0", second = "\xA1x";
    t = out;
    s = first.data();
    qmoUConv_ToPivotWithOffsets(gb.c, &t, out + 16, &s, first.data() + 1, offsets, 0);
    EXPECT_EQ(t, out);
    s = second.data();
    qmoUConv_ToPivotWithOffsets(gb.c, &t, out + 16, &s, second.data() + 2, offsets, 1);
    ASSERT_EQ(t - out, 2);
    EXPECT_EQ(offsets[0], -1);
    // Indexes count from the start of the current call's source, so "x", the second byte of this
    // call, is 1 and not 2.
    EXPECT_EQ(offsets[1], 1);

    char bout[8];
    char *bt = bout;
    const char16_t *us = u"a";
    EXPECT_EQ(qmoUConv_FromPivotWithOffsets(gb.c, &bt, bout + 8, &us, us + 1, offsets, 1), E_NOT_IMPLEMENTED);
    // The null converter is checked before the function reports itself as not implemented.
    EXPECT_EQ(qmoUConv_FromPivotWithOffsets(nullptr, &bt, bout + 8, &us, us + 1, offsets, 1), E_INVALID_ARG);
}

/* ASCII bytes read and write as themselves wherever they stand, also after a
** Shift-JIS character, where ICU's table would trade 1A, 1C and 7F. */
TEST(UConv, AsciiControlsMeanThemselvesInEveryPosition)
{
    const std::string controls = "\x1A\x1C\x7F";
    const std::u16string wide = u"\x1A\x1C\x7F";
    for (EncodingT e : kSplitEncodings) {
        const char *name = qmoEncodingRow(e)->converterName;
        std::u16string kana = e == ENCODING_SJIS || qmoEncodingIsEucJp(e) ? u"\u3042" : u"\u00E9";
        // The set is ordered by code point, so index 200 has 200 smaller members before it and
        // lies at U+00C8 or above, which is outside ASCII in whatever table is in use.
        if (qmoEncodingRow(e)->multibyte && e != ENCODING_SJIS && !qmoEncodingIsEucJp(e))
            kana = std::u16string(1, static_cast<char16_t>(uset_charAt(qmoConvCacheRoundTripSet(e), 200)));
        std::string lead = icuFromU(name, kana);
        std::u16string leadText = icuToU(name, lead);
        applyToolkitView(e, leadText);
        // Puts the controls at the start, right after a non-ASCII character and after plain ASCII,
        // since the state left by the preceding character is what could change their meaning.
        const std::string bytes = controls + lead + controls + lead + "x" + controls;
        const std::u16string expect = wide + leadText + wide + leadText + u"x" + wide;
        for (size_t split = 0; split <= bytes.size(); ++split) {
            Conv two(e);
            QmoErrorT st;
            std::u16string out = toPivot(two.c, bytes.substr(0, split), false, &st);
            out += toPivot(two.c, bytes.substr(split), true, &st);
            ASSERT_EQ(out, expect) << name << " split at " << split;
        }
        const std::u16string text = wide + leadText + wide + leadText + u"x" + wide;
        for (size_t split = 0; split <= text.size(); ++split) {
            Conv two(e);
            QmoErrorT st;
            std::string out = fromPivot(two.c, text.substr(0, split), false, &st);
            out += fromPivot(two.c, text.substr(split), true, &st);
            ASSERT_EQ(out, bytes) << name << " split at " << split;
        }
    }
}

/* Every offset names a unit of the call's own source, or is -1. */
TEST(UConv, OffsetsStayInsideTheCallsSource)
{
    // Feeds the strings of one case through a single converter, flushing on the last, and measures
    // each offset against the size of that call's own string. Status is ignored because several
    // inputs are malformed on purpose.
    auto check = [](EncodingT e, unsigned subst, const std::vector<std::string> &calls) {
        Conv cv(e, subst);
        for (size_t i = 0; i < calls.size(); ++i) {
            char16_t out[64];
            int offsets[64];
            char16_t *t = out;
            const char *s = calls[i].data();
            qmoUConv_ToPivotWithOffsets(cv.c, &t, out + 64, &s, calls[i].data() + calls[i].size(), offsets,
                                        i + 1 == calls.size());
            for (int k = 0; k < t - out; ++k)
                EXPECT_TRUE(offsets[k] == -1 || (offsets[k] >= 0 && offsets[k] < static_cast<int>(calls[i].size())))
                    << e << " call " << i << " unit " << k << " offset " << offsets[k];
        }
    };
    check(ENCODING_UTF8, '?', {"a\xE6", "\x97\xA5z"}); // a character split across calls
    // The middle call has a single byte, so the only offsets it may report are 0 and -1, although
    // the character began in the call before.
    check(ENCODING_UTF8, '?', {"ab\xE6\x97", "\xA5", "\xE6\x97\xA5"});
    check(ENCODING_EUC_JP, '?', {"a\x8F\xA1", "\xA1\xA4\xA2\xFF\xFEz"}); // through the to-Unicode callback
    check(ENCODING_EUC_JP, static_cast<unsigned>(-1), {"\xA4", "\xA2\x8E\xFF\xA4\xA2"});
    // 82 A0 is completed across the calls, then comes a bare 1A, and at last 82 followed by 1A,
    // which is not a valid trail byte.
    check(ENCODING_SJIS, '?', {"\x82", "\xA0\x1A\x82\x1A"});
}

TEST(UConv, Transcode)
{
    Conv gb(45), utf8(1);
    const std::string src = "ab\xB0\xA1\xC4\xE3=%%%q0SrF-%=z";
    const std::string expect = "ab\xE5\x95\x8A\xE4\xBD\xA0\xF0\x9F\x98\x80z";

    // NUL-terminated source, room for the NUL: written, not counted.
    char out[64];
    // The filler makes a terminator visible: a NUL after the text can only come from the call, and
    // an untouched byte still reads "X".
    memset(out, 'X', sizeof out);
    char *t = out;
    const char *s = src.c_str();
    ASSERT_EQ(qmoUConv_Transcode(utf8.c, &t, out + sizeof out, gb.c, &s, nullptr, 1, 1, 1), E_OK);
    EXPECT_EQ(std::string(out, t), expect);
    EXPECT_EQ(*t, '\0');

    // A full target: 68 and no NUL.
    memset(out, 'X', sizeof out);
    t = out;
    s = src.c_str();
    // The result is exactly 13 bytes long, so the limit leaves room for the text but none for the
    // terminator.
    EXPECT_EQ(qmoUConv_Transcode(utf8.c, &t, out + expect.size(), gb.c, &s, nullptr, 1, 1, 1), E_BUFFER_OVERFLOW);
    EXPECT_EQ(std::string(out, t), expect);
    EXPECT_EQ(out[expect.size()], 'X');

    // A small target, call after call: nothing is lost between the calls.
    std::string got;
    s = src.data();
    for (int round = 0; round < 100; ++round) {
        // Three bytes cannot hold the four UTF-8 bytes of U+1F600, so at least one character is
        // spread over two rounds.
        char small[3];
        t = small;
        // The flag is set in the first round only, and s is carried on from round to round. Later
        // rounds continue with what the converters kept.
        QmoErrorT st = qmoUConv_Transcode(utf8.c, &t, small + 3, gb.c, &s, src.data() + src.size(), round == 0, 1, 0);
        got.append(small, t);
        if (st == E_OK)
            break;
        ASSERT_EQ(st, E_BUFFER_OVERFLOW);
    }
    EXPECT_EQ(got, expect);

    // The caller's pivot, one unit wide.
    char16_t pivot[1];
    // Both pivot pointers start at the same place, meaning an empty pivot. With one unit of space
    // the two halves of U+1F600 pass through it one after the other, so the target converter has
    // to hold the first.
    char16_t *ps = pivot, *pt = pivot;
    t = out;
    s = src.data();
    ASSERT_EQ(qmoUConv_TranscodeEx(utf8.c, &t, out + sizeof out, gb.c, &s, src.data() + src.size(), pivot, &ps, &pt,
                                   pivot + 1, 1, 1, 0),
              E_OK);
    EXPECT_EQ(std::string(out, t), expect);
}

TEST(UConv, UnicodeAndStatefulEncodings)
{
    QmoErrorT st;
    Conv utf8stop(1, 0), utf8q(1, '?'), utf8esc(1, static_cast<unsigned>(-1));
    // FF can never occur in UTF-8, and the converter reads it as U+00FF instead of stopping, even
    // with 0 as the substitution.
    EXPECT_EQ(toPivot(utf8stop.c, "a\xFF\xC3\xA9", true, &st), u"a\u00FF\u00E9");
    EXPECT_EQ(fromPivot(utf8stop.c,
                        u"a\xD800"
                        u"b",
                        true, &st),
              "a");
    EXPECT_EQ(st, E_INVALID_CHAR_SEQUENCE);
    EXPECT_EQ(fromPivot(utf8q.c,
                        u"a\xD800"
                        u"b",
                        true, &st),
              "a?b");
    // For UTF-8 the choice -1 writes EF BF BD, the encoding of U+FFFD, and not a "=%%%" escape.
    EXPECT_EQ(fromPivot(utf8esc.c, u"a\xDC00", true, &st), "a\xEF\xBF\xBD");

    Conv le(2, 0), be32(5, 0);
    // For these two encodings a lone surrogate becomes U+FFFD even though 0 was chosen, where
    // UTF-8 stops. The lengths are given explicitly because the expected strings contain NUL
    // bytes.
    EXPECT_EQ(fromPivot(le.c, u"a\xD800", true, &st), std::string("a\0\xFD\xFF", 4));
    EXPECT_EQ(fromPivot(be32.c, u"\xDC00", true, &st), std::string("\0\0\xFF\xFD", 4));
    EXPECT_EQ(toPivot(le.c, std::string("a\0\x00\xDC", 4), true, &st), u"a\uFFFD");

    // ISO-2022-JP is converted by ICU whole: its escape sequences are ASCII bytes.
    Conv jis(60);
    std::u16string text = u"a\u3042b\u4E00";
    std::string bytes = fromPivot(jis.c, text, true, &st);
    EXPECT_EQ(st, E_OK);
    EXPECT_EQ(bytes, icuFromU("ISO-2022-JP", text));
    EXPECT_EQ(toPivot(jis.c, bytes, true, &st), text);
}

TEST(UConv, Utf8OsCodePageUsesUtf8EscapeCharacters)
{
    // Row 0 as the set-up fills it for a UTF-8 locale (restored afterwards).
    qmoEncodingInfo saved = *qmoEncodingRow(ENCODING_ROW_OS);
    // The row is shared by the whole process, so its fields are changed only after a copy was
    // taken, and the copy is written back at the end.
    qmoEncodingRow(ENCODING_ROW_OS)->converterName = "UTF-8";
    qmoEncodingRow(ENCODING_ROW_OS)->isUnicode = 1;
    qmoEncodingRow(ENCODING_ROW_OS)->multibyte = 1;
    qmoEncodingRow(ENCODING_ROW_OS)->euroByte = 0x80; // meaningless in UTF-8: never read as a euro byte
    {
        // Inside the markers the unit of escape is a UTF-8 character here, so C2 85 gives the one
        // unit U+0085. The surrounding block ends the converters before the row is restored.
        const std::string bytes = "\x01\xC2\x85"
                                  "a\x02\xC3\xA9=%%%IF-%=\xE2\x82\xAC";
        const std::u16string text = u"\x01\x85"
                                    u"a\x02\u00E9\u4E00\u20AC";
        for (size_t split = 0; split <= bytes.size(); ++split) {
            Conv cv(ENCODING_NATIVE);
            QmoErrorT st;
            std::u16string out = toPivot(cv.c, bytes.substr(0, split), false, &st);
            out += toPivot(cv.c, bytes.substr(split), true, &st);
            ASSERT_EQ(out, text) << split;
        }
        Conv cv(ENCODING_NATIVE, static_cast<unsigned>(-1));
        QmoErrorT st;
        // U+4E00 and the euro sign have UTF-8 forms, so they are written directly despite the
        // choice -1.
        EXPECT_EQ(fromPivot(cv.c, text, true, &st), "\x01\xC2\x85"
                                                    "a\x02\xC3\xA9\xE4\xB8\x80\xE2\x82\xAC");
    }
    // An idle converter the test left in row 0 is the test's own.
    if (qmoEncodingRow(ENCODING_ROW_OS)->converter != saved.converter)
        ucnv_close(qmoEncodingRow(ENCODING_ROW_OS)->converter);
    *qmoEncodingRow(ENCODING_ROW_OS) = saved;
}

TEST(UConv, LifecycleAndFlatInterfaceGuards)
{
    // Starts as a junk pointer so the null check below proves that a failed create overwrites it.
    qmoUConverter *c = reinterpret_cast<qmoUConverter *>(1);
    EXPECT_EQ(qmoUConv_Create(nullptr, 11, 0), E_INVALID_ARG);
    EXPECT_EQ(qmoUConv_Create(&c, 7, 0), E_CHARCONV_INIT_ERROR); // a row with no converter
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(qmoUConv_Create(&c, 99, 0), E_CHARCONV_INIT_ERROR);

    // Built directly, past the create function that would refuse it, to show that the methods
    // guard themselves when no ICU converter could be opened.
    qmoUConverter bogus(7, 0);
    char16_t out[4];
    char16_t *t = out;
    const char *s = "a";
    EXPECT_TRUE(bogus.IsBogus());
    EXPECT_EQ(bogus.ToPivot(&t, out + 4, &s, s + 1, 0, true), E_NOT_INITIALIZED);
    EXPECT_EQ(bogus.Clone(), nullptr);

    EXPECT_EQ(qmoUConv_ToPivot(nullptr, &t, out + 4, &s, s + 1, 1), E_INVALID_ARG);
    EXPECT_EQ(qmoUConv_FromPivot(nullptr, nullptr, nullptr, nullptr, nullptr, 1), E_INVALID_ARG);
    EXPECT_EQ(qmoUConv_CountPendingToPivot(nullptr), 0);
    qmoUConv_Reset(nullptr);
    qmoUConverter *none = nullptr;
    // Disposing accepts a pointer to a null converter as well as a null pointer itself.
    qmoUConv_Dispose(&none);
    qmoUConv_Dispose(nullptr);

    // A clone starts fresh: it does not share the held escape bytes.
    Conv gb(45);
    QmoErrorT st;
    toPivot(gb.c, "=%%%", false, &st);
    qmoUConverter *copy = qmoUConv_Clone(gb.c);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(qmoUConv_CountPendingToPivot(copy), 0);
    // The copy lacks the "=%%%" held by the original, so the same bytes are plain text for it,
    // while for the original in the next check they complete an escape.
    EXPECT_EQ(toPivot(copy, "IF-%=", true, &st), u"IF-%=");
    EXPECT_EQ(toPivot(gb.c, "IF-%=", true, &st), u"\u4E00");
    qmoUConv_Dispose(&copy);
    EXPECT_EQ(copy, nullptr);

    // A full target with nothing taken reports 68 and consumes nothing.
    size_t consumed;
    toPivot(gb.c, "abc", true, &st, 0, &consumed);
    EXPECT_EQ(st, E_BUFFER_OVERFLOW);
    EXPECT_EQ(consumed, 0u);
}

TEST(UConv, WideUtfToLegacyCode)
{
    // The code is a single byte in the low half or a lead and trail byte with the lead in the high
    // half. For language 2, U+4E00 gives 0xB0EC, while U+FF61 gives just 0xA1, without the 8E
    // prefix it has in EUC-JP.
    struct {
        int language;
        char16_t c;
        QmoErrorT status;
        unsigned short code;
    } cases[] = {
        {19, u'a', E_UNSUPPORTED, 0},
        {0, u'a', E_UNSUPPORTED, 0},
        {1, 0x00E9, E_OK, 0xE9},
        {1, 0x4E00, E_NOT_FOUND, 0},
        {2, 0x4E00, E_OK, 0xB0EC},
        {2, 0x20AC, E_OK, 0x80},
        {2, 0xFF5E, E_OK, 0xA1C1},
        {2, u'a', E_OK, 0x61},
        {9, 0x4E00, E_OK, 0xA440},
        {9, u'a', E_OK, 0x61},
        {8, 0xAC00, E_OK, 0xB0A1},
        {5, 0x0416, E_OK, 0xC6},
        {10, 0x2014, E_OK, 0xA1AA},
        {2, 0xFF61, E_OK, 0xA1},
        {5, 0x4E00, E_INVALID_CHAR_SEQUENCE, 0},
        {2, 0xD800, E_INVALID_CHAR_SEQUENCE, 0},
    };
    for (auto &c : cases) {
        // The preset shows that failing lookups store 0 and do not leave the variable alone.
        unsigned short code = 0xFFFF;
        EXPECT_EQ(qmoChrWideUtfTo2ByteLegacyCode(&code, c.c, c.language), c.status)
            << c.language << " " << static_cast<int>(c.c);
        EXPECT_EQ(code, c.code) << c.language << " " << static_cast<int>(c.c);
    }
    EXPECT_EQ(qmoChrWideUtfTo2ByteLegacyCode(nullptr, u'a', 1), E_INVALID_ARG);

    // Every JIS X 0208 kanji comes back with both high bits set.
    std::u16string kanji = u"\u4E9C\u6F22\u5B57\u9ED2";
    for (char16_t k : kanji) {
        unsigned short code = 0;
        ASSERT_EQ(qmoChrWideUtfTo2ByteLegacyCode(&code, k, 2), E_OK);
        EXPECT_EQ(code & 0x8080, 0x8080);
        std::string euc = icuFromU("IBM-954_P101-2007", std::u16string(1, k));
        // The casts matter because both bytes are above 0x7F and a signed char would be extended
        // with ones. U+4E9C, for example, has the bytes B0 and A1, which combine to 0xB0A1.
        EXPECT_EQ(code, (static_cast<unsigned char>(euc[0]) << 8) | static_cast<unsigned char>(euc[1]));
    }
}

TEST(UConv, FreeMultibyteCharArray)
{
    qmoStrFreeMBChars(nullptr, 3);
    auto *array = static_cast<qmoMBChar *>(qmoStrAlloc(3 * sizeof(qmoMBChar)));
    // Clears the fields this test does not set, so the free function never sees indeterminate
    // values.
    memset(array, 0, 3 * sizeof(qmoMBChar));
    for (int i = 0; i < 3; ++i)
        array[i].text = static_cast<char *>(qmoStrAlloc(8));
    // A count of 0 must leave the array itself allocated too, since the next call still reads its
    // entries.
    qmoStrFreeMBChars(array, 0); // nothing
    qmoStrFreeMBChars(array, 3); // the leak checker sees anything left behind
}
