/*
** Output, edit and duplicate opens of model files, their closes, and
** pausing a handle (its file record closed) and resuming it.
**
** An output close runs in a fixed order: the compressed body is ended (the
** feature-reference section written first), then the tail, then the TOC,
** and only then is the record closed, so that every byte that can fail to
** be written is written while the close can still report it.
*/
#include "modelfile/vizoutput.h"

#include <cstdio>
#include <cstring>

#include "basictk/i18n/qmouconv.h"
#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrwconv.h"
#include "coretools/vyrbind.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "fileaccess/pfaattr.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfacopy.h"
#include "fileaccess/pfahints.h"
#include "fileaccess/pfahost.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfandhooks.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfaparse.h"
#include "fileaccess/pfastreamio.h"
#include "fileaccess/pfaworkspace.h"
#include "fileaccess/vyrcompress.h"
#include "modeldata/dbmsop.h"
#include "modelfile/vizbuffer.h"
#include "modelfile/vizformat.h"
#include "modelfile/vizhints.h"
#include "modelfile/vizhook.h"
#include "modelfile/vizopen.h"
#include "modelfile/vizpfacompress.h"
#include "modelfile/vizsbox.h"
#include "modelfile/vizswitch.h"
#include "modelfile/viztag.h"
#include "modelfile/viztoc.h"

namespace {

// In the first mode a new handle is set to write no exact numbers; the second also forces the
// classic body format. Both opens below apply them.
constexpr int kRunModeNoExact = -4847;
constexpr int kRunModeClassic = -5264;
constexpr int kTypeFromName = -6;
// The length of "#END_OF_VIZ\n": eleven visible characters and the line feed, without the
// terminating zero.
constexpr int kEndLineBytes = 12;
constexpr int kSaveAction = 10;
// Save status held by the descriptor from the start of an output open until the file is really
// open. An open that stops in between leaves 100 there, and only a successful pfa_fopen turns it
// into 0.
constexpr int kOpenUnderWay = 100;
// How pfa_fopen picks the version: the one in the record, the newest existing one, or a new one.
constexpr int kChoiceAsNamed = 0, kChoiceNewest = 1, kChoiceNext = 2;
constexpr uint32_t kLocationKeepsVersions = 0x2;

bool is_type(int viz_type, int a, int b) { return viz_type == a || viz_type == b; }

// The buffer has the full VIZ_WNAME_SIZE whatever the length of the name, because
// viz_duplicate_input copies that many characters out of it. A null or too long name gives an
// empty string, not a cut one; null comes back only when memory runs out.
char16_t *wide_copy(memmgr_rec *mgr, const char *narrow)
{
    auto *w = static_cast<char16_t *>(memmgr_getmem_null(mgr, VIZ_WNAME_SIZE * sizeof(char16_t)));
    if (w) {
        w[0] = 0;
        if (narrow && std::strlen(narrow) < VIZ_WNAME_SIZE)
            vyr_str_to_wstr(w, narrow);
    }
    return w;
}

char *narrow_copy(memmgr_rec *mgr, const char *text)
{
    const size_t n = std::strlen(text);
    auto *out = static_cast<char *>(memmgr_getmem_null(mgr, n + 1));
    if (out)
        std::memcpy(out, text, n + 1);
    return out;
}

// The record of the secondary graphics file: the model file's name fields
// without the version, then ".pgl".
pfa_file *graphics_record(pfa_file *main)
{
    char name[PFA_NAME_SIZE] = "";
    if (pfa_get_full_name(main, name) != 0)
        return nullptr;
    const size_t n = std::strlen(name);
    // Five bytes are the four of ".pgl" and the terminating zero. A name that would not leave at
    // least one further byte free is refused rather than cut, since a cut name would point to
    // another file.
    if (n + 5 >= sizeof name)
        return nullptr;
    std::memcpy(name + n, ".pgl", 5);
    pfaOwner rec;
    if (pfa_alloc_vyr_file(rec.put()) != 0 || !rec || pfa_put_full_name(rec, name) != 0)
        return nullptr;
    // The caller owns the record from here on; on the earlier returns the owner object gives it
    // back.
    return rec.release();
}

// The neutral data the location keeps for a model, attached to the record
// and given back at once, so that the location writes it with the file.
void refresh_neutral_data(pfa_file *rec)
{
    wchar16 base[PFA_NAME_SIZE] = {};
    if (pfa_get_base_wname(rec, base) != 0)
        return;
    void *entry = nullptr;
    // The type and the base name, without directory or version, are the key, so a record for which
    // the location has no entry is left as it was.
    if (pfa_nd_find_entry(pfa_get_obj_type(rec), base, 0xffff, &entry) && entry) {
        pfa_attach_neutral_data(rec, 1, &entry);
        pfa_detach_neutral_data(rec);
    }
}

// The bytes of the decompressed copy that were never compressed: none when
// the original file begins with the magic, else the header up to the line
// after the record banner.
bool plain_head_length(VIZ_FILE *f, int64_t *head)
{
    *head = 0;
    // Stays zero when there is no original or it cannot be opened. The magic test then fails and
    // the length is taken from the banner instead.
    unsigned char magic[2] = {};
    int got = 0;
    pfa_file *orig = f->orig_pfa;
    // Remembers whether the original was opened here, so that one which was already open is left
    // open.
    const bool opened = orig && !pfa_is_open(orig) && pfa_fopen(orig, 0, "rb") == 0;
    if (orig && pfa_is_open(orig)) {
        pfa_rewind_file(orig);
        pfa_read_file(orig, 2, &got, reinterpret_cast<char *>(magic));
    }
    if (opened)
        pfa_close(orig);
    if (got == 2 && magic[0] == 0x1F && magic[1] == 0x9D)
        return true;
    char line[VIZ_LINE_SIZE];
    // The position after this read is the answer: banner and following line are both plain. If
    // they end at byte 120, head becomes 120 and compression starts there again.
    if (go_to_viz_banner(f) != 0 || !viz_read_line(f, line, VIZ_LINE_SIZE - 1))
        return false;
    return viz_tell(f, head) != 0;
}

// Writes the edited copy back over the compressed original: its plain head
// and the rest compressed again.
int recompress(VIZ_FILE *f)
{
    // The new content is built in a temporary file beside the target and moved over it only when
    // each step has worked, so a failure on the way leaves the compressed original as it was.
    // Returns 0 or 100.
    int64_t head = 0;
    if (!plain_head_length(f, &head))
        return 100;
    // Without a separate original the handle's own record is the one replaced.
    pfa_file *target = f->orig_pfa ? f->orig_pfa : f->pfa;
    pfaOwner temp;
    int r = 100;
    if (pfa_alloc_vyr_file(temp.put()) == 0 && temp && pfa_copy_pfa(target, temp) == 0 &&
        pfa_make_temp_name(temp, kTypeFromName) == 0 && pfa_fopen(temp, 0, "wb+") == 0) {
        // The order matters: pfa_compress_rest goes on from where the copy stopped. With a head of
        // 120, bytes 0 to 119 are copied unchanged and the rest from 120 is compressed; with 0 all
        // of it is compressed.
        r = pfa_rewind_file(f->pfa) == 0 && (head == 0 || pfa_copy_bytes(f->pfa, temp, head) == 0) &&
                    pfa_compress_rest(f->pfa, temp) == 0 && pfa_flush_file(temp) == 0
                ? 0
                : 100;
        pfa_close(temp);
        // The source must be closed before the move, since it can be the very file that is being
        // replaced.
        if (pfa_is_open(f->pfa))
            pfa_close(f->pfa);
        if (r == 0 && pfa_move_file(temp, target) != 0)
            r = 100;
        if (r != 0)
            pfa_delete_file(temp, 0);
    }
    return r;
}

// The tail goes over an end line that the last section already wrote, so
// that a file ends with exactly one.
void land_on_end_line(VIZ_FILE *f)
{
    int64_t at = 0;
    // The flush comes before viz_tell and the read, because the end line may still sit in the
    // buffer. A file kept apart by its location is left out, as is one shorter than twelve bytes,
    // which cannot hold the line.
    if (!(f->flags & VIZ_FL_WRITE_TAIL) || f->open_mode == VIZ_MODE_OUTPUT_APART || !f->pfa || !pfa_is_open(f->pfa) ||
        !f->buffer || viz_flush(f) != 0 || !viz_tell(f, &at) || at < kEndLineBytes)
        return;
    char last[kEndLineBytes] = {};
    const bool ends = viz_seek(f, at - kEndLineBytes) && viz_read(f, last, kEndLineBytes, 0) == kEndLineBytes &&
                      std::memcmp(last, "#END_OF_VIZ\n", kEndLineBytes) == 0;
    // Reading moved the position, so it is set in both cases. In a file of 500 bytes the check
    // reads 488 to 499; on a match the tail starts at 488 and overwrites the old line, otherwise
    // writing goes on at 500.
    viz_seek(f, ends ? at - kEndLineBytes : at);
}

// An output open that failed is closed without reporting a written file to
// the descriptor and without copying a partial file back to its host.
VIZ_FILE *fail_open(VIZ_FILE *f)
{
    // The close hands its record to the descriptor only when this field is set; cleared, the
    // status written at the start of the open stays as the descriptor's last word.
    f->dbmsop = nullptr;
    // The copy back to the host needs both remote_copy_name and orig_pfa, so dropping the record
    // is enough to prevent it.
    pfaOwner::drop(f->orig_pfa);
    viz_close_output(f);
    return nullptr;
}

// What a closing handle releases after its record is closed.
void release_handle(VIZ_FILE *f)
{
    pfaOwner::drop(f->pfa);
    pfaOwner::drop(f->main_pfa);
    pfaOwner::drop(f->orig_pfa);
    // The handle itself goes last; the caller's pointer is dead after this.
    rlsmem(f);
}

} // namespace

extern "C" {

int workspace_context_set(void) { return workspace_context_registered(); }

int viz_pfa_is_remote_copy(pfa_file *pfa) { return pfa_is_valid(pfa) && pfa_host_is_local(pfa) == 0; }

// Runs just before the file is opened and refreshes the neutral data of the model first, then of
// each listed instance. It answers 0 on every path, so nothing here can stop the open.
int viz_prepare_output_location(VIZ_FILE *f)
{
    if (!viz_is_valid(f) || !f->pfa)
        return 0;
    if (!workspace_context_set() && pfa_in_list_home(f->pfa))
        pfa_refresh_pending_nd(f->pfa);
    if (!pfaloc_supports_method(f->pfa, PFAM_PfaPutNeutralData))
        return 0;
    refresh_neutral_data(f->pfa);
    const auto list = viz_host_hook<viz_list_instances_fn>("list_available_instances");
    if (!list)
        return 0;
    const char16_t *const *names = nullptr;
    const int n = list(f->pfa, &names);
    for (int i = 0; names && i < n; ++i) {
        // Instance names are data: a bare name beside the generic only.
        if (!names[i] || !viz_generic_name_ok(names[i]))
            continue;
        // The duplicate keeps the generic's location and type and changes only the name, so the
        // lookup in refresh_neutral_data finds the instance's own entry.
        pfaOwner inst(pfa_duplicate(f->pfa));
        if (inst && pfa_put_wname(inst, names[i]) == 0)
            refresh_neutral_data(inst);
    }
    return 0;
}

int viz_set_output_compression(VIZ_FILE *f)
{
    if (!viz_is_valid(f))
        return 0;
    static constexpr char16_t kNull[] = u"NULL";
    // The comparison covers ten bytes, four characters and the terminator, so a longer name that
    // merely begins with NULL does not match.
    if (vyr_compress_mode() != 0 && std::memcmp(f->model_name, kNull, sizeof kNull) == 0) {
        // What is buffered so far, the header among it, has to leave the buffer before the switch;
        // otherwise it would go through the encoder and could not be read as plain text.
        viz_flush(f);
        f->compressing = 1;
    }
    return 0;
}

// Gives the handle its final record and open mode, then opens it. The result is 0 on success; on
// failure the handle may be half changed, and the caller must close it.
int viz_pfa_open_output_file(VIZ_FILE *f, int keep_version)
{
    if (!viz_is_valid(f) || !f->pfa)
        return VIZ_INVALID;
    if (f->dbmsop)
        dbmsop_save_set_status(f->dbmsop, kOpenUnderWay);
    char name[PFA_NAME_SIZE] = "";
    // A record on the local host is named without its version, since the version is chosen at the
    // open; for others the version stays in the name.
    const int named =
        pfa_host_is_local(f->pfa) == 1 ? pfa_get_full_name(f->pfa, name) : pfa_get_full_name_with_version(f->pfa, name);
    if (named != 0)
        return named;
    if (f->wname)
        rlsmem(f->wname);
    f->wname = wide_copy(f->memmgr, name);
    int choice = kChoiceAsNamed;
    if (viz_pfa_is_remote_copy(f->pfa)) {
        // Written to a local copy, copied back at close.
        pfaOwner copy;
        char copy_name[PFA_NAME_SIZE] = "";
        if (pfa_alloc_vyr_file(copy.put()) != 0 || !copy)
            return VIZ_INVALID;
        if (pfa_make_temp_name(copy, f->data_type) != 0 || pfa_get_full_name(copy, copy_name) != 0 ||
            !(f->remote_copy_name = narrow_copy(f->memmgr, copy_name)))
            return VIZ_INVALID;
        // The two records change roles: orig_pfa now holds the remote target and pfa the local
        // copy that is written. The close copies from one to the other in that direction.
        pfaOwner::drop(f->orig_pfa);
        f->orig_pfa = f->pfa;
        f->pfa = copy.release();
    } else if (!keep_version && pfa_get_obj_type(f->pfa) != kTypeFromName) {
        // A record without a version number asks for the next one, while one that carries, say, 3
        // is opened as 3. With keep_version, or for a remote copy, this choice is skipped and the
        // name is taken as it stands.
        choice = pfa_get_version(f->pfa) <= 0 ? kChoiceNext : kChoiceAsNamed;
    }
    viz_set_pfa_context(f, f->pfa, 0);
    if (pfaloc_viz_tag_control(f->pfa, nullptr, 0) != 0) {
        // The location keeps the sections: the record is a plain file.
        f->flags |= VIZ_FL_TAG_EXTERNAL;
        pfaOwner plain;
        if (pfa_alloc_vyr_file(plain.put()) != 0 || !plain || pfa_put_full_name(plain, name) != 0)
            return VIZ_INVALID;
        pfaOwner::drop(f->pfa);
        f->pfa = plain.release();
    }
    // Must follow the question to the location, whose answer set the flag, and precede pfa_fopen,
    // which uses the mode string chosen here.
    viz_set_open_mode(f, (f->flags & VIZ_FL_TAG_EXTERNAL) ? VIZ_MODE_OUTPUT_APART : VIZ_MODE_OUTPUT);
    viz_prepare_output_location(f);
    const int r = pfa_fopen(f->pfa, choice, f->mode_str);
    if (r == 0 && f->dbmsop)
        dbmsop_save_set_status(f->dbmsop, 0);
    return r;
}

// Builds the handle in a fixed order: settings, file, buffer, header, secondary graphics file, and
// compression last. The caller's record is copied and stays the caller's. After the handle exists,
// a failing step goes through fail_open, which frees it and answers null.
VIZ_FILE *viz_pfa_open_output(pfa_file *pfa, int viz_type, int version, void *object, void *model_handle,
                              viz_header_writer_fn writer, DbmsOp_Info *dbmsop, int body_format, int exact_numbers,
                              int keep_version)
{
    if (!pfa_is_valid(pfa))
        return nullptr;
    // VIZ_DBMSOP_GRAPHICS is a marker passed in place of a descriptor, so it is replaced by null
    // before anything could use it as one.
    const bool graphics = dbmsop == VIZ_DBMSOP_GRAPHICS;
    const int header_type = graphics ? VIZ_TYPE_GRAPHICS : viz_type;
    if (graphics)
        dbmsop = nullptr;
    // The first matching branch wins: for types 1 and 2 with the switch on, the run mode is not
    // looked at and exact_numbers stays as passed.
    if (is_type(viz_type, 1, 2) && viz_body_format_switch()) {
        body_format = VIZ_BODY_MEMORY_MAP;
    } else if (vyr_run_mode_current == kRunModeNoExact) {
        exact_numbers = 0;
    } else if (vyr_run_mode_current == kRunModeClassic) {
        body_format = VIZ_BODY_CLASSIC;
        exact_numbers = 0;
    }
    int code = 0;
    VIZ_FILE *f = viz_new_file(&code);
    if (!f)
        return nullptr;
    if (pfa_copy_pfa(pfa, f->pfa) != 0) {
        return fail_open(f);
    }
    f->viz_type = viz_type;
    f->data_type = model_type_data_type(viz_type);
    f->body_format = body_format;
    f->exact_numbers = exact_numbers;
    f->version = version;
    f->dbmsop = dbmsop;
    f->is_graphics = graphics ? 1 : 0;
    if (viz_pfa_open_output_file(f, keep_version) != 0) {
        return fail_open(f);
    }
    viz_alloc_buffer(f);
    // From here the field tells only of writes made for this file, which viz_open_output_by_name
    // relies on when it tests it.
    f->write_failed = 0;
    if (header_type != VIZ_TYPE_NO_HEADER &&
        !viz_put_header_through_toc(f, header_type, version, object, model_handle, writer)) {
        return fail_open(f);
    }
    if (!graphics && version > VIZ_GRAPHICS_WRITE_VERSION &&
        pfaloc_viz_tag_control(f->pfa, nullptr, VIZ_TAG_ASK_GRAPHICS) == VIZ_TAG_CONTROL_GRAPHICS) {
        pfaOwner rec(graphics_record(f->pfa));
        if (!rec) {
            dbg_err_crash("viz_pfa_open_output", "could not create secondary graphics file");
        } else {
            // Calls this function again with the marker, which makes graphics true there, so the
            // nesting stops at one level. The last argument keeps the file as named. A failure is
            // reported, but the main file stays open without a graphics file.
            f->graphics_file = viz_pfa_open_output(rec, viz_type, version, nullptr, model_handle, nullptr,
                                                   VIZ_DBMSOP_GRAPHICS, body_format, exact_numbers, 1);
            if (!f->graphics_file)
                dbg_err_crash("viz_pfa_open_output", "could not write to secondary graphics file");
        }
    }
    if (version > VIZ_FIELD_CHECK_VERSION && !run_mode_is_off())
        f->global_field_check = 1;
    // Comes after the header, which must stay uncompressed.
    viz_set_output_compression(f);
    return f;
}

// Opens under a name instead of a record. The name is also an output: when it comes in empty, the
// name the file really got is written back to it.
VIZ_FILE *viz_open_output_by_name(char16_t *wname, int viz_type, int version, void *object, void *model_handle,
                                  viz_header_writer_fn writer, DbmsOp_Info *dbmsop, int body_format, int exact_numbers,
                                  int keep_version)
{
    if (!wname)
        return nullptr;
    pfaOwner rec(pfa_from_wname(wname));
    if (!rec)
        return nullptr;
    VIZ_FILE *f = viz_pfa_open_output(rec, viz_type, version, object, model_handle, writer, dbmsop, body_format,
                                      exact_numbers, keep_version);
    rec.reset();
    if (!f)
        return nullptr;
    // The open can succeed although bytes of the header were lost; such a handle is thrown away
    // here and the caller sees null.
    if (f->write_failed) {
        viz_dispose(&f, 1);
        return nullptr;
    }
    // The caller's buffer must have room for VIZ_WNAME_SIZE characters. The loop stops one short
    // of that, leaving the last place for the terminator.
    if (!wname[0] && f->wname) {
        size_t i = 0;
        for (; f->wname[i] && i + 1 < VIZ_WNAME_SIZE; ++i)
            wname[i] = f->wname[i];
        wname[i] = 0;
    }
    return f;
}

VIZ_FILE *viz_open_output_by_name_std(char16_t *wname, int viz_type, int version, void *object, void *model_handle,
                                      viz_header_writer_fn writer)
{
    // No descriptor, body format 1, exact numbers on, and a record without a version gets the next
    // one.
    return viz_open_output_by_name(wname, viz_type, version, object, model_handle, writer, nullptr, 1, 1, 0);
}

VIZ_FILE *viz_open_output_by_name_fmt(char16_t *wname, int viz_type, int version, void *object, void *model_handle,
                                      viz_header_writer_fn writer, int body_format, int exact_numbers, int keep_version)
{
    return viz_open_output_by_name(wname, viz_type, version, object, model_handle, writer, nullptr, body_format,
                                   exact_numbers, keep_version);
}

// A failing step sets the result to -1 but does not stop the others, so the encoder's record is
// freed whatever happened. A second call finds no encoder and only frees and clears again, which
// lets the close call it twice.
int viz_finish_compression(VIZ_FILE *f, int write_sbox)
{
    if (!viz_is_valid(f))
        return -1;
    int r = 0;
    if (f->compressing && f->compression) {
        if (viz_flush_buffer(f, 1) != 0)
            r = -1;
        // An empty buffer is not flushed: the encoder's last codes still are.
        if (f->compressing && f->compression && f->compression->cstate && viz_actually_write(f, 0, 1) != 0)
            r = -1;
    }
    // Written once the encoder has given out its last codes, and before its record is freed.
    if (write_sbox && viz_write_sbox(f) != 0)
        r = -1;
    viz_free_compression_record(f);
    f->compressing = 0;
    return r;
}

int viz_close_output_low(VIZ_FILE *f, int with_tail)
{
    if (!f)
        return 0;
    if (!viz_is_valid(f)) {
        dbg_err_crash("viz_close_output_low", "invalid file");
        return 0;
    }
    // The write error belongs to no single handle. An earlier one is put aside, so that this close
    // reports only its own failures, and is set again at the end.
    const int error_before = viz_write_error();
    viz_clear_write_error();
    int result = 0;
    if (viz_flush(f) != 0)
        result = -1;
    f->notify_fn = nullptr;
    // A structure that was already written gets no sbox here; its compression is ended by the
    // second call below, after the tail.
    if (!f->struct_written && viz_finish_compression(f, with_tail) != 0)
        result = -1;
    // The tail belongs inside the file in this case, so it precedes the TOC. When the location
    // keeps the sections, it is written after the TOC instead.
    if (!(f->flags & VIZ_FL_TAG_EXTERNAL) && with_tail) {
        land_on_end_line(f);
        viz_write_tail(f);
    }
    if (viz_finish_compression(f, 0) != 0)
        result = -1;
    if (f->flags & VIZ_FL_TOC_CHANGED) {
        if (f->toc && viz_write_toc_to_disk(f, 1, 1) != 0)
            result = -1;
        // The graphics file's TOC is looked at only when the main file's TOC has changed too.
        VIZ_FILE *g = f->graphics_file;
        if (viz_is_valid(g) && g->toc && (g->flags & VIZ_FL_TOC_CHANGED) && viz_write_toc_to_disk(g, 1, 1) != 0)
            result = -1;
    }
    if ((f->flags & VIZ_FL_TAG_EXTERNAL) && with_tail) {
        viz_write_tail(f);
        f->flags &= ~uint32_t(VIZ_FL_TAG_EXTERNAL);
    }
    if (viz_flush(f) != 0)
        result = -1;
    if (f->pfa && pfa_is_open(f->pfa) && pfa_close(f->pfa) != 0)
        result = -1;
    pfaOwner::drop(f->main_pfa);
    viz_release_buffer(f);
    // Catches failures no return value showed, such as those of viz_write_tail, whose result is
    // not used above.
    if (viz_write_error() || f->write_failed)
        result = -1;
    // The local copy is closed by now, so the host receives its complete content. Without the host
    // hook the remote file was never written, which counts as a failure.
    if (f->remote_copy_name && f->orig_pfa) {
        const auto copy_back = viz_host_hook<viz_rem_fcopy_fn>("rem_fcopy");
        if (!copy_back || copy_back(f->pfa, 0, f->orig_pfa, 0) != 0)
            result = -1;
    }
    // The descriptor gets the record of the place the user asked for: the remote one if a local
    // copy was used, else the handle's own. This has to come before release_handle, which drops
    // both.
    if (f->dbmsop && dbmsop_info_get_action(f->dbmsop) == kSaveAction)
        dbmsop_save_set_VIZ_pfa(f->dbmsop, f->orig_pfa && f->remote_copy_name ? f->orig_pfa : f->pfa);
    if (viz_free(f) != 1)
        result = -1;
    release_handle(f);
    if (error_before)
        viz_set_write_error();
    return result;
}

int viz_close_output(VIZ_FILE *f) { return viz_close_output_low(f, 1); }
// Leaves out the sbox as well as the tail, since the same argument decides both.
int viz_close_output_no_tail(VIZ_FILE *f) { return viz_close_output_low(f, 0); }
int viz_close_output_with_tail(VIZ_FILE *f) { return viz_close_output_low(f, 1); }

// Shared by the edit open and by resuming. An open record is closed first; 0 means it is open
// again.
int viz_reopen_for_edit(VIZ_FILE *f)
{
    if (!viz_is_valid(f) || !f->pfa)
        return VIZ_INVALID;
    if (pfa_is_open(f->pfa))
        pfa_close(f->pfa);
    viz_set_open_mode(f, VIZ_MODE_EDIT);
    int r = pfa_fopen(f->pfa, kChoiceAsNamed, f->mode_str);
    // The second try is for a record without a version number in a location that keeps versions. A
    // record that names version 2 is not silently opened as another version.
    if (r != 0 && (pfa_loc_versioning(f->pfa) & kLocationKeepsVersions) && pfa_get_version(f->pfa) <= 0)
        r = pfa_fopen(f->pfa, kChoiceNewest, f->mode_str);
    return r;
}

VIZ_FILE *viz_pfa_open_edit(pfa_file *pfa, int viz_type, int read_featref)
{
    if (!pfa_is_valid(pfa))
        return nullptr;
    int code = 0;
    VIZ_FILE *f = viz_new_file(&code);
    if (!f)
        return nullptr;
    f->body_format = VIZ_BODY_COMPACT;
    f->exact_numbers = 1;
    if (vyr_run_mode_current == kRunModeNoExact) {
        f->exact_numbers = 0;
    } else if (vyr_run_mode_current == kRunModeClassic) {
        f->body_format = VIZ_BODY_CLASSIC;
        f->exact_numbers = 0;
    }
    // The close compresses a file again when the first flag is set, so it must start clear and be
    // present only if the data really were expanded.
    f->flags &= ~uint32_t(VIZ_FL_DECOMPRESSED_COPY | VIZ_FL_WRITE_TAIL);
    f->viz_type = viz_type;
    f->data_type = model_type_data_type(viz_type);
    if (pfa_copy_pfa(pfa, f->pfa) != 0 || viz_reopen_for_edit(f) != 0) {
        viz_dispose(&f, 1);
        return nullptr;
    }
    viz_alloc_buffer(f);
    int64_t plain = -1;
    // Set for this one test and cleared directly after it, so the reads that follow work without
    // it.
    f->flags |= VIZ_FL_FOREIGN_POSITIONS;
    const bool compressed_start = viz_is_old_compressed(f, &plain, 1) != 0;
    f->flags &= ~uint32_t(VIZ_FL_FOREIGN_POSITIONS);
    // Data compressed from byte 0 hide the header too, so they must be expanded before the header
    // can be read. The other form, a plain head with compressed data behind it, is handled after
    // the header.
    if (compressed_start && !viz_uncompress_to_temp(f, 0)) {
        viz_dispose(&f, 1);
        return nullptr;
    }
    viz_seek(f, 0);
    char16_t generic[VIZ_WNAME_SIZE] = {};
    if (!viz_get_header(f, viz_type, nullptr, nullptr, nullptr, generic, nullptr, 0, 0, nullptr)) {
        dbg_info("viz_pfa_open_edit", "Unable to read the header !!! \n");
        viz_close_edit(f);
        return nullptr;
    }
    if (!compressed_start) {
        int64_t at = 0;
        viz_tell(f, &at);
        const int mode = f->version > VIZ_TOC_FORMAT0_LAST_VERSION ? 2 : 3;
        // Here plain receives the offset where the compressed data begin. Compressed data without
        // a known start, still -1, cannot be expanded, so the open fails.
        if (viz_is_file_compressed(f, &plain, mode) && (plain < 0 || !viz_uncompress_to_temp(f, plain))) {
            viz_dispose(&f, 1);
            return nullptr;
        }
        // The test and the expansion move the position; reading has to go on directly after the
        // header.
        viz_seek(f, at);
    }
    if (read_featref && !viz_read_featref(f)) {
        viz_close_edit(f);
        return nullptr;
    }
    return f;
}

VIZ_FILE *viz_open_edit(pfa_file *pfa, int viz_type) { return viz_pfa_open_edit(pfa, viz_type, 1); }

// Returns 0, 99 for a handle that is not valid (null is not reported), or 100 when the TOC or the
// compressed file could not be written. Even with 100 the handle is released.
int viz_close_edit(VIZ_FILE *f)
{
    if (!viz_is_valid(f)) {
        if (f)
            dbg_err_crash("viz_close_edit", "invalid file");
        return 99;
    }
    int result = 0;
    viz_flush(f);
    viz_write_sbox(f);
    viz_free_compression_record(f);
    f->compressing = 0;
    if ((f->flags & VIZ_FL_TOC_CHANGED) && f->toc && viz_write_toc_to_disk(f, 1, 1) != 0)
        result = 100;
    // recompress reads the file and not the buffer, so the TOC and all else must be on disk first.
    viz_flush(f);
    if (f->open_mode == VIZ_MODE_EDIT && (f->flags & VIZ_FL_DECOMPRESSED_COPY)) {
        if (recompress(f) != 0) {
            char name[PFA_NAME_SIZE] = "";
            pfa_get_full_name(f->orig_pfa ? f->orig_pfa : f->pfa, name);
            dbg_order_debug("viz_close_edit", "Could not compress the file %s\n", name);
            // The edits are then not in the original file; this result is how the caller learns of
            // it.
            result = 100;
        }
    }
    if (f->pfa && pfa_is_open(f->pfa))
        pfa_close(f->pfa);
    pfaOwner::drop(f->main_pfa);
    viz_release_buffer(f);
    viz_free(f);
    release_handle(f);
    return result;
}

// Answers 1 only for a file that a second handle can open on its own, with a TOC worth copying.
// Handles on a temporary or remote copy are refused, because that copy lives only as long as the
// first handle.
int viz_can_duplicate(VIZ_FILE *f)
{
    if (!viz_is_valid(f) || !pfa_is_valid(f->pfa) || f->temp_name || f->remote_copy_name ||
        f->version < VIZ_BANNER_VERSION || !f->toc)
        return 0;
    const auto *t = static_cast<const VIZ_TOC *>(f->toc);
    if (!t->blocks || t->block_count <= 0 || t->blocks[0].lines <= 0 || !t->entries || xar_count(&t->entries) <= 0)
        return 0;
    // One entry with a name is enough; a TOC of nameless entries is refused.
    bool named = false;
    for (int i = 0; i < xar_count(&t->entries) && !named; ++i)
        named = t->entries[i].name[0] != 0;
    if (!named)
        return 0;
    char location[PFA_NAME_SIZE] = "";
    int type = 0;
    // Locations with either of these two prefixes are refused. If the location string cannot be
    // had, this test does not stand in the way.
    if (pfa_get_location_string(f->pfa, location, &type) == 0 &&
        (std::strncmp(location, "lqws:", 5) == 0 || std::strncmp(location, "lqcs:", 5) == 0))
        return 0;
    return 1;
}

// The new handle has its own open record, buffer, TOC and converters, so each handle reads at its
// own position. The descriptor is not duplicated: both handles point to the same one.
VIZ_FILE *viz_duplicate_input(VIZ_FILE *f)
{
    if (!viz_can_duplicate(f))
        return nullptr;
    int code = 0;
    VIZ_FILE *d = viz_new_file(&code);
    if (!d)
        return nullptr;
    bool ok = pfa_copy_pfa(f->pfa, d->pfa) == 0 && pfa_fopen(d->pfa, 0, "rb") == 0;
    if (ok && f->wname) {
        d->wname = static_cast<char16_t *>(memmgr_getmem_null(d->memmgr, VIZ_WNAME_SIZE * sizeof(char16_t)));
        ok = d->wname != nullptr;
        if (ok)
            std::memcpy(d->wname, f->wname, VIZ_WNAME_SIZE * sizeof(char16_t));
    }
    if (ok) {
        std::memcpy(d->mode_str, "rb", 3);
        d->open_mode = VIZ_MODE_INPUT;
        d->version = f->version;
        d->hdr_value = f->hdr_value;
        d->exact_numbers = f->exact_numbers;
        d->data_type = f->data_type;
        d->viz_type = f->viz_type;
        d->body_format = f->body_format;
        d->compressing = f->compressing;
        d->uobj_number = f->uobj_number;
        d->dbmsop = f->dbmsop;
        d->ltc = f->ltc;
        // Only what was already learned about the file's content carries over. Flags for unwritten
        // data or a changed TOC stay behind, as the duplicate is an input.
        d->flags = f->flags & (VIZ_FL_BANNER_CHECKED | VIZ_FL_HEADER_WRITTEN | VIZ_FL_CR_TESTED | VIZ_FL_CR_LINE_ENDS);
        std::memcpy(d->model_name, f->model_name, sizeof d->model_name);
        if (f->header_line) {
            d->header_line = narrow_copy(d->memmgr, f->header_line);
            ok = d->header_line != nullptr;
        }
    }
    // Stops at the first failure, so the copies are made only for a handle that has its buffer.
    ok = ok && viz_alloc_buffer(d) && viz_copy_toc_struct(f, d) == 0 && viz_copy_featref(f, d);
    if (ok) {
        d->banner_offset = f->banner_offset;
        d->tc_setup_done = f->tc_setup_done;
        d->tc_needed = f->tc_needed;
        d->file_encoding = f->file_encoding;
        // Cloned rather than shared, so that the two handles never work on one converter object. A
        // converter the source does not have is skipped.
        for (auto [from, to] : {std::pair{f->file_conv, &d->file_conv}, std::pair{f->process_conv, &d->process_conv},
                                std::pair{f->wide_conv, &d->wide_conv}})
            if (from && !(*to = qmoUConv_Clone(from)))
                ok = false;
    }
    d->value_types[0] = f->value_types[0];
    d->value_types[1] = f->value_types[1];
    if (!ok) {
        viz_dispose(&d, 1);
        return nullptr;
    }
    // The duplicate starts at the beginning of the file, wherever the source stands.
    viz_seek(d, 0);
    return d;
}

// Returns 1 when paused. Each refusal answers 0 before anything in the handle is changed, so it
// can still be used as before, except when closing the record itself fails.
int viz_pause_file(VIZ_FILE *f)
{
    if (!viz_is_valid(f))
        return 0;
    if (!pfa_is_valid(f->pfa)) {
        dbg_info("viz_pause_file", "bad pfa");
        return 0;
    }
    if (f->paused) {
        dbg_info("viz_pause_file", "already paused");
        return 0;
    }
    // Unwritten data or an unfinished section would need the open file.
    if ((f->flags & (VIZ_FL_DIRTY | VIZ_FL_WRITING_TAG)) != 0) {
        dbg_info("viz_pause_file", "still writing");
        return 0;
    }
    // Resuming this mode is refused below, so pausing it would leave a handle that could not go
    // on.
    if (f->open_mode == VIZ_MODE_OUTPUT_APART) {
        dbg_info("viz_pause_file", "No seekless append");
        return 0;
    }
    if (f->toc && static_cast<const VIZ_TOC *>(f->toc)->portion != 0) {
        dbg_info("viz_pause_file", "inside a tag");
        return 0;
    }
    if (pfa_is_open(f->pfa) && pfa_close(f->pfa) != 0) {
        dbg_info("viz_pause_file", "couldn't close pfa");
        return 0;
    }
    // The memory manager belongs to the pausing thread, and the handle may be resumed on another.
    // Nothing may allocate through the handle until then.
    f->memmgr = nullptr;
    f->paused = 1;
    return 1;
}

// Opens the record again according to the mode the handle had. On each failure the handle stays
// marked as paused, so the call can be repeated.
int viz_resume_file(VIZ_FILE *f)
{
    if (!viz_is_valid(f))
        return 0;
    if (!f->paused) {
        dbg_info("viz_resume_file", "not paused");
        return 0;
    }
    switch (f->open_mode) {
    case VIZ_MODE_INPUT:
    case VIZ_MODE_REMOTE_INPUT:
        if (pfa_fopen(f->pfa, 0, f->mode_str) != 0) {
            dbg_info("viz_resume_file", "can't open for reading");
            return 0;
        }
        break;
    case VIZ_MODE_OUTPUT_APART: dbg_info("viz_resume_file", "can't do seekless append"); return 0;
    case VIZ_MODE_OUTPUT:
    case VIZ_MODE_APPEND:
        // An output is continued in append mode, since opening it as a new output would not keep
        // what was written before the pause. The handle stays in append mode, which is why that
        // mode shares this case at the next resume.
        f->open_mode = 0;
        viz_set_open_mode(f, VIZ_MODE_APPEND);
        if (pfa_fopen(f->pfa, 0, f->mode_str) != 0) {
            dbg_info("viz_resume_file", "couldn't open for append");
            return 0;
        }
        // Writing goes on where the buffered data ended.
        if (!viz_seek_end(f)) {
            // Closed again, so that the handle matches its paused mark.
            pfa_close(f->pfa);
            dbg_info("viz_resume_file", "couldn't open for append");
            return 0;
        }
        break;
    case VIZ_MODE_EDIT:
        if (viz_reopen_for_edit(f) != 0) {
            dbg_info("viz_resume_file", "can't open for editing");
            return 0;
        }
        break;
    default: dbg_err_crash("viz_resume_file", "invalid input"); return 0;
    }
    // Taken from the thread that resumes, which from now on is the one to work with the handle.
    f->memmgr = memmgr_for_current_thread();
    f->paused = 0;
    return 1;
}

} // extern "C"
