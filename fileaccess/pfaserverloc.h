/*
** Server locations: where a file without a location of its own goes while a
** product-data-management workspace is configured ("PDM_WORKSPACE"): the
** workspace directory itself, or for a server workspace ("kvb://",
** "zqb://") the folder where the server keeps the model, the directory of a
** related file below the workspace, the server target
** ("PDM_SERVER_TARGET") or the fallback ("DM_FALLBACK_SERVER_LOCATION").
** Also the "file://" scheme taken off a URL.
*/
#pragma once

#include "coretools/ctwcfun/vyrwconv.h"
#include "fileaccess/pfafile.h"
#include "platform/vyrexport.h"

enum { SERVER_LOCATION_SIZE = 260, PFA_TYPE_FORMAT = 33 };

VYR_BEGIN_C

/* 1 and the location (ending in '/') in out (SERVER_LOCATION_SIZE units),
** or 0 and an empty out. The stored directory variables never change. */
VYR_EXPORT int resolve_server_location(wchar16 *out, pfa_file *file, pfa_file *model, const wchar16 *model_name,
                                       int type, int require_writable, int workspace_last);
/* 1 and the fallback when it lies below a server workspace and may be
** written; else 0 and an empty out. */
VYR_EXPORT int fallback_server_location(wchar16 *out);
/* 92 for an invalid record; otherwise the record gets the server location,
** or when it has a location or none is found, the default resolution
** (against the current directory). */
VYR_EXPORT int pfa_put_server_location(pfa_file *record);
VYR_EXPORT int set_fallback_server_location(const wchar16 *path);
VYR_EXPORT int set_fallback_server_location_marked(void *ignored, const wchar16 *path);
VYR_EXPORT int fallback_server_location_marked(void);
/* 1 when *url began with "file://" and was moved past the scheme: an empty
** host ("file:///p") and a drive ("file://c:/p") leave the path, a host
** keeps its two slashes ("//host/p"). 0 otherwise. */
VYR_EXPORT int strip_file_url(const wchar16 **url);

VYR_END_C
