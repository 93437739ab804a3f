/*
** The PDM metadata text file and the metadata dumps.
**
** One walk writes and reads the file. Reading is bounded: a line is read
** whole into a buffer of its own (a longer line is refused), strings are
** copied with their lengths checked, and arrays grow one record at a time
** and stop at the end of the file, so a count read from a damaged file
** sizes nothing.
*/
#include "modeldata/pmdtext.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrstrcopy.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrdebug.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfafile.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfastreamio.h"
#include "modeldata/depdb.h"
#include "modeldata/mdowned.h"
#include "modeldata/pmetarev.h"
#include "modeldata/pobjdep.h"

namespace {

// Writes a metadata record as labelled text lines and reads it back through the same functions.
// The context's mode decides in each basic reader/writer whether a value is printed or parsed, so
// the order of calls in pmd_dbg_io_metadata is the file format, and instances nest by calling it
// again. Value lines are checked against their label when read, while header lines are just
// consumed. pmd_free_metadata releases what a read has built. The dumps at the end are print-only:
// one lists a model's dependency database on standard output, the other appends a P_object and its
// instances to a file.
enum { kLineSize = 2048, kGrowth = 4, kLabelSize = 128 };

// Counts the objects dumped through pmeta_dump_p_obj since the start or the last reset; nested
// instances do not add to it. It is a plain int without locking.
constinit int dumpCounter = 0;

/* The next line without its line end; false at the end of the file or for
** a line longer than the buffer (its rest is skipped). */
bool next_line(pmd_io_context *io, char *line)
{
    line[0] = 0;
    // Once the end was met, every later read fails here without touching the file, which lets the
    // rest of a walk run out quickly.
    if (io->at_end)
        return false;
    int got = 0;
    const int r = pfa_fgets(io->file, kLineSize, &got, line);
    if (r != PFA_E_NO_ERROR || got <= 0) {
        io->at_end = 1;
        line[0] = 0;
        return false;
    }
    size_t n = std::strlen(line);
    const bool whole = n > 0 && line[n - 1] == '\n';
    // A full buffer of 2047 characters without a line end means the line goes on. A shorter text
    // without one is accepted, since the last line of a file may lack it.
    if (!whole && n == kLineSize - 1) {
        char rest[kLineSize];
        // The rest of the line is read away in pieces up to its line end; otherwise the next call
        // would take the tail of this line for a new one.
        do {
            if (pfa_fgets(io->file, kLineSize, &got, rest) != PFA_E_NO_ERROR || got <= 0)
                break;
        } while (rest[std::strlen(rest) - 1] != '\n');
        line[0] = 0;
        return false;
    }
    // Carriage returns are stripped as well, so a file with CRLF line ends gives the same values.
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r'))
        line[--n] = 0;
    return true;
}

/* The value text of a value line whose label matches, or null. Blanks in
** the label match any run of blanks, as a scan format's would. */
const char *value_of(const char *line, const char *label)
{
    const char *p = line;
    // Skips the indentation, so the depth at which a line was written plays no part in matching
    // it.
    while (*p == ' ')
        p++;
    for (const char *l = label; *l; l++) {
        if (*l == ' ') {
            // The run may also be empty. A blank in the label thus never causes a mismatch by
            // itself.
            while (*p == ' ')
                p++;
            continue;
        }
        if (*p++ != *l)
            return nullptr;
    }
    while (*p == ' ')
        p++;
    // Demanding the colon right after the label and its padding keeps a label from matching a
    // longer one: "Type" does not match "Types : 1".
    if (*p++ != ':')
        return nullptr;
    // Just one blank is dropped after the colon, the one the writer puts there, so a value's own
    // leading blanks survive: "Name :   x" gives "  x".
    return *p == ' ' ? p + 1 : p;
}

void read_error(const char *who) { dbg_err_crash(who, "Error reading metadata file."); }

void write_value(pmd_io_context *io, const char *label, const char *text)
{
    char left[kLabelSize];
    pmd_dbg_io_label(io, label, left);
    pfa_fprintf(io->file, "%s : %s\n", left, text);
}

void write_wide(pmd_io_context *io, const char *label, const wchar16 *text)
{
    char left[kLabelSize];
    pmd_dbg_io_label(io, label, left);
    // A null pointer is written as the word <NULL>, which the pointer readers turn back into null.
    if (text)
        pfa_fprintf(io->file, "%s : %ws\n", left, text);
    else
        pfa_fprintf(io->file, "%s : <NULL>\n", left);
}

/* The value text of the next line, or null (reported under who). */
const char *read_value(pmd_io_context *io, const char *label, const char *who, char *line)
{
    // The result points into line, so it is valid only as long as the caller's buffer is.
    const char *v = next_line(io, line) ? value_of(line, label) : nullptr;
    if (!v)
        read_error(who);
    return v;
}

/* A wide copy of a narrow value, or null when it does not convert. */
wchar16 *widen(const char *text) { return vyr_str_to_new_wstr(text); }

// Takes the array's address because the first call replaces a null array by a real one. The
// returned record is the new one, which walk_array hands straight to its callback.
template <class T> T *grow(T **array) { return static_cast<T *>(xar_alloc_or_extend(array, 1, sizeof(T), kGrowth)); }

template <class T> int start_array(pmd_io_context *io, T **array)
{
    // The old pointer is overwritten and not freed, so a record that is read into must not own an
    // array yet. The array then stays null when no record follows.
    if (io->mode == PMD_READ)
        *array = nullptr;
    return 0;
}

/* The records of an array block: in write mode the existing ones, in read
** mode one more for each turn until count or the end of the file. */
template <class T, class Fn> int walk_array(pmd_io_context *io, T **array, int count, const char *entry_label, Fn fn)
{
    // A negative count, which a damaged file may hold, is treated as an empty array.
    if (count < 0)
        count = 0;
    // Writing is bounded by the array itself: with a count of 5 and 3 elements, the loop visits
    // three.
    if (io->mode == PMD_WRITE && count > xar_count(array))
        count = xar_count(array);
    int done = 0;
    for (int i = 0; i < count; i++) {
        // Tested before the array grows. The flag is set by a failing read, so a huge count in a
        // short file stops the loop within a record of the file's end instead of adding records up
        // to the count.
        if (io->mode == PMD_READ && io->at_end)
            break;
        T *record = io->mode == PMD_READ ? grow(array) : &(*array)[i];
        char label[48];
        std::snprintf(label, sizeof label, entry_label, i);
        pmd_dbg_io_header(io, label);
        io->indent++;
        // The callback reads or writes the record's fields one level deeper than its header; the
        // indent is put back afterwards so that the next header lines up with this one.
        fn(record);
        io->indent--;
        done++;
    }
    return done;
}

// pmd_free_feature cannot stand in for this, because it frees the arrays of PMD_FEATURE_OWNING
// features alone and does not free the model's names.
void free_feature_owned(pmd_feature *f)
{
    // A record read from a file owns its features' arrays and names whatever
    // their type.
    vyrobj_free(&f->model);
    // A parameter keeps its name and string value in fixed arrays inside the record, so freeing
    // the array releases all of it.
    if (f->params)
        xar_free(&f->params);
    if (f->constraints)
        xar_free(&f->constraints);
    *f = {};
}

} // namespace

/* ---- the walk ---- */

void pmd_dbg_io_label(const pmd_io_context *io, const char *label, char *out)
{
    int n = 0;
    // Each level adds two blanks, and the indentation stops at 64 characters. The label after it
    // stops at 104, so deep nesting cannot run past the 128-byte buffer the callers pass.
    for (int i = 0; i < io->indent && n < kLabelSize / 2; i++) {
        out[n++] = ' ';
        out[n++] = ' ';
    }
    for (const char *l = label; *l && n < kLabelSize / 2 + 40; l++)
        out[n++] = *l;
    // Padding short labels to one width puts the colons of a level in one column.
    while (n < PMD_LABEL_WIDTH)
        out[n++] = ' ';
    // Nested instances shift their colons to the right by two blanks a level. The loop starts its
    // last pair at position 124 at the latest, so text and terminating zero end within the 128
    // bytes.
    for (int i = 0; i < io->instance_depth && n < kLabelSize - 3; i++) {
        out[n++] = ' ';
        out[n++] = ' ';
    }
    out[n] = 0;
}

void pmd_dbg_io_header(pmd_io_context *io, const char *label)
{
    if (io->mode == PMD_WRITE) {
        char indent[kLabelSize] = "";
        // Level i brings the text to 2*i+2 characters. The last level allowed is i = 62 with 126
        // characters, which leaves room for the terminating zero.
        for (int i = 0; i < io->indent && 2 * i + 2 < kLabelSize; i++)
            std::strcat(indent, "  ");
        pfa_fprintf(io->file, "%s%s\n", indent, label);
        return;
    }
    char line[kLineSize];
    // Whatever line comes next is consumed as the header, without comparing it or reporting a
    // failure. A file that is out of step shows up at the next value line, whose label is checked.
    next_line(io, line);
}

void pmd_dbg_io_int(pmd_io_context *io, const char *label, int32_t *value)
{
    if (io->mode == PMD_WRITE) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", *value);
        write_value(io, label, text);
        return;
    }
    *value = PMD_INT_MARKER;
    char line[kLineSize];
    const char *v = next_line(io, line) ? value_of(line, label) : nullptr;
    char *end = nullptr;
    errno = 0;
    // errno is cleared just before, because strtol reports an overflow there and leaves it alone
    // on success.
    const long n = v ? std::strtol(v, &end, 10) : 0;
    // The value counts only if at least one digit was read and it fits 32 bits. The range test is
    // needed where long has 64 bits: 3000000000 converts without an error there but does not fit.
    // Text after the digits is ignored, so "12 mm" gives 12.
    if (v && end != v && errno == 0 && n >= INT32_MIN && n <= INT32_MAX)
        *value = int32_t(n);
    // The marker set before reading stands for a failed read and stays in the field. A file that
    // really holds the marker's value is reported in the same way.
    if (*value == PMD_INT_MARKER)
        read_error("pmd_dbg_io_int");
}

void pmd_dbg_io_double(pmd_io_context *io, const char *label, double *value)
{
    if (io->mode == PMD_WRITE) {
        // The largest double has 309 digits before the point; with sign, point and six decimals it
        // needs 317 characters, so 400 are enough.
        char text[400];
        // Six decimals are kept, so a value does not always come back exactly: 0.1234567 is
        // written as 0.123457.
        std::snprintf(text, sizeof text, "%lf", *value);
        write_value(io, label, text);
        return;
    }
    *value = PMD_INT_MARKER;
    char line[kLineSize];
    const char *v = next_line(io, line) ? value_of(line, label) : nullptr;
    char *end = nullptr;
    const double d = v ? std::strtod(v, &end) : 0;
    // Unlike the integer reader, this one accepts whatever strtod can convert, without a range
    // check.
    if (v && end != v)
        *value = d;
    if (*value == double(PMD_INT_MARKER))
        read_error("pmd_dbg_io_double");
}

void pmd_dbg_io_string_ptr(pmd_io_context *io, const char *label, const char **value)
{
    if (io->mode == PMD_WRITE) {
        write_value(io, label, *value ? *value : "<NULL>");
        return;
    }
    *value = nullptr;
    // This buffer ends with the call, so the text that is kept must be a copy; the record owns it.
    char line[kLineSize];
    const char *v = read_value(io, label, "pmd_dbg_io_string_ptr", line);
    if (!v || std::strcmp(v, "<NULL>") == 0)
        return;
    // A text over the limit is refused whole and not cut, and the pointer stays null.
    if (std::strlen(v) > PMD_NARROW_MAX) {
        read_error("pmd_dbg_io_string_ptr");
        return;
    }
    *value = vyr_strdup(v);
}

void pmd_dbg_io_wstring(pmd_io_context *io, const char *label, wchar16 *value, int size)
{
    if (io->mode == PMD_WRITE) {
        write_wide(io, label, value);
        return;
    }
    // Emptied first, so a missing line, a failed conversion or a text that is too long leaves an
    // empty string and not the old one.
    value[0] = 0;
    char line[kLineSize];
    const char *v = read_value(io, label, "pmd_dbg_io_wstring", line);
    if (!v)
        return;
    wchar16 *wide = widen(v);
    // size counts the terminating zero, so a field of 32 units takes at most 31 characters' worth
    // of units.
    if (wide && vyr_wstrlen(wide) < size)
        vyr_wstrcpy(value, wide);
    else
        read_error("pmd_dbg_io_wstring");
    // The converted text is a temporary and is released whether it was copied or refused.
    rlsmem(wide);
}

void pmd_dbg_io_wstring_ptr(pmd_io_context *io, const char *label, wchar16 **value)
{
    if (io->mode == PMD_WRITE) {
        write_wide(io, label, *value);
        return;
    }
    *value = nullptr;
    char line[kLineSize];
    const char *v = read_value(io, label, "pmd_dbg_io_wstring_ptr", line);
    // The copy belongs to the record and has no limit of its own beyond the line length. A null
    // result stands for a written <NULL>, a bad line or a text that did not convert.
    if (v && std::strcmp(v, "<NULL>") != 0)
        *value = widen(v);
}

void pmd_dbg_io_vyrobj(pmd_io_context *io, const char *label, vyrobj *object)
{
    pmd_dbg_io_header(io, label);
    io->indent++;
    pmd_dbg_io_string_ptr(io, "Name", &object->name);
    pmd_dbg_io_string_ptr(io, "Instance Name", &object->inst_name);
    io->indent--;
}

void pmd_dbg_io_obj_name(pmd_io_context *io, const char *label, pmeta_origin *origin)
{
    pmd_dbg_io_header(io, label);
    io->indent++;
    // The type must come first, because it decides whether a path line follows: type 1 has an "OS
    // File" line and the other types have none.
    pmd_dbg_io_int(io, "Origin Type", &origin->type);
    if (origin->type == 1) {
        pmd_dbg_io_wstring_ptr(io, "OS File", &origin->path);
    } else if (origin->type != 0 && origin->type != 2) {
        dbg_err_crash("pmd_dbg_io_obj_name", "Unknown origin type.");
    } else if (io->mode == PMD_READ) {
        // Clearing the path in read mode keeps a stale pointer out of an origin that has no path
        // line.
        origin->path = nullptr;
    }
    io->indent--;
}

void pmd_dbg_io_rev_info(pmd_io_context *io, const char *label, pdm_rev_info *info)
{
    pmd_dbg_io_header(io, label);
    io->indent++;
    pmd_dbg_io_wstring(io, "Revision String", info->revision, PDM_REV_TEXT_SIZE);
    pmd_dbg_io_wstring(io, "Version String", info->version, PDM_REV_TEXT_SIZE);
    pmd_dbg_io_wstring(io, "Branch Name", info->branch, PDM_REV_TEXT_SIZE);
    pmd_dbg_io_wstring(io, "Release Level Name", info->release_level, PDM_REV_TEXT_SIZE);
    pmd_dbg_io_int(io, "\"Changed\" flag", &info->changed);
    io->indent--;
}

void pmd_dbg_io_dependencies(pmd_io_context *io, const char *label, pmd_dependency **array, int count)
{
    pmd_dbg_io_header(io, label);
    io->indent++;
    start_array(io, array);
    walk_array(io, array, count, "Dependency #%d", [io](pmd_dependency *d) {
        pmd_dbg_io_vyrobj(io, "Object Name", &d->object_name);
        pmd_dbg_io_rev_info(io, "PDM RevInfo", &d->rev_info);
        pmd_dbg_io_int(io, "Dep. Type", &d->dep_type);
        pmd_dbg_io_int(io, "Component Count", &d->component_count);
        pmd_dbg_io_wstring_ptr(io, "Reason", &d->reason);
    });
    io->indent--;
}

void pmd_dbg_io_parameters(pmd_io_context *io, const char *label, pmd_parameter **array, int count)
{
    pmd_dbg_io_header(io, label);
    io->indent++;
    start_array(io, array);
    walk_array(io, array, count, "Parameter #%d", [io](pmd_parameter *p) {
        pmd_dbg_io_wstring(io, "Name", p->name, PMD_PARAM_NAME_SIZE);
        pmd_dbg_io_int(io, "Owner ID", &p->owner_id);
        pmd_dbg_io_int(io, "Owner Type", &p->owner_type);
        // Must be read before the value, since it picks both the member of the union and the way
        // the line is parsed.
        pmd_dbg_io_int(io, "Type", &p->type);
        switch (p->type) {
        case 50: pmd_dbg_io_double(io, "Value", &p->value.d_val); break;
        case 51: pmd_dbg_io_wstring(io, "Value", p->value.s_val, PMD_PARAM_STRING_SIZE); break;
        case 52: pmd_dbg_io_int(io, "Value", &p->value.i_val); break;
        // The value is 16 bits wide while the integer routine works on 32, so it passes through a
        // local variable. When writing, the same value is simply stored back.
        case 53: {
            int32_t b = p->value.b_val;
            pmd_dbg_io_int(io, "Value", &b);
            p->value.b_val = int16_t(b);
            break;
        }
        // A parameter without a value has no value line, so nothing may be read here, or the next
        // record's header would be consumed.
        case PMD_VALUE_NONE: break;
        default: dbg_err_crash("pmd_dbg_io_parameters", "Unknown parameter type."); break;
        }
    });
    io->indent--;
}

void pmd_dbg_io_features(pmd_io_context *io, const char *label, pmd_feature **array, int count)
{
    pmd_dbg_io_header(io, label);
    io->indent++;
    start_array(io, array);
    walk_array(io, array, count, "Feature #%d", [io](pmd_feature *f) {
        pmd_dbg_io_int(io, "Type", &f->type);
        pmd_dbg_io_vyrobj(io, "Model", &f->model);
        pmd_dbg_io_int(io, "Parameter Number", &f->param_count);
        pmd_dbg_io_parameters(io, "PARAMETER ARRAY", &f->params, f->param_count);
        // The number from the file only steers the reading. Replacing it with the array's length
        // keeps the two in step when the file ended early.
        if (io->mode == PMD_READ)
            f->param_count = xar_count(&f->params);
        pmd_dbg_io_int(io, "Constraint Number", &f->constraint_count);
        if (io->mode == PMD_READ)
            f->constraint_count = 0; /* the elements are never stored */
    });
    io->indent--;
}

void pmd_dbg_io_instances(pmd_io_context *io, const char *label, pmd_metadata **array, int count)
{
    pmd_dbg_io_header(io, label);
    io->indent++;
    // The depth widens the padding of the value labels, whereas indent moves the labels
    // themselves. Both are restored at the end, so siblings of this block keep their layout.
    io->instance_depth++;
    start_array(io, array);
    // An instance is a full metadata record and can have instances of its own; the recursion ends
    // at records whose instance count gives nothing to walk.
    walk_array(io, array, count, "Instance #%d", [io](pmd_metadata *m) { pmd_dbg_io_metadata(io, m); });
    io->instance_depth--;
    io->indent--;
}

// No line is written and none is read, so both modes stay in step and the image pointer is left as
// it was.
void pmd_dbg_io_image(pmd_io_context *, const char *, void **) {}

void pmd_dbg_io_metadata(pmd_io_context *io, pmd_metadata *r)
{
    pmd_dbg_io_vyrobj(io, "Object Name", &r->object_name);
    pmd_dbg_io_vyrobj(io, "Old Name", &r->old_name);
    pmd_dbg_io_obj_name(io, "Origin", &r->origin);
    pmd_dbg_io_rev_info(io, "PDM RevInfo", &r->rev_info);
    // In read mode a count says how many records follow; what was read is
    // what the record then holds.
    pmd_dbg_io_int(io, "Dependency Number", &r->dep_count);
    pmd_dbg_io_dependencies(io, "DEPENDENCY ARRAY", &r->deps, r->dep_count);
    pmd_dbg_io_int(io, "Parameter Number", &r->param_count);
    pmd_dbg_io_parameters(io, "PARAMETER ARRAY", &r->params, r->param_count);
    pmd_dbg_io_int(io, "Feature Number", &r->feature_count);
    pmd_dbg_io_features(io, "FEATURE ARRAY", &r->features, r->feature_count);
    pmd_dbg_io_image(io, "Graphical Image", &r->image);
    pmd_dbg_io_int(io, "Instances Number", &r->instance_count);
    pmd_dbg_io_instances(io, "INSTANCE ARRAY", &r->instances, r->instance_count);
    // The instance count is settled here too, after the nested records have each settled their
    // own.
    if (io->mode == PMD_READ) {
        r->dep_count = xar_count(&r->deps);
        r->param_count = xar_count(&r->params);
        r->feature_count = xar_count(&r->features);
        r->instance_count = xar_count(&r->instances);
    }
}

int pmd_write_metadata_file(pmd_metadata *record, const wchar16 *path)
{
    if (!record || !path)
        return 0;
    pfa_file *file = pfa_from_wname(path);
    if (!file)
        return 0;
    if (pfa_fopen(file, 2, "w") != 0) {
        // The file record is released on this path as well, since it exists even when the open
        // failed.
        pfa_dispose(&file);
        return 0;
    }
    pmd_io_context io{file, PMD_WRITE, 0, 0, 0};
    pmd_dbg_io_metadata(&io, record);
    // Success is decided when the file is given up after the walk, so the dispose must come last
    // and its status must not be dropped.
    return pfa_dispose(&file) == 0 ? 1 : 0;
}

int pmd_read_metadata_file(pmd_metadata *record, const wchar16 *path)
{
    if (!record || !path)
        return 0;
    // The old content is wiped and not freed, so the caller must pass a record that owns nothing.
    // It comes before the open, so a path that cannot be opened leaves an empty record.
    std::memset(static_cast<void *>(record), 0, sizeof *record);
    pfa_file *file = pfa_from_wname(path);
    if (!file)
        return 0;
    if (pfa_fopen(file, 1, "r") != 0) {
        pfa_dispose(&file);
        return 0;
    }
    pmd_io_context io{file, PMD_READ, 0, 0, 0};
    pmd_dbg_io_metadata(&io, record);
    pfa_dispose(&file);
    // 1 says that the file was opened and walked. Value lines that failed to parse have been
    // reported by their own readers, and their fields hold a marker, null or an empty string.
    return 1;
}

void pmd_free_metadata(pmd_metadata *record)
{
    if (!record)
        return;
    // The path belongs to the record for type 1 only, the same case in which the reader fills it.
    // The type has to be looked at before the origin is cleared.
    if (record->origin.type == 1)
        md_release(record->origin.path);
    record->origin = {};
    vyrobj_free(&record->object_name);
    vyrobj_free(&record->old_name);
    // The elements are released before their arrays, because the pointers they own are stored
    // inside the arrays.
    for (int i = 0; i < xar_count(&record->deps); i++)
        pmd_free_dependency(&record->deps[i]);
    for (int i = 0; i < xar_count(&record->params); i++)
        pmd_free_parameter(&record->params[i]);
    for (int i = 0; i < xar_count(&record->features); i++)
        free_feature_owned(&record->features[i]);
    // A nested instance frees what it owns and zeroes itself; its own storage is part of this
    // array and goes with it below.
    for (int i = 0; i < xar_count(&record->instances); i++)
        pmd_free_metadata(&record->instances[i]);
    if (record->deps)
        xar_free(&record->deps);
    if (record->params)
        xar_free(&record->params);
    if (record->features)
        xar_free(&record->features);
    if (record->instances)
        xar_free(&record->instances);
    // Clears the counts along with the pointers, so the record can be filled again or released
    // once more.
    std::memset(static_cast<void *>(record), 0, sizeof *record);
}

/* ---- dumps ---- */

int pmeta_dump_model_db(void *model, pmeta_dump_name_fn name, pmeta_dump_source_fn source)
{
    pmeta_dep_data *db = pmeta_get_db_from_mdl(model, nullptr, 0);
    // No database gives 100 before anything is printed.
    if (!db)
        return 100;
    pfa_file *out = pfa_stdout();
    auto wide_or_null = [out](const char *label, const wchar16 *text) {
        if (text)
            pfa_fprintf(out, "%s %ws :\n", label, text);
        else
            pfa_fprintf(out, "%s NULL:\n", label);
    };
    pfa_fprintf(out, ">>>>>>>>>>>>>>>>> model_db<<<<<<<<<<<<<<<<<<<\n");
    pfa_fprintf(out, "model_db N ELEM %d\n", xar_count(&db->model_db));
    for (int i = 0; i < xar_count(&db->model_db); i++) {
        const pmeta_model_entry *e = db->model_db[i];
        // An empty slot still gets its line, so the printed ID remains the index in the array.
        if (!e) {
            pfa_fprintf(out, "---model_db--ID %d NULL-------------\n", i);
            continue;
        }
        pfa_fprintf(out, "--model_db--ID %d ->\n", i);
        pfa_fprintf(out, "model_t_type %d :\n", e->model_t_type);
        wide_or_null("model_name", e->model_name);
        wide_or_null("generic_name", e->generic_name);
        // The name callback is optional and is called only for a model that has a run-time
        // pointer; in the other cases NULL is printed.
        wide_or_null("run_time_ptr", e->run_time_ptr && name ? name(e->run_time_ptr) : nullptr);
        pfa_fprintf(out, "------------------------------------\n");
    }
    pfa_fprintf(out, "&&&&&&&&&&&&&&&&&& dep_db &&&&&&&&&&&&&&&&&&&\n");
    pfa_fprintf(out, "dep_db N ELEM %d\n", xar_count(&db->dep_db));
    for (int i = 0; i < xar_count(&db->dep_db); i++) {
        const pmeta_dep_rec *d = db->dep_db[i];
        if (!d) {
            pfa_fprintf(out, "--dep_db-ID %d NULL-------------\n", i);
            continue;
        }
        pfa_fprintf(out, "-dep_db----ID %d ->\n", i);
        pfa_fprintf(out, "to_model_id %d :\n", d->to_model_id);
        pfa_fprintf(out, "Vyr_Dep_Type %d :\n", d->dep_type);
        const pmeta_obj_pair pair{d->obj_id, d->obj_type};
        void *src = nullptr;
        int *dep_id = nullptr;
        // The source callback gets the dependency's owner as an id and type pair. It returns
        // nonzero when it found the source, and may still leave either output null.
        if (source && source(model, &pair, d->dep_type, &src, &dep_id)) {
            const wchar16 *src_name = src && name ? name(src) : nullptr;
            // A source without a name prints as empty text, and a missing dependency id prints as
            // -1.
            pfa_fprintf(out, "src model %ws:\n", src_name ? src_name : u"");
            pfa_fprintf(out, "its DEP_ID %d:\n", dep_id ? *dep_id : -1);
            pfa_fprintf(out, "------------------------------------\n");
        } else {
            pfa_fprintf(out, "src model NULL:\n");
        }
    }
    // Standard output is not disposed of here, so the text is flushed explicitly.
    pfa_flush_file(out);
    return 0;
}

static void dump_p_obj_body(pfa_file *f, P_object *p)
{
    auto ws = [](const wchar16 *s) { return s ? s : u""; };
    pfa_fprintf(f, "[declaration]: obsolete\n\n[scope]: obsolete \n\n");
    const int deps = xar_count(&p->depend);
    if (!deps)
        pfa_fprintf(f, "[Depend]: Null\n");
    for (int i = 0; i < deps; i++) {
        const p_depend *d = p->depend[i];
        // Empty slots are passed over but keep their number, so the printed numbers can have gaps.
        if (!d)
            continue;
        pfa_fprintf(f, "[Depend %d]:\n", i);
        pfa_fprintf(f, " model_name: %ws\n", d->model_name);
        pfa_fprintf(f, " model_type: %d\n revnum: %d\n count: %d\n dep_type: %d\n", d->model_type, d->revnum,
                    d->bom_count, d->dep_type);
        pfa_fprintf(f, " Vers_stamp: \n");
        pfa_fprintf(f, "  Major_ver:\n");
        pfa_fprintf(f, "   vers: %d\n   alias_name: %ws\n", d->stamp.number, d->stamp.name);
        pfa_fprintf(f, "  Minor_ver: %d\n", d->stamp.version);
        pfa_fprintf(f, " reason: %ws\n", d->reason);
        const int ids = xar_count(&d->comp_ids);
        pfa_fprintf(f, " %d comp_ids:\n", ids);
        // Component ids are numbered from 1, while the dependencies around them are numbered from
        // 0.
        for (int k = 0; k < ids; k++)
            pfa_fprintf(f, "  comp_id %d: %d\n", k + 1, d->comp_ids[k]);
        pfa_fprintf(f, "\n");
    }
    if (p->name)
        pfa_fprintf(f, "[name]: %ws\n\n", p->name);
    else
        pfa_fprintf(f, "[name]: null\n\n");
    pfa_fprintf(f, "[inst_hidden]: %d\n\n", p->inst_hidden);
    // Counted here for the heading and used again by the loop at the very end, which prints the
    // instances after all of the object's own data.
    const int instances = xar_count(&p->a_inst_obj);
    pfa_fprintf(f, "[%d instances]: (listed below)\n\n", instances);

    pfa_fprintf(f, "[usr_rev]:\n");
    const int revs = xar_count(&p->usr_rev);
    if (!revs)
        pfa_fprintf(f, "null\n");
    for (int i = 0; i < revs; i++) {
        const pobj_usr_rev &r = p->usr_rev[i];
        const pobj_time &t = r.mod_time;
        pfa_fprintf(f, " rev: %d\n", i);
        pfa_fprintf(f, " name: %ws\n", r.name);
        pfa_fprintf(f, " comment: %ws\n", r.comment);
        pfa_fprintf(f, " rel_level: %ws\n", r.rel_level);
        pfa_fprintf(f, " rev_string: %ws\n", r.rev_string);
        pfa_fprintf(f, " time: [sec, min, hour, day, month, year, local]: ");
        // The time fields are printed as stored, with nothing added to the month or the year.
        pfa_fprintf(f, "(%d, %d, %d, %d, %d, %d, %d)", t.tm_sec, t.tm_min, t.tm_hour, t.tm_mday, t.tm_mon, t.tm_year,
                    t.tm_wday);
        pfa_fprintf(f, "\n action: %d", r.action);
        pfa_fprintf(f, "\n");
    }
    pfa_fprintf(f, "\n\n\n");

    pfa_fprintf(f, "[user_symbols]: \n");
    const int params = xar_count(&p->user_symbols);
    if (!params)
        pfa_fprintf(f, "null\n");
    for (int i = 0; i < params; i++) {
        const pobj_param *q = p->user_symbols[i];
        if (!q)
            continue;
        pfa_fprintf(f, "Symb_info %d:\n", i + 1);
        pfa_fprintf(f, "class: %d\n", q->class_);
        pfa_fprintf(f, "access: %d\nchanged: %d\ncopy of generic: %d\n", q->access, q->changed, q->copy_of_generic);
        pfa_fprintf(f, "name: %ws\n", q->name);
        // The stored type picks the union member to print. A type without a case prints no value
        // line, and the id and type lines below still follow.
        switch (q->value.type) {
        case POBJ_VALUE_INT: pfa_fprintf(f, "symbol_value (integer): %d\n", q->value.value.i_val); break;
        case POBJ_VALUE_STRING: pfa_fprintf(f, "symbol_value (string): %ws\n", q->value.value.s_val); break;
        case POBJ_VALUE_DOUBLE: pfa_fprintf(f, "symbol_value (double): %.8f \n", q->value.value.d_val); break;
        case POBJ_VALUE_BOOL: pfa_fprintf(f, "symbol_value (bool): %d\n", q->value.value.l_val); break;
        default: break;
        }
        pfa_fprintf(f, "id: %d\ntype: %d\n", q->id, q->type);
        pfa_fprintf(f, "\n");
    }
    pfa_fprintf(f, "\n\n\n");

    pfa_fprintf(f, "[Change flag]: %d\n\n", p->flag);
    pfa_fprintf(f, "[revnum_info]: \n");
    pfa_fprintf(f, " revnum_std: %d \n changed_flag: %d", p->revnum_std, p->changed_flags);
    // The texts are indexed by the flag value, which works like two bits: 1 for the workspace, 2
    // for the session, 3 for both.
    static const char *const kChanged[] = {"(False)\n\n", "(Changed in WS)\n\n", "(Changed in Session)\n\n",
                                           "(Changed in WS and In session)\n\n"};
    // Guards the table index. A value outside 0 to 3 is printed as a number above but gets no
    // text.
    if (p->changed_flags >= 0 && p->changed_flags <= 3)
        pfa_fprintf(f, "%s", kChanged[p->changed_flags]);
    pfa_fprintf(f, "[deb_db]: \n");
    pfa_fprintf(f, "<Vyr_Depend_Data>\n\n");
    if (p->old_name)
        pfa_fprintf(f, "[old_name (temp rename)]: %ws\n\n", p->old_name);
    else
        pfa_fprintf(f, "[old_name]: null\n\n");
    pfa_fprintf(f, "[appl_data (bounding box)]: \n");
    if (p->appl_data) {
        // A reference to the two rows of three numbers, so the box is printed from the object's
        // own data without a copy.
        const double(&b)[2][3] = p->appl_data->bounding_box;
        pfa_fprintf(f, " (%.2f, %.2f, %.2f), (%.2f, %.2f, %.2f)\n\n", b[0][0], b[0][1], b[0][2], b[1][0], b[1][1],
                    b[1][2]);
    } else {
        pfa_fprintf(f, "null\n\n");
    }
    pfa_fprintf(f, "[ver_key]: \n");
    if (p->uobj_id)
        pfa_fprintf(f, " (%d, %d, %d)\n\n", p->uobj_id->time, p->uobj_id->random_num, p->uobj_id->hostid);
    else
        pfa_fprintf(f, "null\n\n");
    pfa_fprintf(f, "[last read]: \n");
    pfa_fprintf(f, " (%d)\n\n", p->last_read);
    pfa_fprintf(f, "[names]: \n");
    const int names = xar_count(&p->names);
    if (!names)
        pfa_fprintf(f, "null\n");
    for (int i = 0; i < names; i++) {
        pfa_fprintf(f, "PobjCompName %d:\n", i);
        pfa_fprintf(f, "%d\n", p->names[i].feat_id);
        pfa_fprintf(f, "%ws\n", ws(p->names[i].name));
        pfa_fprintf(f, "\n\n");
    }
    pfa_fprintf(f, "\n\n               < ================ > \n\n");
    for (int i = 0; i < instances; i++) {
        P_object *inst = p->a_inst_obj[i];
        pfa_fprintf(f, "[Instance %d]: \n", i + 1);
        // An object that lists itself as an instance is not entered, because that would recurse
        // without end; its heading is printed all the same.
        if (inst && inst != p)
            dump_p_obj_body(f, inst);
        pfa_fprintf(f, "\n\n");
    }
}

int pmeta_dump_p_obj(const char *path, P_object *p)
{
    // An object without a positive reference count is refused with 99 before the file is opened,
    // the same code as for missing arguments.
    if (!path || !p || p->ref_count <= 0)
        return 99;
    // Opened for appending, so successive dumps to one path collect in one file and are told apart
    // by their number.
    pfa_file *f = pfa_fopen_by_name_ver(path, "a", 0);
    if (!f)
        return 100; /* nothing written: not a success */
    // Raised only after the open succeeded, so a failed attempt does not leave a gap in the
    // numbering.
    dumpCounter++;
    pfa_fprintf(f, "             |------ <P_Object #%d> ------|\n\n", dumpCounter);
    dump_p_obj_body(f, p);
    // The return value is the status of giving up the file, 0 when that went well.
    return pfa_dispose(&f);
}

// After a reset the next dump is numbered 1 again, because the counter is raised before it is
// printed.
void pmeta_dump_counter_reset(void) { dumpCounter = 0; }
int pmeta_dump_counter(void) { return dumpCounter; }
