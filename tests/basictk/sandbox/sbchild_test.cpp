/*
** The child side of the sandbox's process tests: a script of sandbox calls,
** taken from VYR_SBX_TEST_SCRIPT, run in a process whose load set the
** sandbox up from its own environment. Each result is a line "> ..." on
** standard output. The same script records and replays: every event command
** reads in playback and writes in recording, as the interceptors do.
**
** Commands, separated by ';':
**   mode | env | pid | ctl           the mode, VYR_SANDBOX, qmo_getpid_sb, a controller
**   bypass+ | bypass-                the calling thread's bypass
**   map <kind> <ids,...> <path>      a content-map entry (earlier ids, then the current)
**   dumpmap                          the content map's entries
**   ev <name> <items> [nocommit]     one event; items "-" or i<int>,s<text>,f<char>,b<hex>
**   lock <name> | unlock | sync <name>
**   reg <name> | async <name>        register / fire the callback "<name>"
**   isi <text> <int> <result> | iid <int> <hex or -> <result> | iv <value>
**   err <errno> <last error>         what the next writer keeps
**   threads <n> <delay ms>           two threads alternating regions, the first delayed
**   open <path> <flags>              through the wrapped calls: open, read, stat, close
**   fread <path> | fwrite <path> <text>   the same with streams
**   time | getcwd0                   the clock; the current folder into a new block (a null buffer)
**   echo <port> <text>               a loopback exchange: socket, connect, send, recv, close
**   sockets <n>                      n datagram sockets made and closed
**   mutexorder <delay ms>            threads A and B lock one sandbox mutex, B first
**   trylock                          a try while another thread holds the mutex, then one when free
**   w32read <path>                   the Win32 calls: open, read and close a file, a registry key,
**                                    the current folder into a short buffer, the clock
**   misc <dir>                       a find over dir, a spawn, tempnam, a failing exec and a
**                                    failing getsockname
**   mutexseq <n>                     one sandbox mutex locked and unlocked n times
**   semcond <ms>                     threading on; a semaphore and a condition: a timed wait, a
**                                    post or signal, and a wait
**   waitset                          a wait set over one Win32 event, set only when recording
**   wenv <name>                      the variable through the wide calls, and one they set
**   ntfs <path> <rights>             the file access check
**   net                              a loopback session: listen, connect, accept, send, select,
**                                    FD_ISSET, recv, getpeername, close
**   gai <node> <numeric 0/1>         getaddrinfo for a stream socket on port 80, IPv4
**   ghbn <name>                      gethostbyname
*/
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <netdb.h>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "basictk/baselib/baselibsrc/qmoevent.h"
#include "basictk/baselib/threadlibsrc/thrlib.h"
#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "basictk/rtlcore/qmolibctx.h"
#include "basictk/rtlcore/qmoloadseq.h"
#include "basictk/rtlcore/qmothrenv.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "basictk/sandbox/qmosandbox.h"
#include "basictk/sandbox/qmosbcontroller.h"
#include "basictk/sandbox/qmosbinternal.h"
#include "basictk/sandbox/qmosbmutex.h"
#include "basictk/sandbox/qmosbstate.h"
#include "fileaccess/pfafsaccess.h"
#include "platform/platerror.h"
#include "platform/platfile.h"
#include "platform/platkobj.h"
#include "platform/platreg.h"
#include "platform/platutf.h"
#include "platform/platwin32x.h"
#include "tests/basictk/sandbox/sbrunchild.h"

// The load sequence runs from a constructor, before main, so the process has its rows loaded when
// the single test starts. The test cuts the script at each semicolon and hands the commands to run
// in order on the main thread. There each one calls the sandbox or a wrapped function and turns
// the outcome into lines through say. Commands affect one another through file-level variables and
// the thread's bypass: err must come before the writer it prepares, and reg before the event at
// which a replay calls the callback.
__attribute__((constructor)) static void loadRows() { qmoRunLoadSequence(); }

namespace {

// Empty parts between separators are kept, but nothing follows a trailing one: "a,,b" gives three
// parts, "a," gives one and an empty string gives none.
std::vector<std::string> split(const std::string &s, char by)
{
    std::vector<std::string> out;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, by))
        out.push_back(part);
    return out;
}

// Two digits make one byte, so "0102ff" gives three bytes. An odd last digit is dropped, and an
// empty string gives no bytes because the loop tests i + 1 rather than size minus one.
std::string fromHex(const std::string &hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back((char)std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

std::string toHex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The unsigned type keeps both table indexes within 0 to 15; a negative char shifted right
    // would index before the table.
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

void say(const std::string &line)
{
    printf("> %s\n", line.c_str());
    // A replay that meets a mismatch stops the process without a normal exit, so each line has to
    // leave the buffer at once for the parent to see it.
    fflush(stdout);
}

/* The errno and last error the next writer finds. */
int nextErrno = 0;
// Both values stay in force until another err command: after "err 5 7", every later isi, iid and
// iv is recorded with errno 5 and last error 7.
DWORD nextLastError = 0;

// The first letter of an item picks its type and the rest is its value; an unlisted letter writes
// nothing. The stream holds no type marks, so readItems must be given the same letters in the same
// order. For example "i5,sHello,fx,b0102ff" takes 4 + (4 + 5) + 1 + (1 + 4 + 3) = 22 bytes.
void writeItems(qmoOStream *out, const std::string &items)
{
    if (items == "-")
        return;
    for (const std::string &it : split(items, ',')) {
        switch (it[0]) {
        case 'i': qmoSbPutInt(out, std::stoi(it.substr(1))); break;
        case 's': qmoSbPutText(out, it.substr(1).c_str()); break;
        case 'f': qmoSbPutFlag(out, it[1]); break;
        // A buffer goes out as a flag, a length and then the bytes, which readItems takes back as
        // three separate reads.
        case 'b': {
            std::string b = fromHex(it.substr(1));
            qmoSbPutOptBuffer(out, b.data(), (int32_t)b.size());
            break;
        }
        }
    }
}

// Only the letters of the list matter here. The values after them are ignored and the returned
// text shows what the recording held, so a script with "i5" prints "i9" if 9 was recorded.
std::string readItems(qmoSbItems &in, const std::string &items)
{
    std::string got;
    if (items == "-")
        return got;
    for (const std::string &it : split(items, ',')) {
        int32_t v = 0;
        std::string t;
        char c = 0;
        switch (it[0]) {
        case 'i':
            in.GetInt(&v);
            got += " i" + std::to_string(v);
            break;
        case 's':
            in.GetText(&t);
            got += " s" + t;
            break;
        case 'f':
            in.GetFlag(&c);
            got += std::string(" f") + c;
            break;
        case 'b': {
            in.GetFlag(&c);
            in.GetInt(&v);
            // The length comes from the recorded file, which may be damaged, so it is bounded
            // before memory is taken: 1 to 4095 is used as it is, and anything else gives an empty
            // buffer.
            std::string b((size_t)(v > 0 && v < 4096 ? v : 0), '\0');
            in.GetBytes(b.data(), (int32_t)b.size());
            got += std::string(" b") + c + toHex(b);
            break;
        }
        }
    }
    // Failure is asked for once, after the last item, and the text gathered so far is still
    // returned with the mark behind it.
    return in.Ok() ? got : got + " (failed)";
}

/* One event as an intercepted call makes it: replay first, then record. */
void event(const std::string &name, const std::string &items, bool commit)
{
    // The controller has to be fetched before the bypass goes on, since a bypassed thread gets
    // none. A null here therefore means that the sandbox is off or that the script has sent
    // "bypass+".
    qmoSbController *sb = qmoSbGetController();
    if (!sb) {
        say("ev " + name + ": no controller");
        return;
    }
    qmoSbEnableBypass(1);
    if (sb->Playing()) {
        qmoSbItems in = sb->ReadEventItems(name.c_str());
        say("got " + name + ":" + readItems(in, items));
    }
    if (sb->Recording()) {
        qmoOStream *out = nullptr;
        // With "-" no stream is asked for, so out stays null, writeItems is skipped and the event
        // is committed without arguments.
        int id = sb->WriteEvent(name.c_str(), items == "-" ? nullptr : &out);
        if (out)
            writeItems(out, items);
        // With "nocommit" the event keeps its id but stays pending; a later commit writes it out
        // first, in id order. A negative id is not committed.
        if (commit && id >= 0)
            sb->CommitEvent(id, out);
    }
    qmoSbEnableBypass(0);
}

// The callback takes no argument, so reg and async leave its name here. There is room for one
// name, the latest.
std::string callbackName;

void callbackBody()
{
    // False means that the recording has no such callback at this point, so the body prints
    // nothing and must not call the matching end. In "reg tick;async tick;ev a i1;ev b i2", with
    // tick recorded between a and b, the direct call is dropped here and the sandbox's own call
    // prints the line later.
    if (!qmoSbAsyncCbBegin(callbackName.c_str()))
        return;
    say("callback " + callbackName);
    qmoSbAsyncCbEnd();
}

// Fetches the controller first and only then turns the bypass on, as event does, and turns it off
// again after fn returns. Without a controller fn is not called.
void withController(const std::function<void(qmoSbController *)> &fn)
{
    qmoSbController *sb = qmoSbGetController();
    if (!sb) {
        say("no controller");
        return;
    }
    qmoSbEnableBypass(1);
    fn(sb);
    qmoSbEnableBypass(0);
}

/* A thread of the "threads" command: a sandbox name and the actor folders,
** as the thread library gives them. */
void regionThread(const char *name, int rounds, int delayMs, std::atomic<int> *turn, int me)
{
    qmoThrEnv *env = qmoThrEnv::CreateNew(nullptr);
    ASSERT_NE(env, nullptr);
    env->threadName = name;
    env->path1 = qmoSbPlaybackActorFolder();
    env->path2 = qmoSbRecordingActorFolder();
    // The delay applies in playback only. It lets the other thread arrive first, so the recorded
    // order can come out again only if the sandbox makes the early thread wait.
    bool replaying = (qmoSbGetMode() & QMO_SB_MODE_PLAYBACK) != 0;
    if (replaying && delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    // In a recording with two rounds the lines are "1 0", "2 0", "1 1", "2 1", because turn starts
    // at 0 and each thread hands it over after its region.
    for (int i = 0; i < rounds; i++) {
        /* Recording: the threads take turns for real; the replay must keep
        ** that order by itself. */
        while (!replaying && turn->load() != me)
            std::this_thread::yield();
        qmoSbSync(name);
        qmoSbLock("turn");
        say(std::string(name) + " " + std::to_string(i));
        qmoSbUnlock();
        // The turn passes on after the unlock, so in a recording the other thread enters its
        // region when this one has left it. 1 - me swaps 0 and 1; playback does not look at the
        // value.
        turn->store(1 - me);
    }
    env->Free();
    // The slot is cleared after the environment is freed, so code that still runs on this thread
    // does not find a freed object.
    TlsSetValue(qmoLibCtx::GetCurrent()->tlsIndex, nullptr);
}

/* A thread that works with the sandbox: its name and actor folders. */
template <class F> std::thread sandboxThread(const char *name, F body)
{
    // The name pointer and the body are copied into the thread, but the bodies passed in capture
    // their caller's locals by reference. The caller must join the thread before those locals go
    // away.
    return std::thread([name, body] {
        qmoThrEnv *env = qmoThrEnv::CreateNew(nullptr);
        ASSERT_NE(env, nullptr);
        env->threadName = name;
        env->path1 = qmoSbPlaybackActorFolder();
        env->path2 = qmoSbRecordingActorFolder();
        body();
        // The sandbox's thread exit step runs while the environment, with its name and folders,
        // still exists; only then is it freed and the slot cleared.
        sbiOnThreadExit(nullptr);
        env->Free();
        TlsSetValue(qmoLibCtx::GetCurrent()->tlsIndex, nullptr);
    });
}

/* What the "net" command does, each call through the wrapped layer. */
std::string loopbackSession()
{
    // One thread plays both ends. That works because the backlog lets connect finish before accept
    // is called, and because the five bytes are sent before anything waits for them.
    SOCKET server = qmo_socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int bound = qmo_bind(server, (const sockaddr *)&a, (int)sizeof a);
    int len = (int)sizeof a;
    // The port was left at 0 for bind, so the system picked one. This call writes it into a, and
    // the connect below depends on that.
    qmo_getsockname(server, (sockaddr *)&a, &len);
    int listened = qmo_listen(server, 1);
    SOCKET client = qmo_socket(AF_INET, SOCK_STREAM, 0);
    int connected = qmo_connect(client, (const sockaddr *)&a, (int)sizeof a);
    sockaddr_in peer{};
    int peerLength = (int)sizeof peer;
    SOCKET accepted = qmo_accept(server, (sockaddr *)&peer, &peerLength);
    int sent = qmo_send(client, "hello", 5, 0);
    plat_fd_set readable;
    qmo_fds_zero(&readable);
    qmo_fds_set(accepted, &readable);
    // A limit of five seconds keeps a lost message from hanging the script; select then reports 0
    // instead of 1.
    timeval wait = {5, 0};
    int ready = qmo_select(0, &readable, nullptr, nullptr, &wait);
    int isSet = qmo_fds_isset(accepted, &readable);
    char got[16] = {};
    int n = qmo_recv(accepted, got, (int)sizeof got, 0);
    sockaddr_in other{};
    int otherLength = (int)sizeof other;
    // Asked on the client, this gives the server's address, while accept filled peer with the
    // client's.
    int named = qmo_getpeername(client, (sockaddr *)&other, &otherLength);
    std::string line = "net bind " + std::to_string(bound) + " listen " + std::to_string(listened) + " connect " +
                       std::to_string(connected) + " accept " + (accepted != INVALID_SOCKET ? "ok" : "failed") +
                       " peer " + sbtest::addressText(&peer, (size_t)peerLength) + " sent " + std::to_string(sent) +
                       " select " + std::to_string(ready) + " isset " + std::to_string(isSet) + " recv " +
                       std::to_string(n) + " [" + std::string(got, n > 0 ? (size_t)n : 0) + "] peername " +
                       std::to_string(named) + " " + sbtest::addressText(&other, (size_t)otherLength);
    line += " close " + std::to_string(qmo_closesocket(accepted)) + std::to_string(qmo_closesocket(client)) +
            std::to_string(qmo_closesocket(server));
    return line;
}

/* A lock whose acquisitions the sandbox orders. */
qmoThrMutex *sandboxMutex()
{
    qmoThrMutex *m = new qmoThrMutex;
    // The sandbox implementation is put in before the mutex is handed out, so that no lock is
    // taken without it. The caller deletes the mutex.
    m->UseAuxImpl(qmoSbNewThrMutexImpl());
    return m;
}

void run(const std::string &command)
{
    std::vector<std::string> a = split(command, ' ');
    if (a.empty())
        return;
    const std::string &c = a[0];
    // An absent argument reads as an empty string instead of going past the end. Commands that
    // pass it to std::stoi still need it, since an empty string makes that throw.
    auto arg = [&](size_t i) { return i < a.size() ? a[i] : std::string(); };
    if (c == "mode") {
        say("mode " + std::to_string(qmoSbGetMode()));
    } else if (c == "env") {
        const char *v = getenv("VYR_SANDBOX");
        say(std::string("VYR_SANDBOX ") + (v ? v : "(unset)"));
    } else if (c == "pid") {
        say("pid " + std::to_string(qmo_getpid_sb()));
    } else if (c == "ctl") {
        say(qmoSbGetController() ? "controller" : "no controller");
    } else if (c == "bypass+" || c == "bypass-") {
        qmoSbEnableBypass(c == "bypass+");
    } else if (c == "map") {
        qmoSbState &st = qmoSbGetState();
        std::vector<std::string> ids = split(arg(2), ',');
        qmoSbContEntry e;
        e.kind = arg(1)[0];
        // All ids but the last go into later, in script order: "3,5,9" gives later 3 and 5, and
        // the current id 9.
        for (size_t i = 0; i + 1 < ids.size(); i++)
            e.later.push_back(std::stoi(ids[i]));
        e.id = std::stoi(ids.back());
        std::string path = arg(3);
        // A path such as "long300" stands for a slash and 300 letters, 301 characters in all,
        // which keeps the script short.
        if (path.rfind("long", 0) == 0)
            path = "/" + std::string((size_t)std::stoi(path.substr(4)), 'p');
        st.contents.entries[path] = e;
        // The counter ends above every id given and never goes down: ids 3,5,9 raise it to 10,
        // unless it is already higher.
        for (const std::string &id : ids)
            st.contents.counter = std::max(st.contents.counter, std::stoi(id) + 1);
    } else if (c == "dumpmap") {
        const qmoSbState &st = qmoSbGetState();
        say("counter " + std::to_string(st.contents.counter));
        for (const auto &[path, e] : st.contents.entries) {
            std::string line(1, e.kind);
            line.append(" ").append(std::to_string(e.id));
            for (int id : e.later)
                line.append(",").append(std::to_string(id));
            // The full length is printed beside the first 40 characters, so a very long path can
            // still be told from a shortened one.
            say(line + " " + std::to_string(path.size()) + " " + path.substr(0, 40));
        }
    } else if (c == "ev") {
        event(arg(1), arg(2).empty() ? "-" : arg(2), arg(3) != "nocommit");
    } else if (c == "lock") {
        qmoSbLock(arg(1).c_str());
    } else if (c == "unlock") {
        qmoSbUnlock();
    } else if (c == "sync") {
        qmoSbSync(arg(1).c_str());
    } else if (c == "reg") {
        callbackName = arg(1);
        qmoSbRegisterAsyncCb(arg(1).c_str(), callbackBody);
    } else if (c == "async") {
        // A recording run has no need of reg, so the name is set here as well before the direct
        // call.
        callbackName = arg(1);
        callbackBody();
    } else if (c == "err") {
        nextErrno = std::stoi(arg(1));
        nextLastError = (DWORD)std::stoul(arg(2));
    } else if (c == "isi" || c == "iid" || c == "iv") {
        withController([&](qmoSbController *sb) {
            if (sb->Playing()) {
                int r = 0;
                std::string extra;
                if (c == "isi") {
                    // The text and the number are checked against the recording, and a difference
                    // stops the process. The result comes from the recording; the script's third
                    // argument is used only when writing.
                    r = qmoSbReadISIEvent(sb, "isi_event", arg(1).c_str(), std::stoi(arg(2)));
                } else if (c == "iid") {
                    std::string b = arg(2) == "-" ? "" : fromHex(arg(2));
                    std::string into(b.size(), '\0');
                    // "-" passes a null buffer of length 0, which is recorded differently from a
                    // real buffer. The size given by the script must equal the recorded one, and
                    // the bytes are filled in from the recording.
                    r = qmoSbReadIIDEvent(sb, "iid_event", std::stoi(arg(1)), arg(2) == "-" ? nullptr : into.data(),
                                          (int)into.size());
                    extra.assign(" ").append(toHex(into));
                } else {
                    r = qmoSbReadIVEvent(sb, "iv_event");
                }
                say(c + " " + std::to_string(r) + extra + " errno " + std::to_string(errno) + " last " +
                    std::to_string(GetLastError()));
            }
            if (sb->Recording()) {
                // Both values are set immediately before the writer, because it stores what it
                // finds at that moment and the reader later puts them back.
                errno = nextErrno;
                SetLastError(nextLastError);
                if (c == "isi") {
                    qmoSbWriteISIEvent(sb, "isi_event", arg(1).c_str(), std::stoi(arg(2)), std::stoi(arg(3)));
                } else if (c == "iid") {
                    std::string b = arg(2) == "-" ? "" : fromHex(arg(2));
                    qmoSbWriteIIDEvent(sb, "iid_event", std::stoi(arg(1)), arg(2) == "-" ? nullptr : b.data(),
                                       (int)b.size(), std::stoi(arg(3)));
                } else {
                    qmoSbWriteIVEvent(sb, "iv_event", std::stoi(arg(1)));
                }
                // An intercepted call's caller reads errno and the last error after the event was
                // written, so a writer has to leave both as they were.
                if (errno != nextErrno || GetLastError() != nextLastError)
                    say("writer changed errno or the last error");
            }
        });
    } else if (c == "threads") {
        // Starting at 0 gives the first region of a recording to thread "1". Both threads hold a
        // pointer to this local, so they are joined before the branch ends.
        std::atomic<int> turn{0};
        int rounds = std::stoi(arg(1)), delay = std::stoi(arg(2));
        std::thread first(regionThread, "1", rounds, delay, &turn, 0);
        std::thread second(regionThread, "2", rounds, 0, &turn, 1);
        first.join();
        second.join();
    } else if (c == "open") {
        int fd = qmo_open(arg(1).c_str(), std::stoi(arg(2)));
        std::string got;
        char chunk[256];
        // A failed open skips the loop, and the text between the brackets stays empty.
        for (ssize_t n; fd >= 0 && (n = read(fd, chunk, sizeof chunk)) > 0;)
            got.append(chunk, (size_t)n);
        qmo_stat64_t st{};
        int rs = qmo_stat64(arg(1).c_str(), &st);
        // -2 says that close was not tried, which keeps it apart from a close that returned -1.
        int rc = fd >= 0 ? qmo_close(fd) : -2;
        say("open " + std::string(fd >= 0 ? "ok" : "failed") + " [" + got + "] stat " + std::to_string(rs) + " size " +
            std::to_string(st.st_size) + " close " + std::to_string(rc));
    } else if (c == "fread") {
        FILE *f = qmo_fopen(arg(1).c_str(), "rb");
        std::string got;
        char chunk[256];
        for (size_t n; f && (n = fread(chunk, 1, sizeof chunk, f)) > 0;)
            got.append(chunk, n);
        say("fread " + std::string(f ? "ok" : "failed") + " [" + got + "] close " +
            std::to_string(f ? qmo_fclose(f) : -2));
    } else if (c == "fwrite") {
        FILE *f = qmo_fopen(arg(1).c_str(), "wb");
        if (f)
            fwrite(arg(2).data(), 1, arg(2).size(), f);
        say("fwrite " + std::string(f ? "ok" : "failed") + " close " + std::to_string(f ? qmo_fclose(f) : -2));
    } else if (c == "time") {
        int64_t t = 0;
        int64_t r = qmo_time(&t);
        // The second figure is 1 when the value stored through the pointer equals the one
        // returned.
        say("time " + std::to_string(r) + " " + std::to_string(t == r));
    } else if (c == "getcwd0") {
        char *cwd = qmo_getcwd(nullptr, 512);
        say(std::string("getcwd ") + (cwd ? cwd : "(null)"));
        // The block was allocated for the null buffer and belongs to the caller; freeing null is
        // harmless.
        free(cwd);
    } else if (c == "echo") {
        SOCKET s = qmo_socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons((uint16_t)std::stoi(arg(1)));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int rc = qmo_connect(s, (const sockaddr *)&a, (int)sizeof a);
        std::string text = arg(2);
        int sent = qmo_send(s, text.data(), (int)text.size(), 0);
        std::string got;
        char chunk[64];
        // Reads until the other side closes or an error comes, so the peer has to close its end or
        // the command does not finish.
        for (int n; (n = qmo_recv(s, chunk, (int)sizeof chunk, 0)) > 0;)
            got.append(chunk, (size_t)n);
        char hex[32];
        snprintf(hex, sizeof hex, "%llx", (unsigned long long)s);
        say(std::string("echo socket ") + hex + " connect " + std::to_string(rc) + " sent " + std::to_string(sent) +
            " [" + got + "] close " + std::to_string(qmo_closesocket(s)));
    } else if (c == "sockets") {
        std::string line = "sockets";
        std::vector<SOCKET> made;
        // All sockets are made before the first is closed. Closing in between would let the system
        // give out the same number again.
        for (int i = 0; i < std::stoi(arg(1)); i++)
            made.push_back(qmo_socket(AF_INET, SOCK_DGRAM, 0));
        for (SOCKET s : made) {
            char hex[32];
            snprintf(hex, sizeof hex, " %llx", (unsigned long long)s);
            line += hex;
            qmo_closesocket(s);
        }
        say(line);
    } else if (c == "mutexorder") {
        bool replaying = (qmoSbGetMode() & QMO_SB_MODE_PLAYBACK) != 0;
        int delay = std::stoi(arg(1));
        qmoThrMutex *m = sandboxMutex();
        // Changed only while m is held and read after both joins, so it needs no guard of its own.
        // A recording gives "BA", and a faithful replay gives the same although A asks first.
        std::string order;
        std::atomic<bool> bDone{false};
        /* Recording: B takes it first for real. Playback: A asks first. */
        std::thread a = sandboxThread("A", [&] {
            while (!replaying && !bDone.load())
                std::this_thread::yield();
            m->Lock();
            order += "A";
            m->Unlock();
        });
        std::thread b = sandboxThread("B", [&] {
            if (replaying)
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            m->Lock();
            order += "B";
            m->Unlock();
            // Set after the unlock, so that A finds the mutex free in a recording.
            bDone = true;
        });
        a.join();
        b.join();
        delete m;
        say("order " + order);
    } else if (c == "trylock") {
        bool replaying = (qmoSbGetMode() & QMO_SB_MODE_PLAYBACK) != 0;
        qmoThrMutex *m = sandboxMutex();
        std::atomic<bool> held{false}, tried{false};
        std::thread t = sandboxThread("T", [&] {
            m->Lock();
            /* In playback it lets go at once: the replayed try fails anyway. */
            if (replaying)
                m->Unlock();
            held = true;
            // In a recording T keeps the mutex until the main thread has tried it, which makes the
            // first try fail for certain and the line read "trylock 0 1".
            while (!replaying && !tried.load())
                std::this_thread::yield();
            if (!replaying)
                m->Unlock();
        });
        while (!held.load())
            std::this_thread::yield();
        bool first = m->TryLock();
        tried = true;
        t.join();
        // T has ended by now and released the mutex in either mode, so this try meets no other
        // holder.
        bool second = m->TryLock();
        if (second)
            m->Unlock();
        delete m;
        say(std::string("trylock ") + (first ? "1" : "0") + " " + (second ? "1" : "0"));
    } else if (c == "w32read") {
        HANDLE h = win32CreateFileA(arg(1).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        char buf[256] = {};
        DWORD got = 0;
        // An invalid handle is neither read nor closed, and both figures are then 0. One byte of
        // the buffer is left unused, so the text stays terminated.
        BOOL read = h != INVALID_HANDLE_VALUE && ReadFile(h, buf, sizeof buf - 1, &got, nullptr);
        BOOL closed = h != INVALID_HANDLE_VALUE && win32CloseFileHandle(h);
        HKEY key = nullptr;
        LSTATUS opened =
            win32RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\VyrSbxTest", 0, nullptr, 0, 0, nullptr, &key, nullptr);
        LSTATUS closedKey = opened == 0 ? win32RegCloseKey(key) : -1;
        // Two bytes are too few for an ordinary folder, so the call returns the size it needs. The
        // letters put in beforehand show whether it touched the buffer.
        char small[2] = {'x', 'x'};
        DWORD need = win32GetCurrentDirectoryA(sizeof small, small);
        FILETIME ft{};
        win32GetSystemTimeAsFileTime(&ft);
        char hex[32];
        snprintf(hex, sizeof hex, "%llx", (unsigned long long)(uintptr_t)key);
        say("w32read " + std::to_string(read) + " [" + std::string(buf, got) + "] close " + std::to_string(closed) +
            " key " + std::to_string(opened) + " " + (opened == 0 ? "opened" : "none") + " " +
            std::to_string(closedKey) + " cwd " + std::to_string(need) + " " + std::string(small, 2) + " time " +
            std::to_string(((uint64_t)ft.dwHighDateTime << 32) | ft.dwLowDateTime));
        say(std::string("key ") + hex);
    } else if (c == "misc") {
        qmo_finddata64_t data{};
        intptr_t h = qmo_findfirst64((arg(1) + "/*").c_str(), &data);
        std::string names = data.name;
        while (h != -1 && qmo_findnext64(h, &data) == 0)
            names += std::string(",") + data.name;
        int fc = h != -1 ? qmo_findclose(h) : -2;
        char hex[32];
        snprintf(hex, sizeof hex, "%llx", (unsigned long long)h);
        // The length of the comma-joined names is printed rather than the names: "." and "ab"
        // would give 4.
        say(std::string("find ") + hex + " " + std::to_string(names.size()) + " close " + std::to_string(fc));
        const char *argv[] = {"/bin/true", nullptr};
        say("spawn " + std::to_string(qmo_spawnv(QMO_P_WAIT, "/bin/true", argv)));
        char *t = qmo_tempnam(nullptr, "ab");
        say(std::string("tempnam ") + (t ? "named" : "(null)"));
        free(t);
        // Cleared first, so that the value printed comes from the exec. The program does not
        // exist, so the call returns instead of replacing this process.
        errno = 0;
        const char *none[] = {"/nonexistent/x", nullptr};
        intptr_t e = qmo_execv("/nonexistent/x", none);
        say("exec " + std::to_string(e) + " errno " + std::to_string(errno));
        sockaddr_in a{};
        int len = (int)sizeof a;
        int rc = qmo_getsockname((SOCKET)-1, (sockaddr *)&a, &len);
        // The last error is reduced to 1 or 0, so the line tells that an error was set and not
        // which one.
        say("getsockname " + std::to_string(rc) + " len " + std::to_string(len) + " last " +
            std::to_string(GetLastError() != 0));
    } else if (c == "mutexseq") {
        qmoThrMutex *m = sandboxMutex();
        int n = std::stoi(arg(1));
        for (int i = 0; i < n; i++) {
            m->Lock();
            say("locked " + std::to_string(i));
            m->Unlock();
        }
        delete m;
    } else if (c == "semcond") {
        // Threading is switched on before the semaphore and the condition are made.
        thrEnableThreading();
        qmoTimeval limit;
        limit.FromDouble(std::stoi(arg(1)) / 1000.0);
        thrSemaphore sem;
        // Nothing has been posted yet, so this wait runs out after the limit; an argument of 250
        // makes that 0.25 seconds. The wait after Post finds a count and succeeds.
        bool first = sem.TimedWait(limit);
        sem.Post();
        bool second = sem.TimedWait(limit);
        thrCondition cond;
        bool third = cond.TimedWait(limit);
        // Each wait on the condition is followed by an unlock, also when the wait ran out.
        cond.Unlock();
        cond.Signal();
        bool fourth = cond.TimedWait(limit);
        cond.Unlock();
        say(std::string("semcond ") + (first ? "1" : "0") + (second ? "1" : "0") + (third ? "1" : "0") +
            (fourth ? "1" : "0"));
    } else if (c == "waitset") {
        HANDLE h = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        // In playback the event stays unset, so a "fired" result there can come only from the
        // recording and not from the handle.
        if (!(qmoSbGetMode() & QMO_SB_MODE_PLAYBACK))
            SetEvent(h);
        qmoEvent event(new qmoEVENTEvent(h));
        qmoEvent::List list;
        list.push_back(&event);
        int fired = qmoEventProcessor::WaitForEvents(list, qmoTimeval(), qmoTimeval());
        say("waitset " + std::to_string(fired) + " " + (event.IsFired() ? "fired" : "quiet"));
        CloseHandle(h);
    } else if (c == "wenv") {
        std::u16string name;
        platUtf8ToUtf16(arg(1).data(), arg(1).size(), name);
        const char16_t *v = qmo_wgetenv(name.c_str());
        // The variable set has a name of its own, "X_SET" for "X", so the one that was read keeps
        // its value.
        std::u16string assignment = name + u"_SET=in run";
        int put = qmo_wputenv(assignment.c_str());
        const char16_t *set = qmo_wgetenv((name + u"_SET").c_str());
        std::string value, setValue;
        if (v)
            platUtf16ToUtf8(v, platU16Len(v), value);
        if (set)
            platUtf16ToUtf8(set, platU16Len(set), setValue);
        say("wenv " + (v ? value : std::string("(unset)")) + " put " + std::to_string(put) + " " + setValue);
    } else if (c == "ntfs") {
        say("ntfs " + std::to_string(pfafs_check_ntfs_access(arg(1).c_str(), (uint32_t)std::stoul(arg(2)))));
    } else if (c == "net") {
        say(loopbackSession());
    } else if (c == "gai") {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        // With this flag the node must already be an address in figures and no name lookup takes
        // place.
        hints.ai_flags = arg(2) == "1" ? AI_NUMERICHOST : 0;
        addrinfo *list = nullptr;
        int rc = qmo_getaddrinfo(arg(1).c_str(), "80", &hints, &list);
        std::string line = sbtest::addressListLine(rc, list);
        // The line is built before the list is freed, since it is made from the list. After a
        // failure the list is still null and there is nothing to free.
        if (list)
            qmo_freeaddrinfo(list);
        say(line);
    } else if (c == "ghbn") {
        // The returned entry belongs to the library and is not freed here.
        say(sbtest::hostLine(qmo_gethostbyname(arg(1).c_str())));
    } else {
        // A misspelt command does not end the script; it shows up as a line in the output, and the
        // next command runs.
        say("unknown command " + c);
    }
}

} // namespace

TEST(SandboxChild, Script)
{
    const char *script = getenv("VYR_SBX_TEST_SCRIPT");
    // Checked before split, which would otherwise build a string from a null pointer.
    ASSERT_NE(script, nullptr);
    for (const std::string &command : split(script, ';'))
        run(command);
    // The last line proves that the script reached its end; a replay that stops or blocks leaves
    // it out.
    say("done");
}
