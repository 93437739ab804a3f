/*
** The in-session location over the session name lists. Records name models
** by base name and object type; the listing walks the lists in a fixed type
** order (type 37, list 10, is never listed, though an access still finds
** its models).
*/
#include "modeldata/pfainsession.h"

#include <cstring>

#include "basictk/rtlcore/memmgr.h"
#include "coretools/ctwcfun/vyrwconv.h"
#include "coretools/vyrbind.h"
#include "coretools/vyrcase.h"
#include "coretools/vyrdebug.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaobjtype.h"
#include "modeldata/namelist.h"

namespace {

// Presents the models held in memory as a folder of the file-access layer. A record is turned into
// a list number and an item id by pfainsession_resolve, on which the access check, the subclass
// check, the version query and the model lookup all depend. A listing takes another path: dirOpen
// puts a cursor into the stream's handle, dirReadNext moves it with pfainsession_next_entry and
// fills the caller's entry, and dirClose frees it. None of the methods is reachable through the
// layer before pfainsession_register has run.
constexpr char kLocation[] = "insession:";
// The array's size counts the terminating zero, so one is taken off: 10 characters are compared
// and stored.
constexpr int kLocationLength = sizeof kLocation - 1;

/* The listing's type order: parts first. */
constexpr int kTypeOrder[PFAINSESSION_TYPES] = {2, 1, 4, 105, 20, 19, 121, 122, 7, 33, 116, 27, 303, 634};

// Set only once the registry has accepted the type, so a refused registration can be tried again
// by a later call.
bool registered = false;

bool isDir(pfa_file *record) { return record && record->type == PFA_TYPE_DIR; }

/* The cursor a directory record's stream holds: the location's slot. */
pfainsession_cursor **cursorSlot(pfa_stream *stream)
{
    // The result is the address of the handle itself, so storing through it changes the stream.
    // Callers test it for null before they look at the cursor.
    return stream ? reinterpret_cast<pfainsession_cursor **>(&stream->handle) : nullptr;
}

// Answers 0 when the text is claimed and 1 when it is not, so a failure to store the location
// field also counts as not claimed.
int claim(pfa_file *record, void *textv, void *restv, void *usedv)
{
    const char *text = static_cast<const char *>(textv);
    const char *rest = static_cast<const char *>(restv);
    if (!rest || !text || std::strncmp(text, kLocation, kLocationLength) != 0)
        return 1;
    if (pfa_put_field_len(record, PFA_FIELD_LOC1, kLocation, kLocationLength, 0))
        return 1;
    // The consumed length takes in a slash that follows the location: 11 when rest[1] is '/',
    // otherwise 10.
    if (usedv)
        *static_cast<int *>(usedv) = rest[1] == '/' ? kLocationLength + 1 : kLocationLength;
    return 0;
}

int locationString(pfa_file *record, void *text, void *length, short limit)
{
    if (!pfa_is_valid(record) || !text || !length)
        return PFA_E_INVALID_INPUT;
    // On failure *length keeps its old value; it is written only after the text has been fetched.
    if (int r = pfa_get_field_text(record, PFA_FIELD_LOC1, static_cast<char *>(text), limit))
        return r;
    *static_cast<int *>(length) = pfa_field_len(record, PFA_FIELD_LOC1);
    return PFA_E_NO_ERROR;
}

/* The layer's folder answer: 12 for a folder. */
int isFolder(pfa_file *record) { return isDir(record) ? PFA_E_EXIST : 0; }

int dirOpen(pfa_file *record, pfa_stream *stream, void *, void *, void *, int)
{
    pfainsession_cursor **slot = cursorSlot(stream);
    if (!record || record->location != PfaInSession || !isDir(record) || !slot)
        return PFA_E_INVALID_INPUT;
    // Opening again on a stream that still holds a cursor reuses that block and rewinds it, so no
    // second block is allocated.
    if (!*slot)
        *slot = static_cast<pfainsession_cursor *>(getmem(sizeof(pfainsession_cursor)));
    **slot = {-1, -1, -1};
    return PFA_E_NO_ERROR;
}

int dirClose(pfa_file *, pfa_stream *stream)
{
    pfainsession_cursor **slot = cursorSlot(stream);
    // Closing clears the slot, so a second close, or a close without an open, ends here and does
    // not free the block twice.
    if (!slot || !*slot)
        return PFA_E_INVALID_INPUT;
    rlsmem(*slot);
    *slot = nullptr;
    return PFA_E_NO_ERROR;
}

typedef int (*entry_filter_fn)(pfa_file *folder, const char *name, int is_dir, void *data);

int dirReadNext(pfa_file *folder, pfa_stream *stream, void *entryv, void *filterv, void *data, int)
{
    pfainsession_cursor **slot = cursorSlot(stream);
    if (!slot || !*slot)
        return PFA_E_INVALID_INPUT;
    pfainsession_cursor *cursor = *slot;
    const auto filter = reinterpret_cast<entry_filter_fn>(filterv);
    // The cursor has already moved when a model is passed over, so each continue goes on to the
    // next model. A name that does not convert, a name that is too long and a name the filter
    // turns down are all skipped this way.
    for (;;) {
        const int type = pfainsession_next_entry(cursor);
        if (type == -2)
            return PFA_E_QUIT;
        char name[PFA_NAME_SIZE], file[PFA_NAME_SIZE];
        const wchar16 *listed = get_name_list_name(cursor->list, cursor->index);
        if (!listed || vyr_wstr_to_str_buf(listed, name, sizeof name) != VYR_CONV_OK)
            continue;
        vyr_str_tolower(name, name);
        const char *ext = obj_type_get_ext(type);
        // The 1 is for the dot, and equality is refused because the terminating zero needs a byte
        // too: a 4-letter name with a 3-letter extension makes 8 characters and needs a buffer of
        // 9.
        if (std::strlen(name) + 1 + std::strlen(ext) >= sizeof file)
            continue;
        std::strcpy(file, name);
        std::strcat(file, ".");
        std::strcat(file, ext);
        vyr_str_tolower(file, file);
        // The filter sees the joined "name.ext" and skips the entry by returning nonzero; the
        // entry itself gets name and type as separate fields.
        if (filter && filter(folder, file, 0, data))
            continue;
        auto *entry = static_cast<pfa_file *>(entryv);
        // An error from here on leaves the entry partly filled and the cursor past this model, so
        // the next read carries on with the one after it.
        if (int r = pfa_set_dir(folder, entry))
            return r;
        if (int r = pfa_put_name(entry, name))
            return r;
        if (int r = pfa_put_obj_type(entry, type))
            return r;
        return pfa_put_version(entry, get_name_list_version(cursor->list, cursor->index));
    }
}

int access(pfa_file *record, int mode, int)
{
    // This method answers 1 for yes and 0 for no, not an error code. Modes other than 0 and 4 get
    // a no before the record is looked at, even for the folder.
    if (mode != 0 && mode != 4)
        return 0;
    if (isDir(record))
        return 1;
    int list = -1, id = -1;
    return pfainsession_resolve(record, &list, &id);
}

typedef int (*sub_class_fn)(int list, int id);

/* Asked each time, so that a host may bind it late. */
int quickSubclassCheck(pfa_file *record, void *out)
{
    int list = -1, id = -1;
    // The resolve comes last and fills list and id, so the hook is called only for an item that
    // was found.
    if (!vyr_is_bound("get_name_list_sub_class_type") || !out || !pfainsession_resolve(record, &list, &id))
        return PFA_E_NOT_FOUND;
    const auto hook = reinterpret_cast<sub_class_fn>(vyr_call("get_name_list_sub_class_type"));
    *static_cast<int *>(out) = hook(list, id);
    return PFA_E_NO_ERROR;
}

int answerZero(pfa_file *) { return 0; }
int numberedVersions(pfa_file *) { return PFA_VERSIONING_NUMBERED; }

} // namespace

extern "C" {

int pfainsession_register(void)
{
    if (registered)
        return 1;
    if (!pfa_loc_register_setup(PfaInSession))
        return 0;
    registered = true;
    // The cast to the generic method type removes the compiler's check of the parameters. The
    // PLM_CALL code must therefore spell out the function's own list: FLPPPI for dirOpen is the
    // record, the stream, three pointers and an int.
    const auto put = [](int method, int code, auto fn) {
        pfa_loc_method_register(PfaInSession, method, code, reinterpret_cast<pfaloc_method_fn>(fn));
    };
    put(PFAM_PfaClaimLocation, PLM_CALL_FPPP, claim);
    put(PFAM_PfaGetLocationString, PLM_CALL_FPPS, locationString);
    put(PFAM_PfaGetNeutralLocation, PLM_CALL_FPPS, locationString);
    put(PFAM_PfaIsFolder, PLM_CALL_F, isFolder);
    put(PFAM_PfaDirOpen, PLM_CALL_FLPPPI, dirOpen);
    put(PFAM_PfaDirClose, PLM_CALL_FL, dirClose);
    put(PFAM_PfaDirReadNext, PLM_CALL_FLPPPI, dirReadNext);
    put(PFAM_PfaAccess, PLM_CALL_FII, access);
    put(PFAM_PfaQuickSubclassCheck, PLM_CALL_FP, quickSubclassCheck);
    put(PFAM_PfaGetFileVersion, PLM_CALL_FIPP, pfainmem_get_file_vers);
    put(PFAM_PfaIsRemoteMounted, PLM_CALL_F, answerZero);
    put(PFAM_PfaLocGetVersioning, PLM_CALL_F, numberedVersions);
    pfa_loc_register_setup(0);
    return 1;
}

int pfainsession_resolve(pfa_file *record, int *list, int *id)
{
    char base[PFA_NAME_SIZE];
    if (!pfa_is_valid(record) || pfa_get_base_name(record, base) != 0)
        return 0;
    const int which = get_list_name_by_type(record->type);
    // Neither output has been written at this point, which is why the callers start both at -1.
    if (which == -1)
        return 0;
    wchar16 wide[PFA_NAME_SIZE];
    // A base name that cannot be converted is treated like one that is not in the list.
    const int found = vyr_str_to_wstr(wide, base) ? get_name_list_id(which, wide) : -1;
    if (list)
        *list = which;
    if (id)
        *id = found;
    if (found == -1)
        return 0;
    // The outputs are already set, so a version mismatch returns 0 with *id still naming the item.
    // With the item at version 3, a record asking for 0 or 3 gives 1 and one asking for 2 gives 0.
    return record->version <= 0 || record->version == get_name_list_version(which, found);
}

void *pfainsession_get_model_ptr(pfa_file *record, int force)
{
    int list = -1, id = -1;
    // Forcing ignores the resolve's answer and looks at the id alone, so a model is returned even
    // when the record's version or location does not fit.
    if (force) {
        pfainsession_resolve(record, &list, &id);
        return id == -1 ? nullptr : get_name_list_ptr(list, id);
    }
    if (!pfa_is_valid(record) || record->location != PfaInSession || !pfainsession_resolve(record, &list, &id))
        return nullptr;
    return get_name_list_ptr(list, id);
}

int pfainsession_next_entry(pfainsession_cursor *cursor)
{
    if (!cursor)
        return -2;
    /* A listing that ended starts again from its first model. */
    if (cursor->position < 0 || cursor->position >= PFAINSESSION_TYPES) {
        // Index -1 stands before the first item, so the lookup below can serve a fresh listing and
        // a running one alike.
        cursor->position = 0;
        cursor->list = get_list_name_by_type(kTypeOrder[0]);
        cursor->index = -1;
    }
    const int index = next_in_name_list(cursor->list, cursor->index);
    if (index >= 0) {
        cursor->index = index;
        return kTypeOrder[cursor->position];
    }
    // The current list is used up, so the search moves on in type order and passes over empty
    // lists: after type 2 at position 0 it tries type 1, then type 4.
    for (int position = cursor->position + 1; position < PFAINSESSION_TYPES; position++) {
        const int list = get_list_name_by_type(kTypeOrder[position]);
        const int first = first_in_name_list(list);
        if (first >= 0) {
            *cursor = {list, first, position};
            return kTypeOrder[position];
        }
    }
    *cursor = {-1, 0, -1};
    return -2;
}

int pfainmem_get_file_vers(pfa_file *record, int mode, void *version, void *)
{
    if (!record || !version)
        return PFA_E_INVALID_INPUT;
    int list = -1, id = -1;
    // The resolve also compares versions, so a record asking for a version other than the item's
    // ends here, even in mode 2.
    if (!pfainsession_resolve(record, &list, &id))
        return PFA_E_NOT_FOUND;
    int *out = static_cast<int *>(version);
    switch (mode) {
    case 1: *out = get_name_list_version(list, id); return PFA_E_NO_ERROR;
    case 2:
        dbg_info("pfainmem_get_file_vers", "Do we really want to write?");
        *out = get_name_list_version(list, id) + 1;
        return PFA_E_NO_ERROR;
    // Success is returned although nothing was stored, so the caller's variable must already hold
    // a usable value.
    case 0: dbg_info("pfainmem_get_file_vers", "Should never get here"); return PFA_E_NO_ERROR;
    default: return PFA_E_INVALID_INPUT;
    }
}

} // extern "C"
