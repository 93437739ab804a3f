/*
** Tokens: random words quoted and read back unchanged; escapes undone by
** their inverse on random texts; "$" renaming against a Python function
** written from the matching rule; the edge cases in tables.
*/
#include "coretools/ctwcfun/vyrtoken.h"

#include "basictk/rtlcore/memmgr.h"
#include "tests/coretools/coretools_trace_testutil.h"
#include "tests/coretools/ctwcfun/coretools_testutil.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using U = std::u16string;

// Collects words until the reader sets the pointer to null or returns an error. The null test
// comes first, so after a normal end *last still holds the 0 of the last word, and after an error
// it holds the code.
std::vector<U> allTokens(const wchar16 *text, const wchar16 *delims, int *last)
{
    std::vector<U> words;
    const wchar16 *p = text;
    wchar16 buf[64];
    while (p && (*last = wstr_next_token(&p, delims, 64, buf)) == 0)
        words.push_back(buf);
    return words;
}

TEST(Tokens, TokenizerTable)
{
    int r = -1;
    EXPECT_EQ((std::vector<U>{u"a", u"b c", u"d,e"}), allTokens(u"a, 'b c', \"d,e\"", u", ", &r));
    EXPECT_EQ(0, r); /* the pointer went null after the last word */
    const wchar16 *p = u"a, 'b c', \"d,e\"";
    wchar16 buf[16];
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(0, wstr_next_token(&p, u", ", 16, buf));
    EXPECT_EQ(nullptr, p);

    // The missing closing quote is reported only when its own word is read; the word before it
    // comes out normally.
    p = u"x 'open";
    ASSERT_EQ(0, wstr_next_token(&p, nullptr, 16, buf));
    EXPECT_EQ(TOKEN_OPEN_QUOTE, wstr_next_token(&p, nullptr, 16, buf));

    const wchar16 *longText = u"  abcdefgh rest";
    p = longText;
    // The size counts the terminator, so 5 leaves room for four letters. The pointer does not
    // move, not even over the leading blanks, so a caller can try again with a larger buffer. With
    // 9 the eight letters fit, and the pointer stops on the blank after them.
    EXPECT_EQ(TOKEN_TOO_LONG, wstr_next_token(&p, nullptr, 5, buf));
    EXPECT_EQ(U(u"abcd"), U(buf));
    EXPECT_EQ(longText, p);
    p = longText;
    EXPECT_EQ(0, wstr_next_token(&p, nullptr, 9, buf));
    EXPECT_EQ(U(u"abcdefgh"), U(buf));
    EXPECT_EQ(longText + 10, p);

    p = u"a\tb";
    EXPECT_EQ(0, wstr_next_token(&p, nullptr, 9, buf)); /* null delimiters: blank and tab */
    EXPECT_EQ(U(u"a"), U(buf));
    const wchar16 *empty = u"";
    // In order: no text pointer, empty text, no room, no buffer, and twice a quote among the
    // delimiters. p still has unread text from the call above, so its rows fail for the other
    // argument.
    struct {
        const wchar16 **text;
        const wchar16 *delims;
        int max;
        wchar16 *dst;
    } bad[] = {{nullptr, nullptr, 9, buf}, {&empty, nullptr, 9, buf}, {&p, nullptr, 0, buf},
               {&p, nullptr, 9, nullptr},  {&p, u" '", 9, buf},       {&p, u"\"", 9, buf}};
    for (auto c : bad)
        EXPECT_EQ(TOKEN_BAD_ARGUMENT, wstr_next_token(c.text, c.delims, c.max, c.dst));
}

TEST(Tokens, QuotingTable)
{
    // Double quotes are the first choice and single quotes serve a word that contains double ones.
    // A word with both is quoted in pieces: a"' becomes 'a"' followed by "'", seven characters, so
    // a size of 7 has no room for the terminator and gives 1.
    struct {
        const char16_t *word;
        int max, result;
        const char16_t *quoted;
    } cases[] = {
        {u"x y", 16, 0, u"\"x y\""},     {u"it's", 16, 0, u"\"it's\""},
        {u"plain", 16, 0, u"plain"},     {u"say \"hi\"", 16, 0, u"'say \"hi\"'"},
        {u"a\"'", 16, 0, u"'a\"'\"'\""}, {u"x y", 5, 1, u""},
        {u"x y", 6, 0, u"\"x y\""},      {u"a\"'", 7, 1, u""},
    };
    for (auto c : cases) {
        // The junk shows that a failed call empties the buffer.
        wchar16 buf[32] = u"junk";
        EXPECT_EQ(c.result, wstr_quote_token(c.word, u" ,", c.max, buf)) << (int)c.max;
        EXPECT_EQ(U(c.quoted), U(buf));
    }
    wchar16 buf[8];
    EXPECT_EQ(TOKEN_BAD_ARGUMENT, wstr_quote_token(u"", nullptr, 8, buf));
    // Eight letters cannot fit in 8 with a terminator even unquoted; that is a bad argument,
    // unlike the result 1 for a word that only its quotes make too long.
    EXPECT_EQ(TOKEN_BAD_ARGUMENT, wstr_quote_token(u"abcdefgh", nullptr, 8, buf));
    EXPECT_EQ(TOKEN_BAD_ARGUMENT, wstr_quote_token(u"a", u"'", 8, buf));
    EXPECT_EQ(TOKEN_BAD_ARGUMENT, wstr_quote_token(u"a", nullptr, 0, buf));
}

TEST(Tokens, QuotedRandomWordsReadBackUnchanged)
{
    std::mt19937 rng(21);
    const char16_t alphabet[] = u"ab ,\"'";
    for (int i = 0; i < 3000; ++i) {
        U word;
        // The length is 1 to 10, since the quoting function refuses an empty word.
        for (int n = 1 + (int)(rng() % 10); n > 0; --n)
            word += alphabet[rng() % 6];
        wchar16 quoted[128], back[128];
        ASSERT_EQ(0, wstr_quote_token(word.c_str(), u" ,", 128, quoted));
        // The delimiters in front and the word behind check that the reader skips to the quoted
        // word and stops exactly at its end, even when it consists of several quoted pieces.
        U line = U(u" ,") + quoted + u", next";
        const wchar16 *p = line.c_str();
        ASSERT_EQ(0, wstr_next_token(&p, u" ,", 128, back)) << std::string(word.begin(), word.end());
        EXPECT_EQ(word, U(back));
        ASSERT_EQ(0, wstr_next_token(&p, u" ,", 128, back));
        EXPECT_EQ(U(u"next"), U(back));
    }
}

TEST(Escapes, TableAndRandomRoundTrips)
{
    // A blank becomes "_", and a "_" already in the text gets the escape character in front, so
    // the inverse can tell the two apart. The inverse takes the first two characters in swapped
    // order. Both results belong to the caller, who releases them with rlsmem.
    char *e = str_escape_char("a b_c", ' ', '_', '\\');
    EXPECT_STREQ("a_b\\_c", e);
    char *u = str_unescape_char(e, '_', ' ', '\\');
    EXPECT_STREQ("a b_c", u);
    rlsmem(e);
    rlsmem(u);
    // An escape character with nothing after it is dropped.
    char *tail = str_unescape_char("ab\\", '_', ' ', '\\');
    EXPECT_STREQ("ab", tail);
    rlsmem(tail);
    EXPECT_EQ(nullptr, str_escape_char(nullptr, 'a', 'b', 'c'));

    std::mt19937 rng(4);
    // The escape character is in the alphabet because it must survive the trip as well.
    const char alphabet[] = "ab _\\";
    for (int i = 0; i < 2000; ++i) {
        std::string s;
        for (int n = (int)(rng() % 12); n > 0; --n)
            s += alphabet[rng() % 5];
        char *esc = str_escape_char(s.c_str(), ' ', '_', '\\');
        char *back = str_unescape_char(esc, '_', ' ', '\\');
        EXPECT_EQ(s, std::string(back));
        rlsmem(esc);
        rlsmem(back);
        U w(s.begin(), s.end());
        // A character beyond one byte would be damaged if the wide forms went through narrow ones.
        w += u'\x263A';
        wchar16 *wesc = wstr_escape_char(w.c_str(), u' ', u'_', u'\\');
        wchar16 *wback = wstr_unescape_char(wesc, u'_', u' ', u'\\');
        EXPECT_EQ(w, U(wback));
        rlsmem(wesc);
        rlsmem(wback);
    }
    wchar16 *r = wstr_replace_char(u"a/b/c", u'/', u'\\');
    EXPECT_EQ(U(u"a\\b\\c"), U(r));
    rlsmem(r);
}

class RcpToUnc : public coretest::ReportsOnTest {};

TEST_F(RcpToUnc, TranslationsAndTraceLines)
{
    EXPECT_STREQ("\\\\srv\\C$\\tmp\\x", rcp_to_unc("srv:C:\\tmp\\x"));
    // A path without a leading backslash gets one after the share name, and the drive letter keeps
    // its case.
    EXPECT_STREQ("\\\\srv\\d$\\tmp", rcp_to_unc("srv:d:tmp"));
    std::string longHost(600, 'h');
    EXPECT_EQ("\\\\" + longHost + "\\e$\\p", std::string(rcp_to_unc((longHost + ":e:p").c_str())));
    EXPECT_EQ("", capture.take());
    const char *arg = "srv:tmp";
    // Without a translation the argument itself comes back: this compares addresses, not texts.
    EXPECT_EQ(arg, rcp_to_unc(arg));
    EXPECT_EQ("No drive specifier in rcp cmd - \"srv:tmp\", no translation.\n", capture.take());
    arg = "plain";
    EXPECT_EQ(arg, rcp_to_unc(arg));
    EXPECT_EQ("No host specifiers in rcp cmd - \"plain\", no translation.\n", capture.take());
    // A lone drive path and a two-letter drive part also come back unchanged, but without a trace
    // line.
    EXPECT_STREQ("C:\\x", rcp_to_unc("C:\\x"));
    EXPECT_STREQ("srv:ab:c", rcp_to_unc("srv:ab:c"));
    EXPECT_EQ("", capture.take());
}

TEST(DollarRename, PositionsAndTable)
{
    dollar_pattern rec;
    EXPECT_EQ(2, dollar_positions(u"bolt_$_v$", &rec));
    EXPECT_EQ(5, rec.positions[0]);
    EXPECT_EQ(8, rec.positions[1]);
    EXPECT_EQ(U(u"bolt_$_v$"), U(rec.text));
    EXPECT_EQ(-1, dollar_positions(U(DOLLAR_PATTERN_MAX + 1, u'$').c_str(), &rec));
    // Each "$" of the source takes a part of the name, and the parts fill the target's "$" in
    // order, so both need the same number. The last literal must end the name: in "abcc" the "$"
    // of "a$c" takes "bc". Of two adjacent "$" the first takes nothing, the second everything.
    struct {
        const char16_t *source, *target, *name;
        int result;
        const char16_t *renamed;
    } cases[] = {
        {u"bolt_$_v$", u"screw_$_rev$", u"bolt_m8_v2", 1, u"screw_m8_rev2"},
        {u"$.prt", u"$_old.prt", u"a.b.prt", 1, u"a.b_old.prt"},
        {u"x$", u"$$", u"xa", 0, u""},
        {u"a$c", u"$", u"abcc", 1, u"bc"},
        {u"bolt_$", u"$", u"nut_m8", 0, u""},
        {u"plain", u"other", u"plain", 1, u"other"},
        {u"$$", u"[$][$]", u"ab", 1, u"[][ab]"},
    };
    for (auto c : cases) {
        wchar16 out[64] = {};
        EXPECT_EQ(c.result, dollar_pattern_rename(c.source, c.target, c.name, out));
        EXPECT_EQ(U(c.renamed), U(out));
    }
    // The output is written through data() and the string's size stays 700, so the result is read
    // up to its terminator.
    U longName = U(300, u'n') + u"_v" + U(300, u'7'), longOut(700, u'\0');
    EXPECT_EQ(1, dollar_pattern_rename(u"$_v$", u"$-$", longName.c_str(), longOut.data()));
    EXPECT_EQ(U(300, u'n') + u"-" + U(300, u'7'), U(longOut.c_str()));
}

TEST(DollarRename, AgainstPythonRule)
{
    std::mt19937 rng(8);
    const char alphabet[] = "ab_$";
    // The second argument limits the alphabet: names use its first three characters and never
    // contain "$", which the script appends to them as an end mark.
    auto text = [&](int max, int alpha) {
        std::string s;
        for (int n = (int)(rng() % (unsigned)max); n > 0; --n)
            s += alphabet[rng() % (unsigned)alpha];
        return s;
    };
    std::vector<std::string> inputs, ours;
    for (int i = 0; i < 1500; ++i) {
        std::string source = text(7, 4), name = text(9, 3), target = text(6, 4);
        U s(source.begin(), source.end()), n(name.begin(), name.end()), t(target.begin(), target.end());
        wchar16 out[128] = {};
        int r = dollar_pattern_rename(s.c_str(), t.c_str(), n.c_str(), out);
        // The brackets keep empty strings visible, and none of the random characters can be
        // mistaken for them.
        inputs.push_back("[" + source + "][" + target + "][" + name + "]");
        ours.push_back(std::to_string(r) + " [" +
                       (r ? std::string(out, out + std::char_traits<char16_t>::length(out)) : "") + "]");
    }
    // The end mark ties the last literal to the end of the name. For "a$c" and "abcc" the segments
    // are "a" and "c$", searched in "abcc$": they match at 0 and 3, and the text between them,
    // "bc", is the part. The first segment must match at 0.
    const char *script = R"(import sys
def rename(src, tgt, name):
    if src.count('$') != tgt.count('$'): return None
    segs = (src + '$').split('$')
    segs = segs[:-2] + [segs[-2] + '$']
    nm = name + '$'
    pos, spans = 0, []
    for k, seg in enumerate(segs):
        if seg:
            at = nm.find(seg, pos)
            if at < 0 or (k == 0 and at != 0): return None
            pos = at
        spans.append((pos, pos + len(seg)))
        pos += len(seg)
    if spans[-1][1] != len(nm): return None
    parts = [nm[spans[k][1]:spans[k + 1][0]] for k in range(len(segs) - 1)]
    out, k = '', 0
    for ch in tgt:
        if ch == '$': out += parts[k]; k += 1
        else: out += ch
    return out
for line in open(sys.argv[1]):
    s, t, n = line.rstrip('\n')[1:-1].split('][')
    r = rename(s, t, n)
    print('0 []' if r is None else '1 [%s]' % r)
)";
    coretest::expectPythonAgrees(script, inputs, ours);
}

} // namespace
