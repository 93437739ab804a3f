/*
** The installation's language directories as one table over languages,
** switches, the machine name and the project variables; the product
** prefix and the install root taken from the environment.
*/
#include "fileaccess/instdirs.h"

#include <gtest/gtest.h>
#include <map>
#include <string>

#include "coretools/vyrlang.h"
#include "fileaccess/pfadircache.h"
#include "fileaccess/searchcomp.h"
#include "tests/support/vyrtestdir.h"
#include "tests/support/vyrtestenv.h"

namespace {

// The buffer takes 1023 units and a terminator, and the conversion is not told its size, so names
// and paths passed here must stay below that length.
std::u16string wide(const std::string &s)
{
    wchar16 w[1024];
    vyr_str_to_wstr(w, s.c_str());
    return w;
}

// A component without a value and one with an empty value both come back as "". The table test
// depends on this: a variable left out of `expected` may be either.
std::string get(const std::string &name)
{
    const wchar16 *w = search_component_get(wide(name).c_str());
    if (!w)
        return "";
    char n[1024];
    vyr_wstr_to_str_buf(w, n, sizeof n);
    return n;
}

// The table test uses this list twice, to clear the variables before a case and to check them
// afterwards. A variable missing here would be neither reset nor compared, so a directory set by
// mistake would go unnoticed.
const char *const kVariables[] = {
    "APP_LANG_MENU_DIR", "VYR_LANG_MENU_DIR",  "APP_MENU_DIR", "VYR_MENU_DIR",  "MACHINE_LANG_TEXT_DIR",
    "VYR_LANG_TEXT_DIR", "PROJ_LANG_TEXT_DIR", "VYR_TEXT_DIR", "PROJ_TEXT_DIR", "MACHINE_TEXT_DIR",
    "VYR_LANG_HELP_DIR", "VYR_HELP_DIR",       "VYR_OBJ_DIR",
};

/* The three language switches for a scope. */
class Switches {
public:
    // Each setter's return value is kept as the setting to go back to, so constructing the object
    // both switches and remembers.
    Switches(int menus, int texts, int help)
        : menus_(set_lang_menu_dirs(menus)), texts_(set_lang_text_dirs(texts)), help_(set_lang_help_dirs(help))
    {
    }
    // Runs at the end of each case, also when an expectation in it has failed, so the next case
    // and later tests start from the earlier switches.
    ~Switches()
    {
        set_lang_menu_dirs(menus_);
        set_lang_text_dirs(texts_);
        set_lang_help_dirs(help_);
    }

private:
    int menus_, texts_, help_;
};

TEST(InstallDirs, SetUpsFollowLanguageSwitchesMachineAndProject)
{
    VyrTestDir dir;
    const std::string root = dir.path();
    // The root goes in without a closing slash, yet the expected paths have exactly one between
    // root and subdirectory.
    search_component_set_dir(u"SYSTEM_DIRECTORY", wide(root).c_str());
    const std::string app = dir / "app", proj = dir / "projects/p1/text";
    // With an empty language only the usascii directories are set. A named language adds its own
    // directories beside them rather than replacing them. The machine name shows up in lower case,
    // so X86E_Linux gives /x86e_linux/, and the APP and PROJ entries end without a slash while the
    // others end with one.
    struct Case {
        const char *language;
        int flag, switchesOn;
        const char *machine; /* ALT_VMT */
        bool project;
        std::map<std::string, std::string> expected; /* the rest read as empty */
    } cases[] = {
        {"",
         1,
         1,
         "X86E_Linux",
         false,
         {{"APP_MENU_DIR", app + "/text/usascii/menus"},
          {"VYR_MENU_DIR", root + "/text/usascii/menus/"},
          {"VYR_TEXT_DIR", root + "/text/usascii/"},
          {"MACHINE_TEXT_DIR", root + "/x86e_linux/text/usascii/"},
          {"VYR_HELP_DIR", root + "/fullhelp/usascii/"},
          {"VYR_OBJ_DIR", root + "/x86e_linux/obj/"}}},
        {"german",
         1,
         1,
         "X86E_Linux",
         true,
         {{"APP_LANG_MENU_DIR", app + "/text/german/menus"},
          {"VYR_LANG_MENU_DIR", root + "/text/german/menus/"},
          {"APP_MENU_DIR", app + "/text/usascii/menus"},
          {"VYR_MENU_DIR", root + "/text/usascii/menus/"},
          {"MACHINE_LANG_TEXT_DIR", root + "/x86e_linux/text/german/"},
          {"VYR_LANG_TEXT_DIR", root + "/text/german/"},
          {"PROJ_LANG_TEXT_DIR", proj + "/german"},
          {"VYR_TEXT_DIR", root + "/text/usascii/"},
          {"PROJ_TEXT_DIR", proj + "/usascii"},
          {"MACHINE_TEXT_DIR", root + "/x86e_linux/text/usascii/"},
          {"VYR_LANG_HELP_DIR", root + "/fullhelp/german/"},
          {"VYR_HELP_DIR", root + "/fullhelp/usascii/"},
          {"VYR_OBJ_DIR", root + "/x86e_linux/obj/"}}},
        /* Switches off: only the machine's language texts stay. */
        {"german",
         1,
         0,
         "X86E_Linux",
         true,
         {{"APP_MENU_DIR", app + "/text/usascii/menus"},
          {"VYR_MENU_DIR", root + "/text/usascii/menus/"},
          {"MACHINE_LANG_TEXT_DIR", root + "/x86e_linux/text/german/"},
          {"VYR_TEXT_DIR", root + "/text/usascii/"},
          {"PROJ_TEXT_DIR", proj + "/usascii"},
          {"MACHINE_TEXT_DIR", root + "/x86e_linux/text/usascii/"},
          {"VYR_HELP_DIR", root + "/fullhelp/usascii/"},
          {"VYR_OBJ_DIR", root + "/x86e_linux/obj/"}}},
        /* The flag off and no machine name: defaults only. */
        {"german",
         0,
         1,
         "",
         false,
         {{"APP_MENU_DIR", app + "/text/usascii/menus"},
          {"VYR_MENU_DIR", root + "/text/usascii/menus/"},
          {"VYR_TEXT_DIR", root + "/text/usascii/"},
          {"VYR_HELP_DIR", root + "/fullhelp/usascii/"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.language) + " flag " + std::to_string(c.flag) + " switches " +
                     std::to_string(c.switchesOn) + " machine " + c.machine);
        // The components outlive a case. Without clearing them, the last case, which expects no
        // MACHINE or PROJ directories, could still see those of the case before.
        for (const char *v : kVariables)
            search_component_set_dir(wide(v).c_str(), u"");
        Switches switches(c.switchesOn, c.switchesOn, c.switchesOn);
        VyrTestEnv vmt("ALT_VMT", c.machine);
        // The temporary path lives until the end of this declaration, so its pointer is valid
        // while the constructor runs. A null value stands for a case without a project.
        VyrTestEnv path("P_PROJECT_PATH", c.project ? (dir / "projects").c_str() : nullptr);
        VyrTestEnv project("P_CURR_PROJ", c.project ? "p1" : nullptr);
        setup_menu_dirs(app.c_str(), c.language, c.flag);
        // The result tells whether a machine name was there: 1 for the first three cases, 0 for
        // the last, where ALT_VMT is empty.
        EXPECT_EQ(setup_text_dirs(nullptr, c.language, c.flag), c.machine[0] ? 1 : 0);
        setup_help_dirs(nullptr, c.language, c.flag);
        setup_object_dir();
        for (const char *v : kVariables) {
            auto it = c.expected.find(v);
            EXPECT_EQ(get(v), it == c.expected.end() ? "" : it->second) << v;
        }
        // Directories a case expects to be empty are skipped, since there is no path to ask the
        // cache about.
        for (const char *v : {"VYR_MENU_DIR", "VYR_TEXT_DIR", "VYR_LANG_MENU_DIR", "VYR_LANG_TEXT_DIR"})
            if (c.expected.count(v)) {
                EXPECT_EQ(pfa_dir_cache_is_trusted(get(v).c_str()), 1) << v;
            }
    }
}

TEST(InstallDirs, PrefixNamesTheRootVariable)
{
    VyrTestDir dir;
    // An empty root makes the set-up below depend on the environment instead of a value left by
    // another test.
    search_component_set_dir(u"SYSTEM_DIRECTORY", u"");
    {
        VyrTestEnv env("ABC_DIRECTORY", dir.path().c_str());
        // The variable's name is the prefix in upper case plus _DIRECTORY, so "abc" reads
        // ABC_DIRECTORY, while the prefix itself keeps its lower case.
        EXPECT_EQ(setup_system_dir_from_env("abc"), 1);
        const char *prefix = nullptr;
        product_prefix(&prefix, nullptr);
        EXPECT_STREQ(prefix, "abc");
        EXPECT_EQ(product_prefix_is_default(), 0);
        EXPECT_EQ(get("SYSTEM_DIRECTORY"), dir.path() + "/");
    }
    // The first half has filled in the root and the prefix. Both are emptied, so that the second
    // half has to find its root through the default prefix VYR.
    search_component_set_dir(u"SYSTEM_DIRECTORY", u"");
    product_prefix(nullptr, "");
    EXPECT_STREQ(product_prefix_or_default(), "VYR");
    EXPECT_EQ(product_prefix_is_default(), 1);
    VyrTestEnv env("VYR_DIRECTORY", dir.path().c_str());
    // No set-up call comes before this: asking for the root is enough to have it looked up in
    // VYR_DIRECTORY.
    ASSERT_NE(system_dir(), nullptr) << "found through the default prefix";
    EXPECT_EQ(get("SYSTEM_DIRECTORY"), dir.path() + "/");
    wchar16 out[PFA_NAME_SIZE];
    // The root ends in a slash and the argument starts with one, but the joined path has a single
    // slash there.
    EXPECT_EQ(root_subdir("/a/b/", out), 0);
    char n[PFA_NAME_SIZE];
    vyr_wstr_to_str_buf(out, n, sizeof n);
    EXPECT_EQ(std::string(n), dir.path() + "/a/b/");
}

TEST(InstallDirs, BaseDirsOnceAndHomeKept)
{
    // The result is not checked, because an earlier test in the same process may already have made
    // the first call.
    setup_base_dirs(nullptr);
    const std::string startup = get("VYR_STARTUP_DIR");
    // Both values are copied into strings, so the comparisons below do not look at storage that a
    // second set-up could change.
    const std::u16string home = home_dir();
    VyrTestDir other;
    VyrTestEnv env("HOME", other.path().c_str());
    // HOME and the argument now name another directory. A set-up that ran again would move the
    // startup directory, and a home looked up again would differ.
    EXPECT_EQ(setup_base_dirs(wide(other.path()).c_str()), 0);
    EXPECT_EQ(get("VYR_STARTUP_DIR"), startup) << "nothing changes the second time";
    EXPECT_EQ(std::u16string(home_dir()), home) << "found once";
    search_component *c = search_component_find(u"CURRENT_DIR", 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->kind, SC_CURRENT_DIR);
}

} // namespace
