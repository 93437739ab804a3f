/*
** The loaded model a target name designates. Target names come from model
** files and ND documents, so they are data: they are split literally (no
** "$" or "~" expansion), and only models already in the session (its name
** lists or the ghost list of models loaded for reference) are found; a
** look-up never opens a file.
**
** A target is a model's name and extension joined by a dot, or an instance
** name with its generic's name between "<" and ">" and the extension; a
** file name may add a directory and a version. An instance is looked up by
** its own name first, then by instance<generic>; a plain name by itself.
**
** The instance and version outputs hold ND_LOCATE_NAME_SIZE units: a name
** part that does not fit finds nothing rather than being cut, so a caller
** never works on a model other than the one named.
*/
#pragma once

#include "coretools/ctwcfun/vyrwconv.h"

/* 80 characters and the terminator. */
enum { ND_LOCATE_NAME_SIZE = 81 };

/* The model, or null for a null, unparsable or too long name, an unknown
** extension or a model not loaded. instance (narrow) and version (wide) may
** be null; when given they receive the instance part and the version text,
** empty when the name has none, and are emptied on failure. */
void *nd_locate_model(const char *target, char *instance, wchar16 *version);

/* The loaded model of a target name; the instance part into instance. */
void *nd_find_loaded_model(char *instance, const char *target);

/* The loaded model of a file name; its version text into version. */
void *findSessionModelByFileName(const char *file_name, wchar16 *version);
