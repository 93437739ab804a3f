/*
** The interceptors: a run that reads files, asks the clock and talks over
** a loopback socket is recorded in one child and replayed in another with
** the files changed and no server; with the sandbox off every interceptor
** is its plain call and traces nothing.
*/
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "basictk/rtlcore/srcwrappers/qmodispatch.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "basictk/sandbox/qmosbinternal.h"
#include "tests/basictk/sandbox/sbrunchild.h"

using namespace sbtest;

namespace {

/* The child's "gai localhost 0" and "ghbn localhost" lines, from glibc. */
std::string glibcLines()
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    int rc = getaddrinfo("localhost", "80", &hints, &list);
    std::string line = addressListLine(rc, list);
    if (list)
        freeaddrinfo(list);
    return line + "\n" + hostLine(gethostbyname("localhost")) + "\n";
}

/* The names in a folder, sorted. */
std::vector<std::string> listing(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (const dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

/* Every saved version below the recording's files folder, as
** "<folder id>/<file id>/<version>". */
std::vector<std::string> savedVersions(const std::string &files)
{
    std::vector<std::string> out;
    for (const std::string &folder : listing(files))
        for (const std::string &file : listing(files + "/" + folder))
            for (const std::string &v : listing(files + "/" + folder + "/" + file))
                out.push_back(folder + "/" + file + "/" + v);
    return out;
}

} // namespace

TEST(SandboxFiles, ReplayReadsTheRecordedContentAndTime)
{
    VyrTestDir d;
    VyrTestDir::write(d / "in.txt", "recorded content");
    std::string big(5000, 'b');
    VyrTestDir::write(d / "big", big);
    VyrTestDir::write(d / "small", "s");
    std::string in = d / "in.txt";
    std::string script = "open " + in + " 0;time;fread " + in + ";getcwd0;open " + d / "big" + " 0;open " + d / "big" +
                         " 0;open " + d / "small" + " 0;open " + d / "small" + " 0";
    ChildResult rec = record(d, script);
    ASSERT_EQ(rec.lines.size(), 9u) << rec.out;
    EXPECT_EQ(rec.lines[0], "open ok [recorded content] stat 0 size 16 close 0");
    EXPECT_EQ(rec.lines[3], "getcwd " + d.path());
    EXPECT_NE(rec.err.find(": open(" + in + ", 0)\n"), std::string::npos) << rec.err;
    EXPECT_NE(rec.err.find(": getcwd(512)\n"), std::string::npos) << rec.err;

    /* A file above 4095 bytes read twice unchanged is kept once; a smaller
    ** one at every read. */
    std::vector<std::string> saved = savedVersions(d / "rec/files/qtop");
    int bigCopies = 0, smallCopies = 0, inCopies = 0;
    for (const std::string &v : saved) {
        std::string content = VyrTestDir::read(d / "rec/files/qtop/" + v);
        bigCopies += content == big;
        smallCopies += content == "s";
        inCopies += content == "recorded content";
    }
    EXPECT_EQ(bigCopies, 1);
    EXPECT_EQ(smallCopies, 2);
    EXPECT_EQ(inCopies, 2); /* read by open and by fopen */

    /* The files change or go: the replay still reads what was recorded,
    ** and the clock gives the recorded time. */
    VyrTestDir::write(d / "in.txt", "changed");
    unlink((d / "big").c_str());
    unlink((d / "small").c_str());
    sleep(1);
    ChildResult again = replay(d, script);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(join(again.lines), join(rec.lines));
    /* The replay was recorded in its turn. */
    copyTree(d / "again", d / "again2");
    ChildResult third = replay(d, script, "again2");
    ASSERT_EQ(third.status, 0) << third.err;
    EXPECT_EQ(join(third.lines), join(rec.lines));

    /* Other open flags than recorded stop the process. */
    ChildResult other = replay(d, "open " + in + " 2");
    EXPECT_EQ(other.status, 134) << other.out;
}

TEST(SandboxFiles, RewrittenFileReplaysBothContents)
{
    VyrTestDir d;
    std::string f = d / "f";
    VyrTestDir::write(f, "old");
    std::string script = "fread " + f + ";fwrite " + f + " new;fread " + f;
    ChildResult rec = record(d, script);
    ASSERT_EQ(join(rec.lines), "fread ok [old] close 0\nfwrite ok close 0\nfread ok [new] close 0\ndone\n");
    unlink(f.c_str());
    ChildResult again = replay(d, script);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(join(again.lines), join(rec.lines));
    EXPECT_FALSE(VyrTestDir::exists(f)); /* the replay wrote into its work folder */
}

TEST(SandboxSockets, EchoReplaysWithoutServer)
{
    int server = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(server, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(server, (sockaddr *)&a, sizeof a), 0);
    socklen_t len = sizeof a;
    ASSERT_EQ(getsockname(server, (sockaddr *)&a, &len), 0);
    ASSERT_EQ(listen(server, 1), 0);
    std::thread echo([server] {
        int c = accept(server, nullptr, nullptr);
        char buf[64];
        ssize_t n = read(c, buf, sizeof buf);
        if (n > 0)
            (void)!write(c, buf, (size_t)n);
        close(c);
    });
    VyrTestDir d;
    std::string script = "echo " + std::to_string(ntohs(a.sin_port)) + " ping-pong;sockets 3";
    ChildResult rec = record(d, script);
    echo.join();
    close(server);
    ASSERT_EQ(rec.lines.size(), 3u) << rec.out;
    EXPECT_NE(rec.lines[0].find(" connect 0 sent 9 [ping-pong] close 0"), std::string::npos) << rec.lines[0];
    EXPECT_EQ(VyrTestDir::read(d / "rec/streams/qtop/0000"), "ping-pong");
    /* Datagram sockets get their data file at once. */
    EXPECT_TRUE(VyrTestDir::exists(d / "rec/streams/qtop/0001"));

    /* No server now: the same bytes, with replay socket values. */
    ChildResult again = replay(d, script);
    ASSERT_EQ(again.status, 0) << again.err;
    ASSERT_EQ(again.lines.size(), 3u) << again.out;
    EXPECT_EQ(again.lines[0], "echo socket 12345678 connect 0 sent 9 [ping-pong] close 0");
    EXPECT_EQ(again.lines[1], "sockets 1234567c 12345680 12345684");
    EXPECT_NE(again.err.find(": recv(0, 64)\n"), std::string::npos) << again.err;
}

TEST(SandboxSockets, LoopbackSessionAndNamesReplayWithoutNetwork)
{
    VyrTestDir d;
    const std::string script = "net;gai localhost 0;ghbn localhost";
    ChildResult rec = record(d, script);
    ASSERT_EQ(rec.lines.size(), 4u) << rec.out << rec.err;
    const std::string &net = rec.lines[0];
    EXPECT_EQ(net.rfind("net bind 0 listen 0 connect 0 accept ok peer 16:02", 0), 0u) << net;
    EXPECT_NE(net.find(" sent 5 select 1 isset 1 recv 5 [hello] peername 0 16:02"), std::string::npos) << net;
    EXPECT_NE(net.find(" close 000"), std::string::npos) << net;
    /* What the recording was given is what glibc gives. */
    EXPECT_EQ(rec.lines[1] + "\n" + rec.lines[2] + "\n", glibcLines());
    /* The accepted socket's bytes are its data file; the listening and the
    ** client socket have none. */
    EXPECT_EQ(VyrTestDir::read(d / "rec/streams/qtop/0002"), "hello");
    EXPECT_FALSE(VyrTestDir::exists(d / "rec/streams/qtop/0000"));
    for (const char *trace : {": accept(0)\n", ": select(0)\n", ": FD_ISSET(2)\n", ": getaddrinfo()\n",
                              ": gethostbyname(localhost)\n", ": getpeername(1)\n"})
        EXPECT_NE(rec.err.find(trace), std::string::npos) << trace;

    /* No socket is made, no name resolved: the recorded results, the peer's
    ** ephemeral port among them. The node of getaddrinfo is not compared:
    ** one that cannot resolve gets the recorded list. */
    ChildResult again = replay(d, "net;gai not.a.host.invalid 1;ghbn localhost");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(join(again.lines), join(rec.lines));
    ChildResult only = replayOnly(d, script);
    ASSERT_EQ(only.status, 0) << only.err;
    EXPECT_EQ(join(only.lines), join(rec.lines));
}

TEST(SandboxSockets, HostileRecordingsStop)
{
    VyrTestDir d;
    const std::string script = "net;gai localhost 0;ghbn localhost";
    ChildResult rec = record(d, script);
    ASSERT_EQ(rec.status, 0) << rec.err;
    /* Items at their offsets: getaddrinfo: result, flag, count, then the
    ** entry's five ints (the address length last), the name flag, the
    ** address flag and length; gethostbyname: the name, the flag, the
    ** official name, type, length; accept: listening id, length in and after
    ** (flag and int each), the address's flag and length; recv: id, length,
    ** result. */
    struct Case {
        const char *what, *name;
        int nth, at;
        int32_t value;
    } cases[] = {
        {"entry count", "getaddrinfo", 0, 5, 0x7fffffff},
        {"address length past the storage", "getaddrinfo", 0, 25, 200},
        {"address length below its bytes", "getaddrinfo", 0, 25, 8},
        {"negative address length", "getaddrinfo", 0, 25, -1},
        {"address bytes past the storage", "getaddrinfo", 0, 31, 1000},
        {"host address length", "gethostbyname", 0, 31, 100000},
        {"accepted address past the buffer", "accept", 0, 15, 1000},
        {"negative length after accept", "accept", 0, 10, -1},
        {"received more than asked", "recv", 0, 8, 64},
        {"received more than the data file holds", "recv", 0, 8, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testCommandOutput("rm -rf '" + d / "bad" + "'");
        copyTree(d / "rec", d / "bad");
        ASSERT_EQ(patchItem(actorBase(d / "bad"), c.name, c.nth, c.at, c.value), "patched");
        ChildResult r = replay(d, script, "bad", 20);
        EXPECT_EQ(r.status, 134) << r.out << r.err;
    }
}

TEST(SandboxCalls, EnvironmentStaysLiveAndTheAccessCheckReplays)
{
    VyrTestDir d;
    std::string f = d / "checked";
    VyrTestDir::write(f, "x");
    const std::string script = "wenv VYR_SBX_TEST_WENV;ntfs " + f + " 1180950";
    ChildResult rec = record(d, script, {"VYR_SBX_TEST_WENV=recorded \xc3\xa9"});
    ASSERT_EQ(join(rec.lines), "wenv recorded \xc3\xa9 put 0 in run\nntfs 1\ndone\n");
    EXPECT_NE(rec.err.find(": CheckNTFSAccess(" + f + ", 1180950)\n"), std::string::npos) << rec.err;
    /* Neither the reads nor the writes of the environment are events. */
    std::string names = recordNames(actorBase(d / "rec"));
    EXPECT_EQ(names.find("env"), std::string::npos) << names;
    EXPECT_NE(names.find("CheckNTFSAccess"), std::string::npos) << names;

    /* The file is gone and the variable changed: the check answers what it
    ** answered, the environment what it holds now. */
    unlink(f.c_str());
    ChildResult again = replay(d, script, "rec", 60, {"VYR_SBX_TEST_WENV=replayed"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(join(again.lines), "wenv replayed put 0 in run\nntfs 1\ndone\n");
    /* Another path than the recorded one stops the replay. */
    EXPECT_EQ(replay(d, "wenv VYR_SBX_TEST_WENV;ntfs " + f + "2 1180950").status, 134);
}

TEST(SandboxOff, InterceptorsAreTheirPlainCalls)
{
    /* A child with the sandbox off traces nothing. */
    VyrTestDir d;
    VyrTestDir::write(d / "x", "plain");
    ChildResult off = runChild(d.path(), {"QMO_INSTANCE_NAME=qtop"}, "mode;open " + d / "x" + " 0;getcwd0");
    ASSERT_EQ(off.status, 0) << off.err;
    EXPECT_EQ(join(off.lines), "mode 0\nopen ok [plain] stat 0 size 5 close 0\ngetcwd " + d.path() + "\ndone\n");
    EXPECT_EQ(off.err, "");

    /* Here the sandbox is off too: each interceptor answers as its twin. */
    qmoDispatchOps ops;
    sbiInstallOps(&ops);
    testing::internal::CaptureStderr();
    int fd = ops.qmo_open((d / "x").c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(ops.qmo_close(fd), 0);
    errno = 0;
    EXPECT_EQ(ops.qmo_access((d / "missing").c_str(), 0), qmo_access_nsb((d / "missing").c_str(), 0));
    EXPECT_EQ(errno, ENOENT);
    qmo_stat64_t a{}, b{};
    EXPECT_EQ(ops.qmo_stat64((d / "x").c_str(), &a), qmo_stat64_nsb((d / "x").c_str(), &b));
    EXPECT_EQ(memcmp(&a, &b, sizeof a), 0);
    char *cwd = ops.qmo_getcwd(nullptr, 512);
    char *plain = qmo_getcwd_nsb(nullptr, 512);
    ASSERT_NE(plain, nullptr);
    EXPECT_STREQ(cwd, plain);
    free(cwd);
    free(plain);
    int64_t t = ops.qmo_time(nullptr);
    EXPECT_LE(t - qmo_time_nsb(nullptr), 0);
    SOCKET s = ops.qmo_socket(AF_INET, SOCK_DGRAM, 0);
    EXPECT_NE(s, INVALID_SOCKET);
    EXPECT_EQ(ops.qmo_closesocket(s), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(SandboxInstall, EveryInterceptableSlotIsFilled)
{
    /* The record is its fields in table order, each one function pointer. */
    qmoDispatchOps ops;
    ASSERT_EQ(sizeof ops, (size_t)qmoDispatchOpsFieldCount * sizeof(void (*)()));
    sbiInstallOps(&ops);
    std::vector<std::string> empty;
    int filled = 0;
    for (int i = 0; i < qmoDispatchOpsFieldCount; i++) {
        void (*fn)() = nullptr;
        memcpy(&fn, (const char *)&ops + i * sizeof fn, sizeof fn);
        bool read = qmoDispatchOpsFields[i].reader == OPS_ICPT || qmoDispatchOpsFields[i].reader == OPS_BOTH;
        if (read && !fn)
            empty.push_back(qmoDispatchOpsFields[i].name);
        filled += fn != nullptr;
    }
    /* The wrapped calls no interceptor takes keep their defaults: the narrow
    ** environment, and Win32 calls that touch nothing outside the process. */
    EXPECT_EQ(empty, (std::vector<std::string>{"qmo_getenv", "qmo_putenv", "win32ExpandEnvironmentStringsA",
                                               "win32ExpandEnvironmentStringsW", "win32GetFullPathNameA",
                                               "win32GetFullPathNameW", "win32GetVolumeInformationW"}));
    EXPECT_EQ(filled, 190);

    /* The wide environment calls are their twins, also with the sandbox off. */
    ASSERT_EQ(ops.qmo_wputenv(u"VYR_SBX_WIDE=\u00e9t\u00e9"), 0);
    const char16_t *v = ops.qmo_wgetenv(u"VYR_SBX_WIDE");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(std::u16string(v), u"\u00e9t\u00e9");
    EXPECT_STREQ(getenv("VYR_SBX_WIDE"), "\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(ops.qmo_wputenv(u"VYR_SBX_WIDE="), 0);
    EXPECT_EQ(ops.qmo_wgetenv(u"VYR_SBX_WIDE"), nullptr);
}

TEST(SandboxMutex, AcquisitionsKeepTheirRecordedOrder)
{
    VyrTestDir d;
    ChildResult rec = record(d, "mutexorder 0;trylock");
    ASSERT_EQ(join(rec.lines), "order BA\ntrylock 0 1\ndone\n");
    /* A asks first now; it still comes second. The replayed failed try
    ** fails although the lock is free by then. */
    ChildResult again = replay(d, "mutexorder 300;trylock");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(join(again.lines), join(rec.lines));
    EXPECT_TRUE(VyrTestDir::exists(d / "rec/actors/qtop/A.qtop.events"));
}

TEST(SandboxWin32, FileRegistryAndClockReplay)
{
    VyrTestDir d;
    std::string f = d / "w.txt";
    VyrTestDir::write(f, "win32 bytes");
    std::string script = "w32read " + f + ";time";
    ChildResult rec = record(d, script);
    ASSERT_EQ(rec.lines.size(), 4u) << rec.out << rec.err;
    EXPECT_EQ(rec.lines[0].rfind("w32read 1 [win32 bytes] close 1 key 0 opened 0 cwd " +
                                     std::to_string(d.path().size() + 1) + " xx time ",
                                 0),
              0u)
        << rec.lines[0];
    EXPECT_NE(rec.err.find(": CreateFileA(" + f + ")\n"), std::string::npos) << rec.err;
    EXPECT_NE(rec.err.find(": Close{File}Handle()\n"), std::string::npos) << rec.err;
    unlink(f.c_str());
    sleep(1);
    /* The file is gone: its recorded content is read, the key is the
    ** replay handle, the clock the recorded one. */
    ChildResult again = replay(d, script);
    ASSERT_EQ(again.status, 0) << again.err;
    ASSERT_EQ(again.lines.size(), 4u) << again.out;
    EXPECT_EQ(again.lines[0], rec.lines[0]);
    EXPECT_EQ(again.lines[1], "key 12345678");
    EXPECT_EQ(again.lines[2], rec.lines[2]);
    /* Replaying without recording reads the close's event too, so the
    ** events after it stay in step. */
    ChildResult only = replayOnly(d, script);
    ASSERT_EQ(only.status, 0) << only.err;
    EXPECT_EQ(only.lines[0], rec.lines[0]);
    EXPECT_EQ(only.lines[2], rec.lines[2]);
}

TEST(SandboxCalls, FindSpawnTempnamExecAndFailedCalls)
{
    VyrTestDir d;
    mkdir((d / "dir").c_str(), 0700);
    VyrTestDir::write(d / "dir/a", "1");
    VyrTestDir::write(d / "dir/b", "2");
    std::string script = "misc " + d / "dir";
    ChildResult rec = record(d, script);
    ASSERT_EQ(rec.lines.size(), 6u) << rec.out << rec.err;
    EXPECT_EQ(rec.lines[1], "spawn 0");
    EXPECT_EQ(rec.lines[2], "tempnam named");
    EXPECT_EQ(rec.lines[3], "exec -1 errno " + std::to_string(ENOENT));
    EXPECT_NE(rec.err.find(": tempnam((null), ab)\n"), std::string::npos) << rec.err;
    testCommandOutput("rm -rf '" + d / "dir" + "'");
    /* A failed call that had an address buffer recorded it empty; the
    ** replay takes that. The spawn is not run and gives the replay handle. */
    ChildResult again = replay(d, script);
    ASSERT_EQ(again.status, 0) << again.err;
    ASSERT_EQ(again.lines.size(), 6u) << again.out;
    EXPECT_EQ(again.lines[0].substr(0, 14), "find 12345678 ");
    EXPECT_EQ(again.lines[0].substr(14), rec.lines[0].substr(rec.lines[0].find(' ', 5) + 1));
    EXPECT_EQ(again.lines[1], "spawn 305419896");
    EXPECT_EQ(again.lines[2], rec.lines[2]);
    EXPECT_EQ(again.lines[3], rec.lines[3]);
    EXPECT_EQ(again.lines[4], rec.lines[4]);
}
