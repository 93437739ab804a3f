/*
** The base64 codec and stream buffer against RFC 4648's vectors and
** Python's base64; the multipart buffer against the X9 example and against
** bodies made and parsed by Python's email package.
*/
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "basictk/baselib/srcstream/qmob64mpbuf.h"
#include "basictk/baselib/srcstream/qmobase64.h"
#include "tests/basictk/baselib/srcstream/qmostream_testutil.h"
#include "tests/support/vyrtestdir.h"

namespace {

std::string encode(const std::string &bytes)
{
    std::string out(bytes.size() / 3 * 4 + 4, '\0');
    out.resize((size_t)qmoBase64Encode(bytes.data(), (int)bytes.size(), &out[0]));
    return out;
}

/* Everything a buffer delivers through sgetn in pieces of `piece` bytes. */
std::string drain(std::streambuf &buf, std::streamsize piece = 1000)
{
    std::string out, chunk((size_t)piece, '\0');
    std::streamsize n;
    while ((n = buf.sgetn(&chunk[0], piece)) > 0)
        out.append(chunk, 0, (size_t)n);
    return out;
}

std::string randomBytes(std::mt19937 &rng, size_t n)
{
    std::string s(n, '\0');
    for (char &c : s)
        c = (char)(rng() & 0xFF);
    return s;
}

} // namespace

TEST(Base64, Rfc4648Vectors)
{
    const char *vectors[][2] = {{"", ""},
                                {"f", "Zg=="},
                                {"fo", "Zm8="},
                                {"foo", "Zm9v"},
                                {"foob", "Zm9vYg=="},
                                {"fooba", "Zm9vYmE="},
                                {"foobar", "Zm9vYmFy"}};
    for (auto &v : vectors) {
        EXPECT_EQ(encode(v[0]), v[1]);
        char out[16];
        int len = sizeof out;
        ASSERT_TRUE(qmoBase64Decode(v[1], out, &len)) << v[1];
        EXPECT_EQ(std::string(out, (size_t)len), v[0]);
    }
}

TEST(Base64, MalformedTextAndCapacity)
{
    struct Case {
        const char *text;
        bool ok;
        int len;
    } cases[] = {
        {"Zm9", false, 7},
        {"=m9v", false, 7},
        {"Z=9v", false, 7},
        {"Zg==Zm8=", false, 7},
        {"Zm 9v", false, 7},
        {"Zm9v\r\n", false, 7},
        {"Zm\xff"
         "v",
         false, 7},
        {"Zg=v", true, 1},
        {"Zm9vYmFy", true, 6}, /* capacity 4: all six counted, four stored */
    };
    for (const Case &c : cases) {
        char out[8] = {};
        int len = 4;
        EXPECT_EQ(qmoBase64Decode(c.text, out, &len), c.ok) << c.text;
        EXPECT_EQ(len, c.ok ? c.len : 4) << c.text;
    }
    char out[8] = {};
    int len = 4;
    qmoBase64Decode("Zm9vYmFy", out, &len);
    EXPECT_EQ(std::string(out), "foob");

    for (int c = -300; c < 600; c++) {
        unsigned char b = (unsigned char)c;
        bool expect = isalnum(b) || b == '+' || b == '/' || b == '=';
        EXPECT_EQ(qmoBase64IsChar(c), expect) << c;
    }
}

TEST(Base64, StreamBufferChunkSizes)
{
    qmoBase64StreamBuf b;
    std::stringbuf under;
    struct Case {
        int n, encoded, decoded;
    } cases[] = {{4096, 5464, 4098}, {1, 4, 3}, {3, 4, 3}, {4, 8, 6}, {0, 4, 3}};
    for (const Case &c : cases) {
        b.Attach(&under, c.n);
        EXPECT_EQ(b.EncodedChunkSize(), c.encoded) << c.n;
        EXPECT_EQ(b.DecodedChunkSize(), c.decoded) << c.n;
    }
    b.Detach();
    EXPECT_EQ(b.sputc('x'), EOF);
}

/* Random buffers written through the stream buffer in every chunk size and
** flushed once give Python's text; read back, the bytes. */
TEST(Base64, StreamBufferMatchesPython)
{
    std::mt19937 rng(20261214);
    std::vector<std::string> inputs = {"", "M", "Ma", "Man", std::string(1, '\xff')};
    for (size_t n : {1u, 2u, 3u, 4u, 5u, 4097u, 4098u, 4099u, 10000u})
        inputs.push_back(randomBytes(rng, n));
    for (int i = 0; i < 6; i++)
        inputs.push_back(randomBytes(rng, rng() % 10001));

    std::vector<std::string> hex;
    for (const std::string &s : inputs)
        hex.push_back(testHex(s));
    std::vector<std::string> py = testPythonLines("import base64, sys\nfor line in open(sys.argv[1]): "
                                                  "print(base64.b64encode(bytes.fromhex(line.strip())).decode())\n",
                                                  hex);
    ASSERT_EQ(py.size(), inputs.size()) << "python3 missing?";

    for (size_t i = 0; i < inputs.size(); i++) {
        for (int chunk : {1, 3, 5, 4096}) {
            std::stringbuf text;
            qmoBase64StreamBuf b;
            b.Attach(&text, chunk);
            ASSERT_EQ(b.sputn(inputs[i].data(), (std::streamsize)inputs[i].size()), (std::streamsize)inputs[i].size());
            b.Flush();
            EXPECT_EQ(text.str(), py[i]) << "input " << i << " chunk " << chunk;

            std::stringbuf src(py[i]);
            qmoBase64StreamBuf r;
            r.Attach(&src, chunk);
            EXPECT_EQ(drain(r, 7), inputs[i]) << "input " << i << " chunk " << chunk;
        }
    }
}

TEST(Base64, ReadingSkipsLineBreaksAndDeliversHighBytes)
{
    std::mt19937 rng(7);
    std::string data = randomBytes(rng, 3000) + "\xff";
    std::string flat = encode(data), wrapped;
    for (size_t i = 0; i < flat.size(); i += 76)
        wrapped += flat.substr(i, 76) + "\r\n";
    std::stringbuf src(wrapped);
    qmoBase64StreamBuf r;
    r.Attach(&src, 100);
    EXPECT_EQ(drain(r), data);

    std::stringbuf ff("/w==");
    r.Attach(&ff, 4096);
    EXPECT_EQ(r.sbumpc(), 255);
    EXPECT_EQ(r.sbumpc(), EOF);

    /* Truncated or garbled text ends the data, never reads past it. */
    for (const char *bad : {"Zm9vY", "Zm9v!!!", "Zg==Zm9v", "===="}) {
        std::stringbuf s(bad);
        r.Attach(&s, 4096);
        std::string got = drain(r);
        EXPECT_TRUE(got.empty() || got == "foo") << bad;
    }
}

TEST(Multipart, X9Example)
{
    std::stringbuf body("--X9\r\nContent-Type: text/plain\r\n\r\nhello\r\n--X9--");
    qmoIMPStreamBuf mp;
    mp.Init(&body, "X9");
    EXPECT_EQ(drain(mp), ""); /* no preamble */
    ASSERT_TRUE(mp.NextPart());
    EXPECT_EQ(drain(mp), "Content-Type: text/plain\r\n\r\nhello");
    EXPECT_TRUE(mp.AtBoundary());
    EXPECT_FALSE(mp.NextPart());
}

TEST(Multipart, BoundaryInsideALineIsData)
{
    std::stringbuf body("pre --X9 amble\r\n--X9\r\nH: v\r\n\r\na--X9b\r\nx --X9\r\n--X9--\r\n");
    qmoIMPStreamBuf mp;
    mp.Init(&body, "X9");
    EXPECT_EQ(drain(mp, 3), "pre --X9 amble");
    ASSERT_TRUE(mp.NextPart());
    EXPECT_EQ(drain(mp, 3), "H: v\r\n\r\na--X9b\r\nx --X9");
    EXPECT_FALSE(mp.NextPart());
}

/* Parts as Python's parser sees them: the body of each part after its header
** block equals the payload; a base64 part decodes through the base64 buffer
** stacked on the multipart one. */
TEST(Multipart, BodiesFromPythonEmail)
{
    std::vector<std::string> py =
        testPythonLines("import email, email.parser, random\n"
                        "from email.mime.multipart import MIMEMultipart\n"
                        "from email.mime.text import MIMEText\n"
                        "from email.mime.application import MIMEApplication\n"
                        "random.seed(5)\n"
                        "m = MIMEMultipart('related')\n"
                        "m.attach(MIMEText('first line\\nsecond --line\\n\\nlast', 'plain'))\n"
                        "m.attach(MIMEApplication(bytes(random.randrange(256) for _ in range(5000))))\n"
                        "m.attach(MIMEText('x', 'xml'))\n"
                        "raw = m.as_bytes()\n"
                        "print(raw.hex())\n"
                        "print(m.get_boundary())\n"
                        "p = email.parser.BytesParser().parsebytes(raw)\n"
                        "for part in p.get_payload():\n"
                        "    print(part.get_payload().encode().hex(), part.get_payload(decode=True).hex())\n",
                        {});
    ASSERT_EQ(py.size(), 5u) << "python3 missing?";
    std::stringbuf body(testUnhex(py[0]));
    qmoIMPStreamBuf mp;
    mp.Init(&body, py[1].c_str());
    drain(mp); /* the message's own headers stand as preamble */
    for (size_t i = 2; i < py.size(); i++) {
        ASSERT_TRUE(mp.NextPart()) << i;
        std::string headers, raw, decoded;
        while (headers.find("\n\n") == std::string::npos) {
            int c = mp.sbumpc();
            ASSERT_NE(c, EOF) << i;
            headers += (char)c;
        }
        std::istringstream(py[i]) >> raw >> decoded;
        if (headers.find("base64") != std::string::npos) {
            qmoBase64StreamBuf b64;
            b64.Attach(&mp, 4096);
            EXPECT_EQ(testHex(drain(b64)), decoded);
        } else {
            EXPECT_EQ(testHex(drain(mp, 5)), raw) << i;
        }
    }
    EXPECT_FALSE(mp.NextPart());
}

TEST(Multipart, ShortSourceEndsThePartWithoutABoundary)
{
    std::stringbuf body("--LONGBOUNDARY\r\nabc");
    qmoIMPStreamBuf mp;
    mp.Init(&body, "LONGBOUNDARY");
    EXPECT_EQ(drain(mp), "");
    ASSERT_TRUE(mp.NextPart());
    drain(mp);
    EXPECT_FALSE(mp.AtBoundary());
    EXPECT_FALSE(mp.NextPart());
    EXPECT_EQ(mp.sputc('x'), EOF); /* read only */
}

/* A source presenting `area` bytes at a time in its get area, or with
** area 0 none at all (every byte through underflow and uflow). */
class SlicedBuf : public std::streambuf {
public:
    SlicedBuf(std::string text, size_t area) : m_text(std::move(text)), m_area(area) {}

protected:
    int_type underflow() override
    {
        if (gptr() && gptr() < egptr())
            return traits_type::to_int_type(*gptr());
        size_t at = gptr() ? (size_t)(gptr() - m_text.data()) : m_pos;
        if (at >= m_text.size())
            return traits_type::eof();
        if (!m_area) {
            m_pos = at;
            return traits_type::to_int_type(m_text[at]);
        }
        char *b = m_text.data();
        setg(b, b + at, b + std::min(m_text.size(), at + m_area));
        return traits_type::to_int_type(*gptr());
    }
    int_type uflow() override
    {
        if (m_area)
            return std::streambuf::uflow();
        if (m_pos >= m_text.size())
            return traits_type::eof();
        return traits_type::to_int_type(m_text[m_pos++]);
    }

private:
    std::string m_text;
    size_t m_area;
    size_t m_pos = 0;
};

/* Delimiters cut by the end of a read block, line ends of both kinds in the
** data, and bytes after the last delimiter up to the end of input. */
TEST(Multipart, DelimitersAcrossReadBlocks)
{
    std::mt19937 rng(65536);
    const std::string boundary = "b0undary-0123456789";
    for (size_t size = 65536 - 80; size < 65536 + 40; size += 3) {
        std::string data = randomBytes(rng, size);
        for (size_t i = 0; i < data.size(); i += 1 + rng() % 40)
            data[i] = "\r\n-"[rng() % 3];
        std::string body = "--" + boundary + "\r\nH: v\r\n\r\n" + data + "\r\n--" + boundary + "\n" + data + "\n--" +
                           boundary + "--\r\ntail";
        std::stringbuf src(body);
        qmoIMPStreamBuf mp;
        mp.Init(&src, boundary.c_str());
        EXPECT_EQ(drain(mp), "");
        ASSERT_TRUE(mp.NextPart());
        ASSERT_TRUE(drain(mp, 777) == "H: v\r\n\r\n" + data) << size;
        ASSERT_TRUE(mp.NextPart());
        ASSERT_TRUE(drain(mp, 4096) == data) << size;
        EXPECT_FALSE(mp.NextPart());
    }
    std::stringbuf src("--B\r\nno close delimiter");
    qmoIMPStreamBuf mp;
    mp.Init(&src, "B");
    drain(mp);
    ASSERT_TRUE(mp.NextPart());
    EXPECT_EQ(drain(mp), "no close delimiter");
    EXPECT_FALSE(mp.NextPart());
}

/* Large reads go straight from the source into the caller's memory; what
** they deliver, part by part, equals what byte-sized reads through the
** buffer deliver, with partial delimiters strewn over every window edge. */
TEST(Multipart, LargeReadsMatchByteReads)
{
    std::mt19937 rng(17);
    const std::string boundary = "edge-Boundary";
    const std::string partial[] = {"\r", "\r\n", "\n-", "\r\n--", "\n--edge", "\r\n--edge-Boundar", "--edge-Boundary"};
    const std::string delimiter = "\n--" + boundary;
    std::string body = "preamble";
    for (int part = 0; part < 120; part++) {
        body += "\r\n--" + boundary + (part % 2 ? "\n" : "\r\n") + "H: " + std::to_string(part) + "\r\n\r\n";
        size_t size = part % 50 == 3 ? 0 : rng() % (part % 10 ? 2000 : 60000);
        std::string data = randomBytes(rng, size);
        for (size_t i = 0; i + 20 < data.size(); i += 1 + rng() % 700) {
            const std::string &p = partial[rng() % 7];
            data.replace(i, p.size(), p);
        }
        /* Near misses only: a whole delimiter would end the part (the
        ** header block ends in a line feed). */
        for (size_t at; (at = data.find(delimiter)) != std::string::npos;)
            data[at] = 'x';
        if (!data.empty() && data[0] == '-')
            data[0] = 'x';
        body += data;
    }
    body += "\r\n--" + boundary + "--\r\nepilogue";
    auto parts = [&](std::streamsize piece, std::streambuf &src) {
        qmoIMPStreamBuf mp;
        mp.Init(&src, boundary.c_str());
        std::vector<std::string> out{drain(mp, piece)};
        while (mp.NextPart())
            out.push_back(drain(mp, piece));
        return out;
    };
    std::stringbuf whole(body);
    const std::vector<std::string> reference = parts(1, whole);
    ASSERT_EQ(reference.size(), 121u);
    /* Many part ends against a sweep of piece sizes put a window edge at
    ** every offset of some delimiter. */
    std::vector<std::streamsize> pieces{4096, 65536 + 7, 1 << 20};
    for (std::streamsize piece = 545; piece < 561; piece++)
        pieces.push_back(piece);
    for (std::streamsize piece : pieces) {
        std::stringbuf src(body);
        EXPECT_TRUE(parts(piece, src) == reference) << piece;
    }
    /* Sources that hand out their bytes a few at a time, so delimiters
    ** straddle the seams between their buffers, and one with no buffer. */
    for (size_t area : {1, 2, 5, 17, 100, 4099}) {
        SlicedBuf src(body, area);
        EXPECT_TRUE(parts(4096, src) == reference) << area;
    }
    SlicedBuf unbuffered(body, 0);
    EXPECT_TRUE(parts(4096, unbuffered) == reference);
}

/* A part larger than the buffer is read by direct reads; the closing
** delimiter, with or without its carriage return, falls at every offset of
** the last read's window. */
TEST(Multipart, DirectReadsSeeADelimiterAtEveryWindowOffset)
{
    const std::string boundary = "Bnd";
    const std::streamsize piece = 530;
    for (size_t size = 66000; size < 66000 + (size_t)piece + 8; size++)
        for (int variant = 0; variant < 4; variant++) {
            std::string data(size, 'a');
            for (size_t i = 0; i < size; i++)
                data[i] = (char)('a' + i % 26);
            if (variant & 1) /* a carriage return of the data right before the delimiter */
                data.back() = '\r';
            std::string line = variant & 2 ? "\r\n--" : "\n--";
            std::stringbuf src("--" + boundary + "\r\n" + data + line + boundary + "--\r\n");
            qmoIMPStreamBuf mp;
            mp.Init(&src, boundary.c_str());
            EXPECT_EQ(drain(mp), "");
            ASSERT_TRUE(mp.NextPart());
            /* A carriage return right before "\n--" belongs to the delimiter. */
            std::string part = variant == 1 ? data.substr(0, size - 1) : data;
            ASSERT_TRUE(drain(mp, piece) == part) << size << " " << variant;
            EXPECT_TRUE(mp.AtBoundary());
            EXPECT_FALSE(mp.NextPart());
        }
}
