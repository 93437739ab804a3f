/*
** Pipe streams: typed values through one pipe with the writer on its own
** thread, and detaching an end from its stream.
*/
#include "basictk/baselib/srcstream/qmopipestream.h"

#include <gtest/gtest.h>
#include <thread>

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
