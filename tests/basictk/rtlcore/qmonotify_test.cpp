/*
 * Tests a notification service in which listeners register for a numeric code and hear of posts,
 * revocations and pulses. A post is kept until it is revoked, so late listeners still learn of it,
 * while a pulse reaches only those registered at the time. The callbacks append a line to one
 * shared log, and the tests compare that log with the exact order expected. Later tests cover
 * registrations that fire once for a named library, and delivery between two library contexts.
 * Apart from one bare test, they run with the core set up by the fixture.
 */
#include "basictk/rtlcore/qmonotify.h"

#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

#include "basictk/rtlcore/qmolibctx.h"
#include "basictk/rtlcore/qmortlcore.h"
#include "basictk/rtlcore/srcwrappers/qmodispatch.h"

namespace {

// The one log of callbacks and releases, in the order they ran. SetUp empties it, and tests clear
// it midway so that the next comparison covers only the latest step.
std::vector<std::string> events;

const char *phaseName(int phase)
{
    return phase == QMO_DLM_SETUP ? "setup" : phase == QMO_DLM_CLEANUP ? "cleanup" : phase == 0 ? "pulse" : "?";
}

/* A registration's user argument: its tag, and what it does when called. */
struct Listener {
    // A registration carries the listener's address, so the listener must outlive any call that
    // can still reach it.
    std::string tag;
    std::function<void(int handle, int phase, const char *name)> action = nullptr;
};

void listen(int handle, int, const char *name, void *, void *, void *user, int phase)
{
    Listener *l = (Listener *)user;
    // The event is logged before the action runs, so whatever the action triggers appears after
    // it, and a listener that throws still leaves its line.
    events.push_back(l->tag + ":" + phaseName(phase) + ":" + (name ? name : "(null)"));
    if (l->action)
        l->action(handle, phase, name);
}

void released(void *extra) { events.push_back(std::string("release:") + (const char *)extra); }

int add(int code, Listener &l, const char *filter = nullptr, int cross = 0)
{
    // The status starts at a value other than E_OK, so the check also proves that the call wrote
    // it.
    QmoErrorT st = -1;
    int h = qmoDlmAddNtfCb(code, filter, listen, &l, nullptr, cross, &st);
    EXPECT_EQ(st, E_OK);
    EXPECT_NE(h, -1);
    return h;
}

int post(int code, const char *name, const char *extra = nullptr, int cross = 0)
{
    QmoErrorT st = -1;
    // The release function is passed only along with an extra argument, so posts without one add
    // no release line to the log.
    int h = qmoDlmPostNtf(code, nullptr, name, (void *)extra, extra ? released : nullptr, cross, &st);
    EXPECT_EQ(st, E_OK);
    EXPECT_NE(h, -1);
    return h;
}

using Events = std::vector<std::string>;

class Notify : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(qmoRtlCoreSetup(), E_OK);
        events.clear();
    }
    // The clean-up returns how many set-ups remain, so 0 also proves that the test left set-up and
    // clean-up calls balanced.
    void TearDown() override { EXPECT_EQ(qmoRtlCoreCleanup(), 0); }
};

TEST_F(Notify, RegistrationsBeforeAndAfterThePostThenRevocationInReverse)
{
    Listener a{"A"}, b{"B"};
    int ha = add(100, a);
    int p = post(100, "x", "x-extra");
    EXPECT_EQ(events, Events{"A:setup:x"});
    int hb = add(100, b);
    EXPECT_EQ(events, (Events{"A:setup:x", "B:setup:x"})) << "a late registration is called at once";
    // The low 14 bits of a handle hold the code, and 0x4000 marks a registration made with cross
    // set to 0. Two registrations for one code still get different handles.
    EXPECT_EQ(ha & 0x3FFF, 100);
    EXPECT_EQ(ha & 0x4000, 0x4000) << "local";
    EXPECT_NE(ha, hb);

    events.clear();
    EXPECT_EQ(qmoDlmRevokeNtf(p), E_OK);
    // Clean-up runs from the newest listener to the oldest, and the extra argument is released
    // last, because listeners may still use it during their clean-up call.
    EXPECT_EQ(events, (Events{"B:cleanup:x", "A:cleanup:x", "release:x-extra"}));
    EXPECT_EQ(qmoDlmRevokeNtf(p), E_NOT_FOUND);
    EXPECT_EQ(qmoDlmRmNtfCb(ha), E_OK);
    EXPECT_EQ(qmoDlmRmNtfCb(ha), E_NOT_FOUND);
    // Only B is still registered at this point, so its line is the last one logged.
    EXPECT_EQ(qmoDlmNotifyOnCleanup(post(100, "y")), E_OK) << "the revocation's second name";
    EXPECT_EQ(events.back(), "B:cleanup:y");
    EXPECT_EQ(qmoDlmRmNtfCb(hb), E_OK);
}

TEST_F(Notify, NameFilterComparesExactly)
{
    Listener f{"F"};
    int h = add(101, f, "abc");
    // Five of the six names must stay silent: one that differs, none at all, a prefix, a longer
    // name and another letter case. Only the last produces a set-up and a clean-up.
    for (const char *name : {"abd", (const char *)nullptr, "ab", "abcd", "ABC", "abc"})
        qmoDlmRevokeNtf(post(101, name));
    EXPECT_EQ(qmoDlmPulseNtf(101, nullptr, "abd", nullptr, nullptr, 0), E_OK);
    EXPECT_EQ(qmoDlmPulseNtf(101, nullptr, "abc", nullptr, nullptr, 0), E_OK);
    EXPECT_EQ(events, (Events{"F:setup:abc", "F:cleanup:abc", "F:pulse:abc"}));
    qmoDlmRmNtfCb(h);
}

TEST_F(Notify, PulseReachesCurrentRegistrationsThenReleases)
{
    Listener a{"A"}, b{"B"};
    EXPECT_EQ(qmoDlmPulseNtf(102, nullptr, "p0", (void *)"nobody", released, 0), E_OK);
    EXPECT_EQ(events, Events{"release:nobody"}) << "the extra argument is released all the same";
    int ha = add(102, a), hb = add(102, b);
    events.clear();
    EXPECT_EQ(qmoDlmPulseNtf(102, nullptr, "p1", (void *)"e1", released, 0), E_OK);
    EXPECT_EQ(events, (Events{"A:pulse:p1", "B:pulse:p1", "release:e1"}));
    events.clear();
    EXPECT_EQ(qmoDlmRmNtfCb(ha), E_OK);
    EXPECT_EQ(qmoDlmRmNtfCb(hb), E_OK);
    EXPECT_EQ(qmoDlmPulseNtf(102, nullptr, "p2", nullptr, nullptr, 0), E_OK);
    EXPECT_TRUE(events.empty()) << "a pulse is not kept for later registrations";
}

TEST_F(Notify, RegistrationMadeInsideADeliveryIsCaughtUpAfterIt)
{
    Listener c{"C"};
    int hc = -1;
    Listener a{"A", [&](int, int phase, const char *) {
                   // hc doubles as the guard that stops A from registering C a second time.
                   if (phase == QMO_DLM_SETUP && hc == -1)
                       hc = add(103, c);
               }};
    Listener b{"B"};
    int ha = add(103, a), hb = add(103, b);
    int p = post(103, "x");
    // C must hear of the post exactly once, after B, although it was registered while A was still
    // being called. The revocation below then treats it as the newest listener.
    EXPECT_EQ(events, (Events{"A:setup:x", "B:setup:x", "C:setup:x"}));
    events.clear();
    qmoDlmRevokeNtf(p);
    EXPECT_EQ(events, (Events{"C:cleanup:x", "B:cleanup:x", "A:cleanup:x"}));
    for (int h : {ha, hb, hc})
        EXPECT_EQ(qmoDlmRmNtfCb(h), E_OK);
}

TEST_F(Notify, PostMadeInsideADeliveryComesAfterItAndCanBeRevoked)
{
    int inner = -1;
    Listener a{"A", [&](int, int phase, const char *name) {
                   // The test on the name ends the recursion: A is also called for "y", and
                   // without the test it would post again from inside that call.
                   if (phase == QMO_DLM_SETUP && std::string(name) == "x")
                       inner = post(104, "y", "y-extra");
               }};
    Listener b{"B"};
    int ha = add(104, a), hb = add(104, b);
    int p = post(104, "x");
    // B hears of x before anybody hears of y, so the inner post waits for the running delivery to
    // finish. Its handle is nevertheless returned at once, which is what makes the revocation
    // below possible.
    EXPECT_EQ(events, (Events{"A:setup:x", "B:setup:x", "A:setup:y", "B:setup:y"}));
    events.clear();
    ASSERT_NE(inner, -1);
    EXPECT_EQ(qmoDlmRevokeNtf(inner), E_OK);
    EXPECT_EQ(events, (Events{"B:cleanup:y", "A:cleanup:y", "release:y-extra"}));
    qmoDlmRevokeNtf(p);
    qmoDlmRmNtfCb(ha);
    qmoDlmRmNtfCb(hb);
}

TEST_F(Notify, RegistrationRemovedInsideADeliveryIsNotCalledAgain)
{
    int hb = -1;
    QmoErrorT removed = -1;
    // The lambda reads hb by reference, because B is registered only after A is built. Once
    // removed holds a status other than -1, later set-up calls do not try again.
    Listener a{"A", [&](int, int phase, const char *) {
                   if (phase == QMO_DLM_SETUP && removed == -1)
                       removed = qmoDlmRmNtfCb(hb);
               }};
    Listener b{"B"};
    int ha = add(105, a);
    hb = add(105, b);
    int p = post(105, "x");
    EXPECT_EQ(removed, E_OK);
    // B was removed before its turn in the running delivery, so it hears neither this set-up nor
    // the clean-up that follows.
    EXPECT_EQ(events, Events{"A:setup:x"});
    EXPECT_EQ(qmoDlmRmNtfCb(hb), E_NOT_FOUND);
    events.clear();
    qmoDlmRevokeNtf(p);
    qmoDlmRevokeNtf(post(105, "z"));
    EXPECT_EQ(events, (Events{"A:cleanup:x", "A:setup:z", "A:cleanup:z"}));
    qmoDlmRmNtfCb(ha);
}

TEST_F(Notify, RevocationInsideADeliveryComesAfterIt)
{
    int p = -1;
    Listener a{"A", [&](int, int phase, const char *) {
                   if (phase == QMO_DLM_PULSE) {
                       // The revocation reports success at once, but its clean-up calls are held
                       // back until B has had the pulse too. By the time the pulse call returns,
                       // the post is gone and its extra argument released.
                       EXPECT_EQ(qmoDlmRevokeNtf(p), E_OK);
                   }
               }};
    Listener b{"B"};
    int ha = add(106, a), hb = add(106, b);
    p = post(106, "x", "x-extra");
    EXPECT_EQ(qmoDlmPulseNtf(106, nullptr, "p", nullptr, nullptr, 0), E_OK);
    EXPECT_EQ(events, (Events{"A:setup:x", "B:setup:x", "A:pulse:p", "B:pulse:p", "B:cleanup:x", "A:cleanup:x",
                              "release:x-extra"}));
    EXPECT_EQ(qmoDlmRevokeNtf(p), E_NOT_FOUND);
    qmoDlmRmNtfCb(ha);
    qmoDlmRmNtfCb(hb);
}

TEST_F(Notify, ExceptionsFromCallbacksAreDropped)
{
    Listener a{"A", [](int, int, const char *) { throw std::runtime_error("listener failed"); }};
    Listener b{"B"};
    int ha = add(107, a), hb = add(107, b);
    qmoDlmRevokeNtf(post(107, "x"));
    // A throws in both phases, yet B is still called after it, and A still gets its clean-up
    // although its set-up failed.
    EXPECT_EQ(events, (Events{"A:setup:x", "B:setup:x", "B:cleanup:x", "A:cleanup:x"}));
    qmoDlmRmNtfCb(ha);
    qmoDlmRmNtfCb(hb);
}

TEST_F(Notify, BadArgumentsAndUnknownHandles)
{
    Listener l{"L"};
    struct Case {
        int code;
        qmoDlmNtfCallback cb;
    } cases[] = {{0, listen}, {16383, listen}, {-1, listen}, {20000, listen}, {5, nullptr}};
    // The accepted codes are 1 to 16382, so 0, 16383, -1 and 20000 are refused. The last case has
    // a good code and only lacks a callback, which posts and pulses do not take, so they are
    // skipped for it.
    for (const Case &c : cases) {
        QmoErrorT st = -1;
        EXPECT_EQ(qmoDlmAddNtfCb(c.code, nullptr, c.cb, &l, nullptr, 0, &st), -1) << c.code;
        EXPECT_EQ(st, E_INVALID_ARG) << c.code;
        if (c.cb) {
            st = -1;
            EXPECT_EQ(qmoDlmPostNtf(c.code, nullptr, "x", nullptr, nullptr, 0, &st), -1);
            EXPECT_EQ(st, E_INVALID_ARG);
            EXPECT_EQ(qmoDlmPulseNtf(c.code, nullptr, "x", nullptr, nullptr, 0), E_INVALID_ARG);
        }
    }
    EXPECT_EQ(qmoDlmAddNtfCb(16382, nullptr, listen, &l, nullptr, 0, nullptr) & 0x3FFF, 16382) << "null status";
    // 0 and 0x4000 carry code 0, while 16383 and -1 carry code 16383, both out of range.
    // 0xFFFFC001 carries the good code 1 but has bits set above the low 16.
    for (int h : {0, 0x4000, 16383, -1, (int)0xFFFFC001u}) {
        EXPECT_EQ(qmoDlmRmNtfCb(h), E_INVALID_ARG) << std::hex << h;
        EXPECT_EQ(qmoDlmRevokeNtf(h), E_INVALID_ARG) << std::hex << h;
    }
    // A well-formed handle that was not given out is a different failure: its code 999 is in
    // range, so the answer is not found rather than invalid.
    EXPECT_EQ(qmoDlmRmNtfCb(0x8000 | 0x4000 | 999), E_NOT_FOUND);
    EXPECT_EQ(qmoDlmRevokeNtf(0x8000 | 0x4000 | 999), E_NOT_FOUND);
    QmoErrorT st = -1;
    // The address of st serves here merely as a non-null data argument, so that the name is the
    // only thing wrong.
    EXPECT_EQ(qmoDlmNotifyOnSetup(nullptr, &st, nullptr, nullptr, &st), -1);
    EXPECT_EQ(st, E_INVALID_ARG);
    EXPECT_EQ(qmoDlmNotifyOnSetup("", &st, nullptr, nullptr, &st), -1);
    EXPECT_EQ(qmoDlmNotifyOnSetup("lib", nullptr, nullptr, nullptr, &st), -1);
    EXPECT_EQ(st, E_INVALID_ARG);
}

// Uses no fixture, so the core is not set up here. The arguments are otherwise good, with 0xC005
// being 0x8000 + 0x4000 + code 5, which leaves the absent core as the only cause of the errors.
TEST(NotifyBare, NothingBeforeTheCoreIsSetUp)
{
    Listener l{"L"};
    QmoErrorT st = -1;
    EXPECT_EQ(qmoDlmAddNtfCb(5, nullptr, listen, &l, nullptr, 0, &st), -1);
    EXPECT_EQ(st, E_INTERNAL_ERROR);
    st = -1;
    EXPECT_EQ(qmoDlmPostNtf(5, nullptr, "x", nullptr, nullptr, 0, &st), -1);
    EXPECT_EQ(st, E_INTERNAL_ERROR);
    EXPECT_EQ(qmoDlmPulseNtf(5, nullptr, "x", nullptr, nullptr, 0), E_INTERNAL_ERROR);
    EXPECT_EQ(qmoDlmRmNtfCb(0xC005), E_INTERNAL_ERROR);
    EXPECT_EQ(qmoDlmRevokeNtf(0xC005), E_INTERNAL_ERROR);
}

/* ---- one-shot registrations ---- */

struct Shot {
    // Separate counters show that the callback and the release of its user argument run once each.
    int calls = 0, releases = 0;
    std::string name;
    void *data = nullptr, *extra = nullptr;
};

void shotFn(const char *name, void *data, void *extra, void *user)
{
    Shot *s = (Shot *)user;
    s->calls++;
    // The name is copied into a std::string, so this callback needs a name that is not null.
    s->name = name;
    s->data = data;
    s->extra = extra;
    events.push_back("shot:" + s->name);
}

void shotRelease(void *user)
{
    ((Shot *)user)->releases++;
    events.push_back("shot-release");
}

TEST_F(Notify, OneShotBeforeThePostRunsOnce)
{
    Shot s;
    QmoErrorT st = -1;
    int h = qmoDlmAddSetupNtfCb("mylib", shotFn, &s, shotRelease, &st);
    EXPECT_NE(h, -1);
    EXPECT_EQ(st, E_OK);
    EXPECT_EQ(s.calls, 0);
    int data1 = 1, data2 = 2;
    int p1 = qmoDlmNotifyOnSetup("otherlib", &data1, nullptr, nullptr, nullptr);
    EXPECT_EQ(s.calls, 0) << "another library's set-up";
    int p2 = qmoDlmNotifyOnSetup("mylib", &data1, (void *)"x1", nullptr, nullptr);
    // The registration was used up by the post before, so this one finds nobody and s keeps the
    // address of data1.
    int p3 = qmoDlmNotifyOnSetup("mylib", &data2, nullptr, nullptr, nullptr);
    EXPECT_EQ(s.calls, 1);
    EXPECT_EQ(s.releases, 1);
    EXPECT_EQ(events, (Events{"shot:mylib", "shot-release"}));
    EXPECT_EQ(s.data, &data1);
    EXPECT_STREQ((const char *)s.extra, "x1");
    EXPECT_EQ(qmoDlmRmNtfCb(h), E_NOT_FOUND) << "it removed itself";
    for (int p : {p1, p2, p3})
        EXPECT_EQ(qmoDlmRevokeNtf(p), E_OK);
    EXPECT_EQ(s.calls, 1);
}

TEST_F(Notify, OneShotAfterSeveralPostsRunsOnceAtRegistration)
{
    int d = 0;
    int p1 = qmoDlmNotifyOnSetup("mylib", &d, nullptr, nullptr, nullptr);
    int p2 = qmoDlmNotifyOnSetup("mylib", &d, nullptr, nullptr, nullptr);
    Shot s;
    // Two posts are already waiting, but the registration fires for just one of them. The handle
    // returned is not -1, yet it no longer names anything, as the removal below shows.
    int h = qmoDlmAddSetupNtfCb("mylib", shotFn, &s, nullptr, nullptr);
    EXPECT_NE(h, -1);
    EXPECT_EQ(s.calls, 1);
    EXPECT_EQ(qmoDlmRmNtfCb(h), E_NOT_FOUND);
    qmoDlmRevokeNtf(p1);
    qmoDlmRevokeNtf(p2);
    EXPECT_EQ(s.calls, 1);
}

TEST_F(Notify, OneShotCleanupRunsAtTheRevocationOnly)
{
    int d = 0;
    int p = qmoDlmNotifyOnSetup("mylib", &d, nullptr, nullptr, nullptr);
    Shot s;
    int h = qmoDlmAddCleanupNtfCb("mylib", shotFn, &s, shotRelease, nullptr);
    EXPECT_NE(h, -1);
    // A kept post does not trigger a clean-up registration; only its revocation does. The second
    // post and revocation further down find the registration already used up.
    EXPECT_EQ(s.calls, 0);
    qmoDlmRevokeNtf(p);
    EXPECT_EQ(s.calls, 1);
    EXPECT_EQ(s.releases, 1);
    qmoDlmRevokeNtf(qmoDlmNotifyOnSetup("mylib", &d, nullptr, nullptr, nullptr));
    EXPECT_EQ(s.calls, 1);
}

TEST_F(Notify, OneShotsForRtlcore)
{
    Shot setup, cleanup;
    EXPECT_NE(qmoDlmAddSetupNtfCb("rtlcore", shotFn, &setup, nullptr, nullptr), -1);
    EXPECT_EQ(setup.calls, 1) << "posted at set-up, so called at once";
    EXPECT_EQ(setup.data, qmoLibCtx::GetCurrent());
    EXPECT_EQ(setup.extra, qmoDispatchCoreInfo());
    EXPECT_NE(qmoDlmAddCleanupNtfCb("rtlcore", shotFn, &cleanup, nullptr, nullptr), -1);
    EXPECT_EQ(cleanup.calls, 0);
    // The fixture holds one set-up and this adds a second, so the first clean-up leaves 1 and must
    // not revoke anything. Only the step from 1 to 0 fires the clean-up registration.
    ASSERT_EQ(qmoRtlCoreSetup(), E_OK);
    EXPECT_EQ(qmoRtlCoreCleanup(), 1);
    EXPECT_EQ(cleanup.calls, 0);
    EXPECT_EQ(qmoRtlCoreCleanup(), 0);
    EXPECT_EQ(cleanup.calls, 1) << "the last clean-up revokes rtlcore";
    EXPECT_EQ(cleanup.data, setup.data);
    ASSERT_EQ(qmoRtlCoreSetup(), E_OK); /* for TearDown */
    // The new set-up posts rtlcore again, but the set-up registration fired earlier and is not
    // called twice.
    EXPECT_EQ(setup.calls, 1);
}

TEST_F(Notify, OneShotBadArguments)
{
    Shot s;
    struct Case {
        const char *name;
        qmoDlmLibFn fn;
    } cases[] = {{nullptr, shotFn}, {"", shotFn}, {"lib", nullptr}};
    // The name is missing, then empty, then good with no function; both kinds of registration must
    // refuse each of these in the same way.
    for (const Case &c : cases) {
        QmoErrorT st = -1;
        EXPECT_EQ(qmoDlmAddSetupNtfCb(c.name, c.fn, &s, nullptr, &st), -1);
        EXPECT_EQ(st, E_INVALID_ARG);
        st = -1;
        EXPECT_EQ(qmoDlmAddCleanupNtfCb(c.name, c.fn, &s, nullptr, &st), -1);
        EXPECT_EQ(st, E_INVALID_ARG);
    }
}

/* ---- two library contexts ---- */

TEST_F(Notify, LocalAndCrossCopyDeliveryBetweenTwoContexts)
{
    qmoRtlCopy other;
    ASSERT_EQ(qmoRtlCopySetup(&other), E_OK);
    Listener mineLocal{"mine-local"}, mineCross{"mine-cross"}, otherLocal{"other-local"}, otherCross{"other-cross"};
    // The initialisers run from left to right, so the four registrations are made in this order,
    // and the expected lists below follow it.
    int h[] = {
        add(300, mineLocal, nullptr, 0),
        add(300, mineCross, nullptr, 1),
        qmoDlmAddNtfCbIn(&other, 300, nullptr, listen, &otherLocal, 0, nullptr),
        qmoDlmAddNtfCbIn(&other, 300, nullptr, listen, &otherCross, 1, nullptr),
    };

    qmoDlmRevokeNtf(post(300, "local", nullptr, 0));
    EXPECT_EQ(events, (Events{"mine-local:setup:local", "mine-cross:setup:local", "mine-cross:cleanup:local",
                              "mine-local:cleanup:local"}));
    events.clear();
    qmoDlmRevokeNtf(post(300, "cross", nullptr, 1));
    // A cross post reaches both listeners of the posting context but only the cross listener of
    // the other one, so both sides have to opt in.
    EXPECT_EQ(events, (Events{"mine-local:setup:cross", "mine-cross:setup:cross", "other-cross:setup:cross",
                              "other-cross:cleanup:cross", "mine-cross:cleanup:cross", "mine-local:cleanup:cross"}));
    events.clear();
    int p = qmoDlmPostNtfIn(&other, 300, nullptr, "theirs", nullptr, nullptr, 1, nullptr);
    // From the other side mine-local drops out instead. The remaining listeners are called in
    // order of registration, not with the poster's own listeners first.
    EXPECT_EQ(events, (Events{"mine-cross:setup:theirs", "other-local:setup:theirs", "other-cross:setup:theirs"}));
    EXPECT_EQ(qmoDlmRevokeNtfIn(&other, p), E_OK);
    events.clear();
    EXPECT_EQ(qmoDlmPulseNtfIn(&other, 300, nullptr, "pulse", nullptr, nullptr, 0), E_OK);
    EXPECT_EQ(events, (Events{"other-local:pulse:pulse", "other-cross:pulse:pulse"}));

    // Handles 0 and 1 belong to this copy and 2 and 3 to the other, and each must be removed
    // through the copy that made it.
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(qmoDlmRmNtfCbIn(i < 2 ? qmoRtlThisCopy() : &other, h[i]), E_OK);
    EXPECT_EQ(qmoRtlCopyCleanup(&other), 0);
}

TEST_F(Notify, AnotherCopysRtlcoreReachesOnlyItsOwnListeners)
{
    Shot mine;
    int h = qmoDlmAddCleanupNtfCb("rtlcore", shotFn, &mine, nullptr, nullptr);
    EXPECT_NE(h, -1);
    qmoRtlCopy other;
    ASSERT_EQ(qmoRtlCopySetup(&other), E_OK);
    Shot theirs;
    EXPECT_NE(qmoDlmAddLibNtfCbIn(&other, QMO_DLM_SETUP, "rtlcore", shotFn, &theirs, nullptr, nullptr), -1);
    EXPECT_EQ(theirs.calls, 1);
    // Setting up the second copy posted rtlcore for its own context, so the late registration
    // fires at once with that context as its data.
    EXPECT_EQ(theirs.data, other.ctx);
    EXPECT_EQ(qmoRtlCopyCleanup(&other), 0);
    EXPECT_EQ(mine.calls, 0) << "their clean-up is not ours";
    // The registration is still there to be removed, which confirms that the other copy's clean-up
    // did not use it up.
    EXPECT_EQ(qmoDlmRmNtfCb(h), E_OK);
}

} // namespace
