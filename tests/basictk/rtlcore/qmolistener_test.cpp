/*
** The listener list against a plain model (a std::vector with the same rules)
** over random operation sequences, and its notification pass rules.
*/
#include "basictk/rtlcore/qmolistener.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <vector>

#include "basictk/rtlcore/qmortlcore.h"

namespace {

class ListenerListTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(qmoRtlCoreSetup(), E_OK); }
    void TearDown() override { qmoRtlCoreCleanup(); }
};

/* Records its calls into a shared log; an optional action runs inside Notify. */
struct Probe : Listener {
    int id;
    std::vector<std::pair<int, int32_t>> *log;
    std::function<void()> action;
    Probe(int id, std::vector<std::pair<int, int32_t>> *log) : id(id), log(log) {}
    void Notify(int32_t value) override
    {
        log->push_back({id, value});
        if (action)
            action();
    }
};

TEST_F(ListenerListTest, AgreesWithAPlainModelOverRandomOperations)
{
    std::vector<std::pair<int, int32_t>> log, expect;
    std::vector<Probe> probes;
    for (int i = 0; i < 8; i++)
        probes.emplace_back(i, &log);
    std::mt19937 rng(151);
    for (int round = 0; round < 50; round++) {
        ListenerList list;
        std::vector<Listener *> model;
        for (int op = 0; op < 200; op++) {
            int which = rng() % 9; /* 8: null */
            Listener *l = which == 8 ? nullptr : &probes[which];
            switch (rng() % 3) {
            case 0:
                list.Add(l);
                if (l && std::find(model.begin(), model.end(), l) == model.end())
                    model.push_back(l);
                break;
            case 1: {
                list.Remove(l);
                auto it = std::find(model.begin(), model.end(), l);
                if (it != model.end())
                    model.erase(it);
                break;
            }
            default: {
                int32_t value = static_cast<int32_t>(rng());
                log.clear();
                expect.clear();
                list.Notify(value);
                for (Listener *m : model)
                    expect.push_back({static_cast<Probe *>(m)->id, value});
                ASSERT_EQ(log, expect) << "round " << round << " op " << op;
            }
            }
            ASSERT_EQ(list.Count(), static_cast<int>(model.size()));
        }
    }
}

TEST_F(ListenerListTest, ChangesDuringAPass)
{
    std::vector<std::pair<int, int32_t>> log;
    Probe a(0, &log), b(1, &log), c(2, &log), d(3, &log);
    auto ids = [&log] {
        std::vector<int> out;
        for (auto &e : log)
            out.push_back(e.first);
        log.clear();
        return out;
    };

    ListenerList list;
    EXPECT_EQ(list.Count(), 0);
    list.Notify(1);
    EXPECT_TRUE(log.empty()) << "an empty list calls nothing";
    list.Add(nullptr);
    list.Remove(&a);
    EXPECT_EQ(list.Count(), 0);

    /* A listener added during the pass is notified in the same pass. */
    list.Add(&a);
    list.Add(&b);
    a.action = [&] { list.Add(&c); };
    list.Notify(2);
    EXPECT_EQ(ids(), (std::vector<int>{0, 1, 2}));
    a.action = nullptr;

    /* Removing the current listener skips the one that followed it. */
    list.Add(&d); /* [a, b, c, d] */
    b.action = [&] { list.Remove(&b); };
    list.Notify(3);
    EXPECT_EQ(ids(), (std::vector<int>{0, 1, 3}));
    b.action = nullptr;

    /* One removed after the current position is not called. */
    a.action = [&] { list.Remove(&d); }; /* [a, c, d] */
    list.Notify(4);
    EXPECT_EQ(ids(), (std::vector<int>{0, 2}));
    a.action = nullptr;

    list.Remove(&a);
    list.Remove(&c);
    EXPECT_EQ(list.Count(), 0);
}

TEST(ListenerListFlag, SetterReturnsThePreviousValue)
{
    EXPECT_EQ(qmoListenerListGetFlag(), 1);
    EXPECT_EQ(qmoListenerListSetFlag(5), 1);
    EXPECT_EQ(qmoListenerListGetFlag(), 5);
    EXPECT_EQ(qmoListenerListSetFlag(1), 5);
}

} // namespace
