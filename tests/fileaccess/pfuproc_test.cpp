/*
 * Exercises the pipe, child process and socket calls of the pfu layer against real programs and
 * real loopback connections, so it needs tools such as cat, tac, python3 and a mounted /proc. The
 * piped cases go through runPiped, which starts a command, feeds it, closes its input, drains its
 * output with readAll and then waits for the exit code. That order matters: a child like cat ends
 * only once its input is closed, and readAll returns only once the other end is closed. Text
 * handles turn \n into \r\n on writing and back on reading, so several expected strings differ
 * from what was sent.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "fileaccess/pfupath.h"
#include "fileaccess/pfuproc.h"
#include "tests/fileaccess/pfu_testutil.h"
#include "tests/support/vyrtestdir.h"

namespace {

using pfutest::readBytes;
using pfutest::writeBytes;

std::string readAll(PF_File_Ptr f)
{
    // Bytes are appended before the status is looked at, because the call that reports the end may
    // also deliver the last partial chunk. Any status but success ends the loop, so an error looks
    // the same as the end of the data.
    std::string out;
    char buf[64];
    for (;;) {
        int got = 0;
        pfu_status st = pfu_fread(f, sizeof buf, &got, buf);
        out.append(buf, (size_t)got);
        if (st != PFU_S_SUCCESS)
            return out;
    }
}

/* Runs the command with its input and output on pipes, feeds it the text
** and answers what it wrote; its exit code into *code. */
std::string runPiped(const std::string &command, const std::string &input, int *code)
{
    // The spawn call takes a writable char pointer, so it gets a copy and not the caller's const
    // string.
    std::string line = command;
    PF_File_Ptr in = nullptr, out = nullptr;
    vyr_proc_rec *proc = nullptr;
    EXPECT_EQ(pfu_spawn_piped(line.data(), nullptr, 512, 512, &in, &out, &proc), 1) << command;
    if (!proc)
        return "(not started)";
    // All input is written before any output is read. Keep it small: a child that fills its output
    // pipe stops reading, and both sides would then wait for each other.
    EXPECT_EQ(pfu_fputs(in, input.c_str()), 1);
    EXPECT_EQ(pfu_fclose(&in), 1);
    std::string text = readAll(out);
    pfu_fclose(&out);
    // The wait comes after the output is drained, since a child blocked on a full pipe would never
    // exit.
    EXPECT_EQ(vyr_wait_for_subproc(1, &proc, code), 0);
    vyr_proc_close(&proc);
    return text;
}

TEST(PfuPipe, TextEndsAndNoPositioning)
{
    PF_File_Ptr w = nullptr, r = nullptr;
    // Only the writing end is text, so the binary reader shows the bytes really in the pipe:
    // "a\nb" arrives as "a\r\nb".
    ASSERT_EQ(pfu_pipe(PFU_Text, PFU_Binary, 64, 64, &w, &r), 1);
    EXPECT_EQ(w->kind, PFU_Pipe);
    EXPECT_EQ(r->access, PFU_ACC_READ);
    EXPECT_EQ(pfu_fputs(w, "a\nb"), 1);
    pfutest::ReportLog log;
    EXPECT_EQ(pfu_fseek(w, 0, 0), 4);
    EXPECT_NE(log.take().find("attempt to seek on pipe"), std::string::npos);
    EXPECT_EQ(pfu_ftell(r), -1);
    EXPECT_NE(log.take().find("attempt to call on pipe."), std::string::npos);
    EXPECT_EQ(pfu_ftruncate(w, 0), 28);
    // The writer must be closed before readAll, or the reader would wait for more data instead of
    // seeing the end.
    EXPECT_EQ(pfu_fclose(&w), 1);
    EXPECT_EQ(readAll(r), "a\r\nb");
    EXPECT_EQ(pfu_fclose(&r), 1);
}

TEST(PfuSpawn, EchoThroughCat)
{
    int code = -1;
    // The child gets \r\n and cat sends it back; reading the output as text removes the \r again,
    // so input and result are equal.
    EXPECT_EQ(runPiped("/bin/cat", "hello\nworld\n", &code), "hello\nworld\n");
    EXPECT_EQ(code, 0);
    /* The child saw Windows line ends: 14 bytes. */
    EXPECT_EQ(runPiped("/usr/bin/wc -c", "hello\nworld\n", &code), "14\n");
    // Exit code 3 proves that the quotes keep "exit 3" together as one argument. Split in two, sh
    // would run a bare exit, take 3 as its $0 and end with 0.
    EXPECT_EQ(runPiped("/bin/sh -c \"exit 3\"", "", &code), "");
    EXPECT_EQ(code, 3);
}

TEST(PfuSpawn, OnlyTheFirstLineRunsAndNoShellReadsIt)
{
    int code = -1;
    // Leading blanks are skipped and trailing ones add no empty argument, which echo would show as
    // a space before the line end. $HOME and ;x arrive as plain text.
    EXPECT_EQ(runPiped("   /bin/echo first $HOME;x  \n/bin/echo second", "", &code), "first $HOME;x\n");
    EXPECT_EQ(code, 0);
}

TEST(PfuSpawn, ChildGetsOnlyItsStandardChannels)
{
    VyrTestDir dir;
    /* An inheritable descriptor of the caller's must not reach the child. */
    int stray = open((dir / "stray").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(stray, 0);
    int code = -1;
    std::string listing = runPiped("/bin/ls /proc/self/fd", "", &code);
    close(stray);
    std::vector<std::string> fds;
    std::istringstream lines(listing);
    std::string fd;
    while (lines >> fd)
        fds.push_back(fd);
    // The order of a directory listing is not relied on; sorting as strings is enough for
    // one-digit numbers.
    std::sort(fds.begin(), fds.end());
    /* 3 is the listing's own directory. */
    EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2", "3"})) << listing;
}

TEST(PfuSpawn, WithoutPipesTheChildUsesTheCallersChannels)
{
    VyrTestDir dir;
    std::string outPath = dir / "out";
    // Text still buffered in stdout would otherwise be flushed into the file once descriptor 1
    // points there.
    fflush(stdout);
    int saved = dup(1);
    int file = open(outPath.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    dup2(file, 1);
    close(file);
    char line[] = "/bin/echo on the caller's output";
    vyr_proc_rec *proc = nullptr;
    // The status is only stored here and checked after descriptor 1 is restored, so that a failure
    // message reaches the real output and not the file under test.
    pfu_status st = pfu_spawn_with_pipes(line, nullptr, 0, 0, nullptr, nullptr, &proc, 1);
    int code = -1;
    if (proc)
        vyr_wait_for_subproc(1, &proc, &code);
    dup2(saved, 1);
    close(saved);
    EXPECT_EQ(st, 1);
    EXPECT_EQ(code, 0);
    vyr_proc_close(&proc);
    EXPECT_EQ(readBytes(outPath), "on the caller's output\n");

    char run[] = "/bin/true";
    ASSERT_EQ(pfu_run(run, &proc), 1);
    EXPECT_EQ(vyr_wait_for_subproc(1, &proc, &code), 0);
    EXPECT_EQ(code, 0);
    vyr_proc_close(&proc);
}

TEST(PfuSpawn, HandlesGivenAsFiles)
{
    VyrTestDir dir;
    writeBytes(dir / "in", "x\ny\n");
    PF_File_Ptr in = nullptr, out = nullptr;
    ASSERT_EQ(pfu_fopen((dir / "in").c_str(), PFU_ACC_READ, PFU_Binary, 0, &in), 1);
    ASSERT_EQ(pfu_fopen((dir / "out").c_str(), PFU_ACC_WRITE_TRUNC, PFU_Binary, 0, &out), 1);
    char line[] = "/usr/bin/tac";
    vyr_proc_rec *proc = nullptr;
    ASSERT_EQ(pfu_spawn_with_handles(line, in, out, nullptr, &proc), 1);
    int code = -1;
    // tac writes its result only after reading all its input, so the file may be compared only
    // after the child has ended.
    EXPECT_EQ(vyr_wait_for_subproc(1, &proc, &code), 0);
    vyr_proc_close(&proc);
    pfu_fclose(&in);
    pfu_fclose(&out);
    EXPECT_EQ(readBytes(dir / "out"), "y\nx\n");
}

TEST(PfuSpawn, MissingProgramStartsNothing)
{
    VyrTestDir dir;
    std::string line = dir / "no-such-program";
    vyr_proc_rec *proc = nullptr;
    PF_File_Ptr in = nullptr, out = nullptr;
    EXPECT_EQ(pfu_spawn_piped(line.data(), nullptr, 0, 0, &in, &out, &proc), 5);
    EXPECT_EQ(proc, nullptr);
    EXPECT_EQ(in, nullptr);
    EXPECT_EQ(out, nullptr);
}

TEST(PfuSocket, ListenConnectAcceptOnLoopback)
{
    // Port 0 asks for a free port, and the call writes the chosen one back for the clients to use.
    int port = 0;
    pfu_listener *l = nullptr;
    ASSERT_EQ(pfu_listen(4, &port, &l), 1);
    ASSERT_NE(l, nullptr);
    EXPECT_GT(port, 0);
    EXPECT_EQ(sizeof l->address, 28u);
    EXPECT_EQ(ntohs(l->address.sin6_port), port);
    EXPECT_TRUE(IN6_IS_ADDR_V4MAPPED(&l->address.sin6_addr));
    // In a mapped address the IPv4 part fills bytes 12 to 15, so byte 12 is the 127 of 127.0.0.1.
    EXPECT_EQ(l->address.sin6_addr.s6_addr[12], 127);

    int again = port;
    // A non-null start value, never dereferenced, makes the null check below prove that a failed
    // listen clears the pointer.
    pfu_listener *second = (pfu_listener *)&again;
    EXPECT_NE(pfu_listen(4, &again, &second), 1);
    EXPECT_EQ(second, nullptr);

    PF_File_Ptr client = nullptr, server = nullptr;
    // One thread can connect first and accept later, because the system completes connections to a
    // listening socket by itself.
    ASSERT_EQ(pfu_connect("localhost", port, PFU_ACC_READ_WRITE, PFU_Text, 64, &client), 1);
    ASSERT_EQ(pfu_accept(l, PFU_ACC_READ_WRITE, PFU_Binary, 64, &server), 1);
    EXPECT_EQ(client->kind, PFU_INET_Socket);
    EXPECT_EQ(pfu_fputs(client, "ping\n"), 1);
    // The five characters fit in the 64-byte buffer, so without the flush the server's read could
    // wait for them forever. They arrive as six bytes, with the added \r.
    EXPECT_EQ(pfu_fflush(client), 1);
    char buf[16] = {};
    int got = 0;
    EXPECT_EQ(pfu_fread(server, 6, &got, buf), 1);
    EXPECT_EQ(std::string(buf, (size_t)got), "ping\r\n");
    /* A handle that has read must be flushed before it writes. */
    EXPECT_EQ(pfu_fputs(server, "x"), 4);
    EXPECT_EQ(pfu_fflush(server), 1);
    EXPECT_EQ(pfu_fputs(server, "pong\r\n"), 1);
    EXPECT_EQ(pfu_fclose(&server), 1);
    EXPECT_EQ(readAll(client), "pong\n");
    EXPECT_EQ(pfu_fclose(&client), 1);
    EXPECT_EQ(pfu_close_listener(&l), 1);
    EXPECT_EQ(l, nullptr);

    EXPECT_EQ(pfu_connect("localhost", port, PFU_ACC_READ, PFU_Binary, 0, &client), 4);
    // Names under .invalid are reserved and never resolve, so this fails at the lookup (5), while
    // the closed port above fails at the connection (4).
    EXPECT_EQ(pfu_connect("no-such-host.invalid", port, PFU_ACC_READ, PFU_Binary, 0, &client), 5);
    EXPECT_EQ(client, nullptr);
    int constant = 0;
    EXPECT_EQ(pfu_get_constant(&constant), 1);
    EXPECT_EQ(constant, 14500);
}

TEST(PfuSocket, TalksToAPythonClient)
{
    int port = 0;
    pfu_listener *l = nullptr;
    ASSERT_EQ(pfu_listen(1, &port, &l), 1);
    VyrTestDir dir;
    std::string script = dir / "client.py";
    writeBytes(script, "import socket, sys\n"
                       "s = socket.create_connection(('127.0.0.1', int(sys.argv[1])))\n"
                       "s.sendall(b'hi there\\n')\n"
                       "data = b''\n"
                       "while True:\n"
                       "    chunk = s.recv(100)\n"
                       "    if not chunk: break\n"
                       "    data += chunk\n"
                       "print(data.hex())\n");
    std::string line = "python3 " + script + " " + std::to_string(port);
    PF_File_Ptr in = nullptr, out = nullptr, peer = nullptr;
    vyr_proc_rec *proc = nullptr;
    ASSERT_EQ(pfu_spawn_piped(line.data(), nullptr, 0, 512, &in, &out, &proc), 1);
    // The listener exists before the script starts, so an early connection waits in its queue, and
    // accept waits if the script is slow.
    ASSERT_EQ(pfu_accept(l, PFU_ACC_READ_WRITE, PFU_Text, 512, &peer), 1);
    char buf[32];
    EXPECT_EQ(pfu_fgets(peer, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "hi there\n");
    EXPECT_EQ(pfu_fflush(peer), 1);
    EXPECT_EQ(pfu_fputs(peer, "yo\n"), 1);
    // Closing the peer makes recv return an empty chunk, which ends the script's loop and lets it
    // print.
    EXPECT_EQ(pfu_fclose(&peer), 1);
    // "yo\n" went out through a text handle, so the script received 79 6f 0d 0a; the last \n comes
    // from print.
    EXPECT_EQ(readAll(out), "796f0d0a\n");
    int code = -1;
    EXPECT_EQ(vyr_wait_for_subproc(1, &proc, &code), 0);
    EXPECT_EQ(code, 0);
    vyr_proc_close(&proc);
    pfu_fclose(&in);
    pfu_fclose(&out);
    pfu_close_listener(&l);
}

} // namespace
