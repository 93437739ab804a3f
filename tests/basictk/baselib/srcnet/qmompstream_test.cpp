/*
** Multipart framing: the writer's exact bytes, bodies it writes parsed by
** Python's email package, and bodies Python writes (CR LF line ends) read
** back by the reader and ReadPartHeaders.
*/
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "basictk/baselib/srcnet/qmompstream.h"
#include "basictk/baselib/srcstream/qmoserializer.h"
#include "tests/basictk/baselib/srcnet/qmonet_testutil.h"
#include "tests/basictk/baselib/srcstream/qmostream_testutil.h"

namespace {

/* Everything left in the stream, in chunks of 1024 bytes as the serializer
** reads. */
std::string readAll(qmoIStream &in)
{
    std::string out;
    char chunk[1024];
    // The count is appended before the state is looked at again, so a short last chunk is kept.
    // Once the state is nonzero the loop reads nothing, and a second call returns an empty string
    // until something resets the state.
    while (in.GetState() == 0) {
        unsigned n = in.Read(chunk, sizeof chunk);
        out.append(chunk, n);
    }
    return out;
}

// One part as the tests describe it: headers keep their order and go out as "name: value", bytes
// is the body before any coding, and base64 is the flag handed to BeginPart.
struct Part {
    std::vector<std::pair<std::string, std::string>> headers;
    std::string bytes;
    bool base64;
};

/* A body written by OMPStream into a string. */
std::string writeBody(const std::vector<Part> &parts, const char *boundary, qmoMPHeaders *main = nullptr)
{
    std::stringbuf sink;
    BufStream target(&sink, qmoAsciiSerializer::GetBinaryInstance());
    OMPStream out;
    out.Open(target, boundary);
    // With the default null list no message headers go out, and the result starts directly with
    // the first delimiter.
    out.SetHeaders(main);
    for (size_t i = 0; i < parts.size(); i++) {
        // The first part has no predecessor to close. Later ones need EndPart(false) before
        // BeginPart, and the closing EndPart(true) after the loop writes the final "--" form of
        // the delimiter.
        if (i) {
            EXPECT_TRUE(out.EndPart(false));
        }
        qmoMPHeaders h;
        for (const auto &kv : parts[i].headers)
            EXPECT_TRUE(h.ParseLine((kv.first + ": " + kv.second).c_str()));
        EXPECT_TRUE(out.BeginPart(h, parts[i].base64));
        out.Write(parts[i].bytes.data(), (unsigned)parts[i].bytes.size());
    }
    EXPECT_TRUE(out.EndPart(true));
    // The string is taken while both streams are still alive, so EndPart(true) must already have
    // pushed everything through, including the last base64 group, whose padding depends on where
    // the data ends.
    return sink.str();
}

} // namespace

TEST(OMPStream, FramingBytes)
{
    // An empty part still has its full frame: CR LF and "--B", the blank line that closes an empty
    // header block, no body, then CR LF and "--B--". The CR LF before a delimiter belongs to the
    // delimiter and not to the body.
    EXPECT_EQ(writeBody({{{}, "", false}}, "B"), "\r\n--B\r\n\r\n\r\n--B--\r\n");
    EXPECT_EQ(writeBody({{{{"Content-ID", "<a>"}}, "xy", false}, {{}, "z", false}}, "B"),
              "\r\n--B\r\nContent-ID: <a>\r\n\r\nxy\r\n--B\r\n\r\nz\r\n--B--\r\n");

    /* The main list gains the boundary and goes out once, before the first
    ** part. */
    auto *main = new qmoMPHeaders();
    // The boundary parameter goes in ahead of the existing type parameter, so the expected text
    // differs from the parsed line in order as well as in content.
    ASSERT_TRUE(main->ParseLine("Content-Type: multipart/related; type=\"text/xml\""));
    EXPECT_EQ(writeBody({{{}, "1", false}, {{}, "2", false}}, "B", main),
              "Content-Type: multipart/related; boundary=\"B\"; type=\"text/xml\"\r\n"
              "\r\n--B\r\n\r\n1\r\n--B\r\n\r\n2\r\n--B--\r\n");
    main = new qmoMPHeaders();
    // A boundary parameter that is already there is recognised whatever its letter case and kept:
    // the header says Q while the delimiter lines use B, the value given to Open.
    ASSERT_TRUE(main->ParseLine("content-type: multipart/related; Boundary=\"Q\""));
    EXPECT_EQ(writeBody({{{}, "1", false}}, "B", main),
              "content-type: multipart/related; Boundary=\"Q\"\r\n\r\n--B\r\n\r\n1\r\n--B--\r\n");

    /* Base64: the coding header is added unless it says BASE64 already. */
    EXPECT_EQ(writeBody({{{}, "Man", true}}, "B"),
              "\r\n--B\r\ncontent-transfer-encoding: BASE64\r\n\r\nTWFu\r\n--B--\r\n");
    // One byte needs two pads: M is 0x4D, 01001101, which splits into 010011 (T) and 010000 (Q),
    // followed by "==".
    EXPECT_EQ(writeBody({{{{"Content-Transfer-Encoding", "BASE64"}}, "M", true}}, "B"),
              "\r\n--B\r\nContent-Transfer-Encoding: BASE64\r\n\r\nTQ==\r\n--B--\r\n");
    // The existing header's value decides, not its presence: "binary" stays in place and the
    // BASE64 line is added after it.
    EXPECT_EQ(writeBody({{{{"Content-Transfer-Encoding", "binary"}}, "M", true}}, "B"),
              "\r\n--B\r\nContent-Transfer-Encoding: binary\r\ncontent-transfer-encoding: BASE64\r\n\r\nTQ==\r\n"
              "--B--\r\n");

    /* A null boundary makes a fresh one. */
    std::stringbuf sink;
    BufStream target(&sink, qmoAsciiSerializer::GetBinaryInstance());
    OMPStream out;
    out.Open(target, nullptr);
    EXPECT_EQ(strlen(out.GetBoundary().c_str()), 40u);
}

TEST(OMPStream, BodiesParsedByPythonEmail)
{
    // The fixed seed repeats the part sizes and bytes from run to run; the boundaries are made
    // anew by qmoMPMakeBoundary.
    std::mt19937 rng(207);
    std::vector<std::string> messages, boundaries;
    std::vector<std::vector<Part>> all;
    // The messages have one, two and three parts. Part index 2 is the base64 one, so it occurs
    // just in the last message.
    for (int n = 1; n <= 3; n++) {
        std::vector<Part> parts;
        parts.push_back({{{"Content-Type", "text/xml; charset=\"UTF-8\""},
                          {"Content-Transfer-Encoding", "binary"},
                          {"Content-ID", "<root>"}},
                         "<a>\r\nx</a>",
                         false});
        for (int i = 1; i < n; i++) {
            bool b64 = i == 2;
            // Sizes run from 1 to 9000, so no attachment is empty and the script's "-" for an
            // empty payload does not come up here.
            Part p{{{"Content-Type", "application/octet-stream"}, {"Content-ID", "<att" + std::to_string(i) + ">"}},
                   randomBytes(rng, 1 + rng() % 9000),
                   b64};
            // A base64 part gets no coding header here because the writer adds its own; a second
            // one would give the parser two conflicting values.
            if (!b64)
                p.headers.push_back({"Content-Transfer-Encoding", "binary"});
            parts.push_back(p);
        }
        qmoString boundary;
        qmoMPMakeBoundary(boundary);
        std::string body = writeBody(parts, boundary.c_str());
        // The header line ends in CR LF and the body starts with CR LF, which together make the
        // blank line that ends the message headers. Hex keeps a message with line breaks on one
        // line of the script's input.
        messages.push_back(testHex("Content-Type: multipart/related; boundary=\"" + str(boundary) +
                                   "\"; start=\"<root>\"\r\n" + body));
        all.push_back(parts);
    }
    std::vector<std::string> py = testPythonLines(
        "import sys, email.parser, email.policy\n"
        "for line in open(sys.argv[1]):\n"
        "    m = email.parser.BytesParser(policy=email.policy.default).parsebytes(bytes.fromhex(line.strip()))\n"
        "    parts = list(m.iter_parts())\n"
        "    print(m.get_content_type(), m.get_param('start'), len(parts), len(m.defects))\n"
        "    for p in parts:\n"
        "        print(p['Content-ID'], p.get_content_type(), p.get('Content-Transfer-Encoding', '-').lower(),\n"
        "              p.get_payload(decode=True).hex() or '-')\n",
        messages);
    // The output is flat: one summary line per message, then one line per part. This index runs
    // through it across both loops.
    size_t at = 0;
    for (const auto &parts : all) {
        ASSERT_LT(at, py.size());
        // The trailing 0 is the parser's defect count, so framing that Python merely tolerates
        // still fails.
        EXPECT_EQ(py[at++], "multipart/related <root> " + std::to_string(parts.size()) + " 0");
        for (const Part &p : parts) {
            ASSERT_LT(at, py.size());
            std::string id, type;
            for (const auto &kv : p.headers) {
                if (kv.first == "Content-ID")
                    id = kv.second;
                // get_content_type() leaves out parameters, so the expected type is cut at the
                // semicolon; without one, find gives npos and substr keeps the whole value.
                if (kv.first == "Content-Type")
                    type = kv.second.substr(0, kv.second.find(';'));
            }
            EXPECT_EQ(py[at++], id + " " + type + " " + (p.base64 ? "base64" : "binary") + " " + testHex(p.bytes));
        }
    }
    EXPECT_EQ(at, py.size());
}

TEST(IMPStream, BodiesFromPythonEmail)
{
    // The script prints the boundary after as_bytes because serialising is what creates it. Python
    // holds the text with bare LF, while the SMTP policy writes CR LF, hence the replace on text
    // payloads before they are compared.
    std::vector<std::string> py =
        testPythonLines("import random, email.policy\n"
                        "from email.mime.multipart import MIMEMultipart\n"
                        "from email.mime.text import MIMEText\n"
                        "from email.mime.application import MIMEApplication\n"
                        "random.seed(52)\n"
                        "m = MIMEMultipart('related')\n"
                        "m.attach(MIMEText('<x>one\\ntwo --not a boundary\\n</x>', 'xml'))\n"
                        "m.attach(MIMEApplication(bytes(random.randrange(256) for _ in range(7000))))\n"
                        "m.attach(MIMEText('', 'plain'))\n"
                        "raw = m.as_bytes(policy=email.policy.SMTP)\n"
                        "print(raw.hex())\n"
                        "print(m.get_boundary())\n"
                        "for part in m.get_payload():\n"
                        "    payload = part.get_payload(decode=True)\n"
                        "    if part.get_content_maintype() == 'text':\n"
                        "        payload = payload.replace(b'\\n', b'\\r\\n')\n"
                        "    print(part.get_content_type(), part['Content-Transfer-Encoding'], payload.hex() or '-')\n",
                        {});
    // The raw message, its boundary and one line for each of the three parts.
    ASSERT_EQ(py.size(), 5u) << "python3 missing?";
    std::stringbuf raw(testUnhex(py[0]));
    BufStream source(&raw, qmoAsciiSerializer::GetBinaryInstance());
    IMPStream in;
    // After Open and before the first NextPart, reading yields what precedes the first delimiter.
    ASSERT_TRUE(in.Open(source, py[1].c_str()));
    std::string preamble = readAll(in);
    EXPECT_NE(preamble.find("multipart/related"), std::string::npos); /* the message's own headers */
    qmoMPHeaders headers;
    for (size_t i = 2; i < py.size(); i++) {
        ASSERT_TRUE(in.NextPart()) << i;
        // The list is reused, so without this a header absent from the current part could be
        // answered from the previous one.
        headers.Clear();
        ASSERT_TRUE(ReadPartHeaders(in, headers));
        std::istringstream expected(py[i]);
        std::string type, coding, payload;
        expected >> type >> coding >> payload;
        EXPECT_EQ(str(headers.GetValue("content-type")), type) << i;
        EXPECT_EQ(str(headers.GetValue("Content-Transfer-Encoding")), coding) << i;
        EXPECT_EQ(str(headers.GetValue("MIME-Version")), "1.0");
        // The coding is known only after the headers are read, and the headers themselves are
        // plain text, so decoding is switched on between ReadPartHeaders and the first body read.
        if (coding == "base64")
            in.UseBase64();
        std::string bytes = readAll(in);
        // A plain truth check keeps thousands of hex digits out of a failure message; the index
        // and size are printed instead.
        EXPECT_TRUE((bytes.empty() ? "-" : testHex(bytes)) == payload) << i << ": " << bytes.size() << " bytes";
    }
    EXPECT_FALSE(in.NextPart());
}

TEST(IMPStream, RoundTripWithBase64AndEmptyParts)
{
    std::mt19937 rng(1);
    // The mix covers empty bodies with and without base64, a part with no headers, and bodies
    // longer than readAll's 1024-byte chunk.
    std::vector<Part> parts = {{{{"Content-ID", "<r>"}}, "root", false},
                               {{}, "", false},
                               {{{"Content-ID", "<b>"}}, randomBytes(rng, 10000), true},
                               {{{"X-Empty-B64", "1"}}, "", true},
                               {{{"Content-ID", "<c>"}}, randomBytes(rng, 5000), false}};
    std::string body = "preamble\r\n" + writeBody(parts, "=_bound.ary-0");
    std::stringbuf raw(body);
    BufStream source(&raw, qmoAsciiSerializer::GetBinaryInstance());
    IMPStream in;
    ASSERT_TRUE(in.Open(source, "=_bound.ary-0"));
    // The preamble keeps its own CR LF; the next one, written ahead of the delimiter, is not
    // returned.
    EXPECT_EQ(readAll(in), "preamble\r\n");
    qmoMPHeaders headers;
    for (const Part &p : parts) {
        ASSERT_TRUE(in.NextPart());
        headers.Clear();
        // The result tells whether a header was found. It is false just for the second part; a
        // base64 part would have at least the coding line the writer adds.
        EXPECT_EQ(ReadPartHeaders(in, headers), !p.headers.empty() || p.base64);
        for (const auto &kv : p.headers)
            EXPECT_EQ(str(headers.GetValue(kv.first.c_str())), kv.second);
        if (str(headers.GetValue("content-transfer-encoding")) == "BASE64")
            in.UseBase64();
        EXPECT_EQ(testHex(readAll(in)), testHex(p.bytes));
    }
    EXPECT_FALSE(in.NextPart());
}

TEST(ReadPartHeaders, BlockEnds)
{
    // An input, the outcome of reading its header block and what is left after it. A line without
    // a colon is consumed and ends the block, so " folded" disappears while "body" remains; "
    // folded: x" has a colon and becomes an entry of its own. The text form uses CR LF even where
    // the input had LF.
    struct Row {
        const char *input;
        bool result;
        const char *text; /* the list's text form */
        const char *rest; /* what the stream still holds */
    } rows[] = {
        {"A: 1\r\nB: 2\r\n\r\nbody", true, "A: 1\r\nB: 2\r\n", "body"},
        {"A: 1\nB: 2\n\nbody", true, "A: 1\r\nB: 2\r\n", "body"},
        {"A: 1\r\nB: 2", true, "A: 1\r\nB: 2\r\n", ""}, /* end of input ends the block */
        {"", false, "", ""},
        {"\r\nbody", false, "", "body"},
        {"A: 1\r\n folded\r\nbody", true, "A: 1\r\n", "body"},
        {"A: 1\r\n folded: x\r\n\r\n", true, "A: 1\r\n folded: x\r\n", ""},
        {"X: b; c; d\r\n\r\n", true, "X: b\r\n", ""},
    };
    for (const Row &r : rows) {
        std::stringbuf buf(r.input);
        BufStream in(&buf, qmoAsciiSerializer::GetBinaryInstance());
        qmoMPHeaders h;
        EXPECT_EQ(ReadPartHeaders(in, h), r.result) << r.input;
        EXPECT_EQ(str(h.ToString()), r.text) << r.input;
        // Input that ran out leaves a nonzero state, and readAll would then return "" without
        // trying to read. Clearing the bits makes the comparison a real one.
        in.ClearState(~0);
        EXPECT_EQ(readAll(in), r.rest) << r.input;
    }
}
