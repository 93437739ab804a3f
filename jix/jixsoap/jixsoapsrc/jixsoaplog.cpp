#include "jix/jixsoap/jixsoapsrc/jixsoaplog.h"

#include "jix/jixstd/strlibsrc/xstring.h"

qmoLogArea *JIXSOAP_LOG_AREA = nullptr;

void jixSoapLogWrite(LogLevelT level, const char *text, const xstring *more)
{
    qmoLogger::OStream *record = qmoLogGetStream(JIXSOAP_LOG_AREA, level);
    *record << text;
    if (more)
        *record << *more;
    record->Release();
}

void jixSoapScopedLogger::enter(const char *name, const char *description)
{
    qmoLogger *child = qmoLogGetChildLogger(name, description, nullptr);
    m_local.emplace(child);
    child->Release();
}

/* Null while logging is off: the manager makes no area then. */
void jix_soap_log_load() { JIXSOAP_LOG_AREA = qmoLogGetArea("JIXSOAP", "Log area JIXSOAP"); }

/* The area itself lives on in the manager's registry. */
void jix_soap_log_exit() { JIXSOAP_LOG_AREA = nullptr; }
