/*
** Memory arrays, the random-access memory buffer against a plain model,
** memory streams and the in-memory file system.
*/
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "basictk/baselib/srcstream/qmomemfs.h"
#include "basictk/baselib/srcstream/qmomemstream.h"

namespace {

struct CountingArray : qmoMemoryArray {
    int created = 0, freed = 0;
    void OnChunkCreated(int, char *, void *) override { created++; }
    void OnChunkFreed(int, char *, uint32_t) override { freed++; }
    // Clears here because a virtual call made from the base destructor would no longer reach
    // OnChunkFreed of this class, and chunks still held would go uncounted.
    ~CountingArray() override { Clear(); }
};

struct RecordingFS : qmoMemFileSystem {
    // Events in the order they come, "+" for created and "-" for removed, each followed by the
    // full path.
    std::vector<std::string> log;
    void OnEntryCreated(qmoMFSEntry *e) override { log.push_back(std::string("+").append(e->FullPath().c_str())); }
    void OnEntryRemoved(qmoMFSEntry *e) override { log.push_back(std::string("-").append(e->FullPath().c_str())); }
};

} // namespace

TEST(MemoryArray, ChunksAreMadeOnDemandAndFreedOnce)
{
    CountingArray a;
    // Chunks of 16 bytes and a table of 2 entries. No chunk exists yet, as the next check shows.
    ASSERT_TRUE(a.Init(16, 2));
    EXPECT_EQ(a.ChunkData(0), nullptr);
    char *c5 = a.GetChunk(5); /* beyond the table: it grows to 12 entries */
    ASSERT_NE(c5, nullptr);
    EXPECT_EQ(a.GetCapacity(), 12);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(c5[i], 0);
    uint32_t header = 99;
    EXPECT_TRUE(a.ChunkHeader(5, &header));
    EXPECT_EQ(header, 0u);

    char *p;
    int toEnd, index, in;
    EXPECT_FALSE(a.AddressExisting(40, &p, &toEnd)); /* chunk 2 absent */
    // Unlike AddressExisting, this creates the chunk. Offset 40 is 2 * 16 + 8, so it lies in chunk
    // 2 at byte 8, with 8 bytes left to the chunk's end.
    ASSERT_TRUE(a.Address(40, &p, &toEnd));
    EXPECT_EQ(toEnd, 8);
    ASSERT_TRUE(a.LocateExisting(40, &index, &in));
    EXPECT_EQ(index, 2);
    EXPECT_EQ(in, 8);
    EXPECT_FALSE(a.Locate(-1, &index, &in));
    EXPECT_EQ(a.GetChunk(-1), nullptr);
    EXPECT_EQ(a.GetChunk(INT32_MAX), nullptr); /* the table cannot grow that far */

    // Chunks 5 and 2. The refused requests and the lookups of existing chunks created none.
    EXPECT_EQ(a.created, 2);
    a.FreeRange(0, 100); /* clipped to the capacity */
    EXPECT_EQ(a.freed, 2);
    // 33 bytes need two full chunks and one byte of a third, so the table goes from 12 entries
    // down to 3.
    EXPECT_TRUE(a.Reserve(33)); /* three chunks' worth of table */
    EXPECT_EQ(a.GetCapacity(), 3);
    EXPECT_FALSE(a.Init(0, 1));
    EXPECT_EQ(a.GetChunkSize(), 0);
}

TEST(MemStream, EdgeCases)
{
    /* The buffer's overflow, reachable to write EOF through it. */
    struct CutBuf : qmoMemoryBuf {
        using qmoMemoryBuf::overflow;
    };
    // On the heap because the memory stream deletes its buffer on close.
    CutBuf *mem = new CutBuf;
    ASSERT_NE(mem->Init(1024, 0), nullptr);
    qmoMemStream s(mem, qmoAsciiSerializer::GetBinaryInstance());
    std::string data(3000, '\0');
    // 1024 is no multiple of 26, so the chunks start at different letters ('A', 'K', 'U') and a
    // swapped or repeated chunk would show in the comparison.
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (char)('A' + i % 26);
    s.Write(data.data(), (unsigned)data.size());
    EXPECT_EQ(s.GetSize(), 3000);
    EXPECT_EQ(std::string(s.GetText().c_str()), data);
    int chunks = 0;
    // Counts the chunks that exist, not the table entries, because the table may be larger. 3000
    // bytes at 1024 each need 3.
    for (int i = 0; i < mem->GetArray().GetCapacity(); i++)
        chunks += mem->GetArray().ChunkData(i) != nullptr;
    EXPECT_EQ(chunks, 3);

    std::streambuf *b = s.GetInputBuffer();
    /* At the data size: EOF; a gap below it reads as zeros. */
    EXPECT_EQ(b->pubseekpos(3000, std::ios_base::in), 3000);
    EXPECT_EQ(b->sgetc(), EOF);
    // A write position past the end is accepted. The size changes only with the write: one byte at
    // 5000 makes it 5001.
    b->pubseekpos(5000, std::ios_base::out);
    b->sputc('z');
    EXPECT_EQ(s.GetSize(), 5001);
    b->pubseekpos(4000, std::ios_base::in);
    EXPECT_EQ(b->sbumpc(), 0);
    /* Both sides asked from the current position: invalid. */
    EXPECT_EQ(b->pubseekoff(0, std::ios_base::cur, std::ios_base::in | std::ios_base::out), std::streampos(-1));
    /* EOF written through overflow cuts the data at the write position. */
    b->pubseekpos(10, std::ios_base::out);
    // EOF is not stored as a byte. The size drops from 5001 to the write position, 10.
    EXPECT_EQ(mem->overflow(EOF), 120);
    EXPECT_EQ(s.GetSize(), 10);
    EXPECT_EQ(std::string(s.GetText().c_str()), data.substr(0, 10));

    /* Seeks: a bad position sets bit 4; a good one clears bit 1. */
    s.SetState(QMO_STREAM_EOF);
    s.SeekTo(2);
    EXPECT_EQ(s.GetState(), 0);
    EXPECT_EQ(s.Tell(), 2);
    // From 2, five back would be -3, before the start of the data.
    s.SeekBy(-5, std::ios_base::cur);
    EXPECT_EQ(s.GetState(), QMO_STREAM_BAD);
}

TEST(MemStream, SerializedValuesRoundTripAndDetach)
{
    qmoMemStream s;
    // With chunks of 7 bytes the double at bytes 4 to 11, the length prefix at 12 to 15 and the
    // text after it all cross a chunk boundary.
    ASSERT_TRUE(s.Open(7, nullptr)); /* binary by default; tiny chunks */
    s << (int32_t)-5 << 2.5 << "text across chunks" << 'c';
    s.SeekTo(0);
    int32_t i = 0;
    double d = 0;
    qmoString t;
    char c = 0;
    // Binary data carries no type marks, so the reads must follow the order of the writes.
    s >> i >> d >> t >> c;
    EXPECT_EQ(i, -5);
    EXPECT_EQ(d, 2.5);
    EXPECT_STREQ(t.c_str(), "text across chunks");
    EXPECT_EQ(c, 'c');
    EXPECT_EQ(s.GetState(), 0);
    s >> c;
    EXPECT_EQ(s.GetState(), QMO_STREAM_EOF);

    std::streambuf *buf = s.Detach();
    EXPECT_FALSE(s.IsOpen());
    qmoMemStream again(buf, nullptr); /* owns it now; deletes it on close */
    // An int, a double, the length prefix, 18 characters of text and one char: 35 bytes, all still
    // there after the detach.
    EXPECT_EQ(again.GetSize(), 4 + 8 + 4 + 18 + 1);
}

/* Random writes, seeks and reads on separate positions against a model. */
TEST(MemStream, RandomRunsMatchAModel)
{
    // The fixed seed makes a failing step repeat on the next run.
    std::mt19937 rng(3);
    for (int chunk : {1, 5, 64, 1024}) {
        qmoMemoryBuf buf;
        ASSERT_NE(buf.Init(chunk, 0), nullptr);
        std::string model;
        // The model's read and write positions, kept apart because the buffer moves them
        // independently.
        int64_t gp = 0, pp = 0;
        for (int step = 0; step < 2000; step++) {
            int op = (int)(rng() % 4);
            if (op == 0) {
                std::string w(rng() % 200, '\0');
                for (char &ch : w)
                    ch = (char)('a' + rng() % 26);
                ASSERT_EQ(buf.sputn(w.data(), (std::streamsize)w.size()), (std::streamsize)w.size());
                // Grows the model first, filling any gap with zeros as the buffer does. The
                // replace below would throw if pp lay beyond the string's end.
                if (model.size() < (size_t)pp + w.size())
                    model.resize((size_t)pp + w.size(), '\0');
                model.replace((size_t)pp, w.size(), w);
                pp += (int64_t)w.size();
            } else if (op == 1) {
                // Up to 49 bytes past the end, so later writes leave gaps.
                pp = rng() % (model.size() + 50);
                ASSERT_EQ(buf.pubseekpos(pp, std::ios_base::out), pp);
            } else if (op == 2) {
                gp = rng() % (model.size() + 10);
                ASSERT_EQ(buf.pubseekpos(gp, std::ios_base::in), gp);
            } else {
                std::string r(rng() % 300, '\0');
                std::streamsize n = buf.sgetn(&r[0], (std::streamsize)r.size());
                /* Unflushed writes count as soon as a read needs a window. */
                size_t expect = gp >= (int64_t)model.size() ? 0 : std::min(r.size(), model.size() - (size_t)gp);
                ASSERT_EQ((size_t)n, expect) << "chunk " << chunk << " step " << step;
                // With nothing read, gp may lie past the model's end, where substr would throw.
                if (n > 0) {
                    ASSERT_EQ(r.substr(0, (size_t)n), model.substr((size_t)gp, (size_t)n));
                }
                gp += n;
            }
        }
        buf.pubsync();
        EXPECT_EQ(buf.GetDataSize(), (int64_t)model.size());
    }
}

TEST(MemFileSystem, TreeOperations)
{
    RecordingFS fs;
    // One call makes the missing parents /a and /a/b as well.
    qmoMemDir *deep = fs.MakeDir("/a/b/c");
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(fs.MakeDir("/a/b/c"), deep);
    EXPECT_EQ(fs.MakeDir("//a//b/c"), deep); /* runs of separators */
    // A file may replace a file, as below, but never a directory.
    EXPECT_EQ(fs.CreateFile("/a/b/c"), nullptr);
    EXPECT_STREQ(deep->FullPath().c_str(), "/a/b/c");

    qmoMemFile *f1 = fs.CreateFile("/a/f.txt");
    ASSERT_NE(f1, nullptr);
    EXPECT_STREQ(f1->FullPath().c_str(), "/a/f.txt");
    qmoMemFile *f2 = fs.CreateFile("/a/f.txt"); /* a new empty file replaces it */
    ASSERT_NE(f2, nullptr);
    EXPECT_EQ(fs.Find("/a/f.txt"), f2);
    // The directory b and one f.txt: the replaced file no longer counts.
    EXPECT_EQ(fs.Find("/a")->AsDir()->GetChildren().GetSize(), 2u);

    struct Case {
        const char *path;
        bool found;
        // What is left of the path below the entry found. For /a/x/y the lookup stops at /a and
        // leaves "/x/y", while a path leading through a file finds nothing.
        const char *rest;
    } lookups[] = {
        {"/", true, ""},         {"/a/b", true, ""},        {"/a/x/y", true, "/x/y"},
        {"relative", false, ""}, {"/a/f.txt/z", false, ""},
    };
    for (const Case &c : lookups) {
        qmoString rest;
        qmoMFSEntry *e = fs.Lookup(c.path, &rest);
        EXPECT_EQ(e != nullptr, c.found) << c.path;
        if (e) {
            EXPECT_STREQ(rest.c_str(), c.rest) << c.path;
        }
    }
    EXPECT_EQ(fs.MakeDir("/a/f.txt/sub"), nullptr); /* a file is no parent */
    EXPECT_EQ(fs.MakeDir("/a/"), nullptr);          /* no empty names */
    EXPECT_EQ(fs.CreateFile("rel"), nullptr);

    EXPECT_FALSE(fs.Remove("/"));
    EXPECT_FALSE(fs.Remove("/nothing"));
    // Drops the entries from building the tree, so only the removals are compared.
    fs.log.clear();
    EXPECT_TRUE(fs.Remove("/a/b")); /* the subtree goes with it */
    // The parent is reported before its child, and the child must still give its full path at that
    // point.
    EXPECT_EQ(fs.log, (std::vector<std::string>{"-/a/b", "-/a/b/c"}));
    EXPECT_EQ(fs.Find("/a/b/c"), nullptr);
    EXPECT_EQ(fs.Root()->GetChildren().GetSize(), 1u);
}

TEST(MemFileSystem, DumpListsTheTree)
{
    RecordingFS fs;
    // The parent /d is made along with the file, so the dump has three entries.
    fs.CreateFile("/d/x");
    testing::internal::CaptureStdout();
    fs.Root()->Dump();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "/ -> directory\n/d -> directory\n/d/x -> file\n\n\n\n");
}
