/*
** The FTP client. See qmoftp.h.
*/
#include "basictk/baselib/srcnet/qmoftp.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "basictk/baselib/baselibsrc/qmoevent.h"
#include "basictk/baselib/baselibsrc/qmonetaddr.h"
#include "basictk/baselib/srcstream/qmoserializer.h"

namespace {

// While this is set, commands, replies, data read sizes and listing text go to stderr.
// WriteCommand masks the arguments of PASS and ACCT, so a new command that carries a credential
// has to be added to that test.
bool g_trace = false;

/* The anonymous log-in's password: an address that names nobody. */
const char *kAnonymousPassword = "ftp@example.invalid";

// Longest run of listing bytes ReadListing can hold without finding a line end. Its buffer has one
// byte more for the terminating zero.
const int kListBuffer = 4096;

// CR and LF are what ends a command on the wire. Inside a name or an argument they would split one
// command into two, and every later reply would be paired with the wrong command.
bool hasControlCharacters(const qmoString &s)
{
    const char *p = s.c_str() ? s.c_str() : "";
    return strpbrk(p, "\r\n") != nullptr;
}

// Maps a null string to "", because the result goes straight into strcmp, strstr and std::string,
// none of which takes a null pointer.
const char *text(const qmoString &s) { return s.c_str() ? s.c_str() : ""; }

/* The first three characters as a reply code, or -1. */
int codeOf(const std::string &line)
{
    // The casts matter: isdigit is undefined for negative values, which a plain char above 127 may
    // be.
    if (line.size() < 3 || !isdigit((unsigned char)line[0]) || !isdigit((unsigned char)line[1]) ||
        !isdigit((unsigned char)line[2]))
        return -1;
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

// Splits at blanks and tabs and stops after max tokens. The optional ends receives the offset just
// past each token, so a caller can take the rest of the line with its inner blanks intact: "a  bc"
// gives "a" and "bc" with ends 1 and 5.
std::vector<std::string> tokens(const std::string &line, size_t max, std::vector<size_t> *ends = nullptr)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (out.size() < max) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            i++;
        if (i >= line.size())
            break;
        size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t')
            j++;
        out.push_back(line.substr(i, j - i));
        if (ends)
            ends->push_back(j);
        i = j;
    }
    return out;
}

bool allDigits(const std::string &s)
{
    // An empty string is refused here, as the loop below would accept it.
    if (s.empty())
        return false;
    for (char c : s)
        if (!isdigit((unsigned char)c))
            return false;
    return true;
}

} // namespace

namespace {
// Bounds on one reply, shared by all connections. They are read and written through the atomic
// built-ins because any thread may change them while another reads a reply.
int g_replyLines = FTP_REPLY_LINES_DEFAULT;
int g_replyBytes = FTP_REPLY_BYTES_DEFAULT;
} // namespace

// A value of zero or less restores the default. The two stores are independent, so a concurrent
// reader may see the new line limit with the old byte limit; ReadReplyNow takes its copy once at
// the start of each reply.
void ftpSetReplyLimits(int lines, int bytes)
{
    __atomic_store_n(&g_replyLines, lines > 0 ? lines : FTP_REPLY_LINES_DEFAULT, __ATOMIC_RELAXED);
    __atomic_store_n(&g_replyBytes, bytes > 0 ? bytes : FTP_REPLY_BYTES_DEFAULT, __ATOMIC_RELAXED);
}

void ftpGetReplyLimits(int &lines, int &bytes)
{
    lines = __atomic_load_n(&g_replyLines, __ATOMIC_RELAXED);
    bytes = __atomic_load_n(&g_replyBytes, __ATOMIC_RELAXED);
}

void ftpSetTrace(bool on) { g_trace = on; }
bool ftpGetTrace() { return g_trace; }

/* A time budget spent across the steps of one operation. */
class ftpConnection::Budget {
public:
    // A tv_sec of INT_MAX means no limit: Step then charges nothing and Left() stays as it was
    // given. The clock starts here, so a Budget belongs at the top of an operation, before its
    // first wait.
    explicit Budget(const qmoTimeval &t) : m_left(t), m_start(qmoEventNow()), m_endless(t.tv_sec == INT_MAX) {}
    /* Charges the time since the last step; false once it is used up. */
    bool Step()
    {
        if (m_endless)
            return true;
        // Moving m_start forward makes each interval count once. With 10 seconds given, a step
        // that took 4 leaves 6 for the next. Once spent, the remainder is pinned to zero and every
        // later Step fails. Callers that ignore the result therefore hand a zero time to whatever
        // comes next.
        qmoTimeval now = qmoEventNow();
        qmoTimeval spent = now - m_start;
        m_start = now;
        if (spent > m_left || m_left == 0) {
            m_left = qmoTimeval(0, 0);
            return false;
        }
        m_left = m_left - spent;
        return true;
    }
    const qmoTimeval &Left() const { return m_left; }
    // Tests for exhaustion without charging any time. A Step that uses up exactly the remainder
    // still returns true, and this shows it.
    bool Out() const { return !m_endless && m_left == 0; }

private:
    qmoTimeval m_left;
    qmoTimeval m_start;
    bool m_endless;
};

ftpConnection::~ftpConnection() { Reset(); }

bool ftpConnection::GetAnonymousLogin(qmoString &user, qmoString &password, qmoString &account)
{
    user = "anonymous";
    password = kAnonymousPassword;
    account = "";
    return true;
}

/* ---- the control connection -------------------------------------------------------- */

void ftpConnection::DropControl()
{
    // Deleting null does nothing, so this may be called in any state. Clearing the pointer is what
    // the null checks in the other methods rely on.
    delete m_control;
    m_control = nullptr;
}

void ftpConnection::DropData()
{
    delete m_data;
    m_data = nullptr;
}

// Tells whether a read on the control connection would find something at once. That includes a
// connection the server has closed, since select reports end of file as readable; the read that
// follows then yields FTP_NO_CONNECTION.
bool ftpConnection::HasPending()
{
    if (!m_control || !m_control->GetSocket())
        return false;
    // The stream's buffer comes first: bytes already taken from the socket are invisible to
    // Select.
    std::streambuf *in = m_control->GetSource()->GetBuffer();
    if (in->in_avail() > 0)
        return true;
    return m_control->GetSocket()->Select(0, 0, QMO_SOCK_READ) == 1;
}

// Returns 1 for a line, 0 when the connection ended, -1 on a time-out and -2 when the limit is
// passed. Carriage returns are dropped wherever they stand. The caller must have checked
// m_control.
int ftpConnection::ReadLine(std::string &line, const qmoTimeval &timeout, size_t limit)
{
    line.clear();
    xsocketbuf *buffer = m_control->GetBuffer();
    std::streambuf *in = m_control->GetSource()->GetBuffer();
    buffer->SetTimeout(timeout.tv_sec, timeout.tv_usec);
    for (size_t read = 0;; read++) {
        // The line feed is not charged against the limit: with a limit of 10, ten bytes and then
        // the line feed still pass, while an eleventh byte other than the line feed leads to -2.
        if (read > limit)
            return -2;
        int c = in->sbumpc();
        // End of file and a time-out look alike to sbumpc; only the socket buffer can tell them
        // apart.
        if (c == EOF)
            return buffer->TimedOut() ? -1 : 0;
        if (c == '\n')
            return 1;
        if (c != '\r')
            line += (char)c;
    }
}

/* Reads one whole reply within the time; FTP_OK, FTP_TIMEOUT, or
** FTP_NO_CONNECTION when the connection ended on the way. */
int ftpConnection::ReadReplyNow(const qmoTimeval &timeout, ftpReply &reply)
{
    // The reply is cleared first so nothing of the previous one survives a failure. On FTP_OK it
    // holds at least one line, which is why callers may use lines[0] unchecked.
    reply.code = 0;
    reply.lines.clear();
    Budget budget(timeout);
    int maxLines = 0, maxBytes = 0;
    ftpGetReplyLimits(maxLines, maxBytes);
    size_t bytesLeft = (size_t)maxBytes;
    std::string line;
    for (bool first = true;; first = false) {
        // Too many lines is folded into the same -2 as too many bytes. After that result m_control
        // and m_data are both null, so a caller must not touch either stream.
        int got = (int)reply.lines.size() < maxLines ? ReadLine(line, budget.Left(), bytesLeft) : -2;
        if (got == -2) {
            /* The reply is past its bounds: the rest of it cannot be told
            ** from the next one, so the control connection goes. */
            DropData();
            DropControl();
            return FTP_FAILED;
        }
        if (got <= 0)
            return got < 0 ? FTP_TIMEOUT : FTP_NO_CONNECTION;
        // Clamped because bytesLeft is unsigned: a line that fills the limit exactly costs one
        // more than is left and would otherwise wrap round to a huge allowance.
        bytesLeft -= std::min(bytesLeft, line.size() + 1);
        reply.lines.push_back(qmoString(line.c_str()));
        if (g_trace)
            fprintf(stderr, "<-- %s\n", line.c_str());
        int code = codeOf(line);
        if (first) {
            // A first line without a code is taken as the whole reply, with the code left at 0.
            if (code < 0)
                return FTP_OK;
            reply.code = code;
        }
        // A reply may span lines: "220-Welcome", any text, then "220 Ready". It ends at the line
        // that repeats the first code without a hyphen behind it, so a bare "220" ends it as well,
        // while inner lines that start with another number do not.
        if (code == reply.code && (line.size() < 4 || line[3] != '-'))
            return FTP_OK;
        if (!budget.Step())
            return FTP_TIMEOUT;
    }
}

// Waits for a reply that is due without a new command, such as the one that follows a transfer. A
// time-out, a closed connection and an oversized reply all come back as false.
bool ftpConnection::ReadReply(const qmoTimeval &timeout, ftpReply &reply)
{
    if (!m_control)
        return false;
    if (!HasPending() && m_control->GetSocket()->Select(timeout.tv_sec, timeout.tv_usec, QMO_SOCK_READ) != 1)
        return false;
    return ReadReplyNow(timeout, reply) == FTP_OK;
}

// Puts one command on the wire without waiting for its reply. The caller must have made sure that
// m_control exists and that no earlier reply is pending.
bool ftpConnection::WriteCommand(const ftpCommand &command)
{
    if (hasControlCharacters(command.name) || hasControlCharacters(command.argument))
        return false;
    // The urgent bytes go through the socket itself, ahead of the command line, which is written
    // to the stream and flushed further down. Each command ends with a flush, so no older text
    // waits in the stream at this point.
    qmoStreamSocket *socket = m_control->GetSocket();
    if (command.urgent) {
        /* Telnet IP, then the synch: DM as urgent data. */
        const unsigned char ip[2] = {255, 244};
        const unsigned char iac = 255, dm = 242;
        if (socket->Send(ip, 2) != 2 || socket->Send(&iac, 1, true) != 1 || socket->Send(&dm, 1, true) != 1)
            return false;
    }
    std::string line = text(command.name);
    if (command.argument.GetLength() > 0)
        line += std::string(" ") + text(command.argument);
    if (g_trace) {
        bool secret = strcmp(text(command.name), "PASS") == 0 || strcmp(text(command.name), "ACCT") == 0;
        fprintf(stderr, "--> %s", text(command.name));
        if (command.argument.GetLength() > 0)
            fprintf(stderr, " %s", secret ? "****" : text(command.argument));
        fprintf(stderr, "\n");
    }
    line += "\r\n";
    m_control->Write(line.data(), (unsigned)line.size());
    m_control->Flush();
    // Errors of the write and the flush are not reported one by one; they show in the state of the
    // stream.
    return (void *)*m_control != nullptr;
}

// The basis of every command with a direct reply. FTP_OK only means that a reply was read,
// whatever its code; judging the code is left to the caller or to Command.
int ftpConnection::SendCommand(const ftpCommand &command, const qmoTimeval &timeout, ftpReply &reply)
{
    if (!m_control)
        return FTP_NO_CONNECTION;
    // Replies carry no mark of the command they answer, so an unread one would be taken for the
    // answer to this command. It is read into reply instead and the command is not sent. The
    // caller gets FTP_FAILED and can look at the reply, for example a 421 sent before the server
    // hangs up.
    if (HasPending()) {
        int r = ReadReplyNow(timeout, reply);
        return r == FTP_NO_CONNECTION ? FTP_NO_CONNECTION : FTP_FAILED;
    }
    // WriteCommand makes the same test, but its false is reported as a lost connection. Testing
    // here gives a bad argument its own result, FTP_FAILED.
    if (hasControlCharacters(command.name) || hasControlCharacters(command.argument))
        return FTP_FAILED;
    if (!WriteCommand(command))
        return FTP_NO_CONNECTION;
    return ReadReplyNow(timeout, reply);
}

// For commands that finish with a single reply. A 1xx or 3xx code gives FTP_UNEXPECTED with reply
// still filled in, which Rename depends on.
int ftpConnection::Command(const ftpCommand &command, const qmoTimeval &timeout, ftpReply &reply)
{
    int r = SendCommand(command, timeout, reply);
    if (r != FTP_OK)
        return r;
    if (reply.IsPreliminary() || reply.IsIntermediate())
        return FTP_UNEXPECTED;
    return reply.IsCompletion() ? FTP_OK : FTP_NEGATIVE;
}

/* ---- connection -------------------------------------------------------------------- */

int ftpConnection::Connect(const char *host, int port, const qmoTimeval &timeout, ftpReply &reply)
{
    // One budget covers connecting, the wait for the greeting and reading it. m_host and m_port
    // are left to the caller: Open sets them after success, and Reconnect keeps those already
    // there.
    Budget budget(timeout);
    DropData();
    DropControl();
    auto *socket = new qmoStreamSocket;
    if (!host || !socket->ConnectTo(host, port, 0, timeout.tv_sec, timeout.tv_usec)) {
        delete socket;
        return FTP_FAILED;
    }
    // From here on the socket is used through m_control and no longer deleted directly.
    m_control = new qmoSocketStream(socket, qmoAsciiSerializer::GetInstance());
    // Both describe the previous server. The greeting below sets the kind anew, and the first line
    // of a listing sets the form.
    m_serverKind = 0;
    m_listingForm = 0;
    int got = budget.Step() ? FTP_OK : FTP_TIMEOUT;
    if (got == FTP_OK && !HasPending() &&
        m_control->GetSocket()->Select(budget.Left().tv_sec, budget.Left().tv_usec, QMO_SOCK_READ) != 1)
        got = FTP_TIMEOUT;
    if (got == FTP_OK)
        got = ReadReplyNow(budget.Left(), reply);
    if (got != FTP_OK) {
        // Reset clears the host and the credentials too, so a Reconnect that fails at this point
        // cannot simply be repeated; the caller has to use Open and LogIn again.
        Reset();
        // A connection that closes before its greeting is complete is reported as FTP_TIMEOUT too.
        return got == FTP_FAILED ? FTP_FAILED : FTP_TIMEOUT;
    }
    if (reply.code != 220) {
        Reset();
        return FTP_NEGATIVE;
    }
    // The kind matters for listings: ParseListLine considers the date-first form only for kind 1.
    for (const qmoString &l : reply.lines) {
        if (strstr(text(l), "Microsoft FTP Service")) {
            m_serverKind = 1;
            break;
        }
        if (strstr(text(l), "GuildFTPd")) {
            m_serverKind = 2;
            break;
        }
    }
    return FTP_OK;
}

int ftpConnection::Open(const char *host, int port, const qmoTimeval &timeout, ftpReply &reply)
{
    Reset();
    int r = Connect(host, port, timeout, reply);
    if (r == FTP_OK) {
        m_host = host;
        m_port = port;
    } else {
        m_host = "";
        m_port = -1;
    }
    return r;
}

// Back to the unconnected state, also used by the destructor. Kind and form of the server are not
// touched, since Connect sets them for the next one.
void ftpConnection::Reset()
{
    DropData();
    DropControl();
    m_host = "";
    m_user = "";
    m_password = "";
    m_account = "";
    m_currentDir = "";
    m_binary = 0;
    m_restart = 0;
    m_port = -1;
}

// Reads away replies nobody waited for, with up to 5 seconds for each. It doubles as a test for
// life: a closed connection counts as pending, the read then fails, and the result is false.
bool ftpConnection::DrainReplies()
{
    if (!m_control)
        return false;
    while (HasPending()) {
        ftpReply ignored;
        if (ReadReplyNow(qmoTimeval(5, 0), ignored) != FTP_OK)
            return false;
    }
    return true;
}

// Restores connection, log-in and directory from the stored fields. With onlyIfLost nothing
// happens when DrainReplies finds the connection alive. An object whose control stream is gone
// gets FTP_NO_CONNECTION, as no stream is left to replace.
int ftpConnection::Reconnect(bool onlyIfLost, const qmoTimeval &timeout, ftpReply &reply)
{
    if (!m_control)
        return FTP_NO_CONNECTION;
    if (onlyIfLost && DrainReplies())
        return FTP_OK;
    Budget budget(timeout);
    // Copies are needed because a failing Connect runs Reset, which empties the fields, and
    // because ChangeDir overwrites m_currentDir.
    qmoString host = m_host, user = m_user, password = m_password, account = m_account, dir = m_currentDir;
    int port = m_port;
    int r = Connect(text(host), port, budget.Left(), reply);
    if (r != FTP_OK)
        return r;
    if (user.GetLength() > 0) {
        budget.Step();
        // Login, not LogIn: it leaves m_binary, m_restart and the stored credentials alone, so the
        // caller's settings outlive the new connection.
        if ((r = Login(text(user), text(password), text(account), budget.Left(), reply)) != FTP_OK)
            return r;
        budget.Step();
        if ((r = ChangeDir(text(dir), budget.Left(), reply)) != FTP_OK)
            return r;
    }
    return FTP_OK;
}

// Only exchanges the command and its reply. The control stream stays in place until Reset or a new
// connection drops it.
int ftpConnection::Quit(const qmoTimeval &timeout, ftpReply &reply) { return Command({"QUIT"}, timeout, reply); }

/* ---- log-in ------------------------------------------------------------------------ */

int ftpConnection::Login(const char *user, const char *password, const char *account, const qmoTimeval &timeout,
                         ftpReply &reply)
{
    Budget budget(timeout);
    /* Each step's 3xx asks for the next; a 3xx to the account is wrong. */
    const ftpCommand steps[3] = {{"USER", user}, {"PASS", password}, {"ACCT", account}};
    for (int i = 0; i < 3; i++) {
        if (i > 0 && !budget.Step())
            return FTP_TIMEOUT;
        int r = SendCommand(steps[i], budget.Left(), reply);
        if (r != FTP_OK)
            return r;
        if (reply.IsPreliminary())
            return FTP_UNEXPECTED;
        // The server decides how many steps there are. A 331 to USER leads to PASS, and a 230 to
        // that ends the loop without ACCT; a 230 straight after USER skips the password as well.
        if (reply.IsCompletion())
            return FTP_OK;
        if (!reply.IsIntermediate())
            return FTP_NEGATIVE;
    }
    return FTP_UNEXPECTED;
}

// The log-in for callers. It keeps the credentials for a later Reconnect, learns the home
// directory and finds out whether the server supports restarts. On return, reply holds the answer
// to the last command sent, which after a good log-in is REST rather than PASS.
int ftpConnection::LogIn(const char *user, const char *password, const char *account, const qmoTimeval &timeout,
                         ftpReply &reply)
{
    Budget budget(timeout);
    m_binary = 0;
    m_restart = 0;
    int r = Login(user, password, account, budget.Left(), reply);
    if (r != FTP_OK) {
        // A refused log-in also forgets earlier credentials, so Reconnect will not log in with
        // them.
        m_user = "";
        m_password = "";
        m_account = "";
        return r;
    }
    m_user = user ? user : "";
    m_password = password ? password : "";
    m_account = account ? account : "";
    budget.Step();
    qmoString dir;
    // Failing to learn the directory does not fail the log-in; m_homeDir then keeps its former
    // value.
    if (GetCurrentDir(dir, budget.Left(), reply) == FTP_OK)
        m_homeDir = dir;
    budget.Step();
    // A probe only: offset 0 changes nothing for the next transfer, and a 3xx reply shows that
    // REST is understood. A refusal still returns FTP_OK and leaves m_restart at 0, but a time-out
    // or lost connection at this step becomes the result of LogIn.
    r = SendCommand({"REST", "0"}, budget.Left(), reply);
    if (r == FTP_OK && reply.IsIntermediate())
        m_restart = 1;
    return r;
}

int ftpConnection::AnonymousLogIn(const qmoTimeval &timeout, ftpReply &reply)
{
    qmoString user, password, account;
    if (!GetAnonymousLogin(user, password, account))
        return FTP_FAILED;
    return LogIn(text(user), text(password), text(account), timeout, reply);
}

/* ---- directories and files --------------------------------------------------------- */

int ftpConnection::GetCurrentDir(qmoString &dir, const qmoTimeval &timeout, ftpReply &reply)
{
    int r = SendCommand({"PWD"}, timeout, reply);
    if (r != FTP_OK)
        return r;
    if (reply.code != 257)
        return FTP_UNEXPECTED;
    std::string line = text(reply.lines[0]);
    // The path stands between the first two quotes. In 257 "/pub" is current they are at 4 and 9,
    // so four characters from 5 on are taken. When the first quote is missing, b becomes npos as
    // well, and one test covers both.
    size_t a = line.find('"');
    size_t b = a == std::string::npos ? a : line.find('"', a + 1);
    if (b == std::string::npos)
        return FTP_FAILED;
    dir = line.substr(a + 1, b - a - 1).c_str();
    // Reconnect returns to this directory, so every successful PWD refreshes it.
    m_currentDir = dir;
    return FTP_OK;
}

/* A directory change, then the new current directory. */
int ftpConnection::Change(const ftpCommand &command, const qmoTimeval &timeout, ftpReply &reply)
{
    // The new directory is asked from the server rather than worked out from the path, because
    // relative paths, links and CDUP are resolved there. If that question fails, the result is an
    // error although the directory did change.
    Budget budget(timeout);
    int r = Command(command, budget.Left(), reply);
    if (r != FTP_OK)
        return r;
    budget.Step();
    qmoString dir;
    return GetCurrentDir(dir, budget.Left(), reply);
}

int ftpConnection::ChangeDir(const char *path, const qmoTimeval &timeout, ftpReply &reply)
{
    return Change({"CWD", path}, timeout, reply);
}

int ftpConnection::ChangeDirUp(const qmoTimeval &timeout, ftpReply &reply) { return Change({"CDUP"}, timeout, reply); }

int ftpConnection::MakeDir(const char *path, const qmoTimeval &timeout, ftpReply &reply)
{
    return Command({"MKD", path}, timeout, reply);
}

int ftpConnection::RemoveDir(const char *path, const qmoTimeval &timeout, ftpReply &reply)
{
    return Command({"RMD", path}, timeout, reply);
}

int ftpConnection::Delete(const char *path, const qmoTimeval &timeout, ftpReply &reply)
{
    return Command({"DELE", path}, timeout, reply);
}

int ftpConnection::Noop(const qmoTimeval &timeout, ftpReply &reply) { return Command({"NOOP"}, timeout, reply); }

int ftpConnection::Rename(const char *from, const char *to, const qmoTimeval &timeout, ftpReply &reply)
{
    Budget budget(timeout);
    int r = Command({"RNFR", from}, budget.Left(), reply);
    // Here a 350 is the good answer: the server has the old name and waits for the new one.
    // Command reports every 3xx as FTP_UNEXPECTED, so this pair means go on.
    if (r != FTP_UNEXPECTED || reply.code != 350)
        return r;
    budget.Step();
    return Command({"RNTO", to}, budget.Left(), reply);
}

int ftpConnection::Passive(qmoNetAddress *address, const qmoTimeval &timeout, ftpReply &reply)
{
    if (!address)
        return FTP_FAILED;
    // Asks the server for an address to connect to and only fills in address; OpenTransfer makes
    // the connection.
    int r = Command({"PASV"}, timeout, reply);
    if (r != FTP_OK)
        return r;
    if (reply.code != 227)
        return FTP_UNEXPECTED;
    std::string line = text(reply.lines[0]);
    size_t open = line.find('(');
    size_t close = open == std::string::npos ? open : line.find(')', open);
    if (close == std::string::npos)
        return FTP_FAILED;
    int n[6], used = 0;
    std::string inside = line.substr(open + 1, close - open - 1);
    // The %n count must cover the whole text between the parentheses, which refuses anything after
    // the sixth number. It does not add to the return value of sscanf, hence 6.
    if (sscanf(inside.c_str(), "%d,%d,%d,%d,%d,%d%n", &n[0], &n[1], &n[2], &n[3], &n[4], &n[5], &used) != 6 ||
        used != (int)inside.size())
        return FTP_FAILED;
    for (int v : n)
        if (v < 0 || v > 255)
            return FTP_FAILED;
    char host[32];
    snprintf(host, sizeof host, "%d.%d.%d.%d", n[0], n[1], n[2], n[3]);
    // The port comes in two bytes, high one first: 19,137 gives 19 * 256 + 137 = 5001.
    address->Set(n[4] * 256 + n[5], host);
    return FTP_OK;
}

// The reverse of Passive: the host is resolved to numbers, its dots become commas, and port 5001
// is appended as ",19,137".
int ftpConnection::Port(qmoNetAddress &address, const qmoTimeval &timeout, ftpReply &reply)
{
    qmoString numeric;
    qmoString host = address.GetHost();
    if (!qmoNetHostToAddressText(text(host), numeric) || address.GetPort() < 0 || address.GetPort() > 65535)
        return FTP_FAILED;
    std::string arg = text(numeric);
    // A colon means an IPv6 address, which the four host numbers of PORT cannot express.
    if (arg.find(':') != std::string::npos)
        return FTP_FAILED;
    for (char &c : arg)
        if (c == '.')
            c = ',';
    char tail[32];
    snprintf(tail, sizeof tail, ",%d,%d", address.GetPort() / 256, address.GetPort() % 256);
    arg += tail;
    int r = Command({"PORT", arg.c_str()}, timeout, reply);
    if (r == FTP_OK && reply.code != 200)
        return FTP_UNEXPECTED;
    return r;
}

/* ---- transfers --------------------------------------------------------------------- */

int ftpConnection::OpenTransfer(const ftpCommand &command, int restartOffset, const qmoTimeval &timeout,
                                ftpReply &reply)
{
    Budget budget(timeout);
    // Sent before every transfer, so m_binary can be changed at any time between transfers and no
    // record of the server's current type is needed.
    int r = Command({"TYPE", m_binary ? "I" : "A"}, budget.Left(), reply);
    if (r != FTP_OK)
        return r;
    budget.Step();
    qmoNetAddress address;
    if ((r = Passive(&address, budget.Left(), reply)) != FTP_OK)
        return r;
    /* The data connection goes to the server we talk to, never elsewhere. */
    qmoString controlPeer = m_control->GetSocket()->GetPeerName();
    qmoString dataHost = address.GetHost();
    std::string peer = text(controlPeer);
    // A socket that also serves IPv6 names an IPv4 peer as "::ffff:" plus the dotted address.
    // Those 7 characters go, because the address from Passive is plain IPv4 and the two are
    // compared as text.
    if (peer.rfind("::ffff:", 0) == 0)
        peer = peer.substr(7);
    if (peer != text(dataHost))
        return FTP_FAILED;
    // A negative offset means no REST at all, while 0 does send one. It has to come right before
    // the transfer command, as the server applies it to the command that follows.
    if (restartOffset >= 0) {
        budget.Step();
        char offset[16];
        snprintf(offset, sizeof offset, "%d", restartOffset);
        if ((r = SendCommand({"REST", offset}, budget.Left(), reply)) != FTP_OK)
            return r;
        if (reply.IsPreliminary() || reply.IsCompletion())
            return FTP_UNEXPECTED;
        if (!reply.IsIntermediate())
            return FTP_NEGATIVE;
    }
    // An unread reply here would later be taken for the answer to the transfer command, so the
    // transfer is given up before the command goes out.
    if (HasPending() || !WriteCommand(command))
        return FTP_FAILED;
    budget.Step();
    auto *socket = new qmoStreamSocket;
    // The connection is made before the reply is read: a server may send its 150 only once the
    // data connection is there, and waiting for the reply first would then use up the time.
    if (!socket->ConnectTo(text(dataHost), address.GetPort(), 0, budget.Left().tv_sec, budget.Left().tv_usec)) {
        delete socket;
        return FTP_FAILED;
    }
    if (!budget.Step() || !ReadReply(budget.Left(), reply)) {
        delete socket;
        return FTP_TIMEOUT;
    }
    // 125 and 150 are the only replies that start a transfer. Until then the new socket is local,
    // and each failing path deletes it. DropData releases a data stream left from an earlier
    // transfer before the pointer is replaced.
    if (reply.code == 125 || reply.code == 150) {
        DropData();
        m_data = new qmoSocketStream(socket);
        return FTP_OK;
    }
    delete socket;
    return reply.IsPreliminary() || reply.IsCompletion() || reply.IsIntermediate() ? FTP_UNEXPECTED : FTP_NEGATIVE;
}

int ftpConnection::Retrieve(const char *path, const qmoTimeval &timeout, ftpReply &reply, int offset)
{
    return OpenTransfer({"RETR", path}, offset, timeout, reply);
}

int ftpConnection::Store(const char *path, const qmoTimeval &timeout, ftpReply &reply, int offset)
{
    return OpenTransfer({"STOR", path}, offset, timeout, reply);
}

int ftpConnection::Append(const char *path, const qmoTimeval &timeout, ftpReply &reply, int offset)
{
    return OpenTransfer({"APPE", path}, offset, timeout, reply);
}

// The server picks the file name and announces it in the first reply. The name is found by its
// prefix and runs to the next blank: for "tmp", the line "150 FILE: tmp0042" yields "tmp0042".
int ftpConnection::StoreUnique(const char *prefix, qmoString *name, const qmoTimeval &timeout, ftpReply &reply)
{
    if (!name)
        return FTP_FAILED;
    Budget budget(timeout);
    int r = OpenTransfer({"STOU", prefix}, -1, budget.Left(), reply);
    if (r != FTP_OK)
        return r;
    std::string line = text(reply.lines[0]);
    size_t at = prefix && *prefix ? line.find(prefix) : std::string::npos;
    if (at == std::string::npos) {
        budget.Step();
        // Without a name the caller could not find the file again, so the transfer is stopped. The
        // reply then describes the abort, not the STOU command.
        Abort(budget.Left(), reply);
        return FTP_FAILED;
    }
    size_t end = line.find(' ', at);
    *name = line.substr(at, end == std::string::npos ? std::string::npos : end - at).c_str();
    return FTP_OK;
}

// Fills the buffer until it is full, the data ends or the time is up. count is valid with each of
// these results, so bytes that arrived before FTP_TIMEOUT or FTP_END_OF_DATA must still be used.
int ftpConnection::ReadData(void *buffer, int size, int &count, const qmoTimeval &timeout)
{
    count = 0;
    if (!m_control)
        return FTP_NO_CONNECTION;
    if (!m_data)
        return FTP_NO_DATA_CONNECTION;
    Budget budget(timeout);
    qmoStreamSocket *socket = m_data->GetSocket();
    int result = FTP_OK;
    while (count < size) {
        if (budget.Out() || socket->Select(budget.Left().tv_sec, budget.Left().tv_usec, QMO_SOCK_READ) != 1) {
            result = FTP_TIMEOUT;
            break;
        }
        // Reads from the socket and bypasses the stream's buffer, so reads through m_data must not
        // be mixed with this method. A receive error counts as the end of the data too; whether
        // the file is complete is told by the reply that EndTransfer reads.
        int n = socket->Recv(static_cast<char *>(buffer) + count, size - count);
        if (n <= 0) {
            result = FTP_END_OF_DATA;
            break;
        }
        count += n;
        budget.Step();
    }
    if (g_trace)
        fprintf(stderr, "==> READ (%d --> %d%s\n", (int)size, (int)count,
                result == FTP_END_OF_DATA ? "), EOF"
                : result == FTP_TIMEOUT   ? "), TIMEOUT"
                                          : ")");
    return result;
}

// FTP_OK means only that a final reply arrived; it may be a refusal, so callers also check
// IsCompletion.
int ftpConnection::EndTransfer(const qmoTimeval &timeout, ftpReply &reply)
{
    if (!m_data)
        return FTP_NO_DATA_CONNECTION;
    // The order matters. Buffered data must leave before the stream is deleted, and closing the
    // data connection is what tells the server that an upload is complete. Waiting for the reply
    // first would leave both sides waiting.
    m_data->Flush();
    DropData();
    if (!m_control)
        return FTP_NO_CONNECTION;
    return ReadReply(timeout, reply) ? FTP_OK : FTP_TIMEOUT;
}

int ftpConnection::Abort(const qmoTimeval &timeout, ftpReply &reply)
{
    Budget budget(timeout);
    // If the transfer's own reply is already waiting, SendCommand reads that one and returns
    // FTP_FAILED without sending ABOR.
    int r = Command({"ABOR", "", true}, budget.Left(), reply);
    // A server that cuts a running transfer answers twice: 426 for the transfer, then the reply to
    // ABOR itself. The second must be read here, or the next command would find it pending.
    if (r != FTP_NEGATIVE || reply.code != 426)
        return r;
    DropData();
    if (!budget.Step() || !ReadReply(budget.Left(), reply))
        return FTP_TIMEOUT;
    if (reply.IsPreliminary() || reply.IsIntermediate())
        return FTP_UNEXPECTED;
    return reply.IsCompletion() ? FTP_OK : FTP_NEGATIVE;
}

/* ---- listings ---------------------------------------------------------------------- */

bool ftpConnection::ParseListLine(const char *lineText, ftpDirEntry &entry)
{
    std::string line = lineText ? lineText : "";
    std::vector<size_t> ends;
    std::vector<std::string> t = tokens(line, 8, &ends);
    if (t.empty())
        return false;
    // Decided once per connection, by the first line that is not blank: 2 for lines that start
    // with a date, 1 for lines that start with the mode letters.
    if (m_listingForm == 0)
        m_listingForm = m_serverKind == 1 && isdigit((unsigned char)line[0]) ? 2 : 1;
    entry = ftpDirEntry();
    if (m_listingForm == 2) {
        if (t.size() < 4)
            return false;
        int month, day, year, hour, minute, second;
        char sep1, sep2;
        int used = 0;
        // The separators are read as characters so that 10-23-04 and 10/23/04 both pass, but not a
        // mixture. The %n check refuses trailing text.
        if (sscanf(t[0].c_str(), "%d%c%d%c%d%n", &month, &sep1, &day, &sep2, &year, &used) != 5 ||
            used != (int)t[0].size() || (sep1 != '-' && sep1 != '/') || sep2 != sep1)
            return false;
        /* Windows servers write "10:15PM"; the time parser wants a blank
        ** before the half of the day. */
        std::string clock = t[1];
        // With "10:15PM" the character before the last two is the digit 5, and the blank goes in
        // at 5, giving "10:15 PM".
        if (clock.size() > 2 && isdigit((unsigned char)clock[clock.size() - 3]) &&
            (clock.compare(clock.size() - 2, 2, "AM") == 0 || clock.compare(clock.size() - 2, 2, "PM") == 0))
            clock.insert(clock.size() - 2, " ");
        if (!qmoTime::ParseTime(clock.c_str(), hour, minute, second))
            return false;
        // The third column is either a size or a marker such as <DIR>, so anything that is not a
        // plain number makes a directory.
        if (allDigits(t[2])) {
            entry.kind = '-';
            entry.size = atoi(t[2].c_str());
        } else {
            entry.kind = 'd';
        }
        // The name is the rest of the line after the third token, not the fourth token, so "My
        // Files" stays whole.
        size_t at = ends[2];
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            at++;
        if (at >= line.size())
            return false;
        entry.name = line.substr(at).c_str();
        // Servers write the year with two or four digits; the remainder brings 04 and 2004 to the
        // same value for Set.
        return entry.modified.Set(year % 100, month, day, hour, minute, second);
    }
    if (t.size() < 8 || t[0].size() < 4)
        return false;
    entry.kind = (unsigned char)t[0][0];
    // Only the first of the three permission groups is read: "-rw-r--r--" gives 4 + 2 = 6. The
    // length check above guarantees that these three characters exist.
    static const int bits[3] = {4, 2, 1};
    for (int i = 0; i < 3; i++)
        if (t[0][1 + i] != '-')
            entry.permissions |= bits[i];
    entry.permissionMask = 7;
    std::string size = t[4], month = t[5], day = t[6], timeOrYear = t[7];
    size_t at = ends[7];
    // Only one separator is skipped, so a name that itself begins with a blank keeps it.
    if (at < line.size())
        at++;
    if (at >= line.size())
        return false;
    std::string name = line.substr(at);
    if (entry.kind == 'l') {
        // A link is listed as "lib -> usr/lib": the part before the arrow is its name, the part
        // after its four characters the target.
        size_t arrow = name.find(" -> ");
        if (arrow == std::string::npos)
            return false;
        entry.linkTarget = name.substr(arrow + 4).c_str();
        name = name.substr(0, arrow);
    }
    entry.name = name.c_str();
    int m = 0, hour = 0, minute = 0, second = 0;
    if (!qmoTime::ParseMonth(month.c_str(), m) || !allDigits(day))
        return false;
    int d = atoi(day.c_str()), year;
    // The last date column holds a time for recent files and a year for older ones. With a time
    // the year is missing, so the current one is tried and lowered by one if the result is not in
    // the past: "Dec 30 10:15" read on 2 January belongs to last year.
    if (qmoTime::ParseTime(timeOrYear.c_str(), hour, minute, second)) {
        qmoTime now;
        year = now.GetYear();
        qmoTime then(0);
        if (!then.Set(year, m, d, hour, minute, second))
            return false;
        if (then >= now)
            year--;
    } else if (allDigits(timeOrYear)) {
        year = atoi(timeOrYear.c_str());
        // The failed ParseTime may have written to these, so they are cleared again.
        hour = minute = second = 0;
    } else {
        return false;
    }
    entry.size = atoi(size.c_str());
    return entry.modified.Set(year, m, d, hour, minute, second);
}

// Some servers accept LIST for a missing path and send the error as listing text, beginning with
// the path and a colon. This turns "nodir: No such file or directory" into a 550 reply with that
// text, so callers see an ordinary refusal.
int ftpConnection::CheckListingError(const char *path, const std::string &data, const qmoTimeval &timeout,
                                     ftpReply &reply)
{
    std::string prefix = std::string(path ? path : "") + ":";
    if (data.compare(0, prefix.size(), prefix) != 0)
        return FTP_OK;
    std::string message = data;
    while (!message.empty() && (message.back() == '\r' || message.back() == '\n'))
        message.pop_back();
    // The server's real reply must be collected first, or it would still be pending at the next
    // command; the made-up one then replaces it.
    int r = EndTransfer(timeout, reply);
    if (r != FTP_OK || !reply.IsCompletion())
        return r;
    reply.code = 550;
    reply.lines.clear();
    reply.lines.push_back(qmoString(("550 " + message).c_str()));
    if (g_trace)
        fprintf(stderr, "<-- 550 %s\n", message.c_str());
    return FTP_NEGATIVE;
}

/* Runs a listing transfer and hands every complete line to sink. */
template <class Sink>
int ftpConnection::ReadListing(const char *path, const qmoTimeval &timeout, ftpReply &reply, Sink sink)
{
    Budget budget(timeout);
    // Listings are text, so TYPE A is forced just for opening the transfer. The caller's setting
    // is put back before the result is looked at, which covers the failing paths too.
    int binary = m_binary;
    m_binary = 0;
    int r = OpenTransfer({"LIST", path}, -1, budget.Left(), reply);
    m_binary = binary;
    if (r != FTP_OK)
        return r;
    char buffer[kListBuffer + 1];
    int held = 0;
    bool checked = false;
    int read;
    do {
        budget.Step();
        if (held == kListBuffer) {
            /* A line longer than the buffer can never complete. */
            EndTransfer(budget.Left(), reply);
            return FTP_FAILED;
        }
        int count = 0;
        read = ReadData(buffer + held, kListBuffer - held, count, budget.Left());
        held += count;
        buffer[held] = 0;
        if (g_trace)
            fprintf(stderr, "==> BUFFER CONTENT:%s==> END OF CONTENT\n", buffer);
        std::string data(buffer, held);
        // Tested once, on the first data that is more than an empty line. ReadData returns only
        // when the buffer is full, the data ends or the time is up, so a short error text arrives
        // in one piece.
        if (!data.empty() && data != "\r\n" && !checked) {
            checked = true;
            int e = CheckListingError(path, data, budget.Left(), reply);
            if (e != FTP_OK)
                return e;
        }
        size_t start = 0, end;
        while ((end = data.find("\r\n", start)) != std::string::npos) {
            sink(data.substr(start, end - start));
            start = end + 2;
        }
        // An unfinished line moves to the front and the next read continues behind it. From "a",
        // CR, LF, "bc" the sink gets "a", start is 3, and the 2 bytes of "bc" are kept.
        held = (int)(data.size() - start);
        memmove(buffer, buffer + start, held);
    } while (read == FTP_OK && budget.Step());
    budget.Step();
    // The transfer is ended even after a failed read, so that its reply does not linger. The read
    // error is still reported in preference to the outcome of this call.
    int end = EndTransfer(budget.Left(), reply);
    if (read != FTP_OK && read != FTP_END_OF_DATA)
        return read;
    if (end != FTP_OK)
        return end;
    return reply.IsCompletion() ? FTP_OK : FTP_NEGATIVE;
}

int ftpConnection::ListDirectory(const char *path, std::vector<ftpDirEntry> *entries, const qmoTimeval &timeout,
                                 ftpReply &reply)
{
    if (!entries)
        return FTP_FAILED;
    entries->clear();
    // Entries are added while the data comes in, so after a failure the vector may hold the first
    // part of the listing. Lines that do not parse are skipped without an error.
    int r = ReadListing(path, timeout, reply, [&](const std::string &line) {
        ftpDirEntry e;
        if (ParseListLine(line.c_str(), e) && strcmp(text(e.name), ".") != 0 && strcmp(text(e.name), "..") != 0)
            entries->push_back(e);
    });
    if (g_trace) {
        fprintf(stderr, "==> PARSED %zu DIR ENTRIES\n", entries->size());
        for (const ftpDirEntry &e : *entries)
            fprintf(stderr, "==> %s%s\n",
                    e.kind == 'd'   ? "DIR  : "
                    : e.kind == '-' ? "FILE : "
                                    : "LINK : ",
                    text(e.name));
    }
    return r;
}

int ftpConnection::ListNames(const char *path, std::vector<qmoString> *names, const qmoTimeval &timeout,
                             ftpReply &reply)
{
    if (!names)
        return FTP_FAILED;
    names->clear();
    // Runs the same LIST transfer as ListDirectory but stores each line as it was received,
    // without parsing it. Here too the vector may be partly filled when the result is not FTP_OK.
    return ReadListing(path, timeout, reply, [&](const std::string &line) {
        if (line == "." || line == "..")
            return;
        names->push_back(qmoString(line.c_str()));
        if (g_trace)
            fprintf(stderr, "==> %s\n", line.c_str());
    });
}
