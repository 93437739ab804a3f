/*
** The sandbox in child processes: the decision, the folder trees and their
** printed blocks, the content map across a recording and its playback, the
** bytes of the event files, the replay of events, of their order across
** threads and of asynchronous callbacks, and what damaged recordings do.
** The children run the SandboxChild script (sbchild_test.cpp).
*/
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/basictk/sandbox/sbrunchild.h"

using namespace sbtest;

TEST(SandboxDecision, OneChildPerRow)
{
    struct Row {
        const char *value; /* null: unset */
        const char *instance;
        int mode;
        const char *after;
    } rows[] = {
        {"true", "qtop", 1, "false"}, {"TRUE", "qtop", 1, "false"},     {"tRuE", "qtop", 1, "false"},
        {"yes", "qtop", 0, "yes"},    {nullptr, "qtop", 0, "(unset)"},  {"true", "qtop2", 0, "true"},
        {"TRUE", "qtop2", 0, "TRUE"}, {nullptr, "qtop2", 0, "(unset)"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.value ? row.value : "(unset)") + " / " + row.instance);
        VyrTestDir d;
        std::vector<std::string> env = {std::string("QMO_INSTANCE_NAME=") + row.instance,
                                        "VYR_SBX_OUTPUT_ROOT=" + d / "rec"};
        if (row.value)
            env.push_back(std::string("VYR_SANDBOX=") + row.value);
        ChildResult r = runChild(d.path(), env, "mode;env;ctl");
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(join(r.lines), "mode " + std::to_string(row.mode) + "\nVYR_SANDBOX " + row.after + "\n" +
                                     (row.mode ? "controller\n" : "no controller\n") + "done\n");
        if (row.mode) {
            EXPECT_EQ(r.out.rfind(recordingBlock(d / "rec", true), 0), 0u) << r.out;
            EXPECT_TRUE(VyrTestDir::exists(d / "rec/qtop.env"));
        } else {
            EXPECT_EQ(r.out.find("Sandbox r"), std::string::npos) << r.out;
            EXPECT_FALSE(VyrTestDir::exists(d / "rec")); /* nothing is made while off */
        }
    }
}

TEST(SandboxLayout, RecordingRoots)
{
    VyrTestDir d;
    std::string stampRoot = d / (std::string("sandbox.") + kStamp);
    /* Unset: the current directory's "sandbox.<stamp>", owner-only. */
    ChildResult r = runChild(d.path(), on(""), "mode;pid");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind(recordingBlock(stampRoot, false), 0), 0u) << r.out;
    for (const char *sub : {"", "/actors", "/actors/qtop", "/files/qtop", "/data/qtop", "/streams/qtop"})
        EXPECT_EQ(modeOf(stampRoot + sub), 0700) << sub;
    EXPECT_EQ(VyrTestDir::read(stampRoot + "/qtop.pid"), r.lines.at(1).substr(4)); /* the clean-up wrote it */
    EXPECT_TRUE(VyrTestDir::exists(stampRoot + "/qtop.env_on_exit"));
    EXPECT_EQ(VyrTestDir::read(stampRoot + "/files/qtop/content.map"), "0\n");

    /* Not creatable (below a plain file): the same fallback, the variable still printed. */
    VyrTestDir e;
    VyrTestDir::write(e / "plain", "x");
    r = runChild(e.path(), on(e / "plain/rec"), "mode");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string fallback = e / (std::string("sandbox.") + kStamp);
    EXPECT_NE(r.out.find("    VYR_SBX_OUTPUT_ROOT = " + e / "plain/rec" + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("    root = " + fallback + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.lines.at(0), "mode 1");

    /* A set root with missing parents is made, each folder owner-only. */
    r = runChild(e.path(), on(e / "a/b/rec"), "mode");
    EXPECT_EQ(r.lines.at(0), "mode 1");
    EXPECT_EQ(modeOf(e / "a"), 0700);
    EXPECT_EQ(modeOf(e / "a/b/rec/streams/qtop"), 0700);
}

TEST(SandboxLayout, PlaybackRoots)
{
    VyrTestDir d;
    ChildResult r = runChild(d.path(), on(d / "rec"), "mode");
    ASSERT_EQ(r.status, 0) << r.err;

    /* Input root "" is the current directory; the playback block is exact. */
    VyrTestDir tmp;
    std::vector<std::string> env = on(d / "rec2");
    env.push_back("VYR_SBX_INPUT_ROOT=");
    env.push_back("VYR_SBX_TMPDIR=" + tmp.path());
    r = runChild(d / "rec", env, "mode;pid");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string p = d / "rec";
    std::string block =
        "Sandbox playback is enabled\nEnvironment:\n    VYR_SBX_INPUT_ROOT = \n    VYR_SBX_TMPDIR = " + tmp.path() +
        "\nDirectories:\n    root = " + p + "\n    actors = " + p + "/actors/qtop\n    files = " + p +
        "/files/qtop\n    streams = " + p + "/streams/qtop\n    data = " + p + "/data/qtop\n    temp = " + tmp.path() +
        "/sandbox.";
    EXPECT_EQ(r.out.rfind(block, 0), 0u) << r.out;
    EXPECT_NE(r.out.find(".temp/qtop\n    workspace = "), std::string::npos) << r.out;
    EXPECT_EQ(r.lines.at(0), "mode 3");
    EXPECT_EQ(r.lines.at(1), "pid " + VyrTestDir::read(p + "/qtop.pid")); /* the recorded id */
    EXPECT_NE(r.out.find("Sandbox recording is enabled\n"), std::string::npos);

    /* A temporary folder left by an earlier process of the same id is
    ** replaced, its contents gone. */
    VyrTestDir tmp2;
    std::vector<std::string> env2 = on(d / "rec5");
    env2.push_back("VYR_SBX_INPUT_ROOT=");
    env2.push_back("VYR_SBX_TMPDIR=" + tmp2.path());
    std::string stale = tmp2 / "sandbox.$(printf %04x $$).temp/qtop";
    r = runChild(p, env2, "mode", 60, "mkdir -p \"" + stale + "/old\" && touch \"" + stale + "/old/file\"");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.lines.at(0), "mode 3") << r.out;
    size_t at = r.out.find("    temp = ");
    ASSERT_NE(at, std::string::npos) << r.out;
    std::string temp = r.out.substr(at + 11, r.out.find('\n', at) - at - 11);
    EXPECT_TRUE(VyrTestDir::exists(temp)) << temp;
    EXPECT_FALSE(VyrTestDir::exists(temp + "/old")) << temp;
    EXPECT_EQ(modeOf(temp), 0700);

    /* Without the .pid file: the block, one line why, recording alone. */
    unlink((p + "/qtop.pid").c_str());
    r = runChild(d.path(), on(d / "rec3", p), "mode");
    EXPECT_EQ(r.out.rfind("Sandbox playback is enabled\n", 0), 0u) << r.out;
    EXPECT_NE(r.err.find("Sandbox playback stays off: no process id in " + p + "/qtop.pid"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.lines.at(0), "mode 1");

    /* An input root without its instance folders: no block, no playback. */
    r = runChild(d.path(), on(d / "rec4", tmp.path()), "mode");
    EXPECT_EQ(r.out.find("Sandbox playback"), std::string::npos) << r.out;
    EXPECT_EQ(r.lines.at(0), "mode 1");
}

TEST(SandboxContentMap, WrittenByCleanupReadBySetup)
{
    VyrTestDir d;
    ChildResult r =
        runChild(d.path(), on(d / "rec"), "map f 1,2,3,4 /a/b;map d 5 /a;map ? 0,6 long5000;map f 7 /x;mode");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string map = d / "rec/files/qtop/content.map";
    /* An independent parse of the file. */
    std::string parsed = python("import re,sys\n"
                                "lines=open(sys.argv[1],'rb').read().decode().split('\\n')\n"
                                "assert lines[-1]==''\n"
                                "print('counter',int(lines[0]))\n"
                                "for l in lines[1:-1]:\n"
                                "  m=re.fullmatch(r'([fd?]),(\\d+)((?:,\\d{6})*),(\\d{6})=(.*)',l)\n"
                                "  ids=[int(x) for x in m.group(3).split(',')[1:]]\n"
                                "  assert len(ids)==int(m.group(2))\n"
                                "  print(m.group(1),ids,int(m.group(4)),len(m.group(5)),m.group(5)[:3])\n",
                                map);
    EXPECT_EQ(parsed, "counter 8\n"
                      "d [] 5 2 /a\n"
                      "f [1, 2, 3] 4 4 /a/\n"
                      "? [0] 6 5001 /pp\n"
                      "f [] 7 2 /x");
    r = runChild(d.path(), on(d / "rec2", d / "rec"), "mode;dumpmap");
    ASSERT_EQ(r.status, 0) << r.err;
    /* Read back, an entry starts at its oldest id and queues the rest. */
    EXPECT_EQ(join(r.lines), "mode 3\ncounter 8\nd 5 2 /a\nf 1,2,3,4 4 /a/b\n? 0,6 5001 /" + std::string(39, 'p') +
                                 "\nf 7 2 /x\ndone\n");
}

TEST(SandboxContentMap, DamagedMapsLeavePlaybackOff)
{
    VyrTestDir d;
    ASSERT_EQ(runChild(d.path(), on(d / "rec"), "mode").status, 0);
    struct Case {
        const char *name, *content, *why;
    } cases[] = {
        {"no counter", "f,0,000001=/x\n", "line 1 cannot be read"},
        {"cut line", "3\nf,1,000001,000002=/ok\nf,2,0000", "line 3 cannot be read"},
        {"no end of line", "1\nf,0,000001=/ok", "line 2 cannot be read"},
        {"huge count", "3\nf,1000000000,000001=/x\n", "line 2 cannot be read"},
        {"huge counter", "1000000000\n", "line 1 cannot be read"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VyrTestDir::write(d / "rec/files/qtop/content.map", c.content);
        ChildResult r = runChild(d.path(), on(d / "rec2", d / "rec"), "mode;dumpmap");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.lines.at(0), "mode 1");
        EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
    }
}
