/*
** File services of a retrieve (see dbmsopretr.h).
*/
#include "modeldata/dbmsopretr.h"

#include <cstring>
#include <string>

#include "basictk/rtlcore/qmocbarrier.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrdebug.h"
#include "fileaccess/pfaattr.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfadirhooks.h"
#include "fileaccess/pfadirpath.h"
#include "fileaccess/pfahints.h"
#include "fileaccess/pfainstance.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfamodelsearch.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaobjtype.h"
#include "fileaccess/pfaparse.h"
#include "fileaccess/pfasearch.h"
#include "fileaccess/pfasecondary.h"
#include "fileaccess/pfaversion.h"
#include "fileaccess/searchcomp.h"
#include "modeldata/dbmsop.h"

namespace {

/* Longest full name of the descriptor's record the search takes as is. */
constexpr int RECORD_NAME_MAX = 127;

/* A failure inside the check reads as a missing file, never as found. */
using missingConv = qmoReturnedConv<RETR_CHECK_MISSING, RETR_CHECK_MISSING>;

// Gate for the retrieve fields: they share a union with the other actions' blocks, so both the
// validity and the action are tested before a record is read or a status written.
bool isRetrieve(const DbmsOp_Info *info)
{
    return dbmsop_info_is_valid(info) && dbmsop_info_get_action(info) == DBMSOP_RETRIEVE;
}

/* The descriptor's record, without the reader's report for a descriptor
** that is not a retrieve. */
pfa_file *retrieveRecord(const DbmsOp_Info *info) { return isRetrieve(info) ? dbmsop_retr_get_pfa(info) : nullptr; }

// Carries the archive type out of the search callback; 0 means that no archive was noted.
struct Accept {
    int type = 0;
};

// Called by the search for a candidate path. The return value decides whether the candidate is
// accepted, and the type lands in the Accept that user_data points to.
int acceptSecondary(const wchar16 *path, void *data)
{
    return check_secondary_contents(path, &static_cast<Accept *>(data)->type, nullptr);
}

// Lets the check report its outcome without asking first what kind of descriptor it has; for
// anything but a retrieve the status is dropped.
void setStatus(DbmsOp_Info *info, int status)
{
    if (isRetrieve(info))
        dbmsop_retr_set_status(info, status);
}

} // namespace

// Finds the model in one of two ways. A descriptor record with a usable full name is itself the
// answer and only its contents are checked; otherwise the name is searched for. Both ways leave
// the archive type in accept, which the common end copies into the descriptor.
int retrieve_search(int type, const wchar16 *name, wchar16 *out, DbmsOp_Info *info)
try {
    if (!name || !out)
        return 0;
    out[0] = 0;
    // Must outlive the search, since rec keeps a pointer to it.
    Accept accept;
    search_info rec{};
    rec.accept = acceptSecondary;
    rec.user_data = &accept;
    rec.resolve = 1;
    int hintFlags = 0;
    dbmsop_info_get_content_hints(info, &hintFlags, nullptr);
    rec.content_hints = hintFlags;

    pfa_file *held = retrieveRecord(info);
    wchar16 heldName[PFA_NAME_SIZE] = {0};
    // A name of 127 units is taken from the record; one of 128 falls back to the search by name,
    // although a record is held.
    bool useHeld = held && pfa_get_full_wname(held, heldName) == 0 && vyr_wstrlen(heldName) <= RECORD_NAME_MAX;
    int found = 0;
    if (!useHeld) {
        found = vyr_search_file(type, name, out, &rec);
        bool instance = false;
        // The targets have to be inspected before search_info_free is called on rec; one target
        // with an instance name is enough to set the flag.
        for (int i = 0; i < rec.target_count; i++)
            if (rec.targets[i] && rec.targets[i]->instance[0])
                instance = true;
        search_info_free(&rec);
        // A record is made only where the descriptor gave none. One that was passed over for its
        // long name stays in place.
        if (found && !held) {
            if (pfaOwner made{pfa_from_wname(out)}) {
                pfa_mark_instance_name(made);
                dbmsop_retr_set_pfa(info, made);
            }
        }
        if (found && instance)
            dbmsop_retr_set_path_known_generic(info);
    } else {
        vyr_wstrcpy(out, heldName);
        // A record in a PDM location counts as found without a look at its contents, so
        // accept.type stays 0 and no archive is noted for it.
        found = pfa_is_pdm_location(held) ? 1 : check_secondary_contents(out, &accept.type, held);
    }
    if (!found)
        return 0;
    // The archive is recorded under the same full name that the caller receives in out.
    if (accept.type) {
        dbmsop_retr_set_secondary(info);
        dbmsop_retr_set_secondary_wname(info, out);
        dbmsop_retr_set_secondary_type(info, accept.type);
    }
    return 1;
}
QMO_C_CATCH(qmoNullConv)

namespace {

const char ZIP_ME[] = "get_secondary_zip";

/* The model's record typed and hinted as the archive's content; its base
** name and extension into base and ext (narrow). */
bool prepareModel(pfa_file *model, const DbmsOp_Info *info, int type, char *base, char *ext)
{
    // Everything is read from the record first, because the put calls further down change the
    // record.
    char nameExt[PFA_NAME_SIZE];
    if (pfa_get_base_name(model, base) != 0 || pfa_get_ext(model, ext) != 0 ||
        pfa_get_file_name(model, PFA_SEL_NAME | PFA_SEL_EXT, nameExt) != 0) {
        dbg_info(ZIP_ME, "can't get nameext");
        return false;
    }
    // The extension is required: get_secondary_zip builds the file name from it and also passes it
    // to the search.
    if (!ext[0]) {
        dbg_info(ZIP_ME, "no ext in %s", nameExt);
        return false;
    }
    wchar16 wbase[PFA_NAME_SIZE], wext[PFA_NAME_SIZE], wnameExt[PFA_NAME_SIZE];
    vyr_str_to_wstr(wbase, base);
    vyr_str_to_wstr(wext, ext);
    vyr_str_to_wstr(wnameExt, nameExt);
    // A disagreement with the descriptor is only logged; the name and extension of the model's own
    // record win.
    if (dbmsop_info_is_valid(info)) {
        if (vyr_wstrcmp(wbase, info->name) != 0)
            dbg_info(ZIP_ME, "%ws != %ws", wbase, info->name);
        if (obj_type_from_wext(wext) != info->db_type)
            dbg_info(ZIP_ME, "%ws for type %d", wext, info->db_type);
    }
    // Name and extension are put after the type, so the record ends with the texts read above
    // whatever setting the type did to them.
    if (pfa_put_obj_type(model, type) != 0 || pfa_put_name(model, base) != 0 || pfa_put_ext(model, ext) != 0 ||
        pfa_set_content_hints(model, wnameExt, PFA_DEP_SECONDARY, 0, nullptr, 0, nullptr) != 0) {
        dbg_info(ZIP_ME, "problem setting pfa");
        return false;
    }
    return true;
}

} // namespace

// Builds a record for the archive beside the model, points "USR_OBJECT_DIR" at its location and
// searches for the model there. On success the directory stays switched, and the caller must later
// restore it from saved.
int get_secondary_zip(DbmsOp_Info *info, const wchar16 *name, wchar16 *saved, int type)
try {
    if (!saved)
        return 0;
    // Emptied before the other checks, so an early return of 0 leaves nothing to restore.
    saved[0] = 0;
    if (!name)
        return 0;
    pfaOwner model(pfa_from_wname(name));
    if (!model)
        return 0;
    pfaOwner archive;
    int found = 0;
    char base[PFA_NAME_SIZE], ext[PFA_NAME_SIZE], where[PFA_NAME_SIZE];
    if (prepareModel(model, info, type, base, ext)) {
        // The steps depend on each other from left to right. An empty location counts as a
        // failure, or the object directory would be set to nothing.
        if (pfa_alloc_vyr_file(archive.put()) != 0 || dir_ui_make_archive(model, archive) != 0 ||
            pfa_get_file_name(archive, PFA_SEL_LOCATION, where) != 0 || !where[0]) {
            dbg_info(ZIP_ME, "problem making zip pfa");
        } else {
            // The old directory has to be copied before the switch below replaces it.
            const wchar16 *current = search_component_get(u"USR_OBJECT_DIR");
            if (current && vyr_wstrlen(current) < PFA_NAME_SIZE)
                vyr_wstrcpy(saved, current);
            wchar16 wwhere[PFA_NAME_SIZE], target[PFA_NAME_SIZE], wfound[PFA_NAME_SIZE];
            vyr_str_to_wstr(wwhere, where);
            search_component_set_dir(u"USR_OBJECT_DIR", wwhere);
            // Base "bracket" and extension "prt" give the target "bracket.prt", with no version
            // number.
            std::string nameExt = std::string(base) + "." + ext;
            vyr_str_to_wstr(target, nameExt.c_str());
            found = search_ext_in_list(target, ext, "USR_OBJECT_DIR", wfound);
            pfa_file *held = retrieveRecord(info);
            // An open record is not replaced. The model still counts as found, and the result is
            // the same for the caller.
            if (found && held && !pfa_is_open(held)) {
                if (pfaOwner made{pfa_from_wname(wfound)}) {
                    // The location fields and the location type come from the archive's record, so
                    // that the new record leads into the archive.
                    for (int field : {PFA_FIELD_LOC1, PFA_FIELD_LOC2, PFA_FIELD_LOC3})
                        pfa_copy_field(archive, made, field);
                    pfa_put_location_type(made, archive->location);
                    dbmsop_retr_set_pfa(info, made);
                }
            }
            if (!found) {
                dbg_info("get_zipped_model", "%ws not found in %s", target, where);
                /* Restored as it was, empty included. */
                search_component_set_dir(u"USR_OBJECT_DIR", saved);
                // Cleared last, because the restore just above reads it.
                saved[0] = 0;
            }
        }
    }
    return found ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int retrieve_check_file(const wchar16 *name, int type, int check, wchar16 *out, DbmsOp_Info *info)
try {
    // Cleared up front, so that the return for a missing record leaves an empty name.
    if (out)
        out[0] = 0;
    pfa_file *held = retrieveRecord(info);
    // The descriptor's record is duplicated because the type, hints and version are changed below
    // while probing. The name is used only when the descriptor has no record.
    pfaOwner work(held ? pfa_duplicate(held) : name ? pfa_from_wname(name) : nullptr);
    if (!work) {
        setStatus(info, RETR_CHECK_MISSING);
        return RETR_CHECK_MISSING;
    }
    char ext[PFA_NAME_SIZE] = {0};
    pfa_get_ext(work, ext);
    const char *typeExt = obj_type_get_ext(type);
    // Only a bare name takes its extension from the type: "bracket" is completed, while
    // "bracket.prt" or a name with a version stays as given.
    if (pfa_get_version(work) <= 0 && !ext[0] && typeExt && typeExt[0])
        pfa_put_obj_type(work, type);
    int hintFlags = 0;
    const wchar16 *hintText = nullptr;
    dbmsop_info_get_content_hints(info, &hintFlags, &hintText);
    // Set before the first access test, so that the tests below see the hints.
    if (hintFlags || hintText)
        pfa_set_content_hints(work, hintText, 0, hintFlags, nullptr, 0, nullptr);

    bool versioned = (pfa_loc_versioning(work) & PFA_VERSIONING_NUMBERED) != 0;
    int version = pfa_get_version(work);
    bool there;
    // An explicit version, or a location without numbered versions, is tested as it stands. If
    // version 1 is missing, the unnumbered file is tried: after "bracket.prt.1" comes
    // "bracket.prt".
    if (version > 0 || !versioned) {
        there = pfa_access(work, PFA_ACCESS_EXISTS) != 0;
        if (!there && version == 1) {
            pfa_put_version(work, 0);
            there = pfa_access(work, PFA_ACCESS_EXISTS) != 0;
        }
    } else {
        // With no version given in a versioned location, the number is resolved, put into the
        // record and tested. The chain stops at the first step that fails.
        int latest = 0;
        there = pfa_resolve_version(work, 1, &latest) == 0 && pfa_put_version(work, latest) == 0 &&
                pfa_access(work, PFA_ACCESS_EXISTS) != 0;
    }
    int r = RETR_CHECK_FOUND;
    if (!there) {
        r = RETR_CHECK_MISSING;
        setStatus(info, RETR_CHECK_MISSING);
    } else {
        /* Read access is asked of the file as found: the unnumbered file
        ** is named version 1 only afterwards, and the opener reads version 1
        ** through the unnumbered file. */
        if (check && pfa_access(work, PFA_ACCESS_READ) == 0) {
            // The return value is 89 but the status is 9, so the two must not be compared with
            // each other. A file that is found and readable leaves the status untouched.
            r = RETR_CHECK_UNREADABLE;
            setStatus(info, RETR_STATUS_UNREADABLE);
        }
        // An unnumbered file in a versioned location is reported as version 1, which also undoes
        // the 0 set by the fallback above.
        if (versioned && pfa_get_version(work) <= 0)
            pfa_put_version(work, 1);
    }
    // Filled for a missing file too, with the name that was last looked for.
    if (out)
        pfa_get_full_wname(work, out);
    return r;
}
QMO_C_CATCH(missingConv)
