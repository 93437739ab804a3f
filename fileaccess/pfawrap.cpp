/*
** The app-info wrapper location. See pfawrap.h.
**
** The methods run behind the dispatcher's barrier and call only the layer's
** C operations, which keep their own. A method that needs the inner record
** of a record (not of a stream) looks it up with pfawrap_get_appinfo_pfa,
** which may ask the location's claim to make it again.
*/
#include "fileaccess/pfawrap.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "basictk/baselib/threadlibsrc/thrtrap.h"
#include "coretools/ctwcfun/vyrprintf.h"
#include "coretools/vyrattach.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "fileaccess/pfaattr.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfadirpath.h"
#include "fileaccess/pfainternal.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaobjtype.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfaparse.h"
#include "fileaccess/pfastreamio.h"
#include "fileaccess/pfauimgr.h"

namespace {

// The attachment kind under which an outer record holds its inner one. It stays -1 until the first
// appinfoSlot call with create set registers it, and it is shared by all wrapped locations.
constinit int appinfoKind = -1;

/* The folder answer of PfaIsFolder. */
constexpr int IS_FOLDER = PFA_E_EXIST;
constexpr char DRIVES[] = "pfafs:drives";

bool debugOn()
{
    // The run mode is read once, on the first call; a later change of mode has no effect here.
    static const bool on = run_mode_is_active(PFAWRAP_DEBUG_MODE) != 0;
    return on;
}

// The arguments are evaluated before the mode is tested, so a costly one should be guarded by the
// caller, as wrapDirOpen does with the full name.
template <class... A> void note(const char *name, const char *format, A... args)
{
    if (debugOn())
        dbg_info(name, format, args...);
}

std::string fieldString(const pfa_file *f, int field)
{
    // Built from text and length together, so the result does not depend on a terminator in the
    // field.
    return {pfaFieldText(f, field), (size_t)pfaFieldLen(f, field)};
}

/* An inner record left open (its outer record let go of it while it was in
** use) is closed before it goes. */
int freeAppinfo(void *value)
{
    auto *inner = (pfa_file *)value;
    if (!pfaValid(inner))
        return 0;
    if ((inner->flags & PFA_FL_OPEN) && pfa_is_dir(inner))
        note("pfawrap_free_appinfo", "dir is still open");
    // This clears only the local pointer. A caller that passes the content of a slot must
    // overwrite or drop that slot itself, as pfawrap_set_appinfo_pfa does.
    pfa_dispose(&inner);
    return 0;
}

// A copied outer record gets a duplicate of the inner record, not the same pointer; otherwise both
// outer records would dispose of one inner record.
void copyAppinfo(void *value, void **copyWord)
{
    *copyWord = pfaValid((pfa_file *)value) ? pfa_duplicate((pfa_file *)value) : nullptr;
}

void **appinfoSlot(pfa_file *outer, int create)
{
    // Without create nothing is registered, and the answer is null until some earlier call has set
    // the kind. With create, a failed registration matters only while there is still no kind.
    if (create && !attached_data_register_once(freeAppinfo, copyAppinfo, nullptr, &appinfoKind) && appinfoKind < 0)
        return nullptr;
    return appinfoKind >= 0 ? pfa_attached_slot(outer, appinfoKind, create) : nullptr;
}

/* The inner record an open outer stream holds. */
pfa_file *innerOf(pfa_stream *s) { return s && pfaValid((pfa_file *)s->handle) ? (pfa_file *)s->handle : nullptr; }

/* ---- stream methods ---- */

int wrapFgetc(pfa_file *, pfa_stream *s)
{
    pfa_file *in = innerOf(s);
    // The two character calls report a missing inner record as -1, since their result is a
    // character; the other stream forwards below report PFA_E_INVALID_INPUT.
    return in ? pfa_fgetc(in) : -1;
}
int wrapUngetc(pfa_file *, pfa_stream *s, int c)
{
    pfa_file *in = innerOf(s);
    return in ? pfa_ungetc(c, in) : -1;
}
int wrapReadFile(pfa_file *, pfa_stream *s, void *buffer, void *got, int count)
{
    pfa_file *in = innerOf(s);
    // The dispatcher passes buffer, got, count, while the pfa call takes count, got, buffer. The
    // casts hide a mix-up of the two pointers, so keep the order in mind when changing either
    // side.
    return in ? pfa_read_file(in, count, (int *)got, (char *)buffer) : PFA_E_INVALID_INPUT;
}
int wrapFgets(pfa_file *, pfa_stream *s, void *buffer, void *got, int count)
{
    pfa_file *in = innerOf(s);
    return in ? pfa_fgets(in, count, (int *)got, (char *)buffer) : PFA_E_INVALID_INPUT;
}
int wrapWriteFile(pfa_file *, pfa_stream *s, void *data, int count, int)
{
    pfa_file *in = innerOf(s);
    return in ? pfa_write_file(in, count, (const char *)data) : PFA_E_INVALID_INPUT;
}
int wrapFputs(pfa_file *, pfa_stream *s, void *text)
{
    pfa_file *in = innerOf(s);
    return in ? pfa_fputs(in, (const char *)text) : PFA_E_INVALID_INPUT;
}
int wrapFlushFile(pfa_file *, pfa_stream *s)
{
    pfa_file *in = innerOf(s);
    return in ? pfa_flush_file(in) : PFA_E_INVALID_INPUT;
}
int wrapCopyThruCookie(pfa_file *, pfa_stream *s, pfa_file *, pfa_stream *ts, void *cookie, void *out)
{
    // Both handles are read as inner records, so the target stream too must come from a location
    // that uses these stream methods.
    pfa_file *from = innerOf(s), *to = innerOf(ts);
    return from && to ? pfa_copy_through_cookie(from, to, cookie, out) : PFA_E_INVALID_INPUT;
}
int wrapSetbuf(pfa_file *, pfa_stream *s, void *buffer)
{
    pfa_file *in = innerOf(s);
    if (!in)
        return PFA_E_INVALID_INPUT;
    pfa_setbuf(in, (char *)buffer);
    return PFA_E_NO_ERROR;
}
int wrapGetFilePosition(pfa_file *, pfa_stream *s, void *out)
{
    pfa_file *in = innerOf(s);
    return in ? pfa_get_file_position(in, (int64_t *)out) : PFA_E_INVALID_INPUT;
}
int wrapSetFilePosition(pfa_file *, pfa_stream *s, void *where)
{
    pfa_file *in = innerOf(s);
    // The position arrives through a pointer, so a null one is refused before it is read.
    return in && where ? pfa_set_file_position(in, *(const int64_t *)where) : PFA_E_INVALID_INPUT;
}
int wrapRewindFile(pfa_file *, pfa_stream *s)
{
    pfa_file *in = innerOf(s);
    return in ? pfa_rewind_file(in) : PFA_E_INVALID_INPUT;
}
int wrapUnwindFile(pfa_file *, pfa_stream *s)
{
    pfa_file *in = innerOf(s);
    return in ? pfa_unwind_file(in) : PFA_E_INVALID_INPUT;
}
int wrapFseek(pfa_file *, pfa_stream *s, void *buffer, int offset, int size, int extra)
{
    pfa_file *in = innerOf(s);
    return in ? pfa_fseek(in, buffer, offset, size, extra) : PFA_E_INVALID_INPUT;
}

/* A disposed inner record that is also the outer's attachment leaves the
** attachment first, so the outer record never holds a freed record. */
int closeInner(pfa_file *outer, pfa_stream *s, bool dispose)
{
    pfa_file *in = innerOf(s);
    if (!in)
        return PFA_E_INVALID_INPUT;
    // The outer record lets go of the inner one before the close runs, so even a failed close
    // leaves it neither marked open nor pointing at the inner record.
    outer->flags &= ~PFA_FL_OPEN;
    s->handle = nullptr;
    // A kept inner record is only closed. If it is the outer's attachment it stays there, ready
    // for the next open.
    if (!dispose)
        return pfa_close(in);
    // The inner record may have been put into the stream without being attached, so the attachment
    // is dropped only when it is this same record.
    if (void **slot = appinfoSlot(outer, 0); slot && *slot == in) {
        *slot = nullptr;
        // The slot is emptied first so that the removal has no inner record to hand to
        // freeAppinfo; the dispose below is then the only one.
        attached_data_remove(&outer->attached, appinfoKind);
    }
    return pfa_dispose(&in);
}
int wrapCloseKeep(pfa_file *f, pfa_stream *s) { return closeInner(f, s, false); }
int wrapCloseDispose(pfa_file *f, pfa_stream *s) { return closeInner(f, s, true); }

/* ---- record methods ---- */

int locationText(pfa_file *f, void *buffer, void *length, short size, bool withLoc2)
{
    // The look-up serves only as a test that an inner record exists or can be made again; the text
    // itself comes from the outer record's own fields.
    if (!pfawrap_get_appinfo_pfa(f))
        return PFA_E_ERROR;
    if (!buffer || !length)
        return PFA_E_INVALID_INPUT;
    // The neutral form leaves LOC2 out and starts with r at 0. When LOC2 is wanted and fails to
    // append, LOC3 is not tried and that error is returned.
    int r = withLoc2 ? pfa_append_field_to_buf(f, PFA_FIELD_LOC2, (char *)buffer, (int *)length, size) : 0;
    if (r == 0)
        r = pfa_append_field_to_buf(f, PFA_FIELD_LOC3, (char *)buffer, (int *)length, size);
    note("pfawrap_get_location_string", "returning %s", (const char *)buffer);
    return r;
}
int wrapLocationString(pfa_file *f, void *buffer, void *length, short size)
{
    return locationText(f, buffer, length, size, true);
}
int wrapNeutralLocation(pfa_file *f, void *buffer, void *length, short size)
{
    return locationText(f, buffer, length, size, false);
}

int wrapAccess(pfa_file *f, int mode, int rule)
{
    pfa_file *in = pfawrap_get_appinfo_pfa(f);
    return in ? pfaloc_call_FII(in, PFAM_PfaAccess, mode, rule) : 0;
}

int wrapDirOpen(pfa_file *f, pfa_stream *s, void *, void *pattern, void *out, int flags)
{
    pfa_file *in = pfawrap_get_appinfo_pfa(f);
    if (!in)
        return PFA_E_ERROR;
    char name[PFA_NAME_SIZE] = "";
    // The name is used only in the debug notes, so it is not built when they are off.
    if (debugOn())
        pfa_get_full_name(in, name);
    if (int r = pfa_open_dir_subset(in, (const char *)pattern, out, flags)) {
        note("pfawrap_dir_open", "couldn't open %s", name);
        return r;
    }
    s->handle = in;
    note("pfawrap_dir_open", "opened %s", name);
    // This is the success result: the handle is already set. It goes with wrapCacheEligible, which
    // answers 0 for these directories.
    return PFA_E_NOT_CACHABLE;
}

int wrapDirClose(pfa_file *, pfa_stream *s)
{
    pfa_file *in = innerOf(s);
    if (!in)
        return PFA_E_ERROR;
    int r = pfa_close(in);
    // Cleared even when the close fails; freeAppinfo would otherwise report the directory as still
    // open. The inner record is not disposed of here, since the outer directory still holds it.
    in->flags &= ~PFA_FL_OPEN;
    s->handle = nullptr;
    return r;
}

/* The path of a folder entry: the directory's path continued by the
** folder's name, or "c:" for a one-letter name in the drives list. */
std::string folderPath(const pfa_file *dir, const pfa_file *entry)
{
    // With LOC3 "x:/a", name "b" and extension "c" the result is "x:/a/b.c/". The slash between is
    // added only when the path is not empty and does not already end in one.
    std::string path = fieldString(dir, PFA_FIELD_LOC3);
    std::string name = fieldString(entry, PFA_FIELD_NAME);
    if (pfaFieldLen(entry, PFA_FIELD_EXT) > 0)
        name.append(".").append(pfaFieldText(entry, PFA_FIELD_EXT), (size_t)pfaFieldLen(entry, PFA_FIELD_EXT));
    if (path == DRIVES && name.size() == 1) {
        // In the drives list an entry named "C" gives "c:", with no list path before it and no
        // slash after it.
        char drive[3] = {(char)(name[0] >= 'A' && name[0] <= 'Z' ? name[0] - 'A' + 'a' : name[0]), ':', 0};
        return drive;
    }
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path.append(name).append("/");
}

int makeFolderEntry(pfa_file *dir, pfa_file *entry)
{
    // The path has to be built before the loop below empties the name and extension it is made
    // from.
    std::string path = folderPath(dir, entry);
    if (path.size() > PFA_NAME_MAX)
        return PFA_E_INVALID_INPUT;
    // Copied before LOC3 and the location are set below, since a later copy would put the
    // directory's own location back over the folder's.
    if (int r = pfa_copy_location(dir, entry))
        return r;
    // The loop relies on the field numbers from PFA_FIELD_NAME to PFA_FIELD_ITER being
    // consecutive. A field added between them is emptied as well.
    for (int field = PFA_FIELD_NAME; field <= PFA_FIELD_ITER; field++)
        pfa_put_field_len(entry, field, "", 0, 0);
    if (int r = pfa_put_field_len(entry, PFA_FIELD_LOC3, path.c_str(), (int)path.size(), 0))
        return r;
    const char *ext = obj_type_get_ext(PFA_TYPE_DIR);
    if (int r = pfa_put_field_len(entry, PFA_FIELD_EXT, ext, (int)strlen(ext), 0))
        return r;
    // From here on the entry belongs to the folder location, not to the directory's, and its whole
    // path sits in LOC3.
    entry->location = PFAWRAP_FOLDER_LOCATION;
    entry->type = PFA_TYPE_DIR;
    entry->version = 0;
    return PFA_E_NO_ERROR;
}

/* An entry of the inner listing becomes an outer entry whose inner record
** it is. An entry the inner location delivers with its own location (the
** file system's do) keeps it; a relative one takes the inner directory's. */
int wrapDirReadNext(pfa_file *f, pfa_stream *s, void *entryv, void *filter, void *data, int flags)
{
    pfa_file *in = innerOf(s), *entry = (pfa_file *)entryv;
    if (!in)
        return PFA_E_ERROR;
    if (!pfaValid(entry))
        return PFA_E_NOT_VALID;
    pfa_file *scratch = nullptr;
    // The scratch record belongs to this function until pfawrap_set_appinfo_pfa takes it over, so
    // each failure return after this point has to free it.
    if (int r = pfa_alloc_vyr_file(&scratch))
        return r;
    if (int r = pfaloc_call_FLPPPI(in, PFAM_PfaDirReadNext, scratch, filter, data, flags)) {
        pfa_free_vyr_file(&scratch);
        return r;
    }
    int r = pfa_copy_name_and_type(scratch, entry, 0);
    // This comes before the folder test, because the test is dispatched on the scratch record and
    // a relative entry has no location of its own until now.
    if (r == 0 && !pfa_is_absolute(scratch))
        r = pfa_copy_location(in, scratch);
    if (r == 0) {
        bool folder = pfaloc_call_F(scratch, PFAM_PfaIsFolder) == IS_FOLDER;
        int kept = scratch->type;
        // The type is reset so that pfa_finish_type settles it again with the folder question
        // already answered; the type the listing gave goes along as the last argument.
        scratch->type = PFA_TYPE_UNDETERMINED;
        pfa_finish_type(scratch, folder ? PFA_DIR_ALWAYS : PFA_DIR_NEVER, kept);
        scratch->flags |= PFA_FL_VERSION_FOUND;
        // The outer entry takes its place from the outer directory f, while the scratch record
        // keeps the inner location. A folder gets a path of its own, and any other entry shares
        // the directory's location.
        r = folder ? makeFolderEntry(f, entry) : pfa_copy_location(f, entry);
    }
    if (r != 0) {
        pfa_free_vyr_file(&scratch);
        return r;
    }
    entry->flags |= PFA_FL_VERSION_FOUND;
    // On success the entry owns the scratch record, which must not be freed here any more; on
    // failure it was not attached and is still ours.
    if (int set = pfawrap_set_appinfo_pfa(entry, scratch)) {
        dbg_err_crash("pfawrap_dir_read_next", "can't get apinfo");
        pfa_free_vyr_file(&scratch);
        // Running out of memory is passed on as the general PFA_E_ERROR; other codes go through
        // unchanged.
        return set == PFA_E_OUT_OF_MEMORY ? PFA_E_ERROR : set;
    }
    return PFA_E_NO_ERROR;
}

int wrapCacheEligible(pfa_file *, void *) { return 0; }
int wrapIsVirtualFolder(pfa_file *) { return 1; }
int wrapUIInfo(pfa_file *, pfa_file *, void *, void *, void *, void *) { return 1; }

int wrapTopParentName(pfa_file *f, void *out)
{
    pfa_file *in = pfawrap_get_appinfo_pfa(f);
    return in ? pfa_top_parent_name(in, (char *)out) : PFA_E_ERROR;
}
int wrapIsFolder(pfa_file *f)
{
    pfa_file *in = pfawrap_get_appinfo_pfa(f);
    // A record whose inner record cannot be found or made again answers 0, the same as one that is
    // not a folder. The two queries below treat that case alike.
    return in && pfa_is_dir(in) ? IS_FOLDER : 0;
}
int wrapIsTransient(pfa_file *f)
{
    pfa_file *in = pfawrap_get_appinfo_pfa(f);
    return in ? pfa_loc_is_transient(in) : 0;
}
int wrapCaseSensitive(pfa_file *f)
{
    pfa_file *in = pfawrap_get_appinfo_pfa(f);
    return in ? pfa_loc_case_sensitive(in) : 0;
}
int wrapFileSize(pfa_file *f, void *out)
{
    pfa_file *in = pfawrap_get_appinfo_pfa(f);
    return in ? pfa_get_file_size(in, (int64_t *)out) : PFA_E_ERROR;
}

/* The inner record gets a stream of the outer one's kind, and the inner
** location's own opener the same arguments. Nothing is open without an
** inner record: that is a failure to open. */
template <class Open> int openInner(pfa_file *f, pfa_stream *s, const char *path, bool streamOpen, Open open)
{
    pfa_file *in = pfawrap_get_appinfo_pfa(f);
    // One inner record serves one open at a time: a second open through the same outer record
    // fails until the first is closed.
    if (!in || (in->flags & PFA_FL_OPEN))
        return PFA_E_CANT_OPEN;
    // Remembers whether the stream was made here, so that a failed open releases only its own
    // stream and leaves one that was there before alone.
    bool made = !in->stream;
    if (made)
        in->stream = pfaStreamNew(s->binary);
    else if (streamOpen)
        dbg_err_crash("pfawrap_fopen", "preexisting pfa_stream");
    int r = open(in);
    if (r == 0) {
        // The stream methods find the inner record through this handle, which is therefore set
        // only once the inner open has succeeded. The flags on both records follow the same rule.
        s->handle = in;
        f->flags |= PFA_FL_OPEN;
        in->flags |= PFA_FL_OPEN;
    } else if (made) {
        pfaStreamRelease(in);
    }
    note(streamOpen ? "pfawrap_fopen" : "pfawrap_open", "%d opening %s", r, path ? path : "");
    return r;
}
int wrapOpen(pfa_file *f, pfa_stream *s, void *path, int flags, int permission, int version)
{
    return openInner(f, s, (const char *)path, false, [&](pfa_file *in) {
        // The inner opener gets the path the outer one was given, not one built from the inner
        // record's fields.
        return pfaloc_call_FLPIII(in, PFAM_PfaOpen, path, flags, permission, version);
    });
}
int wrapFopen(pfa_file *f, pfa_stream *s, void *path, void *mode, int version, void *hint, int hint2, int hint3)
{
    return openInner(f, s, (const char *)path, true, [&](pfa_file *in) {
        return pfaloc_call_FLPPIPII(in, PFAM_PfaFopen, path, mode, version, hint, hint2, hint3);
    });
}

template <class Fn> void put(int type, int method, int code, Fn fn)
{
    pfa_loc_method_register(type, method, code, (pfaloc_method_fn)fn);
}

int formatAndWrite(pfa_file *record, const char *format, va_list args)
{
    // A null text means the formatting failed; nothing is written then, and the caller sees
    // PFA_E_ERROR.
    const char *text = vyr_vsprintf(nullptr, format, args);
    return text ? pfa_fputs(record, text) : PFA_E_ERROR;
}

} // namespace

extern "C" {

// Usable on its own by a location that wants only the forwarding of stream calls. A non-zero
// dispose_on_close makes closing dispose of the inner record too, for inner records that should
// not outlive the stream.
void pfawrap_register_stream_methods(int type, int dispose_on_close)
try {
    put(type, PFAM_PfaFgetc, PLM_CALL_FL, wrapFgetc);
    put(type, PFAM_PfaUngetc, PLM_CALL_FLI, wrapUngetc);
    put(type, PFAM_PfaReadFile, PLM_CALL_FLPPI, wrapReadFile);
    put(type, PFAM_PfaFgets, PLM_CALL_FLPPI, wrapFgets);
    put(type, PFAM_PfaWriteFile, PLM_CALL_FLPII, wrapWriteFile);
    put(type, PFAM_PfaFputs, PLM_CALL_FLP, wrapFputs);
    put(type, PFAM_PfaFlushFile, PLM_CALL_FL, wrapFlushFile);
    put(type, PFAM_PfaCopyThruCookie, PLM_CALL_FLFLPP, wrapCopyThruCookie);
    put(type, PFAM_PfaSetbuf, PLM_CALL_FLP, wrapSetbuf);
    put(type, PFAM_PfaGetFilePosition, PLM_CALL_FLP, wrapGetFilePosition);
    put(type, PFAM_PfaSetFilePosition, PLM_CALL_FLP, wrapSetFilePosition);
    put(type, PFAM_PfaRewindFile, PLM_CALL_FL, wrapRewindFile);
    put(type, PFAM_PfaUnwindFile, PLM_CALL_FL, wrapUnwindFile);
    put(type, PFAM_PfaFseek, PLM_CALL_FLPIII, wrapFseek);
    put(type, PFAM_PfaCloseFile, PLM_CALL_FL, dispose_on_close ? wrapCloseDispose : wrapCloseKeep);
}
QMO_C_CATCH_VOID(qmoNullConv)

void pfawrap_register(int type)
try {
    // Closing keeps the inner record here, because the record methods below go on using it as the
    // outer record's attachment.
    pfawrap_register_stream_methods(type, 0);
    put(type, PFAM_PfaGetLocationString, PLM_CALL_FPPS, wrapLocationString);
    put(type, PFAM_PfaGetNeutralLocation, PLM_CALL_FPPS, wrapNeutralLocation);
    put(type, PFAM_PfaAccess, PLM_CALL_FII, wrapAccess);
    put(type, PFAM_PfaDirOpen, PLM_CALL_FLPPPI, wrapDirOpen);
    put(type, PFAM_PfaDirClose, PLM_CALL_FL, wrapDirClose);
    put(type, PFAM_PfaDirReadNext, PLM_CALL_FLPPPI, wrapDirReadNext);
    put(type, PFAM_PfaDirCacheEligible, PLM_CALL_FP, wrapCacheEligible);
    put(type, PFAM_PfaIsVirtualFolder, PLM_CALL_F, wrapIsVirtualFolder);
    put(type, PFAM_PfaTopParentName, PLM_CALL_FP, wrapTopParentName);
    put(type, PFAM_PfaGetUIInfo, PLM_CALL_FFPPPP, wrapUIInfo);
    put(type, PFAM_PfaIsFolder, PLM_CALL_F, wrapIsFolder);
    put(type, PFAM_PfaLocIsTransient, PLM_CALL_F, wrapIsTransient);
    put(type, PFAM_PfaCaseSensitiveLoc, PLM_CALL_F, wrapCaseSensitive);
    put(type, PFAM_PfaGetFileSize, PLM_CALL_FP, wrapFileSize);
    put(type, PFAM_PfaOpen, PLM_CALL_FLPIII, wrapOpen);
    put(type, PFAM_PfaFopen, PLM_CALL_FLPPIPII, wrapFopen);
}
QMO_C_CATCH_VOID(qmoNullConv)

pfa_file *pfawrap_get_appinfo_pfa(pfa_file *outer)
try {
    if (!pfaValid(outer))
        return nullptr;
    if (void **slot = appinfoSlot(outer, 0); slot && pfaValid((pfa_file *)*slot)) {
        auto *in = (pfa_file *)*slot;
        // The outer record leads: if it has moved to version 3 while the inner one still says 2,
        // the inner one is set to 3 before it is handed out.
        if (in->version != outer->version) {
            note("pfawrap_get_appinfo_pfa", "version %d != %d", in->version, outer->version);
            pfa_put_version(in, outer->version);
        }
        return in;
    }
    /* The claim may rewrite the outer record's fields: it works on a copy. */
    char text[PFA_NAME_SIZE];
    snprintf(text, sizeof text, "%s", fieldString(outer, PFA_FIELD_LOC3).c_str());
    note("pfawrap_get_appinfo_pfa", "regenerating for %s", text);
    int consumed = 0;
    // The claim gets the text and its first colon, which is null when there is none, and 0 means
    // claimed. It is expected to attach an inner record to outer, so the result is read from the
    // slot afterwards and not from the call.
    if (pfaloc_call_FPPP(outer, PFAM_PfaClaimLocation, text, strchr(text, ':'), &consumed) != 0) {
        note("pfawrap_get_appinfo_pfa", "no one claims %s", text);
        return nullptr;
    }
    void **slot = appinfoSlot(outer, 1);
    if (!slot) {
        note("pfawrap_get_appinfo_pfa", "no info for %s", text);
        return nullptr;
    }
    // A claim can succeed without attaching a valid inner record, so callers must still expect
    // null.
    return pfaValid((pfa_file *)*slot) ? (pfa_file *)*slot : nullptr;
}
QMO_C_CATCH(qmoNullConv)

int pfawrap_set_appinfo_pfa(pfa_file *outer, pfa_file *inner)
try {
    if (!pfaValid(outer))
        return PFA_E_NOT_VALID;
    // A record may not be its own inner record: disposing of it would lead back to itself through
    // the attachment.
    if (!pfaValid(inner) || inner == outer)
        return PFA_E_INVALID_INPUT;
    void **slot = appinfoSlot(outer, 1);
    if (!slot)
        return PFA_E_OUT_OF_MEMORY;
    // Setting the same inner record again must not dispose of it; a different one is disposed of
    // before it is replaced. After success the outer record owns inner, while after an error the
    // caller still does.
    if (*slot != inner)
        freeAppinfo(*slot);
    *slot = inner;
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

/* No automatic object with a destructor lives in this frame: the raise
** leaves it by longjmp. */
int pfa_fprintf_or_trap(pfa_file *record, const char *format, ...)
try {
    va_list args;
    va_start(args, format);
    int status = formatAndWrite(record, format, args);
    // Ended before the raise, which does not come back here and would skip it.
    va_end(args);
    if (status != PFA_E_NO_ERROR)
        thrTrapRaise(PFA_TRAP_WRITE);
    return status;
}
QMO_C_CATCH(pfaConv)

} // extern "C"
