/*
** Drive information: the fixed drive record that the browser shows for a
** drive letter (kind, volume name, network host and share, removable
** medium), the list of visible drives less those the "NoDrives" policy
** hides, and the lists of image file types per use.
**
** This platform has no drive letters: no letter has a root directory, so a
** drive record is never filled and the list of visible drives stays empty.
** Drive letters are never asked of the platform. The per-drive read is
** still recorded and replayed through the OS-call sandbox, so recordings
** keep their shape. The record's layout is written to recordings: it is
** fixed here, 828 bytes.
*/
#pragma once

#include <cstdint>

#include "platform/vyrexport.h"

enum { DRIVE_TEXT_SIZE = 260, DRIVE_FS_SIZE = 32, DRIVE_RECORD_SIZE = 828 };
/* get_win32_drive_info: no root directory. */
enum { DRIVE_INFO_OK = 0, DRIVE_INFO_NO_ROOT = 4 };
/* The removable medium of unknown format. */
enum { MEDIA_TYPE_UNKNOWN_REMOVABLE = 11 };
/* image_types_for_use: a use number outside 0 to 4. */
enum { IMAGE_USE_UNKNOWN = 100 };

struct vyr_drive_record {
    char volume[DRIVE_TEXT_SIZE]; /* empty for removable drives */
    char host[DRIVE_TEXT_SIZE];   /* network drives: the connection's server */
    char share[DRIVE_TEXT_SIZE];  /* network drives: the rest of the connection */
    char file_system[DRIVE_FS_SIZE];
    char letter;
    char pad[3];
    int32_t drive_type; /* the Win32 drive type */
    int32_t media_type; /* removable drives: the medium, else 0 */
    int32_t media_size; /* removable drives: the diameter class */
};
static_assert(sizeof(vyr_drive_record) == DRIVE_RECORD_SIZE, "the drive record is written to recordings");

VYR_BEGIN_C

/* 0 and the record filled; 4 (record zeroed) when the letter (the low byte
** of the argument) has no root directory. with_volume also reads the volume
** information of removable and remote drives. */
VYR_EXPORT int get_win32_drive_info(int letter, vyr_drive_record *record, int with_volume);
/* Appends a record per visible drive to *drives (an xar of drive records,
** made when null); the number of records it then holds. */
VYR_EXPORT int list_visible_drives(vyr_drive_record **drives);
/* The medium of a removable drive; 0 when the drive is not removable. */
VYR_EXPORT int removable_media_type(int letter);
/* 5 for 5.25-inch media, 8 for 8-inch, -1 for unknown formats (11, 12 and
** numbers outside 1 to 22), else 3. */
VYR_EXPORT int media_size_class(int media_type);
/* 0 and a constant list of object-type ids for use 0 to 4; 100 with an
** empty list for another use. */
VYR_EXPORT int image_types_for_use(int use, const int **list, int *count);
VYR_EXPORT int image_type_fits_use(int use, int type);

VYR_END_C
