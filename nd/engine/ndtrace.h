/*
** Line traces and timing of the ND exchange, through the toolkit's logging.
**
** Three tracers, one per traced scope (the typed instantiators' callX, the
** typed propagators' call, the buffers), each bound to the core trace area
** of its scope's name. nd_attach_tracers puts a tracer into its scope's
** attachment slot only when that area admits level 0 at that moment, so
** with logging off every traced operation costs one null test. Attachment
** happens once, at the ND environment's set-up, and is never undone.
**
** The buffer hooks wrap each run in a timing scope of the areas
** "ndbuffer_instantiate" and "ndbuffer_propagate" (made on first use), which
** time only while their area admits level 2 and statistics are collected.
**
** One thread: the interface's caller, under the API lock.
*/
#pragma once

#include "coretools/vyreventlog.h"
#include "nd/engine/ndexchange.h"

class xobject;

/* The traced scopes, in attachment order. */
enum nd_trace_scope_id : int {
    ND_TRACE_CALLX = 0,    /* "ndxtypedinst_cb::callX" */
    ND_TRACE_PROPCALL = 1, /* "ndxtypedprop_cb::call" */
    ND_TRACE_BUFFER = 2,   /* "ndbuffer" */
    ND_TRACE_SCOPES = 3,
};

/* A tracer of one core trace area. */
class nd_tracer : public nd_tracer_base {
public:
    explicit nd_tracer(ctEventLogger *scope) : m_scope(scope) {}

    /* One record at the level through the thread's current logger, when
    ** the area admits the level. */
    void write(int level, const char *format, ...) override;
    /* "data = <print at step 2>\n", or "data = <null>", when the area admits
    ** the level. */
    void dump(int level, xobject *object) override;

    qmoLogArea *area() const { return m_scope ? m_scope->Area() : nullptr; }

private:
    ctEventLogger *m_scope;
};

/* The scope's core trace area, made on first use (the load rows make all
** three); null only when memory runs out. */
ctEventLogger *nd_trace_scope(nd_trace_scope_id which);
/* The scope's name; null out of range. */
const char *nd_trace_scope_name(nd_trace_scope_id which);
/* The scope's tracer, made on first use and kept for the process. */
nd_tracer *nd_trace_object(nd_trace_scope_id which);
/* The scope's attachment slot. */
nd_tracer_base *&nd_trace_slot(nd_trace_scope_id which);

/* Attaches each scope's tracer whose area admits level 0 now; later calls
** do nothing. */
void nd_attach_tracers();

/* Hook 6: the ndbuffer's instantiation (no target name) in a timing scope;
** 1 when the buffer is not null and succeeded, else 0. */
int ndbuffer_instantiate(void *buffer);
/* Hook 7: the ndbuffer's propagation to the named object, likewise. */
int ndbuffer_propagate(void *buffer, const char *name);
