/*
 * Tests the string converters that allocate their result, in both directions between the multibyte
 * code set and UTF-16. A source goes through alloc, which calls one converter, copies its string
 * into a Result and frees it; fixed runs the same source through the fixed-buffer converter, and
 * expectSame compares the two. Literal texts and iconv serve as further references. The inputs aim
 * at empty and null sources, faults, characters that lie across the growing buffer's chunk
 * boundaries, and the size limit. The Shift_JIS test at the end sets up and cleans up the runtime
 * core itself, because it selects its own locale.
 */
#include "basictk/rtlcore/srcwrappers/qmodispatch.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>

#include "basictk/rtlcore/qmomem.h"
#include "basictk/rtlcore/qmortlcore.h"
#include "platform/platutf.h"
#include "tests/support/qmochars_testutil.h"

namespace {

using charstest::appendScalar;
using charstest::bytesOf;
using charstest::GeneratedLocale;
using charstest::iconvAll;
using charstest::randomScalar;

class ConvAlloc : public charstest::CoreInC {};

// The arguments are the result, its length, the source and the source length. The result and
// length pointers may be null, and a source length of -1 means that the source runs to its NUL.
typedef QmoErrorT (*ToWideAllocFn)(char16_t **, int *, const char *, int);
typedef QmoErrorT (*ToBytesAllocFn)(char **, int *, const char16_t *, int);

/* The multibyte and the native slot hold the same converter until the
** character-set set-up replaces them; both are called. */
const ToWideAllocFn toWideForms[] = {qmoStrMultibyteToWideAlloc, qmoStrNativeToWideAlloc};
const ToBytesAllocFn toBytesForms[] = {qmoStrWideToMultibyteAlloc, qmoStrWideToNativeAlloc};

// A null result has its own flag, because text is empty both for a null pointer and for a new
// empty string, and the tests must tell these apart.
template <class D> struct Result {
    QmoErrorT status;
    bool null;
    std::basic_string<D> text;
    int len;
};

/* Calls an allocating form, takes the string and frees it. */
template <class D, class S, class Fn> Result<D> alloc(Fn fn, const S *src, int srcLen = -1)
{
    // Neither start value is a legal outcome: r is seen as null only if the converter wrote null,
    // and a length of 0 only if it wrote 0.
    D *r = (D *)0x1;
    int len = -1;
    QmoErrorT st = fn(&r, &len, src, srcLen);
    Result<D> out{st, r == nullptr, {}, len};
    if (r) {
        out.text = r;
        // text was taken up to the first NUL, so this also catches a missing terminator or a NUL
        // inside the counted length.
        EXPECT_EQ(out.text.size(), (size_t)len) << "the length is the string's";
        qmoStrFree(r);
    }
    return out;
}

/* The fixed-buffer form with room for everything. */
template <class D, class S, class Fn> Result<D> fixed(Fn fn, const S *src, int srcLen = -1)
{
    // Four output units for each source unit are more than enough: a UTF-16 unit gives at most
    // three UTF-8 bytes and a byte at most one unit. The 8 extra leave room for the NUL, even for
    // an empty source. The size is measured up to the source's NUL, so the source must have one
    // even when srcLen is given.
    std::basic_string<D> buf(std::char_traits<S>::length(src) * 4 + 8, (D)0x5A);
    int len = -1;
    QmoErrorT st = fn(buf.data(), (int)buf.size(), &len, src, srcLen);
    // The text is cut by the reported length and not at the NUL, so a wrong length shows up as a
    // different text.
    return {st, false, buf.substr(0, (size_t)len), len};
}

// The first argument must come from alloc, since only its null flag has a meaning. Comparing the
// texts inside EXPECT_TRUE keeps a failure from printing strings of many thousand characters.
template <class D> void expectSame(const Result<D> &a, const Result<D> &f, const std::string &what)
{
    EXPECT_EQ(a.status, f.status) << what;
    EXPECT_FALSE(a.null) << what;
    EXPECT_EQ(a.len, f.len) << what;
    EXPECT_TRUE(a.text == f.text) << what;
}

TEST_F(ConvAlloc, TheSlotsHoldTheRuntimeConverters)
{
    // Four slots hold two functions, one for each direction. The loops over toWideForms and
    // toBytesForms therefore test the slots, not different code.
    EXPECT_EQ(qmoDispatch.qmoStrWideToMultibyteAlloc, &qmoCrtWideToBytesAlloc);
    EXPECT_EQ(qmoDispatch.qmoStrWideToNativeAlloc, &qmoCrtWideToBytesAlloc);
    EXPECT_EQ(qmoDispatch.qmoStrMultibyteToWideAlloc, &qmoCrtBytesToWideAlloc);
    EXPECT_EQ(qmoDispatch.qmoStrNativeToWideAlloc, &qmoCrtBytesToWideAlloc);
}

TEST_F(ConvAlloc, NullGivesNullEmptyGivesANewEmptyString)
{
    for (ToWideAllocFn fn : toWideForms) {
        Result<char16_t> n = alloc<char16_t>(fn, (const char *)nullptr);
        EXPECT_EQ(n.status, E_OK);
        EXPECT_TRUE(n.null);
        EXPECT_EQ(n.len, 0);
        // The two ways to an empty source: with -1 the text is "" and ends at its NUL, with 0 the
        // text is "abc" but no byte of it may be read.
        for (int srcLen : {-1, 0}) {
            Result<char16_t> e = alloc<char16_t>(fn, srcLen ? "" : "abc", srcLen);
            EXPECT_EQ(e.status, E_OK);
            EXPECT_FALSE(e.null) << "a new empty string";
            EXPECT_EQ(e.len, 0);
        }
        int len = -1;
        EXPECT_EQ(fn(nullptr, &len, "a\xF0\x9F\x98\x80", -1), E_OK) << "no result pointer: the length only";
        // One unit for the a and a surrogate pair for the four-byte character make 3; the NUL is
        // not counted.
        EXPECT_EQ(len, 3);
        char16_t *r = nullptr;
        EXPECT_EQ(fn(&r, nullptr, "ab", -1), E_OK) << "the length pointer may be null";
        EXPECT_EQ(std::u16string(r), u"ab");
        qmoStrFree(r);
    }
    for (ToBytesAllocFn fn : toBytesForms) {
        Result<char> n = alloc<char>(fn, (const char16_t *)nullptr);
        EXPECT_EQ(n.status, E_OK);
        EXPECT_TRUE(n.null);
        Result<char> e = alloc<char>(fn, u"");
        EXPECT_EQ(e.status, E_OK);
        EXPECT_FALSE(e.null);
        EXPECT_EQ(e.len, 0);
        int len = -1;
        EXPECT_EQ(fn(nullptr, &len, u"a\xd83d\xde00", -1), E_OK);
        // One byte for the a and four for the pair make 5.
        EXPECT_EQ(len, 5);
    }
}

TEST_F(ConvAlloc, NonAsciiAndSurrogatePairsMatchIconvAndTheFixedForm)
{
    // Sequences of two, three and four bytes are followed by an escape, the run from 0x01 to 0x02.
    // Inside it C2 85 is U+0085, which must become the single unit 0x85.
    const std::string utf8 = "Gr\xC3\xBC\xC3\x9F \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80!\x01z\xC2\x85\x02";
    std::string ref;
    ASSERT_TRUE(iconvAll("UTF-16LE", "UTF-8", utf8, &ref));
    for (ToWideAllocFn fn : toWideForms) {
        Result<char16_t> a = alloc<char16_t>(fn, utf8.c_str());
        EXPECT_EQ(a.status, E_OK);
        EXPECT_EQ(bytesOf(a.text), ref);
        expectSame(a, fixed<char16_t>(qmoStrMultibyteToWide, utf8.c_str()), "to wide");
        // srcLen counts bytes: G, r and the two bytes of C3 BC make 4, so the cut falls between
        // characters and is no fault.
        Result<char16_t> cut = alloc<char16_t>(fn, utf8.c_str(), 4);
        EXPECT_EQ(cut.text, u"Gr\u00fc");
    }
    std::u16string wide = u"Gr\u00fc\u00df \u65e5\u672c \xd83d\xde00!\x01z\x85\x02";
    for (ToBytesAllocFn fn : toBytesForms) {
        Result<char> a = alloc<char>(fn, wide.c_str());
        EXPECT_EQ(a.status, E_OK);
        EXPECT_EQ(a.text, utf8);
        expectSame(a, fixed<char>(qmoStrWideToMultibyte, wide.c_str()), "to bytes");
    }
}

/* The text before the fault, in a string the caller frees; the leak checker
** sees the rest. */
TEST_F(ConvAlloc, InvalidInputGivesTheTextBeforeItAndTheStatus)
{
    // With 1,500 units in front, the fault lies beyond the boundary at 512, so text converted in
    // an earlier chunk must survive the failure.
    std::string longPrefix(1500, 'x');
    const std::string bad[] = {"A\xC0\x80"
                               "B",
                               "\xC3\xA9\x80",
                               "ab\xF0\x9F\x98",
                               "\xC3",
                               "A\xED\xA0\x80",
                               longPrefix + "\xE2\x82\xAC\xFF tail"};
    for (const std::string &s : bad) {
        std::string ref;
        // iconvAll reports failure but still leaves in ref what it converted before the fault, and
        // that is the text expected below.
        EXPECT_FALSE(iconvAll("UTF-16LE", "UTF-8", s, &ref));
        for (ToWideAllocFn fn : toWideForms) {
            Result<char16_t> a = alloc<char16_t>(fn, s.c_str());
            EXPECT_EQ(a.status, E_INVALID_CHAR_SEQUENCE);
            EXPECT_EQ(bytesOf(a.text), ref);
            // A byte never gives more than one unit, so the source size plus one for the NUL is
            // room enough and overflow cannot hide the fault.
            std::u16string buf(s.size() + 1, u'Z');
            int len;
            EXPECT_EQ(qmoStrMultibyteToWide(buf.data(), (int)buf.size(), &len, s.c_str(), -1), E_INVALID_CHAR_SEQUENCE);
            EXPECT_EQ(a.text, buf.substr(0, (size_t)len)) << "the same text as the fixed form";
        }
    }
    // A high surrogate before an ordinary unit, a low one alone, and a high one at the end. The
    // last follows 700 characters of two bytes, 1,400 bytes, so it too lies past the first
    // boundary.
    const std::u16string lone[] = {std::u16string(u"A\xd800"
                                                  u"B"),
                                   std::u16string(u"A\xdc00"), std::u16string(700, u'\u00e9') + u"\xd83d"};
    for (const std::u16string &s : lone)
        for (ToBytesAllocFn fn : toBytesForms) {
            Result<char> a = alloc<char>(fn, s.c_str());
            EXPECT_EQ(a.status, E_INVALID_CHAR_SEQUENCE);
            // Only bytes from before the fault may appear. A B would mean that conversion went on
            // behind it, any other byte that a replacement was written.
            EXPECT_EQ(a.text.find_first_not_of("A\xC3\xA9"), std::string::npos);
            expectSame(a, fixed<char>(qmoStrWideToMultibyte, s.c_str()), "lone surrogate");
        }
}

/* Characters and escapes cut by every chunk boundary: a prefix of k ASCII
** units moves the text across the boundaries at 512, 1,536 and 3,584. */
TEST_F(ConvAlloc, CharactersAndEscapesStraddleChunkBoundaries)
{
    // One tail is 19 bytes or 11 units long: characters of three, four and two bytes, an escape,
    // and another three-byte character.
    const std::string tail8 = "\xE2\x82\xAC\xF0\x9F\x98\x80\xC3\xA9\x01"
                              "ABC\xC2\x85\x02\xE6\x97\xA5";
    std::u16string tail16;
    {
        Result<char16_t> t = fixed<char16_t>(qmoStrMultibyteToWide, tail8.c_str());
        ASSERT_EQ(t.status, E_OK);
        tail16 = t.text;
    }
    for (size_t base : {(size_t)512, (size_t)1536, (size_t)3584})
        for (size_t k = base - 12; k <= base + 2; k++) {
            std::string s8 = std::string(k, 'a') + tail8 + tail8;
            std::u16string s16 = std::u16string(k, u'a') + tail16 + tail16;
            Result<char16_t> w = alloc<char16_t>(qmoStrMultibyteToWideAlloc, s8.c_str());
            ASSERT_EQ(w.status, E_OK) << k;
            ASSERT_TRUE(w.text == s16) << k;
            Result<char> b = alloc<char>(qmoStrWideToMultibyteAlloc, s16.c_str());
            ASSERT_EQ(b.status, E_OK) << k;
            ASSERT_EQ(b.text, s8) << k;
        }
}

/* Long random texts, valid and not: the allocating and the fixed form agree,
** and valid text agrees with iconv. */
TEST_F(ConvAlloc, LongRandomTextsAgreeWithTheFixedFormAndIconv)
{
    // The fixed seed gives the same texts in each run, so a round number in a failure message is
    // enough to repeat it.
    std::mt19937 rng(7);
    auto pick = [&](unsigned n) { return (unsigned)(rng() % n); };
    for (int round = 0; round < 40; round++) {
        std::string in;
        std::u16string win;
        size_t chars = 1 + pick(round < 20 ? 3000 : 60000);
        bool faults = round % 4 == 3;
        for (size_t i = 0; i < chars; i++) {
            unsigned kind = pick(faults ? 2000 : 1000);
            // Only faulty rounds, every fourth one, draw 1,000 or more. The byte and the lone low
            // surrogate go in together, so both texts break at the same character.
            if (kind >= 1000) {
                in.push_back('\xFF');
                win.push_back(u'\xdc00');
            } else if (kind < 5) {
                in += "\x01q\xC2\x90\x02";
                win += u"\x01q\x90\x02";
            } else {
                char32_t cp;
                // A random 0x01 could open an escape by chance. It is drawn again, so an escape
                // starts only in the branch above, with a known form.
                do
                    cp = randomScalar(pick);
                while (cp == 1);
                appendScalar(cp, in, win);
            }
        }
        Result<char16_t> w = alloc<char16_t>(qmoStrMultibyteToWideAlloc, in.c_str());
        expectSame(w, fixed<char16_t>(qmoStrMultibyteToWide, in.c_str()), "to wide, round " + std::to_string(round));
        Result<char> b = alloc<char>(qmoStrWideToMultibyteAlloc, win.c_str());
        expectSame(b, fixed<char>(qmoStrWideToMultibyte, win.c_str()), "to bytes, round " + std::to_string(round));
        if (!faults) {
            ASSERT_EQ(w.status, E_OK);
            EXPECT_TRUE(w.text == win) << round;
            EXPECT_EQ(b.text, in) << round;
            std::string ref;
            ASSERT_TRUE(iconvAll("UTF-16LE", "UTF-8", in, &ref));
            EXPECT_EQ(bytesOf(w.text), ref) << round;
        }
    }
}

/* A result longer than the buffer's 16,776,704 units fails cleanly. */
TEST_F(ConvAlloc, AResultBeyondTheBuffersLimitIsWantOfMemory)
{
    const size_t limit = 16776704;
    std::u16string src(limit, u'q');
    // Each q is one byte, so the number of units is also the length of the result, and one more q
    // is the smallest source that must fail.
    Result<char> fits = alloc<char>(qmoStrWideToMultibyteAlloc, src.c_str());
    EXPECT_EQ(fits.status, E_OK);
    EXPECT_EQ(fits.len, (int)limit);
    EXPECT_EQ(fits.text.find_first_not_of('q'), std::string::npos);

    src.push_back(u'q');
    Result<char> over = alloc<char>(qmoStrWideToMultibyteAlloc, src.c_str());
    // Unlike a fault in the input, want of memory does not hand back the part already converted.
    EXPECT_EQ(over.status, E_NO_MEMORY);
    EXPECT_FALSE(over.null) << "a new empty string";
    EXPECT_EQ(over.len, 0);

    errno = 0;
    // This form has no status, so errno alone tells the failure from a source that was really
    // empty.
    char *r = qmoCrtWcsToMbsAlloc(src.c_str());
    EXPECT_EQ(errno, ENOMEM);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r, "");
    qmoStrFree(r);
}

/* The allocating forms of the runtime convention, against qmo_mbstowcs and
** qmo_wcstombs given room enough. */
TEST_F(ConvAlloc, RuntimeConventionAllocatingForms)
{
    errno = EINVAL;
    EXPECT_EQ(qmoCrtMbsToWcsAlloc(nullptr), nullptr);
    EXPECT_EQ(qmoCrtWcsToMbsAlloc(nullptr), nullptr);
    char16_t *w = qmoCrtMbsToWcsAlloc("");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w[0], 0);
    qmoStrFree(w);

    // The last text, 511 characters and a NUL, fills 512 units exactly; the second runs past the
    // boundaries at 512 and 1,536.
    const std::string texts[] = {"a\xC3\xA9\xF0\x9F\x98\x80", std::string(3000, 'x') + "\xE2\x82\xAC",
                                 "x\x01"
                                 "ab\x02"
                                 "y",
                                 std::string(511, 'y')};
    for (const std::string &t : texts) {
        // Starting from a nonzero errno proves that success sets it to 0, which the C library's
        // own functions do not do.
        errno = EINVAL;
        w = qmoCrtMbsToWcsAlloc(t.c_str());
        EXPECT_EQ(errno, 0);
        ASSERT_NE(w, nullptr);
        std::u16string ref(t.size() + 1, u'Z');
        size_t n = qmo_mbstowcs(ref.data(), t.c_str(), ref.size());
        ref.resize(n);
        EXPECT_TRUE(std::u16string(w) == ref);
        errno = EINVAL;
        char *b = qmoCrtWcsToMbsAlloc(w);
        EXPECT_EQ(errno, 0);
        EXPECT_EQ(std::string(b), t);
        qmoStrFree(w);
        qmoStrFree(b);
    }

    errno = 0;
    w = qmoCrtMbsToWcsAlloc("ab\xFF"
                            "cd");
    EXPECT_EQ(errno, EILSEQ);
    EXPECT_TRUE(std::u16string(w) == u"ab") << "the text before the fault";
    qmoStrFree(w);
    errno = 0;
    char *b = qmoCrtWcsToMbsAlloc(u"\u00e9\xdc00");
    EXPECT_EQ(errno, EILSEQ);
    EXPECT_STREQ(b, "\xC3\xA9");
    qmoStrFree(b);
}

/* A double-byte code set: characters cut by the chunk boundary in the byte
** direction. */
TEST(ConvAllocLegacy, ShiftJisAcrossChunks)
{
    GeneratedLocale loc("ja_JP", "SHIFT_JIS", "ja_JP.SJIS");
    if (loc.name().empty())
        GTEST_SKIP() << "localedef or the ja_JP sources are not installed";
    ASSERT_EQ(qmoRtlCoreSetup(), E_OK);
    ASSERT_TRUE(loc.select());
    const std::string unit = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E a \xE8\xA1\xA8\xE3\x82\xBD\xEF\xBD\xB6 b";
    std::string utf8;
    for (int i = 0; i < 400; i++)
        utf8 += (i % 3 ? "" : "z") + unit;
    std::string sjis, ref;
    ASSERT_TRUE(iconvAll("SHIFT_JIS", "UTF-8", utf8, &sjis));
    ASSERT_TRUE(iconvAll("UTF-16LE", "SHIFT_JIS", sjis, &ref));
    Result<char16_t> w = alloc<char16_t>(qmoStrMultibyteToWideAlloc, sjis.c_str());
    EXPECT_EQ(w.status, E_OK);
    EXPECT_EQ(bytesOf(w.text), ref);
    Result<char> b = alloc<char>(qmoStrWideToMultibyteAlloc, w.text.c_str());
    EXPECT_EQ(b.status, E_OK);
    EXPECT_EQ(b.text, sjis);
    // Shift_JIS has no e-acute, so the fault comes after the whole text, and 6,534 bytes converted
    // before it must be kept.
    Result<char> bad = alloc<char>(qmoStrWideToMultibyteAlloc, (w.text + u"\u00e9").c_str());
    EXPECT_EQ(bad.status, E_INVALID_CHAR_SEQUENCE) << "a character the code set lacks";
    EXPECT_EQ(bad.text, sjis);
    qmoRtlCoreCleanup();
}

} // namespace
