/*
** Recorded events in child processes: the bytes of ".events" and ".args"
** against Python's struct, their replay, a wrong name, damaged files, the
** order of two threads, asynchronous callbacks, the common event shapes,
** and the sandbox switched off or bypassed.
*/
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/basictk/sandbox/sbrunchild.h"

using namespace sbtest;

namespace {

const std::string kName31 = "abcdefghijklmnopqrstuvwxyz01234";

std::string actorFile(const VyrTestDir &d, const std::string &root, const std::string &ext)
{
    return d / (root + "/actors/qtop/0.qtop" + ext);
}

/* The records of an events file and the items of each, as Python's struct
** reads them. The ids of the thread library's mutexes made while the
** library loads come first ("MutexID"); they are left out, and the ids and
** sequence numbers after them counted from 0. */
const char *const kParse = "import struct,sys\n"
                           "ev=open(sys.argv[1]+'.events','rb').read(); args=open(sys.argv[1]+'.args','rb').read()\n"
                           "at=0; a=0; k=0; head=True\n"
                           "while at<len(ev):\n"
                           "  d,i,s,n=struct.unpack_from('<iiii',ev,at); at+=16\n"
                           "  name=ev[at:at+n].decode(); at+=n\n"
                           "  q,l=struct.unpack_from('<ii',ev,at); at+=8\n"
                           "  if head and name=='MutexID': k+=1; a+=l; continue\n"
                           "  head=False\n"
                           "  print(d,i-k,s,name,q-k,l,args[a:a+l].hex()); a+=l\n"
                           "print('args left',len(args)-a)\n";

} // namespace

TEST(SandboxEvents, BytesAndReplay)
{
    VyrTestDir d;
    const std::string script =
        "ev open i5,sHello,fx,b0102ff;ev " + kName31 + " i-7;ev pending i1 nocommit;" + "ev later s;ev empty -;mode";
    ChildResult r = record(d, script);
    EXPECT_EQ(r.lines.at(0), "mode 1");
    std::string parsed = python(kParse, d / "rec/actors/qtop/0.qtop");
    /* The pending event is written, in id order, by the later commit. */
    EXPECT_EQ(parsed, "0 0 1 open 0 22 05000000050000004865"
                      "6c6c6f7874030000000102ff\n"
                      "0 1 1 " +
                          kName31 +
                          " 1 4 f9ffffff\n"
                          "0 2 1 pending 2 4 01000000\n"
                          "0 3 1 later 3 4 00000000\n"
                          "0 4 1 empty 4 0 \n"
                          "args left 0");

    /* A replay that records again takes its turns from its own commits, so
    ** an event left pending would wait for itself: replay only. */
    r = replayOnly(d, script);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(join(r.lines), "got open: i5 sHello fx bt0102ff\ngot " + kName31 +
                                 ": i-7\ngot pending: i1\ngot later: s\ngot empty:\nmode 2\ndone\n");
    /* Replayed and recorded again: the same records. */
    const std::string committed =
        "ev open i5,sHello,fx,b0102ff;ev " + kName31 + " i-7;ev pending i1;ev later s;ev empty -";
    record(d, committed);
    parsed = python(kParse, d / "rec/actors/qtop/0.qtop");
    r = replay(d, committed);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(python(kParse, d / "again/actors/qtop/0.qtop"), parsed);

    /* Another name at the same depth stops the process. */
    r = replay(d, "ev open i5,sHello,fx,b0102ff;ev other i-7");
    EXPECT_EQ(r.status, 134);
    EXPECT_EQ(r.lines, std::vector<std::string>{"got open: i5 sHello fx bt0102ff"});
}

TEST(SandboxEvents, DamagedFilesStopOrBlock)
{
    VyrTestDir d;
    const std::string script = "ev first i1,sab;ev second -;ev third i3";
    record(d, script);
    const std::string events = VyrTestDir::read(actorFile(d, "rec", ".events"));
    const std::string args = VyrTestDir::read(actorFile(d, "rec", ".args"));
    struct Damage {
        const char *file;
        std::string bytes;
        bool cut;
    };
    /* The records of the mutexes made while the library loads come first;
    ** they all have one shape, so they are damaged at a sample of places
    ** and the script's own records at every place. */
    size_t eventsHead = 0, argsHead = 0;
    for (size_t at = 0; at + 16 <= events.size();) {
        int32_t n = 0, length = 0;
        memcpy(&n, events.data() + at + 12, 4);
        if (n < 0 || at + 24 + (size_t)n > events.size() || events.compare(at + 16, (size_t)n, "MutexID") != 0)
            break;
        memcpy(&length, events.data() + at + 20 + n, 4);
        at += 24 + (size_t)n;
        eventsHead = at;
        argsHead += (size_t)length;
    }
    auto places = [](size_t size, size_t head, size_t step) {
        std::vector<size_t> at;
        for (size_t i = 0; i < size; i += i < head ? 17 : step)
            at.push_back(i);
        return at;
    };
    std::vector<Damage> damages;
    for (size_t cut : places(events.size(), eventsHead, 1))
        damages.push_back({".events", events.substr(0, cut), true});
    for (size_t cut : places(args.size(), argsHead, 1))
        damages.push_back({".args", args.substr(0, cut), true});
    for (size_t at : places(events.size(), eventsHead, 4)) {
        std::string flipped = events;
        flipped[at] = (char)(flipped[at] ^ 0xA5);
        damages.push_back({".events", flipped, false});
    }
    for (size_t at : places(args.size(), argsHead, 2)) {
        std::string flipped = args;
        flipped[at] = (char)(flipped[at] ^ 0xA5);
        damages.push_back({".args", flipped, false});
    }
    for (size_t i = 0; i < damages.size(); i++) {
        SCOPED_TRACE(std::string(damages[i].file) + " case " + std::to_string(i));
        copyTree(d / "rec", d / "bad");
        VyrTestDir::write(actorFile(d, "bad", damages[i].file), damages[i].bytes);
        ChildResult r = replay(d, script, "bad", 1);
        /* A file that ends early stops the replay with its line, or blocks
        ** it where the records end; flipped bytes may also replay other
        ** values. Never anything worse (runChild checks the sanitizers). */
        if (damages[i].cut) {
            EXPECT_TRUE(r.status == 134 || r.status == 124) << r.status << r.err;
            if (r.status == 134) {
                EXPECT_NE(r.err.find("Sandbox playback stopped: "), std::string::npos) << r.err;
            }
        } else {
            EXPECT_TRUE(r.status == 134 || r.status == 124 || r.status == 0) << r.status << r.err;
        }
        testCommandOutput("rm -rf '" + d / "bad" + "'");
    }
}

TEST(SandboxAsync, CallbacksReplayAtTheirRecordedPoint)
{
    VyrTestDir d;
    record(d, "ev a i1;async tick;ev b i2");
    /* The replay never fires it: the recording does, between a and b. */
    ChildResult r = replay(d, "reg tick;ev a i1;ev b i2");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(join(r.lines), "got a: i1\ncallback tick\ngot b: i2\ndone\n");
    EXPECT_NE(r.err.find(": start_of_async_cb: tick - ok\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(": end_of_async_cb\n"), std::string::npos) << r.err;
    /* The callback's records carry depth 1. */
    std::string parsed = python(kParse, d / "again/actors/qtop/0.qtop");
    EXPECT_NE(parsed.find("1 1 1 tick 1 8 "), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("1 2 1 end_of_async_cb 2 8 "), std::string::npos) << parsed;

    /* Fired where the recording has none: skipped, traced as cancelled. */
    r = replay(d, "reg tick;async tick;ev a i1;ev b i2");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(": start_of_async_cb: tick - cancelled\n"), std::string::npos) << r.err;
    EXPECT_EQ(join(r.lines), "got a: i1\ncallback tick\ngot b: i2\ndone\n");

    /* Not registered in the replaying process: it stops. */
    r = replay(d, "ev a i1;ev b i2");
    EXPECT_EQ(r.status, 134);
}

TEST(SandboxShapes, ReadersGetWhatWritersKept)
{
    VyrTestDir d;
    const std::string script = "err 5 7;isi hello 3 42;iid 9 0a0b 1;err 0 0;iid 4 - -1;iv 77";
    ChildResult r = record(d, script);
    EXPECT_EQ(r.err.find("writer changed"), std::string::npos);
    r = replay(d, script);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(join(r.lines), "isi 42 errno 5 last 7\niid 1 0a0b errno 5 last 7\niid -1  errno 0 last 0\n"
                             "iv 77 errno 0 last 0\ndone\n");
    /* A differing text, int, length or buffer flag stops the replay. */
    for (const char *bad : {"isi hellO 3 42", "isi hello 4 42", "isi hello 3 42;iid 9 0a 1", "isi hello 3 42;iid 9 - 1",
                            "isi hello 3 42;iid 9 0a0b 1;iid 4 00 -1"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(replay(d, bad).status, 134);
    }
}

TEST(SandboxOff, NoControllerNoFiles)
{
    VyrTestDir d;
    ChildResult r = runChild(d.path(), {"QMO_INSTANCE_NAME=qtop"}, "mode;ctl;ev x i1;lock a;sync b;unlock;pid");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(join(r.lines), "mode 0\nno controller\nev x: no controller\npid " + r.lines.at(3).substr(4) + "\ndone\n");
    EXPECT_EQ(r.err.find(": lock("), std::string::npos); /* no trace either */
    EXPECT_EQ(testCommandOutput("ls -A '" + d.path() + "'"), "");

    r = runChild(d.path(), on(d / "rec"), "bypass+;ctl;bypass-;ctl");
    EXPECT_EQ(join(r.lines), "no controller\ncontroller\ndone\n");
}
