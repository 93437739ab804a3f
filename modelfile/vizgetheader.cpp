/*
** Writing the header of a new model file and reading, checking and applying
** the header of an input file.
*/
#include "modelfile/vizheader.h"
#include "modelfile/vizopen.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "basictk/i18n/qmoi18nsetup.h"
#include "coretools/vyrbind.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrlang.h"
#include "fileaccess/msgformat.h"
#include "fileaccess/pfaattr.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfastreamio.h"
#include "modeldata/dbmsop.h"
#include "modelfile/viz22.h"
#include "modelfile/vizbuffer.h"
#include "modelfile/vizswitch.h"
#include "modelfile/viztext.h"
#include "modelfile/viztoc.h"

namespace {

// Reads and writes the header that opens a model file. Reading parses the header text straight
// from the file record, copies its fields into the handle, checks type and version, settles
// language and transcoding, and leaves the handle placed behind the header for the body reader.
// Writing composes the same fields as text, lets the caller's writer add its section, then puts
// out banner and table of contents. Both directions share the handle's banner offset, flags and
// body format, so each step relies on the ones before it.
constexpr int kLanguageUtf8 = 800;
constexpr int kBadLanguage = 11;
constexpr int kStatusTooNew = 13;
constexpr int kStatusCannotOpen = 387;
// Files of versions 165 to 707 are read with a model-name line behind the header; the writer puts
// one out only below 708.
constexpr int kFirstNameVersion = 165;
constexpr int kLastNameVersion = 707;
constexpr int kNameLineVersion = 708;
constexpr int kLanguageCount = 32; /* codes 0 .. 31 are languages */
constexpr int kToolPathType = 49;
// Compared with a strict less-than, so version 1066 itself already counts as new.
constexpr int kLastOldCompressedVersion = 1066;
constexpr int kNotifyHeaderKind = 20;
constexpr int kMsgFileTooNew = 14962713;

/* "VyrIntnotificationGet"(kind): the host's notification callback. */
using viz_notification_get_fn = void *(*)(int kind);

/* Object types whose header language may be overridden. */
bool language_override_type(int data_type)
{
    switch (data_type) {
    case 4:
    case 33:
    case 19:
    case 105:
    case 121:
    case 122:
    case 128: return true;
    default: return false;
    }
}

// Prefers the file language already set, then the session language if it has been determined, and
// falls back to 0, so the result is never negative.
int viz_output_language()
{
    const int saved = lang_get_file_language();
    if (saved >= 0)
        return saved;
    const int current = lang_get_language_if_determined();
    return current >= 0 ? current : 0;
}

/* The handle is given up: the record closed, the handle kept for the caller
** to free. */
void close_input(VIZ_FILE *f)
{
    // The buffer is reset before the record goes. The open test lets this run on a handle whose
    // record is missing or already closed.
    viz_reset_buffer(f);
    if (f->pfa && pfa_is_open(f->pfa))
        pfa_close(f->pfa);
}

/* The rest of a line after the header (model name of old files). */
void read_model_name(VIZ_FILE *f)
{
    char line[VIZ_LINE_SIZE];
    for (;;) {
        int got = 0;
        // Cleared before each read so that a call which stores nothing is seen as an empty line
        // and ends the loop.
        line[0] = 0;
        if (pfa_fgets(f->pfa, int(sizeof line), &got, line) != 0 && got <= 0)
            break;
        if (!line[0])
            break;
        // Lines starting with '#' are skipped; the first other line is the name. If input ends
        // first, model_name keeps what it held.
        if (line[0] == '#')
            continue;
        size_t n = std::strlen(line);
        while (n && (line[n - 1] == '\n' || line[n - 1] == '\r'))
            line[--n] = 0;
        // Each byte is widened to one 16-bit character without transcoding. At most 257 are kept,
        // leaving room for the terminator.
        size_t i = 0;
        for (; line[i] && i + 1 < VIZ_MODEL_NAME_SIZE; ++i)
            f->model_name[i] = char16_t(static_cast<unsigned char>(line[i]));
        f->model_name[i] = 0;
        return;
    }
}

/* Model types whose files from version 1066 on are never compressed whole
** after the banner. */
bool never_old_compressed(int viz_type)
{
    static constexpr int kTypes[] = {1,  2,  3,  4,  5,  8,  9,  10, 11, 13, 14, 18, 19, 22, 23, 24,
                                     26, 28, 47, 49, 50, 51, 52, 54, 56, 58, 59, 60, 61, 62, 64};
    for (const int t : kTypes)
        if (t == viz_type)
            return true;
    return false;
}

/* Runs the caller's post-function; an error status it leaves fails the
** header (the handle closed). */
bool run_post_func(VIZ_FILE *f, viz_post_fn post_func, const viz_header_meta &meta, void *model_handle)
{
    // The status is not cleared beforehand, so an error already standing in the handle fails the
    // header as well.
    post_func(f, meta.revision, meta.version, model_handle);
    if (f->status == 0)
        return true;
    dbg_info("viz_get_header", "error in post_func");
    close_input(f);
    return false;
}

// Stores the literal text NULL with its terminator, the placeholder for files that carry no name
// line.
void set_model_name_null(VIZ_FILE *f)
{
    const char16_t null_name[] = u"NULL";
    std::memcpy(f->model_name, null_name, sizeof null_name);
}

} // namespace

// An explicit decision, zero or positive, wins outright. Otherwise the version must be above 1401
// and either the environment variable or the Unicode setting must ask for it. A bad handle counts
// as version 0 and so gives false unless a decision was made.
extern "C" int viz_write_unicode(VIZ_FILE *f)
{
    const int decided = viz_unicode_decision();
    if (decided >= 0)
        return decided;
    // Evaluated once per process; later changes to the variable have no effect.
    static const bool env_yes = [] {
        const char *v = std::getenv("VIZ_WRITE_UNICODE");
        return v && v[0] != 'f' && v[0] != 'F';
    }();
    const int version = viz_is_valid(f) ? f->version : 0;
    return version > 1401 && (env_yes || qmoUnicodeIsEnabled());
}

// Gives 1 when the file may be used as viz_type. The two "any" types skip both checks. type_out is
// written on success only.
extern "C" int viz_check_version_dbtype(VIZ_FILE *f, int viz_type, const char *type_name, int *type_out)
{
    if (!viz_is_valid(f))
        return 0;
    if (viz_type != VIZ_TYPE_ANY_HEADER && viz_type != VIZ_TYPE_ANY_EDIT) {
        // Type 56 is exempt from the name comparison, as is a header without a type name.
        if (type_name && viz_type != 56) {
            const int found = model_type_from_name(type_name);
            if (found != viz_type) {
                dbg_info("viz_check_version_dbtype", "file %d != expected %d", found, viz_type);
                return 0;
            }
        }
        const int accepted = get_long_term_comp_num_in(viz_type);
        // A negative number means the header gave none; the handle then takes the accepted number
        // and passes the test below.
        if (f->ltc < 0)
            f->ltc = accepted;
        if (f->ltc > accepted) {
            f->status = kStatusTooNew;
            // A retrieve that may take too-new files shows its own message.
            DbmsOp_Info *retrieve = nullptr;
            if (f->dbmsop)
                dbmsop_info_find_action(f->dbmsop, DBMSOP_RETRIEVE, &retrieve);
            // Only the message differs here: the status stays at too new and the result is 0 in
            // both cases.
            if (retrieve && dbmsop_retr_can_retr_too_new(retrieve))
                dbmsop_retr_suppress_too_new_msg(retrieve);
            else
                msg_display_by_id(kMsgFileTooNew);
            return 0;
        }
    }
    if (type_out)
        *type_out = viz_type;
    return 1;
}

// Returns 1 with the handle placed for the body, or 0. A 0 usually means the record was closed,
// but for an instance with a usable generic name it stays open and generic_out holds that name.
// Callers tell the cases apart through status and generic_out.
extern "C" int viz_get_header(VIZ_FILE *f, int viz_type, int *language_out, void *model_handle, viz_post_fn post_func,
                              char16_t *generic_out, int *subtype_out, int check_old_compression, int pre_read,
                              viz_header_triple *extra_out)
{
    (void)check_old_compression;
    (void)pre_read;
    if (!viz_is_valid(f) || !f->pfa)
        return 0;
    /* The header is read from the record itself, from where the buffer's
    ** contents began. */
    const int64_t start = f->buf_pos;
    // The start offset is saved above because the reset discards the buffer it belongs to; the
    // record must then be moved back there, its own position being wherever the last refill ended.
    viz_reset_buffer(f);
    if (pfa_set_file_position(f->pfa, start) != 0) {
        close_input(f);
        return 0;
    }
    char line[VIZ_HEADER_FIRST_LINE + 1];
    char header[VIZ_HEADER_LIMIT + 1];
    char magic[VIZ_HEADER_FIRST_LINE + 1];
    char error[256];
    char16_t generic[VIZ_WNAME_SIZE] = u"";
    int form = 0, version = 0, cr = 0;
    const int length = header_file(f->wname, f->pfa, VIZ_HEADER_LIMIT, line, header, magic, &form, generic, &version,
                                   error, nullptr, &cr);
    if (cr)
        f->flags |= VIZ_FL_CR_TESTED | VIZ_FL_CR_LINE_ENDS;
    // header_file gives a negative length for an instance, 0 for an unreadable header and a
    // positive length otherwise.
    if (length < 0) {
        /* An instance: the generic is opened by the caller, beside it. */
        f->version = version;
        if (!viz_generic_name_ok(generic)) {
            f->status = kStatusCannotOpen;
            close_input(f);
            return 0;
        }
        if (generic_out)
            std::memcpy(generic_out, generic, sizeof generic);
        return 0;
    }
    if (length == 0) {
        if (error[0])
            dbg_info("viz_get_header", "%s", error);
        close_input(f);
        return 0;
    }
    std::strncpy(f->line, line, sizeof f->line - 1);
    // strncpy adds no terminator when the source fills the space, so it is set here.
    f->line[sizeof f->line - 1] = 0;
    f->version = version;
    viz_header_fields fields;
    const int nfields = parse_header_fields(header, &fields, model_handle, f);
    // A header without an offset leaves the handle's earlier value standing.
    if (fields.offset > 0)
        f->banner_offset = fields.offset;
    f->flags |= VIZ_FL_HEADER_WRITTEN;
    f->hdr_value = fields.extra.value[0];
    // With fewer than four fields the number was not in the header; -1 makes
    // viz_check_version_dbtype fill it in. This must be set before that check runs.
    f->ltc = nfields < 4 ? -1 : fields.ltc;
    if (extra_out)
        *extra_out = fields.extra;
    if (subtype_out)
        *subtype_out = fields.subtype;
    /* Carriage-return line ends: the file is read through a repaired copy,
    ** whose header is read afresh; without the repair it cannot be read. */
    if (viz_type != VIZ_TYPE_ANY_HEADER) {
        // Where the location handles tags itself, the finding from the header lines decides;
        // otherwise the file is tested by viz_has_nt_crs.
        const bool crs = pfaloc_viz_tag_control(f->pfa, nullptr, 0) != 0 ? cr != 0 : viz_has_nt_crs(f) != 0;
        if (crs) {
            if (!viz_strip_nt_crs(f)) {
                f->status = kStatusCannotOpen;
                close_input(f);
                return 0;
            }
            // Starting over is possible because the post-function has not run yet, so it is called
            // for the repaired copy alone.
            return viz_get_header(f, viz_type, language_out, model_handle, post_func, generic_out, subtype_out,
                                  check_old_compression, pre_read, extra_out);
        }
    }
    if (!viz_check_version_dbtype(f, viz_type, fields.type_name, nullptr)) {
        close_input(f);
        return 0;
    }
    /* Language. */
    int language = fields.language;
    bool utf8 = false;
    // The header adds 800 to the language code to mark a UTF-8 file: 803 becomes language 3 with
    // utf8 set. The field counts only when more than four were parsed.
    if (nfields > 4 && language >= kLanguageUtf8) {
        language -= kLanguageUtf8;
        utf8 = true;
    }
    if (language == kBadLanguage)
        dbg_info("viz_get_header", "generic_SB; file saved with bad $LANG or $VYR_LANG");
    // For the "any" types the handle's data type says nothing about this file, so it is taken from
    // the type name in the header.
    const int data_type = viz_type == VIZ_TYPE_ANY_HEADER || viz_type == VIZ_TYPE_ANY_EDIT
                              ? data_type_from_name(fields.type_name)
                              : f->data_type;
    if (!utf8 && language_override_type(data_type)) {
        // An override of -1 means the session language, 0 or more is a language code, and any
        // other negative value leaves the header's language alone. UTF-8 files are not overridden.
        const int over = viz_header_language();
        if (over == -1)
            language = lang_get_language();
        else if (over >= 0)
            language = over;
    }
    // Codes outside 0 to 31 become -1. The caller sees that -1, while transcoding below uses the
    // output language instead.
    if (language < 0 || language >= kLanguageCount)
        language = -1;
    if (language_out)
        *language_out = language;
    viz_setup_transcoding(f, language < 0 ? viz_output_language() : language, utf8, 0);
    viz_setup_type_tables(f);
    // Later fields exist only in longer headers: the sixth gives exact_numbers, else 0, and the
    // seventh the body format, else left unchanged.
    f->exact_numbers = nfields >= 6 ? fields.exact : 0;
    if (nfields > 6)
        f->body_format = fields.body;
    /* The metadata's revision and version go to the post-function. On
    ** reading the handle is the model slot that "alloc_and_load_pmeta" has
    ** just filled from these values, not a model "unload_pmeta" could read,
    ** so they are taken from the header itself. */
    viz_header_meta meta{};
    if (model_handle && (post_func || f->body_format == VIZ_BODY_MEMORY_MAP) && vyr_is_bound("unload_pmeta")) {
        meta.revision = fields.meta.revision;
        meta.version = fields.meta.version;
    }
    // A memory-map body has no name line, old compression or contents table to handle here, so
    // reading ends after the post-function.
    if (f->body_format == VIZ_BODY_MEMORY_MAP) {
        if (post_func && !run_post_func(f, post_func, meta, model_handle))
            return 0;
        return 1;
    }
    const int file_type = model_type_from_name(fields.type_name);
    int64_t after = 0;
    pfa_get_file_position(f->pfa, &after);
    // Both types are tested because viz_type may be one of the "any" values, while file_type comes
    // from the header itself.
    if (viz_type_has_name_line(viz_type) || viz_type_has_name_line(file_type)) {
        if (version >= kFirstNameVersion && version <= kLastNameVersion)
            read_model_name(f);
        else
            set_model_name_null(f);
        pfa_get_file_position(f->pfa, &after);
    }
    // The header was read from the record, past the buffer, so the buffered position has to be
    // brought up to the same offset.
    viz_seek(f, after);
    /* A body compressed the old way after the banner is read expanded. */
    if (check_old_compression && (!never_old_compressed(file_type) || version < kLastOldCompressedVersion)) {
        int64_t plain = -1;
        if (viz_is_old_compressed(f, &plain, 2) && (plain < 0 || !viz_uncompress_to_temp(f, plain))) {
            close_input(f);
            return 0;
        }
        // The compression test may have moved the position, so it is set back to the body start.
        viz_seek(f, after);
    }
    /* The table of contents: read now where the location keeps sections
    ** apart; stepped over before a post-function's caller reads the body. */
    const bool has_toc = viz_type_has_toc(file_type) != 0;
    const bool apart = has_toc && pfaloc_viz_tag_control(f->pfa, nullptr, 0) != 0;
    // Set before the post-function so that it sees the flag; the branch below tests the flag
    // again, not the local variable.
    if (apart)
        f->flags |= VIZ_FL_TAG_EXTERNAL;
    if (post_func && !run_post_func(f, post_func, meta, model_handle))
        return 0;
    if (has_toc && (post_func || apart)) {
        if (f->flags & VIZ_FL_TAG_EXTERNAL) {
            const int r = viz_read_toc(f);
            // Cleared before the result is looked at, so that the flag does not outlive a failed
            // read.
            f->flags &= ~uint32_t(VIZ_FL_TAG_EXTERNAL);
            if (r != 0) {
                close_input(f);
                return 0;
            }
        } else if (version >= VIZ_TOC_VERSION && f->banner_offset > 0) {
            viz_go_past_toc(f);
        }
    }
    f->flags &= ~uint32_t(VIZ_FL_TAG_EXTERNAL);
    return 1;
}

// Writes header, caller's section, banner and initial contents table in that order, and returns 1
// on success. A secondary graphics file gets header and banner but no caller's section.
extern "C" int viz_put_header_through_toc(VIZ_FILE *f, int viz_type, int version, void *object, void *model_handle,
                                          viz_header_writer_fn writer)
{
    if (!viz_is_valid(f))
        return 0;
    int64_t graphics_start = 0;
    // A graphics header carries the type of its main file. The start is noted because its banner
    // offset is counted from there, not from the beginning of the file.
    if (viz_type == VIZ_TYPE_GRAPHICS) {
        viz_type = f->viz_type;
        viz_tell(f, &graphics_start);
    }
    void *notify = nullptr;
    const char *name = model_type_name(viz_type);
    if (!name) {
        /* The new file goes; the handle stays for its owner to free. */
        if (f->pfa && pfa_is_open(f->pfa))
            pfa_close(f->pfa);
        if (f->pfa)
            pfa_delete_file(f->pfa, 0);
        return 0;
    }
    int language = viz_output_language();
    const int utf8 = viz_write_unicode(f);
    viz_setup_transcoding(f, language, utf8, 1);
    viz_setup_type_tables(f);
    // Added only after transcoding was set up with the plain code: language 3 is written as 803,
    // which viz_get_header splits again.
    if (utf8)
        language += kLanguageUtf8;
    const viz_header_triple triple = viz_header_triple_default();
    int length = 0;
    char *text = make_file_header_lines("#VIZ", 2, name, version, get_long_term_comp_num_out(viz_type, version),
                                        language, f->exact_numbers, f->body_format,
                                        f->banner_offset > 0 ? f->banner_offset : 0, model_handle, &triple, &length);
    if (!text)
        return 0;
    write_header_text(f, text);
    if (f->is_graphics) {
        int64_t now = 0;
        viz_tell(f, &now);
        f->banner_offset = now - graphics_start;
    } else {
        // Keeps the first header line without its newline. If memory runs out, header_line is null
        // and writing goes on.
        const char *nl = std::strchr(text, '\n');
        const size_t first = nl ? size_t(nl - text) : std::strlen(text);
        if (f->header_line)
            rlsmem(f->header_line);
        f->header_line = static_cast<char *>(memmgr_getmem_null(f->memmgr, first + 1));
        if (f->header_line) {
            std::memcpy(f->header_line, text, first);
            f->header_line[first] = 0;
        }
        f->flags |= VIZ_FL_HEADER_WRITTEN;
        f->uobj_number = 0;
        if (model_handle && vyr_is_bound("viz_set_uobjid"))
            f->uobj_number = reinterpret_cast<viz_set_uobjid_fn>(vyr_call("viz_set_uobjid"))(f, model_handle);
        if (version < kNameLineVersion && viz_type_has_name_line(viz_type)) {
            char narrow[VIZ_MODEL_NAME_SIZE * 4 + 2] = "";
            size_t i = 0;
            // The name line is plain ASCII: characters from 0x80 up become '?', one byte each.
            for (; f->model_name[i] && i < VIZ_MODEL_NAME_SIZE; ++i)
                narrow[i] = f->model_name[i] < 0x80 ? char(f->model_name[i]) : '?';
            narrow[i++] = '\n';
            viz_write_bytes(f, narrow, int(i));
        }
        /* The host's notification callback sees the model-header section
        ** only; the banner and TOC are written without it. */
        notify = vyr_is_bound("VyrIntnotificationGet")
                     ? reinterpret_cast<viz_notification_get_fn>(vyr_call("VyrIntnotificationGet"))(kNotifyHeaderKind)
                     : nullptr;
        f->notify_fn = notify;
        if (writer)
            writer(f, object);
        f->notify_fn = nullptr;
        if (!((f->flags & VIZ_FL_TAG_EXTERNAL) && writer) && f->body_format != VIZ_BODY_MEMORY_MAP &&
            viz_type_has_toc(viz_type)) {
            int64_t now = 0;
            viz_tell(f, &now);
            // The header text already went out with the earlier offset. If the banner really lands
            // elsewhere, say 0 was written and the position is now 900, clearing the flag records
            // that the first line does not hold the true value.
            const int64_t written = f->banner_offset;
            f->banner_offset = now;
            if (now != written || now == 0)
                f->flags &= ~uint32_t(VIZ_FL_HEADER_WRITTEN);
        }
    }
    // Freed only here because the first line is copied from this text above; it comes from malloc,
    // not from the handle's memory manager.
    std::free(text);
    viz_write_banner(f);
    viz_flush(f);
    int result = 1;
    // Type 49 gets a contents table at any version, other types that have one from version 956.
    // viz_write_initial_toc gives 0 for success, hence the inversion.
    if (f->body_format != VIZ_BODY_MEMORY_MAP && viz_type_has_toc(viz_type) &&
        (version >= VIZ_TOC_VERSION || viz_type == kToolPathType))
        result = viz_write_initial_toc(f) == 0 ? 1 : 0;
    // The callback held back during banner and contents table is put in place again for the writes
    // that follow.
    if (!f->is_graphics)
        f->notify_fn = notify;
    return result;
}
