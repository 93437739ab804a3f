/*
** The asynchronous poll under the OS-call sandbox: a recording in which the
** poll ran between two events replays it there, with the events of its
** body, although the replaying process never fires it; one fired where the
** recording has none is skipped. The children run the PollerSandboxChild
** script in processes of their own.
*/
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "basictk/baselib/srccommapi/qmopoller.h"
#include "basictk/sandbox/qmosandbox.h"
#include "tests/basictk/sandbox/sbrunchild.h"

using namespace sbtest;

namespace {

void say(const std::string &line)
{
    printf("> %s\n", line.c_str());
    fflush(stdout);
}

/* What the poll does besides polling: a line and one event of its own. */
void pollHook()
{
    say("poll hook");
    qmoSbSync("in poll");
}

const char kChild[] = "PollerSandboxChild.Script";

} // namespace

/* Commands, separated by ';': "sync <name>" a soft synchronisation point,
** "poll" the asynchronous poll as the hidden window's timer runs it. */
TEST(PollerSandboxChild, Script)
{
    const char *script = getenv("VYR_SBX_TEST_SCRIPT");
    if (!script)
        GTEST_SKIP() << "run by PollerSandbox.AsyncPollReplaysAtItsRecordedPoint";
    qmoCommSetAsyncPollHook(pollHook);
    std::istringstream commands(script);
    std::string command;
    while (std::getline(commands, command, ';')) {
        if (command.rfind("sync ", 0) == 0) {
            qmoSbSync(command.substr(5).c_str());
            say(command.substr(5));
        } else if (command == "poll") {
            qmoCommAsyncPoll();
        }
    }
    qmoCommSetAsyncPollHook(nullptr);
    say("done");
}

TEST(PollerSandbox, AsyncPollReplaysAtItsRecordedPoint)
{
    VyrTestDir d;
    ChildResult rec = runChild(d.path(), on(d / "rec"), "sync a;poll;sync b", 60, "", kChild);
    ASSERT_EQ(rec.status, 0) << rec.err;
    ASSERT_EQ(join(rec.lines), "a\npoll hook\nb\ndone\n");
    EXPECT_NE(rec.err.find(": start_of_async_cb: ipcAsyncPoll - ok\n"), std::string::npos) << rec.err;
    /* The poll's records, its body's among them, carry the callback depth. */
    std::string depths = python("import struct,sys\n"
                                "ev=open(sys.argv[1]+'.events','rb').read(); at=0\n"
                                "while at<len(ev):\n"
                                "  d,n=struct.unpack_from('<i',ev,at)[0],struct.unpack_from('<i',ev,at+12)[0]\n"
                                "  name=ev[at+16:at+16+n].decode(); at+=24+n\n"
                                "  if d: print(name)\n",
                                actorBase(d / "rec"));
    EXPECT_EQ(depths.rfind("ipcAsyncPoll\n", 0), 0u) << depths;
    EXPECT_NE(depths.find("lock_OnRemove\n"), std::string::npos) << depths;
    EXPECT_NE(depths.find("soft_sync\n"), std::string::npos) << depths;
    EXPECT_EQ(depths.substr(depths.size() - 15), "end_of_async_cb") << depths;

    /* Nothing fires the poll now: the replay runs it between a and b. */
    ChildResult again = runChild(d.path(), on(d / "again", d / "rec"), "sync a;sync b", 60, "", kChild);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(join(again.lines), join(rec.lines));
    EXPECT_NE(again.err.find(": start_of_async_cb: ipcAsyncPoll - ok\n"), std::string::npos) << again.err;
    EXPECT_NE(again.err.find(": soft_sync: in poll\n"), std::string::npos) << again.err;
    /* Recorded again, the replay has the poll at the same point. */
    EXPECT_EQ(python("import sys\n"
                     "print(open(sys.argv[1]+'.events','rb').read()==open(sys.argv[1].replace('/again/','/rec/')+"
                     "'.events','rb').read())\n",
                     actorBase(d / "again")),
              "True");

    /* Fired where the recording has none: skipped; the recorded one still
    ** runs at its point. */
    ChildResult early = runChild(d.path(), on(d / "early", d / "rec"), "poll;sync a;sync b", 60, "", kChild);
    ASSERT_EQ(early.status, 0) << early.err;
    EXPECT_EQ(join(early.lines), join(rec.lines));
    EXPECT_NE(early.err.find(": start_of_async_cb: ipcAsyncPoll - cancelled\n"), std::string::npos) << early.err;
}
