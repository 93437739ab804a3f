/*
 * Opens model files for reading and closes them again. An open copies the caller's file record
 * into a new handle, picks the model or its secondary graphics file, opens it directly or through
 * a local copy, expands an old compressed file, reads the header and stops where the body or the
 * sections begin. Remote, expanded and repaired files are all read by swapping a copy into the
 * handle, with the replaced record kept beside it. A step that fails hands the handle to one
 * closing routine, and a retrieve operation attached to the handle receives the reason.
 */
#include "modelfile/vizopen.h"

#include <atomic>
#include <cstring>

#include "basictk/rtlcore/memmgr.h"
#include "coretools/vyrbind.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "fileaccess/pfaattr.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfacopy.h"
#include "fileaccess/pfacrlf.h"
#include "fileaccess/pfahost.h"
#include "fileaccess/pfainstance.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfanameops.h"
#include "fileaccess/pfandhooks.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfastreamio.h"
#include "fileaccess/pfaworkspace.h"
#include "modeldata/dbmsop.h"
#include "modelfile/vizbuffer.h"
#include "modelfile/vizformat.h"
#include "modelfile/vizheader.h"
#include "modelfile/vizhints.h"
#include "modelfile/vizline.h"
#include "modelfile/vizlzw.h"
#include "modelfile/vizsbox.h"
#include "modelfile/viztag.h"
#include "modelfile/viztoc.h"

namespace {

constexpr int kBlock = 0x20000;
// Twelve input blocks. This is only the starting size of the output area: the decoder gets the
// area's address together with lzw_realloc, so the pointer may change during decoding.
constexpr size_t kExpandArea = 0x180000;
constexpr int kCloseFailed = 100;
constexpr int kUntyped = -6;
constexpr int kCrLineSize = 256;
constexpr int kRunModeAnnounce = -151;
constexpr unsigned char kMagic0 = 0x1F, kMagic1 = 0x9D;

// Atomic, so that viz_set_workspace_switch can swap the value and give back the old one in a
// single step.
constinit std::atomic<int> g_workspace_switch{1};

// Five units take in the terminator, so only the exact text matches: "NULL" does, "NULLS" does
// not.
bool is_null_name(const char16_t *name) { return std::char_traits<char16_t>::compare(name, u"NULL", 5) == 0; }

// Records why an open failed. Without an attached operation, or with one whose action is not a
// retrieve, this does nothing, so callers need no test of their own.
void set_retrieve_status(VIZ_FILE *f, int status)
{
    if (f->dbmsop && dbmsop_info_get_action(f->dbmsop) == DBMSOP_RETRIEVE)
        dbmsop_retr_set_status(f->dbmsop, status);
}

/* The open failed: the handle goes, with everything it owns. */
VIZ_FILE *give_up(VIZ_FILE *f)
{
    // Goes through the full close rather than a bare free, so pending instance data on the record
    // is propagated here too. Giving back null lets a caller close and return in one statement.
    viz_close_input(f);
    return nullptr;
}

/* A copy of the record with its name read back as wide text (260 units). */
bool full_wname(pfa_file *rec, char16_t *out)
{
    out[0] = 0;
    return pfa_get_full_wname(rec, out) == 0 && out[0];
}

// Fills the handle's wide name once: a name already there is kept. That lets the remote open store
// the remote file's name before its local copy takes over, and makes the later call in the open
// harmless. A record without a readable name leaves an empty string, not a null pointer.
void fill_wname(VIZ_FILE *f, pfa_file *rec)
{
    if (f->wname && f->wname[0])
        return;
    if (!f->wname)
        f->wname = static_cast<char16_t *>(memmgr_getmem(f->memmgr, VIZ_WNAME_SIZE * sizeof(char16_t)));
    if (!full_wname(rec, f->wname))
        f->wname[0] = 0;
}

/* The record's full name as a narrow text of the handle's memory. */
char *name_copy(VIZ_FILE *f, pfa_file *rec)
{
    char name[PFA_NAME_SIZE];
    if (pfa_get_full_name(rec, name) != 0)
        return nullptr;
    // The length includes the terminator, so the copy is a complete string. The memory comes from
    // the handle's manager, and failure paths that do not store the pointer in the handle release
    // it themselves.
    const size_t n = std::strlen(name) + 1;
    char *copy = static_cast<char *>(memmgr_getmem(f->memmgr, n));
    std::memcpy(copy, name, n);
    return copy;
}

/* The handle reads rec from its start in place of its own record, which is
** kept as the original. */
void read_copy_instead(VIZ_FILE *f, pfa_file *rec)
{
    // The order matters: the current record is closed, the earlier original is dropped, and only
    // then does the current one move into its place. After two replacements orig_pfa therefore
    // holds the record read just before, not the first one. The buffer is reset because its bytes
    // belong to the replaced file.
    if (f->pfa && pfa_is_open(f->pfa))
        pfa_close(f->pfa);
    pfaOwner::drop(f->orig_pfa);
    f->orig_pfa = f->pfa;
    f->pfa = rec;
    viz_reset_buffer(f);
    f->buf_pos = 0;
    pfa_set_file_position(rec, 0);
}

/* A fresh temporary name of the type beside the record (or, when that
** directory cannot take it, wherever the file layer puts temporary files). */
pfa_file *temp_record_beside(pfa_file *rec, int type)
{
    pfaOwner tmp(pfa_duplicate(rec));
    if (!tmp)
        return nullptr;
    // The version is cleared before the name is made, so the temporary name does not inherit the
    // version of the file it stands beside.
    pfa_put_version(tmp, 0);
    if (pfa_make_temp_name(tmp, type) != 0)
        return nullptr;
    return tmp.release();
}

/* The object type of a temporary copy: the model type's, else the file's. */
int copy_type(VIZ_FILE *f)
{
    const int t = model_type_data_type(f->viz_type);
    if (t >= 0)
        return t;
    const int own = pfa_get_obj_type(f->pfa);
    return own > 0 ? own : kUntyped;
}

/* The secondary graphics file of a model: its name fields without the
** version, then ".pgl"; null when the file is not there. */
pfa_file *graphics_record(pfa_file *main)
{
    char name[PFA_NAME_SIZE];
    // The 5 is the four characters of ".pgl" and the terminator, so the append below cannot run
    // past the array.
    if (pfa_get_full_name(main, name) != 0 || std::strlen(name) + 5 > sizeof name)
        return nullptr;
    std::strcat(name, ".pgl");
    pfaOwner g(pfa_from_name(name));
    if (g && pfa_access(g, PFA_ACCESS_EXISTS) != 1)
        return nullptr;
    return g.release();
}

/* Opens the generic that an instance header names, beside the instance. */
VIZ_FILE *open_generic(pfa_file *instance, const char16_t *generic, int viz_type, int *language_out,
                       viz_post_fn post_func, int *subtype_out)
{
    char narrow[PFA_NAME_SIZE];
    if (vyr_wstr_to_str_buf(generic, narrow, int(sizeof narrow)) != 0)
        return nullptr;
    pfaOwner rec(pfa_duplicate(instance));
    if (!rec)
        return nullptr;
    char16_t wname[PFA_NAME_SIZE];
    const bool named = pfa_put_name(rec, narrow) == 0 && pfa_put_version(rec, 0) == 0 && full_wname(rec, wname);
    // Only the text in wname is needed from here on, so the record is released before the generic
    // is opened.
    rec.reset();
    if (!named)
        return nullptr;
    viz_set_opening_instances(1);
    return viz_open_input_by_name(wname, viz_type, language_out, nullptr, post_func, subtype_out);
}

/* The two bytes at the handle's position (not consumed) are the magic of an
** old compressed body. */
bool magic_here(VIZ_FILE *f, int read_size)
{
    // The read size is lowered for this one read and put back at once, so the test does not change
    // how the handle reads afterwards. Fewer than two bytes, as at the end of the file, count as
    // no magic.
    const int saved = f->read_size;
    f->read_size = read_size;
    unsigned char two[2] = {0, 0};
    const int got = viz_read(f, two, 2, 1);
    f->read_size = saved;
    return got == 2 && two[0] == kMagic0 && two[1] == kMagic1;
}

/* The same after the record banner's line; *at the position tested. */
bool magic_after_banner(VIZ_FILE *f, int64_t *at)
{
    *at = -1;
    // The offset stays -1 unless the banner is found and its line read. Past that point it is set
    // even when the magic is absent, and callers rely on this to learn where the body starts.
    if (go_to_viz_banner(f) != 0)
        return false;
    char line[VIZ_LINE_SIZE + 1];
    const int saved = f->read_size;
    f->read_size = 512;
    const bool got = viz_read_line(f, line, VIZ_LINE_SIZE) != nullptr;
    f->read_size = saved;
    if (!got)
        return false;
    viz_tell(f, at);
    return magic_here(f, 512);
}

/* The line at offset ends in carriage return and line feed. */
bool line_ends_crlf(pfa_file *rec, int64_t offset, int skip_lines)
{
    if (pfa_set_file_position(rec, offset) != 0)
        return false;
    char line[kCrLineSize + 1];
    int got = 0;
    // Reads skip_lines + 1 lines and tests the last: 0 tests the line at the offset, 1 the line
    // after it. A read that reports an error but still delivered bytes is accepted, which covers a
    // last line without a line end.
    for (int i = 0; i <= skip_lines; ++i) {
        got = 0;
        line[0] = 0;
        if (pfa_fgets(rec, kCrLineSize, &got, line) != 0 && got <= 0)
            return false;
    }
    const size_t n = std::strlen(line);
    return n >= 2 && line[n - 2] == '\r' && line[n - 1] == '\n';
}

} // namespace

extern "C" {

/* ---- compression tests ---- */

int viz_is_old_compressed(VIZ_FILE *f, int64_t *length_out, int mode)
{
    if (length_out)
        *length_out = -1;
    if (!viz_is_valid(f))
        return 0;
    if (mode < 0 || mode > 5) {
        dbg_err_crash("viz_is_old_compressed", "forget something?");
        return 0;
    }
    if (mode == 3)
        return 0;
    int64_t at = -1;
    bool compressed = false;
    // Mode 2 looks only behind the banner line, and mode 0 looks at the current position first and
    // behind the banner when that fails. Modes 1, 4 and 5 look at the current position alone, and
    // mode 3 has already been answered with 0.
    if (mode != 2) {
        viz_tell(f, &at);
        compressed = magic_here(f, 4);
    }
    if (mode == 2 || (mode == 0 && !compressed))
        compressed = magic_after_banner(f, &at);
    // In modes 0 and 2 the offset behind the banner is reported even for an uncompressed file. In
    // the other modes it stays -1 unless the magic was found.
    if (length_out) {
        if (compressed)
            *length_out = at;
        else if (mode == 2 || mode == 0)
            *length_out = at;
    }
    return compressed ? 1 : 0;
}

// Chooses where to look for the old compression magic. Modes 2 and 4 pass straight on, modes 0 and
// 1 rewind the file first, and mode 3 decides by the file's version. The read position is not
// restored, so a caller that needs it must save it and seek back.
int viz_is_file_compressed(VIZ_FILE *f, int64_t *length_out, int mode)
{
    if (length_out)
        *length_out = -1;
    if (!viz_is_valid(f))
        return 0;
    if (mode < 0 || mode > 4) {
        dbg_err_crash("viz_is_file_compressed", "Unsupported Compression Type");
        return 0;
    }
    if (mode == 2 || mode == 4)
        return viz_is_old_compressed(f, length_out, mode);
    if (mode != 3) {
        if (!viz_seek(f, 0))
            return 0;
        return viz_is_old_compressed(f, length_out, mode);
    }
    if (f->version < VIZ_TOC_VERSION)
        return 0;
    if (f->version > VIZ_TOC_FORMAT0_LAST_VERSION)
        return viz_is_old_compressed(f, length_out, 2);
    /* Between the two, a compressed body follows the TOC's last line. */
    if (f->banner_offset <= 0 || !viz_seek(f, f->banner_offset))
        return 0;
    char line[VIZ_LINE_SIZE + 1];
    const int saved = f->read_size;
    f->read_size = 260;
    bool marked = false;
    // Only the first line holding a '#' decides. It marks a compressed body when its third word
    // begins with '#': "a b #c" does, "#a b c" does not.
    while (viz_read_line(f, line, VIZ_LINE_SIZE)) {
        if (!std::strchr(line, '#'))
            continue;
        char w1[VIZ_LINE_SIZE], w2[VIZ_LINE_SIZE], w3[VIZ_LINE_SIZE];
        marked = std::sscanf(line, "%1023s %1023s %1023s", w1, w2, w3) == 3 && w3[0] == '#';
        break;
    }
    f->read_size = saved;
    return marked ? viz_is_old_compressed(f, length_out, 2) : 0;
}

/* ---- the steps of an open ---- */

int viz_open_pfa_for_read(VIZ_FILE *f, int mode)
{
    if (!viz_is_valid(f) || !f->pfa)
        return 0;
    // A mode set earlier is kept; the argument only applies to a handle that has none yet.
    if (!f->open_mode && !viz_set_open_mode(f, mode))
        return 0;
    if (pfa_fopen(f->pfa, 0, "rb") == 0)
        return 1;
    /* A location that keeps versions may name the file only by its newest. */
    if ((pfa_loc_versioning(f->pfa) & PFA_VERSIONING_NUMBERED) && pfa_get_version(f->pfa) <= 0 &&
        pfa_fopen(f->pfa, 1, "rb") == 0)
        return 1;
    // Both attempts failed, so the quiet access test separates a file that exists but cannot be
    // read from one that is not there.
    set_retrieve_status(f,
                        pfa_access_quiet(f->pfa, PFA_ACCESS_EXISTS) == 1 ? VIZ_STATUS_UNREADABLE : VIZ_STATUS_MISSING);
    return 0;
}

typedef int (*viz_remote_copy_fn)(pfa_file *remote, int a, pfa_file *copy, int b, void *c);

// Reads a remote file through a local temporary copy made by the bound copy routine. Without that
// routine the open fails. Once the copy has replaced the handle's record, a failure leaves the
// cleanup to the caller, which closes the handle.
int viz_open_remote_copy(VIZ_FILE *f)
{
    if (!viz_is_valid(f) || !f->pfa || !vyr_is_bound("vyrrem_copy_update_file"))
        return 0;
    pfaOwner copy(pfa_create_temp_file(copy_type(f), "wb", 0));
    if (!copy)
        return 0;
    // The temporary file was created only to reserve its name. It is closed before the copy
    // routine fills it and is opened again for reading below.
    pfa_close(copy);
    char *copy_name = name_copy(f, copy);
    auto hook = reinterpret_cast<viz_remote_copy_fn>(vyr_call("vyrrem_copy_update_file"));
    if (!copy_name || hook(f->pfa, 0, copy, 0, nullptr) != 0) {
        pfa_delete_file(copy, 0);
        copy.reset();
        if (copy_name)
            rlsmem(copy_name);
        return 0;
    }
    // Must come before the swap: afterwards f->pfa is the local copy, and the handle would carry
    // the temporary name instead of the remote one.
    fill_wname(f, f->pfa);
    read_copy_instead(f, copy.release());
    f->remote_copy_name = copy_name;
    if (!viz_set_open_mode(f, VIZ_MODE_REMOTE_INPUT) || pfa_fopen(f->pfa, 0, "rb") != 0) {
        set_retrieve_status(f, VIZ_STATUS_UNREADABLE);
        return 0;
    }
    return 1;
}

// Writes an expanded copy beside the source and makes the handle read it. The first length bytes
// are copied as they are and the rest is decoded. The limit covers both parts together, and
// success needs at least some compressed data. On failure the copy is deleted and the handle still
// has its old record, though that record's position has moved.
int viz_uncompress_to_temp_limit(VIZ_FILE *f, int64_t length, int64_t limit)
{
    if (!viz_is_valid(f) || !f->pfa || length < 0)
        return 0;
    pfa_file *src = f->pfa;
    pfaOwner tmp(temp_record_beside(src, copy_type(f)));
    if (!tmp)
        return 0;
    /* Exclusive: a file that appeared under the name is never written. */
    if (pfa_create_exclusive(tmp, "wb+") != 0)
        return 0;
    viz_compression *c = viz_init_compression_record(f, 1);
    if (!c->code_table)
        c->code_table = static_cast<void **>(memmgr_getmem(f->memmgr, LZW_CODE_TABLE_SIZE * sizeof(void *)));
    char *in = static_cast<char *>(memmgr_getmem(f->memmgr, kBlock));
    auto *area = static_cast<uint8_t *>(lzw_realloc(nullptr, kExpandArea, nullptr, nullptr));
    int64_t written = 0;
    bool ok = pfa_set_file_position(src, 0) == 0;
    /* The plain bytes before the compressed part. */
    for (int64_t left = length; ok && left > 0;) {
        // With a length of 300000 the loop copies 131072, 131072 and 37856 bytes. A short read
        // ends it as a failure, because the plain part must be complete before decoding starts.
        const int want = left < kBlock ? int(left) : kBlock;
        int got = 0;
        pfa_read_file(src, want, &got, in);
        ok = got == want && pfa_write_file(tmp, got, in) == 0;
        left -= got;
        written += got;
    }
    /* The rest, decoded block by block; the copy may not outgrow the limit. */
    while (ok) {
        int got = 0;
        const int st = pfa_read_file(src, kBlock, &got, in);
        // Bytes are decoded before the read status is looked at, since the final block can arrive
        // together with the end-of-file status. The size is checked before the write, so a block
        // that would pass the limit never reaches the disk.
        if (got > 0) {
            const int32_t n = uncompress_buffer(reinterpret_cast<uint8_t *>(in), got, &area, &c->ustate, &c->code_table,
                                                &c->store, lzw_buffer_size, lzw_realloc, nullptr, f->memmgr);
            ok = n >= 0 && (written += n) <= limit &&
                 (n == 0 || pfa_write_file(tmp, n, reinterpret_cast<char *>(area)) == 0);
        }
        if (st != 0) {
            // The end of the file is the one non-zero status that counts as success.
            ok = ok && st == PFA_E_QUIT;
            break;
        }
    }
    // The decoder may still hold output after the last block, so it is finished here even when an
    // earlier step failed. A missing state means that it never started.
    if (c->ustate) {
        const int32_t n =
            lzw_uncompress_finish(&area, &c->ustate, &c->code_table, &c->store, lzw_buffer_size, lzw_realloc, nullptr);
        ok = ok && n >= 0 && (written += n) <= limit &&
             (n == 0 || pfa_write_file(tmp, n, reinterpret_cast<char *>(area)) == 0);
    } else {
        ok = false; /* no compressed data at all */
    }
    lzw_free_buffer(reinterpret_cast<void **>(&area));
    rlsmem(in);
    // The name is taken before the handle is touched, so a failed copy of the name shares the
    // cleanup of a failed expansion.
    char *name = ok ? name_copy(f, tmp) : nullptr;
    if (!name) {
        if (written > limit)
            dbg_info("viz_uncompress_to_temp", "expanded file larger than %lld bytes", static_cast<long long>(limit));
        pfa_close(tmp);
        pfa_delete_file(tmp, 0);
        tmp.reset();
        set_retrieve_status(f, VIZ_STATUS_UNREADABLE);
        return 0;
    }
    // The copy stays open and goes directly from writing to reading, so its buffered bytes are
    // flushed before the handle starts again at offset 0.
    pfa_flush_file(tmp);
    read_copy_instead(f, tmp.release());
    f->temp_name = name;
    f->flags = (f->flags | VIZ_FL_DECOMPRESSED_COPY) & ~uint32_t(VIZ_FL_WRITE_TAIL);
    f->compressing = 0;
    return 1;
}

int viz_uncompress_to_temp(VIZ_FILE *f, int64_t length)
{
    return viz_uncompress_to_temp_limit(f, length, VIZ_LARGEST_FILE);
}

/* ---- carriage-return line ends ---- */

int viz_has_nt_crs(VIZ_FILE *f)
{
    if (!viz_is_valid(f) || !f->pfa)
        return 0;
    // The answer is kept in two flags, so the file is tested once per record. viz_strip_nt_crs
    // sets the same flags when it puts a repaired copy in place.
    if (f->flags & VIZ_FL_CR_TESTED)
        return (f->flags & VIZ_FL_CR_LINE_ENDS) ? 1 : 0;
    int64_t pos = 0;
    pfa_get_file_position(f->pfa, &pos);
    // The first line is tested, then, if that is clean of carriage returns and a banner is known,
    // the line after the banner line. The file position is saved and restored around both tests.
    bool crs = line_ends_crlf(f->pfa, 0, 0);
    if (!crs && f->banner_offset > 0)
        crs = line_ends_crlf(f->pfa, f->banner_offset, 1);
    pfa_set_file_position(f->pfa, pos);
    f->flags |= VIZ_FL_CR_TESTED;
    if (crs)
        f->flags |= VIZ_FL_CR_LINE_ENDS;
    else
        f->flags &= ~uint32_t(VIZ_FL_CR_LINE_ENDS);
    return crs ? 1 : 0;
}

// Decides whether carriage returns may be stripped. A regression run reports an error and gets 0,
// which stops the repair; other runs get 1, with a message in one run mode.
int handle_errors_stripping(void)
{
    static constexpr char kText[] = "corrupt VIZ file (NT CR's)";
    if (run_mode_is_regression()) {
        dbg_err_crash("handle_errors_stripping", "%s", kText);
        return 0;
    }
    if (vyr_run_mode_current == kRunModeAnnounce)
        dbg_info("handle_errors_stripping", "%s", kText);
    return 1;
}

typedef int (*viz_correctfile_fn)(void **out);

// Replaces the handle's file by a copy without carriage returns. It needs the bound
// "correctfile_main" routine to return 0 and to give a non-null result; otherwise nothing is
// changed.
int viz_strip_nt_crs(VIZ_FILE *f)
{
    if (!viz_is_valid(f) || !f->pfa || !handle_errors_stripping())
        return 0;
    void *allowed = nullptr;
    if (!vyr_is_bound("correctfile_main") ||
        reinterpret_cast<viz_correctfile_fn>(vyr_call("correctfile_main"))(&allowed) != 0 || !allowed)
        return 0;
    if (pfa_is_open(f->pfa))
        pfa_close(f->pfa);
    pfaOwner tmp(temp_record_beside(f->pfa, pfa_get_obj_type(f->pfa)));
    if (!tmp)
        return 0;
    int status = 0;
    char release[PFA_RELEASE_SIZE];
    char *name = nullptr;
    // The tests run in order: the copy must succeed before its name is taken, and the name must
    // exist before the copy is opened. The cleanup therefore releases a name only if one was made.
    if (!pfa_copy_strip_cr(f->pfa, tmp, &status, release) || !(name = name_copy(f, tmp)) ||
        pfa_fopen(tmp, 0, "rb") != 0) {
        if (name)
            rlsmem(name);
        pfa_delete_file(tmp, 0);
        return 0;
    }
    read_copy_instead(f, tmp.release());
    if (f->temp_name) {
        /* A decompressed copy is replaced by its repaired copy. */
        if (pfaOwner old{pfa_from_name(f->temp_name)})
            pfa_delete_file(old, 0);
        rlsmem(f->temp_name);
    }
    f->temp_name = name;
    f->flags = (f->flags | VIZ_FL_CR_TESTED) & ~uint32_t(VIZ_FL_CR_LINE_ENDS);
    return 1;
}

/* ---- opens ---- */

VIZ_FILE *viz_pfa_open_input_low(pfa_file *pfa, int viz_type, int *language_out, void *model_handle,
                                 viz_pre_fn pre_func, viz_post_fn post_func, int *subtype_out, int read_featref,
                                 int graphics, DbmsOp_Info *dbmsop, viz_header_triple *extra_out)
{
    if (language_out)
        *language_out = -1;
    if (!pfa_is_valid(pfa))
        return nullptr;
    int code = 0;
    VIZ_FILE *f = viz_new_file(&code);
    if (!f)
        return nullptr;
    viz_alloc_buffer(f);
    f->viz_type = viz_type;
    const int data_type = model_type_data_type(viz_type);
    f->data_type = data_type >= 0 ? data_type : -1;
    f->dbmsop = dbmsop;
    if (pfa_copy_pfa(pfa, f->pfa) != 0)
        return give_up(f);

    /* The secondary graphics file: read in place of the model's when asked,
    ** else beside it through a handle of its own. */
    if (viz_type != VIZ_TYPE_ANY_HEADER &&
        (graphics || pfaloc_viz_tag_control(f->pfa, nullptr, VIZ_TAG_ASK_GRAPHICS) == VIZ_TAG_CONTROL_GRAPHICS)) {
        // With graphics set, a missing graphics file fails the open. Otherwise the file replaces
        // the model's only if the retrieve asks for graphics alone, and when it is missing the
        // model is read without it.
        pfaOwner g(graphics_record(f->pfa));
        if (graphics || (g && dbmsop_retr_get_graphics_only(dbmsop))) {
            if (!g)
                return give_up(f);
            f->is_graphics = 1;
            f->main_pfa = f->pfa;
            f->pfa = g.release();
        } else if (g) {
            g.reset();
            // The inner open passes graphics as 1, which always takes the branch above, so the
            // recursion is one level deep. It gets the model's record and derives the graphics
            // name again.
            f->graphics_file = viz_pfa_open_input_low(f->pfa, viz_type, nullptr, model_handle, nullptr, nullptr,
                                                      nullptr, 0, 1, dbmsop, nullptr);
            if (f->graphics_file)
                f->graphics_file->is_graphics = 1;
            else
                dbg_err_crash("viz_pfa_open_input_low", "failed to open graphics file");
        }
    }

    viz_set_pfa_context(f, f->pfa, 1);
    // Runs before the file is opened, so the callback can still refuse it, either by returning 0
    // or by setting a status.
    if (pre_func && (!pre_func(f) || f->status != 0)) {
        if (f->status != 0)
            dbg_info("viz_pfa_open_input_low", "error in pre_func");
        return give_up(f);
    }

    if (pfa_host_is_local(f->pfa) != 0) {
        if (!viz_open_pfa_for_read(f, VIZ_MODE_INPUT))
            return give_up(f);
    } else if (!viz_open_remote_copy(f)) {
        return give_up(f);
    }
    fill_wname(f, f->orig_pfa ? f->orig_pfa : f->pfa);

    /* A whole file compressed the old way is read through an expanded copy. */
    f->flags |= VIZ_FL_FOREIGN_POSITIONS;
    int64_t plain = 0;
    // Mode 5 tests only the current position, here the start of the file. The rewind below is
    // needed before the header is read, whatever the result.
    const int whole = viz_is_old_compressed(f, &plain, 5);
    f->flags &= ~uint32_t(VIZ_FL_FOREIGN_POSITIONS);
    viz_seek(f, 0);
    if (whole && !viz_uncompress_to_temp(f, plain < 0 ? 0 : plain))
        return give_up(f);
    const int test_later = !whole && viz_type != VIZ_TYPE_ANY_HEADER && viz_type != VIZ_TYPE_ANY_EDIT;

    f->line_number = 0;
    char16_t generic[VIZ_WNAME_SIZE] = u"";
    // A failure here is not always an error: for an instance file the header reader fills in the
    // generic's name and leaves the status at 0.
    if (!viz_get_header(f, viz_type, language_out, model_handle, post_func, generic, subtype_out, test_later, 1,
                        extra_out)) {
        if (graphics) {
            dbg_info("viz_pfa_open_input_low", "couldn't get graphics header");
            return give_up(f);
        }
        if (generic[0] && f->status == 0) {
            if (viz_type == VIZ_TYPE_ANY_HEADER)
                return f;
            // The record is duplicated before the handle is closed, since closing frees it. The
            // replaced record is preferred, so the generic is looked for beside that file and not
            // beside a temporary copy.
            pfaOwner instance(pfa_duplicate(f->orig_pfa ? f->orig_pfa : f->pfa));
            give_up(f);
            return instance ? open_generic(instance, generic, viz_type, language_out, post_func, subtype_out) : nullptr;
        }
        // Written only while the status is still 0, so a more exact reason set by an earlier step
        // survives.
        if (dbmsop && dbmsop_info_get_action(dbmsop) == DBMSOP_RETRIEVE && dbmsop_retr_get_status(dbmsop) == 0)
            dbmsop_retr_set_status(dbmsop, VIZ_STATUS_BAD_HEADER);
        return give_up(f);
    }

    /* Where the body or the sections begin. */
    if (viz_type != VIZ_TYPE_ANY_HEADER && viz_type != VIZ_TYPE_ANY_EDIT && f->body_format != VIZ_BODY_MEMORY_MAP &&
        !(viz_type_has_name_line(viz_type) && !is_null_name(f->model_name))) {
        f->line_number = 0;
        // Three layouts follow. Sectioned files above the last format-0 version need only the
        // feature references; older ones with a TOC may also have a compressed body behind it; all
        // others start at their first level line.
        const bool sections = viz_type_has_toc(viz_type) != 0;
        if (sections && f->version > VIZ_TOC_FORMAT0_LAST_VERSION) {
            if (read_featref && !viz_read_featref(f))
                return give_up(f);
        } else if (sections && f->version >= VIZ_TOC_VERSION) {
            int64_t at = 0;
            // Both the feature reference read and the compression test move the position, so it is
            // noted here and restored when the body is plain. An expanded body is a new file read
            // from offset 0, so the TOC has to be passed again instead.
            viz_tell(f, &at);
            if (read_featref && !viz_read_featref(f))
                return give_up(f);
            /* A body compressed after the TOC (the file test's own mode 3). */
            int64_t body = 0;
            if (viz_is_file_compressed(f, &body, 3)) {
                if (!viz_uncompress_to_temp(f, body) || viz_go_past_toc(f) != 0)
                    return give_up(f);
            } else if (!viz_seek(f, at)) {
                return give_up(f);
            }
        } else if (!viz_read_first_level(f)) {
            return give_up(f);
        }
    }

    if (f->version > VIZ_FIELD_CHECK_VERSION && !run_mode_is_off())
        f->global_field_check = 1;
    return f;
}

VIZ_FILE *viz_pfa_open_input(pfa_file *pfa, int viz_type, int *language_out, void *model_handle, viz_post_fn post_func,
                             int *subtype_out)
{
    return viz_pfa_open_input_low(pfa, viz_type, language_out, model_handle, nullptr, post_func, subtype_out, 1, 0,
                                  nullptr, nullptr);
}

VIZ_FILE *viz_open_input_dbmsop(const char16_t *wname, int viz_type, int *language_out, void *model_handle,
                                viz_pre_fn pre_func, viz_post_fn post_func, int *subtype_out, DbmsOp_Info *dbmsop)
{
    if (language_out)
        *language_out = -1;
    pfa_file *given =
        dbmsop && dbmsop_info_get_action(dbmsop) == DBMSOP_RETRIEVE ? dbmsop_retr_get_pfa(dbmsop) : nullptr;
    // The record named by a retrieve operation wins over wname. It is duplicated because the type
    // may be changed below, which must not reach the operation's own record.
    pfaOwner rec(given ? pfa_duplicate(given) : wname ? pfa_from_wname(wname) : nullptr);
    if (!rec) {
        if (dbmsop && dbmsop_info_get_action(dbmsop) == DBMSOP_RETRIEVE)
            dbmsop_retr_set_status(dbmsop, VIZ_STATUS_MISSING);
        return nullptr;
    }
    if (pfa_is_instance_name(rec)) {
        dbg_info("viz_open_input_dbmsop", "can't open instances");
        return nullptr;
    }
    // Types 627 and 833 and unknown types stay as they are. Any other type is replaced by the
    // untyped value while the name keeps its extension.
    const int type = pfa_get_obj_type(rec);
    if (type != 627 && type != 833 && !pfa_obj_type_unknown(rec))
        pfa_put_obj_type_keep_ext(rec, kUntyped);
    return viz_pfa_open_input_low(rec, viz_type, language_out, model_handle, pre_func, post_func, subtype_out, 1, 0,
                                  dbmsop, nullptr);
}

VIZ_FILE *viz_open_input_by_name(const char16_t *wname, int viz_type, int *language_out, void *model_handle,
                                 viz_post_fn post_func, int *subtype_out)
{
    return viz_open_input_dbmsop(wname, viz_type, language_out, model_handle, nullptr, post_func, subtype_out, nullptr);
}

VIZ_FILE *viz_open_input_retrieve(pfa_file *pfa, int viz_type, int *language_out, void *model_handle,
                                  viz_post_fn post_func, int *subtype_out)
{
    if (language_out)
        *language_out = -1;
    if (!pfa_is_valid(pfa))
        return nullptr;
    char16_t base[PFA_NAME_SIZE] = u"";
    pfa_get_base_wname(pfa, base);
    DbmsOp_Info op;
    dbmsop_retr_init(&op, pfa_get_obj_type(pfa), base, nullptr, 0, 0, 0, 0, nullptr, nullptr, 0, 1);
    VIZ_FILE *f = viz_pfa_open_input_low(pfa, viz_type, language_out, model_handle, nullptr, post_func, subtype_out, 1,
                                         0, &op, nullptr);
    dbmsop_info_clear(&op);
    if (f)
        f->dbmsop = nullptr;
    return f;
}

// Reads just the header and closes the file again. The any-header type skips the graphics file and
// the body, and lets an instance file succeed without its generic being opened. When the open
// fails, version_out is left untouched.
int viz_peek_header(pfa_file *pfa, viz_header_triple *extra_out, int *version_out)
{
    VIZ_FILE *f = viz_pfa_open_input_low(pfa, VIZ_TYPE_ANY_HEADER, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0,
                                         nullptr, extra_out);
    if (!f)
        return 0;
    if (version_out)
        *version_out = f->version;
    viz_close_input(f);
    return 1;
}

/* ---- closes ---- */

int viz_close_input(VIZ_FILE *f)
{
    if (!f)
        return 0;
    if (!viz_is_valid(f)) {
        dbg_err_crash("viz_close_input", "invalid file");
        return 0;
    }
    int count = 0;
    // Propagation needs the record, so it must come before the handle is disposed of.
    if (f->pfa && pfa_get_instance_info(f->pfa, &count, nullptr, nullptr, nullptr, nullptr, nullptr) == 0 && count > 0)
        pfa_nd_propagate_record(f->pfa);
    return viz_dispose(&f, 1) == 0 ? 0 : kCloseFailed;
}

int viz_close_input_cb(void *file) { return viz_close_input(static_cast<VIZ_FILE *>(file)); }

void viz_flush_pending_neutral_data(pfa_file *pfa)
{
    pfa_nd_info *info = nullptr;
    if (pfa_is_valid(pfa) && pfa_nd_take_info(pfa, &info) && info)
        pfa_nd_propagate_info(info);
}

/* ---- small routines ---- */

int viz_hdr_value_or_default(const VIZ_FILE *f)
{
    if (viz_is_valid(f) && f->hdr_value > 0)
        return f->hdr_value;
    return viz_header_triple_default().value[0];
}

int viz_set_workspace_switch(int value) { return g_workspace_switch.exchange(value); }

// The switch counts only while a workspace directory can be obtained; without one the answer is 0
// whatever was set.
int viz_workspace_switch(void)
{
    char16_t dir[PFA_NAME_SIZE];
    return pfa_pdm_workspace_dir(dir) == 0 ? g_workspace_switch.load() : 0;
}

int viz_toc_has_entries(const VIZ_FILE *f)
{
    if (!viz_is_valid(f) || !f->toc)
        return 0;
    return static_cast<const VIZ_TOC *>(f->toc)->block_count > 0 ? 1 : 0;
}

// Compares the file's ltc with the number for its model type, taken from the file record or, when
// that gives none, from the type requested at the open. Equal numbers are not too new: against 5,
// a file with 5 gives 0 and one with 6 gives 1.
int viz_file_too_new(const VIZ_FILE *f)
{
    if (!viz_is_valid(f))
        return 0;
    pfa_file *rec = viz_get_pfa(f);
    int type = rec ? data_type_model_type(pfa_get_obj_type(rec)) : 0;
    if (type <= 0)
        type = f->viz_type;
    return f->ltc > get_long_term_comp_num_in(type) ? 1 : 0;
}

} // extern "C"
