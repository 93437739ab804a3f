/*
** The load and unload rows of the exported interface and the engine: what
** they hold for the life of the library, made in this order and given back
** in the reverse order at unload.
**
**   debug log object          closed, off    -> close_log (closing line while on)
**   nd_main_registry          empty          -> destroyed with its chains
**   nd_env_registry           empty          -> destroyed
**   root logger "vyre"        current logger -> its reference released
**
** Nothing here opens a file: the debug log's file, the lock and the
** registry's contents are made on first use.
*/
#include "basictk/rtlcore/qmoloadseq.h"
#include "coretools/vyreventlog.h"
#include "nd/engine/nddebuglog.h"
#include "nd/engine/ndregistry.h"

namespace {

void api_log_load() { nd_api_log(); }
void api_log_unload() { close_log(); }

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
QMO_LOAD_ROW(ndLoadRowRootLogger, QMO_LOAD_ND_ROOT_LOGGER, root_logger_load, root_logger_unload);
