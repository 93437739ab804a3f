/*
 * Keeps a path as two file records, a directory and a file that may be relative to it, and
 * converts between them and wide text. Most calls edit one record; those needing the whole path
 * combine both into a temporary record, so that asking for a full name leaves the split path
 * unchanged. Stored objects carry three plain texts instead, which vyr_splitpath_postread turns
 * into records and then releases. The two path converters answer from process-wide buffers, and
 * the read context and mutex are process-wide as well.
 */
#include "fileaccess/pfasplitpath.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrdebug.h"
#include "fileaccess/pfaattr.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfadirpath.h"
#include "fileaccess/pfainternal.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaparse.h"
#include "fileaccess/pfaversion.h"

namespace {

using Traits = std::char_traits<char16_t>;

using spArgConv = qmoReturnedConv<92, 92>;

// The first two are answers of vyr_splitpath_compare_versions; the last two are location types,
// one written by vyr_splitpath_rebase and one tested by vyr_splitpath_full_name.
enum { SP_ERR_ARGS = 92, SP_ERR_DIFFERENT = 226, SP_FS_LOCATION = 1, SP_TYPE_ABSOLUTE_ONLY = 3 };

// A null text stays null, which lets vyr_splitpath_postread tell an absent string version from an
// empty one. The copy comes from getmem and is given back by vyr_splitpath_release.
wchar16 *dupText(const wchar16 *text)
{
    if (!text)
        return nullptr;
    size_t n = (size_t)vyr_wstrlen(text) + 1;
    auto *copy = (wchar16 *)getmem(n * sizeof(wchar16));
    memcpy(copy, text, n * sizeof(wchar16));
    return copy;
}

void dropTexts(vyr_splitpath *sp) { vyr_splitpath_release(sp); }

// out must hold PFA_NAME_SIZE bytes. The limit counts narrow characters, so callers have to test
// the answer even for a text known to be short in wide units.
bool narrow(const wchar16 *text, char *out) { return vyr_wstr_to_str_buf(text, out, PFA_NAME_SIZE) == 0; }

// No size is passed on, so out has to be a full name buffer; it is emptied first and reads as an
// empty text if the conversion stores nothing.
bool widen(const char *text, wchar16 *out)
{
    out[0] = 0;
    return vyr_str_to_wstr(out, text) != nullptr;
}

bool isEmpty(const wchar16 *text) { return !text || !text[0]; }

/* The directory combined with the file into out; the file alone when the
** directory is empty. */
bool combine(pfa_file *dir, pfa_file *file, pfa_file *out)
{
    return pfa_resolve_in_dir(dir, file, out) == PFA_E_NO_ERROR;
}

// Holds a temporary record for one scope, so early returns need no cleanup. The allocation may
// fail and leave record null, which users test before combining. Copying is barred because two
// owners would dispose of the same record.
struct Owned {
    pfa_file *record = nullptr;
    Owned() { pfa_alloc_vyr_file(&record); }
    ~Owned()
    {
        if (record)
            pfa_dispose(&record);
    }
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
};

int locationText(pfa_file *record, wchar16 *out)
{
    if (!record || !out)
        return PFA_E_NOT_VALID;
    int type = 0;
    return pfa_get_location_wstring(record, out, &type);
}

/* A process-wide result buffer growing in steps of 260 units. */
struct FormBuffer {
    wchar16 *text;
    size_t size;
};

wchar16 *formBuffer(FormBuffer &buffer, size_t need)
{
    // Rounds up to a whole step beyond need: 259 gives 260 units, 260 gives 520. The buffer does
    // not shrink, and growing may move it, which ends the life of pointers handed out earlier.
    size_t size = (need + PFA_NAME_SIZE) / PFA_NAME_SIZE * PFA_NAME_SIZE;
    if (buffer.size < size) {
        buffer.text =
            (wchar16 *)(buffer.text ? relocmem(buffer.text, size * sizeof(wchar16)) : getmem(size * sizeof(wchar16)));
        buffer.size = size;
    }
    return buffer.text;
}

// One buffer for each direction, so a native result survives a call for a portable one, but not
// the next native call.
FormBuffer nativeBuffer, portableBuffer;

void *readContext;
unsigned char readBlock[32];
void *readMutex;

} // namespace

vyr_splitpath *vyr_splitpath_new(void)
try {
    auto *sp = (vyr_splitpath *)getmem(sizeof(vyr_splitpath));
    // The zeroes matter before the records exist: if either allocation fails, vyr_splitpath_free
    // runs on the half-built object and must find null pointers.
    memset(sp, 0, sizeof *sp);
    if (pfa_alloc_vyr_file(&sp->dir_pfa) || pfa_alloc_vyr_file(&sp->file_pfa)) {
        vyr_splitpath_free(&sp);
        return nullptr;
    }
    return sp;
}
QMO_C_CATCH(qmoNullConv)

int vyr_splitpath_reset(vyr_splitpath **holder)
try {
    if (!holder)
        return 0;
    // An empty holder gets a new object. An existing one keeps its address and only has its texts,
    // version and records replaced, so other pointers to it stay usable.
    if (!*holder) {
        *holder = vyr_splitpath_new();
        return *holder ? 1 : 0;
    }
    vyr_splitpath *sp = *holder;
    dropTexts(sp);
    sp->version = 0;
    if (sp->dir_pfa)
        pfa_dispose(&sp->dir_pfa);
    if (sp->file_pfa)
        pfa_dispose(&sp->file_pfa);
    return pfa_alloc_vyr_file(&sp->dir_pfa) == 0 && pfa_alloc_vyr_file(&sp->file_pfa) == 0 ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

vyr_splitpath *vyr_splitpath_from_pfa(pfa_file *dir, const wchar16 *name, vyr_splitpath *sp)
try {
    // Remembers who owns sp: an object made here is freed on failure, one passed in stays with the
    // caller, possibly with its directory already replaced.
    bool made = !sp;
    if (made && !(sp = vyr_splitpath_new()))
        return nullptr;
    bool ok = true;
    if (dir)
        ok = pfa_copy_pfa(dir, sp->dir_pfa) == 0;
    if (ok && !isEmpty(name)) {
        char text[PFA_NAME_SIZE];
        ok = narrow(name, text) && pfa_put_full_name_low(sp->file_pfa, nullptr, text, 0) == 0;
    }
    if (!ok && made)
        vyr_splitpath_free(&sp);
    return ok ? sp : nullptr;
}
QMO_C_CATCH(qmoNullConv)

vyr_splitpath *vyr_splitpath_from_parts(const wchar16 *dir, const wchar16 *subdir, const wchar16 *name,
                                        const wchar16 *ext)
try {
    vyr_splitpath *sp = vyr_splitpath_new();
    if (!sp)
        return nullptr;
    bool ok = true;
    if (!isEmpty(dir))
        ok = vyr_splitpath_set_dir(dir, sp) == 0;
    // Subdirectory, name and extension are joined before parsing, so the subdirectory ends up in
    // the file record and not in the directory: sub, part and prt give sub/part.prt. An extension
    // that brings its own dot gets no second one.
    std::u16string file;
    if (!isEmpty(subdir))
        file.append(subdir).push_back(u'/');
    if (name)
        file.append(name);
    if (!isEmpty(ext)) {
        if (ext[0] != u'.')
            file.push_back(u'.');
        file.append(ext);
    }
    if (ok && !file.empty()) {
        char text[PFA_NAME_SIZE];
        ok = narrow(file.c_str(), text) && pfa_put_full_name_low(sp->file_pfa, nullptr, text, 0) == 0;
    }
    // Freeing also sets sp to null, so the return below reports the failure.
    if (!ok)
        vyr_splitpath_free(&sp);
    return sp;
}
QMO_C_CATCH(qmoNullConv)

int vyr_splitpath_free(vyr_splitpath **holder)
try {
    if (!holder || !*holder)
        return 1;
    vyr_splitpath *sp = *holder;
    dropTexts(sp);
    if (sp->dir_pfa)
        pfa_dispose(&sp->dir_pfa);
    if (sp->file_pfa)
        pfa_dispose(&sp->file_pfa);
    rlsmem(sp);
    *holder = nullptr;
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int vyr_splitpath_free_array(vyr_splitpath ***array, int count)
try {
    if (!array || !*array)
        return 1;
    int all = 1;
    // A failed entry lowers the answer but does not stop the loop. Null entries count as freed, so
    // a partly filled array may be passed.
    for (int i = 0; i < count; ++i)
        if (!vyr_splitpath_free(&(*array)[i]))
            all = 0;
    rlsmem(*array);
    *array = nullptr;
    return all;
}
QMO_C_CATCH(qmoNullConv)

int vyr_splitpath_set_texts(vyr_splitpath *sp, const wchar16 *dir, const wchar16 *file, const wchar16 *version)
try {
    if (!sp)
        return 0;
    // The old texts go before the new ones are copied, so the arguments must not be the object's
    // own texts.
    dropTexts(sp);
    sp->location = dupText(dir);
    sp->name = dupText(file);
    sp->string_version = dupText(version);
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int vyr_splitpath_postread(vyr_splitpath *sp)
try {
    if (!sp)
        return 0;
    int ok = 1;
    // Objects read from storage may lack records: missing ones are allocated, and both are then
    // recycled so that nothing old mixes with the parsed name.
    if ((!sp->dir_pfa && pfa_alloc_vyr_file(&sp->dir_pfa)) || pfa_recycle_vyr_file(&sp->dir_pfa))
        ok = 0;
    if ((!sp->file_pfa && pfa_alloc_vyr_file(&sp->file_pfa)) || pfa_recycle_vyr_file(&sp->file_pfa))
        ok = 0;
    if (ok) {
        std::u16string whole;
        int fileLen = sp->name ? vyr_wstrlen(sp->name) : 0;
        if (!isEmpty(sp->location)) {
            // Separator and terminator are counted in: a location of 200 units and a name of 58
            // make 259 and pass, a name of 59 is too much. The location is then reported and
            // dropped, and the name is parsed alone.
            if (vyr_wstrlen(sp->location) + fileLen + 1 < PFA_NAME_SIZE)
                whole.append(sp->location).push_back(u'/');
            else
                dbg_err_crash("vyr_splitpath_postread", "path %ws too long", sp->location);
        }
        if (sp->name)
            whole.append(sp->name);
        /* Stored names are data: parsed literally, never expanded. */
        char text[PFA_NAME_SIZE];
        bool parsed = narrow(whole.c_str(), text) && pfa_put_full_name_literal(sp->file_pfa, nullptr, text, 0) == 0;
        // A second attempt without the location saves at least the name; the record is recycled
        // first because the failed parse may have left parts in it.
        if (!parsed && fileLen > 0) {
            pfa_recycle_vyr_file(&sp->file_pfa);
            parsed = narrow(sp->name, text) && pfa_put_full_name_literal(sp->file_pfa, nullptr, text, 0) == 0;
        }
        if (!parsed)
            ok = 0;
        else if (sp->string_version) {
            char version[PFA_NAME_SIZE];
            if (!narrow(sp->string_version, version) || pfa_put_string_version(sp->file_pfa, version))
                ok = 0;
        } else if (pfa_put_version(sp->file_pfa, sp->version))
            ok = 0;
    }
    // The texts are released on success and failure alike, so a second call would find no name to
    // parse.
    dropTexts(sp);
    return ok;
}
QMO_C_CATCH(qmoNullConv)

int vyr_splitpath_release(vyr_splitpath *sp)
try {
    if (sp) {
        relmem((void **)&sp->name);
        relmem((void **)&sp->location);
        relmem((void **)&sp->string_version);
    }
    return 0;
}
QMO_C_CATCH(qmoNullConv)

int vyr_splitpath_get_dir(vyr_splitpath *sp, wchar16 *out)
try {
    if (!sp || !out)
        return PFA_E_NOT_VALID;
    return locationText(sp->dir_pfa, out);
}
QMO_C_CATCH(pfaConv)

int vyr_splitpath_has_dir(vyr_splitpath *sp)
try {
    wchar16 text[PFA_NAME_SIZE] = {};
    return vyr_splitpath_get_dir(sp, text) == 0 && text[0] ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int vyr_splitpath_get_location(vyr_splitpath *sp, wchar16 *out)
try {
    if (!sp || !out)
        return PFA_E_NOT_VALID;
    return locationText(sp->file_pfa, out);
}
QMO_C_CATCH(pfaConv)

int vyr_splitpath_has_location(vyr_splitpath *sp)
try {
    wchar16 text[PFA_NAME_SIZE] = {};
    return vyr_splitpath_get_location(sp, text) == 0 && text[0] ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int vyr_splitpath_compare_name(vyr_splitpath *sp, const char *name)
try {
    char base[PFA_NAME_SIZE] = {};
    // A missing object, record or base name compares as an empty text, and so does a null name;
    // the two together give 0.
    if (sp && sp->file_pfa && pfa_get_base_name(sp->file_pfa, base))
        base[0] = 0;
    return strcmp(base, name ? name : "");
}
QMO_C_CATCH(qmoNullConv)

int vyr_splitpath_get_file_wname(vyr_splitpath *sp, wchar16 *out)
try {
    if (!out)
        return 0;
    out[0] = 0;
    char text[PFA_NAME_SIZE];
    if (!sp || pfa_get_file_name_mixed_case(sp->file_pfa, PFA_SEL_LOCATION | PFA_SEL_NAME, text, 0))
        return 0;
    return widen(text, out) ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int vyr_splitpath_get_name(vyr_splitpath *sp, wchar16 *out)
try {
    if (!out)
        return 0;
    out[0] = 0;
    char text[PFA_NAME_SIZE];
    if (!sp || pfa_get_file_name_mixed_case(sp->file_pfa, PFA_SEL_NAME | PFA_SEL_EXT, text, 0))
        return 0;
    return widen(text, out) ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int vyr_splitpath_get_base_wname(vyr_splitpath *sp, wchar16 *out)
try {
    if (!out)
        return 0;
    out[0] = 0;
    return sp && pfa_get_base_wname(sp->file_pfa, out) == 0 ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int vyr_splitpath_get_ext_wname(vyr_splitpath *sp, wchar16 *out)
try {
    if (!out)
        return 0;
    out[0] = 0;
    return sp && pfa_get_wext(sp->file_pfa, out) == 0 ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int vyr_splitpath_get_version(vyr_splitpath *sp)
try {
    // -2 stands for a missing object or record; other values come straight from the record.
    if (!sp || !sp->file_pfa)
        return -2;
    return pfa_get_version(sp->file_pfa);
}
QMO_C_CATCH(qmoNullConv)

int vyr_splitpath_set_version(vyr_splitpath *sp, int version)
try {
    return sp && pfa_put_version(sp->file_pfa, version) == 0 ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int vyr_splitpath_has_version(vyr_splitpath *sp)
try {
    if (!sp || !pfa_is_valid(sp->file_pfa))
        return 0;
    // A version counts as present when its text field is filled or its number is above 0, so 0 and
    // negative numbers mean none.
    return pfa_field_len(sp->file_pfa, PFA_FIELD_ITER) > 0 || pfa_get_version(sp->file_pfa) > 0 ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int vyr_splitpath_version_text(pfa_file *file, char *buffer)
try {
    if (!buffer)
        return 0;
    buffer[0] = 0;
    char text[PFA_NAME_SIZE] = {};
    if (!pfa_is_valid(file) || pfa_get_field_text(file, PFA_FIELD_ITER, text, PFA_NAME_SIZE))
        return 0;
    const char *digits = text;
    // The field may carry a key in front of the value: v=3 gives 3 and iv=A.2 gives A.2, while
    // text without either key is copied whole. buffer must hold PFA_NAME_SIZE bytes.
    if (!strncmp(text, "v=", 2))
        digits = text + 2;
    else if (!strncmp(text, "iv=", 3))
        digits = text + 3;
    memmove(buffer, digits, strlen(digits) + 1);
    return 1;
}
QMO_C_CATCH(qmoNullConv)

namespace {

int setFullName(vyr_splitpath **holder, const wchar16 *name, bool lower)
{
    // The reset comes before the name is looked at, so an empty or unusable name answers 0 with
    // the former contents already gone.
    if (!holder || !vyr_splitpath_reset(holder))
        return 0;
    vyr_splitpath *sp = *holder;
    if (isEmpty(name))
        return 0;
    char text[PFA_NAME_SIZE];
    if (!narrow(name, text) || pfa_put_full_name_low(sp->file_pfa, nullptr, text, 0))
        return 0;
    if (lower) {
        // The lower-case form also drops the version, both the text and the number, leaving -1 as
        // the number.
        if (pfa_lower_name_ext(sp->file_pfa) || pfa_put_string_version(sp->file_pfa, "") ||
            pfa_put_version(sp->file_pfa, -1))
            return 0;
    }
    return 1;
}

} // namespace

int vyr_splitpath_set_full_name(vyr_splitpath **holder, const wchar16 *name)
try {
    return setFullName(holder, name, false);
}
QMO_C_CATCH(qmoNullConv)

int vyr_splitpath_set_full_name_lower(vyr_splitpath **holder, const wchar16 *name)
try {
    return setFullName(holder, name, true);
}
QMO_C_CATCH(qmoNullConv)

int vyr_splitpath_set_name_ext(vyr_splitpath *sp, const char *name, const wchar16 *ext)
try {
    if (!sp)
        return 0;
    int ok = 1;
    // A null argument leaves its part alone. A failed step does not stop the later ones, so 0 can
    // mean a partly changed record; the string version is cleared in any case.
    if (name && pfa_put_name(sp->file_pfa, name))
        ok = 0;
    if (ext && pfa_put_wext(sp->file_pfa, ext))
        ok = 0;
    if (pfa_put_string_version(sp->file_pfa, ""))
        ok = 0;
    return ok;
}
QMO_C_CATCH(qmoNullConv)

int vyr_splitpath_set_from_filename(vyr_splitpath *sp, const wchar16 *filename)
try {
    if (!sp)
        return 0;
    wchar16 base[PFA_NAME_SIZE] = {}, ext[PFA_NAME_SIZE] = {};
    int ok = 1;
    if (filename) {
        // The last dot divides the name: model.prt.3 gives the base model.prt and the extension 3.
        // Without a dot the whole text is the base and the extension is set to empty.
        const wchar16 *dot = vyr_wstrrchr(filename, u'.');
        int n = dot ? (int)(dot - filename) : vyr_wstrlen(filename);
        // Refused before the record is touched; the zeroed array needs one unit left over as
        // terminator. An overlong extension is cut by the copy below instead.
        if (n >= PFA_NAME_SIZE)
            return 0;
        memcpy(base, filename, (size_t)n * sizeof(wchar16));
        if (dot)
            Traits::copy(ext, dot + 1, (size_t)std::min(vyr_wstrlen(dot + 1), (int)PFA_NAME_MAX));
        if (pfa_put_wname(sp->file_pfa, base) || pfa_put_wext(sp->file_pfa, ext))
            ok = 0;
    }
    if (pfa_put_string_version(sp->file_pfa, ""))
        ok = 0;
    return ok;
}
QMO_C_CATCH(qmoNullConv)

int vyr_splitpath_set_dir(const wchar16 *path, vyr_splitpath *sp)
try {
    if (!path || !sp)
        return PFA_E_NOT_VALID;
    pfa_file *dir = pfa_from_dir_wname(path);
    if (!dir)
        return PFA_E_INVALID_NAME;
    // The parsed directory is copied into the existing record, so sp->dir_pfa stays the same
    // pointer and the temporary one can be freed whatever the result.
    int r = pfa_copy_pfa(dir, sp->dir_pfa);
    pfa_free_vyr_file(&dir);
    return r;
}
QMO_C_CATCH(pfaConv)

int vyr_splitpath_same_file(vyr_splitpath *a, vyr_splitpath *b)
try {
    // The same pointer twice is equal without reading it, even when both are null. Otherwise a
    // name that cannot be read makes the two differ.
    if (a == b)
        return 1;
    wchar16 first[PFA_NAME_SIZE], second[PFA_NAME_SIZE];
    if (!vyr_splitpath_get_file_wname(a, first) || !vyr_splitpath_get_file_wname(b, second))
        return 0;
    return vyr_wstrcmp(first, second) == 0 ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int vyr_splitpath_full_name(vyr_splitpath *sp, const wchar16 *dir_override, int resolve_version, wchar16 *out)
try {
    if (!sp || !out)
        return 0;
    out[0] = 0;
    Owned combined, override;
    if (!combined.record)
        return 0;
    int type = 0;
    pfa_has_location(sp->file_pfa, &type);
    bool ok;
    // A file with this location type stands on its own: neither the override nor the stored
    // directory is applied.
    if (type == SP_TYPE_ABSOLUTE_ONLY)
        ok = pfa_copy_pfa(sp->file_pfa, combined.record) == 0;
    else if (!isEmpty(dir_override)) {
        pfa_file *dir = pfa_from_dir_wname(dir_override);
        ok = dir && combine(dir, sp->file_pfa, combined.record);
        if (dir)
            pfa_free_vyr_file(&dir);
    } else
        ok = combine(sp->dir_pfa, sp->file_pfa, combined.record);
    if (!ok)
        return 0;
    // Without version resolving the name is given bare, even if the file has a version. With it,
    // the newest version is looked up only when the file names none itself, and a failed lookup
    // does not fail the call.
    if (!resolve_version) {
        pfa_put_version(combined.record, 0);
        pfa_put_string_version(combined.record, "");
    } else if (pfa_field_len(sp->file_pfa, PFA_FIELD_ITER) == 0 && pfa_get_version(sp->file_pfa) <= 0) {
        int found = 0;
        pfa_set_newest_version(combined.record, &found);
    }
    return pfa_get_full_wname(combined.record, out) == 0 ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int vyr_splitpath_get_dir_text(vyr_splitpath *sp, wchar16 *out, int use_file)
try {
    if (!sp || !out)
        return 0;
    out[0] = 0;
    wchar16 full[PFA_NAME_SIZE];
    if (use_file) {
        if (!vyr_splitpath_full_name(sp, nullptr, 0, full))
            return 0;
    } else if (pfa_get_full_wname(sp->dir_pfa, full))
        return 0;
    if (!full[0])
        return 0;
    // The text is parsed again, as a file or as a directory to match its source, because only the
    // location part is wanted: for a file the name has to fall away.
    pfa_file *record = use_file ? pfa_from_wname(full) : pfa_from_dir_wname(full);
    if (!record)
        return 0;
    int type = 0;
    int r = pfa_get_location_wstring(record, out, &type);
    pfa_free_vyr_file(&record);
    return r == 0 && out[0] ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int vyr_splitpath_resolve_version(vyr_splitpath *sp)
try {
    if (!sp)
        return 0;
    // The newest version can be looked up only on the combined path, but it is written back to the
    // file record, which otherwise keeps its relative form.
    Owned combined;
    if (!combined.record || !combine(sp->dir_pfa, sp->file_pfa, combined.record))
        return 0;
    int found = 0;
    if (pfa_set_newest_version(combined.record, &found))
        return 0;
    // An empty version field means the lookup left a plain number; otherwise the field's text is
    // carried over as it stands.
    if (pfa_field_len(combined.record, PFA_FIELD_ITER) == 0)
        return pfa_put_version(sp->file_pfa, pfa_get_version(combined.record)) == 0 ? 1 : 0;
    char version[PFA_NAME_SIZE];
    if (pfa_get_field_text(combined.record, PFA_FIELD_ITER, version, PFA_NAME_SIZE))
        return 0;
    return pfa_put_string_version(sp->file_pfa, version) == 0 ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int vyr_splitpath_compare_versions(vyr_splitpath *a, vyr_splitpath *b, int *order)
try {
    // Each side needs a valid record with a name or an extension; a bare directory is refused with
    // SP_ERR_ARGS and order is not written.
    if (!a || !b || !order || !pfa_is_valid(a->file_pfa) || !pfa_is_valid(b->file_pfa) ||
        (pfa_field_len(a->file_pfa, PFA_FIELD_NAME) == 0 && pfa_field_len(a->file_pfa, PFA_FIELD_EXT) == 0) ||
        (pfa_field_len(b->file_pfa, PFA_FIELD_NAME) == 0 && pfa_field_len(b->file_pfa, PFA_FIELD_EXT) == 0))
        return SP_ERR_ARGS;
    *order = 0;
    char first[PFA_NAME_SIZE], second[PFA_NAME_SIZE];
    vyr_splitpath_version_text(a->file_pfa, first);
    vyr_splitpath_version_text(b->file_pfa, second);
    if (!vyr_splitpath_same_file(a, b) || strcmp(first, second))
        return SP_ERR_DIFFERENT;
    // Numbers decide only when neither file has a version text: 2 against 5 gives -1. Equal texts
    // leave order at 0, and differing texts have already ended in SP_ERR_DIFFERENT.
    if (!first[0]) {
        int va = pfa_get_version(a->file_pfa), vb = pfa_get_version(b->file_pfa);
        *order = va < vb ? -1 : va > vb ? 1 : 0;
    }
    return 0;
}
QMO_C_CATCH(spArgConv)

int vyr_splitpath_rebase(vyr_splitpath **array, const wchar16 *dir, int count)
try {
    if (count == 0)
        return 1;
    if (!array || count < 0 || !dir)
        return 0;
    pfa_file *base = pfa_from_dir_wname(dir);
    if (!base)
        return 0;
    int dirType = 0;
    wchar16 dirText[PFA_NAME_SIZE] = {};
    int ok = pfa_get_location_wstring(base, dirText, &dirType) == 0 ? 1 : 0;
    int n = ok ? vyr_wstrlen(dirText) : 0;
    /* Location strings end in the separator; the match wants the bare text. */
    while (n > 1 && dirText[n - 1] == u'/')
        dirText[--n] = 0;
    for (int i = 0; ok && i < count; ++i) {
        vyr_splitpath *sp = array[i];
        if (!sp || !sp->file_pfa)
            continue;
        wchar16 location[PFA_NAME_SIZE] = {};
        int type = 0;
        // The location must be of the same type, begin with the directory and go on with a
        // separator or end there. For /w/models (n is 9), /w/models/sub/ matches and /w/models2/
        // does not, since its unit 9 is the digit.
        if (pfa_get_location_wstring(sp->file_pfa, location, &type) || type != dirType ||
            vyr_wstrncmp(location, dirText, n) || (location[n] && location[n] != u'/'))
            continue;
        // Steps over the separator, so /w/models/sub/ becomes sub/, relative to the new directory
        // record. A location equal to the directory leaves an empty rest.
        const wchar16 *rest = location[n] ? location + n + 1 : location + n;
        // A failure here ends the loop; entries already handled keep their new base.
        if (pfa_copy_pfa(base, sp->dir_pfa) || pfa_put_location_wstring(sp->file_pfa, rest, SP_FS_LOCATION))
            ok = 0;
    }
    pfa_free_vyr_file(&base);
    return ok;
}
QMO_C_CATCH(qmoNullConv)

int vyr_splitpath_place_exists(const wchar16 *dir, const wchar16 *location, vyr_splitpath *sp)
try {
    if (!sp || (isEmpty(dir) && isEmpty(location)))
        return 0;
    for (const wchar16 *text : {dir, location}) {
        if (!text)
            continue;
        // Texts starting with a step relative to the current or the parent directory are refused
        // before sp is changed.
        if (!vyr_wstrncmp(text, u".\\", 2) || !vyr_wstrncmp(text, u"..\\", 3) || !vyr_wstrncmp(text, u"./", 2) ||
            !vyr_wstrncmp(text, u"../", 3) || !vyr_wstrcmp(text, u".."))
            return 0;
    }
    if (!isEmpty(dir)) {
        pfa_file *record = pfa_from_dir_wname(dir);
        if (!record)
            return 0;
        // From here on sp itself is altered: the directory and the location stay in it even when
        // the place turns out not to exist.
        int r = pfa_copy_pfa(record, sp->dir_pfa);
        pfa_free_vyr_file(&record);
        if (r)
            return 0;
    }
    if (!isEmpty(location)) {
        std::u16string text(location);
        // The closing separator makes the text a directory location, as location strings are kept.
        text.push_back(u'/');
        if (pfa_put_location_wstring(sp->file_pfa, text.c_str(), -1))
            return 0;
    }
    Owned combined;
    if (!combined.record || !combine(sp->dir_pfa, sp->file_pfa, combined.record))
        return 0;
    // A path without a file name is tested itself. With a name the parent directory is tested, so
    // the file need not exist yet.
    if (pfa_is_dir(combined.record) || !pfa_field_len(combined.record, PFA_FIELD_NAME))
        return pfa_access_quiet(combined.record, 0) != 0 ? 1 : 0;
    Owned parent;
    if (!parent.record || pfa_get_parent_dir(combined.record, parent.record))
        return 0;
    return pfa_access_quiet(parent.record, 0) != 0 ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

const wchar16 *path_to_native(const wchar16 *path)
try {
    if (!path)
        return nullptr;
    size_t n = (size_t)vyr_wstrlen(path);
    wchar16 *out = formBuffer(nativeBuffer, n + 2);
    if (!vyr_wstrchr(path, u'/')) {
        memcpy(out, path, (n + 1) * sizeof(wchar16));
        return out;
    }
    size_t o = 0, i = 0;
    // Three leading slashes carry a drive letter: ///c/dir gives c:\dir, as copying resumes at the
    // slash after the letter. Other slashes are turned one for one.
    if (n > 3 && path[0] == u'/' && path[1] == u'/' && path[2] == u'/') {
        out[o++] = path[3];
        out[o++] = u':';
        i = 4;
    }
    for (; i < n; ++i)
        out[o++] = path[i] == u'/' ? u'\\' : path[i];
    out[o] = 0;
    return out;
}
QMO_C_CATCH(qmoNullConv)

const wchar16 *path_to_portable(const wchar16 *path)
try {
    if (!path)
        return nullptr;
    size_t n = (size_t)vyr_wstrlen(path);
    wchar16 *out = formBuffer(portableBuffer, n + 3);
    size_t o = 0, i = 0;
    bool drive = n >= 2 && path[1] == u':';
    if (n > 1 && !drive && !vyr_wstrchr(path, u'\\')) {
        memcpy(out, path, (n + 1) * sizeof(wchar16));
        return out;
    }
    // A network path keeps exactly two leading slashes, however many backslashes it began with:
    // \\host\share gives //host/share.
    if (n >= 2 && path[0] == u'\\' && path[1] == u'\\') {
        out[o++] = u'/';
        out[o++] = u'/';
        i = 2;
        while (i < n && path[i] == u'\\')
            ++i;
    } else if (drive && n >= 3 && path[2] == u'\\') {
        out[o++] = u'/';
        out[o++] = u'/';
        out[o++] = u'/';
        out[o++] = path[0];
        // Resumes at the backslash after the colon, which the loop turns into the slash behind the
        // letter: c:\dir gives ///c/dir.
        i = 2;
    } else if (drive) {
        out[0] = 0;
        return out;
    }
    while (i < n) {
        if (path[i] == u'\\') {
            out[o++] = u'/';
            // A run of backslashes becomes a single slash, unlike the one-for-one change in
            // path_to_native.
            while (i < n && path[i] == u'\\')
                ++i;
        } else
            out[o++] = path[i++];
    }
    out[o] = 0;
    return out;
}
QMO_C_CATCH(qmoNullConv)

int resolve_dir_full_name(const wchar16 *path, wchar16 *out)
try {
    wchar16 full[PFA_NAME_SIZE] = {};
    bool blank = true;
    for (const wchar16 *p = path; p && *p; ++p)
        if (*p != u' ' && *p != u'\t')
            blank = false;
    // A null, empty or blank path stands for the current directory, taken without the checks
    // below.
    if (blank) {
        if (!pfa_get_cwd_wname(full))
            return 0;
    } else {
        /* A relative directory is placed under the current-directory record;
        ** the process's working directory is never moved. */
        pfa_file *record = pfa_from_dir_wname(path);
        if (!record)
            return 0;
        bool ok = pfa_make_absolute(record) == 0 && pfa_is_dir(record) && pfa_access_quiet(record, 0) != 0 &&
                  pfa_get_full_wname(record, full) == 0;
        if (ok) {
            char narrowFull[PFA_NAME_SIZE];
            struct stat st {};
            // The file system has the last word: the resolved name must also be a directory for
            // stat, so a path only the record layer accepts is turned down.
            ok = narrow(full, narrowFull) && stat(narrowFull, &st) == 0 && S_ISDIR(st.st_mode);
        }
        pfa_free_vyr_file(&record);
        if (!ok)
            return 0;
    }
    // out is written only on success and may be null when just the test is wanted.
    if (out)
        Traits::copy(out, full, (size_t)vyr_wstrlen(full) + 1);
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int normalise_file_wname(const wchar16 *name, wchar16 *out)
try {
    if (!name || !out || !name[0])
        return 0;
    pfa_file *record = pfa_from_wname(name);
    if (!record)
        return 0;
    pfa_get_full_wname(record, out);
    pfa_free_vyr_file(&record);
    return 0;
}
QMO_C_CATCH(qmoNullConv)

void vyr_splitpath_read_context_set(void *context, const void *block)
try {
    // The context is held as a bare pointer, so its owner must keep it alive, while the 32-byte
    // block is copied and may go after the call. A null block clears the stored one.
    readContext = context;
    if (block)
        memcpy(readBlock, block, sizeof readBlock);
    else
        memset(readBlock, 0, sizeof readBlock);
}
QMO_C_CATCH_VOID(qmoNullConv)

void *vyr_splitpath_read_context_get(void *block)
try {
    // A block passed in must have room for 32 bytes; null fetches the context alone.
    if (block)
        memcpy(block, readBlock, sizeof readBlock);
    return readContext;
}
QMO_C_CATCH(qmoNullConv)

void vyr_splitpath_read_mutex_set(void *mutex)
try {
    // Only the pointer is stored; creating, locking and destroying the mutex stay with the
    // callers.
    readMutex = mutex;
}
QMO_C_CATCH_VOID(qmoNullConv)

void *vyr_splitpath_read_mutex_get(void)
try {
    return readMutex;
}
QMO_C_CATCH(qmoNullConv)
