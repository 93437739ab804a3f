/*
** The metadata update without the body, and the mode changes of files and
** their directories.
**
** The rewrite, once the caller has changed the record:
**   in place, no P_OBJECT, header of equal length -> header over the old one
**   otherwise -> new header, [lines up to "#P_OBJECT", new section, skip the
**                old one], the input's rest; into a temporary file moved
**                over the input when in place
** The P_OBJECT writer puts the record banner's offset into the new header
** itself; without it the offset is moved by the header's change of length,
** since the banner moves with the header.
*/
#include "modeldata/pdmupdate.h"

#include <cstring>

#include "coretools/vyrtrace.h"
#include "fileaccess/pfaattr.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfacopy.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfastreamio.h"
#include "fileaccess/pfaversion.h"
#include "modeldata/pmetaload.h"
#include "modeldata/pmetamodel.h"
#include "modeldata/pmetarev.h"
#include "modeldata/pmetatables.h"
#include "modeldata/pobject.h"
#include "modelfile/vizbuffer.h"
#include "modelfile/vizheader.h"

namespace {

constexpr char kName[] = "pdmu_update_pfa_meta_no_body";
constexpr char kBanner[] = "#P_OBJECT";
constexpr char kEnd[] = "#END_OF_P_OBJECT";
constexpr int kLineMax = 256; /* characters per line read of the section copy */
constexpr int kScopeLocated = 3;

bool starts(const char *text, const char *prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

/* What one update holds; the destructor is the clean-up every road takes. */
struct Update {
    pfa_file *in = nullptr;
    pfa_file *plain_out = nullptr; /* an output opened here as a plain file */
    pfaOwner temp;                 /* the temporary output of an in-place rewrite */
    pobj_file *pobj_out = nullptr;
    pmeta_model *model = nullptr;
    char *header = nullptr;
    bool globals_set = false;
    int old_globals = 0;

    ~Update()
    {
        if (globals_set)
            pmeta_set_write_globals(old_globals);
        pmeta_model_release(&model);
        viz_free_header_text(header);
        pobj_file_close_output_no_tail(pobj_out);
        if (plain_out && pfa_is_open(plain_out))
            pfa_close(plain_out);
        if (in && pfa_is_open(in))
            pfa_close(in);
        if (temp) {
            if (pfa_is_open(temp))
                pfa_close(temp);
            // Still here: the rewrite did not complete.
            pfa_delete_file(temp, 0);
            temp.reset();
        }
    }
};

/* One chunk of at most kLineMax characters; false at the end or on a read
** failure. *line_start tells whether the chunk begins a line. */
bool read_chunk(pfa_file *in, char *buf, int *got, bool *line_start, bool *next_start)
{
    *line_start = *next_start;
    *got = 0;
    const int r = pfa_fgets(in, kLineMax + 1, got, buf);
    if (*got <= 0 || (r != 0 && r != PFA_E_QUIT))
        return false;
    *next_start = buf[*got - 1] == '\n';
    return true;
}

/* The input's lines up to the section banner, the record's section, and the
** input past the old section's end line. */
int replace_section(Update &u, VIZ_FILE *out)
{
    char buf[kLineMax + 1];
    int got = 0;
    bool line_start = true, next_start = true;
    for (;;) {
        if (!read_chunk(u.in, buf, &got, &line_start, &next_start))
            return PDMU_WRITE_FAILED;
        if (line_start && starts(buf, kBanner))
            break;
        if (viz_write_bytes(out, buf, got) != got)
            return PDMU_WRITE_FAILED;
    }
    if (write_p_obj(out, u.model->p_obj) != 1 || out->write_failed)
        return PDMU_WRITE_FAILED;
    bool found = false;
    while (!(found && next_start)) {
        if (!read_chunk(u.in, buf, &got, &line_start, &next_start))
            return PDMU_WRITE_FAILED;
        found = found || (line_start && starts(buf, kEnd));
    }
    return PDMU_OK;
}

int header_only(Update &u)
{
    if (pfa_rewind_file(u.in) != 0 || write_header_line(u.in, u.header) != 0)
        return PDMU_WRITE_FAILED;
    return PDMU_OK;
}

} // namespace

int pdmu_update_pfa_meta_no_body(pfa_file *in, pfa_file *out, int update_meta, int keep_input,
                                 pdmu_meta_callback_fn callback, void *data)
{
    char in_name[PFA_NAME_SIZE] = "", out_name[PFA_NAME_SIZE] = "";
    if (!pfa_is_valid(in) || !callback || pfa_get_full_name(in, in_name) != 0 ||
        (out && (!pfa_is_valid(out) || pfa_get_full_name(out, out_name) != 0))) {
        err_fatal(kName, "Bad args");
        return PDMU_BAD_ARGS;
    }
    const bool in_place = !out || !out_name[0] || std::strcmp(out_name, in_name) == 0;
    // A file the user made read-only stays so: refused, never unlocked.
    int mode = 0;
    if (pfa_get_mode(in, &mode) == 0 && !(mode & PDMU_MODE_WRITE)) {
        err_fatal(kName, "FAILS: no write permission <%s>", in_name);
        return PDMU_BAD_ARGS;
    }

    Update u;
    if (pfa_fopen(in, 0, "rb+") != 0)
        return PDMU_BAD_ARGS;
    u.in = in;
    wchar16 in_wname[PFA_NAME_SIZE] = u"";
    char line[VIZ_HEADER_LIMIT + 1], text[VIZ_HEADER_LIMIT + 1], magic[VIZ_HEADER_FIRST_LINE + 1] = "";
    char16_t generic[VIZ_WNAME_SIZE] = u"";
    char error[256];
    int form = 0, version = 0;
    pfa_get_full_wname(in, in_wname);
    // An instance file only names its generic: there is no header to update.
    if (header_file(in_wname, in, VIZ_HEADER_LIMIT, line, text, magic, &form, generic, &version, error, nullptr,
                    nullptr) <= 0)
        return PDMU_BAD_HEADER;
    viz_header_fields fields;
    if (parse_header_fields(text, &fields, &u.model, nullptr) < 3 || !u.model)
        return PDMU_BAD_HEADER;
    int64_t header_end = 0;
    if (pfa_get_file_position(in, &header_end) != 0 || header_end <= 0)
        return PDMU_BAD_HEADER;
    const int old_length = int(header_end - 1);
    const bool bare =
        pmeta_get_scope_kind(u.model) == kScopeLocated && !u.model->rev_string[0] && !u.model->rel_level[0];

    bool input_p_obj = false;
    if (!update_meta || bare) {
        P_object *p = nullptr;
        const int in_version = pfa_get_version(in);
        if (pmeta_read_file_p_obj(in_wname, in_version > 0 ? in_version : 0, &p) && p) {
            pmeta_share_p_obj(u.model, p);
            input_p_obj = true;
            const wchar16 *rev = pmeta_get_rev_global(), *rel = pmeta_get_rel_global();
            if (bare && ((rev && rev[0]) || (rel && rel[0])))
                pmeta_set_rev_strings(rev ? rev : u"", rel ? rel : u"", u.model);
        }
        free_p_obj(p);
    }

    const int changes = callback(u.model, data);
    if (changes == -1)
        return PDMU_REFUSED;
    if (changes == 0)
        return PDMU_OK;

    const wchar16 *rev = nullptr, *rel = nullptr;
    pmeta_get_rev_strings(u.model, &rev, &rel);
    const bool write_globals = bare && fields.form < 2;
    const bool write_section = !update_meta || write_globals;
    int64_t offset = fields.offset > 0 ? fields.offset : 0;
    int new_length = 0;
    u.header = make_file_header_lines(magic, fields.form, fields.type_name, fields.version, fields.ltc, fields.language,
                                      fields.exact, fields.body, offset, u.model, &fields.extra, &new_length);
    if (!u.header)
        return PDMU_BAD_HEADER;
    if (in_place && !write_section && new_length == old_length)
        return header_only(u);
    if (in_place && keep_input) {
        // The input would be replaced by a file without its body.
        err_fatal(kName, "FAILS: the body of <%s> cannot be left out in place", in_name);
        return PDMU_BAD_ARGS;
    }
    if (!write_section && offset > 0 && new_length != old_length) {
        viz_free_header_text(u.header);
        offset += new_length - old_length;
        u.header =
            make_file_header_lines(magic, fields.form, fields.type_name, fields.version, fields.ltc, fields.language,
                                   fields.exact, fields.body, offset, u.model, &fields.extra, &new_length);
        if (!u.header)
            return PDMU_BAD_HEADER;
    }

    // The output: a temporary file beside the input, created exclusively, or
    // the caller's record.
    pfa_file *target = out;
    if (in_place) {
        if (pfa_alloc_vyr_file(u.temp.put()) != 0 || pfa_copy_pfa(in, u.temp) != 0 ||
            pfa_make_temp_name(u.temp, pfa_get_obj_type(in)) != 0 || pfa_fopen(u.temp, 0, "wb+x") != 0) {
            // Never deleted: the name may be another's file.
            u.temp.reset();
            err_fatal(kName, "FAILS: pfa_make_temp_file() <%s>", in_name);
            return PDMU_WRITE_FAILED;
        }
        target = u.temp;
    }
    char target_name[PFA_NAME_SIZE] = "";
    pfa_get_full_name(target, target_name);
    pfa_file *sink = target;
    if (write_section) {
        if (u.temp)
            pfa_close(u.temp);
        wchar16 target_wname[PFA_NAME_SIZE] = u"";
        pfa_get_full_wname(target, target_wname);
        const int target_version = pfa_get_version(target);
        // A negative file version: written at the input's, never renumbered.
        u.pobj_out = gen_open_p_obj(target_wname, 0, target_version > 0 ? target_version : 0,
                                    fields.version > 0 ? -fields.version : 0);
        if (!u.pobj_out || !u.pobj_out->viz) {
            err_fatal(kName, "FAILS: gen_open_p_obj() <%ws>", target_wname);
            return PDMU_BAD_ARGS;
        }
        VIZ_FILE *vf = u.pobj_out->viz;
        if (write_header_text(vf, u.header) != 0 || vf->write_failed)
            return PDMU_WRITE_FAILED;
        if (write_globals) {
            u.old_globals = pmeta_set_write_globals(1);
            u.globals_set = true;
            pmeta_set_rev_global(rev);
            pmeta_set_rel_global(rel);
        }
        if (input_p_obj)
            if (const int r = replace_section(u, vf))
                return r;
        if (viz_flush(vf) != 0)
            return PDMU_WRITE_FAILED;
        sink = vf->pfa;
    } else {
        if (!u.temp) {
            if (pfa_fopen(out, 0, "wb") != 0)
                return PDMU_BAD_ARGS;
            u.plain_out = out;
        }
        if (write_header_line(target, u.header) != 0)
            return PDMU_WRITE_FAILED;
    }
    if (!keep_input && pfa_copy_open_files(in, sink) != 0) {
        err_fatal(kName, "FAILS: pfa_append_file() <%s> -> <%s>", in_name, target_name);
        return PDMU_WRITE_FAILED;
    }
    if (pfa_is_open(in))
        pfa_close(in);
    const int closed = u.pobj_out ? pobj_file_close_output_no_tail(u.pobj_out) : pfa_close(target);
    u.pobj_out = nullptr;
    if (closed != 0)
        return PDMU_WRITE_FAILED;
    if (u.temp) {
        if (pfa_move_file(u.temp, in) != 0) {
            err_fatal(kName, "FAILS: pfa_move_file() <%s> -> <%s>", target_name, in_name);
            return PDMU_WRITE_FAILED;
        }
        u.temp.reset();
    }
    return PDMU_OK;
}

int pdmu_update_pfa_meta(pfa_file *in, pfa_file *out, int update_meta, pdmu_meta_callback_fn callback, void *data)
{
    return pdmu_update_pfa_meta_no_body(in, out, update_meta, 0, callback, data);
}

int pdmu_update_file_meta(const wchar16 *in, const wchar16 *out, int update_meta, pdmu_meta_callback_fn callback,
                          void *data)
{
    pfa_file *in_record = in ? pfa_from_wname(in) : nullptr;
    pfa_file *out_record = out ? pfa_from_wname(out) : nullptr;
    int r = PDMU_BAD_ARGS;
    if (out && !out_record)
        err_fatal(kName, "Bad args");
    else
        r = pdmu_update_pfa_meta(in_record, out_record, update_meta, callback, data);
    pfa_dispose(&out_record);
    pfa_dispose(&in_record);
    return r;
}

int upd_ugcfile_pmeta(pfa_file *in, pfa_file *out, void *source_model, int report)
{
    if (report)
        err_info("upd_ugcfile_pmeta", "update deps NOT IMPLEMENTED.");
    return pdmu_update_pfa_meta(in, out, 1, upd_ugcfile_pmeta_cb, source_model);
}

int upd_ugcfile_pmeta_cb(void *model, void *source_model)
{
    pmeta_vers_pair source_pair{}, own_pair{};
    const char16_t *source_scope = nullptr, *own_scope = nullptr, *source_rev = nullptr, *source_rel = nullptr;
    pmeta_get_stamp(source_model, &source_pair, &source_scope);
    pmeta_get_rev_strings(source_model, &source_rev, &source_rel);
    pmeta_get_stamp(model, &own_pair, &own_scope);
    const bool versions = source_pair.major != 0 || source_pair.minor != 0;
    const bool scope = source_scope && source_scope[0];
    const bool has_rev = source_rev && source_rev[0];
    const bool has_rel = source_rel && source_rel[0];
    const int count = int(versions) + int(scope) + int(has_rev) + int(has_rel);
    if (count == 0) {
        pmeta_clear_stamp(model);
        pmeta_clear_rev_strings(model);
        return 1;
    }
    pmeta_set_stamp(versions ? &source_pair : &own_pair, scope ? source_scope : own_scope, model);
    pmeta_set_rev_strings(has_rev ? source_rev : nullptr, has_rel ? source_rel : nullptr, model);
    return count;
}

int pdmu_change_file_mode(pfa_file *file, int bits, int set, int apply, int *old_mode)
{
    int old = 0;
    if (pfa_get_mode(file, &old) != 0)
        return 0;
    if (old_mode)
        *old_mode = old;
    const int mode = apply ? (set ? old | bits : old & ~bits) : bits;
    return pfa_chmod(file, mode) == 0 ? 1 : 0;
}

int pdmu_change_dir_mode(pfa_file *file, int bits, int set, int apply, int *old_mode)
{
    pfaOwner dir(pfa_is_valid(file) ? pfa_dir_of_file(file) : nullptr);
    return dir && pfa_access(dir, PFA_ACCESS_EXISTS) != 0 ? pdmu_change_file_mode(dir, bits, set, apply, old_mode) : 0;
}
