/*
** The diagnostic message channels: what a flush hands over, enabling and
** disabling through the three setters and the disabled mask they answer,
** the index range, and whole texts from threads writing one channel.
*/
#include "basictk/baselib/baselibsrc/qmodiagchan.h"

#include <atomic>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "basictk/baselib/threadlibsrc/thrthread.h"
#include "tests/support/qmoloadrow_testutil.h"
#include "tests/support/vyrtestthreading.h"

namespace {

std::vector<std::string> diagTexts;
std::vector<std::string> diagOtherTexts;

void diagCollect(const char *text) { diagTexts.push_back(text); }
void diagCollectOther(const char *text) { diagOtherTexts.push_back(text); }

/* The disabled mask, read through a setter that changes nothing. */
uint32_t diagMask() { return qmoDiagSetChannels(0, diagCollect); }

/* Each case starts with no channel table, as after load. */
class DiagChannels : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        EXPECT_TRUE(loadrowtest::runExit(QMO_LOAD_DIAG_TABLE));
        diagTexts.clear();
        diagOtherTexts.clear();
    }
};

} // namespace

TEST_F(DiagChannels, ANeverSetChannelDoesNothingAndMakesNothing)
{
    qmoDiagChannel h(5);
    EXPECT_FALSE(h.IsBound());
    EXPECT_EQ(h.GetRecord(), nullptr);
    h << "a" << 1 << 'c' << 2.5 << std::endl;
    h.Flush();
    qmoDiagFlush(nullptr);
    qmoDiagWrite(nullptr, "x");
    EXPECT_TRUE(diagTexts.empty());
    for (int i = 0; i < QMO_DIAG_CHANNELS; i++)
        EXPECT_FALSE(qmoDiagChannel().Open(i)) << i;
    EXPECT_EQ(diagMask(), 0xFFFFFFFFu);
}

TEST_F(DiagChannels, AFlushHandsOverTheTextWrittenSinceTheLast)
{
    ASSERT_EQ(qmoDiagSetChannel(3, diagCollect), 1);
    qmoDiagChannel h;
    ASSERT_TRUE(h.Open(3));
    h << "a" << 1;
    h.Flush();
    EXPECT_EQ(diagTexts, std::vector<std::string>{"a1"});
    h.Flush();
    EXPECT_EQ(diagTexts, (std::vector<std::string>{"a1", ""}));

    /* A shorter text after a longer one carries nothing of it. */
    h << "a longer text";
    h.Flush();
    h << 'x';
    h.Flush();
    EXPECT_EQ(diagTexts.back(), "x");

    /* Every kind of insertion, through the handle and the free functions,
    ** as a text stream writes them; a null text writes nothing. */
    diagTexts.clear();
    std::ostringstream expected;
    expected << int32_t{-7} << (int64_t{1} << 40) << 1.5 << 'q' << "t" << std::endl << 0.1;
    h << int32_t{-7} << (int64_t{1} << 40) << 1.5 << 'q' << static_cast<const char *>(nullptr) << "t" << std::endl;
    qmoDiagWrite(h.GetRecord(), static_cast<const char *>(nullptr));
    qmoDiagWrite(h.GetRecord(), 0.1);
    qmoDiagRecord *record = h.GetRecord();
    qmoDiagFlush(&record);
    EXPECT_EQ(diagTexts, std::vector<std::string>{expected.str()});

    /* Handles of one channel share its text. */
    qmoDiagChannel other(3);
    h << "1";
    other << "2";
    h.Flush();
    EXPECT_EQ(diagTexts.back(), "12");
}

TEST_F(DiagChannels, ANullCallbackKeepsTheRecordButDisablesIt)
{
    ASSERT_EQ(qmoDiagSetChannel(4, diagCollect), 1);
    qmoDiagChannel before(4);
    ASSERT_TRUE(before.IsBound());
    ASSERT_EQ(qmoDiagSetChannel(4, nullptr), 1);
    EXPECT_EQ(diagMask() & (1u << 4), 1u << 4);

    qmoDiagChannel after(4);
    EXPECT_FALSE(after.IsBound());
    /* The handle bound before still reaches the record, which swallows. */
    before << "lost";
    before.Flush();
    EXPECT_TRUE(diagTexts.empty());

    /* Enabling again reuses the record with the new callback. */
    ASSERT_EQ(qmoDiagSetChannel(4, diagCollectOther), 1);
    qmoDiagChannel again(4);
    EXPECT_EQ(again.GetRecord(), before.GetRecord());
    before << "kept";
    again.Flush();
    EXPECT_TRUE(diagTexts.empty());
    EXPECT_EQ(diagOtherTexts, std::vector<std::string>{"kept"});
    EXPECT_EQ(diagMask() & (1u << 4), 0u);
}

TEST_F(DiagChannels, IndexesOutsideTheTableAreRefused)
{
    ASSERT_EQ(qmoDiagSetChannel(31, diagCollect), 1);
    qmoDiagChannel last(31);
    ASSERT_TRUE(last.IsBound());
    last << "end";
    last.Flush();
    EXPECT_EQ(diagTexts, std::vector<std::string>{"end"});
    EXPECT_EQ(diagMask(), 0x7FFFFFFFu);

    for (int index : {32, 33, 64, -1, -32}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(qmoDiagSetChannel(index, diagCollect), 0);
        EXPECT_EQ(qmoDiagSetChannel(index, nullptr), 0);
        EXPECT_FALSE(qmoDiagChannel(index).IsBound());
        /* Nothing changed, the bit the index would wrap to included. */
        EXPECT_EQ(diagMask(), 0x7FFFFFFFu);
    }
    EXPECT_TRUE(qmoDiagChannel(31).IsBound());
    EXPECT_FALSE(qmoDiagChannel(0).IsBound());
}

TEST_F(DiagChannels, MasksSetEveryNamedChannelAndAnswerThePreviousMask)
{
    /* A mask naming none changes nothing. */
    EXPECT_EQ(qmoDiagSetChannels(0, diagCollect), 0xFFFFFFFFu);
    EXPECT_FALSE(qmoDiagChannel(0).IsBound());

    EXPECT_EQ(qmoDiagSetChannels(0x8000000Au, diagCollect), 0xFFFFFFFFu);
    for (int i = 0; i < QMO_DIAG_CHANNELS; i++)
        EXPECT_EQ(qmoDiagChannel(i).IsBound(), i == 1 || i == 3 || i == 31) << i;
    EXPECT_EQ(qmoDiagSetChannels(0x2u, nullptr), 0x7FFFFFF5u);
    EXPECT_EQ(diagMask(), 0x7FFFFFF7u);
    EXPECT_FALSE(qmoDiagChannel(1).IsBound());

    /* The first channels: bits 0 to n. */
    struct Case {
        int n;
        uint32_t mask; /* after, starting from every channel disabled */
    } cases[] = {{-5, 0xFFFFFFFFu}, {-1, 0xFFFFFFFFu}, {0, 0xFFFFFFFEu}, {2, 0xFFFFFFF8u},
                 {30, 0x80000000u}, {31, 0u},          {40, 0u}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.n);
        qmoDiagSetChannels(0xFFFFFFFFu, nullptr);
        EXPECT_EQ(qmoDiagSetFirstChannels(c.n, diagCollect), 0xFFFFFFFFu);
        EXPECT_EQ(diagMask(), c.mask);
    }
}

TEST_F(DiagChannels, ApplyCallsTheFunctionOnlyWhenBound)
{
    static int calls;
    calls = 0;
    auto fn = [](qmoDiagChannel &ch) {
        calls++;
        ch << "applied";
    };
    qmoDiagChannel unbound(7);
    unbound.Apply(fn);
    EXPECT_EQ(calls, 0);
    qmoDiagSetChannel(7, diagCollect);
    qmoDiagChannel bound(7);
    bound.Apply(fn).Apply(nullptr).Flush();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(diagTexts, std::vector<std::string>{"applied"});
}

/* With threading off nothing keeps a callback from writing to its own
** channel: what it writes is the next text. */
TEST_F(DiagChannels, ACallbackWritingToItsChannelStartsTheNextText)
{
    qmoDiagSetChannel(2, [](const char *text) {
        diagTexts.push_back(text);
        qmoDiagChannel(2) << "echo of " << text;
    });
    qmoDiagChannel h(2);
    h << "a text long enough to be moved when its buffer grows";
    h.Flush();
    h.Flush();
    ASSERT_EQ(diagTexts.size(), 2u);
    EXPECT_EQ(diagTexts[1], "echo of " + diagTexts[0]);
}

TEST_F(DiagChannels, TheStandardWriterPrintsALineOnStandardError)
{
    qmoDiagSetChannel(0, qmoDiagWriteStdErr);
    qmoDiagChannel h(0);
    testing::internal::CaptureStderr();
    h << "first " << 1;
    h.Flush();
    qmoDiagWriteStdErr(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "first 1\n\n");
}

/* Eight threads write and flush one channel with threading on: each
** message is one insertion, and every flushed text is whole messages. */
TEST(DiagChannelThreads, EveryFlushedTextIsWhole)
{
    vyrWithThreading([] {
        static const int threads = 8, messages = 200;
        static std::atomic<int> nextId{0};
        ASSERT_EQ(qmoDiagSetChannel(9, diagCollect), 1);
        thrCThread workers[threads];
        for (thrCThread &t : workers) {
            t.func = [](thrThread *) {
                int id = nextId++;
                qmoDiagChannel h(9);
                for (int i = 0; i < messages; i++) {
                    char m[32];
                    snprintf(m, sizeof m, "<%d.%d>", id, i);
                    h << m;
                    h.Flush();
                }
            };
            ASSERT_TRUE(t.Start(THR_MODE_JOINABLE, 0));
        }
        for (thrCThread &t : workers)
            t.Wait();
        std::map<std::string, int> seen;
        for (const std::string &text : diagTexts) {
            size_t pos = 0;
            while (pos < text.size()) {
                size_t end = text.find('>', pos);
                ASSERT_EQ(text[pos], '<') << text;
                ASSERT_NE(end, std::string::npos) << text;
                seen[text.substr(pos, end + 1 - pos)]++;
                pos = end + 1;
            }
        }
        EXPECT_EQ(seen.size(), (size_t)(threads * messages));
        for (const auto &s : seen)
            EXPECT_EQ(s.second, 1) << s.first;
    });
}
