/*
** Diagnostic message channels: 32 numbered text channels of the process.
** Code composes a message on a channel with insertions; a flush hands the
** text written since the last flush to the channel's callback and starts
** the next one empty. A channel without a callback is disabled and
** swallows what is written to it.
**
** Invariants: a channel record, once made, lives until unload, so a handle
** bound to it never dangles; a record is enabled exactly while it has a
** callback. Every operation runs under one non-recursive thread-library
** mutex built by its load row (inert while the threading switch is off);
** the callback runs under it, so with threading on a callback must not
** write to a channel.
** Indexes outside 0..31 are refused and make nothing.
*/
#pragma once

#include <cstdint>
#include <ostream>

#include "platform/vyrexport.h"

enum { QMO_DIAG_CHANNELS = 32 };

/* Receives the finished text of one flush. */
typedef void (*qmoDiagCallback)(const char *text);

/* One channel: its callback and the text being composed. */
struct qmoDiagRecord;

VYR_BEGIN_C

/* With a callback: makes the record when missing, enables it with that
** callback and clears the channel's bit of the disabled mask. With null:
** disables an existing record and sets the bit. 0 for an index outside
** 0..31 (nothing changes), else 1. */
VYR_EXPORT int qmoDiagSetChannel(int index, qmoDiagCallback callback);
/* qmoDiagSetChannel for every index whose bit is set, from 0 up; answers
** the disabled mask as it was before (bit n set: channel n disabled; all
** set before any channel is enabled). */
VYR_EXPORT uint32_t qmoDiagSetChannels(uint32_t mask, qmoDiagCallback callback);
/* The same with the mask of bits 0 to n (none for a negative n, all from
** 31 up). */
VYR_EXPORT uint32_t qmoDiagSetFirstChannels(int n, qmoDiagCallback callback);
/* Hands the record's text to its callback and empties it; a disabled record
** drops its text. Nothing for a null address or record. */
VYR_EXPORT void qmoDiagFlush(qmoDiagRecord **record);
/* A simple callback: the text and a line end on standard error. */
VYR_EXPORT void qmoDiagWriteStdErr(const char *text);

VYR_END_C

/* Insertions into a record; nothing for a null or disabled record. A null
** text writes nothing. The long form takes the native width (a value that
** fits 32 bits reads the same). */
typedef std::ostream &(*qmoDiagManipulator)(std::ostream &);
VYR_EXPORT void qmoDiagWrite(qmoDiagRecord *record, int32_t value);
VYR_EXPORT void qmoDiagWrite(qmoDiagRecord *record, int64_t value);
VYR_EXPORT void qmoDiagWrite(qmoDiagRecord *record, double value);
VYR_EXPORT void qmoDiagWrite(qmoDiagRecord *record, const char *text);
VYR_EXPORT void qmoDiagWrite(qmoDiagRecord *record, char c);
VYR_EXPORT void qmoDiagWrite(qmoDiagRecord *record, qmoDiagManipulator manipulator);

/* A handle on one channel: bound to its record when the channel is enabled
** at open, else unbound, and then every operation does nothing. */
class VYR_EXPORT qmoDiagChannel {
public:
    qmoDiagChannel() = default;
    explicit qmoDiagChannel(int index) { Open(index); }

    /* Whether the handle bound. */
    bool Open(int index);
    bool IsBound() const { return m_record != nullptr; }
    qmoDiagRecord *GetRecord() const { return m_record; }

    qmoDiagChannel &operator<<(int32_t value) { return Put(value); }
    qmoDiagChannel &operator<<(int64_t value) { return Put(value); }
    qmoDiagChannel &operator<<(double value) { return Put(value); }
    qmoDiagChannel &operator<<(const char *text) { return Put(text); }
    qmoDiagChannel &operator<<(char c) { return Put(c); }
    qmoDiagChannel &operator<<(qmoDiagManipulator manipulator) { return Put(manipulator); }

    /* Calls fn with the handle when it is bound. */
    qmoDiagChannel &Apply(void (*fn)(qmoDiagChannel &channel));
    void Flush() { qmoDiagFlush(&m_record); }

private:
    template <class T> qmoDiagChannel &Put(T value)
    {
        if (m_record)
            qmoDiagWrite(m_record, value);
        return *this;
    }

    qmoDiagRecord *m_record = nullptr;
};
