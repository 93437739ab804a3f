/*
** The sandbox's set-up and clean-up: the decision, the folder trees of a
** recording and of a playback, the content map and process-id files, the
** markers, the printed blocks and the shared tables. See qmosandbox.h.
*/
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "basictk/baselib/baselibsrc/qmobasesetup.h"
#include "basictk/baselib/baselibsrc/qmoosapi.h"
#include "basictk/baselib/baselibsrc/qmoprochooks.h"
#include "basictk/baselib/baselibsrc/qmosystem.h"
#include "basictk/rtlcore/qmoatomic.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/qmolibctx.h"
#include "basictk/rtlcore/qmoloadseq.h"
#include "basictk/rtlcore/qmonotify.h"
#include "basictk/rtlcore/qmortlcore.h"
#include "basictk/rtlcore/qmothrenv.h"
#include "basictk/rtlcore/qmothrmutex.h"
#include "basictk/rtlcore/srcwrappers/qmodispatch.h"
#include "basictk/rtlcore/srcwrappers/qmoprintf.h"
#include "basictk/rtlcore/srcwrappers/qmoscanf.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "basictk/sandbox/qmosandbox.h"
#include "basictk/sandbox/qmosbcontroller.h"
#include "basictk/sandbox/qmosbinternal.h"
#include "basictk/sandbox/qmosbstate.h"
#include "platform/platcrt_files.h"

// Decides once whether this process records, plays back, does both or neither, and makes that
// known through the mode word. The set-up builds the folders first, then reads the played content
// map and process id, because the mode bits and the version tables depend on both. Interceptors go
// in through a callback on the "rtlcore" notification, and the sandbox then announces itself. The
// clean-up takes the same steps back, closes the calling thread's streams and writes the closing
// files of a recording. Everything the steps share lies in the one qmoSbState, which is never
// freed.
unsigned qmoSbModeWord = 0;

namespace {

qmoCountedSetup counted = {0, E_NOT_INITIALIZED};
const qmoRtlCoreInfo *coreInfo = nullptr; /* what the "rtlcore" notification handed over */

// Set in the root context's flags once a mode is on; a context without the root flag decides by
// this bit alone.
enum { LIBCTX_SANDBOX_ON = 4u };

void setMode(unsigned mode) { __atomic_store_n(&qmoSbModeWord, mode, __ATOMIC_RELAXED); }

// stat follows links, so a link to a folder counts as a folder here, while removeTree looks at the
// link itself.
bool isDir(const std::string &path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

/* The folder and its parents, each made owner-only: a recording holds the
** run's input data in clear. */
bool makeDirs(const std::string &path)
{
    if (path.empty())
        return false;
    if (isDir(path))
        return true;
    // Makes one prefix at each slash and one for the whole path: "/a/b" gives "/a" at 2 and "/a/b"
    // at 4. Starting at 1 keeps a leading slash from giving an empty part; doubled or trailing
    // slashes repeat a folder, which EEXIST lets through.
    for (size_t at = 1; at <= path.size(); at++) {
        if (at < path.size() && path[at] != '/')
            continue;
        std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    // EEXIST also comes back when a plain file has the name, so the end result is judged by what
    // really stands there.
    return isDir(path);
}

// Depth first, since rmdir takes only empty folders. lstat makes a link be unlinked rather than
// followed, so nothing outside the tree is touched through one. A path that does not exist counts
// as removed. Failures among the children are not looked at one by one: the rmdir of their parent
// then fails and reports them.
bool removeTree(const std::string &path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return unlink(path.c_str()) == 0;
    if (DIR *d = opendir(path.c_str())) {
        while (const dirent *e = readdir(d)) {
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                removeTree(path + "/" + e->d_name);
        }
        closedir(d);
    }
    return rmdir(path.c_str()) == 0;
}

// An empty text stands for failure; isDir and makeRecordingTree both treat it as no folder.
std::string currentDir()
{
    char buffer[4096];
    const char *cwd = qmo_getcwd_nsb(buffer, (int)sizeof buffer);
    return cwd ? std::string(cwd) : std::string();
}

/* A variable through the dispatch table; null when unset. */
const char *envValue(const char *name) { return qmo_getenv(name); }

bool touch(const std::string &path)
{
    FILE *f = qmo_fopen_nsb(path.c_str(), "w");
    if (!f)
        return false;
    qmo_fclose_nsb(f);
    return true;
}

std::string join(const std::string &a, const char *b, const std::string &c) { return a + "/" + b + "/" + c; }

/* The recording root, step by step as the variables allow. */
void makeRecordingTree(qmoSbState &st, const std::string &stamp)
{
    // An output root that is empty or cannot be made falls back to the current folder: "/work"
    // with the stamp "run1" gives "/work/sandbox.run1".
    const char *out = envValue("VYR_SBX_OUTPUT_ROOT");
    if (out && makeDirs(out)) {
        st.recRoot = out;
    } else {
        std::string cwd = currentDir();
        if (cwd.empty())
            return;
        std::string root = cwd + "/sandbox." + stamp;
        if (!makeDirs(root))
            return;
        st.recRoot = root;
    }
    std::string *dirs[] = {&st.recActors, &st.recFiles, &st.recData, &st.recStreams};
    const char *names[] = {"actors", "files", "data", "streams"};
    for (int i = 0; i < 4; i++) {
        // For the root "/rec" and the instance "qtop" the first folder is "/rec/actors/qtop". An
        // early return leaves the paths found so far filled in, so recFolders, not the path texts,
        // tells whether all four exist.
        std::string p = join(st.recRoot, names[i], st.instance);
        if (!makeDirs(p))
            return;
        *dirs[i] = p;
    }
    st.recFolders = true;
}

/* A fresh per-process folder <parent>/sandbox.<pid>.<suffix>/<instance>. */
bool freshFolder(const char *variable, const char *suffix, const qmoSbState &st, std::string &out)
{
    std::string parent;
    const char *v = envValue(variable);
    if (v && *v && makeDirs(v))
        parent = v;
    else
        parent = platTempDir();
    if (!isDir(parent))
        return false;
    char mid[64];
    // At least four hex digits: process 300 gives "sandbox.012c.temp", process 70000 gives
    // "sandbox.11170.temp". The real id is used here, not the recorded one, so two playbacks
    // running at once do not share a folder.
    qmo_snprintf(mid, sizeof mid, "sandbox.%04x.%s", (unsigned)getpid(), suffix);
    std::string path = parent + "/" + mid + "/" + st.instance;
    // Process ids are reused, so an earlier run may have left files under the same name; they go
    // first, and only this instance's folder is cleared.
    if (!removeTree(path) || !makeDirs(path))
        return false;
    out = path;
    return true;
}

void makePlaybackTree(qmoSbState &st, const char *input)
{
    // A variable that is set but empty means the current folder.
    std::string root = *input ? std::string(input) : currentDir();
    if (!isDir(root))
        return;
    st.playRoot = root;
    std::string *dirs[] = {&st.playActors, &st.playFiles, &st.playData, &st.playStreams};
    const char *names[] = {"actors", "files", "data", "streams"};
    for (int i = 0; i < 4; i++) {
        std::string p = join(root, names[i], st.instance);
        // The recorded tree is only checked, never made: a missing folder means there is no usable
        // recording, and playFolders stays false.
        if (!isDir(p))
            return;
        *dirs[i] = p;
    }
    if (!freshFolder("VYR_SBX_TMPDIR", "temp", st, st.playTemp))
        return;
    if (!freshFolder("VYR_SBX_WORKSPACE", "ws", st, st.playWork))
        return;
    st.playFolders = true;
}

void printPlaybackBlock(const qmoSbState &st, const char *input)
{
    qmo_printf("Sandbox playback is enabled\n");
    qmo_printf("Environment:\n");
    qmo_printf("    VYR_SBX_INPUT_ROOT = %s\n", input);
    if (const char *v = envValue("VYR_SBX_TMPDIR"))
        qmo_printf("    VYR_SBX_TMPDIR = %s\n", v);
    if (const char *v = envValue("VYR_SBX_WORKSPACE"))
        qmo_printf("    VYR_SBX_WORKSPACE = %s\n", v);
    qmo_printf("Directories:\n");
    qmo_printf("    root = %s\n", st.playRoot.c_str());
    qmo_printf("    actors = %s\n", st.playActors.c_str());
    qmo_printf("    files = %s\n", st.playFiles.c_str());
    qmo_printf("    streams = %s\n", st.playStreams.c_str());
    qmo_printf("    data = %s\n", st.playData.c_str());
    qmo_printf("    temp = %s\n", st.playTemp.c_str());
    qmo_printf("    workspace = %s\n", st.playWork.c_str());
}

void printRecordingBlock(const qmoSbState &st)
{
    qmo_printf("Sandbox recording is enabled\n");
    // Shown as it was set, so it differs from the root printed below when that folder could not be
    // made.
    if (const char *v = envValue("VYR_SBX_OUTPUT_ROOT")) {
        qmo_printf("Environment:\n");
        qmo_printf("    VYR_SBX_OUTPUT_ROOT = %s\n", v);
    }
    qmo_printf("Directories:\n");
    qmo_printf("    root = %s\n", st.recRoot.c_str());
    qmo_printf("    actors = %s\n", st.recActors.c_str());
    qmo_printf("    files = %s\n", st.recFiles.c_str());
    qmo_printf("    streams = %s\n", st.recStreams.c_str());
    qmo_printf("    data = %s\n", st.recData.c_str());
}

/* Playback needs a complete content map and a recorded process id; when it
** stays off, one line says why. */
bool readPlaybackFiles(qmoSbState &st)
{
    std::string mapPath = st.playFiles + "/content.map";
    FILE *f = qmo_fopen_nsb(mapPath.c_str(), "r");
    bool mapOk = false;
    if (!f) {
        qmo_fprintf(stderr, "Sandbox playback stays off: no %s\n", mapPath.c_str());
    } else {
        int line = 0;
        qmoSbMapRead r = qmoSbReadContentMap(f, st.contents, &line);
        qmo_fclose_nsb(f);
        mapOk = r == QMO_SB_MAP_OK;
        if (!mapOk)
            qmo_fprintf(stderr, "Sandbox playback stays off: %s, line %d cannot be read\n", mapPath.c_str(), line);
        // One slot per content id, -1 until a version of it is placed. The size comes from the
        // map's counter, so the map has to be read first.
        st.playVersions.assign((size_t)st.contents.counter, -1);
    }
    std::string pidPath = st.playRoot + "/" + st.instance + ".pid";
    int pid = 0;
    if (FILE *p = qmo_fopen_nsb(pidPath.c_str(), "r")) {
        if (qmo_fscanf(p, "%d", &pid) != 1)
            pid = 0;
        qmo_fclose_nsb(p);
    }
    // Zero stands for a missing file, a text that is no number and a recorded 0 alike.
    if (pid == 0) {
        // A bad map has already printed its own line, so this one is left out to keep it to a
        // single reason.
        if (mapOk)
            qmo_fprintf(stderr, "Sandbox playback stays off: no process id in %s\n", pidPath.c_str());
        return false;
    }
    // Stored even when the map failed; setupBody then overwrites it with this process's own id, as
    // the playback bit stays clear.
    st.recordedPid = pid;
    return mapOk;
}

void createSharedTables(qmoSbState &st, unsigned mode)
{
    st.descriptors.assign(2050, qmoSbFInfo());
    st.contentLock = new qmoSpinLock(1000);
    st.handleLock = new qmoSpinLock(500);
    st.socketLock = new qmoSpinLock(1000);
    if (mode & QMO_SB_MODE_PLAYBACK) {
        // qmoSbRegisterAsyncCb writes to the same table, so a later registration under either name
        // replaces the function set here.
        st.asyncCallbacks["soft_sync"] = sbiSoftSyncCallback;
        st.asyncCallbacks["ipcAsyncPoll"] = sbiAsyncPollCallback;
    }
}

QmoErrorT setupBody()
{
    qmoRtlCoreSetup();
    qmoSbState &st = qmoSbGetState();
    qmoString instance;
    qmoGetInstanceName(instance);
    bool on = qmoSbDecide(qmoLibCtx::GetCurrent(), instance.c_str());
    qmoProcessHooksSetDefaults(&qmoProcessHooks);
    if (!on) {
        // Being off is a success: the set-up ends here with E_OK, with no folders, tables or
        // interceptors.
        setMode(0);
        return E_OK;
    }
    st.instance = instance.c_str();
    std::string stamp;
    // A stamp already in the environment wins. A fresh one is put there, so that whoever reads the
    // variable later names the same "sandbox.<stamp>" folder.
    if (const char *s = envValue("QMO_SBX_TIMESTAMP")) {
        stamp = s;
    } else {
        char text[64];
        time_t now = time(nullptr);
        struct tm local;
        localtime_r(&now, &local);
        strftime(text, sizeof text, "%Y_%m_%d_%H_%M_%S", &local);
        stamp = text;
        qmoPutEnv("QMO_SBX_TIMESTAMP", text);
    }
    makeRecordingTree(st, stamp);
    const char *input = envValue("VYR_SBX_INPUT_ROOT");
    // A copy, because text from the environment may not outlast later environment calls, and
    // makePlaybackTree reads two more variables before the block is printed. Being set at all asks
    // for playback, even with an empty value.
    std::string inputValue = input ? input : "";
    if (input)
        makePlaybackTree(st, input);
    // Must come before readPlaybackFiles, which fills the map. A run that records while it plays
    // goes on from the played map; a plain recording starts with an empty one.
    st.contents = qmoSbContentMap();
    unsigned mode = 0;
    qmoThrEnv *env = qmoThrEnv::GetEnv();
    if (st.playFolders) {
        printPlaybackBlock(st, inputValue.c_str());
        // The environment gets a pointer into the state's own string, so playActors must not
        // change after this. A path set earlier is kept. The same holds for path2 and recActors
        // below.
        if (env && !env->path1)
            env->path1 = st.playActors.c_str();
        if (readPlaybackFiles(st))
            mode |= QMO_SB_MODE_PLAYBACK;
    }
    // Only a run without playback takes its own id. One that plays and records keeps the recorded
    // id, and qmoSbWriteRecordingFiles passes it on to the new recording.
    if (!(mode & QMO_SB_MODE_PLAYBACK))
        st.recordedPid = (int)getpid();
    if (st.recFolders) {
        printRecordingBlock(st);
        if (env && !env->path2)
            env->path2 = st.recActors.c_str();
        touch(st.recRoot + "/" + st.instance + ".env");
        st.recVersions.assign((size_t)st.contents.counter, -1);
        mode |= QMO_SB_MODE_RECORD;
    }
    setMode(mode);
    if (mode != 0)
        createSharedTables(st, mode);
    bool installed = false;
    QmoErrorT status = E_OK;
    // The callback sets installed through its user pointer. That is a local variable and is tested
    // right after, so the callback has to run within this call.
    qmoDlmAddSetupNtfCb("rtlcore", sbiOnRtlCoreSetup, &installed, nullptr, &status);
    if (!installed) {
        // Without interceptors nothing may act as if the sandbox were on, so the mode goes back to
        // 0.
        setMode(0);
        return E_INTERNAL_ERROR;
    }
    // Cleared so that the returned status speaks for the "sandbox" announcement alone; the call
    // before it was judged by installed.
    status = E_OK;
    st.notifyId = qmoDlmNotifyOnSetup("sandbox", &st, nullptr, nullptr, &status);
    qmoLibCtx *ctx = qmoLibCtx::GetCurrent();
    if (mode != 0 && ctx && (ctx->flags & QMO_LIBCTX_ROOT))
        ctx->flags |= LIBCTX_SANDBOX_ON;
    return status;
}

// The order matters: the end is announced and the interceptors removed first, then this thread's
// streams are closed, and only then are the recording's files written. With the mode at 0 only the
// core's clean-up runs, matching the qmoRtlCoreSetup in setupBody.
int cleanupBody()
{
    if (qmoSbModeNow() != 0) {
        qmoSbState &st = qmoSbGetState();
        // Set to -1 below, so a second pass does not announce the end or remove the interceptors
        // again.
        if (st.notifyId != -1) {
            qmoDlmNotifyOnCleanup(st.notifyId);
            if (coreInfo && coreInfo->removeInterceptors)
                coreInfo->removeInterceptors();
            st.notifyId = -1;
            qmoProcessHooksSetDefaults(&qmoProcessHooks);
        }
        // Null means the calling thread: sbiOnThreadExit then looks up the context itself.
        sbiOnThreadExit(nullptr);
        if (qmoSbModeNow() & QMO_SB_MODE_RECORD)
            qmoSbWriteRecordingFiles();
    }
    return qmoRtlCoreCleanup();
}

// Drops the status; qmoSandboxSetupStatus still gives it.
void sandboxLoad() { qmoSandboxSetup(); }
void sandboxCleanupAtExit() { qmoSandboxCleanup(); }

} // namespace

QMO_LOAD_ROW(qmoLoadRowSandbox, QMO_LOAD_SANDBOX, sandboxLoad, sandboxCleanupAtExit);

// The object is made on first use and never deleted, so no destructor runs at exit and the
// clean-up called from atexit still finds it whole.
qmoSbState &qmoSbGetState()
{
    static qmoSbState &state = *new qmoSbState; /* lives until the process ends */
    return state;
}

bool qmoSbDecide(qmoLibCtx *ctx, const char *instance)
{
    if (!ctx)
        return false;
    if (!(ctx->flags & QMO_LIBCTX_ROOT))
        return (ctx->flags & LIBCTX_SANDBOX_ON) != 0;
    /* The process's own variable, not the dispatch table's view of it. */
    const char *v = getenv("VYR_SANDBOX");
    // The value is compared without regard to case, the instance exactly: "TRUE" with "qtop" turns
    // the sandbox on, "1" or "yes" does not.
    bool on = v && strcasecmp(v, "true") == 0 && instance && strcmp(instance, "qtop") == 0;
    // Child processes inherit "false" and so do not start a sandbox of their own from this
    // variable. A second decision for a root context in this process also answers no.
    if (on)
        setenv("VYR_SANDBOX", "false", 1);
    return on;
}

void sbiOnRtlCoreSetup(const char *, void *, void *extra, void *user)
{
    const qmoRtlCoreInfo *info = (const qmoRtlCoreInfo *)extra;
    // Returning without setting the flag makes setupBody fail with E_INTERNAL_ERROR.
    if (!info || info->version == 0)
        return;
    // Kept for the clean-up, which calls removeInterceptors through it.
    coreInfo = info;
    if (info->installInterceptors) {
        qmoDispatchOps ops;
        sbiInstallOps(&ops);
        info->installInterceptors(&ops);
    }
    sbiInstallProcessHooks();
    *(bool *)user = true;
}

/* Text files are written with plain line ends ("b"); reading takes either. */
void qmoSbWriteRecordingFiles()
{
    qmoSbState &st = qmoSbGetState();
    // The lock exists only after createSharedTables; a direct call without it goes on unlocked.
    if (st.contentLock)
        st.contentLock->Lock();
    if (FILE *f = qmo_fopen_nsb((st.recFiles + "/content.map").c_str(), "w+b")) {
        qmoSbWriteContentMap(f, st.contents);
        qmo_fclose_nsb(f);
    }
    // Done only after the map has been written. Swapping with an empty vector gives the storage
    // back, which clear() does not promise.
    for (auto &entry : st.contents.entries)
        std::vector<int>().swap(entry.second.later);
    if (st.contentLock)
        st.contentLock->Unlock();
    if (FILE *f = qmo_fopen_nsb((st.recRoot + "/" + st.instance + ".pid").c_str(), "wb")) {
        qmo_fprintf(f, "%d", st.recordedPid);
        qmo_fclose_nsb(f);
    }
    // Made last: a recording with ".env" but without this marker did not get to the end of this
    // function or could not write here.
    touch(st.recRoot + "/" + st.instance + ".env_on_exit");
}

QmoErrorT qmoSandboxSetup(void)
try {
    return counted.Setup(setupBody);
}
QMO_C_CATCH(qmoStatusConv)

QmoErrorT qmoSandboxSetupAtLoad(void)
try {
    QmoErrorT st = qmoSandboxSetup();
    atexit(sandboxCleanupAtExit);
    return st;
}
QMO_C_CATCH(qmoStatusConv)

int qmoSandboxCleanup(void)
try {
    return counted.Cleanup(cleanupBody);
}
QMO_C_CATCH(qmoCrtConv)

QmoErrorT qmoSandboxSetupStatus(void)
try {
    // Adding 0 is an atomic read that changes nothing.
    return qmoAoAdd32(&counted.status, 0);
}
QMO_C_CATCH(qmoStatusConv)

unsigned qmoSbGetMode(void)
try {
    return qmoSbModeNow();
}
QMO_C_CATCH(qmoCrtConv)

void qmoSbEnableBypass(int enable)
try {
    // A count, not a switch: two calls that enable need two that disable before the thread is
    // recorded or replayed again.
    if (qmoThrEnv *env = qmoThrEnv::GetEnv())
        qmoAoAdd32(&env->sandboxBypass, enable ? 1 : -1);
}
QMO_C_CATCH_VOID(qmoCrtConv)

int qmo_getpid_sb(void)
try {
    // The played run sees the id of the recorded one, so values it derives from the id match the
    // recording.
    if (qmoSbModeNow() & QMO_SB_MODE_PLAYBACK)
        return qmoSbGetState().recordedPid;
    return (int)getpid();
}
QMO_C_CATCH(qmoCrtConv)

const char *qmoSbPlaybackActorFolder(void)
try {
    const qmoSbState &st = qmoSbGetState();
    // Null, not an empty text, says there is no folder. The pointer belongs to the state.
    return st.playActors.empty() ? nullptr : st.playActors.c_str();
}
QMO_C_CATCH(qmoCrtConv)

const char *qmoSbRecordingActorFolder(void)
try {
    const qmoSbState &st = qmoSbGetState();
    return st.recActors.empty() ? nullptr : st.recActors.c_str();
}
QMO_C_CATCH(qmoCrtConv)
