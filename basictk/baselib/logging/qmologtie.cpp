/*
** Ties: which log stream the loggers of certain names write to.
**
** Every logger is bound through exactly one tie, the last one in the tie
** list whose patterns match its full name; the first tie ("*", no exclude
** pattern) matches every name and is never removed. When ties change, the
** loggers concerned move to their new stream at once, which the log files
** show as "finished (AUTO)" and "started (AUTO)" lines. Streams are shared by
** every tie naming the same directory and base name.
**
** Locks: logger, then tie, then the old stream's and the new stream's; the
** format lock only while a stream is made.
*/
#include <new>

#include "basictk/baselib/logging/qmologimpl.h"
#include "basictk/rtlcore/qmocbarrier.h"

bool qmoLogTie::Matches(const qmoString &fullName) const
{
    if (!fullName.Match(include.c_str()))
        return false;
    return exclude.GetLength() == 0 || !fullName.Match(exclude.c_str());
}

void qmoLogRebind(qmoImplLogger *logger, qmoLogStream *to)
{
    qmoLogStream *from = logger->GetLogStream();
    from->Lock();
    to->Lock();
    logger->Detach(" (AUTO)");
    logger->Attach(to, " (AUTO)");
    to->Unlock();
    from->Unlock();
}

static qmoLogTie *findTie(const char *include, const char *exclude, uint32_t first)
{
    for (uint32_t i = qmoLogG.ties->GetSize(); i-- > first;) {
        qmoLogTie *tie = (*qmoLogG.ties)[i];
        if (tie->include == include && tie->exclude == exclude)
            return tie;
    }
    return nullptr;
}

/* The file stream of a directory and file, made and registered when new. */
static QmoErrorT fileStream(const qmoString &directory, const qmoString &file, qmoLogStream **out)
{
    qmoLogState &g = qmoLogG;
    qmoString key = qmoFileLogStream::KeyOf(directory.c_str(), file.c_str());
    qmoLogStream *stream = nullptr;
    if (g.streams->Lookup(key, stream) && stream) {
        *out = stream;
        return E_OK;
    }
    thrMutexGuard guard(g.formatLock);
    auto *made = new (std::nothrow) qmoFileLogStream(g.format);
    if (!made)
        return E_NO_MEMORY;
    QmoErrorT status = made->Setup(directory.c_str(), file.c_str(), g.format);
    if (status != E_OK) {
        delete made;
        return status;
    }
    g.streams->Insert(key, made);
    *out = made;
    return E_OK;
}

VYR_EXPORT QmoErrorT qmoLogTieFile(const char *include, const char *exclude, const char *directory, const char *file)
try {
    if (!qmoLogEnter())
        return E_OK;
    if (!include || !*include || !file)
        return E_INVALID_ARG;
    if (!exclude)
        exclude = "";
    qmoLogState &g = qmoLogG;
    qmoString name = qmoFSEntry(file).GetName();
    if (name.GetLength() == 0)
        return E_INVALID_ARG;
    qmoString dir;
    if (directory && *directory) {
        dir = directory;
    } else {
        thrMutexGuard guard(g.formatLock);
        dir = *g.logDir;
    }

    thrMutexGuard loggerGuard(g.loggerLock);
    thrMutexGuard tieGuard(g.tieLock);
    qmoLogTie *tie = findTie(include, exclude, 0);
    qmoLogStream *stream = nullptr;
    QmoErrorT status = fileStream(dir, name, &stream);
    if (status != E_OK)
        return status;

    if (tie) {
        if (tie->stream == stream)
            return E_OK;
        qmoLogStream *old = tie->stream;
        old->Lock();
        stream->Lock();
        for (uint32_t i = 0; i < tie->loggers.GetSize(); i++) {
            tie->loggers[i]->Detach(" (AUTO)");
            tie->loggers[i]->Attach(stream, " (AUTO)");
        }
        stream->Unlock();
        old->Unlock();
        tie->stream = stream;
        return E_OK;
    }

    tie = new qmoLogTie;
    tie->include = include;
    tie->exclude = exclude;
    tie->stream = stream;
    g.ties->Add(tie);
    for (uint32_t i = 0; i < g.loggers->GetSize(); i++) {
        qmoImplLogger *logger = g.loggers->GetByIndex(i);
        if (!tie->Matches(logger->GetFullName()))
            continue;
        qmoLogTie *old = nullptr;
        if (g.loggerTies->Lookup(logger, old) && old) {
            uint32_t at = old->loggers.IndexOf(logger);
            if (at != (uint32_t)-1)
                old->loggers.RemoveAt(at);
        }
        g.loggerTies->Remove(logger);
        if (logger->GetLogStream() != stream)
            qmoLogRebind(logger, stream);
        g.loggerTies->Insert(logger, tie);
        tie->loggers.Add(logger);
    }
    return E_OK;
}
QMO_C_CATCH(qmoStatusConv)

VYR_EXPORT QmoErrorT qmoLogUntie(const char *include, const char *exclude)
try {
    if (!qmoLogEnter())
        return E_OK;
    if (!include || !*include)
        return E_INVALID_ARG;
    if (!exclude)
        exclude = "";
    qmoLogState &g = qmoLogG;
    thrMutexGuard loggerGuard(g.loggerLock);
    thrMutexGuard tieGuard(g.tieLock);
    qmoLogTie *tie = findTie(include, exclude, 1);
    if (!tie)
        return E_NOT_FOUND;
    uint32_t at = g.ties->IndexOf(tie);
    g.ties->RemoveAt(at);

    tie->stream->Lock();
    for (uint32_t i = 0; i < tie->loggers.GetSize(); i++) {
        qmoImplLogger *logger = tie->loggers[i];
        g.loggerTies->Remove(logger);
        qmoLogTie *to = (*g.ties)[0];
        for (uint32_t j = at; j-- > 0;)
            if ((*g.ties)[j]->Matches(logger->GetFullName())) {
                to = (*g.ties)[j];
                break;
            }
        qmoLogRebind(logger, to->stream);
        g.loggerTies->Insert(logger, to);
        to->loggers.Add(logger);
    }
    tie->stream->Unlock();
    delete tie;
    return E_OK;
}
QMO_C_CATCH(qmoStatusConv)
