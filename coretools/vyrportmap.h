/*
** The RPC port map: servers of one machine register the port on which they
** serve a program number and version, clients look the port up. The map
** lives in volatile keys under the probed vendor root (vyrvendorreg.h):
**
**   Software\QVL\volatile_portmap   "rpc:<program>:<version>" = port (DWORD)
**   Software\QVL\pmap_mutex_list    "<program>" = port (DWORD)
**
** A named mutex "QVL_PORTMAP_MUTEX" makes a registration's check and
** writes atomic; a mutex named after the program number, created by the
** registering caller and held open, tells whether a registration still has
** a living owner. Here named mutexes and volatile keys belong to the
** process, so the map serves the RPC peers of one process. The keys keep
** the store's default access: they stay the process's own.
**
** Each operation has a twin taking the access mask; the plain forms pass
** KEY_ALL_ACCESS. The protocol arguments are not used.
*/
#pragma once

#include "platform/platreg.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* 1 when a new registration was written; 0 otherwise, also for every
** program and version registered before (whose registration is taken over
** when its owner is gone). */
VYR_EXPORT int pmap_register(int program, int version, int protocol, int port);
VYR_EXPORT int pmap_register_mask(int program, int version, int protocol, int port, REGSAM mask);
/* The registered port, 0 when none. */
VYR_EXPORT int pmap_lookup(int program, int version, int protocol);
VYR_EXPORT int pmap_lookup_mask(int program, int version, int protocol, REGSAM mask);
VYR_EXPORT int pmap_unset_mask(int program, int version, REGSAM mask);
/* Deletes the program's entry from the mutex list and closes its mutex:
** the result of closing it (non-zero), 0 when it does not exist, or the
** registry's error when the list key cannot be created. */
VYR_EXPORT int pmap_release_program(int program, int version);
VYR_EXPORT int pmap_release_program_mask(int program, int version, REGSAM mask);

VYR_END_C

/* Releases the program, then 1 when "rpc:<program>:<version>" was deleted.
** C++ linkage: the C runtime has an RPC function of this name, which the
** library must not replace. */
VYR_EXPORT int pmap_unset(int program, int version);
