/*
** Event loggers, events and timing statistics. See vyreventlog.h.
*/
#include "coretools/vyreventlog.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <ostream>

#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/qmocontainer.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "coretools/ctmemmgr/vyrbsearch.h"
#include "coretools/ctwcfun/vyrprintf.h"
#include "platform/plattime.h"

namespace {

// Numbers the events of traced functions, writes their lines to the logging area each logger is
// bound to, and sums elapsed times per area. A begin call takes the next number from the logger
// and builds an event; further lines go through the logger's WriteLine. Ending the event deletes
// it, and the destructor writes the closing line and adds the elapsed time to the area's row. The
// table of rows is shared by the whole process, and its mere existence turns timing on.
enum { LINE_SIZE = 1024, TIMING_SIZE = 160 };

/* Rows ordered by area identity; made with the first row, never freed. */
qmoXArray<ctEventStat *> *statsTable = nullptr;

// The key is the area pointer itself, not a pointer to a key. Comparing instead of subtracting
// keeps the sign right, since the difference of two addresses need not fit an int.
int compareArea(const void *key, const void *element)
{
    uintptr_t a = (uintptr_t)key;
    uintptr_t b = (uintptr_t) static_cast<const ctEventStat *>(element)->area;
    return (a > b) - (a < b);
}

ctEventStat *findRow(qmoLogArea *area)
{
    if (!statsTable || !area)
        return nullptr;
    int at = bsearch_ptr_index((int)statsTable->GetSize(), compareArea, area, (void *const *)statsTable->GetData());
    return at >= 0 ? statsTable->GetAt((uint32_t)at) : nullptr;
}

void addRow(qmoLogArea *area, const char *name)
{
    // Once the first row has made the table, timingOn can be true for loggers without a row as
    // well.
    if (!statsTable && !(statsTable = new (std::nothrow) qmoXArray<ctEventStat *>()))
        return;
    ctEventStat *row = new (std::nothrow) ctEventStat{area, qmoString(name)};
    if (!row)
        return;
    int at = 0;
    // The search leaves in at the place that keeps the rows sorted, which findRow's binary search
    // depends on.
    bsearch_ptrs((int)statsTable->GetSize(), compareArea, area, (void *const *)statsTable->GetData(), &at);
    if (!statsTable->InsertAt((uint32_t)at, row))
        delete row;
}

/* The text formatted into a buffer of `size`, cut (when it does not fit) at
** the last whole UTF-8 character. */
const char *formatInto(char *buffer, int size, const char *format, va_list args)
{
    if (!vyr_vsprintf_stream(buffer, size, format, args))
        buffer[0] = '\0';
    size_t n = strlen(buffer);
    // A full buffer is taken as the sign of a cut, so a text that fits exactly is examined too and
    // keeps its whole last character.
    if (n == (size_t)size - 1) {
        size_t end = n;
        // Step back over continuation bytes to the lead byte, whose value tells how long the
        // character should be. If a three-byte character starting with 0xE2 has only two bytes in
        // the buffer, n - (end - 1) is 2, less than 3, and the text ends before it; with all three
        // present it stays.
        while (end > 0 && ((unsigned char)buffer[end - 1] & 0xC0) == 0x80)
            end--;
        if (end > 0) {
            unsigned char lead = (unsigned char)buffer[end - 1];
            size_t want = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            if (n - (end - 1) < want)
                buffer[end - 1] = '\0';
        }
    }
    return buffer;
}

const char *formatInto(char *buffer, int size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    // With a va_list as fourth argument the other overload is chosen, because an ellipsis ranks
    // last in overload resolution; this call therefore does not recurse.
    formatInto(buffer, size, format, args);
    va_end(args);
    return buffer;
}

/* The start of timing: tick milliseconds times 1000, wrapping in 32 bits. */
uint32_t nowMicros() { return GetTickCount() * 1000u; }

bool timingOn(const ctEventLogger *logger, LogLevelT level)
{
    return statsTable && qmoLogIsEnabled(logger->area, level);
}

} // namespace

/* ---- loggers ---- */

ctEventLogger::ctEventLogger(const char *name, const char *description)
{
    // An existing area is reused and gets no row here, so a second logger of the same name adds no
    // duplicate. Each logger still counts its events from 1 on its own.
    area = qmoLogFindArea(name);
    count = 0;
    if (area)
        return;
    /* Null while logging is off: nothing is then enabled or timed. */
    area = qmoLogGetArea(name, description);
    if (area && qmo_getenv("QVL_LOG_STATISTICS"))
        addRow(area, name);
}

void ctEventLogger::WriteLine(const char *text, int32_t number, LogLevelT level)
{
    if (!area || !qmoLogIsEnabled(area, level))
        return;
    qmoLogger::OStream *record = qmoLogGetStream(area, level);
    if (!record)
        return;
    *record << "[" << number << "] " << (text ? text : "");
    record->Release();
}

ctEventLogger *ct_event_logger_new(const char *name, const char *description)
try {
    return new (std::nothrow) ctEventLogger(name, description);
}
QMO_C_CATCH(qmoNullConv)

int ct_event_logger_is_enabled(ctEventLogger *logger, LogLevelT level)
try {
    /* While logging is off no area exists, and this is the one test. */
    return logger && logger->area && qmoLogIsEnabled(logger->area, level);
}
QMO_C_CATCH(qmoNullConv)

/* ---- events ---- */

ctEvent::ctEvent(ctEventLogger *logger, LogLevelT level, const char *text, const char *name)
    : logger(logger), level(level), number(logger->NextNumber()), name(name)
{
    // The clock is read before the first line is written, so the cost of writing that line counts
    // into the elapsed time.
    if (timingOn(logger, level))
        start = nowMicros();
    if (text)
        logger->WriteLine(text, number, level);
}

ctEvent::~ctEvent()
{
    // Null when the event has no name, as with those ct_event_vbegin makes; they get a closing
    // line only when timing is on.
    const char *own = name.c_str();
    if (timingOn(logger, level)) {
        // Taken before the closing line is formatted, so that work is not counted. Across a wrap,
        // start 4294967000 and now 704 give 1000 microseconds.
        int32_t elapsed = ctElapsedMicros(start, nowMicros());
        char line[TIMING_SIZE];
        if (own)
            formatInto(line, sizeof line, "elapsed: %d mks, %s", elapsed, own);
        else
            formatInto(line, sizeof line, "elapsed: %d mks", elapsed);
        logger->WriteLine(line, number, level);
        // No row exists when the area was there before this logger; the time is then logged but
        // not summed.
        if (ctEventStat *row = findRow(logger->area))
            row->Add(elapsed);
    } else if (own) {
        logger->WriteLine(own, number, level);
    }
}

ctEvent *ct_event_vbegin(ctEventLogger *logger, LogLevelT level, const char *format, va_list args)
try {
    if (!ct_event_logger_is_enabled(logger, level))
        return nullptr;
    char line[LINE_SIZE];
    const char *text = format ? formatInto(line, sizeof line, format, args) : nullptr;
    return new (std::nothrow) ctEvent(logger, level, text, nullptr);
}
QMO_C_CATCH(qmoNullConv)

ctEvent *ct_event_begin(ctEventLogger *logger, LogLevelT level, const char *format, ...)
try {
    /* The usual answer, before the arguments are gathered. */
    if (!ct_event_logger_is_enabled(logger, level))
        return nullptr;
    va_list args;
    va_start(args, format);
    ctEvent *event = ct_event_vbegin(logger, level, format, args);
    va_end(args);
    return event;
}
QMO_C_CATCH(qmoNullConv)

int ct_event_is_active(ctEvent *event)
try {
    return event && ct_event_logger_is_enabled(event->logger, event->level);
}
QMO_C_CATCH(qmoNullConv)

void ct_event_printf(ctEvent *event, const char *format, ...)
try {
    char line[LINE_SIZE];
    va_list args;
    va_start(args, format);
    // The text is formatted even when the level is off, as only WriteLine tests it.
    formatInto(line, sizeof line, format, args);
    va_end(args);
    event->logger->WriteLine(line, event->number, event->level);
}
QMO_C_CATCH_VOID(qmoNullConv)

void ct_event_vend(ctEvent *event, const char *format, va_list args)
try {
    // The caller's last line must go out before the delete, because the destructor writes the
    // elapsed line after it. The event pointer is dead once this returns.
    if (format && event) {
        char line[LINE_SIZE];
        event->logger->WriteLine(formatInto(line, sizeof line, format, args), event->number, event->level);
    }
    delete event;
}
QMO_C_CATCH_VOID(qmoNullConv)

void ct_event_end(ctEvent *event, const char *format, ...)
try {
    if (!event)
        return;
    va_list args;
    va_start(args, format);
    ct_event_vend(event, format, args);
    va_end(args);
}
QMO_C_CATCH_VOID(qmoNullConv)

void ct_event_vlog_once(ctEventLogger *logger, LogLevelT level, const char *format, va_list args)
try {
    // The arguments are consumed by ct_event_vbegin; the null format keeps ct_event_vend from
    // reading the spent list again. With the level off the event is null and nothing happens.
    ct_event_vend(ct_event_vbegin(logger, level, format, args), nullptr, args);
}
QMO_C_CATCH_VOID(qmoNullConv)

void ct_event_log_once(ctEventLogger *logger, LogLevelT level, const char *format, ...)
try {
    va_list args;
    va_start(args, format);
    ct_event_vlog_once(logger, level, format, args);
    va_end(args);
}
QMO_C_CATCH_VOID(qmoNullConv)

void ct_event_writer_printf(ctEventWriter *writer, const char *format, va_list args)
try {
    char line[LINE_SIZE];
    writer->Write(formatInto(line, sizeof line, format, args));
}
QMO_C_CATCH_VOID(qmoNullConv)

/* ---- statistics ---- */

std::ostream &operator<<(std::ostream &out, const ctEventStat &row)
{
    char line[TIMING_SIZE];
    const char *name = row.name.c_str();
    // The total is in microseconds: 1234567 prints as 1.235 sec. The width of 45 pads shorter
    // names but does not cut longer ones.
    return out << formatInto(line, sizeof line, "%45s: %12.3f sec %9d calls", name ? name : "", row.total / 1000000.0,
                             row.calls);
}

std::ostream &ct_event_stats_write(std::ostream &out)
{
    if (statsTable)
        for (uint32_t i = 0; i < statsTable->GetSize(); i++)
            out << *statsTable->GetAt(i) << '\n';
    return out;
}

void ct_event_stats_dump(const char *path)
try {
    if (path) {
        std::ofstream out(path, std::ios::out | std::ios::app | std::ios::binary);
        if (out) {
            out << "EVENT TYPES STATISTICS:\n";
            ct_event_stats_write(out);
            out << "END OF EVENT TYPES STATISTICS\n";
        }
    }
    // Reached for a null path too, which makes such a call a plain reset.
    ct_event_stats_reset();
}
QMO_C_CATCH_VOID(qmoNullConv)

int ct_event_stats_reset(void)
try {
    if (!statsTable)
        return 0;
    // The rows stay in the table with zero figures, so timing stays on after a reset.
    for (uint32_t i = 0; i < statsTable->GetSize(); i++)
        statsTable->GetAt(i)->Reset();
    return (int)statsTable->GetSize();
}
QMO_C_CATCH(qmoNullConv)

/* ---- the event-log logger ---- */

ctEventLog::ctEventLog()
{
    QmoErrorT status = E_OK;
    logger = qmoLogGetCurrentManager()->GetLogger("vyre", "event log", &status);
    if (logger) {
        /* The replaced logger comes back with the stack's reference. */
        if (qmoLogger *previous = qmoLogSetCurrentLogger(logger))
            previous->Release();
        logger->Release();
    }
}

ctEventLog::~ctEventLog()
{
    if (logger)
        logger->Release();
}

qmoLogger *ct_event_log_child(const char *name)
try {
    QmoErrorT status = E_OK;
    return qmoLogGetChildLogger(name, "event log", &status);
}
QMO_C_CATCH(qmoNullConv)

void ct_event_log_use(qmoLogger *logger)
try {
    if (logger) {
        // Pushed before the release, so the caller's reference still holds the logger during the
        // push.
        qmoLogPushLogger(logger);
        logger->Release();
    }
}
QMO_C_CATCH_VOID(qmoNullConv)

void ct_event_log_ptr(qmoOStream &sink, const void *pointer)
{
    static char text[32];
    std::snprintf(text, sizeof text, "%p", pointer);
    sink << text;
}
