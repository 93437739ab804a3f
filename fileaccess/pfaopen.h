/*
** Opening records: a stream opener with a C mode string, a descriptor
** opener with open flags, and a directory opener that may borrow a cached
** listing; pfa_close (pfaclose.h) closes all three. "ctpfa" listeners may
** refuse an open or hand over a substitute record (events 4 to 7). Open
** records of remote locations are counted.
*/
#pragma once

#include <cstdio>

#include "fileaccess/pfafile.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* 11 invalid, a directory or a null mode; 3 a foreign host, an open record,
** an instance name, or choice 2 without 'w'; else the resolution's, a
** listener's or the location's status. */
VYR_EXPORT int pfa_fopen(pfa_file *record, int choice, const char *mode);
/* flags are PFA_O_ values (pfasyscall.h). */
VYR_EXPORT int pfa_open(pfa_file *record, int choice, int flags, int permission);
/* out is handed to the location; flags too. */
VYR_EXPORT int pfa_open_dir_subset(pfa_file *record, const char *pattern, void *out, int flags);
VYR_EXPORT int pfa_dir_open(pfa_file *record);
VYR_EXPORT int pfa_dir_rewind(pfa_file *record);
VYR_EXPORT int pfa_set_unbuffered(pfa_file *record);
/* The address of a fresh binary stream's handle; null for an invalid or
** open record. */
VYR_EXPORT void **pfa_attach_open_stream(pfa_file *record);
VYR_EXPORT int pfa_attach_file_stream(pfa_file *record, FILE *file);
VYR_EXPORT pfa_file *pfa_from_file_stream(FILE *file);
/* Releases a record made by pfa_from_file_stream; the runtime stream stays
** open. */
VYR_EXPORT int pfa_discouraged_rel_from_file(pfa_file **record);
VYR_EXPORT int pfa_binary_open_flags(int flags);
/* "rb", "wb", ... for the six plain modes; other texts unchanged. */
VYR_EXPORT const char *pfa_binary_mode(const char *mode);
VYR_EXPORT void pfa_update_remote_count(pfa_file *record, int opening);
VYR_EXPORT int pfa_remote_open_count(void);

VYR_END_C

/* A zeroed stream record, and its release. */
pfa_stream *pfaStreamNew(int binary);
void pfaStreamRelease(pfa_file *record);
