/*
** The session logger (see vyrlogger.h).
*/
#include "coretools/vyrlogger.h"

#include <chrono>
#include <cinttypes>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <unistd.h>

#include "basictk/baselib/baselibsrc/qmosystem.h"
#include "basictk/baselib/threadlibsrc/thrthread.h"
#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "coretools/ctwcfun/vyrprintf.h"
#include "coretools/vyrbind.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrlang.h"
#include "coretools/vyrrunmode.h"
#include "fileaccess/pfaattr.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfafile.h"
#include "fileaccess/pfaparse.h"
#include "platform/platheap.h"

namespace {

// Keeps the command line of a separate logger program in one shared state and starts that program,
// without waiting, at session start, at session end and after enough idle time. Setters fill in
// single arguments, vyr_logger_set_status composes the five status digits, and qvl_exit_run_logger
// spawns the program and then resets the status. Nothing runs until vyr_logger_init has accepted a
// URL and found the program. The start also launches a thread that keeps touching a marker file
// and gathers idle time, until code 1 stops it. One mutex guards the shared state, and it must not
// be held while that thread is being joined.
enum {
    ARG_PROGRAM,
    ARG_URL,
    ARG_NAME,
    ARG_PID,
    ARG_STATUS,
    ARG_LANG,
    ARG_VERSION,
    ARG_DATE,
    ARG_IDLE,
    ARG_TRAIL,
    ARG_TRACE,
    ARG_LOG,
    ARG_TMPDIR,
    ARG_SESSION,
    ARG_USER,
    ARG_HOST,
    ARG_MACH
};

// STATUS_DIGITS leaves out the terminator. MARKER_SUFFIXES counts the bare name plus the letters a
// to z. The other values are seconds.
enum {
    STATUS_DIGITS = 5,
    MARKER_SUFFIXES = 27,
    TOUCH_DEFAULT = 60,
    TOUCH_LEAST = 20,
    IDLE_DEFAULT = 300,
    IDLE_LEAST = 60
};

const char kProgramName[] = "vyrlogger";
const char kStatusReset[] = "00003";

/* What the touch thread works on; made by the start, freed by the end. */
struct TouchRecord {
    // The strings are set before the thread starts and not changed afterwards, so they need no
    // lock; lock and wake serve only stop.
    std::string marker;
    std::string session;
    std::mutex lock;
    std::condition_variable wake;
    bool stop = false;
};

// The args rows are in the order of the ARG_ enum and are passed to the program in that order, so
// a new argument needs its place in both. Rows set to an empty string are still passed, which
// keeps later positions fixed.
struct LoggerState {
    std::mutex lock;
    bool on = false;
    wchar16 url[VYR_LOGGER_URL_UNITS + 1] = {};
    char args[VYR_LOGGER_ARGS][VYR_LOGGER_ARG_SIZE] = {
        "",           "url=",   "nm=",        "pr=",        "st=",      "la=",         "\"vr=UNKNOWN\"",
        "dc=UNKNOWN", "idle=0", "\"trail=\"", "\"trace=\"", "\"log=\"", "\"tmpdir=\"", "\"trlcpy=\"",
        "user=",      "host=",  "mach="};
    char status[STATUS_DIGITS + 1] = "00003";
    char trail[VYR_LOGGER_ARG_SIZE] = {};
    char trace[VYR_LOGGER_ARG_SIZE] = {};
    int trailMode = 1;
    void *traceObj = nullptr;
    vyr_logger_hook_fn hook1 = nullptr;
    vyr_logger_hook_fn hook2 = nullptr;
    bool marked = false;
    thrCThread *touch = nullptr;
    TouchRecord *touchRecord = nullptr;
    void *reserve = nullptr;
    int idle = 0;
    int idleReported = 0;
};

// constinit makes the compiler prove that no run-time constructor is needed, so the state is
// usable by code that runs during static initialisation elsewhere.
constinit LoggerState g;

// Text too long for the row is cut, never written past it. Apart from the initial values, callers
// hold g.lock, as WriteLogEntry reads the same rows.
__attribute__((format(printf, 2, 3))) void putArg(int index, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    vsnprintf(g.args[index], VYR_LOGGER_ARG_SIZE, format, ap);
    va_end(ap);
}

/* The value part of an argument "key=value" (past the first '='). */
const char *argValue(int index)
{
    // Gives "" while a value is unset, as in "nm=". A quoted row would return its closing quote
    // too, so this is used for the unquoted name and process id.
    const char *eq = strchr(g.args[index], '=');
    return eq ? eq + 1 : "";
}

void putStatus() { putArg(ARG_STATUS, "st=%s", g.status); }

/* Status "00003", trail and trace arguments off. Lock held. */
void resetStatus()
{
    // The size includes the terminator: six bytes, exactly the size of g.status.
    memcpy(g.status, kStatusReset, sizeof kStatusReset);
    putStatus();
    g.args[ARG_TRAIL][0] = '\0';
    g.args[ARG_TRACE][0] = '\0';
}

bool memoryShort() { return get_out_of_memory_status() || vyr_low_virtual_memory(); }

/* "user:password@" in the authority of a URL. */
bool urlCarriesPassword(const char *url)
{
    // Only the part before the first '/', '?' or '#' is searched, so an '@' in a path or query
    // does not count. For "u:p@h/x" that part is "u:p@h"; the last '@' is at index 3 and a ':'
    // lies before it, so the result is true. In "u@h:80" the ':' comes after the '@' and marks a
    // port, so the result is false.
    const char *start = strstr(url, "://");
    start = start ? start + 3 : url;
    size_t authority = strcspn(start, "/?#");
    const char *at = (const char *)memrchr(start, '@', authority);
    return at && memchr(start, ':', (size_t)(at - start)) != nullptr;
}

/* The logger program: QVL_LOGGER, else under the installation's machine
** directory; empty with a message when neither can be had. */
bool programPath(std::string &path)
{
    // A set variable wins without a check here; vyr_logger_init tests access to the resulting path
    // either way.
    if (const char *v = qmo_getenv("QVL_LOGGER")) {
        path = v;
        return true;
    }
    const char *dir = qmo_getenv("VYR_DIRECTORY");
    if (!dir) {
        vyr_printf("can not get VYR_DIRECTORY\n");
        return false;
    }
    const char *mach = qmo_getenv("VYR_MACHINE_TYPE");
    if (!mach) {
        vyr_printf("can not get VYR_MACHINE_TYPE\n");
        return false;
    }
    path = std::string(dir) + "/" + mach + "/obj/" + kProgramName;
    return true;
}

/* Access of mode to the file named by path, through a file-access record. */
bool accessible(const char *path, int mode)
{
    pfa_file *record = nullptr;
    if (pfa_alloc_vyr_file(&record) != 0)
        return false;
    // The result is noted before the record is disposed of, so both outcomes release it.
    bool ok = pfa_put_full_name(record, path) == 0 && pfa_access(record, mode) != 0;
    pfa_dispose(&record);
    return ok;
}

bool canOpenForReading(const std::string &path)
{
    FILE *f = qmo_fopen(path.c_str(), "r");
    if (!f)
        return false;
    qmo_fclose(f);
    return true;
}

/* Stops and joins the touch thread, if any. Lock not held: the thread may
** be waiting for it. */
void stopTouch()
{
    thrCThread *thread;
    TouchRecord *record;
    {
        // Taking the pointers out under the lock makes this call the sole owner. A second call
        // finds null and does nothing, so no thread is joined or deleted twice.
        std::lock_guard<std::mutex> hold(g.lock);
        thread = g.touch;
        record = g.touchRecord;
        g.touch = nullptr;
        g.touchRecord = nullptr;
    }
    if (record) {
        {
            // Setting stop under the record's lock closes the gap between the thread's test of
            // stop and its going to sleep; otherwise the wake-up could be missed and the join
            // would last a whole interval.
            std::lock_guard<std::mutex> hold(record->lock);
            record->stop = true;
        }
        record->wake.notify_all();
    }
    if (thread) {
        thrThread_Wait(thread);
        thrCThread_Delete(thread);
    }
    // Only after the join, because the thread uses the record until it returns.
    delete record;
}

/* The session start. Lock held. */
void startSession()
{
    char tmp[VYR_LOGGER_ARG_SIZE] = {};
    if (!qmoGetTempDirBuf(tmp, sizeof tmp) || !tmp[0]) {
        dbg_order_debug("qvl_exit_run_logger", "couldn't find tmp dir");
        return;
    }
    pfa_file *dir = pfa_from_name(tmp);
    bool usable = dir && pfa_access(dir, 2) != 0 && pfa_access(dir, 4) != 0;
    pfa_dispose(&dir);
    if (!usable) {
        dbg_order_debug("qvl_exit_run_logger", "tmp path %s not accessible", tmp);
        return;
    }
    std::string base = std::string(tmp) + "/." + kProgramName + "__" + argValue(ARG_NAME) + "__" + argValue(ARG_PID);
    std::string marker;
    // Takes the first name that cannot be opened for reading: the base name at i = 0, then base
    // plus 'a' at i = 1, up to 'z' at i = 26. If all 27 can be opened, the session is not started.
    for (int i = 0; i < MARKER_SUFFIXES && marker.empty(); i++) {
        std::string candidate = i == 0 ? base : base + (char)('a' + i - 1);
        if (!canOpenForReading(candidate))
            marker = candidate;
    }
    if (marker.empty())
        return;

    char user[VYR_LOGGER_ARG_SIZE] = {}, host[VYR_LOGGER_ARG_SIZE] = {};
    qmoGetCurUserNameBuf(user, sizeof user);
    qmoGetCurHostFQDNBuf(host, sizeof host);
    char session[VYR_LOGGER_ARG_SIZE];
    /* The session text is cut to its field, as every argument is. */
    if (snprintf(session, sizeof session, "%" PRId64 "_%s_%s_%s_%s", (int64_t)time(nullptr), argValue(ARG_NAME), host,
                 user, argValue(ARG_PID)) >= (int)sizeof session)
        session[sizeof session - 1] = '\0';
    // These rows must be filled before WriteLogEntry below, which passes them to the program as
    // they stand.
    putArg(ARG_LOG, "\"log=%s\"", marker.c_str());
    putArg(ARG_USER, "user=%s", user);
    putArg(ARG_HOST, "host=%s", host);
    putArg(ARG_SESSION, "\"trlcpy=%s\"", session);
    putArg(ARG_TMPDIR, "\"tmpdir=%s\"", tmp);
    if (const char *mach = qmo_getenv("VYR_MACHINE_TYPE"))
        putArg(ARG_MACH, "mach=%s", mach);

    thrCThread *thread = thrCThread_New(0);
    if (!thread) {
        dbg_order_debug("qvl_exit_run_logger", "couldn't create thread");
        return;
    }
    // Owned here until the thread has started. If the start fails, both the record and the thread
    // object are freed at once; after success stopTouch frees them.
    auto *record = new TouchRecord;
    record->marker = marker;
    record->session = session;
    thrCThread_SetFunc(thread, LogfileUpdate);
    thrCThread_SetData(thread, record);
    if (!thrCThread_StartWithStack(thread, THR_MODE_JOINABLE, VYR_LOGGER_STACK)) {
        dbg_order_debug("qvl_exit_run_logger", "ThreadExecute failed");
        thrCThread_Delete(thread);
        delete record;
        return;
    }
    // From here a second start is refused by runLocked, and stopTouch has something to join.
    g.touch = thread;
    g.touchRecord = record;
    WriteLogEntry();

    if (const char *v = qmo_getenv("QVL_LOGGER_MEM")) {
        // A value that is not a number gives 0 and reserves nothing; 512 reserves 524288 bytes.
        // The block is given back in runLocked when memory is short at the end of a session.
        int kib = atoi(v);
        vyr_printf("Logger pre-allocates %d Kb\n", kib);
        // A reserve that cannot be had is no reason to stop the host.
        if (kib > 0 && !g.reserve)
            g.reserve = getmem_null((size_t)kib * 1024);
    }
}

/* One logger action. Lock held. */
void runLocked(int code)
{
    // The idle total is written into its row just before the spawn, so changes made through
    // vyr_logger_add_idle are picked up here.
    putArg(ARG_IDLE, "idle=%d", g.idle);
    switch (code) {
    case 0:
        // This early return skips resetStatus, so a repeated start leaves the status arguments as
        // they are.
        if (g.touch) {
            dbg_order_debug("qvl_exit_run_logger", "LGR_START called again");
            return;
        }
        startSession();
        break;
    case 1:
    case 7: WriteLogEntry(); break;
    case 2:
    case 3:
    case 5:
        // Released before the spawn, so that starting the program has that memory to draw on.
        if (g.reserve && memoryShort())
            relmem(&g.reserve);
        // Started beside the ending process rather than in its place.
        WriteLogEntry();
        break;
    default: dbg_err_crash("qvl_exit_run_logger", "unknown case %d", code); break;
    }
    // The status describes one run only. Without the reset a later run would repeat the digits,
    // trail and trace of this one.
    resetStatus();
}

} // namespace

int vyr_logger_env_seconds(const char *name, int fallback, int least)
try {
    // A missing or non-numeric value gives the fallback, and the result is then raised to the
    // least. With least 20, "5" gives 20; "90s" gives 90, because sscanf stops at the letter.
    const char *v = name ? qmo_getenv(name) : nullptr;
    int n = 0;
    if (!v || sscanf(v, "%d", &n) != 1)
        n = fallback;
    return n < least ? least : n;
}
QMO_C_CATCH(qmoNullConv)

int vyr_logger_init(void *, const wchar16 *url)
try {
    std::lock_guard<std::mutex> hold(g.lock);
    // A second call succeeds without looking at its URL; the first accepted one stays.
    if (g.on)
        return 1;
    if (!url)
        return 0;
    char narrow[VYR_LOGGER_ARG_SIZE];
    wchar16 copy[VYR_LOGGER_URL_UNITS + 1] = {};
    size_t n = 0;
    // Longer URLs are cut at the limit. The copy starts zero-filled and has one spare unit, so it
    // is terminated in either case.
    while (n < VYR_LOGGER_URL_UNITS && url[n]) {
        copy[n] = url[n];
        n++;
    }
    if (vyr_wstr_to_str_buf(copy, narrow, sizeof narrow) != 0)
        return 0;
    if (urlCarriesPassword(narrow)) {
        vyr_printf("can not use a logger URL that carries a password\n");
        return 0;
    }
    std::string program;
    if (!programPath(program))
        return 0;
    if (!accessible(program.c_str(), 1)) {
        vyr_printf("can not access file %s\n", program.c_str());
        return 0;
    }
    // Everything is stored only after all checks have passed, so a refused call leaves the state
    // untouched and the logger off.
    memcpy(g.url, copy, sizeof copy);
    putArg(ARG_PROGRAM, "%s", program.c_str());
    putArg(ARG_URL, "url=%s", narrow);
    putArg(ARG_PID, "pr=%d", (int)getpid());
    resetStatus();
    // Last, since this flag is what lets the status and run functions act.
    g.on = true;
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int vyr_logger_init_default(void)
try {
    return vyr_logger_init(nullptr, u"https://www.vyrend.org/cgi-bin/qvl_session_cgi");
}
QMO_C_CATCH(qmoNullConv)

int vyr_logger_is_on(void)
try {
    std::lock_guard<std::mutex> hold(g.lock);
    return g.on;
}
QMO_C_CATCH(qmoNullConv)

const wchar16 *vyr_logger_get_url(void)
try {
    return g.url;
}
QMO_C_CATCH(qmoNullConv)

void vyr_logger_start(void)
try {
    // The status must be composed first: the run sends the digits as it finds them and resets them
    // afterwards.
    vyr_logger_set_status(0);
    qvl_exit_run_logger(0);
}
QMO_C_CATCH_VOID(qmoNullConv)

void vyr_logger_set_status(int code)
try {
    std::lock_guard<std::mutex> hold(g.lock);
    if (!g.on)
        return;
    bool shortOfMemory = memoryShort();
    int interaction = vyr_interaction_mode_get();
    // Clears the trail and trace rows, so it has to come before the lines below that may fill
    // them.
    resetStatus();
    // All codes but 0 and 1 count as ending, including those without a digit of their own.
    bool ending = code != 0 && code != 1;
    g.status[0] = g.hook1 ? '1' : '0';
    g.status[1] = g.hook2 ? '1' : '0';
    g.status[2] = ending && g.marked ? '1' : '0';
    g.status[3] = ending && interaction == 1 ? '1' : '0';
    // Short memory overrides the code, and a code outside the listed ones gives '3'. For code 2
    // with hook1 set, hook2 unset, marked, interaction mode 1 and enough memory, the digits are 1,
    // 0, 1, 1, 2 and the argument reads "st=10112".
    g.status[4] = shortOfMemory                                                     ? '4'
                  : (code == 0 || code == 1 || code == 2 || code == 3 || code == 5) ? (char)('0' + code)
                                                                                    : '3';
    putStatus();
    if (ending && g.traceObj)
        putArg(ARG_TRACE, "\"trace=%s\"", g.trace);
    // Mode 2 sends the trail for every code, mode 1 for all but code 1, and other modes not at
    // all.
    if (g.trailMode == 2 || (g.trailMode == 1 && code != 1))
        putArg(ARG_TRAIL, "\"trail=%s\"", g.trail);
    if (code == 0)
        putArg(ARG_LANG, "la=%s", lang_name_of_code(lang_get_language()));
}
QMO_C_CATCH_VOID(qmoNullConv)

void qvl_exit_run_logger(int code)
try {
    {
        // The check has its own scope because the lock must be free again before stopTouch, which
        // takes it and waits for a thread that may want it too.
        std::lock_guard<std::mutex> hold(g.lock);
        if (!g.on)
            return;
    }
    // The thread is joined before the run for code 1, so it cannot add idle time or spawn an idle
    // entry afterwards. Other codes leave it running.
    if (code == 1)
        stopTouch();
    std::lock_guard<std::mutex> hold(g.lock);
    runLocked(code);
}
QMO_C_CATCH_VOID(qmoNullConv)

void WriteLogEntry(void)
try {
    const char *argv[VYR_LOGGER_ARGS + 1];
    for (int i = 0; i < VYR_LOGGER_ARGS; i++)
        argv[i] = g.args[i];
    // The spawn call finds the end of the list by this null. The first element is the program
    // path, as is usual for argv.
    argv[VYR_LOGGER_ARGS] = nullptr;
    // Takes no lock itself: callers hold g.lock, which is not recursive. With the no-wait mode the
    // result is a process handle, and the host does not wait for the program to finish.
    intptr_t r = qmo_spawnv(QMO_P_NOWAIT, g.args[ARG_PROGRAM], argv);
    if (r <= 0)
        dbg_order_debug("WriteLogEntry", "error %d spawning logger", (int)r);
}
QMO_C_CATCH_VOID(qmoNullConv)

void LogfileUpdate(thrThread *thread)
{
    auto *record = (TouchRecord *)thrCThread_GetData((thrCThread *)thread);
    if (!record)
        return;
    int interval = vyr_logger_env_seconds("QVL_LOGGER_TOUCH_INTERVAL", TOUCH_DEFAULT, TOUCH_LEAST);
    int threshold = vyr_logger_env_seconds("QVL_LOGGER_IDLE_UPDATE_THRESHHOLD", IDLE_DEFAULT, IDLE_LEAST);
    int (*idleFn)(void) = nullptr;
    // The idle source is looked up by name at run time. Without it idleFn stays null, and the
    // thread just touches the marker.
    if (vyr_is_bound("plp_RefreshIdleTime_Get"))
        idleFn = (int (*)(void))vyr_call("plp_RefreshIdleTime_Get");
    for (bool first = true;; first = false) {
        {
            // The interval's sleep, cut short by the end of the session.
            std::unique_lock<std::mutex> hold(record->lock);
            // The predicate covers early wake-ups and a stop set before the wait began. The first
            // touch comes one full interval after the start.
            if (record->wake.wait_for(hold, std::chrono::seconds(interval), [&] { return record->stop; }))
                return;
        }
        // Only the first pass reports a failure; later ones stay quiet, so a missing marker does
        // not fill the debug output.
        if (qmo_utime(record->marker.c_str(), nullptr) != 0 && first)
            dbg_order_debug("LogfileUpdate", "file %s not found to update", record->marker.c_str());
        int seconds = idleFn ? idleFn() : 0;
        if (seconds <= 0)
            continue;
        // The record's lock was released above, so the two locks are never held together here.
        std::lock_guard<std::mutex> hold(g.lock);
        g.idle += seconds;
        // Compares the idle time gathered since the last report, not the total. With a threshold
        // of 300 and 290 seconds unreported, 20 more make 310 and trigger an entry; exactly 300
        // does not.
        if (g.on && g.idle - g.idleReported > threshold) {
            g.status[4] = '7';
            putStatus();
            // Calls runLocked directly because g.lock is already held; qvl_exit_run_logger would
            // try to take it again and hang.
            runLocked(VYR_LGR_IDLE);
            g.idleReported = g.idle;
        }
    }
}

int vyr_logger_set_name(const char *path)
try {
    pfa_file *record = nullptr;
    int status = pfa_alloc_vyr_file(&record);
    char name[VYR_LOGGER_ARG_SIZE] = {};
    if (status == 0)
        status = pfa_put_full_name(record, path);
    if (status == 0)
        status = pfa_get_field_text(record, PFA_FIELD_NAME, name, sizeof name);
    // Runs on every path, so the record is released even if the path or the name field was
    // refused. The name row changes only when all steps succeeded.
    pfa_dispose(&record);
    if (status == 0) {
        std::lock_guard<std::mutex> hold(g.lock);
        putArg(ARG_NAME, "nm=%s", name);
    }
    return status;
}
QMO_C_CATCH(qmoNullConv)

void vyr_logger_set_version(const char *version, const char *date_code)
try {
    std::lock_guard<std::mutex> hold(g.lock);
    putArg(ARG_VERSION, "\"vr=%s\"", version ? version : "");
    putArg(ARG_DATE, "dc=%s", date_code ? date_code : "");
}
QMO_C_CATCH_VOID(qmoNullConv)

void vyr_logger_set_trace(const char *name)
try {
    std::lock_guard<std::mutex> hold(g.lock);
    // Only stored here. It reaches the argument list at the next vyr_logger_set_status with an
    // ending code, and only while a trace object is set.
    snprintf(g.trace, sizeof g.trace, "%s", name ? name : "");
}
QMO_C_CATCH_VOID(qmoNullConv)

void vyr_logger_set_trail(const char *name)
try {
    std::lock_guard<std::mutex> hold(g.lock);
    // Also only stored; the trail mode decides in vyr_logger_set_status whether it is sent.
    snprintf(g.trail, sizeof g.trail, "%s", name ? name : "");
}
QMO_C_CATCH_VOID(qmoNullConv)

int vyr_logger_set_trail_mode(int mode)
try {
    std::lock_guard<std::mutex> hold(g.lock);
    int previous = g.trailMode;
    g.trailMode = mode;
    return previous;
}
QMO_C_CATCH(qmoNullConv)

int vyr_logger_get_trail_mode(void)
try {
    std::lock_guard<std::mutex> hold(g.lock);
    return g.trailMode;
}
QMO_C_CATCH(qmoNullConv)

void *vyr_logger_set_trace_obj(void *object)
try {
    std::lock_guard<std::mutex> hold(g.lock);
    void *previous = g.traceObj;
    g.traceObj = object;
    return previous;
}
QMO_C_CATCH(qmoNullConv)

void *vyr_logger_get_trace_obj(void)
try {
    std::lock_guard<std::mutex> hold(g.lock);
    return g.traceObj;
}
QMO_C_CATCH(qmoNullConv)

void vyr_logger_set_hook1(vyr_logger_hook_fn hook)
try {
    std::lock_guard<std::mutex> hold(g.lock);
    // The first hook stays and later ones are ignored, whereas hook2 can be replaced or cleared
    // with null. The status digits show only whether each is set.
    if (!g.hook1)
        g.hook1 = hook;
}
QMO_C_CATCH_VOID(qmoNullConv)

void vyr_logger_set_hook2(vyr_logger_hook_fn hook)
try {
    std::lock_guard<std::mutex> hold(g.lock);
    g.hook2 = hook;
}
QMO_C_CATCH_VOID(qmoNullConv)

void vyr_logger_set_marked(void)
try {
    std::lock_guard<std::mutex> hold(g.lock);
    // Stays set for the rest of the process; it shows in the third status digit of ending codes
    // only.
    g.marked = true;
}
QMO_C_CATCH_VOID(qmoNullConv)

int vyr_logger_add_idle(int seconds)
try {
    std::lock_guard<std::mutex> hold(g.lock);
    int previous = g.idle;
    // Shares its total with the touch thread, so seconds added here also count towards the next
    // idle entry. The return value is the total before the addition.
    g.idle += seconds;
    return previous;
}
QMO_C_CATCH(qmoNullConv)

int vyr_logger_get_idle(void)
try {
    std::lock_guard<std::mutex> hold(g.lock);
    return g.idle;
}
QMO_C_CATCH(qmoNullConv)

int vyr_low_virtual_memory(void)
try {
    // Any probe result other than 1 counts as short of memory.
    return platHeapProbe(VYR_LOGGER_LOW_VM_BYTES) == 1 ? 0 : 1;
}
QMO_C_CATCH(qmoNullConv)

void logger_set_idle(void)
try {
    // Changes no idle time; hosts add theirs through vyr_logger_add_idle.
    dbg_err_crash("logger_set_idle", "nobody is supposed to call me");
}
QMO_C_CATCH_VOID(qmoNullConv)
