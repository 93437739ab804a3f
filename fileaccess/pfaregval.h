/*
** Registry values and the versioned file-type registration. Model files
** carry their version as a numeric last extension (box.prt.7); each version
** number met gets an extension key in the classes root that points at one
** file class, and the user's vendor key remembers how far registration has
** come ("vyreFileVers"). Every registry call goes through the toolkit's
** wrappers, so on this platform it reaches the platform's own store and
** nothing outside the process.
**
** The mark (highest registered version) is read once, lazily; one mutex
** makes its read-modify-write atomic while several threads run.
*/
#pragma once

#include "platform/platreg.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* 1 and *out when the value exists and is a REG_DWORD; else 0. */
VYR_EXPORT int reg_get_dword(HKEY root, const char *subkey, const char *name, DWORD *out);
/* Creates the key when needed; 1 on success. */
VYR_EXPORT int reg_set_dword(HKEY root, const char *subkey, const char *name, DWORD value);
/* A REG_SZ or REG_EXPAND_SZ value (not expanded) into buffer; any other
** type or a failure leaves it empty. 1 when the buffer is not empty. */
VYR_EXPORT int reg_get_string(HKEY root, const char *subkey, const char *name, int size, char *buffer);
/* Writes length bytes of text as REG_SZ; 1 on success. */
VYR_EXPORT int reg_set_string(HKEY root, const char *subkey, const char *name, int length, const char *text);

/* Registers the extensions up to version; the last version handled, 0 when
** nothing was to be done or "vyremsg"/"qvlicon" is missing. */
VYR_EXPORT int register_versioned_file_types(int version);
/* Writes the file class; key receives the class name and *key_length its
** length. 1 when all five values were written. */
VYR_EXPORT int register_file_class(void *ignored, const char *command, const char *icon, char *key, int *key_length);
/* 1 when the extension key of version exists or was written; 0 from 1000
** up or on failure. */
VYR_EXPORT int register_version_extension(int version, const char *class_name, int class_length);
VYR_EXPORT int registered_versions_get(void);
VYR_EXPORT int registered_versions_set(int version);

VYR_END_C

/* Forgets the mark, so the next registration reads it again (tests). */
void pfaRegisteredMarkForget();
