/*
** The file stream: the open-mode table, text mode against Python's
** newline='\r\n' files, binary bytes unchanged, random runs against a
** model in each mode, positions beyond 4 GiB, serializer changes, resize,
** temporary files, byte-range locks against a Python child, and the
** process-stream faces.
*/
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "basictk/baselib/srcstream/qmofilestream.h"
#include "tests/basictk/baselib/srcstream/qmostream_testutil.h"
#include "tests/support/vyrtestdir.h"
#include "tests/support/vyrtestpy.h"

namespace {

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

/* A file stream whose buffers have a chosen window size (0: none). */
class SizedStream : public qmoFileStream {
public:
    explicit SizedStream(int size) : m_size(size) {}
    qmoFileBuf *CreateFileBuf() override { return new qmoFileBuf(m_size); }

private:
    int m_size;
};

std::string readAll(qmoFileStream &s, unsigned piece)
{
    std::string out, chunk(piece, '\0');
    unsigned n;
    while ((n = s.Read(&chunk[0], piece)) > 0)
        out.append(chunk, 0, n);
    return out;
}

} // namespace

TEST(FileStream, OpenModeTable)
{
    VyrTestDir dir;
    const std::string p = dir / "f";
    qmoFileStream s;
    EXPECT_FALSE(s.Open(p.c_str(), QMO_OPEN_ATE));
    EXPECT_FALSE(s.Open(p.c_str(), QMO_OPEN_TRUNC));
    EXPECT_FALSE(s.Open(p.c_str(), QMO_OPEN_IN | QMO_OPEN_APP));
    EXPECT_FALSE(s.OpenForRead(p.c_str()));
    EXPECT_FALSE(VyrTestDir::exists(p));

    ASSERT_TRUE(s.OpenForWrite(p.c_str(), qmoBinarySerializer::GetInstance()));
    EXPECT_EQ(s.GetMode(), QMO_OPEN_IN | QMO_OPEN_OUT | QMO_OPEN_TRUNC | QMO_OPEN_BINARY);
    s.Write("0123456789", 10);
    EXPECT_TRUE(s.Close());
    ASSERT_TRUE(s.OpenForWrite(p.c_str(), qmoBinarySerializer::GetInstance())); /* truncates */
    s.Write("ab", 2);
    s.Close();
    EXPECT_EQ(readFile(p), "ab");

    ASSERT_TRUE(s.OpenForAppend(p.c_str(), qmoBinarySerializer::GetInstance()));
    s.SeekPos(0);
    s.Write("cd", 2); /* lands at the end all the same */
    s.SeekPos(1);
    s.Write("ef", 2);
    s.Close();
    EXPECT_EQ(readFile(p), "abcdef");

    const std::string q = dir / "new";
    ASSERT_TRUE(s.OpenForAppend(q.c_str())); /* creates, text mode */
    s << "x\n";
    s.Close();
    EXPECT_EQ(readFile(q), "x\r\n");

    struct Case {
        int mode;
        bool opens;
        const char *after; /* file contents after writing "Z" at the start */
    } cases[] = {
        {QMO_OPEN_IN, true, "abcdef"}, /* the write fails: no out bit */
        {QMO_OPEN_OUT, true, "Z"},
        {QMO_OPEN_OUT | QMO_OPEN_TRUNC, true, "Z"},
        {QMO_OPEN_IN | QMO_OPEN_OUT, true, "Zbcdef"},
        {QMO_OPEN_OUT | QMO_OPEN_APP, true, "abcdefZ"},
        {QMO_OPEN_IN | QMO_OPEN_OUT | QMO_OPEN_TRUNC, true, "Z"},
        {QMO_OPEN_IN | QMO_OPEN_OUT | QMO_OPEN_ATE, true, "abcdefZ"},
    };
    for (const Case &c : cases) {
        writeFile(p, "abcdef");
        ASSERT_EQ(s.Open(p.c_str(), c.mode | QMO_OPEN_BINARY, qmoBinarySerializer::GetInstance()), c.opens);
        s.Write("Z", 1);
        s.Close();
        EXPECT_EQ(readFile(p), c.after) << c.mode;
    }
}

/* Text mode stores each line feed as CR LF, as Python does with
** newline='\r\n'; reading gives the line feeds back, also one byte at a
** time, so a CR LF pair is split across reads. */
TEST(FileStream, TextModeMatchesPython)
{
    VyrTestDir dir;
    const std::string text = "first\nsecond\r\n\n\nlone\rcr\nend";
    std::vector<std::string> py = testPythonLines("import sys\n"
                                                  "t = bytes.fromhex(open(sys.argv[1]).readline().strip()).decode()\n"
                                                  "open(sys.argv[1] + '.py', 'w', newline='\\r\\n').write(t)\n"
                                                  "print(open(sys.argv[1] + '.py', 'rb').read().hex())\n",
                                                  {testHex(text)});
    ASSERT_EQ(py.size(), 1u) << "python3 missing?";

    const std::string p = dir / "t.txt";
    qmoFileStream s;
    ASSERT_TRUE(s.OpenForWrite(p.c_str()));
    EXPECT_EQ(s.GetMode() & QMO_OPEN_BINARY, 0);
    s << text.substr(0, 10).c_str();
    s.Write(text.data() + 10, (unsigned)text.size() - 10);
    EXPECT_TRUE(s.Close());
    EXPECT_EQ(testHex(readFile(p)), py[0]);

    ASSERT_TRUE(s.OpenForRead(p.c_str()));
    EXPECT_EQ(readAll(s, 1), text); /* "\r\n" was stored as "\r\r\n" */
    s.Close();
    ASSERT_TRUE(s.OpenForRead(p.c_str()));
    qmoString line;
    s.ReadString(line, '\n');
    EXPECT_STREQ(line.c_str(), "first");
    s.Close();

    /* The binary text serializer and the binary one pass bytes unchanged. */
    for (qmoIOSerializer *ser : {(qmoIOSerializer *)qmoAsciiSerializer::GetBinaryInstance(),
                                 (qmoIOSerializer *)qmoBinarySerializer::GetInstance()}) {
        ASSERT_TRUE(s.OpenForWrite(p.c_str(), ser));
        s.Write(text.data(), (unsigned)text.size());
        s.Close();
        EXPECT_EQ(readFile(p), text);
        ASSERT_TRUE(s.OpenForRead(p.c_str(), ser));
        EXPECT_EQ(readAll(s, 3), text);
        s.Close();
    }
}

/* Random writes, seeks and reads against a model, with several window
** sizes (0: no window) in binary mode, and in text mode over bytes that
** translation leaves alone. */
TEST(FileStream, RandomRunsMatchAModel)
{
    VyrTestDir dir;
    std::mt19937 rng(11);
    struct Mode {
        int window;
        bool binary;
    } modes[] = {{4096, true}, {7, true}, {0, true}, {4096, false}, {0, false}};
    for (const Mode &m : modes) {
        const std::string p = dir / std::string("r").append(std::to_string(m.window)).append(m.binary ? "b" : "t");
        SizedStream s(m.window);
        ASSERT_TRUE(s.OpenForWrite(p.c_str(), m.binary ? qmoBinarySerializer::GetInstance()
                                                       : (qmoIOSerializer *)qmoAsciiSerializer::GetInstance()));
        std::string model;
        int64_t pos = 0;
        for (int step = 0; step < 1500; step++) {
            int op = (int)(rng() % 4);
            if (op == 0 || op == 1) {
                std::string w(rng() % (op ? 9000 : 40), '\0');
                for (char &c : w)
                    c = (char)('a' + rng() % 26);
                s.Write(w.data(), (unsigned)w.size());
                ASSERT_EQ(s.GetState(), 0);
                if (model.size() < (size_t)pos + w.size())
                    model.resize((size_t)pos + w.size(), '\0');
                model.replace((size_t)pos, w.size(), w);
                pos += (int64_t)w.size();
            } else if (op == 2) {
                pos = (int64_t)(rng() % (model.size() + 1));
                s.SeekPos(pos);
                ASSERT_EQ(s.GetState(), 0);
            } else {
                std::string r(rng() % 6000, '\0');
                unsigned n = s.Read(&r[0], (unsigned)r.size());
                size_t expect = std::min(r.size(), model.size() - (size_t)pos);
                ASSERT_EQ(n, expect) << "window " << m.window << " step " << step;
                ASSERT_EQ(r.substr(0, n), model.substr((size_t)pos, n));
                pos += n;
                s.ClearState(QMO_STREAM_EOF);
            }
            ASSERT_EQ(s.Tell(), pos) << "window " << m.window << " step " << step;
        }
        EXPECT_TRUE(s.Close());
        EXPECT_EQ(readFile(p), model) << "window " << m.window;
    }
}

TEST(FileStream, PositionsBeyondFourGiB)
{
    VyrTestDir dir;
    const std::string p = dir / "sparse";
    const int64_t far = (int64_t)5 << 30;
    qmoFileStream s;
    ASSERT_TRUE(s.OpenForWrite(p.c_str(), qmoBinarySerializer::GetInstance()));
    s.SeekPos(far);
    s.Write("xyz", 3);
    EXPECT_EQ(s.Tell(), far + 3);
    s.SeekPos(far + 1);
    char c = 0;
    s >> c;
    EXPECT_EQ(c, 'y');
    s.SeekPos(-1); /* the end */
    EXPECT_EQ(s.Tell(), far + 3);
    EXPECT_TRUE(s.Lock(2, far, 3, false));
    EXPECT_TRUE(s.Close());
    struct stat st;
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, far + 3);

    /* Text mode seeks through the runtime's 32-bit calls: beyond 2 GiB they
    ** fail, never wrap. */
    ASSERT_TRUE(s.Open(p.c_str(), QMO_OPEN_IN | QMO_OPEN_OUT));
    s.SeekPos(far);
    EXPECT_EQ(s.GetState(), QMO_STREAM_EOF);
    s.SeekPos(5);
    EXPECT_EQ(s.GetState(), 0);
    s.Close();
}

TEST(FileStream, EdgeCases)
{
    VyrTestDir dir;
    const std::string p = dir / "e";
    writeFile(p, "hello");
    qmoFileStream s;

    /* After reading to the end of a read-write stream a write succeeds. */
    ASSERT_TRUE(s.Open(p.c_str(), QMO_OPEN_IN | QMO_OPEN_OUT, qmoBinarySerializer::GetInstance()));
    EXPECT_EQ(readAll(s, 100), "hello");
    EXPECT_EQ(s.GetState(), QMO_STREAM_EOF);
    s.Write("!", 1);
    EXPECT_EQ(s.GetState(), 0);
    /* An impossible seek sets bit 1; a later good one clears it. */
    s.SeekOff(-100, SEEK_CUR);
    EXPECT_EQ(s.GetState(), QMO_STREAM_EOF);
    s.SeekOff(0, 7); /* no such origin */
    EXPECT_EQ(s.GetState(), QMO_STREAM_EOF);
    s.SeekOff(-2, SEEK_END);
    EXPECT_EQ(s.GetState(), 0);
    EXPECT_EQ(s.Tell(), 4);
    EXPECT_TRUE(s.Resize(3));
    EXPECT_EQ(s.Tell(), 4); /* the position stays */
    s.Close();
    EXPECT_EQ(readFile(p), "hel");

    ASSERT_TRUE(s.OpenForRead(p.c_str()));
    EXPECT_FALSE(s.Resize(1));
    s.Close();

    /* A dirty window that cannot be stored: the close fails but closes. */
    if (access("/dev/full", W_OK) == 0) {
        ASSERT_TRUE(s.Open("/dev/full", QMO_OPEN_OUT, qmoBinarySerializer::GetInstance()));
        s.Write("abc", 3);
        EXPECT_FALSE(s.Close());
        EXPECT_FALSE(s.IsOpen());
        EXPECT_EQ(s.GetFileBuf(), nullptr);
    }
}

/* A change of serializer that changes the file mode reopens the file at the
** same place without truncating it again; on the temporary file it changes
** nothing. */
TEST(FileStream, SerializerChanges)
{
    VyrTestDir dir;
    const std::string p = dir / "s";
    qmoFileStream s;
    ASSERT_TRUE(s.OpenForWrite(p.c_str()));
    s << "a\n";
    s.SetSerializer(qmoBinarySerializer::GetInstance());
    EXPECT_NE(s.GetMode() & QMO_OPEN_BINARY, 0);
    EXPECT_EQ(s.GetState(), 0);
    s << (int32_t)1;
    s.SetSerializer(qmoAsciiSerializer::GetInstance());
    s << "b\n";
    s.Close();
    EXPECT_EQ(testHex(readFile(p)), testHex(std::string("a\r\n\x01\0\0\0b\r\n", 10)));

    /* Temporary files: named only by an exclusive reservation in TMP, gone
    ** when closed; a serializer change leaves them alone. */
    VyrTestDir tmp;
    const char *oldTmp = getenv("TMP");
    std::string saved = oldTmp ? oldTmp : "";
    setenv("TMP", tmp.path().c_str(), 1);
    ASSERT_TRUE(s.OpenTemporary());
    EXPECT_STREQ(s.GetFileName().c_str(), "$dummy$");
    EXPECT_EQ(s.GetMode(), QMO_OPEN_IN | QMO_OPEN_OUT | QMO_OPEN_BINARY);
    s << "line\n";
    s.SetSerializer(qmoAsciiSerializer::GetInstance());
    EXPECT_NE(s.GetMode() & QMO_OPEN_BINARY, 0);
    s.SeekPos(0);
    EXPECT_EQ(readAll(s, 64), "line\n");
    EXPECT_EQ(testCommandOutput("ls '" + tmp.path() + "' | grep -c '^fb'"), "1");
    s.Close();
    EXPECT_EQ(testCommandOutput("ls -A '" + tmp.path() + "' | wc -l"), "0");
    if (oldTmp)
        setenv("TMP", saved.c_str(), 1);
    else
        unsetenv("TMP");
}

TEST(FileStream, ReopenFailureMarksTheStreamBad)
{
    VyrTestDir dir;
    const std::string p = dir / "ro";
    qmoFileStream s;
    ASSERT_TRUE(s.OpenForWrite(p.c_str()));
    s << "x";
    /* A directory now stands where the file was. */
    ASSERT_EQ(unlink(p.c_str()), 0);
    ASSERT_EQ(mkdir(p.c_str(), 0700), 0);
    s.SetSerializer(qmoBinarySerializer::GetInstance());
    EXPECT_NE(s.GetState() & QMO_STREAM_BAD, 0);
    s.Close();
}

/* Byte-range locks meet a Python child holding fcntl.lockf on the file. */
TEST(FileStream, LocksAgainstAnotherProcess)
{
    VyrTestDir dir;
    const std::string p = dir / "lock";
    writeFile(p, std::string(100, 'x'));
    std::string cmd = "python3 -c \"import fcntl, sys, time\n"
                      "f = open(sys.argv[1], 'r+')\n"
                      "fcntl.lockf(f, fcntl.LOCK_SH if sys.argv[2] == 'sh' else fcntl.LOCK_EX, 10, 20)\n"
                      "print('locked', flush=True)\n"
                      "time.sleep(1.5)\n\" '" +
                      p + "' ";
    for (const char *kind : {"ex", "sh"}) {
        FILE *child = popen((cmd + kind).c_str(), "r");
        ASSERT_NE(child, nullptr);
        char line[32] = {};
        ASSERT_NE(fgets(line, sizeof line, child), nullptr) << "python3 missing?";
        qmoFileStream s;
        ASSERT_TRUE(s.Open(p.c_str(), QMO_OPEN_IN | QMO_OPEN_OUT, qmoBinarySerializer::GetInstance()));
        EXPECT_FALSE(s.Lock(2, 25, 10, false)) << kind;                 /* overlaps */
        EXPECT_EQ(s.Lock(1, 25, 10, false), std::string(kind) == "sh"); /* shared meets shared */
        EXPECT_TRUE(s.Lock(2, 30, 10, false)) << kind;                  /* beside it */
        EXPECT_TRUE(s.Unlock());
        EXPECT_TRUE(s.Lock(2, 0, 0, true)) << kind; /* waits for the child to let go */
        s.Close();
        pclose(child);
    }
}

TEST(FileStream, ProcessStreamFaces)
{
    VyrTestDir dir;
    const std::string p = dir / "h";
    writeFile(p, "x");
    qmoFileStream s;
    qmoProcess::IStream &in = s;
    qmoProcess::OStream &out = s;
    EXPECT_EQ(in.GetHandle(), -1);
    ASSERT_TRUE(s.OpenForRead(p.c_str()));
    EXPECT_GE(in.GetHandle(), 0);
    EXPECT_EQ(out.GetHandle(), -1);
    s.Close();
    ASSERT_TRUE(s.OpenForWrite(p.c_str(), qmoBinarySerializer::GetInstance()));
    EXPECT_EQ(in.GetHandle(), out.GetHandle());
    EXPECT_GE(out.GetHandle(), 0);
    s.Close();
    qmoProcess::IStream &di = qmoProcess::GetDefaultStream();
    qmoProcess::OStream &dout = qmoProcess::GetDefaultStream();
    EXPECT_EQ(di.GetHandle(), -1);
    EXPECT_EQ(dout.GetHandle(), -1);
}
