/*
 * Writes the trace records of the ND exchange and times the runs of its buffers. One log area is
 * made per scope and one tracer is bound to each; nd_attach_tracers then puts the tracers whose
 * area is enabled into the exchange's slots, through which write and dump are reached. The two
 * ndbuffer hooks do not use the tracers: each opens a timing scope around a single run and turns
 * its result into 1 or 0.
 */
#include "nd/engine/ndtrace.h"

#include <sstream>

#include "jix/jixstd/services/jixtraverse.h"

namespace {

const char *const kScopeNames[ND_TRACE_SCOPES] = {"ndxtypedinst_cb::callX", "ndxtypedprop_cb::call", "ndbuffer"};

bool in_range(nd_trace_scope_id which) { return which >= 0 && which < ND_TRACE_SCOPES; }

/* The run inside a timing scope at level 2 (none when the area could not be
** made); 1 when it succeeded. */
template <class Run> int timed(ctEventLogger *timing, Run run)
{
    if (!timing)
        return run() ? 1 : 0;
    // Lives until run has returned, so the closing record covers the whole run.
    ctEvent scope(timing, INFO, "started {", " finished }");
    return run() ? 1 : 0;
}

} // namespace

void nd_tracer::write(int level, const char *format, ...)
{
    qmoLogArea *own = area();
    /* Logging off gives no area (null would mean the primary one); an area
    ** that does not admit the level costs no formatting. */
    if (!own || !qmoLogIsEnabled(own, (LogLevelT)level))
        return;
    qmoLogger *logger = qmoLogGetCurrentLogger();
    if (!logger)
        return;
    if (qmoLogger::OStream *record = logger->GetStream(own, (LogLevelT)level)) {
        va_list args;
        va_start(args, format);
        record->VPrintf(format, args);
        va_end(args);
        record->Release();
    }
    // Reached also when GetStream gives no record, so the logger obtained above is released either
    // way.
    logger->Release();
}

void nd_tracer::dump(int level, xobject *object)
{
    // Tested here as well as in write, because printing a whole object is costly and would
    // otherwise be done for nothing.
    if (!area() || !qmoLogIsEnabled(area(), (LogLevelT)level))
        return;
    if (!object) {
        write(level, "data = <null>");
        return;
    }
    std::stringbuf print;
    xprint(xany(object), &print, 2);
    std::string text = print.str();
    text += '\n';
    // The print goes in as an argument, not as the format, so a percent sign in the object's data
    // stays plain text.
    write(level, "data = %s", text.c_str());
}

const char *nd_trace_scope_name(nd_trace_scope_id which) { return in_range(which) ? kScopeNames[which] : nullptr; }

ctEventLogger *nd_trace_scope(nd_trace_scope_id which)
{
    static ctEventLogger *const scopes[ND_TRACE_SCOPES] = {
        ct_event_logger_new(kScopeNames[0], nullptr),
        ct_event_logger_new(kScopeNames[1], nullptr),
        ct_event_logger_new(kScopeNames[2], nullptr),
    };
    return in_range(which) ? scopes[which] : nullptr;
}

nd_tracer *nd_trace_object(nd_trace_scope_id which)
{
    // Building this table calls nd_trace_scope, which fills its own table first, so the areas
    // exist before a tracer is bound to them.
    static nd_tracer *const tracers[ND_TRACE_SCOPES] = {
        new nd_tracer(nd_trace_scope(ND_TRACE_CALLX)),
        new nd_tracer(nd_trace_scope(ND_TRACE_PROPCALL)),
        new nd_tracer(nd_trace_scope(ND_TRACE_BUFFER)),
    };
    return in_range(which) ? tracers[which] : nullptr;
}

nd_tracer_base *&nd_trace_slot(nd_trace_scope_id which)
{
    switch (which) {
    case ND_TRACE_CALLX: return nd_trace_callx;
    case ND_TRACE_PROPCALL: return nd_trace_propcall;
    default: return nd_trace_buffer;
    }
}

void nd_attach_tracers()
{
    static bool attached = false;
    if (attached)
        return;
    attached = true;
    for (int i = 0; i < ND_TRACE_SCOPES; i++) {
        nd_trace_scope_id which = (nd_trace_scope_id)i;
        nd_tracer *tracer = nd_trace_object(which);
        if (tracer && tracer->area() && qmoLogIsEnabled(tracer->area(), ERROR))
            nd_trace_slot(which) = tracer;
    }
}

int ndbuffer_instantiate(void *buffer)
{
    static ctEventLogger *const timing = ct_event_logger_new("ndbuffer_instantiate", nullptr);
    return timed(timing, [buffer] {
        // The cast is unchecked: buffer must point to an ndbuffer or be null.
        ndbuffer *b = static_cast<ndbuffer *>(buffer);
        return b && b->instantiate(nullptr);
    });
}

int ndbuffer_propagate(void *buffer, const char *name)
{
    static ctEventLogger *const timing = ct_event_logger_new("ndbuffer_propagate", nullptr);
    return timed(timing, [buffer, name] {
        ndbuffer *b = static_cast<ndbuffer *>(buffer);
        return b && b->propagate(name);
    });
}
