/*
** One text buffer shared by holders on several threads.
*/
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "basictk/rtlcore/stringsrc/qmostrbuf.h"
#include "tests/support/qmochars_testutil.h"

namespace {

/* "Grüße 日本" */
const char kNarrow[] = "Gr\xC3\xBC\xC3\x9F"
                       "e \xE6\x97\xA5\xE6\x9C\xAC";
const char16_t kWide[] = u"Gr\u00FC\u00DFe \u65E5\u672C";

using StrBufSharing = charstest::CoreUpInUtf8;

/* round(t, i) on each of n threads for every i below rounds; the bad reads
** each thread counted. */
template <class Round> std::vector<int> onThreads(int n, int rounds, Round round)
{
    std::vector<int> bad(n, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < n; t++)
        threads.emplace_back([&, t] {
            for (int i = 0; i < rounds; i++)
                bad[t] += round(t, i);
        });
    for (std::thread &th : threads)
        th.join();
    return bad;
}

/* A new holder reads both forms: 1 when either is not the text. */
int holdAndRead(qmoStrBuf *b, char16_t **wide)
{
    char *n = nullptr;
    b->AddRefGetData(&n, nullptr);
    b->GetData(nullptr, wide);
    return strcmp(n, kNarrow) != 0 || std::u16string(*wide) != kWide;
}

/* Holders share the buffer, ask for its other form, take copies of their
** own through a resize and let go: every holder read the whole text, the
** other form was made once, and the count comes back to the reference left. */
TEST_F(StrBufSharing, HoldersOnSeveralThreadsShareAndLetGo)
{
    constexpr int kThreads = 6, kRounds = 3000;
    char *data = nullptr;
    qmoStrBuf *b = qmoStrBuf_NewNarrow((int)sizeof kNarrow, &data);
    memcpy(data, kNarrow, sizeof kNarrow);
    b->DataChanged();

    std::vector<char16_t *> copies(kThreads, nullptr);
    std::vector<int> bad = onThreads(kThreads, kRounds, [&](int t, int i) {
        char16_t *w = nullptr;
        int wrong = holdAndRead(b, &w);
        wrong += copies[t] && copies[t] != w;
        copies[t] = w;
        if (i % 4 == 0) {
            /* Still shared: the resize hands this holder its own buffer. */
            char16_t *mine = nullptr;
            qmoStrBuf *own = b->ResizeWide((int)sizeof kWide, &mine, true);
            wrong += own == b || std::u16string(mine) != kWide;
            own->Release();
        } else {
            b->Release();
        }
        return wrong;
    });
    for (int t = 0; t < kThreads; t++) {
        EXPECT_EQ(bad[t], 0) << "thread " << t;
        EXPECT_EQ(copies[t], copies[0]) << "thread " << t;
    }
    EXPECT_EQ(b->RefCount(), 1);
    b->Release();
}

/* A lasting buffer taken and dropped on several threads at once: nothing
** counts, nothing frees, every holder reads the text. */
TEST_F(StrBufSharing, ALastingBufferIsHeldOnSeveralThreadsWithoutCounting)
{
    constexpr int kThreads = 4, kRounds = 5000;
    static qmoStrBuf *const b = [] {
        char *data = nullptr;
        qmoStrBuf *made = qmoStrBuf_NewLasting((int)sizeof kNarrow, false, &data);
        memcpy(data, kNarrow, sizeof kNarrow);
        return made;
    }();
    std::vector<int> bad = onThreads(kThreads, kRounds, [&](int, int) {
        char16_t *w = nullptr;
        const int wrong = holdAndRead(b, &w);
        b->Release();
        return wrong;
    });
    for (int t = 0; t < kThreads; t++)
        EXPECT_EQ(bad[t], 0) << "thread " << t;
    EXPECT_EQ(b->RefCount(), 2);
}

} // namespace
