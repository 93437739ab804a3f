/*
** One string value of the registry, read or written whole, and the
** registration of a file type with its content type, open command and icon
** under HKEY_CLASSES_ROOT. Every call goes through the toolkit's registry
** wrappers, so on this platform it reaches the platform's own store.
**
** Texts are read into buffers of VYR_REG_TEXT_SIZE bytes: a longer value is
** a failure, never a cut one.
*/
#pragma once

#include "platform/platreg.h"
#include "platform/vyrexport.h"

enum { VYR_REG_TEXT_SIZE = 1024 };

/* vyr_register_mime_type's answers besides 0. */
enum { VYR_MIME_BAD_COUNT = 100, VYR_MIME_REG_ERROR = 355 };

VYR_BEGIN_C

/* 1 when the value was read into destination (VYR_REG_TEXT_SIZE bytes);
** else 0, with destination empty when the key opened and untouched when it
** did not. */
VYR_EXPORT int vyr_reg_get_string(HKEY root, const char *subkey, const char *name, char *destination);
/* Creates the subkey when missing and stores text as REG_SZ with its NUL;
** 1 on success. */
VYR_EXPORT int vyr_reg_set_string(HKEY root, const char *subkey, const char *name, const char *text);
/* 0 done (a count of 0 does nothing), VYR_MIME_BAD_COUNT for a negative
** count or a missing argument, VYR_MIME_REG_ERROR when a write failed. Each
** key is written only when it does not exist yet. */
VYR_EXPORT int vyr_register_mime_type(const char *content_type, const char *program, const char *description,
                                      const char *program_id, const char *icon, const char *const *extensions,
                                      int count);

VYR_END_C

/* A string value (REG_SZ or REG_EXPAND_SZ) of an open key into text
** (VYR_REG_TEXT_SIZE bytes), terminated. ERROR_SUCCESS, or the failure with
** text empty: ERROR_MORE_DATA for a value too long, ERROR_INVALID_DATA for
** one of another type. */
LSTATUS vyrRegReadText(HKEY key, const char *name, char *text);
