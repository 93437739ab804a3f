/*
** The load sequence: one ordered table of (load, exit) rows that a library
** contributes at fixed places. Rows are constant data collected by the linker
** into one section, so a binary holds exactly the rows of the libraries it
** links and nothing depends on the order of static initialisers.
**
** qmoRunLoadSequence runs the rows once, by place; each row's exit function is
** registered with atexit as its row runs, so unload runs them in reverse. An
** exception out of a row is reported on standard error and stops there: it
** never reaches the host that loads the library. The
** shared library's one constructor runs it; a test executable runs it from
** its own set-up.
*/
#pragma once

#include "platform/vyrexport.h"

struct qmoLoadRow {
    int place;
    void (*load)(void); /* null: the row only registers its exit */
    void (*exit)(void); /* null: nothing at unload */
};

/* Declares a row. The section keeps the record out of the sanitizers'
** global padding, so the collected rows form a plain array. */
#define QMO_LOAD_ROW(id, place, load, exit)                                                                            \
    __attribute__((used, section("vyr_load_rows"), aligned(8))) const qmoLoadRow id = {place, load, exit}

VYR_BEGIN_C
/* Runs the rows once; later calls do nothing. */
VYR_EXPORT void qmoRunLoadSequence(void);
VYR_END_C

/* Places of the rows, in load order; other rows take the places between. */
enum {
    QMO_LOAD_BASE_SETUP = 2,
    QMO_LOAD_DIAG_LOCK = 3,
    QMO_LOAD_DIAG_TABLE = 4,
    QMO_LOAD_TIME_FORMAT = 5,
    QMO_LOAD_SERIALIZER_GUARD = 6,
    QMO_LOAD_SERIALIZER_DRAIN = 7,
    QMO_LOAD_LOG_SETUP_REF = 13,
    QMO_LOAD_LOG_INIT = 14,
    QMO_LOAD_PROCESS_HEAP = 15,
    QMO_LOAD_POOL_EVENT = 16,
    QMO_LOAD_THR_SETUP_REF = 17,
    QMO_LOAD_MTSAFE_SET = 18,
    QMO_LOAD_LIBRARY_GUARD = 20,
    QMO_LOAD_PROCESS_STREAMS = 22,
    QMO_LOAD_PROCESS_MUTEX = 23,
    QMO_LOAD_CONSOLE_MUTEX = 24,
    QMO_LOAD_COOKIE_STORE = 28,
    QMO_LOAD_WINSOCK = 29,
    QMO_LOAD_SANDBOX = 30,
    QMO_LOAD_JOB_EVENTS = 31,
    QMO_LOAD_JOB_EVENTS2 = 32,
    QMO_LOAD_JOB_WORKERS = 33,
    QMO_LOAD_JOB_CLASS = 34,
    QMO_LOAD_JOB_SETUP_REF = 35,
    QMO_LOAD_JOB_MODULE = 36,
    QMO_LOAD_TRACEBACK = 37,
    QMO_LOAD_EVENT_REGISTRY = 38,
    QMO_LOAD_PIPE_EVENT_KIND = 39,
    QMO_LOAD_COMM_SETUP = 40,
    QMO_LOAD_NET_TRANSPORT = 41,
    QMO_LOAD_QVL_TRANSPORT = 42,
    QMO_LOAD_CHARSETS = 46,
    QMO_LOAD_ASSERT_REPORTER = 47,
    QMO_LOAD_RTLCORE = 48,
    QMO_LOAD_STACK_TRACKERS = 49,
    QMO_LOAD_OBJECT_COUNTS = 50,
    QMO_LOAD_BASIC_TYPES = 51,
    QMO_LOAD_METATYPES = 52,
    QMO_LOAD_TRANSPORT_EXCEPTIONS = 53,
    QMO_LOAD_LIBRARY_EXCEPTIONS = 54,
    QMO_LOAD_NAMED_CONTAINERS = 55,
    QMO_LOAD_SOAP_LOG_AREA = 56,
    QMO_LOAD_XML_MESSAGES = 57,
    QMO_LOAD_XML_BASIC_TYPES = 58,
    QMO_LOAD_SOAP_INIT = 59,
    QMO_LOAD_DECIMAL_POINT = 60,
    QMO_LOAD_EXCEPTION_BINDINGS = 61,
    QMO_LOAD_CONTAINER_BINDINGS = 62,
    QMO_LOAD_SERIALIZER_POOL = 63,
    QMO_LOAD_ND_BINDINGS = 64,
    QMO_LOAD_ND_DESCRIPTORS = 65,
    QMO_LOAD_ND_API_LOG = 70,
    QMO_LOAD_ND_MAIN_REGISTRY = 71,
    QMO_LOAD_ND_ENV_REGISTRY = 73,
    QMO_LOAD_ND_TRACE_SCOPES = 74,
    QMO_LOAD_ND_ROOT_LOGGER = 75,
    QMO_LOAD_ND_PARAM_HOLDERS = 76,
    QMO_LOAD_TREE_SPARES = 80,
    QMO_LOAD_EXIT_FUNCTIONS = 90,
};
