/*
** Pipe streams: typed values through one pipe with the writer on its own
** thread, and detaching an end from its stream.
*/
#include "basictk/baselib/srcstream/qmopipestream.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "basictk/rtlcore/stringsrc/qmostring.h"
#include "platform/platwin32x.h"

namespace {

TEST(QmoPipeStreams, CarryIntsDoublesAndStringsAcrossThreads)
{
    qmoPipeStream pipe;
    ASSERT_TRUE(pipe.Open());
    const int rounds = 20000; /* far beyond what the pipe holds at once */
    std::thread writer([&] {
        qmoOPipeStream &out = pipe.GetOutput();
        for (int i = 0; i < rounds; i++)
            out << (int32_t)(i * 7 - 3) << (double)i / 8 << qmoString("grüße") << qmoString("");
        out.Close();
    });
    qmoIPipeStream &in = pipe.GetInput();
    int bad = 0;
    for (int i = 0; i < rounds; i++) {
        int32_t n = 0;
        double d = 0;
        qmoString s, empty = "x";
        in >> n >> d >> s >> empty;
        if (n != i * 7 - 3 || d != (double)i / 8 || strcmp(s.c_str(), "grüße") != 0 || empty.GetLength() != 0)
            bad++;
    }
    writer.join();
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(in.GetState(), 0);
    char c;
    EXPECT_EQ(in.Read(&c, 1), 0u);
    EXPECT_TRUE(in.GetState() & QMO_STREAM_EOF);
    pipe.Close();
    EXPECT_FALSE(pipe.IsOpen());
    EXPECT_EQ(in.GetHandle(), -1);
}

/* Bulk reads and writes bypass the buffer; small ones around them keep
** their order, and a bulk read first takes what is already buffered. */
TEST(QmoPipeStreams, BulkAndSmallPiecesKeepTheirOrder)
{
    qmoPipeStream pipe;
    ASSERT_TRUE(pipe.Open());
    std::vector<unsigned char> data(1 << 20);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (unsigned char)(i * 131 + (i >> 9));
    /* Pieces straddle the 4 KiB buffer size on both sides. */
    const unsigned sizes[] = {1, 4095, 4096, 4097, 70000, 3, 200000, 10};
    std::thread writer([&] {
        qmoOPipeStream &out = pipe.GetOutput();
        for (size_t at = 0, k = 0; at < data.size(); k++) {
            unsigned n = (unsigned)std::min<size_t>(sizes[k % 8], data.size() - at);
            out.Write(data.data() + at, n);
            at += n;
        }
        out.Close();
    });
    qmoIPipeStream &in = pipe.GetInput();
    std::vector<unsigned char> got(data.size() + 1);
    size_t have = 0;
    const unsigned reads[] = {7, 100000, 4096, 1, 9000, 65536};
    for (size_t k = 0;; k++) {
        unsigned n = in.Read(got.data() + have, (unsigned)std::min<size_t>(reads[k % 6], got.size() - have));
        if (n == 0)
            break;
        have += n;
    }
    writer.join();
    ASSERT_EQ(have, data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin()));
    EXPECT_TRUE(in.GetState() & QMO_STREAM_EOF);
}

TEST(QmoPipeStreams, DetachLeavesTheEndUsable)
{
    HANDLE r, w;
    ASSERT_TRUE(qmoCreatePipe(&w, &r, false));
    qmoOPipeStream out(w);
    qmoIPipeStream in(r);
    EXPECT_EQ(out.GetHandle(), platHandleDescriptor(w));
    out << (int32_t)42;
    HANDLE kept = out.Detach();
    EXPECT_EQ(kept, w);
    EXPECT_FALSE(out.IsOpen());
    EXPECT_EQ(out.GetHandle(), -1);
    out.Close();
    DWORD n;
    ASSERT_TRUE(WriteFile(kept, "z", 1, &n, nullptr)) << "the detached end is still open";
    CloseHandle(kept);
    int32_t v = 0;
    char z = 0;
    in >> v;
    EXPECT_EQ(in.Read(&z, 1), 1u);
    EXPECT_EQ(v, 42) << "pending bytes were written before the detach";
    EXPECT_EQ(z, 'z');
    EXPECT_EQ(in.Read(&z, 1), 0u);
}

} // namespace
