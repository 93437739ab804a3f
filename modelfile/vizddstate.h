/*
** Run-time state of the data-dictionary codec that outlives one walk: the
** four process-wide generations (a field number is good for one write
** generation, a defaults template for one read generation, a table's
** once-only set-up for one sum of all four), and, while the read-trace run
** mode is active, each handle's stack of the table names being read.
*/
#pragma once

#include "modelfile/vizfile.h"
#include "platform/vyrexport.h"

enum : int32_t {
    VIZ_GEN_WRITE = 0, /* top-level compact text writes, compact binary writes */
    VIZ_GEN_READ = 1,  /* top-level text reads, compact binary reads */
    VIZ_GEN_COPY = 2,  /* record copies */
    VIZ_GEN_DIFF = 3,  /* record comparisons */
    VIZ_GEN_KINDS = 4,
    VIZ_READ_TRACE_MODE = 636679,
    VIZ_READ_STACK_DEPTH = 128,
    VIZ_READ_NAME_LEN = 35,
};

VYR_BEGIN_C

/* Starts a new generation of that kind and gives it; -1 for an unknown kind. */
int viz_next_generation(int kind);
/* The current generation of that kind; -1 for an unknown kind. */
int viz_generation(int kind);
/* The sum of the four generations (wrapping). */
int viz_generation_sum(void);

/* Notes that a read of the named table begins. Kept only while the
** read-trace run mode is active: 1 when noted (the caller then pops when
** the read ends), else 0. Names are copied (at most VIZ_READ_NAME_LEN
** characters); reads nested deeper than VIZ_READ_STACK_DEPTH are counted
** but not named. */
int viz_read_stack_push(VIZ_FILE *file, const char *name);
/* Ends the innermost noted read. */
void viz_read_stack_pop(VIZ_FILE *file);
/* The number of reads noted and not ended; 0 for a bad handle. */
int viz_read_stack_depth(const VIZ_FILE *file);
/* The name of noted read index (0 the outermost), null past the named ones. */
const char *viz_read_stack_name(const VIZ_FILE *file, int index);
/* Releases the handle's stack and stops tracing the handle, so that the
** trace never prints a released one (the handle's release calls it). */
void viz_release_read_trace(VIZ_FILE *file);

VYR_END_C
