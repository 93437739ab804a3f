/*
 * Checks how SOAP XML documents are read back into object graphs. Many tests build a small
 * document as a string or load a golden one, pass it through a pooled serializer, then look at the
 * fields or write the graph again and compare the text. Bad documents go through a shared check of
 * the message, of the number of test objects alive and of the next read. Other tests call the text
 * converter, the byte stream and the handler directly. The fixture registers the Point type before
 * each test and removes it afterwards, while the last test builds its own types.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>

#include "basictk/baselib/srcstream/qmofilestream.h"
#include "basictk/baselib/srcstream/qmomemstream.h"
#include "basictk/rtlcore/stringsrc/qmostring.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapmsg.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapserial.h"
#include "jix/jixsoap/jixsoapsrc/jixxmlparser.h"
#include "jix/jixsoap/jixsoapsrc/jixxmltextwriter.h"
#include "jix/jixstd/services/jixexcept.h"
#include "tests/jix/jixsoap/jixsoapsrc/soaptest_fixture.h"
#include "tests/jix/jixsoap/jixsoapsrc/writertest_types.h"
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#define ALLOCFAIL_ARMING_ONLY
#include "tests/support/qmoallocfail_testutil.h"
#include "tests/support/vyrtestcmd.h"
#include "tests/support/vyrtestdir.h"
#include "tests/support/vyrtesthex.h"
#include "tests/support/vyrtestpy.h"
#include "tests/support/vyrtestthrow.h"

namespace {

using soaptest::golden;
using soaptest::readFile;
using soaptest::write;
using soaptest::writeFile;

// Holds two lines, the XML declaration and the Envelope tag, each ending in a line break.
// ParseErrorsCarryTheirLineAndColumn counts on that layout for its expected position.
const char kEnvelopeOpen[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                             "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
                             "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                             "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                             "xmlns:jix=\"http://www.vyrend.org/encodings/2003/jix/\">\n";

/* A document whose Body holds the given top element. */
std::string doc(const std::string &top)
{
    // The top element starts on a line of its own, the fourth of the document when it is built
    // this way.
    return std::string(kEnvelopeOpen) + "<SOAP-ENV:Body>\n" + top + "\n</SOAP-ENV:Body>\n</SOAP-ENV:Envelope>\n";
}

// The extra attributes are appended straight after the closing quote of xsi:type, so a non-empty
// attrs has to begin with a space.
std::string point(const std::string &fields, const std::string &attrs = "")
{
    return doc("<wtest-Point xsi:type=\"wtest-Point\"" + attrs + ">" + fields + "</wtest-Point>");
}

// Gives each test helpers that read a document from a string, catch the message of a failing read,
// and check that a failure leaves nothing behind. In the tests below, values[0] of a Point is its
// x, values[1] its label and values[3] its next.
class Reader : public soaptest::SoapCore {
protected:
    void SetUp() override
    {
        soaptest::SoapCore::SetUp();
        // These three calls are made for their effect, as their results are dropped: documents in
        // the tests refer to these types by name only.
        wtest::holderType();
        wtest::pointSeqType();
        wtest::gridType();
        /* The test types' registered names, as their load rows would. */
        jixS11nRegisterType("http://www.vyrend.org/encodings/2003/jix/", "org.vyrend.test.Point",
                            jixS11nGetDescriptor(wtest::pointType()));
    }
    // Takes back the registration made in SetUp, and does so before the base fixture is torn down,
    // the reverse of the order in which they were set up.
    void TearDown() override
    {
        /* The namespace's map is the library's own and stays. */
        jixS11nUnregisterType("http://www.vyrend.org/encodings/2003/jix/", "org.vyrend.test.Point");
        soaptest::SoapCore::TearDown();
    }

    /* One document through a pooled serializer; failures reach the test. */
    xany read(const std::string &bytes, const jixXMLSoapConfig &options = jixXMLSoapConfig(), xrtti *declared = nullptr)
    {
        jixXMLSoapSerializer *s = jixXMLSoapSerializer::acquire();
        // Set on each read, because a serializer from the pool may have served an earlier document
        // with other options.
        s->setOptions(options);
        qmoMemStream in(new std::stringbuf(bytes), nullptr);
        // Releases the serializer to its pool on a normal return and also when deserialize throws,
        // which many of these tests provoke. Being declared after the stream, it runs before the
        // stream is destroyed.
        struct Give {
            jixXMLSoapSerializer *s;
            ~Give() { s->release(); }
        } give{s};
        return s->deserialize(in, declared);
    }

    /* The Description of the jixXSerialization the read throws; what went
    ** to standard error is kept in stderr_. */
    std::string failure(const std::string &bytes, const jixXMLSoapConfig &options = jixXMLSoapConfig(),
                        xrtti *declared = nullptr)
    {
        // The value that read returns is dropped, since only the exception and the error output
        // matter here.
        return testSerializationFailure([&] { read(bytes, options, declared); }, &stderr_);
    }

    /* The read fails with a message holding want, nothing of it stays
    ** alive, and the same pool then reads a good document. */
    void expectCleanFailure(const std::string &bytes, const std::string &want,
                            const jixXMLSoapConfig &options = jixXMLSoapConfig(), xrtti *declared = nullptr)
    {
        // Taken before the failing read, so that objects a test already holds do not count. A
        // graph that was half built when the error came has to be gone again by the comparison
        // below.
        int alive = wtest::Obj::alive;
        std::string message = failure(bytes, options, declared);
        EXPECT_NE(message.find(want), std::string::npos) << message;
        // The same message has to have been written to standard error as well, not only carried by
        // the exception.
        EXPECT_NE(stderr_.find(message), std::string::npos);
        EXPECT_EQ(wtest::Obj::alive, alive);
        // A plain read straight after the failure shows that no state of the broken document has
        // stayed in the pooled serializer.
        xany good = read(point("<x>3</x>"));
        EXPECT_EQ(static_cast<wtest::Obj *>(good.toObject())->values[0].toInt(), 3);
    }

    std::string stderr_;
};

// Takes a pointer to one of the boolean setters, so a table entry can state a single departure
// from the default options in one expression.
jixXMLSoapConfig with(void (jixXMLSoapConfig::*set)(bool), bool on)
{
    jixXMLSoapConfig c;
    (c.*set)(on);
    return c;
}

/* The parser's text into the setters' narrow form, against Python: the
** units decoded as 'utf-16-le' with 'replace', cut at a NUL, the writer's
** control escapes undone, encoded as UTF-8. */
TEST(ReaderText, ParserTextToUtf8AgainstPython)
{
    // Two of the literals are given explicit lengths, 22 and 8, because a constructor without a
    // length would stop at the NUL inside them and the case would lose its point.
    const std::u16string cases[] = {
        u"plain ascii",
        {0x7F, 0x80, 0x7FF, 0x800, 0xFFFF},
        {0xD83D, 0xDE00, u'x'},           /* a pair */
        {0xDBFF, 0xDFFF},                 /* the last pair */
        {u'a', 0xD800},                   /* a high surrogate at the end */
        {0xD800, u'b'},                   /* a high one before another unit */
        {0xDC00, u'c'},                   /* a low one alone */
        {0xD800, 0xD800, 0xDC00},         /* a lone high, then a pair */
        {0xDFFF, 0xD800},                 /* a pair in the wrong order */
        {0xE000, 0xE001, 0xE01F, 0xE020}, /* only E001 to E01F are escapes */
        {u'a', 0, u'b'},                  /* text ends at a NUL unit */
        {0xD800, 0},
        /* Eight ASCII units are converted at a time: a unit that stops
        ** that at each end of a block and past it. */
        u"sixteen units ok",
        u"seven..\u0080 then more",
        u"\u007Fseven..\u007F\u0001more..",
        u"eight...\uFF80 and the rest",
        u"abcdefg\uE001hijklmnop",
        std::u16string(u"abcdefghijk\0lmnopqrstu", 22),
        std::u16string(u"abcdefg\0", 8),
        {u'a', u'b', u'c', u'd', u'e', u'f', u'g', u'h', u'i', 0xD83D, 0xDE00, u'j'},
    };
    // The units are passed to Python as hex, since lone surrogates and NULs would not survive as
    // ordinary text.
    std::vector<std::string> inputs;
    for (const std::u16string &c : cases)
        inputs.push_back(testHexUtf16le(c));
    // The script splits its input at white space, so a case must not be empty: it would vanish and
    // the results would no longer line up. For the escapes, U+E001 becomes U+0001 and U+E01F
    // becomes U+001F, while U+E000 and U+E020 stay.
    std::vector<std::string> want = testPythonLines("import sys\n"
                                                    "for h in open(sys.argv[1]).read().split():\n"
                                                    "    s = bytes.fromhex(h).decode('utf-16-le', 'replace')\n"
                                                    "    s = s.split('\\0')[0]\n"
                                                    "    s = ''.join(chr(ord(c) - 0xE000) if 0xE000 < ord(c) <= 0xE01F "
                                                    "else c for c in s)\n"
                                                    "    print(s.encode('utf-8').hex())\n",
                                                    inputs);
    ASSERT_EQ(want.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); i++) {
        // Three bytes for each unit are always enough: a single unit or a replacement character
        // takes up to three, and a surrogate pair takes four for its two units. The first pair
        // case, three units long, gets nine bytes and uses five.
        std::string out(3 * cases[i].size(), '\0');
        // The converter returns the number of bytes it wrote, and the string is cut to that before
        // the comparison.
        out.resize(jixXMLTextToUtf8((const XMLCh *)cases[i].data(), cases[i].size(), out.data()));
        EXPECT_EQ(testHex(out), want[i]) << "units " << inputs[i];
    }
}

TEST_F(Reader, EveryGoldenReadsBackIntoTheGraphItWasWrittenFrom)
{
    const jixXMLSoapConfig defaults;
    // The options have to be the ones the golden was written with, because they are used both for
    // the read and for writing the graph again.
    struct Case {
        const char *golden;
        jixXMLSoapConfig options;
    } cases[] = {
        {"struct", defaults},
        {"struct-omit-nulls", with(&jixXMLSoapConfig::setOmitNulls, true)},
        {"struct-type-simple", with(&jixXMLSoapConfig::setTypeSimpleValues, true)},
        {"struct-top", with(&jixXMLSoapConfig::setTopElementByType, false)},
        {"struct-indent-none", defaults},
        {"struct-indent-excepttext", defaults},
        {"union", defaults},
        {"holder", defaults},
        {"holder-type-union", with(&jixXMLSoapConfig::setTypeUnionMembers, true)},
        {"grid", defaults},
        {"grid-product", with(&jixXMLSoapConfig::setListDimensions, false)},
        {"anyseq", defaults},
        {"anyseq-no-own-type", with(&jixXMLSoapConfig::setContainerOwnType, false)},
        {"anyseq-registered", with(&jixXMLSoapConfig::setLibraryTypeNames, false)},
        {"exception", defaults},
        {"text", defaults},
        {"reals", defaults},
        {"pointseq", defaults},
        {"pointseq-item-type", with(&jixXMLSoapConfig::setStructItemsAnyType, false)},
        {"dict", defaults},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.golden);
        std::string expected = golden(c.golden);
        /* The indentation goldens are written with the default line ends. */
        std::string reference = std::string(c.golden).rfind("struct-indent", 0) == 0 ? golden("struct") : expected;
        /* An undefined item is written as an untyped any and reads as a string. */
        reference =
            std::regex_replace(reference, std::regex("xsi:type=\"xsd:anyType\">true"), "xsi:type=\"xsd:string\">true");
        // Counted outside the inner block, so that the graph is released before the second count.
        // A field that kept an extra reference would leave the number higher.
        int alive = wtest::Obj::alive;
        {
            xany value = read(expected, c.options);
            // Comparing the written text checks the whole graph at once, including element order,
            // types and nulls, without naming single fields.
            EXPECT_EQ(write(value, c.options), reference);
        }
        EXPECT_EQ(wtest::Obj::alive, alive);
    }
}

TEST_F(Reader, ValuesLandInTheirFieldsWithTheirTypes)
{
    xany v = read(golden("holder"));
    auto *h = static_cast<wtest::Obj *>(v.toObject());
    ASSERT_NE(h, nullptr);
    // In a union object values[0] holds the discriminator and values[1] the member it selects,
    // here 2 and the text "disc".
    auto *shape = static_cast<wtest::Obj *>(h->values[0].toObject());
    EXPECT_EQ(shape->values[0].toInt(), 2);
    EXPECT_EQ(std::string(xstrview(shape->values[1].toString())), "disc");
    /* One point written twice reads as two objects. */
    EXPECT_NE(h->values[1].toObject(), h->values[2].toObject());
    EXPECT_EQ(h->values[3].kind(), xany::String);

    xany reals = read(golden("reals"));
    xrealsequence *seq = xrealsequence::narrow(reals.toObject());
    ASSERT_EQ(seq->length(), 5);
    // Compared exactly and not within a tolerance, since the decimal text has to come back as the
    // same double.
    EXPECT_EQ(seq->get(0), 0.1);
    EXPECT_EQ(seq->get(2), 0.0);

    xany s = read(golden("struct"));
    auto *p = static_cast<wtest::Obj *>(s.toObject());
    EXPECT_EQ(p->values[0].kind(), xany::Int);
    EXPECT_EQ(p->values[1].kind(), xany::String);
    EXPECT_TRUE(p->values[2].isNull());
    // Both an undefined value and an object value holding a null pointer are accepted as a missing
    // next.
    EXPECT_TRUE(p->values[3].isNull() || p->values[3].toObject() == nullptr);

    /* Beyond 32 bits an int saturates; 1e999 is infinity. */
    xany big = read(doc("<item xsi:type=\"xsd:int\">99999999999</item>"));
    // 99999999999 is larger than 2147483647, the highest 32-bit value, and is clamped to it
    // instead of being refused. Array counts are treated differently: there 2147483648 is an
    // error.
    EXPECT_EQ(big.toInt(), INT32_MAX);
    xany inf = read(doc("<item xsi:type=\"xsd:double\">1e999</item>"));
    // The largest finite double is about 1.8e308, so 1e999 has no finite value.
    EXPECT_TRUE(std::isinf(inf.toReal()));
}

TEST_F(Reader, CrLfFilesReadTheSameThroughTextAndBinaryStreams)
{
    VyrTestDir dir;
    // Every line break of the golden becomes CR LF, including those inside the Body, so the reader
    // meets them between elements at each level.
    std::string crlf = std::regex_replace(golden("holder"), std::regex("\n"), "\r\n");
    writeFile(dir / "crlf.xml", crlf);
    std::string expected = golden("holder");
    // The file is opened once without a serializer and once with the binary one. XML parsers turn
    // CR LF into a plain line feed, so the graph has to be the same whichever way the bytes
    // arrive.
    for (qmoIOSerializer *serializer :
         {(qmoIOSerializer *)nullptr, (qmoIOSerializer *)qmoBinarySerializer::GetInstance()}) {
        qmoFileStream file;
        ASSERT_TRUE(file.OpenForRead((dir / "crlf.xml").c_str(), serializer));
        jixXMLSoapSerializer *s = jixXMLSoapSerializer::acquire();
        xany v = s->deserialize(file, nullptr);
        s->release();
        // The graph is written after the serializer went back to its pool, so the value must not
        // depend on it.
        EXPECT_EQ(write(v), expected);
    }
}

TEST_F(Reader, TheEnvelopeFrameIsChecked)
{
    // Declares only the two prefixes these frames need. Some cases leave it out or replace it to
    // test the namespace lookup itself.
    const std::string ns = "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";
    const std::string top = "<wtest-Point xsi:type=\"wtest-Point\"><x>4</x></wtest-Point>";
    // Declaring the envelope URI as the default namespace does not help: an unprefixed Envelope is
    // still refused, and with no declaration at all the complaint is about the prefix instead.
    // Content of the Header and loose text between Header and Body are skipped, whereas a second
    // element in or after the Body is an error.
    struct Case {
        std::string body;
        const char *want; /* null: reads the point */
    } cases[] = {
        {"<Envelope " + ns + "/>", "SOAP Element \"Envelope\" is expected"},
        {"<Envelope xmlns=\"http://schemas.xmlsoap.org/soap/envelope/\"/>", "SOAP Element \"Envelope\" is expected"},
        {"<Envelope/>", "Namespace prefix is not defined"},
        {"<SOAP-ENV:Other " + ns + "/>", "SOAP Element \"Envelope\" is expected"},
        {"<SOAP-ENV:Envelope " + ns + "/>", "Empty SOAP envelope"},
        {"<SOAP-ENV:Envelope " + ns + "><SOAP-ENV:Header/></SOAP-ENV:Envelope>", "SOAP Element \"Body\" is expected"},
        {"<SOAP-ENV:Envelope " + ns + "><Foo/></SOAP-ENV:Envelope>", "One of the SOAP Elements"},
        {"<SOAP-ENV:Envelope " + ns +
             "><SOAP-ENV:Header>junk<a b=\"1\"><c/></a></SOAP-ENV:Header> text <SOAP-ENV:Body>" + top +
             "</SOAP-ENV:Body></SOAP-ENV:Envelope>",
         nullptr},
        {"<SOAP-ENV:Envelope " + ns + "><SOAP-ENV:Body>" + top + top + "</SOAP-ENV:Body></SOAP-ENV:Envelope>",
         "More than one top element"},
        {"<SOAP-ENV:Envelope " + ns + "><SOAP-ENV:Body>" + top + "</SOAP-ENV:Body><x/></SOAP-ENV:Envelope>",
         "More than one top element"},
        {"<SOAP-ENV:Envelope " + ns + "><SOAP-ENV:Body/></SOAP-ENV:Envelope>", "SOAP Body without a top element"},
        {"<SOAP-ENV:Envelope " + ns + ">\n  <SOAP-ENV:Body>\n  " + top + "\n  </SOAP-ENV:Body>\n</SOAP-ENV:Envelope>",
         nullptr},
        /* Without its trailing slash the envelope URI is still the envelope's. */
        {"<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><SOAP-ENV:Body>" +
             top + "</SOAP-ENV:Body></SOAP-ENV:Envelope>",
         nullptr},
        {"<SOAP-ENV:Envelope " + ns + " xmlns:\xc3\xa9=\"urn:x\"><SOAP-ENV:Body>" + top +
             "</SOAP-ENV:Body></SOAP-ENV:Envelope>",
         "namespace prefix"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        if (!c.want) {
            xany v = read(c.body);
            // The x of 4 shows that the Body's element was read, and not merely that the frame was
            // accepted.
            EXPECT_EQ(static_cast<wtest::Obj *>(v.toObject())->values[0].toInt(), 4);
        } else {
            expectCleanFailure(c.body, c.want);
        }
    }
    /* The null top value's empty Body defines no value. */
    expectCleanFailure(golden("null"), "SOAP Body without a top element");
}

TEST_F(Reader, BadInputFailsCleanlyWithItsMessage)
{
    // Called so that the union type exists before a document names wtest-Shape; the returned
    // pointer itself is not needed.
    xrttiunion *shapeType = wtest::shapeType();
    (void)shapeType;
    // Builds 100000 levels, a hundred times the limit of 1000, so a reader that recursed without a
    // limit would be in trouble long before the end.
    const std::string deep = [] {
        std::string open, close;
        for (int i = 0; i < 100000; i++) {
            open += "<a>";
            close += "</a>";
        }
        /* Inside a skipped subtree, which counts all the same. */
        return doc("<wtest-Holder xsi:type=\"wtest-Holder\"><_s11n_deprecated>" + open + close +
                   "</_s11n_deprecated></wtest-Holder>");
    }();
    // Much longer than an ordinary type name; the name goes into the error message, so the message
    // has to cope with its length as well.
    std::string longType(2000, 'T');
    // Here the nested elements are fields and not skipped content, so objects are being created
    // while the depth grows. When the limit is hit they have to be released again, which the count
    // of living objects checks.
    const std::string deepPoints = [] {
        std::string open, close;
        for (int i = 0; i < 100000; i++) {
            open += "<next>";
            close += "</next>";
        }
        return point(open + close);
    }();
    // The wanted text is only a part of the message. Errors found by the XML parser are checked up
    // to "SOAP Error (line", which leaves the parser's own wording and the position open.
    struct Case {
        const char *what;
        std::string bytes;
        const char *want;
    } cases[] = {
        {"crossed tags", doc("<wtest-Point xsi:type=\"wtest-Point\"><x>1</wtest-Point></x>"), "SOAP Error (line"},
        {"bad character", doc("<wtest-Point xsi:type=\"wtest-Point\"><x>\x01</x></wtest-Point>"), "SOAP Error (line"},
        {"text before the root", "junk" + doc(""), "SOAP Error (line"},
        {"cut mid-tag", doc("<wtest-Point").substr(0, 400), "SOAP Error (line"},
        {"empty", "", "SOAP Error (line"},
        {"white space only", "  \n\t ", "SOAP Error (line"},
        {"refused xsi:type",
         doc("<wtest-Holder xsi:type=\"wtest-Holder\"><first xsi:type=\"wtest-Grid\"/></wtest-Holder>"),
         "Type wtest::Grid defined in XML type attribute of XML element \"first\" does not match"},
        {"abc as int",
         doc("<anyseq xsi:type=\"anyseq\" SOAP-ENC:arrayType=\"xsd:anyType[1]\"><item "
             "xsi:type=\"xsd:int\">abc</item></anyseq>"),
         "Invalid XML value of integer type"},
        {"maybe as bool",
         doc("<anyseq xsi:type=\"anyseq\" SOAP-ENC:arrayType=\"xsd:anyType[1]\"><item "
             "xsi:type=\"xsd:boolean\">maybe</item></anyseq>"),
         "Invalid XML value of boolean type"},
        {"1.5x as real",
         doc("<anyseq xsi:type=\"anyseq\" SOAP-ENC:arrayType=\"xsd:anyType[1]\"><item "
             "xsi:type=\"xsd:double\">1.5x</item></anyseq>"),
         "Invalid XML value of real type"},
        {"x as a field's int", point("<x>x</x>"), "Object type mismatch"},
        {"x as an exception's Index",
         doc("<jixlib-XInvalidSeqIndex "
             "xsi:type=\"jixlib-XInvalidSeqIndex\"><Index>x</Index></jixlib-XInvalidSeqIndex>"),
         "Object type mismatch"},
        {"declared type refuses the top", golden("union"), "does not match declared JIX type wtest::Point"},
        {"unknown field", point("<y>1</y>"), "Missing s11n descriptor for attribute with XML name \"y\""},
        {"unregistered xsi:type", doc("<a xsi:type=\"nosuch-Type\"/>"),
         "Failed to determine JIX type for XML type nosuch-Type"},
        {"xsi:schemaLocation", point("<x>1</x>", " xsi:schemaLocation=\"a b\""), "Unknown XML attribute"},
        {"xsi:null 1", point("<label xsi:null=\"1\"/>"), "Invalid XML null attribute value"},
        {"text in null", point("<label xsi:null=\"true\">t</label>"), "Null XML element cannot have text content"},
        {"child in null", point("<next xsi:null=\"true\"><x>1</x></next>"), "Null XML element cannot have subelements"},
        {"child in simple", point("<x><y/></x>"), "Simple XML element content is expected"},
        {"non-ASCII element", point("<\xc3\xa9>1</\xc3\xa9>"), "Invalid (more than 7-bit) unicode character"},
        {"garbled arrayType", doc("<anyseq xsi:type=\"anyseq\" SOAP-ENC:arrayType=\"xsd:anyType[2\"/>"), "arrayType"},
        {"count 2^31", doc("<anyseq xsi:type=\"anyseq\" SOAP-ENC:arrayType=\"xsd:anyType[2147483648]\"/>"),
         "arrayType"},
        {"count of 20 digits",
         doc("<anyseq xsi:type=\"anyseq\" SOAP-ENC:arrayType=\"xsd:anyType[12345678901234567890]\"/>"), "arrayType"},
        {"too many items",
         doc("<anyseq xsi:type=\"anyseq\" SOAP-ENC:arrayType=\"xsd:anyType[1]\"><item>a</item><item>b</item></anyseq>"),
         "JIX sequence"},
        {"seventh grid item",
         doc("<wtest-Grid xsi:type=\"wtest-Grid\" SOAP-ENC:arrayType=\"xsd:int[2,3]\">" +
             std::string(
                 "<item>1</item><item>1</item><item>1</item><item>1</item><item>1</item><item>1</item><item>1</item>") +
             "</wtest-Grid>"),
         "wtest::Grid"},
        {"3 by 2 declared", doc("<wtest-Grid xsi:type=\"wtest-Grid\" SOAP-ENC:arrayType=\"xsd:int[3,2]\"/>"),
         "wtest::Grid"},
        {"missing key",
         doc("<intdict xsi:type=\"intdict\" "
             "SOAP-ENC:arrayType=\"xsd:anyType[1]\"><item><value>1</value></item></intdict>"),
         "Missing dictionary entry key"},
        {"discriminator a7", doc("<wtest-Shape xsi:type=\"wtest-Shape\"><discr>a7</discr></wtest-Shape>"),
         "Union discriminator must be"},
        {"case not selected", doc("<wtest-Shape xsi:type=\"wtest-Shape\"><discr>1</discr><name>n</name></wtest-Shape>"),
         "does not match attribute"},
        {"long type name", doc("<a xsi:type=\"" + longType + "\"/>"), "Failed to determine JIX type for XML type"},
        {"deep nesting", deep, "nested deeper than 1000"},
        {"deep object nesting", deepPoints, "nested deeper than 1000"},
        {"proxy of a struct", point("<next proxy=\"p1\"/>"),
         "Invalid s11n descriptor for proxy of JIX type wtest::Point"},
        {"href with xsi:type", point("<next href=\"cid:a\" xsi:type=\"wtest-Point\"/>"),
         "XML href element contains type attribute"},
        {"href in an array",
         doc("<wtest-Grid xsi:type=\"wtest-Grid\" SOAP-ENC:arrayType=\"xsd:int[6]\"><item "
             "href=\"cid:a\"/></wtest-Grid>"),
         "Attribute \"href\" is not allowed in XML element \"item\""},
        {"entity bomb",
         "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]><r>&c;</r>",
         "SOAP Error (line"},
        {"external entity", "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY f SYSTEM \"file:///etc/passwd\">]><r>&f;</r>",
         "SOAP Error (line"},
        {"external DTD", "<?xml version=\"1.0\"?><!DOCTYPE r SYSTEM \"file:///etc/passwd\"><r/>", "SOAP Error (line"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The label is more than a name for the output: the case whose label starts with
        // "declared" is read with Point as the declared type, the others with none. Changing that
        // label would change what is tested.
        expectCleanFailure(c.bytes, c.want, jixXMLSoapConfig(),
                           std::string(c.what).rfind("declared", 0) == 0 ? wtest::pointType() : nullptr);
        // Two cases refer to /etc/passwd, whose text normally contains "root:". Finding it in the
        // error output would mean that the file had been opened and its content passed on.
        EXPECT_EQ(stderr_.find("root:"), std::string::npos);
    }
}

/* The parser runs out of memory at each allocation of a read in turn: the
** read fails cleanly, and the same pooled serializer reads the next
** document. */
TEST_F(Reader, RunningOutOfMemoryLeavesTheSerializerReading)
{
    const std::string good = point("<x>3</x>");
    int failures = 0;
    // In round n the nth allocation fails. The loop normally ends at the break below, once n
    // exceeds the number of allocations a read makes; 100000 is only an upper bound.
    for (long n = 1; n < 100000; n++) {
        bool failed = false, reached = false;
        {
#if defined(__SANITIZE_ADDRESS__)
            // The XML parser leaves what a parse that ran out of memory had
            // allocated: its own, not ours.
            __lsan::ScopedDisabler parser_leaves;
#endif
            // Armed just before the read, so that building the document string and the test's own
            // bookkeeping do not use up the count.
            allocFailArm(n);
            try {
                read(good);
            } catch (xthrowable *e) {
                // The library's exceptions are reference counted and caught by pointer, so the
                // handler has to give its reference back.
                xrcrelease(e);
                failed = true;
            } catch (const std::bad_alloc &) { // outside the parse: the stream
                failed = true;
            }
            // Disarmed before anything else can allocate. The result tells whether the nth
            // allocation took place at all.
            reached = allocFailDisarm();
        }
        // The read finished with fewer than n allocations, so each of its allocations has had its
        // turn to fail.
        if (!reached)
            break;
        // A failed allocation does not have to make the read fail, so only reads that threw are
        // counted.
        failures += failed;
        // Lies outside the block that switches leak detection off, so a leak in this second read
        // is still reported.
        xany next = read(good);
        ASSERT_EQ(static_cast<wtest::Obj *>(next.toObject())->values[0].toInt(), 3) << "after allocation " << n;
    }
    // Without this the test would pass even if the failing allocations never disturbed a read.
    EXPECT_GT(failures, 0);
}

TEST_F(Reader, ParseErrorsCarryTheirLineAndColumn)
{
    std::string bad = std::string(kEnvelopeOpen).substr(0, sizeof kEnvelopeOpen - 2) + "<SOAP-ENV:Body>\n<ab></c>";
    std::string message = failure(bad);
    EXPECT_NE(message.find("SOAP Error (line 3, column 7)"), std::string::npos) << message;
}

TEST_F(Reader, EscapedControlCharactersComeBackAndOthersStay)
{
    xany v = read(doc("<xsd:string xsi:type=\"xsd:string\">a&#xE00A;b&#xE000;c&#xE020;</xsd:string>"));
    // U+E00A stands for a line feed and is turned back into one; U+E000 and U+E020 lie just
    // outside the escape range and keep their UTF-8 form. The literal is split before the "c"
    // because a hex escape would otherwise take that letter as another digit.
    EXPECT_EQ(std::string(xstrview(v.toString())), "a\nb\xee\x80\x80"
                                                   "c\xee\x80\xa0");
    /* A converter from the options makes the strings instead. */
    struct Upper : jixXMLTextTranscoder {
        xstring transcode(const xstring &text) override { return text.ToUpper(); }
    } upper;
    jixXMLSoapConfig options;
    // The options are given the address of a local object, so it has to stay alive until the read
    // is over.
    options.setTextConverter(&upper);
    EXPECT_EQ(
        std::string(xstrview(read(doc("<xsd:string xsi:type=\"xsd:string\">abc</xsd:string>"), options).toString())),
        "ABC");
}

TEST_F(Reader, TheByteStreamSkipsLeadingBlanksThenFillsTheBuffer)
{
    qmoMemStream in(new std::stringbuf(" \n\t<a>xyz"), nullptr);
    jixXMLBinInputStream bin(in);
    XMLByte buffer[64];
    // Three leading blanks are dropped, and the six bytes that follow arrive in one call although
    // the buffer has room for more.
    ASSERT_EQ(bin.readBytes(buffer, sizeof buffer), 6u);
    EXPECT_EQ(std::string((const char *)buffer, 6), "<a>xyz");
    // The position counts the bytes handed to the parser, so the blanks that were skipped do not
    // appear in it.
    EXPECT_EQ(bin.curPos(), 6u);
    // A result of 0 marks the end of the input. A stream made only of blanks gives it on the first
    // call, as the second half shows.
    EXPECT_EQ(bin.readBytes(buffer, sizeof buffer), 0u);
    qmoMemStream blank(new std::stringbuf(" \n "), nullptr);
    jixXMLBinInputStream none(blank);
    EXPECT_EQ(none.readBytes(buffer, sizeof buffer), 0u);
}

TEST_F(Reader, AHandlerThatWasNotPreparedRefusesTheDocument)
{
    // Built directly and not through a serializer, so nothing has prepared it for a document
    // before startDocument is called.
    jixXMLHandler handler(nullptr, nullptr);
    try {
        handler.startDocument();
        ADD_FAILURE() << "accepted";
    } catch (jixXMLException *e) {
        EXPECT_EQ(std::string(xstrview(e->getText())), "Internal error - invalid XML handler state");
        delete e;
    }
}

TEST_F(Reader, DictionaryKeysMayBeEmptyButNotNull)
{
    xany v = read(doc("<intdict xsi:type=\"intdict\" SOAP-ENC:arrayType=\"xsd:anyType[1]\">"
                      "<item><key/><value>3</value></item></intdict>"));
    xintdictionary *d = xintdictionary::narrow(v.toObject());
    int32_t got = 0;
    // The empty key element gives the key "", an ordinary key under which the value is found. A
    // key marked as null counts as missing instead.
    ASSERT_TRUE(d->lookup("", &got));
    EXPECT_EQ(got, 3);
    expectCleanFailure(doc("<intdict xsi:type=\"intdict\" SOAP-ENC:arrayType=\"xsd:anyType[1]\">"
                           "<item><key xsi:null=\"true\"/><value>3</value></item></intdict>"),
                       "Missing dictionary entry key");
    expectCleanFailure(doc("<intdict xsi:type=\"intdict\" SOAP-ENC:arrayType=\"xsd:anyType[1]\">"
                           "<item><k>a</k></item></intdict>"),
                       "intdict");
}

TEST_F(Reader, NullValuedEntriesComeBackUnderTheirKeys)
{
    xrchandle<xstringdictionary> s(xstringdictionary_new());
    s->set("kept", xstring("v"));
    s->set("none", xstring());
    xrchandle<xintdictionary> i(xintdictionary_new());
    // Each of the three dictionaries marks a null in its own way: a null string, XINT_NULL, and a
    // null text assigned to an any value. In XML they have to look the same.
    i->set("none", XINT_NULL);
    xrchandle<xanydictionary> a(xanydictionary_new());
    xany none;
    none.assignText(XTEXT_NULL);
    a->set("none", none);
    // The casts bring three different dictionary types to one common pointer type, so that a
    // single loop can cover them.
    for (xobject *d : {(xobject *)s.get(), (xobject *)i.get(), (xobject *)a.get()}) {
        std::string bytes = write(xany(d));
        SCOPED_TRACE(bytes);
        EXPECT_NE(bytes.find("<key>none</key>\n<value xsi:null=\"true\"/>"), std::string::npos);
        xany v = read(bytes);
        ASSERT_NE(v.toObject(), nullptr);
        // Writing the graph again and getting the same text shows that the null entry kept both
        // its key and its null.
        EXPECT_EQ(std::string(write(v)), bytes);
    }
    xany v = read(write(xany((xobject *)s.get())));
    // Starts with a value that is not null, so a lookup that left it untouched would fail the
    // check for null.
    xstring got("x");
    ASSERT_TRUE(xstringdictionary::narrow(v.toObject())->lookup("none", &got));
    EXPECT_TRUE(got.IsNull());
    ASSERT_TRUE(xstringdictionary::narrow(v.toObject())->lookup("kept", &got));
    EXPECT_EQ(got, "v");
}

TEST_F(Reader, ANullDiscriminatorReadsAsUnset)
{
    xany v = read(doc("<wtest-Shape xsi:type=\"wtest-Shape\"><discr xsi:null=\"true\"/></wtest-Shape>"));
    // An unset discriminator reads as the lowest 32-bit integer, -2147483648.
    EXPECT_EQ(static_cast<wtest::Obj *>(v.toObject())->values[0].toInt(), (int32_t)0x80000000);
    /* Only text that does not parse is refused. */
    expectCleanFailure(doc("<wtest-Shape xsi:type=\"wtest-Shape\"><discr>x</discr></wtest-Shape>"),
                       "Union discriminator must be");
    /* Unset selects no case, so a member after it is refused. */
    expectCleanFailure(doc("<wtest-Shape xsi:type=\"wtest-Shape\"><discr xsi:null=\"true\"/>"
                           "<radius>1</radius></wtest-Shape>"),
                       "does not match attribute");
}

TEST_F(Reader, UnionDiscriminatorReadsLeadingDigits)
{
    // Only the leading digits count, so "1a" gives 1 and selects the radius member. The text has
    // to begin with a number, though: "a7" is refused among the bad inputs above.
    xany v = read(doc("<wtest-Shape xsi:type=\"wtest-Shape\"><discr>1a</discr><radius>0.5</radius></wtest-Shape>"));
    auto *u = static_cast<wtest::Obj *>(v.toObject());
    EXPECT_EQ(u->values[0].toInt(), 1);
    EXPECT_EQ(u->values[1].toReal(), 0.5);
}

TEST_F(Reader, SkippedElementsAndTheToleranceOption)
{
    // This element name is skipped with everything inside it, even under the default options. An
    // undeclared name like the one in the next read needs the tolerance option.
    xany v = read(point("<x>2</x><_s11n_deprecated><any><deep/></any></_s11n_deprecated>"));
    EXPECT_EQ(static_cast<wtest::Obj *>(v.toObject())->values[0].toInt(), 2);
    xany w = read(point("<x>2</x><unknown><a xmlns:p=\"urn:p\"/></unknown>"),
                  with(&jixXMLSoapConfig::setSkipUndeclaredElements, true));
    EXPECT_EQ(static_cast<wtest::Obj *>(w.toObject())->values[0].toInt(), 2);
}

TEST_F(Reader, AnAttachmentReferenceLeavesItsFieldForTheAttachment)
{
    xany v = read(point("<x>5</x><next href=\"cid:part1\"/>"));
    auto *p = static_cast<wtest::Obj *>(v.toObject());
    EXPECT_EQ(p->values[0].toInt(), 5);
    // The reference names an attachment that is not part of this input, so the field stays null
    // while the other fields are read as usual.
    EXPECT_TRUE(p->values[3].isNull());
}

TEST_F(Reader, HugeAnnouncedCountsReadInBoundedMemory)
{
    xany v = read(doc("<anyseq xsi:type=\"anyseq\" SOAP-ENC:arrayType=\"xsd:anyType[2000000000]\">"
                      "<item xsi:type=\"xsd:int\">1</item><item xsi:type=\"xsd:int\">2</item></anyseq>"));
    xanysequence *s = xanysequence::narrow(v.toObject());
    // The length follows the two items that are present and not the two thousand million
    // announced, so a count that is too high is no error. One that is too low is refused among the
    // bad inputs.
    ASSERT_EQ(s->length(), 2);
    EXPECT_EQ(s->get(1).toInt(), 2);
}

TEST_F(Reader, ContainersStartAtTheAnnouncedCountTheDocumentCanHold)
{
    std::string items;
    for (int i = 0; i < 3000; i++)
        items += "<item xsi:type=\"xsd:int\">" + std::to_string(i) + "</item>";
    /* Announced and present: made at that size once, past the old cap. */
    xany v = read(doc("<anyseq xsi:type=\"anyseq\" SOAP-ENC:arrayType=\"xsd:anyType[3000]\">" + items + "</anyseq>"));
    xanysequence *s = xanysequence::narrow(v.toObject());
    ASSERT_EQ(s->length(), 3000);
    EXPECT_EQ(s->get(2999).toInt(), 2999);
    // The capacity matches the count exactly, so the sequence did not grow step by step, which
    // would tend to leave spare room.
    EXPECT_EQ(s->room(), 3000);
    /* Announced far past the document: no more slots than it could hold items. */
    std::string huge =
        doc("<anyseq xsi:type=\"anyseq\" SOAP-ENC:arrayType=\"xsd:anyType[2000000000]\">" + items + "</anyseq>");
    v = read(huge);
    // The pointer has to be fetched again, because assigning to v let go of the graph the old one
    // pointed into.
    s = xanysequence::narrow(v.toObject());
    ASSERT_EQ(s->length(), 3000);
    // An element takes at least four bytes, one letter plus the markup of an empty tag, so a
    // document has at most a quarter as many items as bytes; the factor 2 leaves slack. This
    // document has some 107,000 bytes, which allows about 53,000 slots.
    EXPECT_LE((size_t)s->room(), huge.size() / 4 * 2);
}

TEST_F(Reader, NamingModeFollowsTheFirstResolvedName)
{
    /* Registered first name: registered mode, field names of the descriptors. */
    xany r = read(golden("anyseq-registered"));
    xanysequence *s = xanysequence::narrow(r.toObject());
    ASSERT_EQ(s->length(), 2);
    EXPECT_EQ(static_cast<wtest::Obj *>(s->get(1).toObject())->values[0].toInt(), 3);
    /* In descriptor-derived mode a registered name resolves to nothing. */
    expectCleanFailure(doc("<anyseq xsi:type=\"anyseq\" SOAP-ENC:arrayType=\"xsd:anyType[1]\">"
                           "<item xsi:type=\"jix:org.vyrend.test.Point\"/></anyseq>"),
                       "Failed to determine JIX type for XML type jix:org.vyrend.test.Point");
    /* A renamed top element keeping its xsi:type reads the same. */
    std::string renamed = std::regex_replace(golden("holder"), std::regex("wtest-Holder xsi"), "Renamed xsi");
    // The first pattern matches only the opening tag, where xsi follows the name, so the closing
    // tag needs a replacement of its own to keep the document well formed.
    renamed = std::regex_replace(renamed, std::regex("</wtest-Holder>"), "</Renamed>");
    // The type comes from xsi:type and the written name from the type, so the original element
    // name returns in the output.
    EXPECT_EQ(write(read(renamed)), golden("holder"));
}

TEST_F(Reader, DocumentsFromAnotherWriterReadTheSame)
{
    /* Python's ElementTree with its own prefixes, reordered declarations,
    ** the older schema URIs, blank lines before the declaration, a BOM,
    ** and UTF-16. */
    VyrTestDir dir;
    // The five arguments are the encoding, the two prefixes, the schema-instance URI and the text
    // placed before the declaration, in which each N stands for a line break.
    std::string script =
        "import sys, xml.etree.ElementTree as ET\n"
        "enc, pfx_env, pfx_xsi, xsi, lead = sys.argv[1:6]\n"
        "ET.register_namespace(pfx_env, 'http://schemas.xmlsoap.org/soap/envelope')\n"
        "ET.register_namespace(pfx_xsi, xsi)\n"
        "E = '{http://schemas.xmlsoap.org/soap/envelope}'\n"
        "env = ET.Element(E + 'Envelope')\n"
        "body = ET.SubElement(env, E + 'Body')\n"
        "p = ET.SubElement(body, 'wtest-Point', {'{%s}type' % xsi: 'wtest-Point'})\n"
        "ET.SubElement(p, 'x').text = '9'\n"
        "ET.SubElement(p, 'label').text = 'caf\\u00e9'\n"
        "data = ET.tostring(env, encoding='unicode')\n"
        "decl = '<?xml version=\"1.0\" encoding=\"%s\"?>' % ('UTF-16' if enc == 'utf-16' else 'UTF-8')\n"
        "text = (lead.replace('N', '\\n') + decl + data)\n"
        "sys.stdout.buffer.write(text.encode(enc))\n";
    writeFile(dir / "w.py", script);
    // The lead ends in an "x" that is removed before use and only marks where it stops, so "NN  x"
    // means two line breaks and two spaces. The utf-8-sig codec puts a byte order mark in front.
    struct Case {
        const char *enc, *env, *xsi, *uri, *lead;
    } cases[] = {
        {"utf-8", "env", "xsi2", "http://www.w3.org/2001/XMLSchema-instance", "x"},
        {"utf-8", "e", "i", "http://www.w3.org/1999/XMLSchema-instance", "NN  x"},
        {"utf-8-sig", "env", "xs", "http://www.w3.org/2001/XMLSchema-instance", "x"},
        {"utf-16", "env", "xsi2", "http://www.w3.org/2001/XMLSchema-instance", "x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.enc) + " " + c.lead);
        std::string lead =
            std::string(c.lead) == "x" ? "" : std::string(c.lead).substr(0, std::string(c.lead).size() - 1);
        // The lead is put in quotes so that the shell passes an empty one or trailing spaces on as
        // one argument.
        std::string bytes = testCommandOutput(std::string("python3 ") + (dir / "w.py") + " " + c.enc + " " + c.env +
                                              " " + c.xsi + " " + c.uri + " '" + (lead.empty() ? "" : lead) + "'");
        ASSERT_FALSE(bytes.empty());
        xany v = read(bytes);
        auto *p = static_cast<wtest::Obj *>(v.toObject());
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->values[0].toInt(), 9);
        // The script writes the accented letter in the encoding of the case, and it has to arrive
        // as the same two UTF-8 bytes from UTF-8 and from UTF-16.
        EXPECT_EQ(std::string(xstrview(p->values[1].toString())), "caf\xc3\xa9");
    }
    /* An upper-case schema-instance URI is another namespace: xsi:type is unknown. */
    std::string upper = std::regex_replace(point("<x>1</x>"), std::regex("http://www.w3.org/2001/XMLSchema-instance"),
                                           "HTTP://WWW.W3.ORG/2001/XMLSCHEMA-INSTANCE");
    expectCleanFailure(upper, "Unknown XML attribute");
}

} // namespace

/* A struct whose own "x" hides its base's "x": each element lands in the
** field of the attribute the type's own search finds, whatever the order
** and however often the elements come. */
namespace shadow {

// Getter for attributes that these tests only ever read into, so it returns the output value as it
// came.
xany &noRead(xany &out, xobject *) { return out; }
// The slot number is fixed at compile time, which gives each field its own setter. The slots then
// show exactly which field an element landed in.
template <size_t I> void setAny(void *raw, const xany &v) { static_cast<wtest::Obj *>(raw)->values[I] = v; }

xrttistruct *derivedType();
// Makes an object with four slots, one for each setter used in the field table.
void *create(int32_t) { return new wtest::Obj(derivedType(), 4); }
xobject *toObject(void *raw) { return static_cast<wtest::Obj *>(raw); }

xrttistruct *derivedType()
{
    // The types are built and published once, when the function is first called; later calls
    // return the same pointer. The arrays are static too and so outlive the call.
    static xrttistruct *t = [] {
        static xrttiattr *baseAttrs[] = {new xrttiattr("y", xrttibasic::get_int(), true, noRead),
                                         new xrttiattr("x", xrttibasic::get_int(), true, noRead)};
        auto *base = new xrttistruct();
        base->init("rtest::ShadowBase", true, 0, nullptr, 2, baseAttrs);
        // The base is published before the derived type that lists it among its bases.
        xrtti::publish(base);
        static xrttiobject *bases[] = {base};
        // The own "x" goes to slot 0 and "z" to slot 1, while the base's "y" goes to slot 2 and
        // its hidden "x" to slot 3. Slot 3 is therefore expected to stay empty throughout.
        static xrttiattr *attrs[] = {new xrttiattr("x", xrttibasic::get_string(), true, noRead),
                                     new xrttiattr("z", xrttibasic::get_int(), true, noRead)};
        auto *d = new xrttistruct();
        d->init("rtest::Shadow", true, 1, bases, 2, attrs);
        xrtti::publish(d);
        /* Table order differs from the search order on purpose. */
        static jixS11nRttiField *fields[] = {
            new jixS11nRttiField(baseAttrs[1], "x", setAny<3>), new jixS11nRttiField(baseAttrs[0], "y", setAny<2>),
            new jixS11nRttiField(attrs[1], "z", setAny<1>), new jixS11nRttiField(attrs[0], "x", setAny<0>)};
        // The count has to match the number of entries in the array, which does not carry its own
        // length.
        static jixS11nRttiFieldTable table{4, fields};
        // Ties the name used in xsi:type to the type, its field table and the functions that
        // create and convert its objects.
        jixS11nAttach(d, new jixS11nRttiStruct(d, "rtest-Shadow", &table, create, toObject, 0));
        return d;
    }();
    return t;
}

} // namespace shadow

TEST_F(Reader, ElementsFindTheFieldTheTypeSearchFindsInAnyOrder)
{
    // Called first so that the type and its descriptor exist before a document refers to them by
    // name.
    shadow::derivedType();
    auto slots = [&](const std::string &fields) {
        xany v = read(doc("<s xsi:type=\"rtest-Shadow\">" + fields + "</s>"));
        /* Without a text setter every value arrives as a string. */
        std::string out;
        // Builds one short text from the four slots, with "-" for a slot that holds no string. The
        // result "a;2;1;-;" means own x, z and the base's y are set and the base's x is not.
        for (const xany &slot : static_cast<wtest::Obj *>(v.toObject())->values)
            out += (slot.kind() == xany::String ? std::string(xstrview(slot.toString())) : std::string("-")) + ";";
        return out;
    };
    EXPECT_EQ(slots("<x>a</x><z>2</z><y>1</y>"), "a;2;1;-;");
    EXPECT_EQ(slots("<y>1</y><z>2</z><x>a</x>"), "a;2;1;-;");
    // A repeated element overwrites the earlier value, so the last "c" remains, and the y between
    // them does not disturb the search.
    EXPECT_EQ(slots("<x>a</x><x>b</x><y>1</y><x>c</x>"), "c;-;1;-;");
    // Starts with the second attribute, so finding a field must not depend on the elements before
    // it.
    EXPECT_EQ(slots("<z>2</z>"), "-;2;-;-;");
    /* Names that only resemble a field's are still refused, in and out of order. */
    for (const char *fields : {"<x>a</x><xx>b</xx>", "<X>a</X>", "<z>2</z><\xC3\xA9>1</\xC3\xA9>", "<x>a</x><w/>"})
        expectCleanFailure(doc(std::string("<s xsi:type=\"rtest-Shadow\">") + fields + "</s>"), "rtest::Shadow");
}
