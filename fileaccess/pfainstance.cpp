/*
 * Takes apart and builds record names of the form instance<generic>, keeps an instance record
 * attached to another record, and looks for the generic's file. The name field and the
 * PFA_FL_INSTANCE flag are changed together: making or marking an instance sets the flag, and
 * reducing the name to one part clears it. Searches work on a duplicate, so the caller's record
 * stays as it was, and a returned record belongs to the caller. Two directory variables,
 * PDM_WORKSPACE and PDM_COMMONSPACE, give the spaces in which a generic may be sought when its own
 * directory lacks it.
 */
#include "fileaccess/pfainstance.h"

#include <cstring>
#include <string>

#include "basictk/rtlcore/qmocbarrier.h"
#include "coretools/vyrattach.h"
#include "coretools/vyrdebug.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfainternal.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfandhooks.h"
#include "fileaccess/pfaobjtype.h"
#include "fileaccess/pfaparse.h"
#include "fileaccess/pfascandir.h"
#include "fileaccess/pfaversion.h"

namespace {

enum { NO_SPACE = 0, WORKSPACE = 1, COMMONSPACE = 2 };

// Stays negative until pfa_add_inst_pfa first registers the kind; pfa_get_inst_pfa takes a
// negative value to mean that nothing was attached.
constinit int instRecordKind = -1;

size_t wideLen(const wchar16 *s) { return std::char_traits<char16_t>::length(s); }
void wideCopy(wchar16 *dst, const wchar16 *src) { std::char_traits<char16_t>::copy(dst, src, wideLen(src) + 1); }

bool hasSeparator(const std::string &s) { return s.find_first_of("/\\") != std::string::npos; }

/* instance<generic> with '>' last; neither part empty of meaning nor able to
** leave the directory. */
bool splitText(const std::string &text, std::string &generic, std::string &instance)
{
    // The first '<' divides the text, so generics may nest: "a<b<c>>" gives instance "a" and
    // generic "b<c>". For "bolt<screw>", of size 11 with '<' at 4, the generic is the 5 characters
    // from position 5. "a<>" fails the length test, while "<g>" passes with an empty instance,
    // which instanceParts then refuses.
    size_t open = text.find('<');
    if (text.size() >= 3 && text.back() == '>' && open != std::string::npos && open + 2 < text.size()) {
        std::string g = text.substr(open + 1, text.size() - open - 2);
        std::string i = text.substr(0, open);
        if (!hasSeparator(g) && !hasSeparator(i)) {
            generic = g;
            instance = i;
            return true;
        }
    }
    // Text of another shape, or with a separator in either part, becomes the generic as a whole.
    generic = text;
    instance.clear();
    return false;
}

std::string nameField(pfa_file *f)
{
    // Builds an independent copy, so the parts taken from it survive a later rewrite of the name
    // field.
    return std::string(pfaFieldText(f, PFA_FIELD_NAME), (size_t)pfaFieldLen(f, PFA_FIELD_NAME));
}

bool safeInstance(const char *instance)
{
    // Barring '<' and '>' lets splitText recover exactly this instance from the built name, since
    // the first '<' is then the one added.
    return instance[0] && strcmp(instance, ".") != 0 && strcmp(instance, "..") != 0 && !strpbrk(instance, "/\\<>");
}

bool widen(const std::string &s, wchar16 *out) { return vyr_str_to_wstr(out, s.c_str()) != nullptr; }

int putName(pfa_file *f, const std::string &name)
{
    return pfa_put_field_len(f, PFA_FIELD_NAME, name.c_str(), (int)name.size(), 0);
}

/* ---- the instance-record kind ---- */

int freeInstRecord(void *value)
{
    auto *inst = (pfa_file *)value;
    if (pfaValid(inst))
        pfa_dispose(&inst);
    return 0;
}

// The copy gets a duplicate of its own because freeInstRecord disposes of whatever its slot holds;
// a shared pointer would be disposed of twice.
void copyInstRecord(void *value, void **copyWord)
{
    *copyWord = pfaValid((pfa_file *)value) ? pfa_duplicate((pfa_file *)value) : nullptr;
}

/* ---- the PDM spaces ---- */

int spaceDir(int which, wchar16 *out)
{
    if (!out)
        return PFA_E_INVALID_INPUT;
    out[0] = 0;
    const wchar16 *value = pfa_nd_dir_variable(which == WORKSPACE ? u"PDM_WORKSPACE" : u"PDM_COMMONSPACE");
    // An unset, empty or overlong variable counts as no space, and out stays empty. Callers must
    // give room for PFA_NAME_MAX units and the terminator.
    if (!value || !value[0] || wideLen(value) > PFA_NAME_MAX)
        return PFA_E_INVALID_NAME;
    wideCopy(out, value);
    return 0;
}

bool beginsWith(const wchar16 *path, const wchar16 *prefix)
{
    // Units are compared exactly, case included. An empty prefix matches nothing, otherwise it
    // would claim every path.
    size_t n = wideLen(prefix);
    return n > 0 && wideLen(path) >= n && std::char_traits<char16_t>::compare(path, prefix, n) == 0;
}

/* The space the path begins with. */
int spaceOf(const wchar16 *path)
{
    wchar16 dir[PFA_NAME_SIZE];
    if (!path)
        return NO_SPACE;
    // The workspace is tested first and wins when both match: with workspace "/p/ws" and
    // commonspace "/p", the path "/p/ws/a" is in the workspace.
    if (spaceDir(WORKSPACE, dir) == 0 && beginsWith(path, dir))
        return WORKSPACE;
    if (spaceDir(COMMONSPACE, dir) == 0 && beginsWith(path, dir))
        return COMMONSPACE;
    return NO_SPACE;
}

/* The library search for the record inside a directory given as text. */
int searchIn(const wchar16 *dirText, pfa_file *record, const wchar16 *library)
{
    pfa_file *dir = pfa_from_dir_wname(dirText);
    if (!dir)
        return PFA_E_NOT_FOUND;
    int r = pfa_library_search(dir, record, library);
    pfa_free_vyr_file(&dir);
    return r;
}

/* Empties both outs; 9 unless both are given and the record is valid. */
template <class C> int startSplit(pfa_file *record, C *generic, C *instance)
{
    // Each given out is emptied before the checks, so a caller that gets an error still holds
    // terminated text.
    if (generic)
        generic[0] = 0;
    if (instance)
        instance[0] = 0;
    return generic && instance && pfaValid(record) ? 0 : PFA_E_INVALID_INPUT;
}

/* The parts of a record named as an instance (non-empty instance). */
bool instanceParts(pfa_file *record, std::string &generic, std::string &instance)
{
    // The name's text alone decides here; the instance flag is not consulted.
    return pfaValid(record) && splitText(nameField(record), generic, instance) && !instance.empty();
}

void emptyLocation(pfa_file *f) { pfa_put_location_string(f, "", f->location); }

} // namespace

extern "C" {

int pfa_split_instance_name(pfa_file *record, char *generic, char *instance)
try {
    if (int r = startSplit(record, generic, instance))
        return r;
    std::string g, i;
    // The result of the split is not needed: a plain name is also a success, with the whole name
    // as generic and an empty instance.
    splitText(nameField(record), g, i);
    strcpy(generic, g.c_str());
    strcpy(instance, i.c_str());
    return 0;
}
QMO_C_CATCH(pfaConv)

int pfa_split_instance_wname(pfa_file *record, wchar16 *generic, wchar16 *instance)
try {
    if (int r = startSplit(record, generic, instance))
        return r;
    std::string g, i;
    splitText(nameField(record), g, i);
    if (!widen(g, generic) || !widen(i, instance)) {
        // One part may already have been written, so both are cleared rather than leaving half a
        // pair.
        generic[0] = instance[0] = 0;
        return PFA_E_INVALID_NAME;
    }
    return 0;
}
QMO_C_CATCH(pfaConv)

int pfa_split_instance_wname31(pfa_file *record, wchar16 *generic, wchar16 *instance)
try {
    if (int r = startSplit(record, generic, instance))
        return r;
    // Splits into full-size buffers first, so the caller's smaller ones are written only after
    // both lengths are known to fit. The limit includes the terminator, hence the test with >=.
    wchar16 g[PFA_NAME_SIZE], i[PFA_NAME_SIZE];
    if (int r = pfa_split_instance_wname(record, g, i))
        return r;
    if (wideLen(g) >= PFA_INSTANCE_PART31 || wideLen(i) >= PFA_INSTANCE_PART31)
        return PFA_E_NO_SPACE;
    wideCopy(generic, g);
    wideCopy(instance, i);
    return 0;
}
QMO_C_CATCH(pfaConv)

int pfa_make_instance_name(pfa_file *record, const char *instance)
try {
    if (!pfaValid(record) || !instance || !safeInstance(instance))
        return PFA_E_INVALID_INPUT;
    // A record already flagged is refused, which keeps a second call from wrapping the name again.
    if (record->flags & PFA_FL_INSTANCE)
        return PFA_E_ABORTED;
    // Instance "bolt" on a record named "screw" gives "bolt<screw>". The flag follows only once
    // the name has been stored, so a failed store leaves the record unflagged.
    std::string name = std::string(instance) + "<" + nameField(record) + ">";
    if (int r = putName(record, name))
        return r;
    record->flags |= PFA_FL_INSTANCE;
    return 0;
}
QMO_C_CATCH(pfaConv)

int pfa_make_instance_wname(pfa_file *record, const wchar16 *instance)
try {
    if (!pfaValid(record) || !instance)
        return PFA_E_INVALID_INPUT;
    char narrow[PFA_NAME_SIZE];
    if (int r = vyr_wstr_to_str_buf(instance, narrow, PFA_NAME_SIZE))
        return r;
    if (int r = pfa_make_instance_name(record, narrow))
        return r;
    // Unlike the narrow form, this one also empties the iteration field, and only after the
    // renaming has succeeded.
    if (pfaFieldLen(record, PFA_FIELD_ITER) > 0)
        pfa_put_field(record, PFA_FIELD_ITER, "");
    return 0;
}
QMO_C_CATCH(pfaConv)

int pfa_mark_instance_name(pfa_file *record)
try {
    if (!pfaValid(record))
        return 0;
    char ext[PFA_NAME_SIZE];
    if (pfa_get_field_text(record, PFA_FIELD_EXT, ext, sizeof ext) != 0 || !ext[0])
        return 0;
    int type = obj_type_from_ext(ext);
    // The shape of the name is not enough: the extension must map to a known type that allows
    // instances. Until all tests pass the record is untouched, so 0 means unchanged.
    if (type < 0 || !obj_type_allows_instances(type))
        return 0;
    std::string g, i;
    if (!instanceParts(record, g, i))
        return 0;
    pfa_lower_name_ext(record);
    record->flags |= PFA_FL_INSTANCE;
    // Comes last, so that the type is derived from the lowered name with the instance flag already
    // set.
    pfa_derive_type(record, 0, 0);
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int pfa_instance_to_generic(pfa_file *record, char *instance, int drop_version)
try {
    std::string g, i;
    // Both parts are copied out before the name is overwritten, since the instance is still to be
    // handed back.
    if (!instanceParts(record, g, i))
        return 0;
    record->flags &= ~(uint32_t)PFA_FL_INSTANCE;
    putName(record, g);
    // The iteration goes only when the caller asks and the location answers 0 to
    // PfaLocUsesInstIndex. The number in the record is zeroed along with the text so the two
    // agree.
    if (drop_version && pfaloc_call_F(record, PFAM_PfaLocUsesInstIndex) == 0) {
        pfa_put_field_len(record, PFA_FIELD_ITER, "", 0, 0);
        record->version = 0;
    }
    if (instance)
        strcpy(instance, i.c_str());
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int pfa_instance_to_own_name(pfa_file *record, wchar16 *generic)
try {
    std::string g, i;
    // The counterpart of pfa_instance_to_generic: "bolt<screw>" becomes "bolt" and "screw" goes to
    // the optional out. The iteration and version are left alone.
    if (!instanceParts(record, g, i))
        return 0;
    record->flags &= ~(uint32_t)PFA_FL_INSTANCE;
    putName(record, i);
    if (generic && !widen(g, generic))
        generic[0] = 0;
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int pfa_add_inst_pfa(pfa_file *record, pfa_file *inst)
try {
    // On success the record owns inst; on any error it still belongs to the caller. A record may
    // not hold itself, as releasing its attachment would dispose of the record again.
    if (!pfaValid(record) || !pfaValid(inst) || !(inst->flags & PFA_FL_INSTANCE) || record == inst)
        return PFA_E_INVALID_INPUT;
    if (!attached_data_register_once(freeInstRecord, copyInstRecord, nullptr, &instRecordKind) && instRecordKind < 0)
        return PFA_E_NOT_FOUND;
    void **slot = pfa_attached_slot(record, instRecordKind, 1);
    if (!slot)
        return PFA_E_OUT_OF_MEMORY;
    if (*slot) {
        dbg_info("pfa_add_inst_pfa", "already had one");
        // Attaching the same record twice must not dispose of it, because the slot goes on
        // pointing to it.
        if (*slot != inst)
            freeInstRecord(*slot);
    }
    *slot = inst;
    return 0;
}
QMO_C_CATCH(pfaConv)

int pfa_get_inst_pfa(pfa_file *record, pfa_file **out, int take)
try {
    if (out)
        *out = nullptr;
    if (!pfaValid(record) || !out)
        return PFA_E_INVALID_INPUT;
    void **slot = instRecordKind >= 0 ? pfa_attached_slot(record, instRecordKind, 0) : nullptr;
    if (!slot || !pfaValid((pfa_file *)*slot))
        return PFA_E_NOT_FOUND;
    *out = (pfa_file *)*slot;
    // Without take the pointer is only lent and remains the record's. With take the slot is
    // emptied before the removal, so that freeInstRecord does not dispose of the record just
    // handed out.
    if (take) {
        *slot = nullptr;
        attached_data_remove(&record->attached, instRecordKind);
    }
    return 0;
}
QMO_C_CATCH(pfaConv)

pfa_file *pfa_find_generic_of_instance(pfa_file *record)
try {
    if (!pfaValid(record) || !(record->flags & PFA_FL_INSTANCE))
        return nullptr;
    pfa_file *copy = pfa_duplicate(record);
    char instance[PFA_NAME_SIZE];
    if (!copy || !pfa_instance_to_generic(copy, instance, 0)) {
        pfa_free_vyr_file(&copy);
        return nullptr;
    }
    int newest = 0;
    // With numbered versions, finding a newest version of the generic in the same place settles it
    // and no directory search is needed.
    if ((pfa_loc_versioning(copy) & PFA_VERSIONING_NUMBERED) && pfa_set_newest_version(copy, &newest) == 0)
        return copy;

    wchar16 wideInstance[PFA_NAME_SIZE], dirText[PFA_NAME_SIZE], other[PFA_NAME_SIZE];
    int type = 0;
    // The directory text must be read before emptyLocation clears it from the copy, as it is where
    // the search starts.
    if (!vyr_str_to_wstr(wideInstance, instance) || pfa_get_location_wstring(copy, dirText, &type) != 0) {
        pfa_free_vyr_file(&copy);
        return nullptr;
    }
    int space = spaceOf(dirText);
    emptyLocation(copy);
    int r = searchIn(dirText, copy, wideInstance);
    // The other space is tried only if the record's directory lies in one of the two; elsewhere a
    // failed first search is final. The instance name is passed as the library in both searches.
    if (r != 0 && space != NO_SPACE && spaceDir(space == WORKSPACE ? COMMONSPACE : WORKSPACE, other) == 0)
        r = searchIn(other, copy, wideInstance);
    if (r != 0) {
        pfa_free_vyr_file(&copy);
        return nullptr;
    }
    // The file has been found by now, so the copy is returned whether or not a newer version can
    // be set.
    pfa_set_newest_version(copy, &newest);
    return copy;
}
QMO_C_CATCH(qmoNullConv)

pfa_file *pfa_find_generic_in_pdm_spaces(pfa_file *record)
try {
    if (!pfaValid(record) || !(record->flags & PFA_FL_INSTANCE))
        return nullptr;
    pfa_file *copy = pfa_duplicate(record);
    if (!copy)
        return nullptr;
    wchar16 location[PFA_NAME_SIZE], dir[PFA_NAME_SIZE];
    int type = 0;
    // A location that is unreadable or outside both spaces returns the duplicate unsearched, so a
    // non-null result does not prove that a file was found. The name also keeps its
    // instance<generic> form.
    if (pfa_get_location_wstring(copy, location, &type) != 0 || spaceOf(location) == NO_SPACE)
        return copy;
    emptyLocation(copy);
    // The workspace is searched first even when the record lies in the commonspace.
    if (spaceDir(WORKSPACE, dir) == 0 && searchIn(dir, copy, nullptr) == 0)
        return copy;
    if (spaceDir(COMMONSPACE, dir) == 0 && searchIn(dir, copy, nullptr) == 0)
        return copy;
    pfa_free_vyr_file(&copy);
    return nullptr;
}
QMO_C_CATCH(qmoNullConv)

int pfa_pdm_workspace_dir(wchar16 *out)
try {
    return spaceDir(WORKSPACE, out);
}
QMO_C_CATCH(pfaConv)

int pfa_pdm_commonspace_dir(wchar16 *out)
try {
    return spaceDir(COMMONSPACE, out);
}
QMO_C_CATCH(pfaConv)

int pfa_in_pdm_space(const wchar16 *path)
try {
    // A null path lies in neither space and gives 0.
    return spaceOf(path) != NO_SPACE;
}
QMO_C_CATCH(qmoNullConv)

int pfa_other_pdm_space(pfa_file *record, pfa_file *target)
try {
    wchar16 work[PFA_NAME_SIZE], common[PFA_NAME_SIZE], location[PFA_NAME_SIZE];
    int type = 0;
    // Both directories must be set here, whereas spaceOf can work with just one.
    if (!pfaValid(record) || !pfaValid(target) || spaceDir(WORKSPACE, work) != 0 ||
        spaceDir(COMMONSPACE, common) != 0 || pfa_get_location_wstring(record, location, &type) != 0)
        return 0;
    // The answer is the other space's directory itself, without the rest of the path: with spaces
    // "/p/ws" and "/p/common", the location "/p/ws/sub" gives "/p/common".
    const wchar16 *other = beginsWith(location, work) ? common : beginsWith(location, common) ? work : nullptr;
    char narrow[PFA_NAME_SIZE];
    if (!other || vyr_wstr_to_str_buf(other, narrow, PFA_NAME_SIZE) != 0)
        return 0;
    // The target is first touched here, so the earlier returns of 0 leave it unchanged.
    return pfa_put_full_name(target, narrow) == 0;
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"
