/*
** Diagnostic message channels. See qmodiagchan.h.
**
** A flush moves the write position back to 0, so the buffer keeps its size
** and the next text overwrites it; the text is the bytes before the write
** position. The callback gets a copy: with threading off nothing stops it
** from writing to the channel it is called for.
*/
#include "basictk/baselib/baselibsrc/qmodiagchan.h"

#include <cstdio>
#include <new>
#include <sstream>
#include <string>

#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/qmoloadseq.h"

struct qmoDiagRecord {
    bool enabled = false;
    qmoDiagCallback callback = nullptr;
    std::ostringstream text;
};

namespace {

/* Built by its load row; before it (or without the load sequence) locking
** does nothing, as it does while the threading switch is off. */
thrMutex *channelLock = nullptr;

/* Made on the first enabling set; destroyed at unload. */
qmoDiagRecord **table = nullptr;
uint32_t disabledMask = 0xFFFFFFFFu;

void lockLoad() { channelLock = new (std::nothrow) thrMutex(0); }

void lockExit()
{
    delete channelLock;
    channelLock = nullptr;
}

void tableExit()
{
    thrMutexGuard guard(channelLock);
    if (table) {
        for (int i = 0; i < QMO_DIAG_CHANNELS; i++)
            delete table[i];
        delete[] table;
        table = nullptr;
    }
    disabledMask = 0xFFFFFFFFu;
}

bool inRange(int index) { return index >= 0 && index < QMO_DIAG_CHANNELS; }

/* Under the lock; false only when memory ran out. */
bool setLocked(int index, qmoDiagCallback callback)
{
    uint32_t bit = 1u << index;
    if (!callback) {
        if (table && table[index]) {
            table[index]->enabled = false;
            table[index]->callback = nullptr;
        }
        disabledMask |= bit;
        return true;
    }
    if (!table && !(table = new (std::nothrow) qmoDiagRecord *[QMO_DIAG_CHANNELS]()))
        return false;
    if (!table[index] && !(table[index] = new (std::nothrow) qmoDiagRecord))
        return false;
    table[index]->enabled = true;
    table[index]->callback = callback;
    disabledMask &= ~bit;
    return true;
}

template <class T> void write(qmoDiagRecord *record, const T &value)
{
    thrMutexGuard guard(channelLock);
    if (record && record->enabled)
        record->text << value;
}

} // namespace

QMO_LOAD_ROW(qmoLoadRowDiagLock, QMO_LOAD_DIAG_LOCK, lockLoad, lockExit);
QMO_LOAD_ROW(qmoLoadRowDiagTable, QMO_LOAD_DIAG_TABLE, nullptr, tableExit);

int qmoDiagSetChannel(int index, qmoDiagCallback callback)
try {
    if (!inRange(index))
        return 0;
    thrMutexGuard guard(channelLock);
    return setLocked(index, callback) ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

uint32_t qmoDiagSetChannels(uint32_t mask, qmoDiagCallback callback)
try {
    thrMutexGuard guard(channelLock);
    uint32_t previous = disabledMask;
    for (int i = 0; i < QMO_DIAG_CHANNELS; i++)
        if (mask & (1u << i))
            setLocked(i, callback);
    return previous;
}
QMO_C_CATCH(qmoNullConv)

uint32_t qmoDiagSetFirstChannels(int n, qmoDiagCallback callback)
try {
    uint32_t mask = n < 0 ? 0 : n >= QMO_DIAG_CHANNELS - 1 ? 0xFFFFFFFFu : (2u << n) - 1;
    return qmoDiagSetChannels(mask, callback);
}
QMO_C_CATCH(qmoNullConv)

void qmoDiagFlush(qmoDiagRecord **record)
try {
    if (!record)
        return;
    thrMutexGuard guard(channelLock);
    qmoDiagRecord *r = *record;
    if (!r)
        return;
    /* A stream that failed (memory ran out) has no position: its text goes. */
    std::streamoff length = r->text.tellp();
    bool deliver = r->enabled && r->callback && length >= 0;
    std::string text;
    if (deliver)
        text.assign(r->text.view().substr(0, (size_t)length));
    r->text.clear();
    r->text.seekp(0);
    if (deliver)
        r->callback(text.c_str());
}
QMO_C_CATCH_VOID(qmoNullConv)

void qmoDiagWriteStdErr(const char *text)
try {
    fprintf(stderr, "%s\n", text ? text : "");
}
QMO_C_CATCH_VOID(qmoNullConv)

void qmoDiagWrite(qmoDiagRecord *record, int32_t value) { write(record, value); }
void qmoDiagWrite(qmoDiagRecord *record, int64_t value) { write(record, value); }
void qmoDiagWrite(qmoDiagRecord *record, double value) { write(record, value); }
void qmoDiagWrite(qmoDiagRecord *record, char c) { write(record, c); }
void qmoDiagWrite(qmoDiagRecord *record, qmoDiagManipulator manipulator) { write(record, manipulator); }

void qmoDiagWrite(qmoDiagRecord *record, const char *text)
{
    if (text)
        write(record, text);
}

bool qmoDiagChannel::Open(int index)
{
    m_record = nullptr;
    if (!inRange(index))
        return false;
    thrMutexGuard guard(channelLock);
    if (table && table[index] && table[index]->enabled)
        m_record = table[index];
    return m_record != nullptr;
}

qmoDiagChannel &qmoDiagChannel::Apply(void (*fn)(qmoDiagChannel &channel))
{
    if (m_record && fn)
        fn(*this);
    return *this;
}
