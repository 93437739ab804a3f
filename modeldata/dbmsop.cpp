/*
** The database-operation descriptor.
*/
#include "modeldata/dbmsop.h"

#include <cstring>

#include "basictk/baselib/threadlibsrc/thrlib.h"
#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrprintf.h"
#include "coretools/ctwcfun/vyrstrcopy.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfafile.h"
#include "fileaccess/pfaobjtype.h"
#include "modeldata/mdowned.h"

namespace {

// Indexed by the DBMSOP_ action codes, so the order has to follow that enum: entry 9 is the verb
// for DBMSOP_RETRIEVE and entry 10 the one for DBMSOP_SAVE. A new action needs its verb at the
// same position.
constexpr const char *kVerbs[DBMSOP_ACTIONS] = {"calling",    "clearing",   "copying", "creating",
                                                "deleting",   "displaying", "purging", "renaiming",
                                                "renametag?", "retrieving", "saving"};
// While this run mode is active, dbmsop_info_init logs the path, action and type of each record it
// is given a non-empty path for.
constexpr int kTraceRunMode = 3267;
constexpr int kAppdataGrowth = 5;
// Counts the closing null, so a description holds at most 4095 characters.
constexpr size_t kDescribeSize = 4096;

// Constant initialization puts these four in place before any constructor of a static object runs,
// so there is no start-up order to respect.
constinit thrMutex *moduleMutex = nullptr;
constinit int changeCheckLevel = 2;
constinit int dbmsOpFlag = 0;
constinit char describeBuffer[kDescribeSize] = {};

/* Held for a scope only while the thread library runs threaded. */
class ModuleLock {
public:
    // The choice is made once and kept in m_, so the destructor unlocks exactly what was locked
    // here, even if the threading state changes while the scope is open.
    ModuleLock() : m_(thrIsMultiThreaded() ? dbg_lazy_recursive_mutex(&moduleMutex) : nullptr)
    {
        if (m_)
            m_->Lock();
    }
    ~ModuleLock()
    {
        if (m_)
            m_->Unlock();
    }
    // A copy would unlock the same mutex a second time.
    ModuleLock(const ModuleLock &) = delete;
    ModuleLock &operator=(const ModuleLock &) = delete;

private:
    thrMutex *m_;
};

// One template record per action, which dbmsop_info_init copies and the readers fall back on. Zero
// bytes serve as the default for whatever the constructor does not set, so owned pointers start
// out null.
struct DefaultRecords {
    DbmsOp_Info rec[DBMSOP_ACTIONS];
    DefaultRecords()
    {
        for (int i = 0; i < DBMSOP_ACTIONS; ++i) {
            std::memset(static_cast<void *>(&rec[i]), 0, sizeof rec[i]);
            rec[i].db_action = i;
            rec[i].db_type = -1;
            rec[i].valid = DBMSOP_VALID;
        }
        // Only the retrieve block has defaults that differ from zero. The count of -1 means that
        // no application-data arrays exist, which is different from 0, and the other -1 values
        // likewise keep "not set" apart from a real zero.
        DbmsOp_Retrieve &r = rec[DBMSOP_RETRIEVE].u.retrieve;
        r.inst_viz_type = -1;
        r.notify = 1;
        r.retr_mode = DBMSOP_MODE_REP;
        r.appdata_count = -1;
        r.spin_number = -1;
    }
};

const DbmsOp_Info *defaultOf(int action)
{
    // Built once (the language makes that thread-safe), never written again.
    static const DefaultRecords records;
    return &records.rec[action];
}

bool tagged(const DbmsOp_Info *info) { return info && info->valid == DBMSOP_VALID; }

/* The record a writer may change: null unless valid and of that action. */
DbmsOp_Info *writable(DbmsOp_Info *info, int action)
{
    // The setters for one action go through this check. A wrong record makes them return
    // DBMSOP_E_INVALID with nothing changed, whereas a reader would answer from the defaults. The
    // action test also protects the union: writing retrieve fields into a save record would
    // overwrite its pointers.
    if (!tagged(info) || info->db_action != action)
        return nullptr;
    return info;
}

/* Frees the old copy and keeps a copy of record. */
void pfaReplace(pfa_file *&slot, pfa_file *record)
{
    pfaOwner::drop(slot);
    // The record keeps a duplicate, so the caller still owns what it passed in. A null record just
    // empties the slot.
    slot = record ? pfa_duplicate(record) : nullptr;
}

/* The chain walk: each record after the first must carry the tag. */
const DbmsOp_Info *chainNext(const DbmsOp_Info *info, const char *walker)
{
    // A null parent is the normal end of the chain. A parent without the tag is reported under the
    // walker's name and also ends the walk, so its fields are not used.
    const DbmsOp_Info *p = info->parent;
    if (p && p->valid != DBMSOP_VALID) {
        dbg_err_crash(walker, "invalid parent DbmsOp_Info struct");
        return nullptr;
    }
    return p;
}

void appendText(size_t &used, const char *text)
{
    size_t n = std::strlen(text);
    // Text that does not fit is cut. With used at 4090 and a text of 10, 4100 reaches the limit, n
    // becomes 5, used ends at 4095 and the null goes into the last byte. Later calls then add 0
    // characters.
    if (used + n >= kDescribeSize)
        n = kDescribeSize - 1 - used;
    std::memcpy(describeBuffer + used, text, n);
    used += n;
    describeBuffer[used] = 0;
}

} // namespace

VYR_BEGIN_C

const DbmsOp_Info *dbmsop_info_reader_fallback(const DbmsOp_Info *info, int action, const char *reader)
{
    // The three causes are treated differently: a missing tag is reported as an error, a record of
    // another action is only logged, and a null pointer gets the default without a message.
    if (info && info->valid != DBMSOP_VALID)
        dbg_err_crash(reader, "invalid DbmsOp_Info struct");
    else if (info)
        dbg_info(reader, "%d != %d", action, info->db_action);
    return defaultOf(action);
}

const DbmsOp_Info *dbmsop_info_get_default(int action)
{
    // An action outside 0 to 10 is reported and then answered with the record of action 0, so the
    // table is not indexed out of range.
    if (action < 0 || action >= DBMSOP_ACTIONS) {
        dbg_err_crash("dbmsop_info_get_default", "invalid action %d", action);
        action = 0;
    }
    return defaultOf(action);
}

// Only a null info makes this return null. A missing or unusable name and a bad parent are logged,
// and the record is still valid with that field left empty. The parent is kept as a plain pointer,
// so the enclosing record has to outlive this one.
DbmsOp_Info *dbmsop_info_init(DbmsOp_Info *info, int action, int type, const wchar16 *path, DbmsOp_Info *parent)
{
    if (!info)
        return nullptr;
    // Overwrites the whole record, including the validity tag, without releasing anything. A
    // record that already holds owned copies must go through dbmsop_info_clear first. Since the
    // template has null pointers and a count of -1, a clear straight after this is valid.
    std::memcpy(static_cast<void *>(info), dbmsop_info_get_default(action), sizeof *info);
    info->db_action = action;
    info->db_type = type;
    if (!path || !path[0]) {
        dbg_info("dbmsop_info_init", "no name for action %d type %d", action, type);
    } else {
        // Only the name part of the path is kept. A part of 65 units is stored, while one of 66 is
        // logged as bad and leaves the name empty.
        wchar16 base[PFA_NAME_SIZE];
        // Names read from model files are never expanded: a literal split.
        if (pfa_split_wname(path, nullptr, nullptr, base, nullptr, nullptr) != 0 || vyr_wstrlen(base) > DBMSOP_NAME_MAX)
            dbg_info("dbmsop_info_init", "bad name %ws", path);
        else
            vyr_wstrcpy(info->name, base);
        if (run_mode_is_active(kTraceRunMode))
            dbg_info("dbmsop_info_init", "%ws: action %d for type %d", path, action, type);
    }
    // A parent without the tag is not linked. The null from the template stays, so chain walks end
    // at this record.
    if (parent && parent->valid != DBMSOP_VALID)
        dbg_info("dbmsop_info_init", "bad parent");
    else
        info->parent = parent;
    return info;
}

// Builds on dbmsop_info_init and then fills in the retrieve options. The file record is duplicated
// and released again by dbmsop_info_clear, but other_name is stored as the caller's pointer and
// must stay alive as long as the record is used.
int dbmsop_retr_init(DbmsOp_Info *info, int type, const wchar16 *path, DbmsOp_Info *parent, int markup,
                     int inst_viz_type, int notify, int dbms_opts, const wchar16 *other_name, pfa_file *file_record,
                     int mode_option, int mode)
{
    if (!info)
        return DBMSOP_E_INVALID;
    dbmsop_info_init(info, DBMSOP_RETRIEVE, type, path, parent);
    DbmsOp_Retrieve &r = info->u.retrieve;
    r.markup = markup;
    r.inst_viz_type = inst_viz_type;
    r.notify = notify;
    r.dbms_opts = dbms_opts;
    // An empty name is not stored, so the field stays null and readers need to test only for null.
    if (!other_name || other_name[0])
        r.dbms_oth_name = other_name;
    // The slot is known to be null after the init above, so there is no old copy to drop as in
    // pfaReplace.
    r.pfa = file_record ? pfa_duplicate(file_record) : nullptr;
    r.pdm_flags = mode_option;
    r.retr_mode = mode;
    return 0;
}

// Releases the copies the record owns. Borrowed pointers, the parent and the record's own memory
// are left alone, as the caller holds the record.
int dbmsop_info_clear(DbmsOp_Info *info)
{
    if (!info)
        return -1;
    if (info->valid != DBMSOP_VALID) {
        dbg_err_crash("dbmsop_info_clear", "invalid DbmsOp_Info struct");
        return DBMSOP_E_INVALID;
    }
    // The tag goes first, so from here on the readers answer from the defaults instead of the
    // released pointers, and a second clear is refused with DBMSOP_E_INVALID.
    info->valid = -1;
    // The action decides which union member is live. db_action must therefore keep its value
    // between init and clear, or the bytes of another block would be released as pointers.
    switch (info->db_action) {
    case DBMSOP_RETRIEVE: {
        DbmsOp_Retrieve &r = info->u.retrieve;
        pfaOwner::drop(r.pfa);
        pfaOwner::drop(r.inst_pfa);
        md_release(r.CAD_package_path);
        md_release(r.secondary_name);
        // Pending arrays mean that dbmsop_retr_take_appdata was not called after the last add.
        // Only the arrays are freed here. The values they point to are not touched.
        if (r.appdata_count >= 0 || r.appdata_kinds || r.appdata_values) {
            if (r.appdata_count > 0)
                dbg_info("dbmsop_info_clear", "leftover appdata");
            if (r.appdata_kinds)
                xar_free(&r.appdata_kinds);
            if (r.appdata_values)
                xar_free(&r.appdata_values);
            r.appdata_kinds = nullptr;
            r.appdata_values = nullptr;
            r.appdata_count = -1;
        }
        break;
    }
    case DBMSOP_SAVE:
        pfaOwner::drop(info->u.save.save_CAD_package_pfa);
        pfaOwner::drop(info->u.save.save_VIZ_pfa);
        break;
    case DBMSOP_COPY: md_release(info->u.copy.new_common_name); break;
    default: break;
    }
    return 0;
}

int dbmsop_info_is_valid(const DbmsOp_Info *info) { return tagged(info) ? 1 : 0; }

// A null record yields DBMSOP_ACTIONS, one past the last code, so a comparison with a real action
// fails.
int dbmsop_info_get_action(const DbmsOp_Info *info) { return info ? info->db_action : DBMSOP_ACTIONS; }

// The search starts with info itself and then goes outwards, so the innermost match wins. On a
// miss *found is set to null, and callers that need only the yes or no may pass null for found.
int dbmsop_info_find_action(DbmsOp_Info *info, int action, DbmsOp_Info **found)
{
    for (DbmsOp_Info *p = info; p; p = p->parent)
        if (p->db_action == action) {
            if (found)
                *found = p;
            return 1;
        }
    if (found)
        *found = nullptr;
    return 0;
}

// Produces "NAME.EXT" in upper case, with the extension taken from the object type and not from
// the original path. Without a name the result is 4 and out, if given, is an empty string.
int dbmsop_info_get_file_name(const DbmsOp_Info *info, wchar16 *out)
{
    if (!out)
        return 4;
    out[0] = 0;
    if (!info || !info->name[0])
        return 4;
    wchar16 ext[PFA_NAME_SIZE] = {};
    obj_type_copy_wext(info->db_type, ext);
    // Built in a larger buffer because name and extension are joined first. The upper-casing copy
    // is then limited to the DBMSOP_NAME_SIZE units that out holds.
    wchar16 text[2 * PFA_NAME_SIZE];
    vyr_swprintf(text, "%ws.%ws", info->name, ext);
    vyr_wstrn_toupper(text, out, DBMSOP_NAME_SIZE);
    return 0;
}

// Needs only the tag, not a particular action. The text is borrowed, so it must live as long as
// the hints can be read.
int dbmsop_info_set_content_hints(DbmsOp_Info *info, int flags, const wchar16 *text)
{
    if (!tagged(info))
        return DBMSOP_E_INVALID;
    info->content_hint_flags = flags;
    info->content_hint_text = text;
    return 0;
}

// Returns 1 when either hint is set. An invalid record gives 0 and null through the outputs, so
// callers can use them without checking the result first.
int dbmsop_info_get_content_hints(const DbmsOp_Info *info, int *flags, const wchar16 **text)
{
    int f = 0;
    const wchar16 *t = nullptr;
    if (tagged(info)) {
        f = info->content_hint_flags;
        t = info->content_hint_text;
    }
    if (flags)
        *flags = f;
    if (text)
        *text = t;
    return (f || t) ? 1 : 0;
}

// Describes the operation from the innermost record outwards. A retrieve of A inside a save of B
// gives "retrieving A.ext while saving B.ext", each with the extension of its own type. The lock
// covers the building of the shared buffer, and a null info gives an empty string.
const char *dbmsop_info_describe(const DbmsOp_Info *info)
{
    ModuleLock lock;
    size_t used = 0;
    describeBuffer[0] = 0;
    for (const DbmsOp_Info *p = info; p; p = p->parent) {
        // The action is range-checked as well as the tag because it indexes kVerbs, and
        // dbmsop_info_init stores the action it is given as it is. A bad record ends the walk, and
        // the text gathered so far is still returned.
        if (p->valid != DBMSOP_VALID || p->db_action < 0 || p->db_action >= DBMSOP_ACTIONS) {
            vyr_printf("an invalid operation.");
            break;
        }
        char part[8 * PFA_NAME_SIZE];
        vyr_sprintf(part, "%s %ws.%ws", kVerbs[p->db_action], p->name, obj_type_get_wext(p->db_type));
        if (used)
            appendText(used, " while ");
        appendText(used, part);
    }
    dbg_info("dbms_op", "%s", describeBuffer);
    return describeBuffer;
}

int set_change_check_level(int level)
{
    changeCheckLevel = level;
    return 0;
}
int get_change_check_level(void) { return changeCheckLevel; }
// Returns the previous value so that a caller can set the flag for a while and then put the old
// one back.
int exchange_dbms_op_flag(int value)
{
    int old = dbmsOpFlag;
    dbmsOpFlag = value;
    return old;
}
int get_dbms_op_flag(void) { return dbmsOpFlag; }

/* ---- retrieve ---- */

int dbmsop_retr_set_is_CAD_package(DbmsOp_Info *info, int value)
{
    DbmsOp_Info *w = writable(info, DBMSOP_RETRIEVE);
    if (!w)
        return DBMSOP_E_INVALID;
    w->u.retrieve.is_CAD_package = value;
    return 0;
}
// True when this retrieve or an enclosing one is marked as a package. The starting record must
// itself be a retrieve: for any other action the walk begins at the default record, which has no
// parent, and the answer is 0. Enclosing records of other actions are stepped over.
int dbmsop_retr_is_in_CAD_package(const DbmsOp_Info *info)
{
    if (!info)
        return 0;
    for (const DbmsOp_Info *p = dbmsop_read::record(info, DBMSOP_RETRIEVE, "dbmsop_retr_is_in_CAD_package"); p;
         p = chainNext(p, "dbmsop_retr_is_in_CAD_package"))
        if (p->db_action == DBMSOP_RETRIEVE && p->u.retrieve.is_CAD_package)
            return 1;
    return 0;
}
int dbmsop_retr_allow_too_new(DbmsOp_Info *info)
{
    DbmsOp_Info *w = writable(info, DBMSOP_RETRIEVE);
    if (!w)
        return DBMSOP_E_INVALID;
    w->u.retrieve.too_new = 1;
    return 0;
}
// Moves the too_new state on: 0 becomes 3 and 1 becomes 2. From 2 or 3 it logs and ends at 2. Both
// results make dbmsop_retr_file_is_too_new true, but only 2 counts as suppressing the message, and
// neither counts as permission to retrieve.
int dbmsop_retr_suppress_too_new_msg(DbmsOp_Info *info)
{
    DbmsOp_Info *w = writable(info, DBMSOP_RETRIEVE);
    if (!w)
        return DBMSOP_E_INVALID;
    int &s = w->u.retrieve.too_new;
    if (s == 0) {
        s = 3;
    } else {
        if (s != 1)
            dbg_info("dbmsop_retr_suppress_too_new_msg", "unexpected");
        s = 2;
    }
    return 0;
}
int dbmsop_retr_set_spin_number(DbmsOp_Info *info, int spin)
{
    DbmsOp_Info *w = writable(info, DBMSOP_RETRIEVE);
    if (!w)
        return DBMSOP_E_INVALID;
    w->u.retrieve.spin_number = spin;
    return 0;
}
int dbmsop_retr_set_status(DbmsOp_Info *info, int status)
{
    DbmsOp_Info *w = writable(info, DBMSOP_RETRIEVE);
    if (!w)
        return DBMSOP_E_INVALID;
    w->u.retrieve.retrieve_status = status;
    return 0;
}
int dbmsop_retr_set_locked_flag(DbmsOp_Info *info, int value)
{
    DbmsOp_Info *w = writable(info, DBMSOP_RETRIEVE);
    if (!w)
        return DBMSOP_E_INVALID;
    w->u.retrieve.locked = value;
    return 0;
}
int dbmsop_retr_set_graphics_only(DbmsOp_Info *info)
{
    DbmsOp_Info *w = writable(info, DBMSOP_RETRIEVE);
    if (!w)
        return DBMSOP_E_INVALID;
    w->u.retrieve.graphics_only = 1;
    return 0;
}
// The first call sets the flag and returns 0. Later ones return DBMSOP_E_ALREADY and change
// nothing, so a caller can tell whether it was the one to set it.
int dbmsop_retr_set_path_known_generic(DbmsOp_Info *info)
{
    DbmsOp_Info *w = writable(info, DBMSOP_RETRIEVE);
    if (!w)
        return DBMSOP_E_INVALID;
    if (w->u.retrieve.path_known_generic)
        return DBMSOP_E_ALREADY;
    w->u.retrieve.path_known_generic = 1;
    return 0;
}
int dbmsop_retr_set_pfa(DbmsOp_Info *info, pfa_file *record)
{
    DbmsOp_Info *w = writable(info, DBMSOP_RETRIEVE);
    if (!w)
        return DBMSOP_E_INVALID;
    pfaReplace(w->u.retrieve.pfa, record);
    return 0;
}
int dbmsop_retr_set_inst_pfa(DbmsOp_Info *info, pfa_file *record)
{
    DbmsOp_Info *w = writable(info, DBMSOP_RETRIEVE);
    if (!w)
        return DBMSOP_E_INVALID;
    pfaReplace(w->u.retrieve.inst_pfa, record);
    return 0;
}
// The nearest record with a path wins, so a nested retrieve without its own path inherits that of
// the enclosing one. The string still belongs to the record it was found in and goes away when
// that record is cleared or given a new path.
const wchar16 *dbmsop_retr_get_package_wpath(const DbmsOp_Info *info)
{
    for (const DbmsOp_Info *p = dbmsop_read::record(info, DBMSOP_RETRIEVE, "dbmsop_retr_get_package_wpath"); p;
         p = chainNext(p, "dbmsop_retr_get_package_wpath"))
        if (p->db_action == DBMSOP_RETRIEVE && p->u.retrieve.CAD_package_path)
            return p->u.retrieve.CAD_package_path;
    return nullptr;
}
int dbmsop_retr_set_package_wpath(DbmsOp_Info *info, const wchar16 *path, int option)
{
    DbmsOp_Info *w = writable(info, DBMSOP_RETRIEVE);
    if (!w)
        return DBMSOP_E_INVALID;
    md_release(w->u.retrieve.CAD_package_path);
    w->u.retrieve.CAD_package_path = vyr_wstrdup(path);
    w->u.retrieve.package_zip_type = option;
    return 0;
}
// The two arrays run in parallel: the kind and the value of one entry share an index, so they must
// grow together. Only the pointer is stored, not what it points to.
int dbmsop_retr_add_appdata(DbmsOp_Info *info, int kind, void *value)
{
    DbmsOp_Info *w = writable(info, DBMSOP_RETRIEVE);
    if (!w)
        return DBMSOP_E_INVALID;
    DbmsOp_Retrieve &r = w->u.retrieve;
    // A negative count means there are no arrays yet. They are created on the first add, and again
    // on the first add after a take.
    if (r.appdata_count < 0) {
        r.appdata_kinds = static_cast<int32_t *>(xar_alloc(0, sizeof(int32_t), kAppdataGrowth));
        r.appdata_values = static_cast<void **>(xar_alloc(0, sizeof(void *), kAppdataGrowth));
        r.appdata_count = 0;
    }
    int32_t k = kind;
    xar_append(&r.appdata_kinds, 1, &k);
    xar_append(&r.appdata_values, 1, &value);
    r.appdata_count += 1;
    return 0;
}
// Passes the arrays to the caller, who then has to free them. An array whose output pointer is
// null is freed here instead, so passing null for both simply discards the pending entries.
int dbmsop_retr_take_appdata(DbmsOp_Info *info, int32_t **kinds, void ***values, int *count)
{
    DbmsOp_Info *w = writable(info, DBMSOP_RETRIEVE);
    if (!w || w->u.retrieve.appdata_count < 0)
        return -1;
    DbmsOp_Retrieve &r = w->u.retrieve;
    if (kinds)
        *kinds = r.appdata_kinds;
    else if (r.appdata_kinds)
        xar_free(&r.appdata_kinds);
    if (values)
        *values = r.appdata_values;
    else if (r.appdata_values)
        xar_free(&r.appdata_values);
    if (count)
        *count = r.appdata_count;
    // Back to "nothing pending", so that dbmsop_info_clear does not free arrays the caller now
    // owns.
    r.appdata_kinds = nullptr;
    r.appdata_values = nullptr;
    r.appdata_count = -1;
    return 0;
}
// Keeps the caller's pointer, unlike dbmsop_retr_set_secondary_wname, which makes a copy. The name
// must outlive its use through this record.
int dbmsop_retr_set_inst_wname(DbmsOp_Info *info, const wchar16 *name)
{
    DbmsOp_Info *w = writable(info, DBMSOP_RETRIEVE);
    if (!w)
        return DBMSOP_E_INVALID;
    w->u.retrieve.inst_name = name;
    return 0;
}
int dbmsop_retr_set_inst_model(DbmsOp_Info *info, void *model)
{
    DbmsOp_Info *w = writable(info, DBMSOP_RETRIEVE);
    if (!w)
        return DBMSOP_E_INVALID;
    w->u.retrieve.inst_model = model;
    return 0;
}
// Tells whether the object is already being retrieved by this operation or an enclosing one. Type
// and name must both match, and the name is compared without regard to case. The check includes
// the starting record itself, so to ask only about outer operations a caller passes the parent.
int dbmsop_retr_is_obj_retrieving(const DbmsOp_Info *info, int type, const wchar16 *name)
{
    if (!name)
        return 0;
    for (const DbmsOp_Info *p = dbmsop_read::record(info, DBMSOP_RETRIEVE, "dbmsop_retr_is_obj_retrieving"); p;
         p = chainNext(p, "dbmsop_retr_is_obj_retrieving"))
        if (p->db_action == DBMSOP_RETRIEVE && p->db_type == type && vyr_wstrcasecmp(p->name, name) == 0)
            return 1;
    return 0;
}
// Flag, name and type of the secondary content are set separately. Storing a name or a type does
// not raise this flag.
int dbmsop_retr_set_secondary(DbmsOp_Info *info)
{
    DbmsOp_Info *w = writable(info, DBMSOP_RETRIEVE);
    if (!w)
        return DBMSOP_E_INVALID;
    w->u.retrieve.secondary = 1;
    return 0;
}
int dbmsop_retr_set_secondary_wname(DbmsOp_Info *info, const wchar16 *name)
{
    DbmsOp_Info *w = writable(info, DBMSOP_RETRIEVE);
    if (!w)
        return DBMSOP_E_INVALID;
    md_release(w->u.retrieve.secondary_name);
    w->u.retrieve.secondary_name = vyr_wstrdup(name);
    return 0;
}
int dbmsop_retr_set_secondary_type(DbmsOp_Info *info, int type)
{
    DbmsOp_Info *w = writable(info, DBMSOP_RETRIEVE);
    if (!w)
        return DBMSOP_E_INVALID;
    w->u.retrieve.secondary_type = type;
    return 0;
}

/* ---- copy ---- */

int dbmsop_save_get_copy_draw_for_obj(const DbmsOp_Info *info)
{
    const DbmsOp_Info *s = dbmsop_read::record(info, DBMSOP_SAVE, "dbmsop_save_get_copy_draw_for_obj");
    const DbmsOp_Info *p = chainNext(s, "dbmsop_save_get_copy_draw_for_obj");
    return (p && p->db_action == DBMSOP_COPY && p->u.copy.copy_update_pobj_type) ? 1 : 0;
}
// Accepts a record of any action and takes the first copy it meets, starting with info itself. A
// save inside a copy thus sees the options of that copy. 0 can mean either no copy in the chain or
// a copy without options.
int dbmsop_copy_get_opts_from_parent(const DbmsOp_Info *info)
{
    for (const DbmsOp_Info *p = info; p; p = p->parent)
        if (p->db_action == DBMSOP_COPY)
            return p->u.copy.dbms_opts;
    return 0;
}
int dbmsop_copy_is_recursive(const DbmsOp_Info *info)
{
    for (const DbmsOp_Info *p = info; p; p = p->parent)
        if (p->db_action == DBMSOP_COPY)
            return p->u.copy.recursive_copy_notify;
    return 0;
}
int dbmsop_copy_set_new_common_name(DbmsOp_Info *info, const wchar16 *name)
{
    DbmsOp_Info *w = writable(info, DBMSOP_COPY);
    if (!w)
        return DBMSOP_E_INVALID;
    md_release(w->u.copy.new_common_name);
    w->u.copy.new_common_name = vyr_wstrdup(name);
    return 0;
}

/* ---- save ---- */

int dbmsop_save_set_force_VIZ_vers(DbmsOp_Info *info, int version)
{
    DbmsOp_Info *w = writable(info, DBMSOP_SAVE);
    if (!w)
        return DBMSOP_E_INVALID;
    w->u.save.force_VIZ_this_version = version;
    return 0;
}
int dbmsop_save_set_status(DbmsOp_Info *info, int status)
{
    DbmsOp_Info *w = writable(info, DBMSOP_SAVE);
    if (!w)
        return DBMSOP_E_INVALID;
    w->u.save.save_status = status;
    return 0;
}
// Stores a duplicate and turns it into a record for the zip file, leaving the caller's record
// unchanged. A record already of the zip type keeps its name.
int dbmsop_save_set_CAD_package_pfa(DbmsOp_Info *info, pfa_file *record)
{
    DbmsOp_Info *w = writable(info, DBMSOP_SAVE);
    if (!w)
        return DBMSOP_E_INVALID;
    pfa_file *&slot = w->u.save.save_CAD_package_pfa;
    pfaReplace(slot, record);
    if (slot && slot->type != DBMSOP_ZIP_TYPE) {
        // The zip file is called after the package file: name.ext.zip.
        wchar16 base[PFA_NAME_SIZE], ext[PFA_NAME_SIZE], nameext[2 * PFA_NAME_SIZE];
        // Name and extension are read before the type and extension are replaced, since the old
        // extension becomes part of the new name: base "gear" with extension "pkg" becomes the
        // name "gear.pkg", and the zip extension is then set on top. Without an extension the
        // plain format avoids a trailing dot.
        pfa_get_base_wname(slot, base);
        pfa_get_wext(slot, ext);
        vyr_swprintf(nameext, ext[0] ? "%ws.%ws" : "%ws", base, ext);
        slot->type = DBMSOP_ZIP_TYPE;
        pfa_put_wname(slot, nameext);
        pfa_put_wext(slot, obj_type_get_wext(DBMSOP_ZIP_TYPE));
    }
    return 0;
}
// Without take the pointer stays owned by the record and must not be freed by the caller.
pfa_file *dbmsop_save_get_VIZ_pfa(DbmsOp_Info *info, int take)
{
    // Anything but a valid save record is answered from the shared default. This path ignores
    // take, so the default record is not written to.
    if (!tagged(info) || info->db_action != DBMSOP_SAVE)
        return dbmsop_read::saveOf(info, "dbmsop_save_get_VIZ_pfa").save_VIZ_pfa;
    pfa_file *record = info->u.save.save_VIZ_pfa;
    // Emptying the slot passes ownership to the caller. dbmsop_info_clear then finds nothing to
    // release, and a second call returns null.
    if (take)
        info->u.save.save_VIZ_pfa = nullptr;
    return record;
}
int dbmsop_save_set_VIZ_pfa(DbmsOp_Info *info, pfa_file *record)
{
    DbmsOp_Info *w = writable(info, DBMSOP_SAVE);
    if (!w)
        return DBMSOP_E_INVALID;
    pfaReplace(w->u.save.save_VIZ_pfa, record);
    return 0;
}

VYR_END_C
