/*
** Small per-user settings as string values under the vendor key
** "Software\QVL" of HKEY_CURRENT_USER: test data of the file layer's
** regression runs and the registered message-transport program.
**
** Before the probed forms rely on the registry, a probe makes sure the user
** can create, open and delete a volatile key there (the port map needs
** that). It runs again only for another access mask; while the store is
** unusable the probe prints why and every probed operation answers 0. The
** plain forms take HKEY_CURRENT_USER directly. All operations return 1 on
** success and 0 on failure, close every key they open, and go through the
** toolkit's registry wrappers.
**
** Values are written as REG_EXPAND_SZ with their NUL and read into buffers
** of VYR_REG_TEXT_SIZE bytes (vyrregstr.h).
*/
#pragma once

#include "platform/platreg.h"
#include "platform/vyrexport.h"

#define VYR_VENDOR_KEY "Software\\QVL"

VYR_BEGIN_C

/* The probed root: HKEY_CURRENT_USER once the probe has passed for mask,
** else null (after printing why). */
VYR_EXPORT HKEY vendor_registry_root(REGSAM mask);
/* HKEY_CURRENT_USER; the mask is ignored. */
VYR_EXPORT HKEY vendor_registry_root_plain(REGSAM mask);

/* destination gets the value, or "" on failure. */
VYR_EXPORT int vendor_reg_get(const char *subkey, const char *name, char *destination);
VYR_EXPORT int vendor_reg_get_plain(const char *subkey, const char *name, char *destination);
VYR_EXPORT int vendor_reg_set(const char *subkey, const char *name, const char *text);
VYR_EXPORT int vendor_reg_set_plain(const char *subkey, const char *name, const char *text);
/* Creates subkey, then one level per backslash-separated part of key_path
** (null or empty: none), and writes the value in the deepest key. */
VYR_EXPORT int vendor_reg_set_nested(const char *subkey, const char *key_path, const char *name, const char *text);
/* Reads from subkey, or subkey\second when second is given. */
VYR_EXPORT int vendor_reg_get_nested(const char *subkey, const char *second, const char *name, char *destination);
/* The subkey must have no subkeys. Both forms take the probed root. */
VYR_EXPORT int vendor_reg_delete_key(const char *subkey);
VYR_EXPORT int vendor_reg_delete_key_plain(const char *subkey);
VYR_EXPORT int vendor_reg_delete_value(const char *subkey, const char *name);
VYR_EXPORT int vendor_reg_delete_value_plain(const char *subkey, const char *name);

/* "FileName" of VYR_COMM_MSG_EXE\CommVersion<version>. */
VYR_EXPORT int comm_msg_exe_get(int version, char *destination);
/* Writes "FileName" of VYR_COMM_MSG_EXE\CommVersion2. */
VYR_EXPORT int comm_msg_exe_set(const char *program);
VYR_EXPORT int comm_msg_exe_delete(void);

VYR_END_C

/* Forgets the probe's answer, so the next probed call probes again (tests). */
void vendorRegistryForget();
