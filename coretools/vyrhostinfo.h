/*
** Describing the host: its name and addresses (with a cache of 30 name
** resolutions), the display host, the user name and the system
** description, and a few small members the runners' callers use.
**
** The caches (host names, last match, user name, system description) are
** filled on first use without locks; the library uses them from one thread.
** Run mode 3985241 traces every host-name look-up.
*/
#pragma once

#include <netdb.h>

#include "coretools/ctwcfun/vyrwconv.h"
#include "platform/vyrexport.h"

enum { VYR_HOST_CACHE_SIZE = 30, VYR_HOST_TRACE_MODE = 3985241, VYR_DESCRIPTION_FIELD = 260 };

/* Five texts: operating-system family, version (major.minor), build, a field
** left empty and the processor. */
struct vyr_system_description {
    char os_name[VYR_DESCRIPTION_FIELD];
    char version[VYR_DESCRIPTION_FIELD];
    char build[VYR_DESCRIPTION_FIELD];
    char reserved[VYR_DESCRIPTION_FIELD];
    char processor[VYR_DESCRIPTION_FIELD];
};

VYR_BEGIN_C

/* The cached resolution of the name (lower-cased; looked up by its first
** label), or null when it does not resolve. The chain stays owned by the
** cache and is released when its entry is reused. */
VYR_EXPORT struct addrinfo *vyr_gethostbyname(const char *name);
/* 4 and the IPv4 address bytes, or 16 and the IPv6 ones, into out (32
** bytes); 0 when the name does not resolve. */
VYR_EXPORT int vyr_get_host_address(const char *host, unsigned char *out);
VYR_EXPORT int vyr_get_local_address(unsigned char *out);
/* This computer's numeric address text into out (1025 bytes); 1, or 0 with
** out empty. */
VYR_EXPORT int vyr_get_local_address_text(char *out);
/* out (128 bytes) zeroed, then the platform's socket address: family
** AF_INET with the 4 bytes at byte 4, or AF_INET6 with the 16 bytes at byte
** 8. 1, or 0 (out zeroed) for another length. */
VYR_EXPORT int vyr_make_sockaddr(const unsigned char *address, int length, unsigned char *out);
/* The host part of "DISPLAY" (before ':', at most 255 characters) unless it
** is empty or "unix"; else this computer's name. */
VYR_EXPORT const char *vyr_get_display_host(void);
/* This computer's name, at most max - 1 (max at most 64) characters; 1, or
** 0 and an empty string. */
VYR_EXPORT int vyr_get_host_name_w(wchar16 *out, int max);
/* The computer name, fetched once. */
VYR_EXPORT const wchar16 *vyr_host_name_cached(void);
/* The login name of the effective user; 1, or 0 and an empty string. */
VYR_EXPORT int vyr_get_login_name(char *out, int size);
/* The login name, else "USER", "user" or "USERNAME", else "nobody"; cached. */
VYR_EXPORT const wchar16 *vyr_get_user_name(void);
/* An upper-case copy of the user name (valid until the next call). */
VYR_EXPORT const wchar16 *vyr_get_user_name_upper(void);
/* Saves the current user name, replaces it when name is given; returns the
** saved copy (valid until the next call). */
VYR_EXPORT const wchar16 *vyr_set_user_name(const wchar16 *name);
/* Filled on first use. */
VYR_EXPORT const struct vyr_system_description *vyr_get_system_description(void);
/* qmo_putenv of "NAME=value". */
VYR_EXPORT int ct_putenv(const char *text);

/* The small members: constant answers, a cleared pair, the empty string, a
** switch and the not-a-number test. */
VYR_EXPORT int vyr_return_one(void);
VYR_EXPORT int vyr_return_minus_one(void);
VYR_EXPORT void vyr_clear_two(int *first, int *second);
VYR_EXPORT const char *vyr_empty_string(void);
VYR_EXPORT void vyr_host_switch_on(void);
VYR_EXPORT int vyr_host_switch_get(void);
VYR_EXPORT int vyr_is_nan(double value);

VYR_END_C
