/*
** Drive information (see pfadrive.h). The reader is chosen once per
** process: the sandbox-aware one while the OS-call sandbox runs, else the
** direct one.
*/
#include "fileaccess/pfadrive.h"

#include <cstring>

#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "basictk/rtlcore/xar.h"
#include "basictk/sandbox/qmosandbox.h"
#include "fileaccess/pfaregval.h"

namespace {

// Reads drive records through a reader fixed on the first call, lists the drives that exist and
// are not hidden by policy, and answers questions about media and image types from small tables.
// Under the sandbox a read may be played back from a stored event or recorded as one. The direct
// reader finds no root for any letter, so the drive list can gain entries only from playback.
const char POLICY_KEY[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer";
const char EVENT[] = "get_win32_drive_info";

/* No letter has a root directory on this platform, and none is asked of
** it: the record stays zeroed. */
int directReader(int letter, vyr_drive_record *record, int /*with_volume*/)
{
    memset(record, 0, sizeof *record);
    (void)letter;
    return DRIVE_INFO_NO_ROOT;
}

int sandboxReader(int letter, vyr_drive_record *record, int with_volume)
{
    qmoSbController *sb = qmoSbGetController();
    if (!sb)
        return directReader(letter, record, with_volume);
    unsigned mode = qmoSbGetMode();
    // The bypass stays on through the read and the event write, and goes off at the single exit
    // below; an early return in between would leave it on.
    qmoSbEnableBypass(1);
    int result;
    if (mode & QMO_SB_MODE_PLAYBACK) {
        // Zeroed first, so the record has defined contents whatever the event read leaves
        // unwritten.
        memset(record, 0, sizeof *record);
        result = qmoSbReadIIDEvent(sb, EVENT, letter, record, (int)sizeof *record);
    } else {
        result = directReader(letter, record, with_volume);
    }
    if (mode & QMO_SB_MODE_RECORD)
        qmoSbWriteIIDEvent(sb, EVENT, letter, record, (int)sizeof *record, result);
    qmoSbEnableBypass(0);
    return result;
}

typedef int (*drive_reader_fn)(int, vyr_drive_record *, int);

/* Use 0's list; uses 1 to 3 take its first 13, 2 and 3 without TX1. */
const int USE0[] = {587, 588, 589, 590, 563, 591, 592, 593, 566, 594, 567, 583, 564, 580, 644};
// The first 13 entries of USE0 without 588, which leaves 12. The counts in image_types_for_use are
// written by hand and must change along with these tables.
const int USE2[] = {587, 589, 590, 563, 591, 592, 593, 566, 594, 567, 583, 564};
const int USE4[] = {563, 566, 644};

} // namespace

extern "C" {

int get_win32_drive_info(int letter, vyr_drive_record *record, int with_volume)
try {
    if (!record)
        return DRIVE_INFO_NO_ROOT;
    // Chosen once, on the first call with a record; a sandbox started later does not change the
    // choice, though sandboxReader asks for the mode on every read.
    static const drive_reader_fn reader = qmoSbGetMode() != 0 ? sandboxReader : directReader;
    return reader(letter & 0xFF, record, with_volume);
}
QMO_C_CATCH(qmoNullConv)

int list_visible_drives(vyr_drive_record **drives)
try {
    if (!drives)
        return 0;
    // A caller's existing array is kept and appended to, so the count returned includes the
    // entries it already held.
    if (!*drives)
        *drives = (vyr_drive_record *)xar_alloc(0, (int)sizeof(vyr_drive_record), 4);
    if (!*drives)
        return 0;
    DWORD exist = win32GetLogicalDrives();
    // Stays 0, hiding nothing, when the policy value is absent.
    DWORD hidden = 0;
    reg_get_dword(HKEY_CURRENT_USER, POLICY_KEY, "NoDrives", &hidden);
    for (int i = 0; i < 26; ++i) {
        // Bit 0 is drive A in both masks, so a hidden value of 4 leaves out C.
        if (!(exist & (1u << i)) || (hidden & (1u << i)))
            continue;
        vyr_drive_record record;
        if (get_win32_drive_info('A' + i, &record, 0) == DRIVE_INFO_OK)
            xar_append(drives, 1, &record);
    }
    return xar_count(drives);
}
QMO_C_CATCH(qmoNullConv)

int removable_media_type(int letter)
try {
    /* Only a removable drive has a medium, and there are no drives here. */
    (void)letter;
    return 0;
}
QMO_C_CATCH(qmoNullConv)

int media_size_class(int media_type)
try {
    switch (media_type) {
    case 1:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 15:
    case 16:
    case 19: return 5;
    case 22: return 8;
    case 11:
    case 12: return -1;
    // Types 1 to 22 without a case of their own give 3, as 2 does; 0 and 23 give -1.
    default: return media_type >= 1 && media_type <= 22 ? 3 : -1;
    }
}
QMO_C_CATCH(qmoNullConv)

int image_types_for_use(int use, const int **list, int *count)
try {
    const int *ids = nullptr;
    int n = 0;
    switch (use) {
    case 0:
        ids = USE0;
        n = 15;
        break;
    case 1:
        ids = USE0;
        n = 13;
        break;
    case 2:
    case 3:
        ids = USE2;
        n = 12;
        break;
    case 4:
        ids = USE4;
        n = 3;
        break;
    default: break;
    }
    // Either output may be null. The list is static storage that callers must not free.
    if (list)
        *list = ids;
    if (count)
        *count = n;
    return ids ? 0 : IMAGE_USE_UNKNOWN;
}
QMO_C_CATCH(qmoNullConv)

int image_type_fits_use(int use, int type)
try {
    const int *ids = nullptr;
    int n = 0;
    // An unknown use leaves a null list with count 0, so the loop does not run and the answer is
    // 0.
    image_types_for_use(use, &ids, &n);
    for (int i = 0; i < n; ++i)
        if (ids[i] == type)
            return 1;
    return 0;
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"
