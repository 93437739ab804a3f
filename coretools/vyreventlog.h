/*
** Numbered events of traced functions, written through the toolkit's
** logging into the area named after the function, with elapsed times and
** per-area timing statistics.
**
** While logging is inactive (the normal case) nothing is written, no
** statistics accrue and ct_event_begin makes no event: test
** ct_event_logger_is_enabled or ct_event_is_active before formatting. The
** formats are the core's (vyr_vsprintf: %ws takes 16-bit text). Nothing is
** locked: loggers, their counters and the statistics belong to the thread
** that runs the core.
*/
#pragma once

#include <cstdarg>
#include <cstdint>
#include <iosfwd>

#include "basictk/baselib/logging/qmolog.h"
#include "basictk/rtlcore/stringsrc/qmostring.h"
#include "platform/vyrexport.h"

/* Microseconds from start to now, both tick counts times 1000 wrapped to
** 32 bits: correct across the wrap. */
inline int32_t ctElapsedMicros(uint32_t start, uint32_t now) { return (int32_t)(now - start); }

/* One traced function's logger; made once and never destroyed. */
class VYR_EXPORT ctEventLogger {
public:
    /* The area of that name; a new area also gets a statistics row while
    ** QVL_LOG_STATISTICS is set. */
    ctEventLogger(const char *name, const char *description);

    qmoLogArea *Area() const { return area; }
    int32_t NextNumber() { return ++count; }
    /* "[number] text" as one record, when the level is admitted. */
    void WriteLine(const char *text, int32_t number, LogLevelT level);

    qmoLogArea *area = nullptr;
    int32_t count = 0;
};

/* An event: begun at construction (its text, when given, is its first
** line) and ended by the destructor, with the elapsed time when timing is
** on, else with the name as last line. */
class VYR_EXPORT ctEvent {
public:
    ctEvent(ctEventLogger *logger, LogLevelT level, const char *text, const char *name);
    ~ctEvent();

    ctEventLogger *logger;
    LogLevelT level;
    int32_t number;
    qmoString name;     /* null text: no name */
    uint32_t start = 0; /* tick times 1000; 0 when timing was off */

private:
    ctEvent(const ctEvent &) = delete;
    ctEvent &operator=(const ctEvent &) = delete;
};

/* Lines of an event already numbered elsewhere. */
struct VYR_EXPORT ctEventWriter {
    ctEventLogger *logger;
    LogLevelT level;
    int32_t number;

    void Write(const char *text) { logger->WriteLine(text, number, level); }
};

struct VYR_EXPORT ctLevelCheck {
    qmoLogArea **area;
    LogLevelT level;

    bool IsEnabled() const { return qmoLogIsEnabled(*area, level); }
};

/* A statistics row: the microseconds and count of the timed events of one
** area. */
struct VYR_EXPORT ctEventStat {
    qmoLogArea *area;
    qmoString name;
    int32_t total = 0;
    int32_t calls = 0;

    int32_t Add(int32_t elapsed)
    {
        total = (int32_t)((uint32_t)total + (uint32_t)elapsed);
        calls++;
        return elapsed;
    }
    void Reset() { total = calls = 0; }
};

/* One row as the report writes it, without the line end. */
VYR_EXPORT std::ostream &operator<<(std::ostream &out, const ctEventStat &row);
/* Every row, each on a line of its own. */
VYR_EXPORT std::ostream &ct_event_stats_write(std::ostream &out);

/* The process's event-log logger (module "vyre"), made current for the
** constructing thread. */
class VYR_EXPORT ctEventLog {
public:
    ctEventLog();
    ~ctEventLog();

    qmoLogger *logger = nullptr;

private:
    ctEventLog(const ctEventLog &) = delete;
    ctEventLog &operator=(const ctEventLog &) = delete;
};

/* The text-writing side of ct_event_log_ptr. */
VYR_EXPORT void ct_event_log_ptr(qmoOStream &sink, const void *pointer);

VYR_BEGIN_C

/* Null only when memory runs out. */
VYR_EXPORT ctEventLogger *ct_event_logger_new(const char *name, const char *description);
VYR_EXPORT int ct_event_logger_is_enabled(ctEventLogger *logger, LogLevelT level);

/* Null, with nothing formatted, while the level is not admitted; a null
** format begins an event without a first line. */
VYR_EXPORT ctEvent *ct_event_begin(ctEventLogger *logger, LogLevelT level, const char *format, ...);
VYR_EXPORT ctEvent *ct_event_vbegin(ctEventLogger *logger, LogLevelT level, const char *format, va_list args);
/* 1 for an event whose level is admitted; 0 for null. */
VYR_EXPORT int ct_event_is_active(ctEvent *event);
/* The event must not be null. */
VYR_EXPORT void ct_event_printf(ctEvent *event, const char *format, ...);
/* A non-null format writes a last line (the event must then exist); a
** non-null event is then ended and deleted. */
VYR_EXPORT void ct_event_end(ctEvent *event, const char *format, ...);
VYR_EXPORT void ct_event_vend(ctEvent *event, const char *format, va_list args);
/* An event of one line, begun and ended at once. */
VYR_EXPORT void ct_event_log_once(ctEventLogger *logger, LogLevelT level, const char *format, ...);
VYR_EXPORT void ct_event_vlog_once(ctEventLogger *logger, LogLevelT level, const char *format, va_list args);
VYR_EXPORT void ct_event_writer_printf(ctEventWriter *writer, const char *format, va_list args);

/* Appends the report to the file (nothing when it cannot be opened) and
** resets the rows either way. */
VYR_EXPORT void ct_event_stats_dump(const char *path);
/* The number of rows, each now zero; 0 without a table. */
VYR_EXPORT int ct_event_stats_reset(void);

/* The current logger's child of that name, with a reference. */
VYR_EXPORT qmoLogger *ct_event_log_child(const char *name);
/* Pushes a non-null logger as current and drops the caller's reference. */
VYR_EXPORT void ct_event_log_use(qmoLogger *logger);

VYR_END_C
