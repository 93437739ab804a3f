/*
 * Checks the string classes against the standard streams: tokens are extracted, text is inserted,
 * strstreams are built and assigned from, and helper functions read lines, delimited text and
 * NUL-ended text. Where the standard library has an equivalent operation, its result and stream
 * state serve as the expected value. The same text in UTF-8 and UTF-16, kNarrow and kWide, ties
 * the narrow and wide conversions together. Repeat builds inputs longer than one 8,191-byte
 * extraction, where a multibyte character can fall across two reads.
 */
#include "basictk/rtlcore/stringsrc/qmostrstream.h"

#include <cstring>
#include <gtest/gtest.h>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/qmochars_testutil.h"

namespace {

/* "Grüße 日本 😀" */
const char kNarrow[] = "Gr\xC3\xBC\xC3\x9F"
                       "e \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80";
// Must stay the same text as kNarrow, since conversions in both directions are compared with it.
// It has 11 UTF-16 units, the last character taking a surrogate pair, against 19 bytes in UTF-8.
const char16_t kWide[] = u"Gr\u00FC\u00DFe \u65E5\u672C \U0001F600";

class StringStreams : public charstest::CoreUpInUtf8 {};

// Adds whole units only, so a multibyte character is never cut and the result may be shorter than
// asked: three-byte units with a limit of 8,192 give 8,190 bytes. The unit must not be empty, or
// the loop would not end.
std::string Repeat(const std::string &unit, size_t bytes)
{
    std::string s;
    while (s.size() + unit.size() <= bytes)
        s += unit;
    return s;
}

/* Every token of the input through operator>>, with the stream's final state. */
std::vector<std::string> Tokens(const std::string &input, std::ios_base::iostate *state)
{
    std::istringstream in(input);
    std::vector<std::string> out;
    // The bound ends the loop if extraction never fails; inputs need fewer than eight tokens for
    // the returned state to be that of a failed read.
    for (int i = 0; i < 8; i++) {
        qmoString s;
        in >> s;
        // Checked before the stream state, so a read that fails must also leave a string that is
        // not null.
        EXPECT_FALSE(s.IsNull());
        if (!in)
            break;
        out.push_back(s.c_str());
    }
    *state = in.rdstate();
    return out;
}

TEST_F(StringStreams, TokensAgreeWithTheStandardStringExtractorOnValidText)
{
    const std::string cases[] = {
        "  alpha beta",
        "alpha\r\nbeta\r\n",
        "\t one\n\ntwo\vthree\f",
        kNarrow,
        "   ",
        "",
        Repeat("\xC3\xA9", 9000) + " tail",
    };
    for (const std::string &input : cases) {
        // The reference loop, like Tokens, stops on the first failed read, so the two final states
        // are comparable. Blank and empty inputs yield no token and test the state alone.
        std::istringstream ref(input);
        std::vector<std::string> want;
        for (std::string s; ref >> s;)
            want.push_back(s);
        std::ios_base::iostate state;
        EXPECT_EQ(Tokens(input, &state), want) << input.substr(0, 40);
        EXPECT_EQ(state, ref.rdstate()) << input.substr(0, 40);
    }
}

TEST_F(StringStreams, LongTokensAreReadWholeWhateverCharacterTheChunksCut)
{
    /* 8,191 bytes fill one extraction; longer tokens take several and a
    ** multibyte character cut by the width is completed. */
    const char *units[] = {"a", "\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x98\x80", "ab\xE6\x97\xA5"};
    // The sizes lie around one and two full extractions, 8,191 and 16,382 bytes. With the
    // four-byte unit and 8,192, the first extraction ends three bytes into the last character, and
    // one more byte must be fetched to complete it.
    const size_t sizes[] = {8190, 8191, 8192, 8195, 16382, 16383, 20000};
    for (const char *unit : units) {
        for (size_t size : sizes) {
            std::string token = Repeat(unit, size);
            std::istringstream in(token + " next");
            qmoStreamToken t(in);
            ASSERT_FALSE(t.Failed()) << unit << " " << size;
            EXPECT_EQ(t.GetLength(), token.size());
            EXPECT_EQ(std::string(t.GetData()), token) << unit << " " << size;
            // Reading the following word shows that completing a cut character took nothing beyond
            // the token.
            qmoString next;
            EXPECT_TRUE(in >> next);
            EXPECT_STREQ(next.c_str(), "next");
        }
    }
    /* At the very end of the stream: the state is that of a string read. */
    std::string token = Repeat("\xE6\x97\xA5", 20000);
    std::istringstream in(token);
    qmoString s;
    EXPECT_TRUE(in >> s);
    EXPECT_TRUE(in.eof());
    EXPECT_EQ(s.c_str(), token);
}

TEST_F(StringStreams, WideExtractionConvertsTheWholeToken)
{
    std::istringstream in{std::string(kNarrow)};
    qmoWString w1, w2, w3;
    in >> w1 >> w2 >> w3;
    EXPECT_TRUE(w1 == u"Gr\u00FC\u00DFe");
    EXPECT_TRUE(w2 == u"\u65E5\u672C");
    EXPECT_TRUE(w3 == u"\U0001F600");

    // 5,000 four-byte characters become 10,000 UTF-16 units, and GetLength is expected to count
    // units, not characters.
    std::string big = Repeat("\xF0\x9F\x98\x80", 20000);
    std::istringstream in2(big);
    qmoWString w;
    in2 >> w;
    std::u16string want;
    for (size_t i = 0; i < big.size() / 4; i++)
        want += u"\U0001F600";
    EXPECT_EQ(w.GetLength(), (int)want.size());
    EXPECT_TRUE(w == want.c_str());
}

TEST_F(StringStreams, BadTokensReadAsEmptyAndLeaveTheNextTokenAlone)
{
    // The last case passes its length of 8 because a plain literal would stop at the NUL: "ab" is
    // kept, "cd" is dropped with the rest of the token, and the next read gives "ef".
    struct Case {
        std::string input;
        std::vector<std::string> reads; /* what successive reads assign */
        bool eof;
    } cases[] = {
        {"abc\xC3", {""}, true}, /* cut by the end of the stream */
        {"a\xFF"
         " beta",
         {"", "beta"},
         true},                                /* invalid, whitespace follows */
        {"ab\xC3 gamma", {"", "gamma"}, true}, /* cut character, whitespace follows */
        {Repeat("x", 100) + "\xFF" + Repeat("y", 20000) + " z", {"", "z"}, true}, /* the rest is skipped */
        {Repeat("x", 8190) + "\xF0\x9F" + " q", {"", "q"}, true}, /* cut at the width, cannot complete */
        {std::string("ab\0cd ef", 8), {"ab", "ef"}, true},        /* a NUL ends the text, not the token */
    };
    for (const Case &c : cases) {
        std::istringstream in(c.input);
        for (const std::string &want : c.reads) {
            // The old content shows that a bad token assigns an empty text instead of leaving the
            // target unchanged.
            qmoString s("stale");
            in >> s;
            EXPECT_EQ(std::string(s.c_str()), want) << c.input.substr(0, 20);
        }
        EXPECT_EQ(in.eof(), c.eof) << c.input.substr(0, 20);
    }
    std::istringstream in("\xE6\x97");
    qmoWString w(u"stale");
    in >> w;
    EXPECT_TRUE(w == u"");
    EXPECT_FALSE(w.IsNull());
}

TEST_F(StringStreams, InsertersUseTheStringInserterAndConvertWideText)
{
    std::ostringstream out;
    // Width counts bytes of the converted text: the two-byte character in a field of 5 gets three
    // fill characters. The width lasts for one insertion, while the fill character stays set.
    out << qmoString(kNarrow) << '|' << std::setw(8) << std::setfill('.') << qmoString("ab") << '|' << qmoWString(kWide)
        << '|' << std::left << std::setw(5) << qmoWString(u"\u00E9") << '|';
    EXPECT_EQ(out.str(), std::string(kNarrow) + "|......ab|" + kNarrow + "|\xC3\xA9...|");

    std::ostringstream bad;
    bad << qmoString();
    EXPECT_TRUE(bad.bad());
    std::ostringstream badw;
    badw << qmoWString();
    EXPECT_TRUE(badw.bad());
    // A surrogate without its partner has no UTF-8 form, so the insertion fails before a byte is
    // written.
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    std::ostringstream inv;
    inv << qmoWString(lone);
    EXPECT_TRUE(inv.fail());
    EXPECT_EQ(inv.str(), "");
}

TEST_F(StringStreams, StrstreamStartsWithTheTextAndItsNul)
{
    qmoStrstream empty;
    EXPECT_EQ(empty.pcount(), 0);

    qmoStrstream n(kNarrow);
    EXPECT_EQ(n.pcount(), (std::streamsize)sizeof kNarrow);
    qmoString assigned;
    // Assigning does not consume the stream: the extractions below still start at the first word.
    assigned.AssignStream(n);
    EXPECT_STREQ(assigned.c_str(), kNarrow);
    qmoString a, b, c;
    n >> a >> b >> c;
    EXPECT_STREQ(a.c_str(), "Gr\xC3\xBC\xC3\x9F"
                            "e");
    EXPECT_STREQ(c.c_str(), "\xF0\x9F\x98\x80") << "the terminating NUL is not part of the text";

    qmoStrstream w(kWide);
    EXPECT_EQ(w.pcount(), (std::streamsize)sizeof kNarrow);
    qmoWString wa;
    wa.AssignStream(w);
    EXPECT_TRUE(wa == kWide);

    // The initial size of 16 is far below the 30,000 bytes of text, so the buffer has to grow
    // while the constructor writes.
    std::string longText = Repeat("\xE6\x97\xA5", 30000);
    qmoStrstream sized(longText.c_str(), 16, std::ios_base::in | std::ios_base::out);
    EXPECT_TRUE(sized.good());
    qmoString back;
    back.AssignStream(sized);
    EXPECT_EQ(back.c_str(), longText);

    // The cast selects the narrow constructor, as a bare nullptr would fit the wide one equally
    // well.
    qmoStrstream none((const char *)nullptr);
    EXPECT_EQ(none.pcount(), 0);
    const char16_t lone[] = {u'a', 0xDC00, 0};
    qmoStrstream invalid(lone);
    EXPECT_TRUE(invalid.fail());
    EXPECT_EQ(invalid.pcount(), 1);

    // Deleting through the base pointer relies on the virtual destructor of std::strstream.
    std::strstream *base = new qmoStrstream(kWide);
    delete base;
}

TEST_F(StringStreams, AssignmentStopsAtTheFirstNulAndUnfreezesTheStream)
{
    std::strstream s;
    // Five bytes go in, the NUL among them, which is why the count further down is 100,005 after
    // 100,000 more.
    s << "ab" << '\0' << "cd";
    qmoString n;
    n.AssignStream(s);
    EXPECT_STREQ(n.c_str(), "ab");
    qmoWString w;
    w.AssignStream(s);
    EXPECT_TRUE(w == u"ab");
    /* A frozen dynamic buffer cannot grow: a long write would fail. */
    s << std::string(100000, 'x');
    EXPECT_TRUE(s.good());
    EXPECT_EQ(s.pcount(), 100005);

    std::strstream nothing;
    n.AssignStream(nothing);
    EXPECT_STREQ(n.c_str(), "");
    EXPECT_FALSE(n.IsNull());
}

TEST_F(StringStreams, LineHelpersKeepTheStreamsLineEndings)
{
    struct Case {
        const char *input;
        std::vector<std::string> lines; /* each successful read, then one read that fails */
    } cases[] = {
        {"one\r\ntwo\r\n", {"one\r", "two\r"}},
        {"one\ntwo\n", {"one", "two"}},
        {"one\ntwo", {"one", "two"}},
        {"\n\n", {"", ""}},
        {"", {}},
    };
    for (const Case &c : cases) {
        std::istringstream in(c.input);
        char buffer[16];
        for (const std::string &want : c.lines) {
            // The filler makes a missing terminator show up as trailing z characters in the
            // comparison.
            memset(buffer, 'z', sizeof buffer);
            EXPECT_TRUE(qmoStrGetLine(in, buffer, sizeof buffer));
            EXPECT_EQ(std::string(buffer), want);
        }
        memset(buffer, 'z', sizeof buffer);
        EXPECT_FALSE(qmoStrGetLine(in, buffer, sizeof buffer)) << c.input;
        EXPECT_STREQ(buffer, "") << "an empty text at the end";
    }

    // Eight bytes hold seven characters and the NUL. The failbit from this read is still set for
    // the call with size 0, so that call can only fail; what matters there is the untouched
    // buffer.
    std::istringstream in("0123456789abcdef\nx");
    char buffer[8];
    EXPECT_FALSE(qmoStrGetLine(in, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "0123456") << "cut to the buffer, failbit set";
    memset(buffer, 'z', sizeof buffer);
    EXPECT_FALSE(qmoStrGetLine(in, buffer, 0));
    EXPECT_EQ(buffer[0], 'z') << "a buffer of no size is not touched";
}

TEST_F(StringStreams, GetStopsBeforeTheDelimiter)
{
    std::istringstream in("a,\xC3\xA9,\n,");
    char buffer[16];
    EXPECT_TRUE(qmoStrGet(in, buffer, sizeof buffer, ','));
    EXPECT_STREQ(buffer, "a");
    EXPECT_FALSE(qmoStrGet(in, buffer, sizeof buffer, ',')) << "the delimiter stays in the stream";
    EXPECT_STREQ(buffer, "");
    // A read of no characters sets failbit, which must be cleared before get can take the comma
    // out of the stream.
    in.clear();
    in.get();
    EXPECT_TRUE(qmoStrGet(in, buffer, sizeof buffer, ','));
    EXPECT_STREQ(buffer, "\xC3\xA9");
    in.get();
    // With a comma as delimiter, a newline is ordinary text.
    EXPECT_TRUE(qmoStrGet(in, buffer, sizeof buffer, ','));
    EXPECT_STREQ(buffer, "\n");
    in.get();
    EXPECT_FALSE(qmoStrGet(in, buffer, sizeof buffer, ','));
    EXPECT_STREQ(buffer, "");
}

TEST_F(StringStreams, ReadToNulTakesEachTextUpToItsNulOrTheEnd)
{
    // Holds 263 copies of the 19-byte text, 4,997 bytes without a NUL inside. It must outlive the
    // pointer to it in the list of expected texts.
    std::string big = Repeat(kNarrow, 5000);
    std::string data = std::string("abc") + '\0' + '\0' + big + '\0' + "tail";
    std::istringstream in(data);
    const char *want[] = {"abc", "", big.c_str(), "tail", ""};
    for (const char *w : want) {
        // Returns an array the caller releases with delete[]. At the end of the stream it is an
        // empty text, not null, so only eof tells the end from two NULs in a row.
        char *text = qmoStrReadToNul(in);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, w);
        delete[] text;
    }
    EXPECT_TRUE(in.eof());
}

} // namespace
