/*
** The logging manager's inner classes and its process-wide state.
**
** State: everything below lives until the process ends (only the exit
** clean-up destroys the main logger stack and the pooled record buffers),
** reachable from qmoLogG. The first group exists in both modes; the rest only
** once logging is active.
**
** Locks, in the order they are taken when several are held: area, logger,
** tie, a log stream's own lock, and the format lock innermost. All are
** thread-library mutexes, inert while threading is off.
*/
#pragma once

#include <pthread.h>

#include <cstdint>
#include <string>

#include "basictk/baselib/baselibsrc/qmobasesetup.h"
#include "basictk/baselib/baselibsrc/qmofsentry.h"
#include "basictk/baselib/logging/qmolog.h"
#include "basictk/baselib/logging/qmoprops.h"
#include "basictk/baselib/srcstream/qmofilestream.h"
#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "basictk/rtlcore/qmomap.h"

/* A record's time: seconds since 1970 and milliseconds. */
struct qmoLogTime {
    int64_t sec = 0;
    int ms = 0;
};
/* The clock of the time stamps and of the date changes: the real-time clock
** (tests put their own in its place). */
extern void (*qmoLogClock)(qmoLogTime *t);
inline void qmoLogNow(qmoLogTime *t) { qmoLogClock(t); }
inline int64_t qmoLogNowSeconds()
{
    qmoLogTime t;
    qmoLogClock(&t);
    return t.sec;
}

/* The record format: the settings that shape a line's prefix. The derived
** formats are prepared once so that a line needs one strftime and at most
** one snprintf; the date and zone texts once per day. */
class qmoLogFormat {
public:
    qmoLogFormat();

    /* 35 for a format whose derived form would exceed 127 characters (the
    ** old one is kept); else 0. */
    QmoErrorT SetTimeFormat(const char *format);
    QmoErrorT SetDateFormat(const char *format);
    void SetPrecision(int digits);
    void SetUseLocalTime(bool local);
    void SetTimeCompSep(char separator);
    void SetColumnSeparator(const char *separator) { columnSep = separator ? separator : ""; }
    /* Next date change, zone and date text for the time now. */
    void Refresh(int64_t now);
    /* The prefix and message of one line, without its line feed. */
    void FormatLine(std::string &line, qmoLogTime t, char type, const char *area, const char *logger,
                    const char *message);

    /* Derivations into out; false when the result would exceed 127
    ** characters. */
    static bool DeriveTime(const char *format, unsigned multiplier, char separator, qmoString &out);
    static bool DeriveDate(const char *format, qmoString &out);
    /* The sub-second value of ms, carrying into *sec when it rounds up to a
    ** whole second. */
    static unsigned SubSecond(int ms, unsigned multiplier, int64_t *sec);
    /* The next date change after t (the next local or UTC midnight). */
    static int64_t NextDateChange(int64_t t, bool local);

    qmoString timeFormat;
    qmoString dateFormat;
    qmoString dateText;
    qmoString zoneText;
    qmoString derivedTime;
    qmoString derivedDate;
    qmoString columnSep;
    bool useLocalTime = false;
    bool suppressMute = false;
    bool reportAreas = false;
    int columns = QMO_LOG_COL_DEFAULT;
    char timeCompSep = 'T';
    unsigned multiplier = 1000;
    int zoneHours = 0;
    int zoneMinutes = 0;
    int64_t nextDateChange = 0;
    LogLevelT verbose = ERROR;
    /* The strftime pass of the last second written. */
    int64_t cachedSec = INT64_MIN;
    char cachedText[128] = {};

private:
    void ComputeZone(int64_t t);
    void ComputeDateText(int64_t t);
};

class qmoImplLogger;
class qmoImplLogSubStream;
class qmoLogConfig;

/* A log stream: where a logger's lines go. */
class qmoLogStream : public virtual qmoObject {
public:
    virtual const char *GetName() = 0;
    virtual int GetVerboseLevel() = 0;
    virtual bool SuppressesMuteLoggers() = 0;
    virtual void WriteRecord(qmoLogTime t, char type, const char *area, const char *logger, const char *message) = 0;
    virtual void Close() = 0;
    virtual void AddLogger(qmoImplLogger *logger) = 0;
    virtual void RemoveLogger(qmoImplLogger *logger) = 0;
    virtual qmoOStream *GetOutput() = 0;

    /* Its own lock; null for the dummy stream. */
    virtual thrMutex *GetLock() { return nullptr; }
    void Lock()
    {
        if (thrMutex *m = GetLock())
            m->Lock();
    }
    void Unlock()
    {
        if (thrMutex *m = GetLock())
            m->Unlock();
    }
};

class qmoImplLogStream : public qmoLogStream {
public:
    explicit qmoImplLogStream(const qmoLogFormat *format);
    ~qmoImplLogStream() override;

    int GetVerboseLevel() override { return m_format.verbose; }
    bool SuppressesMuteLoggers() override { return m_format.suppressMute; }
    void WriteRecord(qmoLogTime t, char type, const char *area, const char *logger, const char *message) override;
    void AddLogger(qmoImplLogger *logger) override;
    void RemoveLogger(qmoImplLogger *logger) override;
    thrMutex *GetLock() override { return &m_lock; }

    qmoLogFormat &GetFormat() { return m_format; }
    uint32_t CountLoggers() const { return m_loggers.GetSize(); }

protected:
    thrMutex m_lock{1};
    qmoLogFormat m_format;
    qmoXArray<qmoImplLogger *> m_loggers;
    std::string m_line; /* under the lock */
};

/* Numbered files base.1, base.2, ... in one directory. */
class qmoFileLogStream : public qmoImplLogStream {
public:
    explicit qmoFileLogStream(const qmoLogFormat *format);
    ~qmoFileLogStream() override;

    /* Checks (and makes) the directory and takes the base name; no file is
    ** opened yet. 266, 1 or 0. */
    QmoErrorT Setup(const char *directory, const char *file, const qmoLogFormat *format);
    /* The stream key of a directory and file: directory/base. */
    static qmoString KeyOf(const char *directory, const char *file);
    /* The file's final name less a numeric extension. */
    static qmoString BaseOf(const char *file);

    const char *GetName() override { return m_path.c_str(); }
    void Release() override;
    void Close() override;
    qmoOStream *GetOutput() override;
    int GetLastNumber() const { return m_lastNumber; }

private:
    qmoFSEntry m_directory;
    qmoString m_baseName;
    qmoFSEntry m_path;
    qmoFileStream *m_file = nullptr;
    int m_lastNumber = 0;
};

/* Standard output; nothing in the library makes one. */
class qmoStdoutLogStream : public qmoImplLogStream {
public:
    explicit qmoStdoutLogStream(const qmoLogFormat *format);
    ~qmoStdoutLogStream() override;
    const char *GetName() override { return "$STD"; }
    void Close() override;
    void AddLogger(qmoImplLogger *) override {}
    void RemoveLogger(qmoImplLogger *) override {}
    qmoOStream *GetOutput() override;

private:
    qmoFileStream *m_out = nullptr;
};

/* Nowhere: "$NUL". */
class qmoDummyLogStream : public qmoLogStream {
public:
    const char *GetName() override { return "$NUL"; }
    int GetVerboseLevel() override { return DISABLED; }
    bool SuppressesMuteLoggers() override { return true; }
    void WriteRecord(qmoLogTime, char, const char *, const char *, const char *) override {}
    void Close() override {}
    void AddLogger(qmoImplLogger *) override {}
    void RemoveLogger(qmoImplLogger *) override {}
    qmoOStream *GetOutput() override { return nullptr; }
    qmoObject *AddRef() override { return this; }
    void Release() override {}
};

/* The record buffer's storage: a growable byte buffer. */
class qmoLogRecordBuf : public std::streambuf {
public:
    std::string text;

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char *data, std::streamsize n) override;
};

/* The record buffer handed to callers; its last release ends the record. */
class qmoImplLogSubStream : public qmoLogger::OStream {
public:
    qmoImplLogSubStream();
    ~qmoImplLogSubStream() override;

    void VPrintf(const char *format, va_list args) override __attribute__((format(printf, 2, 0)));
    void Printf(const char *format, ...) override __attribute__((format(printf, 2, 3)));
    void Release() override;
    bool DoClose() override { return true; }

    void Setup(qmoLogStream *stream, qmoImplLogger *logger, qmoLogArea *area, LogLevelT level);

private:
    void EndRecord();

    qmoLogRecordBuf m_buf;
    qmoLogStream *m_stream = nullptr;
    qmoImplLogger *m_logger = nullptr;
    qmoLogArea *m_area = nullptr;
    LogLevelT m_level = ERROR;
    qmoString m_recordName;
    qmoLogTime m_time;
};

class qmoDummyLogSubStream : public qmoLogger::OStream {
public:
    qmoDummyLogSubStream();
    void VPrintf(const char *, va_list) override {}
    void Printf(const char *, ...) override {}
    qmoObject *AddRef() override { return this; }
    void Release() override {}
    bool DoClose() override { return true; }
    void Flush() override {}
    void Write(const void *, unsigned) override {}
    qmoOStream &operator<<(Manipulator) override { return *this; }
    qmoOStream &operator<<(qmoIStream &) override { return *this; }
    qmoOStream &operator<<(const qmoString &) override { return *this; }
    qmoOStream &operator<<(const char *) override { return *this; }
    qmoOStream &operator<<(double) override { return *this; }
    qmoOStream &operator<<(int32_t) override { return *this; }
    qmoOStream &operator<<(char) override { return *this; }
};

/* The logger of the active manager. */
class qmoImplLogger : public qmoLogger {
public:
    struct LogOp {
        int number = 0;
        qmoString description;
    };

    qmoImplLogger() = default;

    qmoLogger *GetLogger(const char *name, const char *description, QmoErrorT *status) override;
    qmoLogger *GetChildLogger(const char *name, const char *description, QmoErrorT *status) override;
    OStream *GetStream(qmoLogArea *area, LogLevelT level) override;
    void BeginOperation(const char *description) override;
    void EndOperation() override;
    void Release() override;

    /* Names, description, record name, no operations, bound to stream. */
    void Setup(const char *parentName, const char *name, const char *description, qmoLogStream *stream);
    void Attach(qmoLogStream *stream, const char *suffix);
    void Detach(const char *suffix);

    qmoLogStream *GetLogStream() const { return m_stream; }
    const qmoString &GetRecordName() const { return m_recordName; }
    const qmoString &GetDescription() const { return m_description; }
    /* Writes a pending started line; under the stream's lock. */
    void WritePendingStart();

private:
    void Line(qmoLogTime t, char type, const char *logger, const char *text, const char *suffix);
    void SetRecordName();

    qmoLogTime m_bindTime;
    qmoString m_description;
    qmoString m_recordName;
    qmoLogStream *m_stream = nullptr;
    bool m_pending = false;
    qmoString m_pendingSuffix;
    qmoClassXArray<LogOp> m_operations;
};

class qmoDummyLogger : public qmoLogger {
public:
    qmoDummyLogger() { SetNames("", "$AutoDummy$"); }
    qmoLogger *GetLogger(const char *, const char *, QmoErrorT *) override { return this; }
    qmoLogger *GetChildLogger(const char *, const char *, QmoErrorT *) override { return this; }
    OStream *GetStream(qmoLogArea *area, LogLevelT level) override;
    void BeginOperation(const char *) override {}
    void EndOperation() override {}
    qmoObject *AddRef() override { return this; }
    void Release() override {}
};

class qmoDummyLogManager : public qmoLogManager {
public:
    qmoLogger *GetLogger(const char *name, const char *description, QmoErrorT *status) override;
    qmoLogger *FindLogger(const char *fullName) override;
    qmoObject *AddRef() override { return this; }
    void Release() override {}
};

class qmoImplLogManager : public qmoLogManager {
public:
    qmoLogger *GetLogger(const char *name, const char *description, QmoErrorT *status) override;
    qmoLogger *FindLogger(const char *fullName) override;
    qmoObject *AddRef() override { return this; }
    void Release() override {}
};

/* Which log stream the loggers of certain names write to. */
struct qmoLogTie {
    qmoLogTie() : loggers(4) {}
    bool Matches(const qmoString &fullName) const;

    qmoString include;
    qmoString exclude;
    qmoLogStream *stream = nullptr;
    qmoXArray<qmoImplLogger *> loggers;
};

/* A thread's logger stack; the top is the current logger. */
class qmoLogStack final : public qmoStack<qmoLogger *> {};

/* The process-wide state; constant-initialised, filled by the set-up. */
struct qmoLogState {
    QmoErrorT initStatus = E_NOT_INITIALIZED;
    int subSecondDigits = 3;
    qmoSetupRef setupRef = QMO_SETUP_REF_INIT;
    pthread_key_t stackKey = 0;
    bool stackKeyMade = false;
    qmoLogStack *mainStack = nullptr;
    qmoDummyLogStream *dummyStream = nullptr;
    qmoDummyLogSubStream *dummyRecord = nullptr;
    qmoDummyLogger *dummyLogger = nullptr;
    qmoDummyLogManager *dummyManager = nullptr;
    qmoMap<const char *, QmoTypeT> *keyTypes = nullptr;
    qmoLogManager *current = nullptr;

    thrMutex *areaLock = nullptr;
    qmoLogNameMap<qmoLogArea *> *areas = nullptr;
    qmoLogNameMap<LogLevelT> *areaLevels = nullptr;

    thrMutex *formatLock = nullptr;
    qmoLogFormat *format = nullptr;
    qmoString *configName = nullptr;
    qmoString *logDir = nullptr;
    qmoString *baseName = nullptr;

    thrMutex *tieLock = nullptr;
    qmoLogNameMap<qmoLogStream *> *streams = nullptr;
    qmoXArray<qmoImplLogSubStream *> *recordPool = nullptr; /* free buffers only */
    qmoXArray<qmoLogTie *> *ties = nullptr;

    thrMutex *loggerLock = nullptr;
    qmoLogNameMap<qmoImplLogger *> *loggers = nullptr;
    qmoMap<qmoImplLogger *, qmoLogTie *> *loggerTies = nullptr;
    qmoXArray<qmoImplLogger *> *loggerPool = nullptr; /* free loggers only */
    /* The applied configurations, oldest first, each with a reference;
    ** under the area lock, which is the configuration lock. */
    qmoXArray<qmoLogConfig *> *configs = nullptr;
    bool configLoaded = false;

    int32_t operationCounter = 0;
};
extern qmoLogState qmoLogG;

/* The type letters by level + 1. */
extern const char qmoLogLevelLetters[];
inline char qmoLogLetter(LogLevelT level)
{
    return level >= DISABLED && level <= TRACE ? qmoLogLevelLetters[level + 1] : ' ';
}

/* Runs the hook; true when logging is active. */
inline bool qmoLogEnter()
{
    qmoLogEntryHook();
    return !qmoLogInactive;
}

/* The thread-end clean-up of a worker's logger stack. */
void qmoLogStackAtThreadEnd(void *stack);
/* A record buffer for a logger's stream: the dummy one for the dummy stream,
** else a pooled or new one with a reference; null when none can be made. */
qmoLogger::OStream *qmoLogAcquireRecord(qmoLogStream *stream, qmoImplLogger *logger, qmoLogArea *area, LogLevelT level);
/* Moves a logger from one stream to another with " (AUTO)" lines; both
** streams' locks are taken, old then new. */
void qmoLogRebind(qmoImplLogger *logger, qmoLogStream *to);
/* A directory is usable: it exists and is writable, or the nearest existing
** folder above it is writable and it can be made. 266, 1 or 0. */
QmoErrorT qmoLogPrepareDir(qmoFSEntry &directory);
