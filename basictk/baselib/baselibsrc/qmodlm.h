/*
** The dynamic-library manager's module functions: loading and unloading,
** symbols, the module holding an address and its file, the image path of a
** process, and a module's version from its DllGetVersion export (Linux
** modules carry no version resources).
**
** The module holding an address is found among the loaded objects
** (dl_iterate_phdr ranges); the executable's file is its /proc exe link.
** Results are QmoErrorT codes; system failures are the mapped last error.
*/
#pragma once

#include <cstddef>
#include <cstdint>

#include "basictk/rtlcore/qmoerr.h"
#include "basictk/rtlcore/stringsrc/qmostring.h"
#include "basictk/rtlcore/stringsrc/qmowstring.h"
#include "platform/vyrexport.h"
#include "platform/wintypes.h"

struct qmoDlmVersionT {
    int32_t major;
    int32_t minor;
    int32_t third; /* always 0 */
    int32_t build;
};

VYR_BEGIN_C
VYR_EXPORT QmoErrorT qmoDlmOpen(void **handle, const char *path);
VYR_EXPORT QmoErrorT qmoDlmOpenW(void **handle, const char16_t *path);
VYR_EXPORT QmoErrorT qmoDlmClose(void *handle);
VYR_EXPORT void *qmoDlmGetSymPtr(void *handle, const char *symbol);
/* The buffer forms start the buffer empty; a path that does not fit leaves
** it empty and answers E_BUFFER_OVERFLOW. Sizes count the buffer's units. */
VYR_EXPORT QmoErrorT qmoDlmGetImagePathByAddr(const void *address, char *buffer, size_t size);
VYR_EXPORT QmoErrorT qmoDlmGetImagePathByAddrW(const void *address, char16_t *buffer, size_t size);
VYR_EXPORT QmoErrorT qmoDlmGetProcessImagePath(HANDLE process, char *buffer, size_t size);
/* The current-process pseudo-handle is refused (E_INVALID_ARG); the
** current-process form below answers for it. */
VYR_EXPORT QmoErrorT qmoDlmGetProcessImagePathW(HANDLE process, char16_t *buffer, size_t size);
VYR_EXPORT QmoErrorT qmoDlmGetCurProcessImagePath(char *buffer, size_t size);
VYR_EXPORT QmoErrorT qmoDlmGetCurProcessImagePathW(char16_t *buffer, size_t size);
/* The DllGetVersion export's version; E_MODULE_NOT_FOUND when the module
** does not load or has none. */
VYR_EXPORT QmoErrorT qmoDlmGetImageVersionW(const char16_t *path, qmoDlmVersionT *version);
VYR_EXPORT QmoErrorT qmoDlmGetImageVersion(const char *path, qmoDlmVersionT *version);
VYR_END_C

/* The string forms: on failure the string is empty and the code returned. */
VYR_EXPORT QmoErrorT qmoDlmGetImagePathByAddr(const void *address, qmoString &path);
VYR_EXPORT QmoErrorT qmoDlmGetProcessImagePath(HANDLE process, qmoString &path);
VYR_EXPORT QmoErrorT qmoDlmGetProcessImagePathW(HANDLE process, qmoWString &path);
VYR_EXPORT QmoErrorT qmoDlmGetCurProcessImagePath(qmoString &path);
VYR_EXPORT QmoErrorT qmoDlmGetCurProcessImagePathW(qmoWString &path);
/* The file of the module that holds the toolkit: E_ERROR when it has no
** name, E_BUFFER_OVERFLOW at 1024 characters or more. */
VYR_EXPORT QmoErrorT qmoDlmGetToolkitPath(qmoString &path);
/* A version text: numbers separated by '.' or ','; the first is the major,
** the second the minor, the third the build (leading digits); fewer than
** three parts give E_PARSE_ERROR. */
VYR_EXPORT QmoErrorT qmoDlmParseVersionText(const char16_t *text, qmoDlmVersionT *version);
