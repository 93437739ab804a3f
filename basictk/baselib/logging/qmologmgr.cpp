/*
** The log manager: its lazy set-up, the two managers, the areas and levels,
** the log directory and the exit clean-up.
**
** Every entry point runs qmoLogEntryHook first; its first value is the
** set-up, which replaces it with qmoLogInitStatus, so whichever entry point
** comes first (in practice the load row) sets logging up, once. The mode it
** chooses (active only when QVL_LOG_ACTIVATE is exactly "t") is final.
*/
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

#include "basictk/baselib/baselibsrc/qmoprochooks.h"
#include "basictk/baselib/logging/qmolog.h"
#include "basictk/baselib/logging/qmologconfig.h"
#include "basictk/baselib/logging/qmologimpl.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/qmoloadseq.h"

// Builds the objects the log functions share, keeps them in qmoLogG and serves managers, areas and
// the log directory from there. In active mode a logger request goes from the current manager to
// qmoLogMakeLogger; in inactive mode the dummy manager hands out one shared dummy logger. Areas
// form a graph in which a parent's effective level raises that of its children, and a level change
// is carried down to them. The area table, the logger table and the pair of default format and log
// directory each have a lock of their own.
qmoLogState qmoLogG;
// Constant initialisation sets this pointer, so a call from another file's static constructor
// already finds a usable hook.
int (*qmoLogEntryHook)(void) = qmoLogInitManager;
bool qmoLogInactive = true;
qmoLogArea *qmoLogPrimaryArea = nullptr;
const char qmoLogLevelLetters[] = " EWIDT";

qmoLogger::~qmoLogger() = default;
qmoLogger::OStream::~OStream() = default;
qmoLogManager::~qmoLogManager() = default;

// The dot is added only after a non-empty parent, and m_ownStart is taken behind it, so it marks
// where the own name begins in m_fullName: "net" and "http" give "net.http" and 4, a null or empty
// parent gives "http" and 0.
void qmoLogger::SetNames(const char *parentName, const char *ownName)
{
    m_parentName = parentName ? parentName : "";
    m_fullName = m_parentName;
    if (m_parentName.GetLength() > 0)
        m_fullName += '.';
    m_ownStart = m_fullName.GetLength();
    m_fullName += ownName ? ownName : "";
}

static void logShutdownAtExit() { qmoLogShutdown(); }

VYR_EXPORT int qmoLogInitManager(void)
try {
    qmoLogState &g = qmoLogG;
    qmoString activate;
    // A qmoLogInactive cleared before set-up runs selects active mode without the variable being
    // read. Otherwise the text must match in full: "T", "1" or "true" leave logging off.
    const bool active = !qmoLogInactive || (qmoGetEnv("QVL_LOG_ACTIVATE", activate) && activate == "t");
    /* Only the active manager needs the toolkit; a dummy one taking the
    ** reference would hold the toolkit until unload. */
    if (active)
        qmoSetupRefAcquire(&g.setupRef);
    if (!g.stackKeyMade)
        g.stackKeyMade = pthread_key_create(&g.stackKey, qmoLogStackAtThreadEnd) == 0;
    g.mainStack = new qmoLogStack;
    // Both modes need these dummies: inactive mode hands them out, and in active mode the root tie
    // uses dummyStream and a failed FindLogger returns dummyLogger.
    g.dummyStream = new qmoDummyLogStream;
    g.dummyRecord = new qmoDummyLogSubStream;
    g.dummyLogger = new qmoDummyLogger;
    g.dummyManager = new qmoDummyLogManager;
    g.keyTypes = new qmoMap<const char *, QmoTypeT>(qmoMapCompareString, nullptr);
    for (const auto &row : qmoLogConfigKeys)
        g.keyTypes->Insert(row.key, row.type);

    if (active)
        qmoLogInactive = false;
    // Inactive set-up ends here with the areas, loggers, ties and their locks unmade, which is why
    // entry points such as qmoLogGetArea test qmoLogEnter before touching them.
    if (qmoLogInactive) {
        g.current = g.dummyManager;
        qmoLogEntryHook = qmoLogInitStatus;
        atexit(logShutdownAtExit);
        g.initStatus = E_OK;
        return 0;
    }

    g.areaLock = new thrMutex(0);
    g.areas = new qmoLogNameMap<qmoLogArea *>;
    g.areaLevels = new qmoLogNameMap<LogLevelT>;
    // Registered under the empty name, so looking up a null or empty name finds the primary area.
    qmoLogArea *primary = new qmoLogArea;
    primary->name = "";
    primary->description = "Primary logging area";
    primary->configured = primary->effective = ERROR;
    g.areas->Insert(primary->name, primary);
    qmoLogPrimaryArea = primary;

    g.formatLock = new thrMutex(1);
    g.format = new qmoLogFormat;
    g.format->SetPrecision(g.subSecondDigits);

    qmoString value;
    if (qmoGetEnv("QVL_LOG_CONFIG", value))
        g.configName = new qmoString(qmoFSEntry(value).GetPath());
    else
        g.configName = new qmoString("logging.cfg");
    // The directory is only recorded here; qmoLogPrepareDir checks or creates it when a file
    // stream is set up.
    g.logDir = new qmoString(qmoGetEnv("QVL_LOG_DIR", value) ? value : qmoString("."));
    g.baseName = new qmoString(qmoGetEnv("QVL_LOG_BASENAME", value) ? qmoFSEntry(value).GetName() : "applog");

    g.tieLock = new thrMutex(1);
    g.streams = new qmoLogNameMap<qmoLogStream *>;
    g.recordPool = new qmoXArray<qmoImplLogSubStream *>;
    g.ties = new qmoXArray<qmoLogTie *>;
    g.loggerLock = new thrMutex(1);
    g.loggers = new qmoLogNameMap<qmoImplLogger *>;
    g.loggerTies = new qmoMap<qmoImplLogger *, qmoLogTie *>(qmoMapComparePointer, nullptr);
    g.loggerPool = new qmoXArray<qmoImplLogger *>;
    g.configs = new qmoXArray<qmoLogConfig *>;

    g.current = new qmoImplLogManager;

    // The root tie must be the first entry: qmoLogUntie searches from index 1 and falls back to
    // index 0 for a logger that no other tie matches. Loggers bound to it write nothing until it
    // is given another stream.
    qmoLogTie *root = new qmoLogTie;
    root->include = "*";
    root->exclude = "";
    root->stream = g.dummyStream;
    g.streams->Insert(g.dummyStream->GetName(), g.dummyStream);
    g.ties->Add(root);

    // Replaced before the configuration is loaded, so that calls made during loading reach
    // qmoLogInitStatus and do not start the set-up again.
    qmoLogEntryHook = qmoLogInitStatus;
    atexit(logShutdownAtExit);

    if (qmoGetEnv("QMO_LOG_INIT_LOGMANAGER", value) && value == "t") {
        qmoLogEntryHook();
        if (!qmoLogInactive)
            qmoLogFindAndLoadConfig(g.configName->c_str(), nullptr, nullptr);
    }
    g.initStatus = E_OK;
    return 0;
}
QMO_C_CATCH(qmoNullConv)

VYR_EXPORT QmoErrorT qmoLogInitStatus(void)
try {
    return qmoLogG.initStatus;
}
QMO_C_CATCH(qmoStatusConv)

VYR_EXPORT int qmoLogInit(void)
try {
    qmoLogEntryHook();
    return 0;
}
QMO_C_CATCH(qmoNullConv)

qmoLogInitializer::qmoLogInitializer() { qmoLogEntryHook(); }

// May run more than once: mainStack is cleared and the pool emptied, so nothing is released or
// deleted twice.
VYR_EXPORT void qmoLogShutdown(void)
try {
    qmoLogState &g = qmoLogG;
    if (qmoLogStack *stack = g.mainStack) {
        while (qmoLogger **top = stack->Top()) {
            // Copied out before Pop, because top points into the stack.
            qmoLogger *logger = *top;
            stack->Pop();
            logger->Release();
        }
        g.mainStack = nullptr;
        delete stack;
    }
    if (g.recordPool) {
        thrMutexGuard guard(g.tieLock);
        for (uint32_t i = 0; i < g.recordPool->GetSize(); i++)
            delete (*g.recordPool)[i];
        // The array itself stays, since EndRecord still adds a record released after this point.
        // Records in use are not in the pool and so are not deleted above.
        g.recordPool->RemoveAt(0, g.recordPool->GetSize());
    }
}
QMO_C_CATCH_VOID(qmoNullConv)

qmoLogManager *qmoLogGetCurrentManager()
{
    qmoLogEntryHook();
    return qmoLogG.current;
}

int qmoLogGetBaseName(qmoString &name)
{
    // While logging is off, name keeps what the caller had in it and the result is still 0.
    if (qmoLogEnter())
        name = *qmoLogG.baseName;
    return 0;
}

QmoErrorT qmoLogPrepareDir(qmoFSEntry &directory)
{
    if (directory.Exists()) {
        if (!directory.IsDir())
            return E_NOT_FOLDER;
        return directory.IsWritable() ? E_OK : E_READ_ONLY_LOCATION;
    }
    // For a missing directory the nearest existing ancestor decides: creation is tried only if
    // that one is writable. An empty ancestor path is taken as the current directory.
    qmoString above = directory.GetExistingAncestor();
    qmoFSEntry ancestor(above.GetLength() > 0 ? above.c_str() : ".");
    if (!ancestor.IsWritable())
        return E_READ_ONLY_LOCATION;
    return directory.CreateDir(true) ? E_OK : E_ERROR;
}

VYR_EXPORT QmoErrorT qmoLogSetLogDir(const char *path)
try {
    if (!qmoLogEnter())
        return E_OK;
    qmoFSEntry directory;
    if (!path || !*path || strcmp(path, ".") == 0) {
        if (!directory.SetToCurrentDir())
            return E_INVALID_LOCATION;
    } else {
        directory.SetPath(path);
    }
    QmoErrorT status = qmoLogPrepareDir(directory);
    if (status != E_OK)
        return status;
    // The lock is the one under which qmoLogTieFile copies the directory for a tie that names
    // none. Streams already made keep their own directory.
    thrMutexGuard guard(qmoLogG.formatLock);
    *qmoLogG.logDir = directory.GetPath();
    return E_OK;
}
QMO_C_CATCH(qmoStatusConv)

QmoErrorT qmoLogGetLogDir(qmoString *directory)
{
    if (!directory)
        return E_INVALID_ARG;
    // Emptied before the mode test, so a caller never reads an old value after an error. Unlike in
    // qmoLogSetLogDir, logging being off is an error here.
    directory->MakeEmpty();
    if (!qmoLogEnter())
        return E_SUBSYS_IS_NOT_INITIALIZED;
    thrMutexGuard guard(qmoLogG.formatLock);
    *directory = *qmoLogG.logDir;
    return E_OK;
}

/* ---- the managers ---- */

qmoLogger *qmoDummyLogManager::GetLogger(const char *, const char *, QmoErrorT *) { return qmoLogG.dummyLogger; }
qmoLogger *qmoDummyLogManager::FindLogger(const char *) { return qmoLogG.dummyLogger; }

qmoLogger *qmoImplLogManager::GetLogger(const char *name, const char *description, QmoErrorT *status)
{
    // A failure already in *status stays there and yields the dummy logger, so a caller can make
    // several requests and check once.
    if (status && *status != E_OK)
        return qmoLogG.dummyLogger;
    return qmoLogMakeLogger("", name, description, status);
}

qmoLogger *qmoImplLogManager::FindLogger(const char *fullName)
{
    thrMutexGuard guard(qmoLogG.loggerLock);
    qmoImplLogger *logger = nullptr;
    if (qmoLogG.loggers->Lookup(qmoString(fullName ? fullName : ""), logger) && logger) {
        // The reference is taken while the logger lock is still held and belongs to the caller. An
        // unknown name gives the dummy logger, not null.
        logger->AddRef();
        return logger;
    }
    return qmoLogG.dummyLogger;
}

/* ---- areas ---- */

static qmoLogArea *findArea(const char *name)
{
    qmoLogArea *area = nullptr;
    qmoLogG.areas->Lookup(qmoString(name ? name : ""), area);
    return area;
}

/* A registered area, or a new one with its configured level from the
** table; *made says which. Under the area lock. */
static qmoLogArea *getArea(const char *name, const char *description, bool *made)
{
    *made = false;
    if (qmoLogArea *area = findArea(name))
        return area;
    qmoLogArea *area = new qmoLogArea;
    area->name = name ? name : "";
    area->description = description ? description : "";
    // The table can hold a level for a name before its area exists; without an entry the area
    // starts DISABLED.
    LogLevelT level = DISABLED;
    qmoLogG.areaLevels->Lookup(area->name, level);
    area->configured = area->effective = level;
    qmoLogG.areas->Insert(area->name, area);
    *made = true;
    return area;
}

qmoLogArea *qmoLogGetArea(const char *name, const char *description)
{
    if (!qmoLogEnter())
        return nullptr;
    thrMutexGuard guard(qmoLogG.areaLock);
    bool made;
    return getArea(name, description, &made);
}

qmoLogArea *qmoLogGetAreaWithParents(const char *name, const char *description, ...)
{
    if (!qmoLogEnter())
        return nullptr;
    thrMutexGuard guard(qmoLogG.areaLock);
    bool made;
    qmoLogArea *area = getArea(name, description, &made);
    // For an area that already exists the listed parents are ignored and its levels stay as they
    // are.
    if (!made)
        return area;
    // The result is the highest of the parents' effective levels and the configured one: parents
    // at 1 and 3 with a configured 2 give 3.
    area->effective = DISABLED;
    va_list args;
    va_start(args, description);
    // The list must end in a null qmoLogArea pointer. A bare 0 is passed as an int, which va_arg
    // may not read back as a null pointer.
    while (qmoLogArea *parent = va_arg(args, qmoLogArea *)) {
        if (parent->effective > area->effective)
            area->effective = parent->effective;
        area->parents.Add(parent);
        parent->children.Add(area);
    }
    va_end(args);
    if (area->configured > area->effective)
        area->effective = area->configured;
    return area;
}

qmoLogArea *qmoLogFindArea(const char *name)
{
    if (!qmoLogEnter())
        return nullptr;
    thrMutexGuard guard(qmoLogG.areaLock);
    return findArea(name);
}

void qmoLogSetAreaLevel(qmoLogArea *area, LogLevelT level)
{
    if (!qmoLogEnter())
        return;
    if (!area)
        area = qmoLogPrimaryArea;
    area->configured = level;
    // Children are computed from the effective level, so when that already equals the new one
    // nothing changes below.
    if (area->effective == level)
        return;
    if (area->effective < level || area->parents.IsEmpty())
        area->effective = level;
    if (area->children.IsEmpty())
        return;
    qmoQueue<qmoLogArea *> work;
    work.Put(area);
    qmoLogArea *next;
    // Each child is computed afresh from its configured level and all its parents: configured 2
    // with parents at 1 and 4 gives 4, and 2 once the 4 drops to 0. Only a changed child is
    // queued, so the walk stops where levels settle. qmoLogGetAreaWithParents links a new area to
    // existing ones, so its links form no cycle.
    while (work.Get(next)) {
        for (uint32_t i = 0; i < next->children.GetSize(); i++) {
            qmoLogArea *child = next->children[i];
            LogLevelT value = child->configured;
            for (uint32_t p = 0; p < child->parents.GetSize(); p++)
                if (child->parents[p]->effective > value)
                    value = child->parents[p]->effective;
            if (value != child->effective) {
                child->effective = value;
                work.Put(child);
            }
        }
    }
}

VYR_EXPORT void qmoLogSetVerboseLevel(int level)
try {
    if (!qmoLogEnter())
        return;
    {
        // Streams copy the default format when made, so existing ones do not see this change. The
        // block ends the lock before the area walk starts.
        thrMutexGuard guard(qmoLogG.formatLock);
        qmoLogG.format->verbose = (LogLevelT)level;
    }
    qmoLogSetAreaLevel(qmoLogPrimaryArea, (LogLevelT)level);
}
QMO_C_CATCH_VOID(qmoNullConv)

void qmoLogListAreas(qmoLogNameMap<qmoString> *areas)
{
    if (!areas)
        return;
    // Cleared before the mode test, so the caller gets an empty list while logging is off.
    areas->Clear();
    if (!qmoLogEnter())
        return;
    thrMutexGuard guard(qmoLogG.areaLock);
    for (uint32_t i = 0; i < qmoLogG.areas->GetSize(); i++) {
        qmoLogArea *area = qmoLogG.areas->GetByIndex(i);
        areas->Insert(area->name, area->description);
    }
}

/* ---- load rows ---- */

static void logSetupRefRelease() { qmoSetupRefRelease(&qmoLogG.setupRef); }
// Goes through the hook, so it does no second set-up if another entry point came first.
static void logFirstUse() { qmoLogInit(); }

QMO_LOAD_ROW(qmoLoadRowLogSetupRef, QMO_LOAD_LOG_SETUP_REF, nullptr, logSetupRefRelease);
QMO_LOAD_ROW(qmoLoadRowLogInit, QMO_LOAD_LOG_INIT, logFirstUse, nullptr);
