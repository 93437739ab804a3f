/*
 * Drives jixXMLTextWriter against a sink in memory and compares the exact bytes, and in some tests
 * the size of each put-n call, with what is expected. A test points the writer at a RecordingSink
 * with init(), sends it events, then reads the sink and failed(). A further init() starts the same
 * writer on a new sink. Python's parser checks one document independently.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "jix/jixsoap/jixsoapsrc/jixxmltextwriter.h"
#include "tests/jix/jixsoap/jixsoapsrc/soaptest_fixture.h"
#include "tests/support/vyrtestcmd.h"
#include "tests/support/vyrtestdir.h"

namespace {

class TextWriter : public soaptest::SoapCore {};

/* Records every put-n call; takes at most `limit` bytes in all. */
class RecordingSink : public jixXMLByteSink {
public:
    size_t putn(const char *bytes, size_t n) override
    {
        // The subtraction cannot wrap, as no call takes more than the room left; this needs limit
        // to be set before the first write.
        size_t take = n < limit - bytes_.size() ? n : limit - bytes_.size();
        bytes_.append(bytes, take);
        calls.push_back(n);
        return take;
    }
    const std::string &bytes() const { return bytes_; }
    size_t limit = (size_t)-1;
    std::vector<size_t> calls;

private:
    std::string bytes_;
};

std::string escapedText(const std::string &in)
{
    RecordingSink sink;
    jixXMLTextWriter w;
    w.init(&sink, nullptr, JIX_XML_INDENT_NONE);
    w.simpleElement("e", in.c_str());
    std::string out = sink.bytes();
    // Drops 3 bytes in front and 4 behind: "<e>a&amp;b</e>" has 14 bytes, of which 7 are kept. The
    // text must not be empty, since an element without content is written as one short tag.
    return out.substr(3, out.size() - 7); /* between <e> and </e> */
}

TEST_F(TextWriter, EscapingTable)
{
    // Malformed UTF-8 is replaced byte by byte: C0 AF gives two U+FFFD, the encoded surrogate ED
    // A0 80 three. U+FFFE is well-formed but not allowed in XML, so its three bytes give one. The
    // control bytes XML 1.0 cannot hold move up by 0xE000: 0x1F becomes U+E01F. The literal after
    // \xFF is split because the hex escape would otherwise take in the b.
    struct {
        std::string in, out;
    } rows[] = {
        {"a\tb", "a&#x9;b"},
        {"a\nb", "a&#xA;b"},
        {"a\rb", "a&#xD;b"},
        {"\"q\"", "&quot;q&quot;"},
        {"a&b", "a&amp;b"},
        {"<x>", "&lt;x&gt;"},
        {"'", "'"},
        {"\x01", "\xEE\x80\x81"},
        {"\x1F", "\xEE\x80\x9F"},
        {"\x7F", "\x7F"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"a\xC3", "a\xEF\xBF\xBD"},
        {"\xFF"
         "b",
         "\xEF\xBF\xBD"
         "b"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xEF\xBF\xBE|\xEF\xBF\xBF", "\xEF\xBF\xBD|\xEF\xBF\xBD"},
    };
    for (const auto &r : rows)
        EXPECT_EQ(escapedText(r.in), r.out) << r.in;
}

TEST_F(TextWriter, LongTextGoesOutInChunks)
{
    RecordingSink sink;
    jixXMLTextWriter w;
    w.init(&sink, nullptr, JIX_XML_INDENT_NONE);
    w.startElement("e");
    // Forgets the call that wrote "<e". The writer holds back the ">" until it knows whether
    // content follows, so that an empty element can end in "/>".
    sink.calls.clear();
    w.text(xstring(std::string(5000, 'x').c_str()));
    /* ">" closing the start tag leads the first chunk of the text. */
    ASSERT_EQ(sink.calls.size(), 3u);
    // The ">" and 5000 letters are 5001 bytes: 2041 + 2041 + 919.
    EXPECT_EQ(sink.calls[0], 2041u);
    EXPECT_EQ(sink.calls[1], 2041u);
    EXPECT_EQ(sink.calls[2], 919u);
    EXPECT_EQ(sink.bytes(), "<e>" + std::string(5000, 'x'));
    EXPECT_FALSE(w.failed());

    /* Every other event reaches the sink in one put-n call. */
    sink.calls.clear();
    w.startElement("f");
    w.attribute("name", "a&b");
    w.simpleElement("s", "t<u");
    w.endElement("f");
    w.endElement("e");
    // The 15 bytes are a space, the name, the equals sign, two quotes and the 7 bytes of a&amp;b.
    // The 14 begin with the ">" held back from "<f", then <s>t&lt;u</s>.
    EXPECT_EQ(sink.calls, (std::vector<size_t>{2, 15, 14, 4, 4}));
    EXPECT_EQ(sink.bytes().substr(5003), "<f name=\"a&amp;b\"><s>t&lt;u</s></f></e>");

    /* Escapes never straddle a chunk. */
    RecordingSink amp;
    w.init(&amp, nullptr, JIX_XML_INDENT_NONE);
    w.startElement("e");
    w.text(xstring(std::string(3000, '&').c_str()));
    w.endElement("e");
    for (size_t i = 1; i + 1 < amp.calls.size(); i++)
        EXPECT_LE(amp.calls[i], 2048u);
    EXPECT_EQ(amp.bytes().size(), 3u + 3000u * 5u + 4u);
}

TEST_F(TextWriter, ABatchHandsOnFullChunksAndTheRestAtItsEnd)
{
    RecordingSink sink;
    jixXMLTextWriter w;
    w.init(&sink, nullptr, JIX_XML_INDENT_NONE);
    std::string expected;
    {
        jixXMLTextWriter::Batch outer(w);
        w.startElement("r");
        expected = "<r>";
        {
            jixXMLTextWriter::Batch inner(w);
            for (int i = 0; i < 300; i++) {
                w.simpleElement("i", "a&b");
                expected += "<i>a&amp;b</i>";
            }
        }
        /* 300 elements of 15 bytes: two full chunks so far, none per event. */
        EXPECT_EQ(sink.calls.size(), 2u);
        for (size_t n : sink.calls)
            EXPECT_LE(n, 2048u);
        w.endElement("r");
        expected += "</r>";
    }
    EXPECT_EQ(sink.calls.size(), 3u);
    EXPECT_EQ(sink.bytes(), expected);

    /* A sink that stops shows once a block has gone. */
    RecordingSink small;
    small.limit = 10;
    w.init(&small, nullptr, JIX_XML_INDENT_NONE);
    {
        jixXMLTextWriter::Batch batch(w);
        w.simpleElement("child", "some text");
        // Nothing has reached the sink yet, so the writer cannot know that only 10 of the 24 bytes
        // will be taken.
        EXPECT_FALSE(w.failed());
    }
    EXPECT_TRUE(w.failed());
    EXPECT_EQ(small.bytes(), "<child>som");
}

TEST_F(TextWriter, SinkThatStopsIsReported)
{
    RecordingSink sink;
    sink.limit = 10;
    jixXMLTextWriter w;
    w.init(&sink, nullptr, JIX_XML_INDENT_NONE);
    w.startElement("root");
    EXPECT_FALSE(w.failed());
    w.simpleElement("child", "some text");
    w.endElement("root");
    EXPECT_TRUE(w.failed());
    EXPECT_EQ(sink.bytes(), "<root><chi");
}

TEST_F(TextWriter, TagsAndAttributes)
{
    RecordingSink sink;
    jixXMLTextWriter w;
    w.init(&sink, nullptr, JIX_XML_INDENT_NONE);
    w.startNamedElement("a");
    // A null value is written as the word null. Attribute values keep ">" as it is, while element
    // text turns it into &gt;.
    w.attribute("n", nullptr);
    w.attribute("v", "x&y<\"z\">");
    w.startElement("b");
    w.endElement("b");
    w.simpleElement("c", "");
    w.stringElement("d", xstring("t"));
    w.endNamedElement();
    EXPECT_EQ(sink.bytes(), "<a n=\"null\" v=\"x&amp;y&lt;&quot;z&quot;>\"><b/><c/><d>t</d></a>");
}

void writeTree(jixXMLTextWriter &w)
{
    w.startElement("r");
    w.startElement("s");
    w.simpleElement("i", "1");
    w.startElement("t");
    w.text("x");
    w.endElement("t");
    w.startElement("u");
    w.endElement("u");
    w.endElement("s");
    w.endElement("r");
}

TEST_F(TextWriter, ThreeIndentationModes)
{
    // Neither indenting mode breaks the line inside an element that holds only text, since the
    // white space would become part of it. JIX_XML_INDENT_EXCEPTTEXT also puts one space per level
    // before a tag, so <i> at depth 2 gets two.
    struct {
        int mode;
        const char *expected;
    } rows[] = {
        {JIX_XML_INDENT_NONE, "<r><s><i>1</i><t>x</t><u/></s></r>"},
        {JIX_XML_INDENT_NEWLINES, "<r>\n<s>\n<i>1</i>\n<t>x</t>\n<u/>\n</s>\n</r>"},
        {JIX_XML_INDENT_EXCEPTTEXT, "<r>\n <s>\n  <i>1</i>\n  <t>x</t>\n  <u/>\n </s>\n</r>"},
    };
    for (const auto &r : rows) {
        RecordingSink sink;
        jixXMLTextWriter w;
        w.init(&sink, nullptr, r.mode);
        writeTree(w);
        EXPECT_EQ(sink.bytes(), r.expected) << r.mode;
    }
}

TEST_F(TextWriter, IndentModeFromTheEnvironment)
{
    // Names match in any letter case but only as a whole: "none " with its trailing space falls
    // back to newlines, like an unset or unknown value.
    struct {
        const char *value;
        int mode;
    } rows[] = {
        {nullptr, JIX_XML_INDENT_NEWLINES},    {"", JIX_XML_INDENT_NEWLINES},
        {"NewLines", JIX_XML_INDENT_NEWLINES}, {"EXCEPTTEXT", JIX_XML_INDENT_EXCEPTTEXT},
        {"none", JIX_XML_INDENT_NONE},         {"NONE", JIX_XML_INDENT_NONE},
        {"tabs", JIX_XML_INDENT_NEWLINES},     {"none ", JIX_XML_INDENT_NEWLINES},
    };
    for (const auto &r : rows) {
        if (r.value)
            setenv("JIX_DEBUG_XML_INDENT", r.value, 1);
        else
            unsetenv("JIX_DEBUG_XML_INDENT");
        EXPECT_EQ(jixXMLIndentModeFromEnv(), r.mode) << (r.value ? r.value : "(unset)");
    }
    unsetenv("JIX_DEBUG_XML_INDENT");
}

/* Python's parser reads back what the writer wrote from awkward input. */
TEST_F(TextWriter, WrittenDocumentsParse)
{
    RecordingSink sink;
    jixXMLTextWriter w;
    w.init(&sink, nullptr, JIX_XML_INDENT_EXCEPTTEXT);
    w.declaration();
    w.startElement("doc");
    w.attribute("a", "1 & <2> \"3\" \xFF");
    w.simpleElement("t", "tab\there <&> \x01 \xC3\xA9 \xEF\xBF\xBE");
    w.endElement("doc");
    VyrTestDir dir;
    ASSERT_TRUE(VyrTestDir::write(dir / "doc.xml", sink.bytes()));
    // ascii() prints characters beyond ASCII as escapes, so the comparison does not depend on the
    // encoding of Python's output.
    std::string got = testCommandOutput("python3 -c \"import sys, xml.etree.ElementTree as E\n"
                                        "r=E.parse(sys.argv[1]).getroot()\n"
                                        "print(ascii(r.get('a')))\n"
                                        "print(ascii(r.find('t').text))\" '" +
                                        dir / "doc.xml" + "'");
    if (got.empty())
        GTEST_SKIP() << "python3 cannot be run";
    EXPECT_EQ(got, "'1 & <2> \"3\" \\ufffd'\n'tab\\there <&> \\ue001 \\xe9 \\ufffd'");
}

} // namespace
