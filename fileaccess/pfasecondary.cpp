/*
** Secondary contents of server models (see pfasecondary.h).
*/
#include "fileaccess/pfasecondary.h"

#include <cstring>
#include <string>

#include "basictk/rtlcore/qmocbarrier.h"
#include "coretools/vyrdebug.h"
#include "fileaccess/pfaattr.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfadirhooks.h"
#include "fileaccess/pfahints.h"
#include "fileaccess/pfainstance.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaopen.h"

namespace {

// Decides whether a server model can be reached and whether an archive named after it comes along.
// check_secondary_contents passes other names at once, works on a record of its own and takes one
// of two routes: besideArchive tries to open files, listedArchive reads the names the location
// reports. The answer and the archive type are separate results: a type is written only when an
// archive is chosen, so callers must preset it.
const char ME[] = "check_secondary_contents";

bool hasPrefix(const wchar16 *name, const char16_t *prefix)
{
    for (; *prefix; ++prefix, ++name)
        if (*name != *prefix)
            return false;
    return true;
}

/* Without the content-name query: the archive beside the model, found when
** the model itself cannot be opened and a file browser is installed. */
int besideArchive(pfa_file *work, const char *nameExt, int *type)
{
    // A model that opens ends the test with 1 and no type; archives beside it are then not looked
    // for.
    if (pfa_fopen(work, 0, "r") == PFA_E_NO_ERROR) {
        pfa_close(work);
        return 1;
    }
    if (!dir_ui_hooks_set())
        return 0;
    const struct {
        const char *ext;
        int type;
    } archives[] = {{"zip", SECONDARY_ZIP}, {"jar", SECONDARY_JAR}};
    for (const auto &a : archives) {
        // The archive's extension follows the model's own: part.prt gives part.prt.zip, then
        // part.prt.jar.
        std::string candidate = std::string(nameExt) + "." + a.ext;
        pfa_file *archive = pfa_make_companion(work, candidate.c_str(), -1, 0);
        bool found = archive && pfa_access(archive, PFA_ACCESS_READ) == 1;
        pfa_free_vyr_file(&archive);
        if (found) {
            *type = a.type;
            return 1;
        }
    }
    return 0;
}

/* With it: the names the location lists beside the model. */
int listedArchive(pfa_file *work, const char *nameExt, int *type)
{
    char **names = nullptr;
    int *types = nullptr;
    int count = 0;
    pfa_content_names_release release = nullptr;
    // A failed query counts as a passed check, not as a missing model.
    if (pfa_get_content_names(work, &names, &types, &count, (char **)&release) != 0)
        return 1;
    std::string zip = std::string(nameExt) + ".zip";
    std::string jar = std::string(nameExt) + ".jar";
    bool self = false, hasZip = false, hasJar = false;
    for (int i = 0; i < count && names; ++i) {
        if (!names[i]) {
            dbg_info(ME, "NULL secondary name");
            continue;
        }
        if (!names[i][0]) {
            dbg_info(ME, "No secondary name");
            continue;
        }
        // Without a types array the type reads as 0, so no entry can stand for the model itself,
        // yet archives are still matched by name.
        int t = types ? types[i] : 0;
        if ((t == 1 || t == 5) && strcmp(names[i], nameExt) == 0) {
            self = true;
            break;
        }
        if (zip == names[i])
            hasZip = true;
        else if (jar == names[i])
            hasJar = true;
    }
    // The release waits until the comparisons are over, because they read the strings it gives
    // back.
    if (release)
        release(names, types, count);
    int resolved = pfa_mark_instance_name(work) == 1 ? 1 : 0;
    if (self)
        return 1;
    // Zip is tested first, so a location listing both archives answers SECONDARY_ZIP; the model's
    // own entry has already won over either.
    if (hasZip) {
        *type = SECONDARY_ZIP;
        return 1;
    }
    if (hasJar) {
        *type = SECONDARY_JAR;
        return 1;
    }
    return resolved;
}

} // namespace

int check_secondary_contents(const wchar16 *name, int *type, pfa_file *record)
try {
    if (!name || !type) {
        dbg_err_crash(ME, "bad inputs");
        return 1;
    }
    if (!hasPrefix(name, u"cvws:") && !hasPrefix(name, u"cvpub:"))
        return 1;
    pfa_file *work = record ? pfa_duplicate(record) : pfa_from_wname(name);
    if (!work) {
        dbg_info(ME, "can't allocate");
        return 1;
    }
    char nameExt[PFA_NAME_SIZE];
    int r;
    if (pfa_get_file_name(work, PFA_SEL_NAME | PFA_SEL_EXT, nameExt) != 0) {
        dbg_info(ME, "can't get nameext");
        r = 1;
    } else if (!pfaloc_supports_method(work, PFAM_PfaGetContentNames)) {
        r = besideArchive(work, nameExt, type);
    } else {
        r = listedArchive(work, nameExt, type);
    }
    pfa_free_vyr_file(&work);
    return r;
}
QMO_C_CATCH(qmoNullConv)

int secondary_type_of(const wchar16 *name, pfa_file *record)
try {
    if (!name)
        return 0;
    int type = 0;
    // Several answers of 1 leave type untouched, so its preset 0 is what reports a passed check
    // without an archive.
    return check_secondary_contents(name, &type, record) ? type : 0;
}
QMO_C_CATCH(qmoNullConv)
