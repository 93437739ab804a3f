/*
** Drive and network browsing entries (see pfadriveui.h).
*/
#include "fileaccess/pfadriveui.h"

#include <cctype>
#include <cstring>
#include <string>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "fileaccess/msgformat.h"
#include "fileaccess/pfacurdir.h"
#include "fileaccess/pfadirpath.h"
#include "fileaccess/pfainternal.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaregval.h"
#include "fileaccess/pfauimgr.h"
#include "platform/platvol.h"

namespace {

// No sizes are passed in: a caller's location, label and full-name buffers must hold TEXT units,
// and its image-name buffer ICON chars.
enum { TEXT = 260, ICON = 32 };
// Where the info methods below decide on NOT_ANSWERED themselves, they have not yet written to an
// output buffer.
enum { ANSWERED = 0, NOT_ANSWERED = 1 };

const char DRIVES[] = "pfafs:drives";
const char UNC_ROOT[] = "\\\\";
const char DIR_IMAGE[] = "UI dir closed image";
const char EXPLORER[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer";
const char NETWORK[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Network";

// Pointers to the host application's strings, not copies, so the strings must outlive the browser
// methods that read them.
const char *images[DRIVE_IMAGES] = {};
network_filter_fn networkFilter = nullptr;
int networkOff = 0;
bool registered = false;

// A slot that was not given, or given as null, reads as an empty name, so putText gets a real
// string to copy.
const char *image(int slot) { return images[slot] ? images[slot] : ""; }

// A null out means the caller does not want the value. strncpy pads with zeros, so all size bytes
// are written: "pfafs:drives" puts 12 characters and 248 zeros into a 260-byte buffer.
void putText(char *out, const char *text, int size)
{
    if (!out)
        return;
    strncpy(out, text, (size_t)size - 1);
    out[size - 1] = '\0';
}

void putWide(wchar16 *out, const std::u16string &text)
{
    if (!out)
        return;
    // Cuts the text at 259 units to leave room for the terminator; unlike putText, the units after
    // it keep their old content.
    size_t n = std::min(text.size(), (size_t)TEXT - 1);
    memcpy(out, text.data(), n * sizeof(wchar16));
    out[n] = 0;
}

std::u16string wideOf(const char *text)
{
    VyrWideArg arg(text);
    return arg.Text() ? std::u16string(arg.Text()) : std::u16string();
}

// The length goes along because the fields of a record lie end to end in one buffer, with a
// terminator after the last one alone.
std::string field(pfa_file *f, int i) { return std::string(pfaFieldText(f, i), (size_t)pfaFieldLen(f, i)); }

/* A new directory record named text on the location type; null on failure. */
pfa_file *folderRecord(const char *text, int type)
{
    pfa_file *r = nullptr;
    if (pfa_alloc_vyr_file(&r) != 0)
        return nullptr;
    if (pfa_put_location_string(r, text, type) != 0) {
        pfa_free_vyr_file(&r);
        return nullptr;
    }
    // A fresh record has an undetermined type; without this, pfa_is_dir would be false and the
    // info methods would refuse the folder.
    r->type = PFA_TYPE_DIR;
    return r;
}

void append(pfa_file ***list, pfa_file *record)
{
    // A null record, as folderRecord gives on failure, is skipped here, so callers can pass its
    // result on unchecked.
    if (!list || !record)
        return;
    if (!*list)
        *list = (pfa_file **)xar_alloc(0, sizeof(pfa_file *), 4);
    // The list holds the record from here on; if no list could be made, the record is freed
    // instead.
    if (*list)
        xar_append(list, 1, &record);
    else
        pfa_free_vyr_file(&record);
}

// The unknown format is tested first because its size class is -1 and would otherwise pick the
// plain floppy image, as the classes 5 and 8 do. A drive type without a case, such as the 0 of a
// zeroed record, gets the hard-disk image.
int driveImage(const vyr_drive_record &d)
{
    switch (d.drive_type) {
    case DRIVE_REMOVABLE:
        return d.media_type == MEDIA_TYPE_UNKNOWN_REMOVABLE ? DRIVE_IMAGE_REMOVABLE
               : d.media_size == 3                          ? DRIVE_IMAGE_FLOPPY35
                                                            : DRIVE_IMAGE_FLOPPY;
    case DRIVE_REMOTE: return DRIVE_IMAGE_NET_DRIVE;
    case DRIVE_CDROM: return DRIVE_IMAGE_OPTICAL;
    case DRIVE_RAMDISK: return DRIVE_IMAGE_RAM_DISK;
    default: return DRIVE_IMAGE_HARD_DISK;
    }
}

int fsTopLevelFolders(void *list, void *) noexcept
{
    append((pfa_file ***)list, folderRecord(DRIVES, PfaStdFilesystem));
    return 0;
}

int fsTopParentName(pfa_file *, void *out) noexcept
{
    putText((char *)out, DRIVES, TEXT);
    return 0;
}

// Sorts the folder by its location fields. With a path under two characters, the device decides:
// "/" is the computer, another single character is a drive letter, and an empty device with an
// empty path stands for the current directory. A longer path is answered just when it lies near
// the first current directory.
int fsUiInfo(pfa_file *f, pfa_file *dir, void *location, void *label, void *icon, void *full) noexcept
{
    if (!pfa_is_dir(f))
        return NOT_ANSWERED;
    std::string path = field(f, PFA_FIELD_LOC3), device = field(f, PFA_FIELD_LOC2);
    if (path.size() < 2) {
        if (device.size() > 1)
            return NOT_ANSWERED;
        if (device == "/") {
            char name[TEXT] = "";
            DWORD size = sizeof name;
            // On failure the name is emptied, so the label becomes empty text instead of whatever
            // the call left behind.
            if (!win32GetComputerNameA(name, &size))
                name[0] = '\0';
            // The cast keeps bytes above 127 in the range that tolower is defined for.
            for (char *p = name; *p; ++p)
                *p = (char)tolower((unsigned char)*p);
            putText((char *)icon, image(DRIVE_IMAGE_COMPUTER), ICON);
            putText((char *)location, DRIVES, TEXT);
            putWide((wchar16 *)label, wideOf(name));
            return ANSWERED;
        }
        if (device.size() == 1) {
            vyr_drive_record drive;
            int letter = toupper((unsigned char)device[0]);
            get_win32_drive_info(letter, &drive, 0);
            // Set after the read, because a letter without a root directory leaves the whole
            // record zeroed. For device "c" that gives the location "c:", the label " (C:)" with
            // an empty volume name, and the hard-disk image.
            drive.letter = (char)letter;
            char loc[4] = {(char)tolower(letter), ':', 0, 0};
            putText((char *)location, loc, TEXT);
            wchar16 text[TEXT];
            drive_label(text, &drive);
            putWide((wchar16 *)label, text);
            putText((char *)icon, image(driveImage(drive)), ICON);
            return ANSWERED;
        }
        if (path.size() == 1)
            return NOT_ANSWERED;
        // The question is passed on to the current directory's own record. The test against f
        // stops endless recursion when that record has empty location fields too.
        pfa_file *cur = pfa_get_cur_dir();
        return cur && cur != f
                   ? pfa_get_ui_info(cur, cur, (char *)location, (wchar16 *)label, (char *)icon, (wchar16 *)full)
                   : NOT_ANSWERED;
    }
    if (dir != f)
        return NOT_ANSWERED;
    char relative[TEXT] = "";
    /* The first current directory is kept when the current one is first read. */
    pfa_file *origin = pfa_get_orig_cur_dir();
    if (!origin && pfa_get_cur_dir())
        origin = pfa_get_orig_cur_dir();
    // Accepts a folder whose relative path starts with a dot and climbs less than two levels to
    // reach it: "../lib" is answered, "../../lib" is not.
    if (!origin || pfa_generate_relative_path(origin, f, relative) != 0 || relative[0] != '.' ||
        strncmp(relative, "../../", 6) == 0)
        return NOT_ANSWERED;
    char text[TEXT] = "";
    putText((char *)location, relative, TEXT);
    if (pfa_get_full_name(f, text) == 0)
        putWide((wchar16 *)full, wideOf(text));
    // The buffer still holds the full name and the next call's result is not checked; if that call
    // writes nothing, the label is empty and not the full path.
    text[0] = '\0';
    pfa_get_file_name_mixed_case(f, PFA_SEL_NAME | PFA_SEL_EXT, text, 0);
    putWide((wchar16 *)label, wideOf(text));
    putText((char *)icon, DIR_IMAGE, ICON);
    return ANSWERED;
}

int uncTopLevelFolders(void *list, void *argument) noexcept
{
    // The location number travels inside the pointer argument itself, so it is cast back and not
    // dereferenced.
    if (network_browsing_allowed((int)(intptr_t)argument))
        append((pfa_file ***)list, folderRecord(UNC_ROOT, PfaUNC));
    return 0;
}

int uncTopParentName(pfa_file *, void *out) noexcept
{
    putText((char *)out, UNC_ROOT, TEXT);
    return 0;
}

int uncShortcuts(void *argument, void *records, void *names, void *paths, void *) noexcept
{
    if (!network_browsing_allowed((int)(intptr_t)argument))
        return 0;
    // The shortcut has no record, but a null entry is still appended so that the three lists stay
    // in step, index by index.
    pfa_file *none = nullptr;
    auto **r = (pfa_file ***)records;
    if (r && (*r || (*r = (pfa_file **)xar_alloc(0, sizeof(pfa_file *), 4))))
        xar_append(r, 1, &none);
    for (auto [var, text] : {std::pair{(char ***)names, "network"}, std::pair{(char ***)paths, UNC_ROOT}}) {
        if (!var)
            continue;
        // Each entry is its own getmem block that passes to the list; if the list cannot be made,
        // the block is released below.
        char *copy = (char *)getmem(strlen(text) + 1);
        if (!copy)
            continue;
        strcpy(copy, text);
        if (*var || (*var = (char **)xar_alloc(0, sizeof(char *), 4)))
            xar_append(var, 1, &copy);
        else
            rlsmem(copy);
    }
    return 0;
}

int uncUiInfo(pfa_file *f, pfa_file *, void *location, void *label, void *icon, void *) noexcept
{
    if (!pfa_is_dir(f))
        return NOT_ANSWERED;
    // The network folder's own text is two characters long, so a first field under three
    // characters means that folder and not a host.
    if (pfaFieldLen(f, PFA_FIELD_LOC1) < 3) {
        putText((char *)location, UNC_ROOT, TEXT);
        wchar16 text[TEXT];
        // Falls back to the fixed word when the message cannot be formatted; the local buffer is
        // read just after a success.
        putWide((wchar16 *)label, msg_format_id(text, TEXT, DRIVE_MSG_NETWORK) ? std::u16string(text) : u"network");
        putText((char *)icon, image(DRIVE_IMAGE_NETWORK), ICON);
        return ANSWERED;
    }
    if (pfaFieldLen(f, PFA_FIELD_LOC2) > 1)
        return NOT_ANSWERED;
    char text[TEXT] = "";
    pfa_get_full_name(f, text);
    for (char *p = text; *p; ++p)
        *p = (char)tolower((unsigned char)*p);
    putText((char *)location, text, TEXT);
    char base[TEXT] = "";
    pfa_get_base_name(f, base);
    putWide((wchar16 *)label, wideOf(base));
    putText((char *)icon, image(DRIVE_IMAGE_COMPUTER), ICON);
    return ANSWERED;
}

} // namespace

extern "C" {

int register_drive_ui_methods(void)
try {
    // The checks come first, so a result of 0 means that no method was added. The registrations
    // stay between the append call and the closing set-up call.
    if (!pfa_loc_is_registered(PfaStdFilesystem) || !pfa_loc_register_append(PfaStdFilesystem))
        return 0;
    // The PLM_CALL code must match the function's parameters, F for a record and P for a pointer:
    // fsUiInfo takes two records and four pointers, hence FFPPPP.
    pfa_loc_method_register(PfaStdFilesystem, PFAM_PfaTopLevelFolders, PLM_CALL_PP, fsTopLevelFolders);
    pfa_loc_method_register(PfaStdFilesystem, PFAM_PfaGetUIInfo, PLM_CALL_FFPPPP, fsUiInfo);
    pfa_loc_method_register(PfaStdFilesystem, PFAM_PfaTopParentName, PLM_CALL_FP, fsTopParentName);
    pfa_loc_register_setup(0);
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int register_unc_ui_methods(void)
try {
    if (!pfa_loc_is_registered(PfaUNC) || !pfa_loc_register_append(PfaUNC))
        return 0;
    pfa_loc_method_register(PfaUNC, PFAM_PfaTopLevelFolders, PLM_CALL_PP, uncTopLevelFolders);
    pfa_loc_method_register(PfaUNC, PFAM_PfaGetUIInfo, PLM_CALL_FFPPPP, uncUiInfo);
    pfa_loc_method_register(PfaUNC, PFAM_PfaTopParentName, PLM_CALL_FP, uncTopParentName);
    pfa_loc_method_register(PfaUNC, PFAM_PfaGetBrowserConfigVals, PLM_CALL_PPP, (pfaloc_method_fn) nullptr);
    pfa_loc_method_register(PfaUNC, PFAM_PfaGetBrowserShortcuts, PLM_CALL_PPPPP, uncShortcuts);
    pfa_loc_register_setup(0);
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int set_drive_ui_images(const char *computer, const char *network, const char *removable, const char *floppy35,
                        const char *floppy, const char *net_drive, const char *optical, const char *ram_disk,
                        const char *hard_disk, network_filter_fn filter)
try {
    // The order must follow the DRIVE_IMAGE slots, since the loop stores by index: floppy35 lands
    // in slot 3, DRIVE_IMAGE_FLOPPY35.
    const char *given[DRIVE_IMAGES] = {computer,  network, removable, floppy35, floppy,
                                       net_drive, optical, ram_disk,  hard_disk};
    for (int i = 0; i < DRIVE_IMAGES; ++i)
        images[i] = given[i];
    networkFilter = filter;
    if (registered)
        return 0;
    // Set before the work, so the registration is tried once per process; the result is 1 whatever
    // the two register calls return.
    registered = true;
    /* The built-in locations come with the first record. */
    pfa_file *probe = nullptr;
    // Allocating a record runs the set-up that registers both locations; without it the register
    // calls could find no location and add nothing.
    if (pfa_alloc_vyr_file(&probe) == 0)
        pfa_free_vyr_file(&probe);
    register_drive_ui_methods();
    register_unc_ui_methods();
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int set_network_browsing_off(int off)
try {
    int previous = networkOff;
    networkOff = off;
    return previous;
}
QMO_C_CATCH(qmoNullConv)

int network_browsing_off(void)
try {
    return networkOff;
}
QMO_C_CATCH(qmoNullConv)

int network_browsing_allowed(int location)
try {
    // The switch and both policies are asked before the filter, so a filter can forbid more but
    // cannot lift a ban. A policy value that is absent or 0 forbids nothing.
    if (networkOff)
        return 0;
    DWORD value = 0;
    if (reg_get_dword(HKEY_CURRENT_USER, EXPLORER, "NoNetHood", &value) && value != 0)
        return 0;
    value = 0;
    if (reg_get_dword(HKEY_CURRENT_USER, NETWORK, "NoEntireNetwork", &value) && value != 0)
        return 0;
    if (networkFilter)
        return networkFilter(location);
    return 1;
}
QMO_C_CATCH(qmoNullConv)

void drive_label(wchar16 *out, const vyr_drive_record *drive)
try {
    if (!out)
        return;
    out[0] = 0;
    if (!drive)
        return;
    // Going through unsigned char avoids sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
    wchar16 letter[2] = {(wchar16)(unsigned char)drive->letter, 0};
    std::u16string host = wideOf(drive->host), share = wideOf(drive->share), volume = wideOf(drive->volume);
    const wchar16 *done = nullptr;
    if (drive->drive_type == DRIVE_REMOVABLE) {
        int id = drive->media_type == MEDIA_TYPE_UNKNOWN_REMOVABLE ? DRIVE_MSG_REMOVABLE_UNKNOWN : DRIVE_MSG_REMOVABLE;
        done = msg_format_id(out, TEXT, id, letter);
    } else if (drive->drive_type == DRIVE_REMOTE && drive->host[0] && drive->share[0]) {
        // The inserts go in as share, host, letter, an order the message text depends on. A remote
        // drive lacking host or share takes the plain form below.
        done = msg_format_id(out, TEXT, DRIVE_MSG_REMOTE, share.c_str(), host.c_str(), letter);
    }
    if (done)
        return;
    /* Without the message (or for any other drive): "volume (X:)". */
    std::u16string text = volume + u" (" + letter + u":)";
    putWide(out, text);
}
QMO_C_CATCH_VOID(qmoNullConv)

} // extern "C"
