/*
** The dump of a database-operation descriptor into an event of the event
** loggers: one line of the common fields, then one of the action's block
** for a retrieve, a save or a copy.
*/
#pragma once

#include "coretools/vyreventlog.h"
#include "modeldata/dbmsop.h"

/* Receives each finished line of a dump. */
typedef void (*dbmsop_dump_line_fn)(const char *line, void *data);

/* The dump's lines, in order, to fn; nothing for a null descriptor. */
void dbmsop_info_dump_lines(const DbmsOp_Info *info, dbmsop_dump_line_fn fn, void *data);

VYR_BEGIN_C

/* Nothing when either is null. */
void ct_dbmsop_info_dump(ctEvent *event, const DbmsOp_Info *info);

VYR_END_C
