/*
** Loggers: the factory with its registry and pool, binding to streams with
** the "started" and "finished" lines, numbered operations, the per-thread
** logger stacks, the scoped local logger, the loggable base and the printf
** helpers.
**
** A logger's operations, record name and pending flag change only under its
** stream's lock; the registry, the logger-to-tie map and the pool under the
** logger lock. Released loggers are parked in the pool, never destroyed.
*/
#include <cstdarg>
#include <new>

#include "basictk/baselib/logging/qmolog.h"
#include "basictk/baselib/logging/qmologimpl.h"
#include "basictk/baselib/threadlibsrc/thrlib.h"

/* ---- the per-thread stacks ---- */

typedef qmoLogStack LoggerStack;

// Takes each logger off the stack before releasing it, so the stack never holds a pointer to a
// logger that has lost the stack's reference. The pointer is copied first because Top gives the
// address of the slot that Pop removes.
static void emptyStack(LoggerStack *stack)
{
    while (qmoLogger **top = stack->Top()) {
        qmoLogger *logger = *top;
        stack->Pop();
        logger->Release();
    }
}

/* The thread's end: its loggers are released and its stack goes. */
void qmoLogStackAtThreadEnd(void *stack)
{
    emptyStack(static_cast<LoggerStack *>(stack));
    delete static_cast<LoggerStack *>(stack);
}

/* The calling thread's stack; null only after the exit clean-up. */
static LoggerStack *currentStack()
{
    qmoLogState &g = qmoLogG;
    // A worker's stack hangs on a pthread key and is made on first use. The main thread uses the
    // one in the shared state, as does every thread while no key exists.
    if (thrIsInMainThread() || !g.stackKeyMade)
        return g.mainStack;
    auto *stack = static_cast<LoggerStack *>(pthread_getspecific(g.stackKey));
    if (!stack) {
        stack = new LoggerStack;
        pthread_setspecific(g.stackKey, stack);
    }
    return stack;
}

// The caller owns a reference to the result and must release it. The dummy logger is returned
// without AddRef because its counting does nothing.
qmoLogger *qmoLogGetCurrentLogger()
{
    qmoLogEntryHook();
    LoggerStack *stack = currentStack();
    qmoLogger **top = stack ? stack->Top() : nullptr;
    if (!top)
        return qmoLogG.dummyLogger;
    (*top)->AddRef();
    return *top;
}

// Replaces the top of the calling thread's stack without changing its depth. The reference the
// stack held on the old top passes to the caller with the return value, so the caller must release
// it; the new logger gets a reference of its own for the stack.
qmoLogger *qmoLogSetCurrentLogger(qmoLogger *logger)
{
    qmoLogEntryHook();
    if (!logger)
        logger = qmoLogG.dummyLogger;
    LoggerStack *stack = currentStack();
    if (!stack)
        return qmoLogG.dummyLogger;
    // An empty stack gets the dummy logger first, so that there is a slot to replace and a
    // previous logger to return.
    if (stack->IsEmpty())
        stack->Push(qmoLogG.dummyLogger);
    qmoLogger **top = stack->Top();
    qmoLogger *previous = *top;
    *top = logger;
    logger->AddRef();
    return previous;
}

// Unlike qmoLogSetCurrentLogger, this deepens the stack and keeps the old logger below; each push
// needs a matching qmoLogPopLogger. A null logger pushes the dummy one, so the pairing holds for
// it too.
void qmoLogPushLogger(qmoLogger *logger)
{
    qmoLogEntryHook();
    if (!logger)
        logger = qmoLogG.dummyLogger;
    if (LoggerStack *stack = currentStack()) {
        stack->Push(logger);
        logger->AddRef();
    }
}

void qmoLogPopLogger()
{
    qmoLogEntryHook();
    LoggerStack *stack = currentStack();
    // Popping an empty or absent stack does nothing.
    if (qmoLogger **top = stack ? stack->Top() : nullptr) {
        qmoLogger *logger = *top;
        stack->Pop();
        logger->Release();
    }
}

// The current logger is held only for the call. With "a.b" current, the name "c" gives "a.b.c"
// here and "a.c" from qmoLogGetSiblingLogger.
qmoLogger *qmoLogGetChildLogger(const char *name, const char *description, QmoErrorT *status)
{
    qmoLogger *current = qmoLogGetCurrentLogger();
    qmoLogger *logger = current->GetChildLogger(name, description, status);
    current->Release();
    return logger;
}

qmoLogger *qmoLogGetSiblingLogger(const char *name, const char *description, QmoErrorT *status)
{
    qmoLogger *current = qmoLogGetCurrentLogger();
    qmoLogger *logger = current->GetLogger(name, description, status);
    current->Release();
    return logger;
}

qmoLogger::OStream *qmoLogGetStream(qmoLogArea *area, LogLevelT level)
{
    qmoLogger *current = qmoLogGetCurrentLogger();
    qmoLogger::OStream *stream = current->GetStream(area, level);
    current->Release();
    return stream;
}

/* ---- the factory ---- */

qmoLogger *qmoLogMakeLogger(const char *parentName, const char *name, const char *description, QmoErrorT *status)
{
    QmoErrorT local = E_OK;
    if (!status)
        status = &local;
    if (!qmoLogEnter())
        return qmoLogG.dummyLogger;
    qmoLogState &g = qmoLogG;
    // A parent "a.b" and name "c" give "a.b.c"; with an empty or null parent the name stands
    // alone, without a leading dot.
    qmoString fullName(parentName ? parentName : "");
    if (fullName.GetLength() > 0)
        fullName += '.';
    fullName += name ? name : "";

    // Held from the lookup to the insertion, so two threads asking for the same new name cannot
    // both make a logger for it.
    thrMutexGuard loggerGuard(g.loggerLock);
    qmoImplLogger *logger = nullptr;
    // A name in use gives the existing logger with one more reference; the new description is
    // ignored. The registry itself holds no reference, and since Release drops the count under
    // this same lock, a logger found here still has an owner.
    if (g.loggers->Lookup(fullName, logger) && logger) {
        logger->AddRef();
        *status = E_ALREADY_EXISTS;
        return logger;
    }
    qmoLogTie *tie = nullptr;
    {
        thrMutexGuard tieGuard(g.tieLock);
        // Searched from the end, so when several ties match a name, the one added last wins.
        for (uint32_t i = g.ties->GetSize(); i-- > 0;)
            if ((*g.ties)[i]->Matches(fullName)) {
                tie = (*g.ties)[i];
                break;
            }
    }
    // A name that no tie covers is not an error: its output goes nowhere. The dummy logger is not
    // registered, so a later request for the name searches the ties again.
    if (!tie) {
        *status = E_OK;
        return g.dummyLogger;
    }
    if (!g.loggerPool->IsEmpty()) {
        logger = (*g.loggerPool)[g.loggerPool->GetSize() - 1];
        g.loggerPool->RemoveAt(g.loggerPool->GetSize() - 1);
    } else {
        logger = new (std::nothrow) qmoImplLogger;
        if (!logger) {
            *status = E_NO_MEMORY;
            return g.dummyLogger;
        }
    }
    // Setup comes before the insertions because it sets the full name used as the key. It takes
    // the stream's lock while the logger lock is held, which fits the lock order.
    logger->Setup(parentName, name, description, tie->stream);
    /* The key gets a text of its own: a shared one would have its count
    ** changed by this logger's thread and by the manager's, under different
    ** locks. */
    g.loggers->Insert(qmoString(logger->GetFullName().c_str()), logger);
    g.loggerTies->Insert(logger, tie);
    tie->loggers.Add(logger);
    // Release parks a logger only once its count has run out, so a reused one needs this reference
    // for the caller.
    logger->AddRef();
    return logger;
}

/* ---- the active logger ---- */

void qmoImplLogger::Setup(const char *parentName, const char *name, const char *description, qmoLogStream *stream)
{
    // A pooled logger still carries its former names and operations. They must be replaced before
    // Attach, which looks at the operations to decide whether the started line can wait.
    SetNames(parentName, name);
    m_description = description ? description : "";
    m_recordName = m_fullName;
    m_operations.RemoveAt(0, m_operations.GetSize());
    Attach(stream, "");
}

// The caller holds the stream's lock and has made sure that m_stream is set. The area is left
// empty, as these lines belong to the logger itself.
void qmoImplLogger::Line(qmoLogTime t, char type, const char *logger, const char *text, const char *suffix)
{
    qmoString message(text);
    message += suffix;
    m_stream->WriteRecord(t, type, "", logger, message.c_str());
}

// Operation 7 of "app.db" is logged as "app.db.7".
static qmoString operationName(const qmoString &fullName, int number)
{
    return fullName + qmoString::Format(".%d", number).c_str();
}

// The innermost open operation names the records; without one the plain full name does. Call it
// after each change to m_operations.
void qmoImplLogger::SetRecordName()
{
    uint32_t n = m_operations.GetSize();
    m_recordName = n ? operationName(m_fullName, m_operations[n - 1].number) : m_fullName;
}

void qmoImplLogger::Attach(qmoLogStream *stream, const char *suffix)
{
    m_stream = stream;
    stream->AddRef();
    stream->Lock();
    stream->AddLogger(this);
    // The time is taken even when the line is put off, so a late started line still shows when the
    // logger was bound.
    qmoLogNow(&m_bindTime);
    m_pendingSuffix = suffix;
    // On a stream that suppresses mute loggers the started line waits for the first output. Open
    // operations count as output, so a logger that brings some along is announced at once.
    if (!stream->SuppressesMuteLoggers() || !m_operations.IsEmpty()) {
        m_pending = true;
        WritePendingStart();
    } else {
        m_pending = true;
    }
    stream->Unlock();
}

void qmoImplLogger::WritePendingStart()
{
    if (!m_pending)
        return;
    // Cleared first, so the lines are written once per binding however often this is called.
    // Operations already open are announced again on the new stream, oldest first, with the
    // present time instead of the bind time.
    m_pending = false;
    Line(m_bindTime, 'S', m_fullName.c_str(), m_description.c_str(), (" started" + m_pendingSuffix).c_str());
    if (m_operations.IsEmpty())
        return;
    qmoLogTime now;
    qmoLogNow(&now);
    for (uint32_t i = 0; i < m_operations.GetSize(); i++)
        Line(now, 'S', operationName(m_fullName, m_operations[i].number).c_str(), m_operations[i].description.c_str(),
             " started (AUTO)");
}

void qmoImplLogger::Detach(const char *suffix)
{
    qmoLogStream *stream = m_stream;
    if (!stream)
        return;
    stream->Lock();
    // A logger whose started line is still pending gets no finished line either, so a mute one
    // leaves no trace. Otherwise the lines close from the inside out: with operations 4 and 9
    // open, 9 finishes, then 4, then the logger. The operations stay in the list, so a following
    // Attach can announce them again.
    if (!m_pending) {
        qmoLogTime now;
        qmoLogNow(&now);
        for (uint32_t i = m_operations.GetSize(); i-- > 0;)
            Line(now, 'F', operationName(m_fullName, m_operations[i].number).c_str(),
                 m_operations[i].description.c_str(), " finished (AUTO)");
        Line(now, 'F', m_fullName.c_str(), m_description.c_str(), (qmoString(" finished") + suffix).c_str());
    }
    stream->RemoveLogger(this);
    stream->Unlock();
    m_stream = nullptr;
    // Released only after the unlock, since the lock belongs to the stream and this may be its
    // last reference.
    stream->Release();
}

qmoLogger *qmoImplLogger::GetLogger(const char *name, const char *description, QmoErrorT *status)
{
    // A status that already holds an error gives the dummy logger, so calls can be chained and
    // checked once. E_ALREADY_EXISTS from an earlier call counts as such an error; reset the
    // status before using it again.
    if (status && *status != E_OK)
        return qmoLogG.dummyLogger;
    return qmoLogMakeLogger(m_parentName.c_str(), name, description, status);
}

qmoLogger *qmoImplLogger::GetChildLogger(const char *name, const char *description, QmoErrorT *status)
{
    if (status && *status != E_OK)
        return qmoLogG.dummyLogger;
    return qmoLogMakeLogger(m_fullName.c_str(), name, description, status);
}

qmoLogger::OStream *qmoImplLogger::GetStream(qmoLogArea *area, LogLevelT level)
{
    qmoLogStream *stream = m_stream ? m_stream : qmoLogG.dummyStream;
    OStream *record = qmoLogAcquireRecord(stream, this, area, level);
    stream->Lock();
    // Asking for a stream is enough to bring out the pending started line, whatever the level. It
    // is written now so that it comes before the record, which ends only when the caller releases
    // it.
    WritePendingStart();
    stream->Unlock();
    return record ? record : qmoLogG.dummyRecord;
}

void qmoImplLogger::BeginOperation(const char *description)
{
    qmoLogTime t;
    qmoLogNow(&t);
    // One counter serves all loggers, so operation numbers are unique in the process and start at
    // 1. The number is drawn before the lock is taken, so lines of different threads need not
    // appear in numerical order.
    int n = __atomic_add_fetch(&qmoLogG.operationCounter, 1, __ATOMIC_SEQ_CST);
    qmoLogStream *stream = m_stream;
    stream->Lock();
    // Must come before the operation is added; otherwise the new operation would be announced
    // twice, as " started (AUTO)" and as " started".
    WritePendingStart();
    LogOp op;
    op.number = n;
    op.description = description ? description : "";
    m_operations.Add(op);
    SetRecordName();
    Line(t, 'S', m_recordName.c_str(), op.description.c_str(), " started");
    stream->Unlock();
}

void qmoImplLogger::EndOperation()
{
    qmoLogStream *stream = m_stream;
    stream->Lock();
    if (uint32_t n = m_operations.GetSize()) {
        qmoLogTime t;
        qmoLogNow(&t);
        // The record name still belongs to the innermost operation here. With 3 and 5 open in
        // "app", the line goes out under "app.5", and SetRecordName then falls back to "app.3".
        // With nothing open, no line is written.
        Line(t, 'F', m_recordName.c_str(), m_operations[n - 1].description.c_str(), " finished");
        m_operations.RemoveAt(n - 1);
        SetRecordName();
    }
    stream->Unlock();
}

void qmoImplLogger::Release()
{
    qmoLogState &g = qmoLogG;
    // Taken before the count drops, so qmoLogMakeLogger cannot find the logger and add a reference
    // between the last release and its removal from the registry.
    thrMutexGuard guard(g.loggerLock);
    if (FreeRef() > 0)
        return;
    Detach("");
    // The maps and the tie's list must forget the logger before it enters the pool, since the next
    // Setup gives it another name and perhaps another tie.
    g.loggers->Remove(m_fullName);
    qmoLogTie *tie = nullptr;
    if (g.loggerTies->Lookup(this, tie) && tie) {
        uint32_t at = tie->loggers.IndexOf(this);
        if (at != (uint32_t)-1)
            tie->loggers.RemoveAt(at);
    }
    g.loggerTies->Remove(this);
    g.loggerPool->Add(this);
}

qmoLogger::OStream *qmoDummyLogger::GetStream(qmoLogArea *, LogLevelT) { return qmoLogG.dummyRecord; }

/* ---- the local logger ---- */

void qmoLocalLogger::Enter(qmoLogger *target)
{
    m_target = target;
    m_previous = qmoLogSetCurrentLogger(this);
}

qmoLocalLogger::qmoLocalLogger(qmoLogger *target)
{
    // Needed here because the dummy logger is read before any call that would run the hook.
    qmoLogEntryHook();
    if (!target)
        target = qmoLogG.dummyLogger;
    // The caller keeps its own reference, so Enter is given a new one. The other constructors pass
    // on the reference they have just obtained.
    target->AddRef();
    Enter(target);
}

qmoLocalLogger::qmoLocalLogger(const char *fullName) { Enter(qmoLogGetCurrentManager()->FindLogger(fullName)); }

// The current logger is fetched before this object is installed, so the target is the outer logger
// and never this object, which would forward to itself without end.
qmoLocalLogger::qmoLocalLogger() { Enter(qmoLogGetCurrentLogger()); }

// Ends the operations begun through this object and still open, then puts the previous logger back
// on top of the calling thread's stack. Local loggers must therefore be destroyed in reverse order
// and on the thread that made them.
qmoLocalLogger::~qmoLocalLogger()
{
    for (; m_operations > 0; m_operations--)
        m_target->EndOperation();
    m_target->Release();
    qmoLogSetCurrentLogger(m_previous);
    // qmoLogSetCurrentLogger gave the stack a reference of its own, so the one kept since Enter is
    // dropped here.
    m_previous->Release();
}

qmoLogger *qmoLocalLogger::GetLogger(const char *name, const char *description, QmoErrorT *status)
{
    return m_target->GetLogger(name, description, status);
}

qmoLogger *qmoLocalLogger::GetChildLogger(const char *name, const char *description, QmoErrorT *status)
{
    return m_target->GetChildLogger(name, description, status);
}

qmoLogger::OStream *qmoLocalLogger::GetStream(qmoLogArea *area, LogLevelT level)
{
    return m_target->GetStream(area, level);
}

void qmoLocalLogger::BeginOperation(const char *description)
{
    m_target->BeginOperation(description);
    m_operations++;
}

void qmoLocalLogger::EndOperation()
{
    // Only operations begun through this object can be ended here; a surplus call is ignored and
    // leaves the target's earlier operations open.
    if (m_operations > 0) {
        m_target->EndOperation();
        m_operations--;
    }
}

/* ---- the loggable base ---- */

qmoLoggable::qmoLoggable(qmoLogger *logger) : m_logger(logger)
{
    if (m_logger)
        m_logger->AddRef();
}

qmoLoggable::qmoLoggable(const qmoLoggable &other) : qmoLoggable(other.m_logger) {}

// Keeps the reference that comes with the found logger, hence no AddRef.
qmoLoggable::qmoLoggable(const char *fullName) : m_logger(qmoLogGetCurrentManager()->FindLogger(fullName)) {}

qmoLoggable::~qmoLoggable()
{
    if (m_logger)
        m_logger->Release();
}

qmoLoggable &qmoLoggable::operator=(const qmoLoggable &other)
{
    // Assigning from an object without a logger stores the dummy logger, while the copy
    // constructor keeps the null.
    if (this != &other)
        SetLogger(other.m_logger);
    return *this;
}

qmoLogger *qmoLoggable::GetLogger() const
{
    qmoLogger *logger = m_logger;
    if (!logger) {
        qmoLogEntryHook();
        return qmoLogG.dummyLogger;
    }
    logger->AddRef();
    return logger;
}

void qmoLoggable::SetLogger(qmoLogger *logger)
{
    if (!logger) {
        qmoLogEntryHook();
        logger = qmoLogG.dummyLogger;
    }
    // Added before the old one is released, so setting the same logger again cannot drop its last
    // reference and park it in the pool.
    logger->AddRef();
    if (m_logger)
        m_logger->Release();
    m_logger = logger;
}

/* Without a logger: the dummy logger and 33. */
static qmoLogger *withoutLogger(QmoErrorT *status)
{
    qmoLogEntryHook();
    if (status)
        *status = E_NOT_INITIALIZED;
    return qmoLogG.dummyLogger;
}

qmoLogger *qmoLoggable::GetLogger(const char *name, const char *description, QmoErrorT *status)
{
    return m_logger ? m_logger->GetLogger(name, description, status) : withoutLogger(status);
}

qmoLogger *qmoLoggable::GetChildLogger(const char *name, const char *description, QmoErrorT *status)
{
    return m_logger ? m_logger->GetChildLogger(name, description, status) : withoutLogger(status);
}

/* ---- the printf helpers ---- */

static void logFormatted(qmoLogger *logger, qmoLogArea *area, LogLevelT level, const char *format, va_list args)
{
    // One call makes one record: the release gives up the reference obtained here, and the last
    // release ends the record.
    qmoLogger::OStream *stream = logger->GetStream(area, level);
    stream->VPrintf(format, args);
    stream->Release();
}

// Makes three functions per level: for the current logger, for a given logger and for a loggable's
// logger. The first and third own a reference and release it at the end; the second only borrows
// the caller's. A null logger or loggable falls back to the dummy, on which Release does nothing.
#define QMO_LOG_HELPERS(Level, LEVEL)                                                                                  \
    void qmoLog##Level(qmoLogArea *area, const char *format, ...)                                                      \
    {                                                                                                                  \
        qmoLogger *logger = qmoLogGetCurrentLogger();                                                                  \
        va_list args;                                                                                                  \
        va_start(args, format);                                                                                        \
        logFormatted(logger, area, LEVEL, format, args);                                                               \
        va_end(args);                                                                                                  \
        logger->Release();                                                                                             \
    }                                                                                                                  \
    void qmoLogger##Level(qmoLogger *logger, qmoLogArea *area, const char *format, ...)                                \
    {                                                                                                                  \
        qmoLogEntryHook();                                                                                             \
        va_list args;                                                                                                  \
        va_start(args, format);                                                                                        \
        logFormatted(logger ? logger : qmoLogG.dummyLogger, area, LEVEL, format, args);                                \
        va_end(args);                                                                                                  \
    }                                                                                                                  \
    void qmoLoggable##Level(qmoLoggable *loggable, qmoLogArea *area, const char *format, ...)                          \
    {                                                                                                                  \
        qmoLogEntryHook();                                                                                             \
        qmoLogger *logger = loggable ? loggable->GetLogger() : qmoLogG.dummyLogger;                                    \
        va_list args;                                                                                                  \
        va_start(args, format);                                                                                        \
        logFormatted(logger, area, LEVEL, format, args);                                                               \
        va_end(args);                                                                                                  \
        logger->Release();                                                                                             \
    }

// The first argument becomes part of the function names, the second is the level passed on: this
// line defines qmoLogError, qmoLoggerError and qmoLoggableError.
QMO_LOG_HELPERS(Error, ERROR)
QMO_LOG_HELPERS(Warning, WARNING)
QMO_LOG_HELPERS(Info, INFO)
QMO_LOG_HELPERS(Debug, DEBUG)
