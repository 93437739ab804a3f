/*
** The FTP client: listing lines of both forms, replies and commands against
** a scripted server (multi-line replies, PASV and PORT numbers, refused
** arguments, a masked trace), and real sessions against pyftpdlib: log-in,
** directories, listings compared with the files on disk, a retrieval
** byte for byte, and an abort in the middle of a transfer.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <random>
#include <string>

#include "basictk/baselib/srcnet/qmoftp.h"
#include "tests/basictk/baselib/srcnet/qmonet_testutil.h"
#include "tests/support/vyrtestneed.h"

namespace {

// Shared by the client calls in these tests that talk to a server.
const qmoTimeval kTime(10, 0);

// Joins the reply's lines with a bar after each, so one string comparison checks both the text and
// the number of lines: "220-a" and "220 b" become "220-a|220 b|". The inner call is qualified to
// name the global overload for one qmoString, because a plain str is looked up in this namespace
// first.
std::string str(const ftpReply &r)
{
    std::string s;
    for (const qmoString &l : r.lines)
        s += ::str(l) + "|";
    return s;
}

/* A greeting that never ends: continuation lines, or one endless line. */
const char *kEndless = R"PY(
import socket, sys
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(1)
print(s.getsockname()[1], flush=True)
c, _ = s.accept()
chunk = (b"220-more\r\n" * 4096) if sys.argv[1] == "lines" else b"x" * 65536
try:
    while True:
        c.sendall(chunk)
except OSError:
    pass
)PY";

} // namespace

// ParseListLine needs no open connection, so the three clients here have no server behind them.
// Each client remembers the form it recognised: 1 for UNIX lines, 2 for Windows lines.
TEST(FtpListing, UnixAndWindowsLines)
{
    ftpConnection c;
    ftpDirEntry e;
    ASSERT_TRUE(c.ParseListLine("drwxr-x---   2 owner group      4096 Mar  5  2021 my dir", e));
    EXPECT_EQ(c.GetListingForm(), 1);
    EXPECT_EQ(e.kind, 'd');
    EXPECT_EQ(str(e.name), "my dir");
    // The first triple, rwx, counts 4 + 2 + 1 = 7; the group's r-x would have given 5. A mask of 7
    // says that all three bits were listed, while the Windows form lists none and leaves the mask
    // at 0.
    EXPECT_EQ(e.permissions, 7);
    EXPECT_EQ(e.permissionMask, 7);
    EXPECT_EQ(e.size, 4096);
    EXPECT_EQ(e.modified.GetYear(), 2021);
    EXPECT_EQ(e.modified.GetMonth(), 3);
    EXPECT_EQ(e.modified.GetDay(), 5);
    // A line that gives the year has no time of day, so the hour reads as 0.
    EXPECT_EQ(e.modified.GetHour(), 0);

    ASSERT_TRUE(c.ParseListLine("-r--r--r--   1 o g 12 Jan 02 10:30 a.txt", e));
    EXPECT_EQ(e.kind, '-');
    EXPECT_EQ(e.permissions, 4);
    EXPECT_EQ(e.modified.GetHour(), 10);
    EXPECT_EQ(e.modified.GetMinute(), 30);

    // The name field is cut at the arrow: the left part is the entry's name and the right part its
    // target. The same line without an arrow must be refused, not taken as a link with an empty
    // target.
    ASSERT_TRUE(c.ParseListLine("lrwxrwxrwx 1 o g 7 Feb 1 2020 link -> target", e));
    EXPECT_EQ(str(e.name), "link");
    EXPECT_EQ(str(e.linkTarget), "target");
    EXPECT_FALSE(c.ParseListLine("lrwxrwxrwx 1 o g 7 Feb 1 2020 link", e)) << "a link without its target";
    EXPECT_FALSE(c.ParseListLine("-rw-r--r-- 1 o g 7 Foo 1 2020 x", e)) << "no month";
    EXPECT_FALSE(c.ParseListLine("-rw-r--r-- 1 o g 7 Feb 1", e)) << "missing tokens";
    EXPECT_FALSE(c.ParseListLine("", e));

    /* A time of day dates the entry in the last twelve months. */
    qmoTime now;
    // Forty days on either side always lands in another month. On 10 May the later date is 19
    // June, which, written without a year, has to be read as June of last year; the earlier one,
    // 31 March, stays in this year.
    qmoTime later = now + 40 * 86400, earlier = now - 40 * 86400;
    static const char *months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (const qmoTime &t : {later, earlier}) {
        // GetMonth counts from 1 and the table from 0, hence the subtraction.
        std::string line = std::string("-rw-r--r-- 1 o g 1 ") + months[t.GetMonth() - 1] + " " +
                           std::to_string(t.GetDay()) + " 12:00 f";
        ASSERT_TRUE(c.ParseListLine(line.c_str(), e)) << line;
        EXPECT_LE(e.modified.GetSeconds(), now.GetSeconds()) << line;
        // The lower bound is 366 days, not 365, so that a span containing a leap day still passes.
        EXPECT_GT(e.modified.GetSeconds(), now.GetSeconds() - 366 * 86400) << line;
    }

    ftpConnection win;
    // Kind 1 is what Open derives from the greeting in the scripted test below. It lets a line
    // that starts with a digit be read in the Windows form; the kind alone does not decide, as the
    // last case of this test shows.
    win.SetServerKind(1);
    ASSERT_TRUE(win.ParseListLine("03-05-21  10:15PM       <DIR>          Program Files", e));
    EXPECT_EQ(win.GetListingForm(), 2);
    EXPECT_EQ(e.kind, 'd');
    EXPECT_EQ(str(e.name), "Program Files");
    EXPECT_EQ(e.permissionMask, 0);
    EXPECT_EQ(e.modified.GetYear(), 2021);
    // 10:15PM is 10 + 12 = 22 hours. The two-digit years fall on both sides of the century: 21 is
    // read as 2021 and 99, further down, as 1999.
    EXPECT_EQ(e.modified.GetHour(), 22);
    ASSERT_TRUE(win.ParseListLine("12/31/99  01:02AM   123456 report.doc", e));
    EXPECT_EQ(e.kind, '-');
    EXPECT_EQ(e.size, 123456);
    EXPECT_EQ(e.modified.GetYear(), 1999);
    EXPECT_FALSE(win.ParseListLine("12-31-99  nonsense 1 x", e));

    // A fresh client, so the form 2 left behind by the lines above plays no part in the choice.
    ftpConnection unixFirst;
    unixFirst.SetServerKind(1);
    ASSERT_TRUE(unixFirst.ParseListLine("-rw-r--r-- 1 o g 7 Feb 1 2020 x", e)) << "not a digit: UNIX form";
    EXPECT_EQ(unixFirst.GetListingForm(), 1);
}

/* ---- a scripted server -------------------------------------------------------------- */

namespace {

/* Answers each command from a table and prints what it received. */
const char *kScripted = R"PY(
import socket, sys
greeting = sys.argv[1]
answers = {
    "USER": "331 Password required\r\n",
    "PASS": "230-Welcome\r\n text inside the reply\r\n230-still going\r\nwhat 230 says\r\n230 Logged in\r\n",
    "PWD": '257 "/home/x" is the current directory\r\n',
    "REST": "350 Restarting at 0\r\n",
    "PASV": "227 Entering Passive Mode (10,0,0,1,4,1)\r\n",
    "PORT": "200 PORT ok\r\n",
    "TYPE": "200 Type set\r\n",
    "NOOP": "200 ok\r\n",
    "QUIT": "221 Bye\r\n",
}
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(1)
print(s.getsockname()[1], flush=True)
c, _ = s.accept()
c.sendall(greeting.encode() + b"\r\n")
f = c.makefile("rb")
for raw in f:
    line = raw.decode("latin-1").rstrip("\r\n")
    print("GOT", line, flush=True)
    c.sendall(answers.get(line.split(" ")[0], "502 Unknown\r\n").encode())
    if line == "QUIT":
        break
c.close()
)PY";

} // namespace

// The script prints a GOT line for each command that arrives, and the test compares the whole log
// at the end. That shows what the client sent on its own account and what it refused before
// anything reached the socket.
TEST(FtpClient, RepliesAndCommandsOnTheWire)
{
    std::string python = pythonWith("socket");
    // The script adds the final CR LF itself, so the greeting passed here ends without one. Its
    // first line names the server product, from which the client takes server kind 1.
    PyProcess server(python, kScripted, {"220-Microsoft FTP Service\r\n220 ready"});
    ASSERT_GT(server.Port(), 0);
    ftpConnection c;
    ftpReply reply;
    ASSERT_EQ(c.Open("127.0.0.1", server.Port(), kTime, reply), FTP_OK);
    EXPECT_EQ(reply.code, 220);
    EXPECT_EQ(c.GetServerKind(), 1);
    EXPECT_EQ(str(reply), "220-Microsoft FTP Service|220 ready|");

    // The trace goes to stderr and is a global switch, so it is on just for the log-in and off
    // again before the captured text is read.
    testing::internal::CaptureStderr();
    ftpSetTrace(true);
    // LogIn sends USER, PASS, PWD and REST 0. The answer to PASS has lines with no code and one
    // with 230 in mid-line, and ends only at "230 " with a blank. Stopping earlier would leave
    // lines to be taken as the answer to PWD.
    int r = c.LogIn("joe", "secret", nullptr, kTime, reply);
    ftpSetTrace(false);
    std::string trace = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, FTP_OK);
    EXPECT_EQ(trace.find("secret"), std::string::npos) << trace;
    EXPECT_NE(trace.find("--> PASS ****"), std::string::npos) << trace;
    EXPECT_NE(trace.find("<-- 230 Logged in"), std::string::npos) << trace;
    // The 350 answer to REST 0 marks restart as supported, and the home directory is the quoted
    // part of the 257 answer to PWD.
    EXPECT_TRUE(c.IsRestartSupported());
    EXPECT_EQ(str(c.GetHomeDir()), "/home/x");
    EXPECT_EQ(str(c.GetUser()), "joe");

    qmoNetAddress address;
    ASSERT_EQ(c.Passive(&address, kTime, reply), FTP_OK);
    EXPECT_EQ(str(address.GetHost()), "10.0.0.1");
    // The last two numbers of the PASV answer are the high and low byte of the port: 4 * 256 + 1 =
    // 1025. Port goes the other way below and turns 1025 back into 4,1.
    EXPECT_EQ(address.GetPort(), 1025);
    EXPECT_EQ(c.Retrieve("f", kTime, reply), FTP_FAILED) << "the data host differs from the server";
    qmoNetAddress portAddress(1025, "10.0.0.1");
    EXPECT_EQ(c.Port(portAddress, kTime, reply), FTP_OK);

    qmoString name;
    // This call and the next two fail inside the client: the log goes straight from PORT to NOOP.
    // An argument holding a line break would otherwise reach the server as a second command, here
    // DELE x.
    EXPECT_EQ(c.StoreUnique("pre", nullptr, kTime, reply), FTP_FAILED);
    EXPECT_EQ(c.ChangeDir("a\r\nDELE x", kTime, reply), FTP_FAILED) << "CR LF in an argument";
    EXPECT_EQ(c.Delete("a\nb", kTime, reply), FTP_FAILED);
    EXPECT_EQ(c.Noop(kTime, reply), FTP_OK);
    EXPECT_EQ(c.Quit(kTime, reply), FTP_OK);
    EXPECT_EQ(reply.code, 221);

    std::vector<std::string> got;
    // An empty string marks the end of the script's output. The script leaves its loop on QUIT, so
    // the log is read after Quit.
    for (std::string l; !(l = server.NextLine()).empty();)
        got.push_back(l);
    EXPECT_EQ(got,
              (std::vector<std::string>{"GOT USER joe", "GOT PASS secret", "GOT PWD", "GOT REST 0", "GOT PASV",
                                        "GOT TYPE A", "GOT PASV", "GOT PORT 10,0,0,1,4,1", "GOT NOOP", "GOT QUIT"}));
}

/* ---- pyftpdlib ---------------------------------------------------------------------- */

namespace {

// The root directory comes as the argument, and the system picks the port, which is printed as the
// first line. The server runs in a daemon thread while the main thread waits on stdin, so closing
// that pipe shuts it down.
const char *kFtpServer = R"PY(
import sys, logging
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
logging.disable(logging.CRITICAL)
a = DummyAuthorizer()
a.add_user("user", "12345", sys.argv[1], perm="elradfmwMT")
a.add_anonymous(sys.argv[1])
FTPHandler.authorizer = a
FTPHandler.banner = "pyftpdlib ready"
srv = FTPServer(("127.0.0.1", 0), FTPHandler)
print(srv.address[1], flush=True)
import threading
threading.Thread(target=srv.serve_forever, daemon=True).start()
sys.stdin.read()
srv.close_all()
)PY";

// Gives each test a fresh directory with known files, a running server and an open connection that
// is not yet logged in. A fatal failure in SetUp skips the test body, but TearDown still runs and
// must cope with a half-built fixture.
class FtpServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string python = pythonWith("pyftpdlib");
        // This check comes before root is set. TearDown therefore tests root for empty before it
        // removes anything.
        VYR_NEED_REFERENCE(!python.empty(), "python3-pyftpdlib");
        // The process id keeps test processes that run at the same time out of each other's
        // directories.
        root = testing::TempDir() + "ftproot" + std::to_string(getpid());
        ASSERT_EQ(system(("rm -rf " + root + " && mkdir -p " + root + "/sub").c_str()), 0);
        // A fixed seed gives the same bytes on every run. The 3000 bytes of small.bin need at
        // least three reads of Fetch's 1000-byte buffer, and the name with blanks tests how a
        // listing line is split.
        std::mt19937 rng(7);
        files["small.bin"] = randomBytes(rng, 3000);
        files["empty.txt"] = "";
        files["name with blanks.txt"] = "x";
        for (auto &f : files)
            std::ofstream(root + "/" + f.first, std::ios::binary) << f.second;
        server = std::make_unique<PyProcess>(python, kFtpServer, std::vector<std::string>{root});
        ASSERT_GT(server->Port(), 0);
        ASSERT_EQ(c.Open("127.0.0.1", server->Port(), kTime, reply), FTP_OK);
    }
    void TearDown() override
    {
        c.Reset();
        server.reset();
        if (!root.empty())
            system(("rm -rf " + root).c_str());
    }

    // Runs one whole transfer: Retrieve opens it, ReadData is repeated until it returns something
    // other than FTP_OK, and EndTransfer collects the closing 226. Without that last step the 226
    // would still be waiting when the next command looks for its answer.
    std::string Fetch(const char *path)
    {
        std::string out;
        // The marker differs from the content of all the test files, so a refused transfer cannot
        // pass for the empty file.
        if (c.Retrieve(path, kTime, reply) != FTP_OK)
            return "<no transfer>";
        char buf[1000];
        int count, r;
        do {
            r = c.ReadData(buf, sizeof buf, count, kTime);
            // The bytes are added before the result is tested, so ReadData has to set count on the
            // call that reports the end as well.
            out.append(buf, count);
        } while (r == FTP_OK);
        EXPECT_EQ(r, FTP_END_OF_DATA);
        EXPECT_EQ(c.EndTransfer(kTime, reply), FTP_OK);
        EXPECT_EQ(reply.code, 226);
        return out;
    }

    std::string root;
    std::map<std::string, std::string> files;
    std::unique_ptr<PyProcess> server;
    ftpConnection c;
    ftpReply reply;
};

} // namespace

TEST_F(FtpServer, LogInListAndRetrieve)
{
    // A refused password leaves the connection usable: the next log-in goes over the same one.
    EXPECT_EQ(c.LogIn("user", "wrong", "", kTime, reply), FTP_NEGATIVE);
    EXPECT_EQ(reply.code, 530);
    ASSERT_EQ(c.LogIn("user", "12345", "", kTime, reply), FTP_OK);
    EXPECT_EQ(str(c.GetHomeDir()), "/");
    c.SetBinary(true);

    std::vector<ftpDirEntry> entries;
    ASSERT_EQ(c.ListDirectory("", &entries, kTime, reply), FTP_OK) << str(reply);
    EXPECT_EQ(reply.code, 226);
    // Keyed by name, so the order in which the server lists the entries does not matter. The kind
    // is a character widened to int.
    std::map<std::string, std::pair<int, int>> listed;
    for (const ftpDirEntry &e : entries)
        listed[str(e.name)] = {e.kind, e.size};
    std::map<std::string, std::pair<int, int>> onDisk{{"sub", {'d', 0}}};
    for (auto &f : files)
        onDisk[f.first] = {'-', (int)f.second.size()};
    // The size of a directory depends on the file system, so it is levelled to 0. Were sub not
    // listed, this line would add it with kind 0, which still differs from 'd'.
    listed["sub"].second = 0;
    EXPECT_EQ(listed, onDisk);
    EXPECT_TRUE(c.IsBinary()) << "the listing's ASCII type is not kept";

    std::vector<qmoString> names;
    ASSERT_EQ(c.ListNames("sub", &names, kTime, reply), FTP_OK);
    EXPECT_TRUE(names.empty());

    for (auto &f : files)
        EXPECT_EQ(Fetch(f.first.c_str()), f.second) << f.first;
    // FTP_NEGATIVE means that the server answered with a refusal, here 550; FTP_FAILED is what the
    // client returns when it gives up by itself.
    EXPECT_EQ(c.Retrieve("missing.bin", kTime, reply), FTP_NEGATIVE);
    EXPECT_EQ(reply.code, 550);

    ASSERT_EQ(c.ChangeDir("sub", kTime, reply), FTP_OK);
    EXPECT_EQ(str(c.GetCurrentDirText()), "/sub");
    ASSERT_EQ(c.ChangeDirUp(kTime, reply), FTP_OK);
    EXPECT_EQ(str(c.GetCurrentDirText()), "/");
    EXPECT_EQ(c.MakeDir("made", kTime, reply), FTP_OK);
    EXPECT_EQ(c.Rename("made", "renamed", kTime, reply), FTP_OK);
    struct stat st;
    EXPECT_EQ(stat((root + "/renamed").c_str(), &st), 0);
    EXPECT_EQ(c.RemoveDir("renamed", kTime, reply), FTP_OK);
    EXPECT_EQ(c.Delete("empty.txt", kTime, reply), FTP_OK);
    EXPECT_NE(stat((root + "/empty.txt").c_str(), &st), 0);
    EXPECT_EQ(c.Delete("empty.txt", kTime, reply), FTP_NEGATIVE);

    // No credentials are passed, yet the following Fetch needs a session that is logged in, so
    // Reconnect has to repeat the log-in with the ones it kept.
    EXPECT_EQ(c.Reconnect(false, kTime, reply), FTP_OK) << str(reply);
    EXPECT_EQ(str(c.GetCurrentDirText()), "/");
    EXPECT_EQ(Fetch("small.bin"), files["small.bin"]) << "logged in again";
    EXPECT_EQ(c.Quit(kTime, reply), FTP_OK);
}

TEST_F(FtpServer, AnonymousStoreAndAbort)
{
    ASSERT_EQ(c.AnonymousLogIn(kTime, reply), FTP_OK);
    EXPECT_EQ(str(c.GetUser()), "anonymous");
    EXPECT_EQ(c.Store("new.txt", kTime, reply), FTP_NEGATIVE) << "anonymous may not write";
    EXPECT_EQ(reply.code, 550);

    /* Large enough that the server is still sending when the abort goes. */
    std::ofstream(root + "/big.bin", std::ios::binary) << std::string(32 << 20, 'b');
    c.SetBinary(true);
    ASSERT_EQ(c.Retrieve("big.bin", kTime, reply), FTP_OK);
    char buf[100];
    int count = 0;
    // One read takes at most 100 of the 33,554,432 bytes, so the transfer is well under way when
    // Abort is called.
    ASSERT_EQ(c.ReadData(buf, sizeof buf, count, kTime), FTP_OK);
    // Abort has to read the replies that belong to it, ending with 226, and drop the data
    // connection. A reply left unread would be taken as the answer to the Noop below.
    EXPECT_EQ(c.Abort(kTime, reply), FTP_OK) << str(reply);
    EXPECT_EQ(reply.code, 226);
    EXPECT_EQ(c.GetDataConnection(), nullptr);
    EXPECT_EQ(c.ReadData(buf, sizeof buf, count, kTime), FTP_NO_DATA_CONNECTION);
    EXPECT_EQ(c.Noop(kTime, reply), FTP_OK) << "the control connection still works";
}

namespace {

/* Listings that a real server would rarely send: a line longer than the
** client's buffer, and an error reported through the data connection. */
const char *kListingServer = R"PY(
import socket, sys
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(1)
print(s.getsockname()[1], flush=True)
c, _ = s.accept()
c.sendall(b"220 ready\r\n")
f = c.makefile("rb")
data = None
for raw in f:
    line = raw.decode().rstrip("\r\n")
    cmd, _, arg = line.partition(" ")
    if cmd == "PASV":
        data = socket.socket()
        data.bind(("127.0.0.1", 0))
        data.listen(1)
        p = data.getsockname()[1]
        c.sendall(("227 Entering Passive Mode (127,0,0,1,%d,%d)\r\n" % (p // 256, p % 256)).encode())
    elif cmd == "LIST":
        d, _ = data.accept()
        c.sendall(b"150 Here it comes\r\n")
        if arg == "long":
            d.sendall(b"-rw-r--r-- 1 o g 1 Jan 1 2020 " + b"x" * 5000 + b"\r\n")
        else:
            d.sendall(arg.encode() + b": No such file or directory\r\n")
        d.close()
        c.sendall(b"226 Done\r\n")
    elif cmd == "QUIT":
        c.sendall(b"221 Bye\r\n")
        break
    else:
        c.sendall(b"200 ok\r\n")
)PY";

} // namespace

// A greeting without an end must make Open fail instead of collecting lines or bytes for ever. The
// kind is passed to the script, which sends continuation lines for "lines" and one unbroken line
// for other values.
TEST(FtpClient, RepliesPastTheirBoundsFail)
{
    const std::string python = pythonWith("socket");
    for (const char *kind : {"lines", "one line"}) {
        SCOPED_TRACE(kind);
        PyProcess server(python, kEndless, {kind});
        ASSERT_GT(server.Port(), 0);
        ftpConnection c;
        ftpReply reply;
        EXPECT_EQ(c.Open("127.0.0.1", server.Port(), kTime, reply), FTP_FAILED);
        EXPECT_LE(reply.lines.size(), (size_t)FTP_REPLY_LINES_DEFAULT);
    }
    /* the bounds are a setting: a four-line greeting against three and four lines */
    for (int lines : {3, 4}) {
        // The limits are global and have to be in place before Open reads the greeting. A 0
        // selects the default for that bound, which is how the call after Open restores both.
        ftpSetReplyLimits(lines, 0);
        PyProcess server(python, kScripted, {"220-a\r\n220-b\r\n220-c\r\n220 d"});
        ASSERT_GT(server.Port(), 0);
        ftpConnection c;
        ftpReply reply;
        // The bound is inclusive: four lines pass a limit of 4 and fail a limit of 3.
        EXPECT_EQ(c.Open("127.0.0.1", server.Port(), kTime, reply), lines == 4 ? FTP_OK : FTP_FAILED) << lines;
        ftpSetReplyLimits(0, 0);
        if (lines == 4) {
            EXPECT_EQ(c.Quit(kTime, reply), FTP_OK);
        }
    }
    int lines = 0, bytes = 0;
    ftpGetReplyLimits(lines, bytes);
    EXPECT_EQ(lines, (int)FTP_REPLY_LINES_DEFAULT);
    EXPECT_EQ(bytes, (int)FTP_REPLY_BYTES_DEFAULT);
}

TEST(FtpClient, ListingsThatDoNotFitOrReportErrors)
{
    PyProcess server(pythonWith("socket"), kListingServer);
    ASSERT_GT(server.Port(), 0);
    ftpConnection c;
    ftpReply reply;
    ASSERT_EQ(c.Open("127.0.0.1", server.Port(), kTime, reply), FTP_OK);
    std::vector<ftpDirEntry> entries;
    // The script sends 226 on the control connection and the error text as listing data. The
    // client makes the 550 reply itself from that text, so the caller sees a refusal and not an
    // empty directory.
    EXPECT_EQ(c.ListDirectory("nosuch", &entries, kTime, reply), FTP_NEGATIVE);
    EXPECT_EQ(reply.code, 550);
    EXPECT_EQ(str(reply), "550 nosuch: No such file or directory|");
    // The line is 30 characters of fields plus 5000 of name. The listing fails as a whole, and no
    // shortened entry is handed out.
    EXPECT_EQ(c.ListDirectory("long", &entries, kTime, reply), FTP_FAILED) << "a line longer than the buffer";
    EXPECT_TRUE(entries.empty());
    // Quit gets its own answer only if the 226 of the failed listing was read before.
    EXPECT_EQ(c.Quit(kTime, reply), FTP_OK) << "the control connection is in step: " << str(reply);
}
