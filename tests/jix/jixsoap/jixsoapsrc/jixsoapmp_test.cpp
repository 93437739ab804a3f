/*
** Attachments and multipart messages: the part headers, Content-Type
** parsing, multipart writes checked part by part by Python's email parser
** (root first, then the attachments in walk order, ids matching the hrefs),
** multipart reads of good and malformed bodies, each malformed one ending
** with a clear message, and attachments read back into the objects that
** refer to them.
*/
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "basictk/baselib/srcstream/qmomemstream.h"
#include "jix/jixsoap/jixsoapsrc/jixs11ncontext.h"
#include "jix/jixsoap/jixsoapsrc/jixsoaphelper.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapmp.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapserial.h"
#include "jix/jixstd/services/jixexcept.h"
#include "jix/jixstd/services/xnamedcont.h"
#include "tests/jix/jixsoap/jixsoapsrc/soaptest_fixture.h"
#include "tests/jix/jixsoap/jixsoapsrc/writertest_types.h"
#include "tests/support/vyrtestpy.h"
#include "tests/support/vyrtestthrow.h"

namespace {

using wtest::Blob;

xany obj(xobject *o)
{
    xany v(o);
    return v;
}

// Spells a null string as "<null>", so the tables can tell it from an empty one.
std::string text(const xstring &s) { return s.IsNull() ? "<null>" : xstrview(s); }

std::string headerLines(qmoMPHeaders &headers)
{
    // The string may hold a null pointer, from which a std::string must not be built.
    const qmoString &t = headers.ToString();
    return t.c_str() ? t.c_str() : "";
}

class Multipart : public soaptest::SoapCore {
protected:
    void SetUp() override
    {
        soaptest::SoapCore::SetUp();
        wtest::pointType();
        Blob::type();
    }

    // Serializes into memory and returns the bytes. With a null mp the result is a plain SOAP
    // document; otherwise it is a multipart body without the outer Content-Type header.
    std::string write(const xany &value, const jixXMLMultipartDescr *mp)
    {
        jixXMLSoapSerializer *s = jixXMLSoapSerializer::acquire();
        // Releases the serializer on the way out, also when serialize throws, which writeFailure
        // provokes on purpose.
        struct Give {
            jixXMLSoapSerializer *s;
            ~Give() { s->release(); }
        } give{s};
        qmoMemStream out;
        EXPECT_TRUE(out.Open());
        s->serialize(out, value, nullptr, mp);
        return soaptest::bytesOf(out);
    }

    std::string writeFailure(const xany &value, const jixXMLMultipartDescr &mp)
    {
        return testSerializationFailure([&] { write(value, &mp); });
    }

    // Deserializes the root part and its attachments. The null second argument to deserialize
    // names no expected type, so the document itself has to tell what it holds.
    xany read(const std::string &bytes, const jixXMLMultipartDescr &mp, jixS11nContext *context = nullptr)
    {
        jixXMLSoapSerializer *s = jixXMLSoapSerializer::acquire();
        s->setContext(context);
        // Declared before the guard, so the stream is still alive when the serializer is released.
        qmoMemStream in(new std::stringbuf(bytes), nullptr);
        struct Give {
            jixXMLSoapSerializer *s;
            ~Give() { s->release(); }
        } give{s};
        return s->deserialize(in, nullptr, &mp);
    }

    std::string readFailure(const std::string &bytes, const jixXMLMultipartDescr &mp)
    {
        return testSerializationFailure([&] { read(bytes, mp); });
    }

    /* Python's view of a multipart body: per part, its headers and bytes. */
    std::string pythonParts(const std::string &body, const std::string &boundary)
    {
        // The serializer writes only the body, so a header naming the boundary is put in front for
        // Python to find the parts. Each part prints as two lines: its headers, sorted so that
        // their order doesn't matter, and the repr of its bytes, which escapes line breaks.
        // Python's error output is merged in, so a parse error shows up in the compared text.
        VyrTestDir dir;
        soaptest::writeFile(dir / "msg",
                            "Content-Type: multipart/related; boundary=\"" + boundary + "\"\r\n\r\n" + body);
        return testCommandOutput("python3 -c \"import sys, email\n"
                                 "m = email.message_from_binary_file(open(sys.argv[1], 'rb'))\n"
                                 "for p in m.get_payload():\n"
                                 "  print(sorted((k, v) for k, v in p.items()))\n"
                                 "  print(repr(p.get_payload(decode=True)))\" " +
                                 (dir / "msg") + " 2>&1");
    }
};

TEST_F(Multipart, PartHeadersAndContentTypes)
{
    qmoMPHeaders headers;
    xstring id;
    // A start id in the descriptor is used as it is and comes back through id; the header wraps it
    // in angle brackets, which partContentId takes off again.
    rootPartHeaders(id, headers, jixXMLMultipartDescr{xstring("b"), xstring("r1")});
    EXPECT_EQ(text(id), "r1");
    EXPECT_EQ(headerLines(headers), "Content-Type: text/xml; charset=\"UTF-8\"\r\n"
                                    "Content-Transfer-Encoding: binary\r\n"
                                    "Content-Id: <r1>\r\n");
    EXPECT_TRUE(checkRootPart(headers));
    EXPECT_EQ(text(partContentId(headers)), "r1");

    qmoMPHeaders fresh;
    // With a null start id one is made up: 32 upper-case hexadecimal digits, the same in id and in
    // the header.
    rootPartHeaders(id, fresh, jixXMLMultipartDescr{xstring("b"), xstring()});
    EXPECT_EQ(text(partContentId(fresh)), text(id));
    EXPECT_EQ(text(id).size(), 32u);
    EXPECT_EQ(text(id).find_first_not_of("0123456789ABCDEF"), std::string::npos);

    // The header name matches in any case, but the value must be text/xml in lower case, with or
    // without parameters. A part without a content type is refused.
    struct Root {
        const char *line;
        bool ok;
    } roots[] = {
        {"Content-Type: text/xml", true},  {"Content-Type: text/xml; charset=UTF-8", true},
        {"content-type: text/xml", true},  {"Content-Type: application/xml", false},
        {"Content-Type: TEXT/XML", false}, {"Content-Id: <x>", false},
    };
    for (const Root &c : roots) {
        qmoMPHeaders h;
        ASSERT_TRUE(h.ParseLine(c.line));
        EXPECT_EQ(checkRootPart(h), c.ok) << c.line;
    }

    struct Type {
        const char *value;
        bool multipart;
        // Compared only for rows that are multipart. A missing boundary still parses as multipart
        // and comes out null, leaving the reader to refuse it; a start without angle brackets,
        // such as r3, also comes out null.
        const char *boundary, *start;
    } types[] = {
        {"multipart/related; boundary=b1; start=\"<r1>\"", true, "b1", "r1"},
        {"multipart/related; type=\"text/xml\"; boundary=\"b 2\"", true, "b 2", "<null>"},
        {"multipart/related; start=r3", true, "<null>", "<null>"},
        {"text/xml", false, "", ""},
        {"multipart/mixed; boundary=b1", false, "", ""},
        {"", false, "", ""},
    };
    for (const Type &c : types) {
        jixXMLMultipartDescr d;
        EXPECT_EQ(parseMultipartContentType(xstring(c.value), d), c.multipart) << c.value;
        if (c.multipart) {
            EXPECT_EQ(text(d.boundary), c.boundary) << c.value;
            EXPECT_EQ(text(d.startId), c.start) << c.value;
        }
    }
    jixXMLMultipartDescr none;
    EXPECT_FALSE(parseMultipartContentType(xstring(), none));

    // Twenty boundaries in a row must be 40 characters each, from the listed alphabet, and all
    // different, which the size of the set shows.
    std::set<std::string> seen;
    for (int i = 0; i < 20; i++) {
        std::string b = text(makeBoundary());
        EXPECT_EQ(b.size(), 40u);
        EXPECT_EQ(b.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.-_="),
                  std::string::npos);
        seen.insert(b);
    }
    EXPECT_EQ(seen.size(), 20u);
}

TEST_F(Multipart, WriteGivesRootThenAttachmentsInWalkOrder)
{
    // The length is given because the data begins with a zero byte: 2 control bytes, CR LF,
    // "--b1", CR LF and "line" make 14. The text in the middle looks like a delimiter, but the
    // boundary here is bound-1, so it must pass as data.
    std::string binary("\0\x01\r\n--b1\r\nline", 14);
    // The point between the two blobs is written within the root document, so only two attachments
    // and two hrefs may appear.
    xanysequence *items = xanysequence_new();
    items->append(obj(new Blob("first")));
    items->append(obj(wtest::point(1, "a", "b")));
    items->append(obj(new Blob(binary)));
    jixXMLMultipartDescr mp1{xstring("bound-1"), xstring("root-1")};
    std::string body = write(obj(items), &mp1);
    std::string parts = pythonParts(body, "bound-1");

    /* The hrefs in document order. */
    std::vector<std::string> ids;
    // The search text is 10 characters long, and the made-up id after it is 32.
    for (size_t at = body.find("href=\"cid:"); at != std::string::npos; at = body.find("href=\"cid:", at + 1))
        ids.push_back(body.substr(at + 10, 32));
    // Ends the test on a wrong count, since ids[0] and ids[1] are read below.
    ASSERT_EQ(ids.size(), 2u) << body;
    // Three parts at two lines each: root, first blob, second blob.
    std::istringstream lines(parts);
    std::string rootHeaders, rootBody, h1, b1, h2, b2;
    std::getline(lines, rootHeaders);
    std::getline(lines, rootBody);
    std::getline(lines, h1);
    std::getline(lines, b1);
    std::getline(lines, h2);
    std::getline(lines, b2);
    EXPECT_EQ(rootHeaders, "[('Content-Id', '<root-1>'), ('Content-Transfer-Encoding', 'binary'), "
                           "('Content-Type', 'text/xml; charset=\"UTF-8\"')]")
        << parts;
    // Only the start of the root document is compared; the rest of its content is checked by
    // reading a document back below.
    EXPECT_EQ(rootBody.rfind("b'<?xml version=\"1.0\" encoding=\"UTF-8\"?>\\n<SOAP-ENV:Envelope", 0), 0u) << parts;
    EXPECT_EQ(h1, "[('Content-Id', '<" + ids[0] + ">'), ('Content-Type', 'application/octet-stream')]");
    EXPECT_EQ(b1, "b'first'");
    EXPECT_EQ(h2, "[('Content-Id', '<" + ids[1] + ">'), ('Content-Type', 'application/octet-stream')]");
    /* Python's parser turns CR LF inside a payload into LF: the bytes
    ** themselves are checked here. */
    EXPECT_EQ(b2, "b'\\x00\\x01\\n--b1\\nline'");
    // The end of the last header line and a blank line, the raw bytes, then the closing delimiter.
    // Comparing the end of the body shows that the CR LF pairs inside the data were kept.
    const std::string tail = "\r\n\r\n" + binary + "\r\n--bound-1--\r\n";
    EXPECT_EQ(body.substr(body.size() - tail.size()), tail) << body;

    /* The root part reads back through the multipart reader. */
    jixXMLMultipartDescr mp2{xstring("bound-2"), xstring()};
    // Without a start id the root gets a made-up one, and the read below, which names none either,
    // must still find it.
    std::string plain = write(obj(wtest::point(7, "x", "y")), &mp2);
    EXPECT_EQ(plain.rfind("\r\n--bound-2\r\n", 0), 0u);
    xany back = read(plain, jixXMLMultipartDescr{xstring("bound-2"), xstring()});
    xany x;
    EXPECT_EQ(wtest::read<0>(x, back.toObject()).toInt(), 7);
}

TEST_F(Multipart, WriteFailuresEndTheWrite)
{
    // An empty boundary and, in the next check, a null one are refused with the same message.
    EXPECT_EQ(writeFailure(obj(wtest::point(1, "a", "b")), jixXMLMultipartDescr{xstring(""), xstring()}),
              "SOAP Error: Empty SOAP multi-part stream boundary.");
    EXPECT_EQ(writeFailure(obj(wtest::point(1, "a", "b")), jixXMLMultipartDescr{}),
              "SOAP Error: Empty SOAP multi-part stream boundary.");
    // The second argument makes this blob fail when its bytes are written. Only the start of the
    // message is compared, as more may follow it.
    Blob *bad = new Blob("x", true);
    std::string message = writeFailure(obj(bad), jixXMLMultipartDescr{xstring("b"), xstring()});
    EXPECT_EQ(message.rfind("SOAP Error: Failed to write SOAP attachment", 0), 0u) << message;
    /* A plain write refuses an attachment rather than drop its bytes. */
    std::string plain = testSerializationFailure([&] { write(obj(new Blob("y")), nullptr); });
    EXPECT_NE(plain.find("needs a multipart write"), std::string::npos) << plain;
}

TEST_F(Multipart, MalformedBodiesGiveClearMessages)
{
    // A plain document from our own writer, wrapped by hand in part headers and delimiters, so
    // each case can spoil one thing.
    const std::string doc = soaptest::write(obj(wtest::point(3, "p", "q")));
    const std::string root = "Content-Type: text/xml; charset=UTF-8\r\nContent-Id: <r>\r\n\r\n";
    // Must read back before the cases run; otherwise their failures would prove nothing about what
    // each one changes.
    const std::string good = "\r\n--b1\r\n" + root + doc + "\r\n--b1--\r\n";
    xany x;
    ASSERT_EQ(wtest::read<0>(x, read(good, {xstring("b1"), xstring()}).toObject()).toInt(), 3);

    struct Case {
        const char *what;
        std::string body;
        const char *boundary;
        // The expected start of the message. The cases cut short within the XML fail in the
        // parser, whose message goes on with a position, so "SOAP Error (line" is all that is
        // fixed.
        std::string message;
    } cases[] = {
        {"empty boundary", good, "", "SOAP Error: Empty SOAP multi-part stream boundary."},
        {"other boundary", good, "b2", "SOAP Error: Missing SOAP root part."},
        {"no part at all", "preamble only\r\n", "b1", "SOAP Error: Missing SOAP root part."},
        {"no headers", "\r\n--b1\r\n\r\n" + doc, "b1", "SOAP Error: Missing SOAP root part."},
        {"root not text/xml", "\r\n--b1\r\nContent-Type: application/xml\r\n\r\n" + doc + "\r\n--b1--\r\n", "b1",
         "SOAP Error: Invalid SOAP root part content type: text/xml is expected."},
        {"header line too long",
         "\r\n--b1\r\nContent-Type: text/xml\r\nX-Big: " + std::string(20000, 'a') + "\r\n\r\n" + doc, "b1",
         "SOAP Error: SOAP multi-part entry headers exceed their limits."},
        {"too many headers",
         "\r\n--b1\r\nContent-Type: text/xml\r\n" +
             [] {
                 // With the Content-Type line before them these make 101 short headers, so it is
                 // their number and not their length that breaks the limit.
                 std::string h;
                 for (int i = 0; i < 100; i++)
                     h += "X-N" + std::to_string(i) + ": 1\r\n";
                 return h;
             }() +
             "\r\n" + doc,
         "b1", "SOAP Error: SOAP multi-part entry headers exceed their limits."},
        {"headers cut short", "\r\n--b1\r\nContent-Type: text/x", "b1", "SOAP Error: Missing SOAP root part."},
        {"root cut short", "\r\n--b1\r\n" + root + doc.substr(0, doc.size() / 2), "b1", "SOAP Error (line"},
        {"root cut short before the next part", "\r\n--b1\r\n" + root + doc.substr(0, doc.size() / 2) + "\r\n--b1\r\n",
         "b1", "SOAP Error (line"},
    };
    for (const Case &c : cases) {
        // No start id is given, so the first part is taken as the root in these cases.
        std::string message = readFailure(c.body, {xstring(c.boundary), xstring()});
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << c.what << ": " << message;
    }
    /* Without the closing delimiter the root part runs to the end. */
    xany open = read("\r\n--b1\r\n" + root + doc, {xstring("b1"), xstring()});
    EXPECT_EQ(wtest::read<0>(x, open.toObject()).toInt(), 3);
}

/* Our own multipart write read back: each attachment lands in the field
** its href names, with the bytes the part carried; the context holds the
** root object while the attachments are made, and lets it go after. */
TEST_F(Multipart, AttachmentsReadBackIntoTheirObjects)
{
    // The data holds a zero byte, a whole delimiter line for b1, a byte that is not valid UTF-8
    // and a CR LF at its end. The message uses boundary b2, so none of it may end the part, and
    // the final CR LF must not be confused with the one that belongs to the closing delimiter.
    static const char kBinary[] = "\0\x01\r\n--b1\r\n\xff tail\r\n";
    // sizeof counts the terminating zero, so one is taken off; the zero at the front stays.
    const std::string binary(kBinary, sizeof kBinary - 1);
    wtest::Obj *doc = new wtest::Obj(wtest::docType(), 4);
    doc->values[0] = xany("report");
    doc->values[1] = new Blob(binary);
    // An attachment without bytes still has to come back as an object, not as a null field.
    doc->values[2] = new Blob("");
    doc->values[3] = wtest::point(4, "p", nullptr);
    jixXMLMultipartDescr mp{xstring("b2"), xstring("root")};
    std::string body = write(obj(doc), &mp);

    jixS11nContext context;
    xany back = read(body, mp, &context);
    // The read has let go of the root object by the time it returns, so a context that lives on
    // doesn't keep pointing at it.
    EXPECT_EQ(context.getObject().get(), nullptr);
    auto *d = static_cast<wtest::Obj *>(back.toObject());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(text(d->values[0].toString()), "report");
    // The field holds a general object, so it is narrowed to the data handler first and only then
    // cast to Blob. A null result means that no attachment was put in the field, hence the check
    // before either is used.
    Blob *b = static_cast<Blob *>(jixdatahandler::tryNarrow(d->values[1].toObject()));
    Blob *t = static_cast<Blob *>(jixdatahandler::tryNarrow(d->values[2].toObject()));
    ASSERT_TRUE(b && t);
    EXPECT_EQ(b->bytes, binary);
    EXPECT_EQ(b->contentType, "application/octet-stream");
    // The blob noted the type of the context's object while it was being made: the document that
    // refers to it, already in place by then.
    EXPECT_EQ(b->contextObjectType, wtest::docType());
    EXPECT_EQ(t->bytes, "");
    xany x;
    EXPECT_EQ(wtest::read<0>(x, d->values[3].toObject()).toInt(), 4);

    /* In a plain document an attachment element is the object its type
    ** makes, with nothing read into it. */
    jixXMLSoapSerializer *s = jixXMLSoapSerializer::acquire();
    // The elements carry no type and no href, so docType is passed to deserialize to say what d
    // and its body are.
    std::string plain = "<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                        "<e:Body><d><body/></d></e:Body></e:Envelope>";
    qmoMemStream in(new std::stringbuf(plain), nullptr);
    xany fresh = s->deserialize(in, wtest::docType());
    s->release();
    auto *f = static_cast<wtest::Obj *>(fresh.toObject());
    ASSERT_NE(f, nullptr);
    Blob *empty = static_cast<Blob *>(jixdatahandler::tryNarrow(f->values[1].toObject()));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->bytes, "");
    // Nothing was attached and no context was set for this read, so the blob has no object type to
    // note, unlike the one above.
    EXPECT_EQ(empty->contextObjectType, nullptr);
}

} // namespace
