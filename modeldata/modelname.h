/*
** Names by which a model header refers to other models: a plain name or an
** instance name "instance<generic>", either with an extension that gives
** the object type, and either possibly led by the model's former name and
** "!" after a rename ("old!new").
**
** Limits: a plain name is shorter than 66 characters; an instance part and
** its generic are each shorter than 32. Results marked "process-wide" sit
** in buffers the next call of the same function overwrites (one thread, as
** the rest of the metadata store).
*/
#pragma once

#include "coretools/ctwcfun/vyrwconv.h"
#include "platform/vyrexport.h"

struct P_object;

enum {
    MDL_PLAIN_NAME_MAX = 65, /* characters of a name without instance part */
    MDL_PART_NAME_MAX = 31,  /* characters of an instance part or its generic */
    MDL_NAME_BUF = 260,      /* units of every name buffer */
    /* repl_model_name_from_p_obj */
    MDL_REPL_BAD_ARG = 92,
    MDL_REPL_NONE = 327,
    MDL_REPL_BY_HOST = 125,
    MDL_REPL_FROM_DEP = 320,
    MDL_REPL_ONLY_DUMMY = 0x1, /* flag bit 1: only dependencies of kind -1 */
    MDL_REPL_NO_SUFFIX = 0x2,  /* flag bit 2: no "#" suffix after a generic part */
};

VYR_BEGIN_C

/* 1 when name is a valid model name: *first gets the instance part (or the
** plain name), *second the generic when there is an instance part (else
** null), *type the object type of the extension (-1 without one). Outputs
** are process-wide and optional; on 0 they are null and -1. */
int split_model_name(const wchar16 *name, const wchar16 **first, const wchar16 **second, int *type);
int is_valid_model_name(const wchar16 *name);
/* *current: the text after the first "!" (all of it without one); *former:
** the text before it, null without one. Process-wide; 0 for a null name or
** one that does not fit a name buffer (outputs null). */
int split_at_bang(const wchar16 *name, const wchar16 **current, const wchar16 **former);
/* Splits the current and the former name (split_model_name each); 1 when
** the current one is valid and a former one, if any, too. Missing parts
** are null, missing types -1. Process-wide outputs, all optional. */
int parse_dep_model_name(const wchar16 *name, const wchar16 **current_first, const wchar16 **former_first,
                         const wchar16 **current_second, const wchar16 **former_second, int *current_type,
                         int *former_type);
/* "former!instance<generic>" from the name fields of the three (each may be
** null or empty); no "!" part when the former name equals the combined one
** case-insensitively. Process-wide, or null when a name does not parse. */
const wchar16 *make_dep_model_name(const wchar16 *model_name, const wchar16 *former_name, const wchar16 *generic_name);
/* The object type of the name's extension; 0 when the name does not parse. */
int dependency_name_object_type(const wchar16 *name);
/* target (MDL_NAME_BUF units) is emptied, then gets the name field of
** source; 1 when source is not empty and parsed. */
int name_field_of_file_name(const wchar16 *source, wchar16 *target);
/* Maps name (in and out, MDL_NAME_BUF units) to the model's current name
** through the host hook "VyrGetNewSourceObjectName" or the object's
** "old!new" dependencies of model type type. 92, 327, 125 or 320. */
int repl_model_name_from_p_obj(wchar16 *name, int type, P_object *p_obj, int flags);
/* For model type 2 and a name holding "_DTM": the text before the first
** "_DTM" is mapped as a model of type 1 and "_DTM" appended again (what
** followed it is dropped). 1 when the name was mapped. */
int repl_dtm_model_name(wchar16 *name, int type, P_object *p_obj, int flags);
/* value, or the default object type 2 (parts) for 0. */
int type_or_default(int value);

VYR_END_C

VYR_BEGIN_C

/* revnum_std of the P_object of the named model in the session list of its
** type; -1 when the type has no list, the name is not there, or the item
** has no model record or P_object. */
int pmeta_revnum_by_name(const wchar16 *name, int type);

VYR_END_C
