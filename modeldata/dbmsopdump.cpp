/*
** The dump of a database-operation descriptor.
*/
#include "modeldata/dbmsopdump.h"

#include <cstdarg>

#include "coretools/ctwcfun/vyrprintf.h"
#include "fileaccess/pfafile.h"
#include "fileaccess/pfaname.h"

namespace {

// format() is handed a bare char pointer and assumes this size, so each buffer passed to it must
// have exactly this length.
constexpr size_t kLineSize = 2048;

/* A record's full name, or "<null>" when there is none to give. */
const char *recordName(pfa_file *record, char *buffer)
{
    // The result is either the literal or the caller's buffer, so two records printed on one line
    // need two buffers of PFA_NAME_SIZE.
    if (!record || pfa_get_full_name(record, buffer) != 0)
        return "<null>";
    return buffer;
}

const wchar16 *text(const wchar16 *s) { return s ? s : u"<null>"; }

/* Formats into line, cut to its size: the wide texts have no bound. */
void format(char *line, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    // A failed format leaves an empty string, so the receiver still gets a terminated line.
    if (!vyr_vsprintf_stream(line, (int)kLineSize, fmt, args))
        line[0] = 0;
    va_end(args);
}

} // namespace

// Calls fn once for the common fields and once more for a retrieve, save or copy. A copy
// descriptor thus gives two calls, and an action without a case gives one. The valid flag is
// printed but not tested, so an invalid descriptor is dumped too.
void dbmsop_info_dump_lines(const DbmsOp_Info *info, dbmsop_dump_line_fn fn, void *data)
{
    if (!info || !fn)
        return;
    // One buffer serves both lines: fn must copy the text if it needs it after returning.
    char line[kLineSize];
    char a[PFA_NAME_SIZE], b[PFA_NAME_SIZE];
    format(line, "info: name = %ws, db_action = %d, db_type = %d, valid = %d", info->name, info->db_action,
           info->db_type, info->valid);
    fn(line, data);
    // db_action tells which member of the union u is in use; read no member outside its own case.
    switch (info->db_action) {
    case DBMSOP_RETRIEVE: {
        const DbmsOp_Retrieve &r = info->u.retrieve;
        format(line,
               "info.retrieve: inst_viz_type = %d, is_CAD_package = %d, dbms_opts = %d, retr_mode = %d, "
               "pdm_flags = %d, depth = %d, package_zip_type = %d, spin_number = %d, retrieve_status = %d, "
               "dbms_oth_name = %ws, pfa = %s, inst_pfa = %s, CAD_package_path = %ws",
               r.inst_viz_type, r.is_CAD_package, r.dbms_opts, r.retr_mode, r.pdm_flags, r.depth, r.package_zip_type,
               r.spin_number, r.retrieve_status, text(r.dbms_oth_name), recordName(r.pfa, a), recordName(r.inst_pfa, b),
               text(r.CAD_package_path));
        fn(line, data);
        break;
    }
    case DBMSOP_SAVE: {
        const DbmsOp_Save &s = info->u.save;
        format(line,
               "info.save: force_VIZ_this_version = %d, save_status = %d, save_CAD_package_pfa = %s, "
               "save_VIZ_pfa = %s",
               s.force_VIZ_this_version, s.save_status, recordName(s.save_CAD_package_pfa, a),
               recordName(s.save_VIZ_pfa, b));
        fn(line, data);
        break;
    }
    case DBMSOP_COPY: {
        const DbmsOp_Copy &c = info->u.copy;
        format(line,
               "info.copy: copying_drawing = %d, copy_update_pobj_type = %d, dbms_opts = %d, from_to = %d, "
               "recursive_copy_notify = %d, saveas_dir = %ws, new_common_name = %ws",
               c.copying_drawing, c.copy_update_pobj_type, c.dbms_opts, c.from_to, c.recursive_copy_notify,
               text(c.saveas_dir), text(c.new_common_name));
        fn(line, data);
        break;
    }
    default: break;
    }
}

VYR_BEGIN_C

void ct_dbmsop_info_dump(ctEvent *event, const DbmsOp_Info *info)
{
    if (!event || !info)
        return;
    // The event travels through data because a lambda with captures would not convert to the plain
    // function pointer. The "%s" keeps percent signs in file names from being read as format
    // directives.
    dbmsop_info_dump_lines(
        info, [](const char *line, void *data) { ct_event_printf(static_cast<ctEvent *>(data), "%s", line); }, event);
}

VYR_END_C
