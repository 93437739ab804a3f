/*
** The load and unload rows of the exported interface and the engine: what
** they hold for the life of the library, made in this order and given back
** in the reverse order at unload.
**
**   debug log object          closed, off    -> close_log (closing line while on)
**   nd_main_registry          empty          -> destroyed with its chains
**   nd_env_registry           empty          -> destroyed
**   three ND trace scopes     their areas    -> event counters back to 0
**   root logger "vyre"        current logger -> its reference released
**
** Nothing here opens a file: the debug log's file, the lock and the
** registry's contents are made on first use.
*/
#include "basictk/rtlcore/qmoloadseq.h"
#include "coretools/vyreventlog.h"
#include "nd/engine/nddebuglog.h"
#include "nd/engine/ndregistry.h"
#include "nd/engine/ndtrace.h"

namespace {

void api_log_load() { nd_api_log(); }
void api_log_unload() { close_log(); }

/* The scopes live for the process (tracers may stay attached to them);
** unload returns them to their state at load. */
void trace_scopes_load()
{
    for (int i = 0; i < ND_TRACE_SCOPES; i++)
        nd_trace_scope(nd_trace_scope_id(i));
}
void trace_scopes_unload()
{
    for (int i = 0; i < ND_TRACE_SCOPES; i++)
        if (ctEventLogger *scope = nd_trace_scope(nd_trace_scope_id(i)))
            scope->count = 0;
}

/* The engine's reference to its root logger, current for the loading thread. */
constinit ctEventLog *root_logger = nullptr;

void root_logger_load()
{
    if (!root_logger)
        root_logger = new ctEventLog();
}
void root_logger_unload()
{
    delete root_logger;
    root_logger = nullptr;
}

} // namespace

QMO_LOAD_ROW(ndLoadRowApiLog, QMO_LOAD_ND_API_LOG, api_log_load, api_log_unload);
QMO_LOAD_ROW(ndLoadRowMainRegistry, QMO_LOAD_ND_MAIN_REGISTRY, nd_main_registry_load, nd_main_registry_unload);
QMO_LOAD_ROW(ndLoadRowEnvRegistry, QMO_LOAD_ND_ENV_REGISTRY, nd_env_registry_load, nd_env_registry_unload);
QMO_LOAD_ROW(ndLoadRowTraceScopes, QMO_LOAD_ND_TRACE_SCOPES, trace_scopes_load, trace_scopes_unload);
QMO_LOAD_ROW(ndLoadRowRootLogger, QMO_LOAD_ND_ROOT_LOGGER, root_logger_load, root_logger_unload);
