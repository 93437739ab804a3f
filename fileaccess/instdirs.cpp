/*
 * Keeps the product prefix and sets the named directory variables of the installation. The prefix
 * names an environment variable whose value becomes SYSTEM_DIRECTORY; the default directories are
 * then given to sc_set_root_dir as '/' paths, while project and application directories are built
 * as whole paths from the environment or the caller. The prefix, the home directory and the
 * start-up flag are process-wide statics, so all callers share one state. system_dir falls back on
 * the environment by itself when no root is set.
 */
#include "fileaccess/instdirs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "basictk/rtlcore/qmocbarrier.h"
#include "coretools/vyrcase.h"
#include "coretools/vyrlang.h"
#include "coretools/vyrrelease.h"
#include "coretools/vyrtrace.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfacurdir.h"
#include "fileaccess/searchcomp.h"

namespace {

char prefixBuffer[PFA_NAME_SIZE];

std::string lower(const std::string &s)
{
    std::string out(s);
    vyr_str_tolower(out.c_str(), out.data());
    return out;
}

/* The machine-type name in lower case; empty when none is known. */
std::string machineName() { return lower(vyr_machine_type_name(vyr_machine_type())); }

/* "P_PROJECT_PATH/P_CURR_PROJ/text" when both are set. */
bool projectTextDir(std::string &out)
{
    // Variables that are set but empty still count as set. With P_PROJECT_PATH=/proj and
    // P_CURR_PROJ=cam the result is /proj/cam/text.
    const char *path = getenv("P_PROJECT_PATH");
    const char *project = getenv("P_CURR_PROJ");
    if (!path || !project)
        return false;
    out = std::string(path) + "/" + project + "/text";
    return true;
}

// A path of PFA_NAME_SIZE bytes or more, or one that does not convert, leaves the variable as it
// was, and the caller is not told.
void setText(const char16_t *name, const std::string &path)
{
    wchar16 wide[PFA_NAME_SIZE];
    if (path.size() < PFA_NAME_SIZE && vyr_str_to_wstr(wide, path.c_str()))
        search_component_set_dir(name, wide);
}

bool given(const char *s) { return s && *s; }

} // namespace

extern "C" {

int product_prefix(const char **out, const char *prefix)
try {
    // With out given this is a read and prefix is ignored. The buffer is not copied onto itself,
    // because snprintf is undefined for overlapping source and destination.
    if (out)
        *out = prefixBuffer;
    else if (prefix && prefix != prefixBuffer)
        snprintf(prefixBuffer, sizeof prefixBuffer, "%s", prefix);
    return 0;
}
QMO_C_CATCH(qmoNullConv)

const char *product_prefix_or_default(void)
try {
    if (!prefixBuffer[0])
        strcpy(prefixBuffer, "VYR");
    return prefixBuffer;
}
QMO_C_CATCH(qmoNullConv)

int product_prefix_is_default(void)
try {
    return strcmp(product_prefix_or_default(), "VYR") == 0 ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int setup_system_dir_from_env(const char *prefix)
try {
    /* The prefix may be the stored one itself. */
    std::string upper = prefix ? prefix : "";
    // The prefix is stored before it is upper-cased, so it keeps the caller's case: "vyr" stays
    // "vyr" while the variable read is VYR_DIRECTORY.
    product_prefix(nullptr, upper.c_str());
    vyr_str_toupper(upper.c_str(), upper.data());
    const char *value = getenv((upper + "_DIRECTORY").c_str());
    if (value)
        setText(u"SYSTEM_DIRECTORY", value);
    return 1;
}
QMO_C_CATCH(qmoNullConv)

const wchar16 *system_dir(void)
try {
    const wchar16 *root = search_component_get(u"SYSTEM_DIRECTORY");
    // The environment is tried only while the variable is unset, and again on each call until a
    // root turns up.
    if (!root) {
        setup_system_dir_from_env(product_prefix_or_default());
        root = search_component_get(u"SYSTEM_DIRECTORY");
    }
    if (!root)
        trace_fprintf(stderr, "system directory not found, (check configuration)\n");
    return root;
}
QMO_C_CATCH(qmoNullConv)

const wchar16 *home_dir(void)
try {
    static wchar16 home[PFA_NAME_SIZE];
    static bool asked = false;
    if (!asked) {
        // Set before the lookup, so a failure is remembered too and later calls answer the empty
        // name without asking again.
        asked = true;
        pfa_file *record = nullptr;
        if (pfa_alloc_vyr_file(&record) != 0 || pfa_get_home_dir(record) != 0 || pfa_get_full_wname(record, home) != 0)
            home[0] = 0;
        pfa_free_vyr_file(&record);
    }
    return home;
}
QMO_C_CATCH(qmoNullConv)

int setup_base_dirs(const wchar16 *root)
try {
    static bool done = false;
    // Later calls return here, so a root passed to them is ignored.
    if (done)
        return 0;
    done = true;
    if (root)
        search_component_set_dir(u"SYSTEM_DIRECTORY", root);
    wchar16 cwd[PFA_NAME_SIZE];
    if (sc_current_dir(cwd))
        search_component_set_dir(u"VYR_STARTUP_DIR", cwd);
    search_component_set_dir(u"USR_HOME_DIR", home_dir());
    vyr_search_component_set(u"CURRENT_DIR", u"", SC_CURRENT_DIR, nullptr);
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int root_subdir(const char *suffix, wchar16 *out)
try {
    if (!out)
        return 0;
    out[0] = 0;
    const wchar16 *root = system_dir();
    char narrow[PFA_NAME_SIZE];
    if (!root || vyr_wstr_to_str_buf(root, narrow, sizeof narrow) != VYR_CONV_OK)
        return 0;
    std::string text = std::string(narrow) + (suffix ? suffix : "");
    if (text.back() != '/' && text.back() != '\\')
        text += '/';
    // The closing '/' is already added and counts towards the length: root /opt/vyr with suffix
    // /text gives /opt/vyr/text/. A text that is too long leaves a null record and so an empty
    // out. The return value is 0 either way, so callers must test out[0].
    pfa_file *record = text.size() < PFA_NAME_SIZE ? pfa_from_name(text.c_str()) : nullptr;
    if (!record || pfa_get_full_wname(record, out) != 0)
        out[0] = 0;
    pfa_free_vyr_file(&record);
    return 0;
}
QMO_C_CATCH(qmoNullConv)

int setup_menu_dirs(const char *app_dir, const char *language, int flag)
try {
    // The language variants need a language name, the menu switch and flag together; the usascii
    // directories below do not depend on them.
    bool lang = given(language) && get_lang_menu_dirs() && flag;
    if (lang && given(app_dir))
        setText(u"APP_LANG_MENU_DIR", std::string(app_dir) + "/text/" + language + "/menus");
    if (lang)
        sc_set_root_dir(u"VYR_LANG_MENU_DIR", (std::string("/text/") + language + "/menus").c_str(), 1);
    if (given(app_dir))
        setText(u"APP_MENU_DIR", std::string(app_dir) + "/text/usascii/menus");
    sc_set_root_dir(u"VYR_MENU_DIR", "/text/usascii/menus", 1);
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int setup_text_dirs(const char *, const char *language, int flag)
try {
    std::string machine = machineName();
    std::string project;
    bool hasProject = projectTextDir(project);
    bool lang = given(language) && flag;
    // This directory does not depend on get_lang_text_dirs, unlike the two language directories
    // after it.
    if (lang && !machine.empty())
        sc_set_root_dir(u"MACHINE_LANG_TEXT_DIR", ("/" + machine + "/text/" + language).c_str(), 0);
    if (lang && get_lang_text_dirs()) {
        sc_set_root_dir(u"VYR_LANG_TEXT_DIR", (std::string("/text/") + language).c_str(), 1);
        if (hasProject)
            setText(u"PROJ_LANG_TEXT_DIR", project + "/" + language);
    }
    sc_set_root_dir(u"VYR_TEXT_DIR", "/text/usascii", 1);
    if (hasProject)
        setText(u"PROJ_TEXT_DIR", project + "/usascii");
    if (machine.empty())
        return 0;
    sc_set_root_dir(u"MACHINE_TEXT_DIR", ("/" + machine + "/text/usascii").c_str(), 0);
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int setup_help_dirs(const char *, const char *language, int flag)
try {
    if (get_lang_help_dirs() && given(language) && flag)
        sc_set_root_dir(u"VYR_LANG_HELP_DIR", (std::string("/fullhelp/") + language).c_str(), 0);
    sc_set_root_dir(u"VYR_HELP_DIR", "/fullhelp/usascii", 0);
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int setup_object_dir(void)
try {
    std::string machine = machineName();
    if (!machine.empty())
        sc_set_root_dir(u"VYR_OBJ_DIR", ("/" + machine + "/obj").c_str(), 0);
    return 1;
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"
