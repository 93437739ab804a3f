/*
** The string codecs against Python (base64, urllib.parse), the boundary
** maker, and the header list's parser, rules and text form.
*/
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "basictk/baselib/srcnet/qmomime.h"
#include "basictk/baselib/srcstream/qmomemstream.h"
#include "tests/basictk/baselib/srcnet/qmonet_testutil.h"
#include "tests/support/vyrtesthex.h"
#include "tests/support/vyrtestpy.h"

namespace {

// Takes the length from the string instead of stopping at a NUL, which decoded text such as that
// of "%00x%" contains.
std::string bytesOf(const qmoString &s) { return std::string(s.c_str(), (size_t)s.GetSizeLength()); }

/* Random texts of 0 .. 5000 bytes (no NUL), across the 2047-byte work
** buffer; `alphabet` empty means any byte. */
std::vector<std::string> randomTexts(std::mt19937 &rng, int count, const std::string &alphabet)
{
    std::vector<std::string> out;
    for (int i = 0; i < count; i++) {
        // The first three lengths are fixed at 0, 2047 and 2048, the empty text and both sides of
        // the buffer's edge; the rest are random up to 5000.
        size_t n = i == 0 ? 0 : i == 1 ? 2047 : i == 2 ? 2048 : rng() % 5001;
        std::string s(n, 'x');
        // 1 + rng() % 255 gives 1 to 255, so no NUL cuts the text short. A character repeated in
        // the alphabet comes up more often.
        for (char &c : s)
            c = alphabet.empty() ? (char)(1 + rng() % 255) : alphabet[rng() % alphabet.size()];
        out.push_back(s);
    }
    return out;
}

} // namespace

TEST(Base64Strings, VectorsAndEdges)
{
    const char *vectors[][2] = {{"", ""},
                                {"f", "Zg=="},
                                {"fo", "Zm8="},
                                {"foo", "Zm9v"},
                                {"foob", "Zm9vYg=="},
                                {"fooba", "Zm9vYmE="},
                                {"foobar", "Zm9vYmFy"},
                                {"M", "TQ=="},
                                {"Ma", "TWE="},
                                {"Man", "TWFu"}};
    for (auto &v : vectors) {
        // Starts out filled, which shows that encoding replaces the content instead of adding to
        // it.
        qmoString enc("old");
        qmoBase64EncodeString(enc, v[0]);
        EXPECT_EQ(str(enc), v[1]);
        qmoString dec;
        ASSERT_TRUE(qmoBase64DecodeToString(v[1], dec)) << v[1];
        EXPECT_EQ(str(dec), v[0]);
        // The size follows from the text's length and ignores padding: "Zg==" gives 3 although it
        // decodes to 1 byte. It is therefore room enough, not the exact length.
        EXPECT_EQ(qmoBase64DecodedSize(v[1]), (int)strlen(v[1]) / 4 * 3);
    }
    struct Row {
        const char *text;
        // Missing padding, '=' too early, text after the padding, blanks and line ends are
        // refused. "TQ=A" still counts as 1 byte: the '=' in third place ends the data, whatever
        // the fourth character is.
        int length; /* -1: malformed */
    } rows[] = {{"TWFu", 3},   {"TQ==", 1}, {"TQ", -1},  {"T=QQ", -1}, {"TQ==TWFu", -1},
                {"TW Fu", -1}, {"TQ=A", 1}, {"TWE=", 2}, {"", 0},      {"TWFu\n", -1}};
    for (const Row &r : rows) {
        char buffer[16];
        // A malformed text gives 0, the same as an empty one; the bool from
        // qmoBase64DecodeToString is what tells them apart.
        EXPECT_EQ(qmoBase64DecodeToBuffer(r.text, buffer), r.length < 0 ? 0 : r.length) << r.text;
        // A failed decode must leave the output as it was.
        qmoString out("kept");
        EXPECT_EQ(qmoBase64DecodeToString(r.text, out), r.length >= 0) << r.text;
        if (r.length < 0) {
            EXPECT_EQ(str(out), "kept") << r.text;
        }
    }
    /* Decoded text is taken up to its first NUL. */
    qmoString out;
    // The text holds the bytes 61 00 62, so the string ends after the "a".
    ASSERT_TRUE(qmoBase64DecodeToString("YQBi", out));
    EXPECT_EQ(str(out), "a");
    EXPECT_FALSE(qmoBase64DecodeToString(nullptr, out));
}

TEST(Base64Strings, RandomBuffersAgainstPython)
{
    // The fixed seed makes a failing index show the same buffer in the next run.
    std::mt19937 rng(4648);
    std::vector<std::string> inputs;
    std::vector<std::string> buffers;
    for (int i = 0; i < 200; i++) {
        // Lengths 0 to 5 come first, so each remainder by 3, and with it each padding, is covered
        // twice before the random lengths.
        std::string b(i < 6 ? (size_t)i : rng() % 10001, '\0');
        for (char &c : b)
            c = (char)(rng() & 0xFF);
        buffers.push_back(b);
        // Sent as hex, one buffer per line, because raw bytes may contain line ends.
        inputs.push_back(testHex(b));
    }
    std::vector<std::string> expected = testPythonLines("import sys, base64\n"
                                                        "for line in open(sys.argv[1]):\n"
                                                        "    print(base64.b64encode(bytes.fromhex(line.strip()))"
                                                        ".decode())\n",
                                                        inputs);
    // Results are matched to buffers by index, so a lost or extra line has to stop the test here.
    ASSERT_EQ(expected.size(), buffers.size());
    for (size_t i = 0; i < buffers.size(); i++) {
        qmoString enc;
        qmoBase64EncodeToString(enc, buffers[i].data(), (int)buffers[i].size());
        ASSERT_EQ(str(enc), expected[i]) << i;
        // The extra byte keeps the buffer from being empty at length 0.
        std::string back((size_t)qmoBase64DecodedSize(enc.c_str()) + 1, '\0');
        int n = qmoBase64DecodeToBuffer(enc.c_str(), &back[0]);
        // Cut to the count that the decoder returned, since the buffer was sized without regard to
        // padding.
        EXPECT_EQ(back.substr(0, (size_t)n), buffers[i]) << i;
    }
}

TEST(FormCodec, EncodeAgainstPythonQuotePlus)
{
    std::mt19937 rng(2047);
    // Any byte but NUL, as the encoder takes a plain C string and would stop there.
    std::vector<std::string> texts = randomTexts(rng, 60, "");
    std::vector<std::string> inputs;
    for (const std::string &t : texts)
        inputs.push_back(testHex(t));
    std::vector<std::string> expected =
        testPythonLines("import sys\n"
                        "from urllib.parse import quote_plus\n"
                        "for line in open(sys.argv[1]):\n"
                        "    print(quote_plus(bytes.fromhex(line.strip()), safe=\"!~*'()\"))\n",
                        inputs);
    ASSERT_EQ(expected.size(), texts.size());
    for (size_t i = 0; i < texts.size(); i++) {
        qmoString out;
        ASSERT_TRUE(qmoFormUrlEncode(texts[i].c_str(), out));
        // Python writes its escapes with upper-case hex digits, so its line goes through lowerHex
        // before the comparison.
        EXPECT_EQ(str(out), lowerHex(expected[i])) << i;
        qmoString back;
        ASSERT_TRUE(qmoFormUrlDecode(out.c_str(), back));
        // The way back has to give the same bytes, including a literal '+', which must have been
        // escaped not to return as a space.
        EXPECT_EQ(bytesOf(back), texts[i]) << i;
    }
    // Both functions refuse null and leave the output alone.
    qmoString out("kept");
    EXPECT_FALSE(qmoFormUrlEncode(nullptr, out));
    EXPECT_FALSE(qmoFormUrlDecode(nullptr, out));
    EXPECT_EQ(str(out), "kept");
    ASSERT_TRUE(qmoFormUrlEncode("a b&c", out));
    EXPECT_EQ(str(out), "a+b%26c");
}

TEST(FormCodec, DecodeAgainstPythonUnquote)
{
    std::mt19937 rng(6);
    /* Escapes, broken escapes, pluses and any other byte. */
    std::vector<std::string> texts = randomTexts(rng, 60, "%%%%++0123456789abcdefABCDEFgz \x01\x7f\x80\xff");
    // Fixed cases beside the random ones: an escape with no hex digits, a decoded NUL followed by
    // a lone '%', and an escape cut off after one digit.
    texts.push_back("a+b%26c%zz");
    texts.push_back("%00x%");
    texts.push_back("%4");
    std::vector<std::string> inputs;
    for (const std::string &t : texts)
        inputs.push_back(testHex(t));
    // Pluses become spaces before the escapes are undone; the other way round, a "%2B" would end
    // up as a space as well.
    std::vector<std::string> expected =
        testPythonLines("import sys\n"
                        "from urllib.parse import unquote_to_bytes\n"
                        "for line in open(sys.argv[1]):\n"
                        "    print(unquote_to_bytes(bytes.fromhex(line.strip()).replace(b'+', b' ')).hex())\n",
                        inputs);
    ASSERT_EQ(expected.size(), texts.size());
    for (size_t i = 0; i < texts.size(); i++) {
        qmoString out;
        ASSERT_TRUE(qmoFormUrlDecode(texts[i].c_str(), out));
        // Compared as hex, since the decoded bytes can include NULs and bytes that are no valid
        // text.
        EXPECT_EQ(testHex(bytesOf(out)), expected[i]) << texts[i];
    }
    qmoString out;
    ASSERT_TRUE(qmoFormUrlDecode("a+b%26c%zz", out));
    EXPECT_EQ(str(out), "a b&c%zz");
}

TEST(FormCodec, WideDecode)
{
    const char16_t *text = u"a+%41\u00e9%zz";
    char out[64];
    // 8 bytes: 'a', the space from '+', 'A' from "%41", two bytes for the accented letter in
    // UTF-8, and the three of "%zz", which is no escape and stays. The NUL is not counted.
    EXPECT_EQ(qmoFormUrlDecodeW(text, nullptr, out, sizeof out), 8);
    EXPECT_EQ(std::string(out), "a A\xc3\xa9%zz");
    /* The end bounds the text; a "%hh" cut by it is no escape. */
    EXPECT_EQ(qmoFormUrlDecodeW(text, text + 4, out, sizeof out), 4);
    EXPECT_EQ(std::string(out), "a %4");
    /* Output stops before a character that would not fit with the NUL. */
    EXPECT_EQ(qmoFormUrlDecodeW(text, nullptr, out, 5), 3);
    EXPECT_EQ(std::string(out), "a A");
    /* Length only: no buffer, or one too small for anything. */
    EXPECT_EQ(qmoFormUrlDecodeW(text, nullptr, nullptr, 0), 8);
    EXPECT_EQ(qmoFormUrlDecodeW(text, nullptr, out, 1), 8);
    EXPECT_EQ(qmoFormUrlDecodeW(nullptr, nullptr, out, sizeof out), -1);
    // A lone surrogate has no UTF-8 form, so the whole call fails.
    EXPECT_EQ(qmoFormUrlDecodeW(u"x\xd800", nullptr, out, sizeof out), -1);
    /* A long text in length-only mode needs no buffer of its size. */
    std::u16string big(1 << 20, u'\u4e2d');
    // Each of the 2^20 characters takes 3 bytes in UTF-8.
    EXPECT_EQ(qmoFormUrlDecodeW(big.c_str(), nullptr, nullptr, 0), 3 << 20);
}

TEST(Boundary, DistinctFromTheAlphabetAndRandUntouched)
{
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.-_=";
    // Takes four values of the sequence for this seed, then seeds again. If making boundaries
    // called rand or srand, the values drawn at the end would no longer match these.
    srand(77);
    int before[4];
    for (int &v : before)
        v = rand();
    srand(77);
    std::set<std::string> seen;
    for (int i = 0; i < 10000; i++) {
        qmoString b;
        qmoMPMakeBoundary(b);
        std::string s = str(b);
        ASSERT_EQ(s.size(), 40u);
        ASSERT_EQ(s.find_first_not_of(alphabet), std::string::npos) << s;
        // A set drops repeats, so its size of 10000 at the end means that no two boundaries were
        // equal.
        seen.insert(s);
    }
    EXPECT_EQ(seen.size(), 10000u);
    for (int v : before)
        EXPECT_EQ(rand(), v);
}

TEST(MPHeaders, ParseLineTable)
{
    struct Row {
        const char *line;
        bool ok;
        const char *name, *value;
        // "-" stands for no parameter map, "" for a map with nothing in it: "X: v;" has the
        // semicolon and gets an empty map. A piece without '=' ends the parameters, so "X: b; k=v;
        // c; z=1" keeps k=v and loses z=1.
        const char *params; /* "k=v|k=v" in map order, "-" for none */
    } rows[] = {
        {"Content-Type: multipart/related; boundary=\"abc\"; start=\"root\"", true, "Content-Type", "multipart/related",
         "boundary=abc|start=root"},
        {"X-A: b; k=v", true, "X-A", "b", "k=v"},
        {"no colon here", false, "", "", ""},
        {"X-B:   spaced value  \r", true, "X-B", "spaced value  \r", "-"},
        {"Name :v", true, "Name ", "v", "-"},
        {"X: b; c; d", true, "X", "b", ""},
        {"X: b; c; k=v", true, "X", "b", ""},
        {"X: b; k=v; c; z=1", true, "X", "b", "k=v"},
        {"X: v; z=\"q;r\"; a=1", true, "X", "v", "a=1|z=q;r"},
        {"X: v; k=\"open", true, "X", "v", "k=open"},
        {"X: v; k=\"x\" n=m", true, "X", "v", "k=x|n=m"},
        {"X: v; k=\"x\"", true, "X", "v", "k=x"},
        {"X: v; k=1; k=2", true, "X", "v", "k=2"},
        {"X: v; k=", true, "X", "v", "k="},
        {"X: v;", true, "X", "v", ""},
        {"X: v; =e", true, "X", "v", "=e"},
    };
    for (const Row &r : rows) {
        // A new list for each row, so the parsed line is always at index 0.
        qmoMPHeaders h;
        ASSERT_EQ(h.ParseLine(r.line), r.ok) << r.line;
        if (!r.ok) {
            // A line without a colon must leave nothing behind in the list.
            EXPECT_EQ(h.GetSize(), 0u);
            continue;
        }
        qmoString name, value;
        qmoMPParams *params = nullptr;
        ASSERT_TRUE(h.GetAt(0, &name, &value, &params)) << r.line;
        EXPECT_EQ(str(name), r.name) << r.line;
        EXPECT_EQ(str(value), r.value) << r.line;
        // Stays "-" when GetAt gave no map. The map is in name order, so "z" before "a" in the
        // line comes out as "a=1|z=q;r", and of two equal names the later value stands.
        std::string got = "-";
        if (params) {
            got.clear();
            for (uint32_t i = 0; i < params->GetSize(); i++)
                got.append(i ? "|" : "")
                    .append(str(params->GetKeyByIndex(i)))
                    .append("=")
                    .append(str(params->GetByIndex(i)));
        }
        EXPECT_EQ(got, r.params) << r.line;
    }
}

TEST(MPHeaders, AddLookupsAndTextForm)
{
    qmoMPHeaders h;
    EXPECT_EQ(str(h.ToString()), "");
    EXPECT_TRUE(h.Add("A", "1", nullptr));
    EXPECT_FALSE(h.Add("A", "1", nullptr)); /* the same value again */
    EXPECT_FALSE(h.Add("a", "1", nullptr)); /* names compare without case */
    EXPECT_FALSE(h.Add("B", "", nullptr));
    EXPECT_FALSE(h.Add("B", nullptr, nullptr));
    EXPECT_TRUE(h.Add("A", "2", nullptr));
    // Handed over to the list, which keeps this very pointer, as the GetParams check below shows;
    // the test does not delete it.
    auto *params = new qmoMPParams();
    params->Insert(qmoString("charset"), qmoString("UTF-8"));
    EXPECT_TRUE(h.Add("Content-Type", "text/xml", params));
    EXPECT_TRUE(h.Add("Content-Type", "", new qmoMPParams())); /* with parameters always */
    EXPECT_EQ(h.GetSize(), 4u);

    // Lookup by name ignores case and takes the first match, so "1" and not "2".
    EXPECT_EQ(str(h.GetValue("a")), "1");
    EXPECT_EQ(str(h.GetValue("CONTENT-TYPE")), "text/xml");
    EXPECT_EQ(str(h.GetValue("missing")), "");
    EXPECT_EQ(h.GetParams("content-type"), params);
    EXPECT_EQ(h.GetParams("A"), nullptr);
    qmoString value;
    // Set to a real map first, so that the null expected for header "A" must have been written by
    // IndexOf.
    qmoMPParams *found = params;
    // Unlike GetValue, IndexOf compares the case too: "a" is not found while "A" is at 0.
    EXPECT_EQ(h.IndexOf("a", &value, &found), -1);
    EXPECT_EQ(h.IndexOf("A", &value, &found), 0);
    EXPECT_EQ(str(value), "1");
    EXPECT_EQ(found, nullptr);
    // There are four headers, so 4 is the first index past the end; null outputs are allowed.
    EXPECT_FALSE(h.GetAt(4, nullptr, nullptr, nullptr));
    EXPECT_FALSE(h.GetAt(-1, nullptr, nullptr, nullptr));

    // Parameter values come out quoted. The last header has an empty map and so ends right after
    // the colon and space.
    const char *text = "A: 1\r\nA: 2\r\nContent-Type: text/xml; charset=\"UTF-8\"\r\nContent-Type: \r\n";
    EXPECT_EQ(str(h.ToString()), text);
    std::ostringstream os;
    os << h;
    EXPECT_EQ(os.str(), text);
    qmoMemStream ms;
    ASSERT_TRUE(ms.Open());
    h.WriteTo(ms);
    // The write position of the stream's buffer is the number of bytes WriteTo put there.
    EXPECT_EQ(ms.GetOutputBuffer()->pubseekoff(0, std::ios_base::cur, std::ios_base::out), (long)strlen(text));

    /* The copy: parameter maps copied, empty headers without parameters
    ** dropped, repeats refused. */
    qmoMPHeaders copy(h);
    EXPECT_EQ(str(copy.ToString()), text);
    EXPECT_NE(copy.GetParams("content-type"), params);
    // With the original emptied, the copy's map must still answer, which it could not if it shared
    // the original's. From here on params must not be used.
    h.Clear();
    EXPECT_EQ(h.GetSize(), 0u);
    EXPECT_EQ(str(copy.GetParams("Content-Type")->GetByIndex(0)), "UTF-8");

    /* The content type read back from its text, parameters in name order. */
    qmoMPHeaders ct;
    ASSERT_TRUE(ct.ParseLine("Content-Type: multipart/related; start=\"root\"; boundary=\"abc\""));
    // The map sorts by name, so boundary moves ahead of start although the line had them the other
    // way round.
    EXPECT_EQ(str(ct.ToString()), "Content-Type: multipart/related; boundary=\"abc\"; start=\"root\"\r\n");
    qmoMPHeaders dummy;
    // Quoted and bare values side by side; the quotes are not part of the stored value, so start
    // reads back as <r>.
    ASSERT_TRUE(dummy.ParseLine("dummy: multipart/related; type=\"text/xml\"; start=\"<r>\"; boundary=B1"));
    EXPECT_EQ(str(dummy.GetValue("dummy")), "multipart/related");
    qmoString start;
    ASSERT_TRUE(dummy.GetParams("dummy")->Lookup(qmoString("start"), start));
    EXPECT_EQ(str(start), "<r>");
}
