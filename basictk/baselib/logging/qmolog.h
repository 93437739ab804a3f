/*
** The toolkit's logging: named areas with level thresholds, named loggers
** kept on per-thread stacks, and the record streams they hand out.
**
** Logging is off unless QVL_LOG_ACTIVATE holds exactly "t" when it is first
** used (in practice at load). While it is off every entry point still works
** on dummy objects that accept records and write nothing, the area look-ups
** answer null and qmoLogIsEnabled answers false, so a disabled test costs
** one flag read. The mode never changes after the first use.
**
** The usual way to write: test qmoLogIsEnabled(area, level), and only then
** take the record stream (qmoLogGetStream), write into it and release it;
** the release ends the record. A function that logs under its own name makes
** a child logger current for its duration with a qmoLocalLogger.
*/
#pragma once

#include <cstdarg>
#include <cstdint>

#include "basictk/baselib/baselibsrc/qmoobject.h"
#include "basictk/baselib/srcstream/qmoiostream.h"
#include "basictk/rtlcore/qmocontainer.h"
#include "basictk/rtlcore/qmoerr.h"
#include "basictk/rtlcore/qmomap.h"
#include "basictk/rtlcore/stringsrc/qmostring.h"
#include "platform/vyrexport.h"

/* A map keyed by names, in byte order of the names; it releases nothing. */
template <class V> class qmoLogNameMap : public qmoClassMap<qmoString, V> {
public:
    qmoLogNameMap() : qmoClassMap<qmoString, V>(compare, nullptr) {}

private:
    static int compare(const void *key, const void *pair)
    {
        const qmoString &a = *static_cast<const qmoString *>(key);
        const qmoString &b = static_cast<const qmoPair<qmoString, V> *>(pair)->key;
        return (b < a) - (a < b);
    }
};

/* A larger level admits more; an area admits a level at or below its
** effective level. */
enum LogLevelT : int {
    DISABLED = -1,
    ERROR = 0,
    WARNING = 1,
    INFO = 2,
    DEBUG = 3,
    TRACE = 4,
};

/* A named subject of logging. Owned by the area registry and never freed,
** so a pointer handed out stays valid for the life of the process. */
class VYR_EXPORT qmoLogArea {
public:
    qmoLogArea() : parents(4), children(4) {}

    LogLevelT configured = DISABLED;
    /* At least the configured level, raised by the parents' effective
    ** levels. */
    LogLevelT effective = DISABLED;
    qmoString name;
    qmoString description;
    qmoXArray<qmoLogArea *> parents;
    qmoXArray<qmoLogArea *> children;

private:
    qmoLogArea(const qmoLogArea &) = delete;
    qmoLogArea &operator=(const qmoLogArea &) = delete;
};

/* A named source of records. Names form a dotted hierarchy: the full name is
** the parent name, "." and the own name (the own name alone at the top). */
class VYR_EXPORT qmoLogger : public qmoObject {
public:
    class OStream;

    /* The sibling of this logger: parent name "." name. */
    virtual qmoLogger *GetLogger(const char *name, const char *description, QmoErrorT *status) = 0;
    /* The child: full name "." name. */
    virtual qmoLogger *GetChildLogger(const char *name, const char *description, QmoErrorT *status) = 0;
    /* The record stream, with a reference for the caller; a null area is the
    ** primary one. */
    virtual OStream *GetStream(qmoLogArea *area, LogLevelT level) = 0;
    virtual void BeginOperation(const char *description) = 0;
    virtual void EndOperation() = 0;

    const qmoString &GetParentName() const { return m_parentName; }
    const qmoString &GetFullName() const { return m_fullName; }
    const char *GetOwnName() const { return m_fullName.c_str() ? m_fullName.c_str() + m_ownStart : ""; }
    void SetNames(const char *parentName, const char *ownName);

protected:
    qmoLogger() = default;
    ~qmoLogger() override;

    qmoString m_parentName;
    qmoString m_fullName;
    int m_ownStart = 0;
};

/* The record stream: an output stream whose last release ends the record. */
class VYR_EXPORT qmoLogger::OStream : public qmoOStream {
public:
    /* The formatted text and one line feed. */
    virtual void VPrintf(const char *format, va_list args) __attribute__((format(printf, 2, 0))) = 0;
    virtual void Printf(const char *format, ...) __attribute__((format(printf, 2, 3))) = 0;

protected:
    OStream() = default;
    ~OStream() override;
};

/* The manager of the running mode (active or dummy). */
class VYR_EXPORT qmoLogManager : public qmoObject {
public:
    /* A top-level logger with a reference; the dummy logger when the status
    ** already holds an error. 261 in the status when it existed. */
    virtual qmoLogger *GetLogger(const char *name, const char *description, QmoErrorT *status) = 0;
    /* The registered logger with a reference, else the dummy logger. */
    virtual qmoLogger *FindLogger(const char *fullName) = 0;

protected:
    qmoLogManager() = default;
    ~qmoLogManager() override;
};

/* A scoped logger: it makes its target current for the calling thread and
** puts the previous one back when it goes, closing the operations it
** opened. */
class VYR_EXPORT qmoLocalLogger : public qmoLogger {
public:
    explicit qmoLocalLogger(qmoLogger *target);
    explicit qmoLocalLogger(const char *fullName);
    qmoLocalLogger();
    ~qmoLocalLogger() override;

    void Release() override {}
    qmoLogger *GetLogger(const char *name, const char *description, QmoErrorT *status) override;
    qmoLogger *GetChildLogger(const char *name, const char *description, QmoErrorT *status) override;
    OStream *GetStream(qmoLogArea *area, LogLevelT level) override;
    void BeginOperation(const char *description) override;
    void EndOperation() override;

private:
    void Enter(qmoLogger *target);

    qmoLogger *m_target = nullptr;
    qmoLogger *m_previous = nullptr;
    int m_operations = 0;

    qmoLocalLogger(const qmoLocalLogger &) = delete;
    qmoLocalLogger &operator=(const qmoLocalLogger &) = delete;
};

/* A base for classes that carry a logger (held with a reference). */
class VYR_EXPORT qmoLoggable {
public:
    explicit qmoLoggable(qmoLogger *logger);
    qmoLoggable(const qmoLoggable &other);
    explicit qmoLoggable(const char *fullName);
    virtual ~qmoLoggable();
    qmoLoggable &operator=(const qmoLoggable &other);

    /* With a reference; the dummy logger when there is none. */
    qmoLogger *GetLogger() const;
    /* Null sets the dummy logger. */
    void SetLogger(qmoLogger *logger);
    /* Forwarded to the logger; without one the dummy logger and 33. */
    qmoLogger *GetLogger(const char *name, const char *description, QmoErrorT *status);
    qmoLogger *GetChildLogger(const char *name, const char *description, QmoErrorT *status);

private:
    qmoLogger *m_logger = nullptr;
};

/* Runs the manager's entry hook when constructed. */
class VYR_EXPORT qmoLogInitializer {
public:
    qmoLogInitializer();
};

/* Column bits of the record format. */
enum {
    QMO_LOG_COL_DATE = 0x1,
    QMO_LOG_COL_TIME = 0x2,
    QMO_LOG_COL_TZ = 0x4,
    QMO_LOG_COL_MSGTYPE = 0x8,
    QMO_LOG_COL_PID = 0x10,
    QMO_LOG_COL_TID = 0x20,
    QMO_LOG_COL_LOGID = 0x40,
    QMO_LOG_COL_AREA = 0x80,
    QMO_LOG_COL_MESSAGE = 0x100,
    QMO_LOG_COL_DEFAULT = 0x1CF,
};

VYR_BEGIN_C

/* The manager's set-up: the hook's first value. */
VYR_EXPORT int qmoLogInitManager(void);
/* The hook after set-up: the set-up status. */
VYR_EXPORT QmoErrorT qmoLogInitStatus(void);
/* Runs the hook; 0. */
VYR_EXPORT int qmoLogInit(void);
/* Exit clean-up: empties the main logger stack and the record-buffer pool. */
VYR_EXPORT void qmoLogShutdown(void);

/* 268 when the current directory cannot be had, 257 not a folder, 266 not
** writable, 1 when it cannot be made; 0 and nothing changes while inactive. */
VYR_EXPORT QmoErrorT qmoLogSetLogDir(const char *path);

/* Setters of the default record format; streams made earlier keep their
** own copy. */
VYR_EXPORT QmoErrorT qmoLogSetTimeFormat(const char *format);
VYR_EXPORT QmoErrorT qmoLogSetDateFormat(const char *format);
VYR_EXPORT void qmoLogSetTimePrecision(int digits);
VYR_EXPORT void qmoLogSetUseLocalTime(bool local);
VYR_EXPORT void qmoLogSetTimeCompSep(char separator);
VYR_EXPORT void qmoLogSetColumnSeparator(const char *separator);
/* Returns once no tie or record-buffer operation is in progress. */
VYR_EXPORT void qmoLogSyncTies(void);
VYR_EXPORT void qmoLogSetVerboseLevel(int level);

/* Ties the loggers whose full names match include and not exclude to the
** file log stream of directory and file (an empty directory: the log
** directory). 35 bad arguments, 112, 266 or 1 from making the stream. */
VYR_EXPORT QmoErrorT qmoLogTieFile(const char *include, const char *exclude, const char *directory, const char *file);
/* Removes the tie with exactly these patterns; 43 when there is none. */
VYR_EXPORT QmoErrorT qmoLogUntie(const char *include, const char *exclude);

VYR_END_C

/* The hook every entry point runs first. */
VYR_EXPORT extern int (*qmoLogEntryHook)(void);
/* Set until activation. */
VYR_EXPORT extern bool qmoLogInactive;
VYR_EXPORT extern qmoLogArea *qmoLogPrimaryArea;

VYR_EXPORT qmoLogManager *qmoLogGetCurrentManager();
VYR_EXPORT int qmoLogGetBaseName(qmoString &name);
/* 35 for a null output, 46 while inactive. */
VYR_EXPORT QmoErrorT qmoLogGetLogDir(qmoString *directory);

/* No lock, no hook: one flag read while inactive. */
inline bool qmoLogIsEnabled(qmoLogArea *area, LogLevelT level)
{
    if (qmoLogInactive)
        return false;
    return (area ? area : qmoLogPrimaryArea)->effective >= level;
}
VYR_EXPORT qmoLogArea *qmoLogGetArea(const char *name, const char *description);
/* Parents ended by a null pointer. */
VYR_EXPORT qmoLogArea *qmoLogGetAreaWithParents(const char *name, const char *description, ...);
VYR_EXPORT qmoLogArea *qmoLogFindArea(const char *name);
VYR_EXPORT void qmoLogSetAreaLevel(qmoLogArea *area, LogLevelT level);
VYR_EXPORT void qmoLogListAreas(qmoLogNameMap<qmoString> *areas);

VYR_EXPORT qmoLogger *qmoLogGetCurrentLogger();
VYR_EXPORT qmoLogger *qmoLogSetCurrentLogger(qmoLogger *logger);
VYR_EXPORT void qmoLogPushLogger(qmoLogger *logger);
VYR_EXPORT void qmoLogPopLogger();
VYR_EXPORT qmoLogger *qmoLogGetChildLogger(const char *name, const char *description, QmoErrorT *status);
VYR_EXPORT qmoLogger *qmoLogGetSiblingLogger(const char *name, const char *description, QmoErrorT *status);
VYR_EXPORT qmoLogger::OStream *qmoLogGetStream(qmoLogArea *area, LogLevelT level);
VYR_EXPORT qmoLogger *qmoLogMakeLogger(const char *parentName, const char *name, const char *description,
                                       QmoErrorT *status);

/* The manager to use after loading the configured file ("logging.cfg" or
** QVL_LOG_CONFIG): the dummy manager while logging is off or when *status
** already holds an error. The status pointer may be null. (qmologconfig.h) */
VYR_EXPORT qmoLogManager *qmoLogLoadDefaultConfig(QmoErrorT *status);
/* The same for a file name of the caller's. */
VYR_EXPORT qmoLogManager *qmoLogLoadConfig(const char *name, QmoErrorT *status);
/* Looks for the file (an absolute path as it is; else its final name in the
** current directory, the home directory, then directory or, without one,
** $VYR_DIRECTORY/text), loads it and applies it, once per process. A file
** that others than its owner (the user or root) may write is passed over,
** and 193 reported when nothing else was found. Without a file the root tie
** writes to the base name followed by ".log" in the log directory. */
VYR_EXPORT qmoLogManager *qmoLogFindAndLoadConfig(const char *name, const char *directory, QmoErrorT *status);

/* Formatted text and a line feed at one level, without a level test. */
#define QMO_LOG_PRINTF(n) __attribute__((format(printf, n, n + 1)))
VYR_EXPORT void qmoLogError(qmoLogArea *area, const char *format, ...) QMO_LOG_PRINTF(2);
VYR_EXPORT void qmoLogWarning(qmoLogArea *area, const char *format, ...) QMO_LOG_PRINTF(2);
VYR_EXPORT void qmoLogInfo(qmoLogArea *area, const char *format, ...) QMO_LOG_PRINTF(2);
VYR_EXPORT void qmoLogDebug(qmoLogArea *area, const char *format, ...) QMO_LOG_PRINTF(2);
VYR_EXPORT void qmoLoggerError(qmoLogger *logger, qmoLogArea *area, const char *format, ...) QMO_LOG_PRINTF(3);
VYR_EXPORT void qmoLoggerWarning(qmoLogger *logger, qmoLogArea *area, const char *format, ...) QMO_LOG_PRINTF(3);
VYR_EXPORT void qmoLoggerInfo(qmoLogger *logger, qmoLogArea *area, const char *format, ...) QMO_LOG_PRINTF(3);
VYR_EXPORT void qmoLoggerDebug(qmoLogger *logger, qmoLogArea *area, const char *format, ...) QMO_LOG_PRINTF(3);
VYR_EXPORT void qmoLoggableError(qmoLoggable *loggable, qmoLogArea *area, const char *format, ...) QMO_LOG_PRINTF(3);
VYR_EXPORT void qmoLoggableWarning(qmoLoggable *loggable, qmoLogArea *area, const char *format, ...) QMO_LOG_PRINTF(3);
VYR_EXPORT void qmoLoggableInfo(qmoLoggable *loggable, qmoLogArea *area, const char *format, ...) QMO_LOG_PRINTF(3);
VYR_EXPORT void qmoLoggableDebug(qmoLoggable *loggable, qmoLogArea *area, const char *format, ...) QMO_LOG_PRINTF(3);
#undef QMO_LOG_PRINTF
