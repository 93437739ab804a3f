/*
** Directory-cache validation on the file system. A listing may be cached
** only on a drive whose file system qualifies for the caching mode, and a
** cached one stays valid while a change notification stays quiet (mode 1)
** or the directory's last-write time is unchanged (mode 2). In mode 2 a
** directory changed within the timestamp's resolution is not trusted;
** network directories are judged on the server's clock, whose offset is
** asked once per server.
**
** There are no drive letters on this platform: no letter names a drive, so
** there is no drive record and no drive is remote. A rooted path has no
** drive; in mode 1 it is eligible wherever the platform can watch its
** directory (local file systems: a change made by another machine on a
** network file system would go unseen), so mode 1 caches listings and
** proves them by change notification. In mode 2 no directory is eligible,
** and the cache keeps only trusted directories and those cached under its
** trust-all switch. The timestamp rules still answer for explicit times,
** and the server offsets are asked of this machine's clock alone.
**
** One mutex guards the server clock table; it is taken only while several
** threads run. The caching mode is not locked.
*/
#pragma once

#include <cstdint>

#include "platform/plathandle.h"
#include "platform/vyrexport.h"

/* System file time of 1970-01-01 (100-nanosecond units since 1601). */
constexpr int64_t NT_CACHE_EPOCH_1970 = 116444736000000000LL;
/* Windows of trust, in 100-nanosecond units. */
constexpr int64_t NT_CACHE_LOCAL_WINDOW = 20000000LL;
constexpr int64_t NT_CACHE_REMOTE_WINDOW = 300000000LL;
/* Mode 1 watches file and directory names, attributes, size, last-write
** time and security. */
constexpr uint32_t NT_CACHE_WATCH_FILTER = 0x11F;

VYR_BEGIN_C

/* The drive record of a letter; null here. */
VYR_EXPORT void *nt_cache_drive(int letter);
/* 1 for a network drive; 0 here. */
VYR_EXPORT int nt_cache_drive_is_remote(int letter);
VYR_EXPORT int nt_cache_drive_is_samba(int letter);
VYR_EXPORT int nt_cache_drive_eligible(int letter);

/* 0 off, 1 change notifications, 2 timestamps (the start value). */
VYR_EXPORT int set_nt_directory_caching(int mode);
VYR_EXPORT int get_nt_directory_caching(void);

/* Eligibility of a directory at opening; starts the watch (mode 1) or
** stores the last-write time (mode 2). */
VYR_EXPORT int nt_cache_dir_eligible(const char *path, int32_t *eligible, HANDLE *watch, int64_t *write_time);
/* 1 while the cached listing of the directory is still valid. */
VYR_EXPORT int nt_cache_dir_still_valid(const char *path, int eligible, HANDLE *watch, int64_t write_time);
VYR_EXPORT int nt_directory_cache_invalidate(HANDLE *watch);
/* 1 and *offset (server minus local time) when the server's time is known. */
VYR_EXPORT int nt_cache_server_offset(const char *server, int64_t *offset);
/* 1 when write_time is too recent to trust or no server time can be had. */
VYR_EXPORT int nt_cache_too_recent(const char *path, int64_t write_time);

VYR_END_C

/* The directory's last-write time as a system file time; false when it
** cannot be read. */
bool ntCacheDirWriteTime(const char *path, int64_t *out);
/* The eligibility of the drive a directory path lies on, for the current
** mode: a letter's drive flag; a rooted path, 1 in mode 1. */
int ntCachePathEligible(const char *path);
