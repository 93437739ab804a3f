/*
** The metadata store's small tables, the revision-string globals and the
** dependency-line text form.
*/
#include "modeldata/pmetatables.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrwconv.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrrunmode.h"
#include "coretools/vyrtrace.h"
#include "modeldata/mdtable.h"
#include "modeldata/pobjdep.h"
#include "modelfile/vizddentry.h"
#include "modelfile/vizrev.h"

using namespace mdtab;

namespace {

/* ---- globals ---- */

struct global_string {
    // What the getters return: a text set by the program or taken over from a read, empty when
    // there is none.
    wchar16 buffer[PMETA_GLOBAL_SIZE];
    wchar16 *slot; /* the buffer, a string just read, or null */
};
global_string g_rev_text, g_rel_text;
int g_write_globals;

// Keeps at most PMETA_GLOBAL_SIZE - 1 units. The buffer is emptied first, so text must not point
// into it, as the pointers returned by the getters do.
void set_global(global_string &g, const wchar16 *text)
{
    g.buffer[0] = 0;
    if (!text) {
        g.slot = nullptr;
        return;
    }
    vyr_wstrncat(g.buffer, text, PMETA_GLOBAL_SIZE - 1);
    g.slot = g.buffer;
}

/* A string the codec read into the slot: kept in the buffer while that is
** empty, then released. */
void take_read(global_string &g)
{
    wchar16 *read = g.slot;
    // A slot on the buffer is static memory and must not reach rlsmem.
    if (!read || read == g.buffer)
        return;
    // A text already in the buffer wins over the one read. The string read is released either way,
    // so no pointer to it may be kept.
    if (!g.buffer[0])
        vyr_wstrncat(g.buffer, read, PMETA_GLOBAL_SIZE - 1);
    rlsmem(read);
    g.slot = nullptr;
}

/* The read-end callback is set on first use: a value callback is kept in
** the record callback's word, which a constant expression cannot cast. */
constexpr VIZ_DD_ENTRY global_entry(const char *name, global_string &g, bool written)
{
    VIZ_DD_ENTRY e =
        field(name, VIZ_VALUE_CALLBACK | VIZ_GLOBAL | VIZ_POINTER | T_WIDE | (written ? 0u : uint32_t(VIZ_OBSOLETE)),
              "NULL", 0, PMETA_GLOBAL_SIZE);
    // The entry refers to the slot, not the buffer, so a string that is read arrives there as a
    // new pointer for take_read.
    e.global_address = &g.slot;
    return e;
}

// The first index is the write switch, the second PMETA_GLOBAL_REL_LEVEL or
// PMETA_GLOBAL_REV_STRING, so the order within each row has to follow those constants.
VIZ_DD_ENTRY g_globals[2][2] = {
    {global_entry("rel_level", g_rel_text, false), global_entry("rev_string", g_rev_text, false)},
    {global_entry("rel_level", g_rel_text, true), global_entry("rev_string", g_rev_text, true)},
};

// A function pointer may be stored as another function type but not called through it. Whoever
// calls this one has to cast it back to viz_dd_value_fn first.
viz_dd_record_fn as_record_fn(viz_dd_value_fn fn)
{
    return reinterpret_cast<viz_dd_record_fn>(reinterpret_cast<void (*)()>(fn));
}

/* ---- tables ---- */

VIZ_DD_ENTRY g_time_rows[] = {
    field("tm_sec", T_INT, "0", offsetof(pobj_time, tm_sec)),
    field("tm_min", T_INT, "0", offsetof(pobj_time, tm_min)),
    field("tm_hour", T_INT, "0", offsetof(pobj_time, tm_hour)),
    field("tm_mday", T_INT, "0", offsetof(pobj_time, tm_mday)),
    field("tm_mon", T_INT, "0", offsetof(pobj_time, tm_mon)),
    field("tm_year", T_INT, "0", offsetof(pobj_time, tm_year)),
};
// The same six rows describe a time held inside its parent and one held by pointer. The row count
// is written by hand and has to follow the row array, here and in the tables below.
VIZ_DD_ENTRY g_time = record("vyr_time", T_REC, nullptr, 0, sizeof(pobj_time), g_time_rows, 6);
VIZ_DD_ENTRY g_time_ptr = record("vyr_time", T_REC | VIZ_POINTER, "NULL", 0, sizeof(pobj_time), g_time_rows, 6);

VIZ_DD_ENTRY g_ids_types_rows[] = {
    field("id", T_INT, "-1", offsetof(pmeta_ids_types, id)),
    field("db_type", T_INT, "-1", offsetof(pmeta_ids_types, db_type)),
};
VIZ_DD_ENTRY g_ids_types = record("ids_types", T_REC | VIZ_FIXED, nullptr, 0, sizeof(pmeta_ids_types), g_ids_types_rows,
                                  2, PMETA_IDS_TYPES_LEN);
VIZ_DD_ENTRY g_conn_components =
    record("conn_components", T_REC | VIZ_XAR, "NULL", 0, sizeof(pmeta_ids_types), g_ids_types_rows, 2);

VIZ_DD_ENTRY g_rev_rows[] = {
    field("major_rev", T_INT, "1", offsetof(pmeta_rev, major_rev)),
    field("minor_rev", T_INT, "0", offsetof(pmeta_rev, minor_rev)),
};
VIZ_DD_ENTRY g_rev = record("rev", T_REC, nullptr, 0, sizeof(pmeta_rev), g_rev_rows, 2);

// Puts the shared ids_types table into the row of that name. It serves both modify_types and
// array_sizes, whose rows each hold such a placeholder, so a renamed row needs the new name here
// too.
int modify_types_init(VIZ_DD_ENTRY *entry, VIZ_FILE *file)
{
    viz_replace_entry(entry, "ids_types", &g_ids_types, "ids_types", file);
    return 0;
}
int rev_arr_sizes_init(VIZ_DD_ENTRY *entry, VIZ_FILE *file)
{
    viz_replace_entry(entry, "rev", &g_rev, "rev", file);
    return 0;
}

// A placeholder gives a row its name and offset; the table behind it is put in by the init
// callback, which finds it by name.
VIZ_DD_ENTRY g_modify_rows[] = {
    placeholder("ids_types", offsetof(pmeta_modify_type, ids_types)),
    field("mod_type", T_INT, "-1", offsetof(pmeta_modify_type, mod_type)),
};
VIZ_DD_ENTRY g_modify_types = with_init(
    record("modify_types", T_REC | VIZ_XAR, "NULL", 0, sizeof(pmeta_modify_type), g_modify_rows, 2), modify_types_init);

VIZ_DD_ENTRY g_layer_rows[] = {
    field("feat_id", T_INT, "-1", offsetof(pmeta_layer, feat_id)),
    field("layer_id", T_INT, "0", offsetof(pmeta_layer, layer_id)),
    field("back_layer_id", T_INT, "0", offsetof(pmeta_layer, back_layer_id)),
};
VIZ_DD_ENTRY g_layer_list = record("layer_list", T_REC | VIZ_XAR, "NULL", 0, sizeof(pmeta_layer), g_layer_rows, 3);

// The modify_types table goes in under the name modif_types, this record's spelling, and brings
// its own init callback for ids_types.
int rev_modif_types_init(VIZ_DD_ENTRY *entry, VIZ_FILE *file)
{
    viz_replace_entry(entry, "rev", &g_rev, "rev", file);
    viz_replace_entry(entry, "modif_types", &g_modify_types, "modif_types", file);
    return 0;
}
VIZ_DD_ENTRY g_rev_modif_rows[] = {
    placeholder("rev", offsetof(pmeta_rev_modif_type, rev)),
    placeholder("modif_types", offsetof(pmeta_rev_modif_type, modif_types)),
};
VIZ_DD_ENTRY g_rev_modif_types =
    with_init(record("rev_modif_types", T_REC | VIZ_XAR, "NULL", 0, sizeof(pmeta_rev_modif_type), g_rev_modif_rows, 2),
              rev_modif_types_init);

// The uobj_id table is obtained by a call, so it goes in at init time and not in the static rows.
int rec_uobj_id_init(VIZ_DD_ENTRY *entry, VIZ_FILE *file)
{
    viz_replace_entry(entry, "uobj_id", pobj_uobj_id_table(), "uobj_id", file);
    return 0;
}
VIZ_DD_ENTRY g_rec_uobj_rows[] = {
    placeholder("uobj_id", offsetof(pmeta_rec_uobj_id, uobj_id)),
    field("dbkey_count", T_INT, "-1", offsetof(pmeta_rec_uobj_id, dbkey_count)),
};
VIZ_DD_ENTRY g_rec_uobj_id =
    with_init(record("rec_uobj_id", T_REC | VIZ_POINTER, "NULL", 0, sizeof(pmeta_rec_uobj_id), g_rec_uobj_rows, 2),
              rec_uobj_id_init);

VIZ_DD_ENTRY g_u_item_rows[] = {
    field("type", T_INT, "-1", offsetof(pmeta_u_item, type)),
    field("aux_type", T_INT, "-1", offsetof(pmeta_u_item, aux_type)),
    field("id", T_INT, "-1", offsetof(pmeta_u_item, id)),
    field("aux_id", T_INT, "-1", offsetof(pmeta_u_item, aux_id)),
};
VIZ_DD_ENTRY g_item_rows[] = {
    record("u_item", T_REC, nullptr, offsetof(pmeta_model_item, u_item), sizeof(pmeta_u_item), g_u_item_rows, 4),
    field("reg_status", T_INT, "0", offsetof(pmeta_model_item, reg_status)),
    field("revnum", T_INT, "0", offsetof(pmeta_model_item, revnum)),
    field("passw", T_INT, "0", offsetof(pmeta_model_item, passw)),
    field("prev_feat_id", T_INT, "-1", offsetof(pmeta_model_item, prev_feat_id)),
};
VIZ_DD_ENTRY g_model_items = record("model_items_data", T_REC | VIZ_HAR | VIZ_POINTER, "NULL", 0,
                                    sizeof(pmeta_model_item), g_item_rows, 5, PMETA_ITEMS_CHUNK);

VIZ_DD_ENTRY g_itn_rows[] = {
    field("id", T_INT, "-1", offsetof(pmeta_ids_types_names, id)),
    field("db_type", T_INT, "-1", offsetof(pmeta_ids_types_names, db_type)),
    field("sub_type", T_WIDE, "NULL", offsetof(pmeta_ids_types_names, sub_type), 32),
    field("name_tgt", T_WIDE, "NULL", offsetof(pmeta_ids_types_names, name_tgt), 32),
    field("name_src", T_WIDE, "NULL", offsetof(pmeta_ids_types_names, name_src), 32),
};
VIZ_DD_ENTRY g_ids_types_names =
    record("ids_types_names", T_REC | VIZ_XAR, "NULL", 0, sizeof(pmeta_ids_types_names), g_itn_rows, 5);

/* ---- the model-status record ---- */

const mdl_status_ops *g_status_ops;
// Receives modify types that are read as a global and not into the status record. status_read_end
// moves them into the record when it can.
pmeta_modify_type *g_global_modify_types;

VIZ_DD_ENTRY g_array_size_rows[] = {
    placeholder("ids_types", offsetof(pmeta_array_size, ids_types)),
    field("size", T_INT, "-1", offsetof(pmeta_array_size, size)),
};
VIZ_DD_ENTRY g_rev_arr_rows[] = {
    placeholder("rev", offsetof(pmeta_rev_arr_size, rev)),
    with_init(record("array_sizes", T_REC | VIZ_HAR, "NULL", offsetof(pmeta_rev_arr_size, array_sizes),
                     sizeof(pmeta_array_size), g_array_size_rows, 2),
              modify_types_init),
};
VIZ_DD_ENTRY g_obj_table_rows[] = {
    field("db_type", T_INT, "-1", offsetof(pmeta_obj_table, db_type)),
    field("name1", T_WIDE, "NULL", offsetof(pmeta_obj_table, name1), 260),
    field("name2", T_WIDE, "NULL", offsetof(pmeta_obj_table, name2), 260),
};
VIZ_DD_ENTRY g_inst_names_rows[] = {
    field("name1", T_WIDE, "NULL", offsetof(pmeta_inst_names, name1), 32),
    field("name2", T_WIDE, "NULL", offsetof(pmeta_inst_names, name2), 32),
};

// Puts the tables into the placeholder rows of g_status_rows by name. rev_arr_sizes has its own
// callback and is not handled here.
int status_init(VIZ_DD_ENTRY *entry, VIZ_FILE *file)
{
    viz_replace_entry(entry, "layer_list", &g_layer_list, "layer_list", file);
    // Changed on a copy, because the flags and address are for the status record alone;
    // g_rev_modif_types goes on using g_modify_types with its own flags.
    VIZ_DD_ENTRY global = g_modify_types;
    global.flags = 0x1810;
    global.global_address = &g_global_modify_types;
    viz_replace_entry(entry, "modify_types", &global, "modify_types", file);
    viz_replace_entry(entry, "rev_modif_types", &g_rev_modif_types, "rev_modif_types", file);
    viz_replace_entry(entry, "model_items_data", &g_model_items, "model_items_data", file);
    // Both the callback and the entry it returns may be null; mod_track_data then stays a
    // placeholder.
    if (g_status_ops && g_status_ops->mod_track_entry)
        if (VIZ_DD_ENTRY *track = g_status_ops->mod_track_entry())
            viz_replace_entry(entry, "mod_track_data", track, "mod_track_data", file);
    viz_replace_entry(entry, "cur_uiobj", &g_rec_uobj_id, "cur_uiobj", file);
    return 0;
}

int status_read_end(void *record, VIZ_DD_ENTRY *, VIZ_FILE *, int)
{
    auto *s = static_cast<mdl_status *>(record);
    if (!s)
        return 0;
    const int n = xar_count(&s->rev_arr_sizes);
    // A record with rev_arr_sizes but no rev_modif_types gets one entry, made of the last revision
    // listed and the global modify types. With three sizes the revision comes from index 2.
    if (!s->rev_modif_types && n > 0) {
        pmeta_rev_modif_type one{s->rev_arr_sizes[n - 1].rev, g_global_modify_types};
        // The new entry now holds the pointer, so the global drops it to leave one owner. If the
        // append fails, the global keeps the list.
        if (xar_alloc_or_append(&s->rev_modif_types, 1, sizeof(one), 1, &one))
            g_global_modify_types = nullptr;
    }
    // These two have no row in the table, so they are set here after each read.
    s->read_word_a = s->read_word_b = 0;
    return 0;
}

VIZ_DD_ENTRY g_status_rows[] = {
    placeholder("layer_list", offsetof(mdl_status, layer_list)),
    with_init(record("rev_arr_sizes", T_REC | VIZ_XAR, "NULL", offsetof(mdl_status, rev_arr_sizes),
                     sizeof(pmeta_rev_arr_size), g_rev_arr_rows, 2),
              rev_arr_sizes_init),
    placeholder("modify_types", offsetof(mdl_status, modify_types)),
    record("obj_table", T_REC | VIZ_XAR, "NULL", offsetof(mdl_status, obj_table), sizeof(pmeta_obj_table),
           g_obj_table_rows, 3),
    field("orig_name", T_WIDE | VIZ_POINTER, "NULL", offsetof(mdl_status, orig_name)),
    record("inst_names", T_REC | VIZ_XAR, "NULL", offsetof(mdl_status, inst_names), sizeof(pmeta_inst_names),
           g_inst_names_rows, 2),
    placeholder("rev_modif_types", offsetof(mdl_status, rev_modif_types)),
    placeholder("mod_track_data", offsetof(mdl_status, mod_track_data)),
    placeholder("model_items_data", offsetof(mdl_status, model_items_data)),
    placeholder("cur_uiobj", offsetof(mdl_status, cur_uiobj)),
    field("ignore_notify_mtrack", T_INT, "0", offsetof(mdl_status, ignore_notify_mtrack)),
};

constexpr VIZ_DD_ENTRY make_status()
{
    VIZ_DD_ENTRY e = record("mdl_status_ptr", T_REC | VIZ_POINTER, "NULL", 0, sizeof(mdl_status), g_status_rows, 11);
    e.on_table_init = status_init;
    e.on_read_end = status_read_end;
    return e;
}
VIZ_DD_ENTRY g_status = make_status();

/* ---- the parameter value variant ---- */

VIZ_DD_ENTRY g_value_alternatives[] = {
    field("(d_val)", T_DBL, "0.0", 0),
    field("(s_val)", VIZ_TRUNCATE | T_WIDE, nullptr, 0, POBJ_COMMENT_SIZE),
    field("(i_val)", T_INT, "0", 0),
    field("(l_val)", T_SHORT, "0", 0),
};

} // namespace

/* ---- globals ---- */

void pmeta_set_rev_global(const wchar16 *text) { set_global(g_rev_text, text); }
void pmeta_set_rel_global(const wchar16 *text) { set_global(g_rel_text, text); }
// Returns the buffer and not the slot, so a string being read shows up only after its read-end
// callback has run.
const wchar16 *pmeta_get_rev_global(void) { return g_rev_text.buffer; }
const wchar16 *pmeta_get_rel_global(void) { return g_rel_text.buffer; }

// A slot that is off the buffer holds a string read but not yet taken over by take_read, so it is
// released before the slot is dropped.
void pmeta_clear_rev_globals(void)
{
    for (global_string *g : {&g_rev_text, &g_rel_text}) {
        if (g->slot && g->slot != g->buffer)
            rlsmem(g->slot);
        g->slot = nullptr;
        g->buffer[0] = 0;
    }
}

int pmeta_set_write_globals(int value)
{
    const int old = g_write_globals;
    g_write_globals = value;
    return old;
}
int pmeta_get_write_globals(void) { return g_write_globals; }

// Returns the entry for the write switch as it stands now, so the switch must be set before the
// entry is fetched. Any other value of which gives null.
VIZ_DD_ENTRY *pmeta_global_string_dd_entry(int which)
{
    if (which != PMETA_GLOBAL_REL_LEVEL && which != PMETA_GLOBAL_REV_STRING)
        return nullptr;
    VIZ_DD_ENTRY *e = &g_globals[g_write_globals ? 1 : 0][which];
    if (!e->on_read_end)
        e->on_read_end = as_record_fn(which == PMETA_GLOBAL_REL_LEVEL ? pmeta_rel_read_end : pmeta_rev_read_end);
    return e;
}

// Detaches both strings and selects the obsolete entries again. The buffers are kept, so the
// getters still return the texts afterwards.
void pmeta_end_global_strings_write(void)
{
    g_rev_text.slot = nullptr;
    g_rel_text.slot = nullptr;
    g_write_globals = 0;
}

// The arguments are not needed, since each string has its own callback and global.
int pmeta_rev_read_end(void *, void *, VIZ_DD_ENTRY *, VIZ_DD_ENTRY *, VIZ_FILE *, int)
{
    take_read(g_rev_text);
    return 0;
}
int pmeta_rel_read_end(void *, void *, VIZ_DD_ENTRY *, VIZ_DD_ENTRY *, VIZ_FILE *, int)
{
    take_read(g_rel_text);
    return 0;
}

/* ---- tables ---- */

VIZ_DD_ENTRY *pmeta_vyr_time_dd_entry(void) { return &g_time; }
VIZ_DD_ENTRY *pmeta_vyr_time_ptr_dd_entry(void) { return &g_time_ptr; }
VIZ_DD_ENTRY *pmeta_ids_types_dd_entry(void) { return &g_ids_types; }
VIZ_DD_ENTRY *pmeta_conn_components_dd_entry(void) { return &g_conn_components; }
VIZ_DD_ENTRY *pmeta_rev_dd_entry(void) { return &g_rev; }
VIZ_DD_ENTRY *pmeta_modify_types_dd_entry(void) { return &g_modify_types; }
VIZ_DD_ENTRY *pmeta_layer_list_dd_entry(void) { return &g_layer_list; }
VIZ_DD_ENTRY *pmeta_rev_modif_types_dd_entry(void) { return &g_rev_modif_types; }
VIZ_DD_ENTRY *pmeta_rec_uobj_id_dd_entry(void) { return &g_rec_uobj_id; }
VIZ_DD_ENTRY *pmeta_mdl_status_dd_entry(void) { return &g_status; }
VIZ_DD_ENTRY *pmeta_model_items_dd_entry(void) { return &g_model_items; }
VIZ_DD_ENTRY *pmeta_ids_types_names_dd_entry(void) { return &g_ids_types_names; }

// Serves a table with a mod_time placeholder, which gets the time held in place, not the pointer
// form.
int pmeta_usr_rev_table_init(VIZ_DD_ENTRY *entry, VIZ_FILE *file)
{
    viz_replace_entry(entry, "mod_time", &g_time, "mod_time", file);
    return 0;
}

pmeta_modify_type **pmeta_global_modify_types(void) { return &g_global_modify_types; }

VIZ_DD_ENTRY *pmeta_value_alternatives(int *count)
{
    if (count)
        *count = 4;
    return g_value_alternatives;
}

// Picks the row by type - POBJ_VALUE_DOUBLE, so g_value_alternatives must stand in the order of
// the type constants, from double at index 0 to bool at 3. A type outside that range gives null.
void *pmeta_value_select(void *, void *parent)
{
    const int type = parent ? static_cast<const pobj_value *>(parent)->type : 0;
    if (type < POBJ_VALUE_DOUBLE || type > POBJ_VALUE_BOOL)
        return nullptr;
    return &g_value_alternatives[type - POBJ_VALUE_DOUBLE];
}

int pmeta_p_obj_is_unstable(const P_object *p) { return p && pobj_is_unstable(p); }

/* ---- model status ---- */

void mdl_status_set_ops(const mdl_status_ops *ops) { g_status_ops = ops; }
void mdl_status_get_ops(const mdl_status_ops **out)
{
    if (out)
        *out = g_status_ops;
}

/* ---- dependency lines ---- */

namespace {

bool is_blank(wchar16 c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f'; }

/* A scan over a wide line: each field skips leading blanks, as a scanf
** directive does, and fails without consuming anything past the field. */
struct line_scan {
    // Next unit to read. The text must be zero-terminated, because the scans stop at the zero.
    const wchar16 *at;

    void skip()
    {
        while (*at && is_blank(*at))
            at++;
    }
    /* A word of at most max characters into out (max + 1 units). */
    bool word(wchar16 *out, int max)
    {
        skip();
        const wchar16 *start = at;
        while (*at && !is_blank(*at))
            at++;
        // A word that is too long fails instead of being cut, and out stays untouched.
        const int n = int(at - start);
        if (n == 0 || n > max)
            return false;
        memcpy(out, start, size_t(n) * sizeof(wchar16));
        out[n] = 0;
        return true;
    }
    /* A word as narrow text of at most max bytes (the stamp's text form). */
    bool narrow_word(char *out, int max)
    {
        // The limit on max makes sure that the word and its terminator fit into w. A word that
        // does not convert within max bytes fails as well.
        wchar16 w[VYR_REVVER_TEXT_SIZE];
        return max < VYR_REVVER_TEXT_SIZE && word(w, max) && vyr_wstr_to_str_buf(w, out, max + 1) == VYR_CONV_OK;
    }
    // On failure only leading blanks have been consumed. The number ends at the first non-digit:
    // 12abc gives 12 and leaves abc to the next field.
    bool integer(int32_t *out)
    {
        skip();
        const wchar16 *p = at;
        bool negative = false;
        if (*p == u'+' || *p == u'-')
            negative = *p++ == u'-';
        if (*p < u'0' || *p > u'9')
            return false;
        int64_t v = 0;
        while (*p >= u'0' && *p <= u'9') {
            // Checked after each digit, so v cannot overflow on a long number. The bound is one
            // above INT32_MAX to let -2147483648 through; the test after the sign is applied then
            // refuses 2147483648.
            v = v * 10 + (*p++ - u'0');
            if (v > int64_t(INT32_MAX) + 1)
                return false;
        }
        v = negative ? -v : v;
        if (v > INT32_MAX)
            return false;
        *out = int32_t(v);
        at = p;
        return true;
    }
};

} // namespace

// Stops at the newline, the end of the text or max units; reason needs room for max + 1 units.
void dep_line_reason(const wchar16 *text, wchar16 *reason, int max)
{
    int n = 0;
    while (text && n < max && text[n] && text[n] != u'\n')
        n++;
    memcpy(reason, text, size_t(n) * sizeof(wchar16));
    reason[n] = 0;
}

// Returns 1 for a complete line. After a 0 the record may be partly filled, since fields are
// stored as they are read, so only the result tells.
int parse_dep_line(const wchar16 *line, int format, p_depend *record)
{
    if (!record)
        return 0;
    record->reason[0] = 0;
    record->model_name[0] = 0;
    // Formats 3 and 4 are read alike: name, type, dep_type, revnum, bom_count, stamp, reason.
    // Format 1 has revnum before dep_type, format 2 the reverse; neither carries bom_count, which
    // stays as the caller left it.
    if (format < 1 || format > 4) {
        if (get_run_mode() != 0)
            trace_printf("parse_dep_line(): format type %d is invalid.\n", format);
        return 0;
    }
    if (!line)
        return 0;
    line_scan s{line};
    char stamp_text[VYR_REVVER_TEXT_SIZE];
    if (!s.word(record->model_name, PDEP_NAME_SIZE - 1) || !s.integer(&record->model_type)) {
        record->model_name[0] = 0;
        return 0;
    }
    if (format >= 3) {
        if (!s.integer(&record->dep_type) || !s.integer(&record->revnum) || !s.integer(&record->bom_count) ||
            !s.narrow_word(stamp_text, VYR_REVVER_TEXT_SIZE - 1))
            return 0;
    } else {
        revver_zero(&record->stamp);
        const bool ok = format == 1 ? s.integer(&record->revnum) && s.integer(&record->dep_type)
                                    : s.integer(&record->dep_type) && s.integer(&record->revnum);
        if (!ok)
            return 0;
        // In formats 1 and 2 only a dep_type of exactly 512 is followed by stamp and reason. Other
        // lines end here with a zero stamp and an empty reason.
        if (record->dep_type != 512)
            return 1;
        if (!s.narrow_word(stamp_text, VYR_REVVER_TEXT_SIZE - 1))
            return 0;
        // 512 is 0x200, so clearing the bit leaves dep_type 0.
        record->dep_type &= ~0x200;
    }
    revver_from_text(stamp_text, &record->stamp);
    // Past the blanks, the rest of the line is the reason, with its inner blanks kept.
    s.skip();
    dep_line_reason(s.at, record->reason, PDEP_REASON_MAX);
    return 1;
}

// Writes the layout that formats 3 and 4 read and returns the length with the newline. No size is
// passed, so buffer must have room for the longest name, numbers, stamp and reason. A blank inside
// model_name would split it on reading.
int write_dep_line(wchar16 *buffer, const p_depend *record)
{
    if (!buffer)
        return 0;
    buffer[0] = 0;
    if (!record)
        return 0;
    char stamp[VYR_REVVER_TEXT_SIZE], numbers[64];
    revver_to_text(stamp, &record->stamp);
    // Four numbers of up to 11 characters and five blanks make 49, within the 64.
    snprintf(numbers, sizeof numbers, " %d %d %d %d ", record->model_type, record->dep_type, record->revnum,
             record->bom_count);
    vyr_wstrncat(buffer, record->model_name, PDEP_NAME_SIZE - 1);
    vyr_wstrcat_str(buffer, numbers);
    vyr_wstrncat_str(buffer, stamp, VYR_REVVER_TEXT_SIZE - 1);
    vyr_wstrcat(buffer, u" ");
    vyr_wstrncat(buffer, record->reason, PDEP_REASON_SIZE - 1);
    // Ends the record; dep_line_reason stops here when the line is read back.
    vyr_wstrcat(buffer, u"\n");
    return vyr_wstrlen(buffer);
}
