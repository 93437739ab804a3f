/*
** The serializer's logging: its log area "JIXSOAP", made at load through
** the logging manager, the records written in it, and the scoped child
** loggers that the serializer's entries hold for their duration.
**
** While logging is off (the default) the area stays null and the scoped
** loggers touch nothing, so a write or read pays one flag test and a
** handler callback one pointer test.
*/
#pragma once

#include <optional>

#include "basictk/baselib/logging/qmolog.h"
#include "platform/vyrexport.h"

class xstring;

/* The area "JIXSOAP" ("Log area JIXSOAP"); null while logging is off,
** before the load row and after its exit. */
VYR_EXPORT extern qmoLogArea *JIXSOAP_LOG_AREA;

/* Whether the area admits the level. */
inline bool jixSoapLogEnabled(LogLevelT level) { return JIXSOAP_LOG_AREA && qmoLogIsEnabled(JIXSOAP_LOG_AREA, level); }

/* One record of text, then more when given, in the area at the level,
** through the calling thread's current logger; no level test. */
VYR_EXPORT void jixSoapLogWrite(LogLevelT level, const char *text, const xstring *more = nullptr);

/* Makes the child logger name of the calling thread's current logger
** current for the scope, and puts the caller's back at its end. */
class jixSoapScopedLogger {
public:
    jixSoapScopedLogger(const char *name, const char *description)
    {
        if (!qmoLogInactive)
            enter(name, description);
    }

private:
    void enter(const char *name, const char *description);

    std::optional<qmoLocalLogger> m_local;

    jixSoapScopedLogger(const jixSoapScopedLogger &) = delete;
    jixSoapScopedLogger &operator=(const jixSoapScopedLogger &) = delete;
};

/* Load and exit rows of the area (after logging's own). */
VYR_EXPORT void jix_soap_log_load();
VYR_EXPORT void jix_soap_log_exit();
