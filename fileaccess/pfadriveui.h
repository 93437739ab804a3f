/*
** Drive and network browsing entries: the browser methods of the two
** file-system location types. The standard file system offers the virtual
** folder "pfafs:drives" above its roots and a label, location text and
** image per folder; UNC offers the network folder "\\" and its host
** folders, unless the host application, the network switch or the user's
** policies ("NoNetHood", "NoEntireNetwork") forbid network browsing. The
** image names come from the host application.
**
** This platform has no drive letters, so "pfafs:drives" lists nothing
** and no root carries a drive label; the network folder is data only
** (nothing here reaches a host).
*/
#pragma once

#include "coretools/ctwcfun/vyrwconv.h"
#include "fileaccess/pfadrive.h"
#include "platform/vyrexport.h"

/* Image slots, in the order set_drive_ui_images takes them. */
enum {
    DRIVE_IMAGE_COMPUTER,
    DRIVE_IMAGE_NETWORK,
    DRIVE_IMAGE_REMOVABLE,
    DRIVE_IMAGE_FLOPPY35,
    DRIVE_IMAGE_FLOPPY,
    DRIVE_IMAGE_NET_DRIVE,
    DRIVE_IMAGE_OPTICAL,
    DRIVE_IMAGE_RAM_DISK,
    DRIVE_IMAGE_HARD_DISK,
    DRIVE_IMAGES
};
/* Messages of the labels. */
enum {
    DRIVE_MSG_REMOVABLE = 0xE4C026,
    DRIVE_MSG_REMOVABLE_UNKNOWN = 0xE4C027,
    DRIVE_MSG_REMOTE = 0xE4C028,
    DRIVE_MSG_NETWORK = 0xE4C029,
};

/* Non-zero allows network browsing for the location number. */
typedef int (*network_filter_fn)(int location);

VYR_BEGIN_C

/* Stores the nine image names (kept by pointer) and the filter on every
** call; the first call registers the methods: 1 then, 0 afterwards. */
VYR_EXPORT int set_drive_ui_images(const char *computer, const char *network, const char *removable,
                                   const char *floppy35, const char *floppy, const char *net_drive, const char *optical,
                                   const char *ram_disk, const char *hard_disk, network_filter_fn filter);
/* 1 when the methods were added to the registered location. */
VYR_EXPORT int register_drive_ui_methods(void);
VYR_EXPORT int register_unc_ui_methods(void);
VYR_EXPORT int network_browsing_allowed(int location);
/* The network switch: non-zero turns network browsing off; the previous. */
VYR_EXPORT int set_network_browsing_off(int off);
VYR_EXPORT int network_browsing_off(void);
/* The label of a drive (260 units). */
VYR_EXPORT void drive_label(wchar16 *out, const vyr_drive_record *drive);

VYR_END_C
