/*
 * Turns command lines and program-plus-argument calls into child processes, mostly through
 * posix_spawn. A Launch collects the argument vector, session choice and working directory;
 * startChild turns it into a pid, and the caller then either collects the exit code with waitChild
 * or gives the child up with letGo. The printf-style runners format and length-check their command
 * first, then hand it to one of the starters, to qmo_system or to qmoRunInShell. Two process-wide
 * hooks bracket the starts: the first runs before the child exists, the second after the start or,
 * for a waited child, after its end.
 */
#include "coretools/vyrspawn.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "basictk/baselib/baselibsrc/qmoprocess.h"
#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "coretools/ctwcfun/vyrprintf.h"
#include "coretools/vyrrunmode.h"
#include "coretools/vyrtrace.h"
#include "fileaccess/pfaattr.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfafile.h"
#include "platform/platproc.h"
#include "platform/platspawn.h"
#include "platform/platwin32x.h"

// Passed to both spawn calls, so a child sees the environment as it stands at the moment of its
// start.
extern char **environ;

namespace {

/* Largest command each runner takes: its buffer less the terminator, and
** for the two guarded runners less the guard byte too. */
enum {
    // The limits are inclusive, since formatCommand refuses only what is longer: 2047 characters
    // pass here and 2048 do not.
    COMMAND_MAX = 2047,
    GUARDED_COMMAND_MAX = 2046,
    BACKGROUND_COMMAND_MAX = 2399,
    EXTENDED_COMMAND_MAX = 511,
    // Not a limit on formatted text: vyr_spawn_for_version_check counts the program and its
    // arguments against it, with one separator for each argument.
    VERSION_CHECK_LINE_MAX = 2078,
    DCL_TRACE_MODE = 98765,
};

const char shellPath[] = "/bin/sh";

// Either pointer may be null, which switches that hook off; the call functions test for it.
vyr_spawn_hook_fn preHook = vyr_spawn_hook_default;
vyr_spawn_hook_fn postHook = vyr_spawn_hook_default;

/* The formatted command in the calling thread's ring, or null after the
** runner's report: "bad format" when formatting failed, "resulting command
** string too long" past the runner's limit. */
const char *formatCommand(const char *runner, size_t limit, const char *format, va_list args)
{
    // A null format takes the same path as a failed one, and the report prints "(null)" in its
    // place.
    const char *text = format ? vyr_vsprintf(nullptr, format, args) : nullptr;
    if (!text) {
        err_fatal(runner, "bad format %s", format ? format : "(null)");
        return nullptr;
    }
    if (strlen(text) > limit) {
        err_fatal(runner, "resulting command string too long");
        return nullptr;
    }
    return text;
}

/* In a runner taking (..., format, ...): the formatted command copied out of
** the ring into `command`, or a return of `failure` after the report. */
#define VYR_RUNNER_COMMAND(runner, limit, failure)                                                                     \
    std::string command;                                                                                               \
    {                                                                                                                  \
        va_list args;                                                                                                  \
        va_start(args, format);                                                                                        \
        const char *text = formatCommand(runner, limit, format, args);                                                 \
        va_end(args);                                                                                                  \
        if (!text)                                                                                                     \
            return failure;                                                                                            \
        command = text;                                                                                                \
    }

/* How a child starts: its argument vector, whether it gets a session of
** its own (then standard input is /dev/null) and its working directory. */
struct Launch {
    // The first element is the program and also becomes argv[0]. The strings must outlive
    // startChild's spawn call, which gets pointers into them.
    std::vector<std::string> args;
    bool detached = false;
    std::string directory;
};

Launch shellLaunch(const char *command)
{
    Launch l;
    // The whole command is one argument to -c, so the shell does the word splitting, quoting and
    // expansion. A null command becomes an empty one.
    l.args = {shellPath, "-c", command ? command : ""};
    return l;
}

/* The Windows-style command line split into its words (quotes group). */
Launch directLaunch(const char *commandLine)
{
    Launch l;
    l.args = platSplitCommandLine(commandLine ? commandLine : "");
    return l;
}

/* The pid of the started child, or -1 with errno set. */
pid_t startChild(const Launch &l)
{
    // An empty program name fails like a missing program, so callers need only one failure path.
    // An empty version check line ends up here.
    if (l.args.empty() || l.args[0].empty()) {
        errno = ENOENT;
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return -1;
    if (posix_spawnattr_init(&attr) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    // From here on the first error sticks: each later step runs only while rc is 0, and the
    // cleanup below is reached either way.
    int rc = 0;
    if (!l.directory.empty())
        rc = posix_spawn_file_actions_addchdir_np(&actions, l.directory.c_str());
    // File actions run in the child in the order added. Descriptor 0 is replaced here, and closing
    // from 3 up comes last, so the child keeps only standard input, output and error.
    if (l.detached)
        rc = rc ? rc : posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    rc = rc ? rc : posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // The signal mask and ignored signals survive an exec. The child therefore starts with nothing
    // blocked and default actions, whatever the caller had set up.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // The system allows no change to the action of SIGKILL or SIGSTOP, so both stay out of the set
    // to be reset.
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    rc = rc ? rc : posix_spawnattr_setsigmask(&attr, &none);
    rc = rc ? rc : posix_spawnattr_setsigdefault(&attr, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | (l.detached ? POSIX_SPAWN_SETSID : 0);
    rc = rc ? rc : posix_spawnattr_setflags(&attr, flags);
    pid_t pid = -1;
    if (rc == 0) {
        // The vector holds borrowed pointers into l.args and needs the closing null that exec
        // expects; posix_spawn does not write to the strings despite the cast.
        std::vector<char *> argv;
        for (const std::string &a : l.args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        const char *program = l.args[0].c_str();
        // A name with a slash is used as a path; a bare name such as "ls" is looked up along PATH.
        rc = strchr(program, '/') ? posix_spawn(&pid, program, &actions, &attr, argv.data(), environ)
                                  : posix_spawnp(&pid, program, &actions, &attr, argv.data(), environ);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        // The posix_spawn family returns its error number instead of setting errno, so it is
        // copied there for callers that read errno or call perror.
        errno = rc;
        return -1;
    }
    return pid;
}

/* The child's exit code (128 + the signal for one a signal ended). */
int waitChild(pid_t pid)
{
    int status = 0;
    // A handled signal can interrupt the wait while the child still runs, so EINTR means trying
    // again. Any other failure gives -1.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return platExitCode(status);
}

/* A child nobody waits for: its handle reaps it once it has ended. */
HANDLE childHandle(pid_t pid) { return OpenProcess(PROCESS_ALL_ACCESS, FALSE, (DWORD)pid); }

// An ended child stays a zombie until its status is collected, so a start without a wait must come
// through here or keep the handle itself.
void letGo(pid_t pid)
{
    if (HANDLE h = childHandle(pid))
        CloseHandle(h);
}

/* Starts the child; waiting stores its exit code in *exitCode. */
bool run(const Launch &l, bool wait, int *exitCode)
{
    pid_t pid = startChild(l);
    if (pid < 0)
        return false;
    if (wait) {
        // A failed wait still counts as a successful run and stores -1; false means only that the
        // child never started, and then *exitCode is untouched.
        int code = waitChild(pid);
        if (exitCode)
            *exitCode = code;
    } else {
        letGo(pid);
    }
    return true;
}

/* "TMP" as the working directory: when set (writable too when asked). */
std::string tempDirectory(bool mustBeWritable)
{
    const char *tmp = qmo_getenv("TMP");
    // An empty answer means "stay in the current directory", because startChild skips the
    // directory change for an empty string.
    if (!tmp || !*tmp)
        return "";
    if (mustBeWritable) {
        pfa_file *dir = pfa_from_dir_name(tmp);
        bool ok = dir && pfa_access(dir, PFA_ACCESS_WRITE) != 0;
        if (dir)
            pfa_free_vyr_file(&dir);
        if (!ok)
            return "";
    }
    return tmp;
}

/* The quoted form of the command in a std::string (the command itself when
** quoting runs out of memory). */
std::string quoted(const char *command)
{
    char *q = nullptr;
    vyr_quote_program(command, &q);
    // The copy lets the C buffer be released here at once, so callers own nothing.
    std::string out = q ? q : (command ? command : "");
    if (q)
        rlsmem(q);
    return out;
}

Launch commandLaunch(const char *command, bool shell) { return shell ? shellLaunch(command) : directLaunch(command); }

/* The body of the non-detached and detached starters that take a status. */
int startWithStatus(Launch l, bool wait, unsigned *status)
{
    vyr_call_pre_spawn_hook();
    int code = 0;
    bool ok = run(l, wait, &code);
    // Without a wait the status is just 1 for started and 0 for not. With a wait the exit code
    // replaces it: a child ending with 3 gives status 3 and return value 1. Status 0 can thus mean
    // a failed start or a clean exit; the return value tells them apart.
    if (status)
        *status = ok ? 1u : 0u;
    if (ok && wait && status)
        *status = (unsigned)code;
    vyr_call_post_spawn_hook();
    return ok ? 1 : 0;
}

/* The body both system-call runners share once the command is formatted. */
int systemCall(const std::string &command, int *status, int mode)
{
    // Starts at 0 because vyr_exec_command_low leaves it alone in mode 2, so a detached start
    // reports status 0 here.
    int result = 0;
    vyr_exec_command_low(command.c_str(), mode, &result);
    if (status)
        *status = result;
    return 0;
}

/* Started detached; with handle the child's process handle goes there (null
** when it cannot be had), else nobody waits for it. With hooks false the
** caller brackets the start with the hooks itself. */
bool spawnDetached(const char *command, int shell, int tmpDir, HANDLE *handle, bool hooks = true)
{
    Launch l = commandLaunch(command, shell != 0);
    l.detached = true;
    // An unwritable or unset TMP does not stop the start; the child then keeps the caller's
    // directory.
    if (tmpDir)
        l.directory = tempDirectory(true);
    if (hooks)
        vyr_call_pre_spawn_hook();
    pid_t pid = startChild(l);
    if (pid >= 0) {
        // When the start fails *handle is not written, so the caller must set it to null
        // beforehand.
        if (handle)
            *handle = childHandle(pid);
        else
            letGo(pid);
    }
    if (hooks)
        vyr_call_post_spawn_hook();
    return pid >= 0;
}

// Newlines do not count, so vyr_split_args keeps them inside words, unlike
// vyr_spawn_for_version_check_line.
bool isBlank(char c) { return c == ' ' || c == '\t'; }

} // namespace

extern "C" {

/* ---- Hooks ---- */

void vyr_spawn_hook_default(void)
try {
}
QMO_C_CATCH_VOID(qmoNullConv)

void vyr_set_pre_spawn_hook(vyr_spawn_hook_fn hook)
try {
    preHook = hook;
}
QMO_C_CATCH_VOID(qmoNullConv)

void vyr_set_post_spawn_hook(vyr_spawn_hook_fn hook)
try {
    postHook = hook;
}
QMO_C_CATCH_VOID(qmoNullConv)

void vyr_call_pre_spawn_hook(void)
try {
    if (preHook)
        preHook();
}
QMO_C_CATCH_VOID(qmoNullConv)

void vyr_call_post_spawn_hook(void)
try {
    if (postHook)
        postHook();
}
QMO_C_CATCH_VOID(qmoNullConv)

int vyr_is_os_major_above_5(void)
try {
    // Worked out on the first call and kept, a failed query included, which answers 0. Major
    // version 5 gives 0 and 6 gives 1.
    static const int answer = [] {
        OSVERSIONINFOA info{};
        // GetVersionExA requires the structure's size to be filled in before the call.
        info.dwOSVersionInfoSize = sizeof info;
        return GetVersionExA(&info) && info.dwMajorVersion > 5 ? 1 : 0;
    }();
    return answer;
}
QMO_C_CATCH(qmoNullConv)

/* ---- Helpers ---- */

int vyr_is_existing_file(const char *path)
try {
    if (!path || !*path)
        return 0;
    pfa_file *record = pfa_from_name(path);
    if (!record)
        return 0;
    // Directories commonly carry the execute permission too, so they are ruled out separately.
    int ok = !pfa_is_dir(record) && pfa_access(record, PFA_ACCESS_EXECUTE) == 1;
    pfa_free_vyr_file(&record);
    return ok ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int vyr_quote_if_blank(const char *text, char **result)
try {
    if (!result)
        return 2;
    *result = nullptr;
    const char *t = text ? text : "";
    // Only a space calls for quotes, and text that already holds a quote is left as it is, so
    // nothing gets quoted twice.
    bool quote = strchr(t, ' ') && !strchr(t, '"');
    size_t n = strlen(t);
    // Room for the terminator, plus two quotes when needed: "a b" takes 3 + 3 = 6 bytes. The
    // caller releases the result with rlsmem.
    char *out = (char *)getmem_null(n + (quote ? 3 : 1));
    if (!out)
        return 2;
    char *p = out;
    if (quote)
        *p++ = '"';
    memcpy(p, t, n);
    p += n;
    if (quote)
        *p++ = '"';
    *p = '\0';
    *result = out;
    return 0;
}
QMO_C_CATCH(qmoNullConv)

int vyr_quote_program(const char *command, char **result)
try {
    if (!result)
        return -1;
    *result = nullptr;
    std::string c = command ? command : "";
    // Captures c by reference, so it copies the command as it stands when called, including the
    // rewritten form made in the loop.
    auto plainCopy = [&](int answer) {
        char *out = (char *)getmem_null(c.size() + 1);
        if (!out)
            return -1;
        memcpy(out, c.c_str(), c.size() + 1);
        *result = out;
        return answer;
    };
    // Without a space there is nothing to quote, and a quote anywhere is taken to mean the command
    // is already quoted. Both answer 1 with an unchanged copy.
    if (c.find(' ') == std::string::npos || c.find('"') != std::string::npos)
        return plainCopy(1);
    /* Shortest blank-separated prefix first: "a", "a b", ... */
    for (size_t at = c.find(' '); at != std::string::npos; at = c.find(' ', at + 1)) {
        // With an executable "/opt/my tool/run", the command "/opt/my tool/run -v" first tries
        // "/opt/my", which is no such file, then "/opt/my tool/run", and becomes "\"/opt/my
        // tool/run\" -v".
        std::string prefix = c.substr(0, at);
        if (prefix.empty() || !vyr_is_existing_file(prefix.c_str()))
            continue;
        char *head = nullptr;
        if (vyr_quote_if_blank(prefix.c_str(), &head) != 0)
            return -1;
        // Only the one space at the split is dropped and put back, so further spaces before the
        // arguments survive.
        std::string out = std::string(head) + " " + c.substr(at + 1);
        rlsmem(head);
        c = out;
        return plainCopy(1);
    }
    // The loop tests only what precedes a space, so a command that is as a whole a file name with
    // spaces is tested here.
    if (vyr_is_existing_file(c.c_str()))
        return vyr_quote_if_blank(c.c_str(), result) == 0 ? 1 : -1;
    // 0 tells the caller that no executable was recognised; the result is still a usable copy.
    return plainCopy(0);
}
QMO_C_CATCH(qmoCrtConv)

int vyr_split_args(const char *line, char *buffer, int buffer_size, char **argv, int count)
try {
    if (!argv || count <= 0)
        return -1;
    // Set before the other checks, so a caller can walk argv even after a refusal caused by line
    // or buffer.
    argv[0] = nullptr;
    if (!line || !buffer || buffer_size <= 0)
        return -1;
    size_t n = strlen(line);
    // A line that is too long is cut to the buffer and still split, but the answer becomes -1.
    bool fits = n < (size_t)buffer_size;
    if (!fits)
        n = (size_t)buffer_size - 1;
    memcpy(buffer, line, n);
    buffer[n] = '\0';
    int used = 0;
    char *p = buffer;
    while (*p) {
        // Overwriting the blanks ends the previous word in place, so the argv entries point into
        // buffer and live only as long as it does.
        while (isBlank(*p))
            *p++ = '\0';
        if (!*p)
            break;
        // The last slot is kept for the null. With count 3, "a b c" yields "a", "b" and null, and
        // the answer is -1.
        if (used == count - 1) {
            fits = false;
            break;
        }
        argv[used++] = p;
        while (*p && !isBlank(*p))
            p++;
    }
    argv[used] = nullptr;
    return fits ? 0 : -1;
}
QMO_C_CATCH(qmoCrtConv)

int vyr_expand_percent_vars(const char *text, char *out, int size)
try {
    if (!out || size <= 0)
        return -1;
    std::string r;
    const char *t = text ? text : "";
    while (*t) {
        const char *close = *t == '%' ? strchr(t + 1, '%') : nullptr;
        // A name must have at least one character, so "%%" is not a variable and its first percent
        // sign is copied as it is.
        if (close && close > t + 1) {
            std::string name(t + 1, close);
            if (const char *value = qmo_getenv(name.c_str())) {
                // The value goes straight to the output and is not scanned again, so percent signs
                // inside it stay.
                r += value;
                t = close + 1;
                continue;
            }
        }
        // For an unknown name only the percent sign is copied and scanning goes on behind it. With
        // only B set, "%A%B%" gives "%A" followed by B's value.
        r += *t++;
    }
    // Output that does not fit is cut and still terminated: "abcdef" with size 4 leaves "abc" and
    // answers -1.
    bool fits = r.size() < (size_t)size;
    size_t n = fits ? r.size() : (size_t)size - 1;
    memcpy(out, r.data(), n);
    out[n] = '\0';
    return fits ? 0 : -1;
}
QMO_C_CATCH(qmoCrtConv)

/* ---- Starters ---- */

int vyr_exec_command_low(const char *command, int mode, int *status)
try {
    if (!command)
        return -1;
    /* The shell expands $NAME itself, so the command keeps its dollar forms. */
    std::string q = quoted(command);
    vyr_call_pre_spawn_hook();
    // Mode 2 starts the unquoted command detached in a shell and answers 1 or 0 without a wait.
    // Other modes return what qmo_system gives for the quoted one. The false argument keeps
    // spawnDetached from calling the hooks a second time.
    int result = mode == 2 ? (spawnDetached(command, 1, 0, nullptr, false) ? 1 : 0) : qmo_system(q.c_str());
    vyr_call_post_spawn_hook();
    if (mode != 2 && status)
        *status = result < 0 ? -1 : result;
    return result;
}
QMO_C_CATCH(qmoCrtConv)

int vyr_spawn_detached(const char *command, int shell, int tmp_dir)
try {
    return spawnDetached(command, shell, tmp_dir, nullptr) ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

HANDLE vyr_spawn_detached_handle(const char *command, int shell, int tmp_dir)
try {
    // Stays null when the start fails, since spawnDetached writes it only for a running child.
    HANDLE h = nullptr;
    spawnDetached(command, shell, tmp_dir, &h);
    return h;
}
QMO_C_CATCH(qmoNullConv)

int vyr_exec_new_low(const char *command, int wait, int shell, int tmp_dir, unsigned *status)
try {
    Launch l = commandLaunch(command, shell != 0);
    // Only a shell command that is waited for stays in the caller's session and keeps its standard
    // input. vyr_run_command, otherwise alike, never detaches.
    l.detached = !(wait && shell);
    if (tmp_dir)
        l.directory = tempDirectory(false);
    return startWithStatus(l, wait != 0, status);
}
QMO_C_CATCH(qmoNullConv)

int vyr_run_command(const char *command, int wait, int shell, int, int tmp_dir, unsigned *status, int)
try {
    Launch l = commandLaunch(command, shell != 0);
    if (tmp_dir)
        l.directory = tempDirectory(false);
    return startWithStatus(l, wait != 0, status);
}
QMO_C_CATCH(qmoNullConv)

int vyr_run_command_plain(const char *command, int wait, int shell, int keep_window, int tmp_dir, unsigned *status)
try {
    return vyr_run_command(command, wait, shell, keep_window, tmp_dir, status, 0);
}
QMO_C_CATCH(qmoNullConv)

int vyr_run_program(const char *program, const char *args, int wait, int mode, int, int tmp_dir, int, unsigned *status)
try {
    // Mode 1 with a program is refused before any hook runs, with -2 in the status.
    if (program && mode == 1) {
        if (status)
            *status = (unsigned)-2;
        return 0;
    }
    Launch l;
    if (program && mode == 0) {
        std::string text = args ? args : "";
        std::vector<char> buffer(text.size() + 1);
        // A text of n characters holds at most (n + 1) / 2 words, and one slot more is needed for
        // the null: "a b c" has 5 characters and 3 words, and gets 5 / 2 + 2 = 4 slots.
        std::vector<char *> argv(text.size() / 2 + 2);
        vyr_split_args(text.c_str(), buffer.data(), (int)buffer.size(), argv.data(), (int)argv.size());
        // The program bypasses the splitting, so a path with blanks stays one argument.
        l.args.push_back(program);
        for (char **a = argv.data(); *a; a++)
            l.args.push_back(*a);
    } else if (program) {
        // The quotes keep a program path with blanks together when the shell splits the line; args
        // is left for the shell to interpret.
        l = shellLaunch((std::string("\"") + program + "\" " + (args ? args : "")).c_str());
    } else {
        // Without a program, args is the whole command line and mode only chooses between shell
        // and direct start.
        l = commandLaunch(quoted(args).c_str(), mode != 0);
    }
    if (tmp_dir)
        l.directory = tempDirectory(false);
    vyr_call_pre_spawn_hook();
    pid_t pid = startChild(l);
    // Read at once, before any other call can change errno. It goes to the caller only when the
    // start failed.
    int err = errno;
    if (status)
        *status = pid >= 0 ? 1u : (unsigned)err;
    if (pid >= 0) {
        if (wait) {
            int code = waitChild(pid);
            if (status)
                *status = (unsigned)code;
        } else {
            letGo(pid);
        }
    }
    vyr_call_post_spawn_hook();
    return pid >= 0 ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

/* ---- Runners ---- */

int vyr_exec_command(int mode, const char *format, ...)
try {
    // The macro itself returns -1 from this function on a refusal and otherwise leaves `command`
    // in scope. It relies on the parameter being called format.
    VYR_RUNNER_COMMAND("vyr_exec_command", COMMAND_MAX, -1)
    return vyr_exec_command_low(command.c_str(), mode, nullptr);
}
QMO_C_CATCH(qmoCrtConv)

int vyr_system_call_nt(int *status, int mode, const char *format, ...)
try {
    if (status)
        *status = -1; /* kept when the command is refused */
    // 100 marks a refused command. Once it is accepted the return value is 0 even if the command
    // fails, so the outcome must be read from *status.
    VYR_RUNNER_COMMAND("vyr_system_call", GUARDED_COMMAND_MAX, 100)
    return systemCall(command, status, mode);
}
QMO_C_CATCH(qmoNullConv)

int vyr_system_call(int *status, int mode, const char *format, ...)
try {
    if (status)
        *status = -1; /* kept when the command is refused */
    VYR_RUNNER_COMMAND("vyr_system_call", GUARDED_COMMAND_MAX, 100)
    return systemCall(command, status, mode);
}
QMO_C_CATCH(qmoNullConv)

int vyr_system_script_call(int mode, const char *format, ...)
try {
    VYR_RUNNER_COMMAND("vyr_system_script_call", GUARDED_COMMAND_MAX, 0)
    return qmoRunInShell(command.c_str(), mode != 2);
}
QMO_C_CATCH(qmoNullConv)

int vyr_exec_background_shell(const char *format, ...)
try {
    VYR_RUNNER_COMMAND("vyr_exec_background_shell", COMMAND_MAX, 0)
    return vyr_spawn_detached(command.c_str(), 1, 0);
}
QMO_C_CATCH(qmoNullConv)

HANDLE vyr_exec_background_shell_handle(const char *format, ...)
try {
    VYR_RUNNER_COMMAND("vyr_exec_background_shell", COMMAND_MAX, nullptr)
    return vyr_spawn_detached_handle(command.c_str(), 1, 0);
}
QMO_C_CATCH(qmoNullConv)

int vyr_start_background_process(const char *format, ...)
try {
    // Runs without a shell: the line is only split into words, so redirections, pipes and $NAME
    // reach the program as plain text.
    VYR_RUNNER_COMMAND("vyr_start_background_process", BACKGROUND_COMMAND_MAX, 0)
    return vyr_spawn_detached(command.c_str(), 0, 0);
}
QMO_C_CATCH(qmoNullConv)

int vyr_exec_command_new(int wait, const char *format, ...)
try {
    VYR_RUNNER_COMMAND("vyr_exec_command_new", COMMAND_MAX, -1)
    return vyr_exec_new_low(command.c_str(), wait, 1, 0, nullptr);
}
QMO_C_CATCH(qmoCrtConv)

int vyr_exec_command_new_ex(int wait, int shell, int keep_window, int tmp_dir, unsigned *status, const char *format,
                            ...)
try {
    // A waited command always starts directly, because shell is passed on only when wait is 0.
    VYR_RUNNER_COMMAND("vyr_exec_command_new", EXTENDED_COMMAND_MAX, -1)
    return vyr_run_command_plain(command.c_str(), wait, wait ? 0 : shell, keep_window, tmp_dir, status);
}
QMO_C_CATCH(qmoCrtConv)

int run_win95(const char *command)
try {
    unsigned status = 0;
    // The "%s" keeps percent signs in the command from being read as conversions. With wait set
    // the shell argument has no effect, the 511-character limit applies, and the child's exit code
    // is dropped: 1 means it started.
    return vyr_exec_command_new_ex(1, 1, 0, 0, &status, "%s", command ? command : "");
}
QMO_C_CATCH(qmoCrtConv)

int Dcl_com(const char *command)
try {
    if (get_run_mode() == DCL_TRACE_MODE)
        trace_printf("Dcl_com:  %s\n", command ? command : "");
    // Mode 1 waits through qmo_system, so the result is that call's answer, or -1 when the command
    // is refused.
    return vyr_exec_command(1, "%s", command ? command : "");
}
QMO_C_CATCH(qmoCrtConv)

int vyr_spawn_for_version_check(const char *program, const char *const *args)
try {
    std::string p = program ? program : "";
    // No shell is involved that would strip the quotes, so they are removed here; otherwise they
    // would be part of the file name.
    if (p.size() >= 2 && p.front() == '"' && p.back() == '"')
        p = p.substr(1, p.size() - 2);
    Launch l;
    l.args.push_back(p);
    size_t length = p.size();
    for (const char *const *a = args; a && *a; a++) {
        // The first argument that does not fit ends the list, and later ones are dropped even if
        // shorter. After a 2000-character program, 77 more characters give 2000 + 1 + 77 = 2078
        // and pass; 78 do not.
        if (length + 1 + strlen(*a) > VERSION_CHECK_LINE_MAX)
            break;
        length += 1 + strlen(*a);
        l.args.push_back(*a);
    }
    vyr_call_pre_spawn_hook();
    pid_t pid = startChild(l);
    int result = 0;
    // Only a failed start gives -1. A nonzero exit code is reported on standard error, but the
    // result stays 0.
    if (pid < 0) {
        perror("vyr_spawn_for_version_check() : SPAWN FAILED");
        result = -1;
    } else if (waitChild(pid) != 0) {
        perror("vyr_spawn_for_version_check() : ");
        fputs("SPAWNED PROCESS DID NOT EXIT NORMALLY\n", stderr);
    }
    vyr_call_post_spawn_hook();
    return result;
}
QMO_C_CATCH(qmoCrtConv)

int vyr_spawn_for_version_check_line(char *line)
try {
    std::vector<const char *> words;
    char *save = nullptr;
    // strtok_r writes terminators into the line, so it must be writable, and the words point into
    // it.
    for (char *w = line ? strtok_r(line, " \t\r\n", &save) : nullptr; w; w = strtok_r(nullptr, " \t\r\n", &save))
        words.push_back(w);
    if (words.empty())
        return vyr_spawn_for_version_check("", nullptr);
    // The null ends the argument list. With a single word, data() + 1 points straight at it and
    // the program gets no arguments.
    words.push_back(nullptr);
    return vyr_spawn_for_version_check(words[0], words.data() + 1);
}
QMO_C_CATCH(qmoCrtConv)

int vyr_run_via_batch(const char *command, unsigned *exit_code)
try {
    // TMP only has to be set; its value is not used, and the child runs in the caller's directory.
    if (!command || !qmo_getenv("TMP"))
        return 0;
    std::string q = quoted(command);
    // Used for the trace texts only; what runs is q, through shellLaunch. Neither spawn hook is
    // called on this path.
    std::string composed = std::string(shellPath) + " -c " + q + "\n";
    Launch l = shellLaunch(q.c_str());
    pid_t pid = startChild(l);
    if (pid < 0) {
        trace_printf("Process \"%s\" failed\n", composed.c_str());
        return 0;
    }
    trace_printf("Process \"%s is called via CreateProcess \"%s\n", composed.c_str(), q.c_str());
    int code = waitChild(pid);
    if (exit_code)
        *exit_code = (unsigned)code;
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int vyr_run_via_batch_status(const char *command)
try {
    unsigned code = 0;
    // -1 stands for a command that was not started, and a failed wait reads the same, as its -1
    // passes through the unsigned code unchanged.
    return vyr_run_via_batch(command, &code) ? (int)code : -1;
}
QMO_C_CATCH(qmoCrtConv)

} // extern "C"
