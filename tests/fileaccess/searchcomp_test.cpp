/*
** Directory variables over a fake installation made in a scratch
** directory: the defaults fill_directory_variables gives, the setter's
** path rules, the current directory followed through chdir, the library
** list file, and a process without an install root.
*/
#include "fileaccess/searchcomp.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "coretools/vyrcase.h"
#include "coretools/vyrlang.h"
#include "coretools/vyrrelease.h"
#include "coretools/vyrrunmode.h"
#include "coretools/vyrtrace.h"
#include "fileaccess/instdirs.h"
#include "fileaccess/listfile.h"
#include "fileaccess/pathlist.h"
#include "fileaccess/pfacurdir.h"
#include "fileaccess/pfadircache.h"
#include "fileaccess/searchswitch.h"
#include "tests/coretools/coretools_child_testutil.h"
#include "tests/coretools/coretools_trace_testutil.h"
#include "tests/support/vyrtestdir.h"
#include "tests/support/vyrtestenv.h"

namespace {

// The conversion is given no buffer size, so the text with its terminator must fit in 1024 units.
std::u16string wide(const std::string &s)
{
    wchar16 w[1024];
    vyr_str_to_wstr(w, s.c_str());
    return w;
}

// Null becomes the text "<null>", so an unset variable can be compared like any other value and a
// mismatch prints readably.
std::string narrow(const wchar16 *w)
{
    if (!w)
        return "<null>";
    char n[1024];
    vyr_wstr_to_str_buf(w, n, sizeof n);
    return n;
}

std::string get(const std::string &name) { return narrow(search_component_get(wide(name).c_str())); }

void set(const std::string &name, const std::string &path)
{
    search_component_set_dir(wide(name).c_str(), wide(path).c_str());
}

/* The language for a scope. */
class Language {
public:
    // lang_set_language returns the language it replaces; the destructor puts that one back, so
    // nested or repeated scopes unwind in order.
    explicit Language(int code) : old_(lang_set_language(code)) {}
    ~Language() { lang_set_language(old_); }

private:
    int old_;
};

/* A fake installation whose root is "SYSTEM_DIRECTORY". */
class DirVars : public coretest::ReportsOnTest {
protected:
    VyrTestDir dir;
    // Initialised from dir, so it must stay declared after it. It carries no closing slash:
    // below() relies on that when it appends suffixes that begin with one.
    std::string root = dir.path();
    void SetUp() override
    {
        ReportsOnTest::SetUp();
        /* The layer's current-directory record is made on first use: made
        ** here, it keeps the directory the other tests expect. */
        pfa_get_cur_dir();
        // mkdir makes one level only, so text has to come before the directories inside it.
        for (const char *d : {"text", "text/fonts", "text/usascii", "posefig_lite", "symbols", "sub"})
            ASSERT_EQ(mkdir((dir / d).c_str(), 0755), 0) << d;
        set("SYSTEM_DIRECTORY", root);
    }
    // Gives the form in which directory variables are stored, with a closing slash: "/text"
    // becomes the root followed by "/text/".
    std::string below(const std::string &suffix) const { return root + suffix + "/"; }
};

TEST_F(DirVars, FillGivesEveryDefaultBelowTheRoot)
{
    // The current directory is one of the inputs: the symbol, spool and note directories default
    // to it, and so are expected below sub.
    VyrTestCwd cwd(dir / "sub");
    Language german(3);
    const std::string machine = vyr_machine_type_name(vyr_machine_type());
    // Most of these directories do not exist in the scratch tree, so the defaults must get their
    // closing slash without a check on disk. SYS_LANG_FONT_DIR names a german directory the
    // fixture never makes, while SYS_MENU_DIR names the existing usascii one.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"SYSTEM_DIRECTORY", root + "/"},
        {"VYR_DIRECTORY", root + "/"},
        {"SYS_TRAIN_DIR", below("/train")},
        {"SYS_FORMAT_DIR", below("/formats")},
        {"SYS_MAT_DIR", below("/material")},
        {"SYS_MFG_CMDSYN_DIR", below("/mfg_cmdsyn")},
        {"SYS_TEXT_DIR", below("/text")},
        {"VYR_FONT_DIR", below("/text/fonts")},
        {"SYS_FONT_DIR", below("/text/fonts")},
        {"SYS_LANG_FONT_DIR", below("/text/fonts/german")},
        {"SYS_MENU_DIR", below("/text/usascii")},
        {"VYR_SURFACE_FINISH_DIR", below("/symbols/surffins")},
        {"VYR_SYMBOL_DIR", below("/sub")},
        {"VYR_SPOOL_DIR", below("/sub")},
        {"VYR_NOTE_DIR", below("/sub")},
        {"VYR_TARGET_DIR", below("/symbols/targets")},
        {"VYR_PALETTE_DIR", below("/symbols/palette")},
        {"VYR_REPORT_DIR", below("/symbols/report")},
        {"VYR_COORD_DIM_SYM_DIR", below("/symbols/coord_dim")},
        {"VYR_CADAM_SYM_DIR", below("/symbols/cadam_symb")},
        {"SYS_CROSSHATCH_DIR", below("/text/crosshatch")},
        {"SYS_TEMPLATE_DIR", below("/templates")},
        {"SYS_VIEW_SYM_DIR", below("/symbols/view_sym")},
        {"VYR_GPLUG_DIR", below("/" + machine + "/gplugs")},
        {"SYS_PLOT_CONFIG_DIR", below("/text/plot_config")},
        {"VYR_HOLEPARAM_SYM_DIR", below("/text/hole")},
        {"SYS_RIBBON_TEXT_DIR", below("/text/ribbon")},
        {"VYR_VRML_HND_DIR", below("/text/ivhnd")},
        {"CURRENT_DIR", below("/sub")},
        {"VYR_PROJECT_DIR", "<null>"},
        {"VYR_DEF_SEARCH", "<null>"},
    };
    /* No list file yet: the posefig library is not configured. */
    ASSERT_EQ(fill_directory_variables(), 0);
    for (const auto &[name, path] : expected)
        EXPECT_EQ(get(name), path) << name;
    // Only inequality is checked, because variables outlive a test and this one may be unset or
    // hold an older value.
    EXPECT_NE(get("QVL_POSEFIG_LIBRARY_PATH"), below("/posefig_lite"));
    // Variable names are found whatever their case.
    EXPECT_EQ(get("sys_text_dir"), get("SYS_TEXT_DIR"));
    for (const char *name : {"SYS_TEXT_DIR", "VYR_FONT_DIR", "SYS_LANG_FONT_DIR", "SYS_MENU_DIR"})
        EXPECT_EQ(pfa_dir_cache_is_trusted(get(name).c_str()), 1) << name;
    EXPECT_EQ(pfa_dir_cache_is_trusted(get("SYS_MAT_DIR").c_str()), 0);
    for (const char *name : {"VYR_PROJECT_DIR", "VYR_DEF_SEARCH", "VYR_TEXTURE_LIBRARY", "VYR_COLORMAP_PATHS"}) {
        search_component *c = search_component_find(wide(name).c_str(), 0);
        ASSERT_NE(c, nullptr) << name;
        EXPECT_EQ(c->kind, SC_PATH_LIST) << name;
    }
    // Both variables read as "<null>" through get, so only the record shows the difference: one
    // has a list, the other none.
    EXPECT_NE(search_component_find(u"VYR_DEF_SEARCH", 0)->list, nullptr);
    EXPECT_EQ(search_component_find(u"VYR_PROJECT_DIR", 0)->list, nullptr);

    /* With a list file the library variable appears, as kind 7, and its
    ** search switch goes on. */
    ASSERT_TRUE(VyrTestDir::write(dir / "posefig_lite/posefig_lite-german.lst", "Title\n"));
    // The switch is cleared first, so that the 1 read below can only come from the second fill.
    search_switch_set(10, 0);
    ASSERT_EQ(fill_directory_variables(), 0);
    EXPECT_EQ(get("QVL_POSEFIG_LIBRARY_PATH"), below("/posefig_lite"));
    EXPECT_EQ(search_component_find(u"QVL_POSEFIG_LIBRARY_PATH", 0)->kind, SC_LIBRARY);
    EXPECT_EQ(search_switch_get(10), 1);
    EXPECT_EQ(get("SYS_LANG_FONT_DIR"), below("/text/fonts/german"));
    char text[PFA_NAME_SIZE];
    // The path is written to the caller's buffer and that text is also returned. Unlike the
    // variables, it has no closing slash.
    EXPECT_EQ(std::string(lang_text_dir_path(text)), root + "/text/german");
    EXPECT_EQ(std::string(text), root + "/text/german");
}

TEST_F(DirVars, SetterStoresFullNamesOfExistingDirectoriesOnly)
{
    VyrTestCwd cwd(root);
    struct Case {
        const char *given;
        std::string stored;
    } cases[] = {
        {"text", below("/text")},                 /* relative and existing */
        {"./text/../symbols", below("/symbols")}, /* normalised */
        {".", root + "/"},
        {"no/such/dir/", "no/such/dir/"}, /* a separator at the end: as given */
        {"text/", "text/"},
        {"missing", "missing"}, /* not a directory: as given */
        {"", "<null>"},         /* empty reads as null */
    };
    // Every case overwrites the same variable, so each result also shows that nothing of the
    // previous value remains.
    for (const Case &c : cases) {
        set("TEST_DIR_VARIABLE", c.given);
        EXPECT_EQ(get("test_dir_variable"), c.stored) << c.given;
    }
    vyr_search_component_set(u"TEST_DIR_VARIABLE", nullptr, SC_DIRECTORY, nullptr);
    EXPECT_EQ(get("TEST_DIR_VARIABLE"), "<null>");
    set_font_dir(u"text");
    EXPECT_EQ(get("VYR_FONT_DIR"), below("/text"));
    set("VYR_PLOT_CONFIG_DIR", "symbols");
    // This getter reads VYR_PLOT_CONFIG_DIR, a different variable from the SYS_PLOT_CONFIG_DIR
    // that the fill sets.
    EXPECT_EQ(narrow(get_plot_config_dir()), below("/symbols"));
}

TEST_F(DirVars, CurrentDirFollowsChdir)
{
    // The result is not checked here, because an earlier test in the same process may already have
    // used up the one call that does the work.
    setup_base_dirs(nullptr);
    {
        VyrTestCwd cwd(dir / "sub");
        EXPECT_EQ(get("CURRENT_DIR"), below("/sub"));
        // A plain chdir tells the layer nothing, so the next read of CURRENT_DIR has to notice the
        // change itself.
        ASSERT_EQ(chdir((dir / "text").c_str()), 0);
        EXPECT_EQ(get("CURRENT_DIR"), below("/text"));
    }
    EXPECT_EQ(setup_base_dirs(nullptr), 0) << "once per process";
}

TEST_F(DirVars, NamesLongerThanThirtyOneAreRefused)
{
    set_run_mode(1958);
    const std::string longest(31, 'N'), tooLong(32, 'N');
    set(longest, root);
    // The trace shows the path as it was given, without the closing slash that the stored value
    // has below.
    EXPECT_EQ(capture.take(), "vyr_search_component_set:\n  " + longest + " set to " + root + "\n");
    set(tooLong, root);
    EXPECT_EQ(capture.take(), "vyr_search_component_set:\n  " + tooLong + " NOT set to " + root + "\n");
    EXPECT_EQ(get(longest), root + "/");
    // The name is refused, not cut: shortened to 31 characters it would land on the variable set
    // just before.
    EXPECT_EQ(search_component_find(wide(tooLong).c_str(), 1), nullptr);
    EXPECT_EQ(get(tooLong), "<null>");
}

TEST_F(DirVars, PathListsAreMadeAndEmptied)
{
    // Zeroed, so the two rows left unused are empty strings and add nothing to the list.
    char entries[4][PFA_NAME_SIZE] = {};
    snprintf(entries[0], PFA_NAME_SIZE, "%s;%s", (dir / "text").c_str(), (dir / "missing").c_str());
    // Entries are split at blanks as well as at semicolons. The two rows name text, missing,
    // symbols and text; dropping the missing one and the repeat leaves text and symbols, in order
    // of first appearance.
    snprintf(entries[1], PFA_NAME_SIZE, "%s %s", (dir / "symbols").c_str(), (dir / "text").c_str());
    vyr_search_init_srch_array(u"TEST_PATH_LIST", &entries[0][0]);
    search_component *c = search_component_find(u"TEST_PATH_LIST", 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->kind, SC_PATH_LIST);
    EXPECT_EQ(get("TEST_PATH_LIST"), "<null>");
    // The list pointer needs a cast, which is valid only for a record of kind SC_PATH_LIST.
    auto *list = (path_list *)c->list;
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 2) << "a missing directory is not stored, a repeated one once";
    EXPECT_EQ(narrow(list->entries[0].text), below("/text"));
    EXPECT_EQ(narrow(list->entries[1].text), below("/symbols"));
    // Throws away the trace of the first call, so the search below sees only what the second one
    // reports.
    capture.take();
    vyr_search_init_srch_array(u"TEST_PATH_LIST", nullptr);
    EXPECT_NE(capture.take().find("overwriting TEST_PATH_LIST"), std::string::npos);
    EXPECT_EQ(search_component_find(u"TEST_PATH_LIST", 0)->list, list);
    // Emptying keeps the same list object, so pointers to it stay usable, and marks it with a
    // count of -1, not 0. Code that walks a list must accept both.
    EXPECT_EQ(list->count, -1);
}

TEST_F(DirVars, LibraryKindNeedsTheVariable)
{
    search_switch_set(9, 0);
    // The variable may already exist from elsewhere in the process, so the case without it is
    // tried only when it is really absent.
    if (!search_component_find(u"VYR_LIBRARY_DIR", 0)) {
        EXPECT_EQ(set_library_dir_kind(), 0);
    }
    set("VYR_LIBRARY_DIR", root);
    // A 0 is also what a missing variable gives, so the kind is checked as well; the second call
    // then returns 1, the value the first one left in the switch.
    EXPECT_EQ(set_library_dir_kind(), 0) << "the switch's previous value";
    EXPECT_EQ(search_component_find(u"VYR_LIBRARY_DIR", 0)->kind, SC_LIBRARY);
    EXPECT_EQ(set_library_dir_kind(), 1);
    // Switches belong to the whole process, so this one is put back for the tests that follow.
    search_switch_set(9, 0);
}

TEST_F(DirVars, ListFileLanguageVariantFirst)
{
    const std::string lib = dir / "posefig_lite";
    wchar16 title[LIST_TITLE_SIZE];
    EXPECT_EQ(dir_list_title(wide(lib).c_str(), title), 0);
    EXPECT_EQ(dir_has_list_file(wide(lib).c_str()), 0);
    // Nothing deletes the files between steps, so each new one must win over those before it: the
    // directory's own name over index.lst, then the variant for the current language over both.
    // The fourth step writes nothing and returns to language 0, where the german file no longer
    // counts and "Plain" comes back.
    struct Step {
        const char *file, *content;
        int language;
        const char *title;
    } steps[] = {
        {"index.lst", "Index  \r\n", 0, "Index"},
        {"posefig_lite.lst", "Plain\nkeys\n", 0, "Plain"},
        {"posefig_lite-german.lst", "Deutsch\t\n", 3, "Deutsch"},
        {nullptr, nullptr, 0, "Plain"},
        {"posefig_lite-japanese.lst", "A title longer than thirty-one characters\n", 1,
         "A title longer than thirty-one "},
    };
    for (const Step &s : steps) {
        if (s.file) {
            ASSERT_TRUE(VyrTestDir::write(lib + "/" + s.file, s.content));
        }
        Language language(s.language);
        // The directory is passed with a closing slash here and without one below; both forms must
        // work. The title is the first line without its trailing white space, cut to 31
        // characters. The last step's title keeps the blank at position 31, so no trimming follows
        // the cut.
        EXPECT_EQ(dir_list_title(wide(lib + "/").c_str(), title), 1) << s.title;
        EXPECT_EQ(narrow(title), s.title);
        EXPECT_EQ(dir_has_list_file(wide(lib).c_str()), 1);
    }
}

TEST(DirVarsNoRoot, ReportsWithoutEndingTheProcess)
{
    // Runs in a child process, because losing the root and changing the environment and the trace
    // would upset the other tests.
    std::string out = coretest::inChild([] {
        /* Without the variable and the environment's root; the report
        ** goes to the stream itself. */
        search_component_set_dir(u"SYSTEM_DIRECTORY", u"");
        unsetenv("VYR_DIRECTORY");
        product_prefix(nullptr, "VYR");
        trace_set_redirect(0);
        testing::internal::CaptureStderr();
        int filled = fill_directory_variables();
        const wchar16 *root = system_dir();
        // Starts as "x", so an empty result proves that root_subdir wrote to the buffer even
        // though it failed.
        wchar16 path[PFA_NAME_SIZE] = u"x";
        root_subdir("/text", path);
        std::string err = testing::internal::GetCapturedStderr();
        return std::to_string(filled) + " " + (root ? "root" : "null") + " " + (path[0] ? "path" : "empty") + " " +
               (search_component_get(u"CURRENT_DIR") ? "cwd" : "no cwd") + "\n" + err;
    });
    const std::string report = "system directory not found, (check configuration)\n";
    // The fill, system_dir and root_subdir each report the missing root once, hence three copies.
    // CURRENT_DIR does not depend on the root and still has a value.
    EXPECT_EQ(out, std::to_string(SC_NO_SYSTEM_DIR) + " null empty cwd\n" + report + report + report);
}

} // namespace
