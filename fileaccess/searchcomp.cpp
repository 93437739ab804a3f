/*
 * Stores named directory variables in one hash table and fills in the built-in ones. Setters end
 * in vyr_search_component_set, which turns an existing directory into its full name; readers get
 * pointers straight into the table's records. fill_directory_variables calls setup_base_dirs
 * before it asks for the install root, then derives most defaults from that root through
 * sc_set_root_dir and a few from the working directory. Path-list variables keep their entries in
 * a separate path_list that the record points to.
 */
#include "fileaccess/searchcomp.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "coretools/vyrcase.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrlang.h"
#include "coretools/vyrrelease.h"
#include "coretools/vyrrunmode.h"
#include "coretools/vyrtrace.h"
#include "fileaccess/hashtable.h"
#include "fileaccess/instdirs.h"
#include "fileaccess/listfile.h"
#include "fileaccess/pathlist.h"
#include "fileaccess/pfaattr.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfadircache.h"
#include "fileaccess/pfadirpath.h"
#include "fileaccess/searchswitch.h"

namespace {

enum { SET_TRACE_MODE = 1958, LIBRARY_SWITCH = 9, POSEFIG_SWITCH = 10 };

// The key size counts the terminating zero: 31 characters and one more. search_component_find
// turns longer names away before they reach the table.
hash_table *variables()
{
    /* Kept for the life of the process. */
    static hash_table *table =
        hash_table_create(sizeof(search_component), SC_BUCKETS, HASH_KEY_WSTR, nullptr, SC_NAME_MAX + 1, 0);
    return table;
}

bool endsInSeparator(const wchar16 *p)
{
    size_t n = std::char_traits<char16_t>::length(p);
    return n > 0 && (p[n - 1] == u'/' || p[n - 1] == u'\\');
}

/* A relative record placed under the process's working directory as the
** system has it now (the layer's own record may predate a chdir). */
bool makeAbsolute(pfa_file *record)
{
    // An absolute record is left untouched. A relative one fails when the working directory cannot
    // be read, and the caller then treats the path as unresolved.
    if (pfa_is_absolute(record))
        return true;
    char cwd[PATH_MAX];
    pfa_file *dir = getcwd(cwd, sizeof cwd) ? pfa_from_dir_name(cwd) : nullptr;
    bool ok = dir && pfa_resolve_against(dir, record) == 0;
    pfa_free_vyr_file(&dir);
    return ok;
}

/* The full name of an existing directory, else false. */
bool resolveDir(const wchar16 *path, wchar16 *out)
{
    pfa_file *record = pfa_from_dir_wname(path);
    // The tests run left to right and out is handed only to the last step, so a path that fails an
    // earlier test leaves out as it was. sc_current_dir therefore empties out first.
    bool ok = record && makeAbsolute(record) && pfa_is_dir(record) && pfa_access(record, PFA_ACCESS_EXISTS) == 1 &&
              pfa_get_full_wname(record, out) == 0;
    pfa_free_vyr_file(&record);
    return ok;
}

// The length is tested in bytes before converting: 259 bytes pass, 260 give false with out empty.
bool widen(const char *text, wchar16 *out)
{
    out[0] = 0;
    return strlen(text) < PFA_NAME_SIZE && vyr_str_to_wstr(out, text);
}

int setDir(const char16_t *name, const wchar16 *path) { return search_component_set_dir(name, path); }

// Changes only the kind and keeps the path, so the directory must be set first: an absent variable
// is not created and its switch stays as it was. Setting the directory again later makes the kind
// SC_DIRECTORY once more.
int setLibraryKind(const char16_t *name, int component)
{
    search_component *c = search_component_find(name, 0);
    if (!c)
        return 0;
    c->kind = SC_LIBRARY;
    return search_switch_set(component, 1);
}

} // namespace

const char *sc_language_name(void)
{
    // Static because the pointer is returned; the next call may overwrite the text.
    static char custom[32];
    if (lang_custom_text_dir(custom))
        return custom;
    return lang_name_of_code(lang_get_language());
}

void sc_set_root_dir(const wchar16 *name, const char *suffix, int trusted)
{
    wchar16 path[PFA_NAME_SIZE];
    root_subdir(suffix, path);
    search_component_set_dir(name, path);
    char narrow[PFA_NAME_SIZE];
    // The cache gets the path as root_subdir built it, not the full name the variable may hold. An
    // empty path, or one that does not fit the narrow buffer, is not handed over.
    if (trusted && path[0] && vyr_wstr_to_str_buf(path, narrow, sizeof narrow) == VYR_CONV_OK)
        pfa_dir_cache_add_trusted(narrow);
}

int sc_current_dir(wchar16 *out)
{
    // Emptied first, so on failure search_component_get finds an empty path and answers null.
    out[0] = 0;
    char cwd[PATH_MAX];
    wchar16 wide[PFA_NAME_SIZE];
    return getcwd(cwd, sizeof cwd) && widen(cwd, wide) && resolveDir(wide, out) ? 1 : 0;
}

extern "C" {

search_component *search_component_find(const wchar16 *name, int create)
try {
    // 31 characters pass and 32 do not. This test also stands in for the setters, which do not
    // check the name themselves.
    if (!name || std::char_traits<char16_t>::length(name) > SC_NAME_MAX)
        return nullptr;
    // The record returned lies in the table, so writing to it changes the variable. After creating
    // one, the caller must fill in every field.
    return (search_component *)hash_table_access(variables(), name, HASH_KEY_WSTR,
                                                 create ? HASH_FIND_OR_ADD : HASH_FIND);
}
QMO_C_CATCH(qmoNullConv)

int vyr_search_component_set(const wchar16 *name, const wchar16 *path, int kind, void *list)
try {
    if (!path)
        path = u"";
    // Checked before the lookup, so a path that is too long neither creates a variable nor changes
    // an existing one.
    bool fits = std::char_traits<char16_t>::length(path) < PFA_NAME_SIZE;
    search_component *c = fits ? search_component_find(name, 1) : nullptr;
    if (run_mode_is_active(SET_TRACE_MODE))
        trace_printf("vyr_search_component_set:\n  %ws %sset to %ws\n", name ? name : u"", c ? "" : "NOT ", path);
    if (!c)
        return 0;
    c->kind = kind;
    // Only the pointer is stored; what it points to must live as long as the variable uses it.
    c->list = list;
    // With /home/u as working directory, "fonts" is stored as the full name of /home/u/fonts if
    // that directory exists, otherwise as "fonts". A path that already ends in a separator skips
    // the lookup. The copied length includes the terminating zero, for which the size test above
    // left room.
    if (!path[0] || endsInSeparator(path) || !resolveDir(path, c->path))
        std::char_traits<char16_t>::copy(c->path, path, std::char_traits<char16_t>::length(path) + 1);
    return 0;
}
QMO_C_CATCH(qmoNullConv)

int search_component_set_dir(const wchar16 *name, const wchar16 *path)
try {
    return vyr_search_component_set(name, path, SC_DIRECTORY, nullptr);
}
QMO_C_CATCH(qmoNullConv)

const wchar16 *search_component_get(const wchar16 *name)
try {
    search_component *c = search_component_find(name, 0);
    if (!c)
        return nullptr;
    // The refresh writes into the record itself, and the pointer returned is to that same storage.
    // A caller that needs the value beyond the next set or lookup must copy it.
    if (c->kind == SC_CURRENT_DIR)
        sc_current_dir(c->path);
    return c->path[0] ? c->path : nullptr;
}
QMO_C_CATCH(qmoNullConv)

int set_font_dir(const wchar16 *path)
try {
    return setDir(u"VYR_FONT_DIR", path);
}
QMO_C_CATCH(qmoNullConv)

int set_symbol_dir(const wchar16 *path)
try {
    return setDir(u"VYR_SYMBOL_DIR", path);
}
QMO_C_CATCH(qmoNullConv)

int set_dtl_setup_dir(const wchar16 *path)
try {
    return setDir(u"VYR_DTL_SETUP_DIR", path);
}
QMO_C_CATCH(qmoNullConv)

int set_spool_dir(const wchar16 *path)
try {
    return setDir(u"VYR_SPOOL_DIR", path);
}
QMO_C_CATCH(qmoNullConv)

int set_cbltrm_dir(const wchar16 *path)
try {
    return setDir(u"VYR_CBLTRM_DIR", path);
}
QMO_C_CATCH(qmoNullConv)

int set_harn_start_model_dir(const wchar16 *path)
try {
    return setDir(u"HARN_START_MODEL_DIR", path);
}
QMO_C_CATCH(qmoNullConv)

const wchar16 *get_plot_config_dir(void)
try {
    return search_component_get(u"VYR_PLOT_CONFIG_DIR");
}
QMO_C_CATCH(qmoNullConv)

int vyr_search_init_srch_array(const wchar16 *name, const char *entries)
try {
    search_component *c = search_component_find(name, 0);
    path_list *list;
    // The list pointer is tested as well as the kind, because VYR_PROJECT_DIR starts as a path
    // list with a null list and must take the other branch.
    if (c && c->kind == SC_PATH_LIST && c->list) {
        dbg_info("vyr_search_init_srch_array", "overwriting %ws", name);
        list = (path_list *)c->list;
        // The old list is emptied and reused, so pointers to it stay valid.
        path_list_clear(list);
    } else {
        // The record is made before the list, so a name that is null or too long returns without
        // allocating anything.
        if (!search_component_find(name, 1))
            return 0;
        /* Path lists live as long as their variables: the whole process. */
        list = (path_list *)getmem(sizeof(path_list));
        list->count = -1;
        vyr_search_component_set(name, u"", SC_PATH_LIST, list);
    }
    // Slots lie PFA_NAME_SIZE bytes apart: with "a" at byte 0, "b" at byte 260 and an empty slot
    // at byte 520, two paths are added. Null entries leave the list empty.
    for (const char *entry = entries; entry && entry[0]; entry += PFA_NAME_SIZE) {
        wchar16 wide[PFA_NAME_SIZE];
        // strnlen comes first because widen measures with strlen, which would run into the next
        // slot if this one had no terminating zero. Such a slot is skipped.
        if (strnlen(entry, PFA_NAME_SIZE) < PFA_NAME_SIZE && widen(entry, wide))
            add_path_to_array(wide, list, 1);
    }
    return 0;
}
QMO_C_CATCH(qmoNullConv)

int set_library_dir_kind(void)
try {
    return setLibraryKind(u"VYR_LIBRARY_DIR", LIBRARY_SWITCH);
}
QMO_C_CATCH(qmoNullConv)

int set_posefig_library_kind(void)
try {
    return setLibraryKind(u"QVL_POSEFIG_LIBRARY_PATH", POSEFIG_SWITCH);
}
QMO_C_CATCH(qmoNullConv)

const char *lang_text_dir_path(char *out)
try {
    static char buffer[PFA_NAME_SIZE];
    const wchar16 *root = system_dir();
    char narrow[PFA_NAME_SIZE];
    // Cleared at each call, so a failure gives an empty text and not the path of an earlier call.
    buffer[0] = 0;
    if (root && vyr_wstr_to_str_buf(root, narrow, sizeof narrow) == VYR_CONV_OK) {
        /* The root's full name ends in a separator already. */
        size_t n = strlen(narrow);
        // Trailing separators go because the text added next starts with one: "/opt/x/" with the
        // language "abc" gives "/opt/x/text/abc". Stopping at one character keeps a lone
        // separator.
        while (n > 1 && (narrow[n - 1] == '/' || narrow[n - 1] == '\\'))
            narrow[--n] = 0;
        /* A path that does not fit stays empty rather than cut. */
        std::string path = std::string(narrow) + "/text/" + sc_language_name();
        if (path.size() < sizeof buffer)
            memcpy(buffer, path.c_str(), path.size() + 1);
    }
    if (out)
        strcpy(out, buffer);
    return buffer;
}
QMO_C_CATCH(qmoNullConv)

int fill_directory_variables(void)
try {
    // Has to come before system_dir, whose answer the rest of this function depends on.
    setup_base_dirs(nullptr);
    const wchar16 *root = system_dir();
    if (!root)
        return SC_NO_SYSTEM_DIR;
    setDir(u"VYR_DIRECTORY", root);
    sc_set_root_dir(u"SYS_TRAIN_DIR", "/train", 0);
    sc_set_root_dir(u"SYS_FORMAT_DIR", "/formats", 0);
    wchar16 posefig[PFA_NAME_SIZE];
    root_subdir("/posefig_lite", posefig);
    // The variable is set only when the directory holds a list file. setDir comes before the kind
    // because it creates the variable and resets its kind to SC_DIRECTORY.
    if (posefig[0] && dir_has_list_file(posefig)) {
        setDir(u"QVL_POSEFIG_LIBRARY_PATH", posefig);
        set_posefig_library_kind();
    }
    sc_set_root_dir(u"SYS_MAT_DIR", "/material", 0);
    sc_set_root_dir(u"SYS_MFG_CMDSYN_DIR", "/mfg_cmdsyn", 0);
    sc_set_root_dir(u"SYS_TEXT_DIR", "/text", 1);
    sc_set_root_dir(u"VYR_FONT_DIR", "/text/fonts", 1);
    sc_set_root_dir(u"SYS_FONT_DIR", "/text/fonts", 1);
    char fonts[PFA_NAME_SIZE];
    snprintf(fonts, sizeof fonts, "/text/fonts/%s", sc_language_name());
    // Lower-cases the whole suffix in place, as file names here are case-sensitive; the fixed part
    // is lower case already. lang_text_dir_path uses the language name unchanged.
    vyr_str_tolower(fonts, fonts);
    sc_set_root_dir(u"SYS_LANG_FONT_DIR", fonts, 1);
    sc_set_root_dir(u"SYS_MENU_DIR", "/text/usascii", 1);
    sc_set_root_dir(u"VYR_SURFACE_FINISH_DIR", "/symbols/surffins", 0);
    wchar16 cwd[PFA_NAME_SIZE];
    // These three variables take the working directory as it is now and, being plain directories,
    // do not follow a later chdir. If it cannot be read they are set empty and look unset to
    // search_component_get.
    sc_current_dir(cwd);
    setDir(u"VYR_SYMBOL_DIR", cwd);
    setDir(u"VYR_SPOOL_DIR", cwd);
    setDir(u"VYR_NOTE_DIR", cwd);
    sc_set_root_dir(u"VYR_TARGET_DIR", "/symbols/targets", 0);
    sc_set_root_dir(u"VYR_PALETTE_DIR", "/symbols/palette", 0);
    sc_set_root_dir(u"VYR_REPORT_DIR", "/symbols/report", 0);
    sc_set_root_dir(u"VYR_COORD_DIM_SYM_DIR", "/symbols/coord_dim", 0);
    sc_set_root_dir(u"VYR_CADAM_SYM_DIR", "/symbols/cadam_symb", 0);
    sc_set_root_dir(u"SYS_CROSSHATCH_DIR", "/text/crosshatch", 0);
    sc_set_root_dir(u"SYS_TEMPLATE_DIR", "/templates", 0);
    sc_set_root_dir(u"SYS_VIEW_SYM_DIR", "/symbols/view_sym", 0);
    // A machine type named "abc" gives "/abc/gplugs". The string is a named variable so that c_str
    // stays valid through the call.
    std::string gplugs = std::string("/").append(vyr_machine_type_name(vyr_machine_type())).append("/gplugs");
    sc_set_root_dir(u"VYR_GPLUG_DIR", gplugs.c_str(), 0);
    sc_set_root_dir(u"SYS_PLOT_CONFIG_DIR", "/text/plot_config", 0);
    sc_set_root_dir(u"VYR_HOLEPARAM_SYM_DIR", "/text/hole", 0);
    sc_set_root_dir(u"SYS_RIBBON_TEXT_DIR", "/text/ribbon", 0);
    sc_set_root_dir(u"VYR_VRML_HND_DIR", "/text/ivhnd", 0);
    // Declares the kind with no list behind it; the first vyr_search_init_srch_array on this name
    // supplies one. The three variables below get an empty list at once, and running this function
    // again empties them.
    vyr_search_component_set(u"VYR_PROJECT_DIR", u"", SC_PATH_LIST, nullptr);
    vyr_search_init_srch_array(u"VYR_DEF_SEARCH", nullptr);
    vyr_search_init_srch_array(u"VYR_TEXTURE_LIBRARY", nullptr);
    vyr_search_init_srch_array(u"VYR_COLORMAP_PATHS", nullptr);
    return 0;
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"
