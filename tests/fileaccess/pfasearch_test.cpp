/*
** Search paths and searches over scratch trees: search-path files and
** options, the list limit, walks with their duplicate control and stop
** rules, wildcard and versioned look-ups, direct look-ups and the family
** fallback through a hook bound in a child process.
*/
#include "fileaccess/pfasearch.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "basictk/rtlcore/xar.h"
#include "coretools/vyrbind.h"
#include "coretools/vyrrunmode.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfacurdir.h"
#include "fileaccess/pfalistsearch.h"
#include "fileaccess/pfasearchpath.h"
#include "fileaccess/pfastreamio.h"
#include "fileaccess/searchcomp.h"
#include "fileaccess/searchswitch.h"
#include "tests/coretools/coretools_child_testutil.h"
#include "tests/coretools/coretools_trace_testutil.h"
#include "tests/support/vyrtestdir.h"
#include "tests/support/vyrtestenv.h"

namespace {

// The buffer holds one unit per input byte plus the terminator. The resize then cuts the string at
// its first NUL, so that padding does not spoil a comparison.
std::u16string wide(const std::string &s)
{
    std::u16string w(s.size() + 1, u'\0');
    vyr_str_to_wstr(w.data(), s.c_str());
    w.resize(std::char_traits<char16_t>::length(w.c_str()));
    return w;
}

// A null pointer becomes the text "<null>", so a missing name shows up as a failed comparison with
// readable output instead of a read through null.
std::string narrow(const wchar16 *w)
{
    if (!w)
        return "<null>";
    std::string n(4 * std::char_traits<char16_t>::length(w) + 1, '\0');
    vyr_wstr_to_str_buf(w, n.data(), (int)n.size());
    // Going through c_str() copies up to the first NUL. Returning n itself would keep the zero
    // padding of the four-bytes-a-unit buffer, and no comparison with a plain string would hold.
    return n.c_str();
}

const char16_t DEF[] = u"VYR_DEF_SEARCH";

// Reads the stored entries of the default search path in list order. An error comes back as a
// negative count, which the loop treats like an empty list, so tests that care about the error
// code call search_component_paths themselves.
std::vector<std::string> defEntries()
{
    path_list_entry *entries = nullptr;
    int n = search_component_paths(DEF, &entries);
    std::vector<std::string> out;
    for (int i = 0; i < n; i++)
        out.push_back(narrow(entries[i].text));
    return out;
}

// Takes over the array: the paths are copied out first and the array is then freed, so the caller
// must not use r afterwards. A null r with n of 0 or below gives an empty vector.
std::vector<std::string> results(search_result *r, int n)
{
    std::vector<std::string> out;
    for (int i = 0; i < n; i++)
        out.push_back(narrow(r[i].path));
    xar_free(&r);
    return out;
}

// Keeps process-wide search state from leaking between tests: the default search path is reset on
// both sides of a test, and switch 8 is saved and put back. The scratch tree lives in tmp, one per
// test.
class Search : public coretest::ReportsOnTest {
protected:
    VyrTestDir tmp;
    void SetUp() override
    {
        ReportsOnTest::SetUp();
        pfa_get_cur_dir();
        // Tests compare the whole of defEntries(), so an entry left behind by an earlier test
        // would make them fail.
        vyr_search_init_srch_array(DEF, nullptr);
        /* Other tests may have left it a plain directory. */
        search_component *cur = search_component_find(u"CURRENT_DIR", 0);
        if (!cur || cur->kind != SC_CURRENT_DIR)
            vyr_search_component_set(u"CURRENT_DIR", u"", SC_CURRENT_DIR, nullptr);
        // Saved because the search path calls under test can change it:
        // SearchPathFileLinesAndOptions expects it to read 1 after adding options.
        switches = search_switch_get(8);
    }
    void TearDown() override
    {
        vyr_search_init_srch_array(DEF, nullptr);
        search_switch_set(8, switches);
        ReportsOnTest::TearDown();
    }
    /* A new directory's full name (with its separator). */
    std::string dir(const std::string &name)
    {
        // The directory is made without the final '/', but the returned name has it, so tests
        // build file names by plain appending: a + "x.prt". A failed mkdir is reported and the
        // name is still returned.
        std::string p = tmp / name;
        EXPECT_EQ(mkdir(p.c_str(), 0755), 0) << p;
        return p + "/";
    }
    // The ASSERT leaves this helper alone, not the test that called it. After a failed write the
    // test goes on and will probably report follow-up failures as well.
    void file(const std::string &path) { ASSERT_TRUE(VyrTestDir::write(path, "x\n")) << path; }
    int switches = 0;
};

TEST_F(Search, SearchPathFileLinesAndOptions)
{
    std::string a = dir("a"), b = dir("b"), c = dir("c"), hidden = dir("hidden"), home = dir("home");
    /* A 261-character token whose first 259 characters name a real directory:
    ** cutting it would add that directory. */
    std::string longDir = tmp.path();
    // Adds "/" and up to 60 letters a pass, with the last piece cut to land on 258 exactly. From a
    // length of 203, for example, the piece is min(60, 54) = 54 letters, and 203 + 1 + 54 = 258.
    // Short pieces keep each directory name within the file system's limit for one name.
    while (longDir.size() < 258)
        longDir += "/" + std::string(std::min<size_t>(60, 258 - longDir.size() - 1), 'l');
    ASSERT_EQ(longDir.size(), 258u);
    std::string cmd = "mkdir -p '" + longDir + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
    std::string longToken = longDir + "/zz";
    ASSERT_EQ(longToken.size(), 261u);

    VyrTestEnv env("HOME", home.c_str());
    // One line for each rule of the file format: a mixed-case keyword followed by blanks, two
    // directories joined by ';', a '!' line, an empty line, a directory without keyword, a missing
    // directory, an unexpanded "$HOME", the overlong token and a repeat of a. Three entries, a, b
    // and c, are to come out of it.
    std::string text = "Search_Path \t " + a + ";" + b + "\n" + "!" + hidden + "\n" + "\n" + c + "\n" + tmp.path() +
                       "/missing\n" + "$HOME\n" + longToken + "\n" + a + "\n";
    std::string spf = tmp / "paths.txt";
    ASSERT_TRUE(VyrTestDir::write(spf, text));
    EXPECT_EQ(read_search_path_file(wide(spf).c_str()), 0);
    EXPECT_EQ(defEntries(), (std::vector<std::string>{a, b, c}));

    /* The host's own option: a missing directory is stored unchecked and
    ** "$HOME" is expanded. */
    std::string missing = tmp.path() + "/gone";
    EXPECT_EQ(add_search_path_option(nullptr, wide(missing).c_str()), 0);
    EXPECT_EQ(add_search_path_option(nullptr, u"$HOME"), 0);
    EXPECT_EQ(defEntries(), (std::vector<std::string>{a, b, c, missing, home}));
    EXPECT_EQ(search_switch_get(8), 1);
    // The string form puts a blank after each entry, the last one included, and lists the missing
    // directory too.
    EXPECT_EQ(narrow(def_search_string()), a + " " + b + " " + c + " " + missing + " " + home + " ");
    std::vector<std::string> valid;
    for (wchar16 **p = def_search_valid_paths(); p && *p; p++)
        valid.push_back(narrow(*p));
    // The valid paths are a filtered view in the same order: missing drops out here but stays in
    // the stored list.
    EXPECT_EQ(valid, (std::vector<std::string>{a, b, c, home}));
    // The entry is stored with its final '/', and b is asked for without it, so the comparison
    // must not depend on that separator.
    EXPECT_EQ(search_component_has_path(DEF, wide(b.substr(0, b.size() - 1)).c_str()), 1);
    EXPECT_EQ(search_component_has_path(DEF, wide(hidden).c_str()), 0);
}

TEST_F(Search, SearchPathFileErrors)
{
    // The two readers differ in how they fail. read_search_path_file hands the code 100 to its
    // caller, while load_search_path_file prints a warning and returns 0, so a caller of the
    // latter learns nothing from the result.
    EXPECT_EQ(read_search_path_file(wide(tmp / "none.txt").c_str()), 100);
    EXPECT_EQ(load_search_path_file(nullptr, wide(tmp / "none.txt").c_str()), 0);
    EXPECT_NE(capture.take().find("WARNING: Invalid search path file.\n"), std::string::npos);
    /* A directory names its "search.vyr". */
    std::string d = dir("d"), inner = dir("inner");
    ASSERT_TRUE(VyrTestDir::write(d + "search.vyr", "search_path " + inner + "\n"));
    EXPECT_EQ(read_search_path_file(wide(d).c_str()), 0);
    EXPECT_EQ(defEntries(), (std::vector<std::string>{inner}));
    // Adding and listing number their errors differently. Adding gives positive codes, 4 for an
    // unknown variable and 92 for one that holds no path list; listing gives negative ones, so
    // that they cannot be taken for a count.
    EXPECT_EQ(search_component_add_paths(u"NO_SUCH_VARIABLE", u"x", 1), 4);
    EXPECT_EQ(search_component_add_paths(u"CURRENT_DIR", u"x", 1), 92);
    EXPECT_EQ(search_component_paths(u"NO_SUCH_VARIABLE", nullptr), -4);
    EXPECT_EQ(search_component_paths(u"CURRENT_DIR", nullptr), -3);
    EXPECT_EQ(search_component_paths_narrow(nullptr, nullptr), -5);
}

TEST_F(Search, TooManySearchPathsStopsTheFile)
{
    std::string lines;
    // Runs up to and including PATH_LIST_MAX, which makes one directory more than the list can
    // hold.
    for (int i = 0; i <= PATH_LIST_MAX; i++) {
        std::string d = tmp / ("d" + std::to_string(i));
        ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
        lines += d + "\n";
    }
    std::string spf = tmp / "many.txt";
    ASSERT_TRUE(VyrTestDir::write(spf, lines));
    // Overflow is no failure of the load: the list stays full at PATH_LIST_MAX, the result is 0,
    // and the warning naming the file is the one sign that something was dropped.
    EXPECT_EQ(load_search_path_file(nullptr, wide(spf).c_str()), 0);
    EXPECT_EQ(defEntries().size(), (size_t)PATH_LIST_MAX);
    EXPECT_NE(
        capture.take().find("WARNING: Too many search paths.\n         Some paths from " + spf + " were ignored.\n"),
        std::string::npos);
    // A full list answers 78 even for d0, the directory on the file's first line, so the limit
    // also applies to a repeated name.
    EXPECT_EQ(search_component_add_paths(DEF, wide(tmp / "d0").c_str(), 1), 78);
    wchar16 **files = search_path_files_list();
    ASSERT_NE(files, nullptr);
    int n = 0;
    // The list of files read ends with a null pointer. The last element is checked, not the count,
    // because files read by earlier tests in the same process may stand before it.
    while (files[n])
        n++;
    EXPECT_EQ(narrow(files[n - 1]), spf);
    // The option call also returns 0 on a full list; the overflow shows in the warning text alone,
    // here worded for an option and not for a file.
    EXPECT_EQ(add_search_path_option(nullptr, wide(tmp / "d0").c_str()), 0);
    EXPECT_EQ(add_search_path_option(nullptr, wide(tmp / "other").c_str()), 0);
    EXPECT_NE(capture.take().find("WARNING: Too many search paths.\n         Option search_path "), std::string::npos);
}

/* Two directories on the search path, the first also the current one. */
class Walk : public Search {
protected:
    std::string a, b;
    void SetUp() override
    {
        Search::SetUp();
        a = dir("a");
        b = dir("b");
        // One option may carry several directories joined by ';'. Their order is the search order,
        // and the tests below rely on a coming before b.
        add_search_path_option(nullptr, wide(a + ";" + b).c_str());
    }
    // Runs one search over a list of variables and returns the paths in the order found. A nonzero
    // stop ends the search at the first hit. The result array is freed by results().
    std::vector<std::string> find(const std::u16string &list, const std::u16string &name, int stop)
    {
        int n = -1;
        search_result *r = search_component_list_for_name(list.c_str(), name.c_str(), &n, stop);
        return results(r, n);
    }
};

TEST_F(Walk, CurrentDirectoryAndSearchPathInBothOrders)
{
    file(a + "x.prt");
    file(b + "x.prt");
    VyrTestCwd cwd(a);
    // The order of the variables decides whether a repeat is seen. With the current directory
    // first, a is skipped when the search path reaches it; with the search path first, the current
    // directory is searched again and a's file is reported twice.
    EXPECT_EQ(find(u"CURRENT_DIR,VYR_DEF_SEARCH", u"x.prt", 0), (std::vector<std::string>{a + "x.prt", b + "x.prt"}));
    EXPECT_EQ(find(u"VYR_DEF_SEARCH,CURRENT_DIR", u"x.prt", 0),
              (std::vector<std::string>{a + "x.prt", b + "x.prt", a + "x.prt"}));
    EXPECT_EQ(find(u"VYR_DEF_SEARCH,CURRENT_DIR", u"x.prt", 1), (std::vector<std::string>{a + "x.prt"}));
    /* Absent variables and empty names are passed over. */
    EXPECT_EQ(find(u",NO_SUCH_VARIABLE,,VYR_DEF_SEARCH", u"x.prt", 1), (std::vector<std::string>{a + "x.prt"}));
}

TEST_F(Walk, PlainNamesWildcardsAndVersions)
{
    for (const char *f : {"Bolt.PRT.1", "bolt.prt.2", "Nut.tol", "s.prt.1", "s.prt.3"})
        file(b + f);
    /* A plain name by its exact letters, at its newest version. */
    EXPECT_EQ(find(u"VYR_DEF_SEARCH", u"s.prt", 1), (std::vector<std::string>{b + "s.prt.3"}));
    EXPECT_EQ(find(u"VYR_DEF_SEARCH", u"Nut.tol", 1), (std::vector<std::string>{b + "Nut.tol"}));
    EXPECT_EQ(find(u"VYR_DEF_SEARCH", u"NUT.tol", 1), (std::vector<std::string>{}));
    /* A wildcard compares lower-cased names. */
    std::vector<std::string> all = find(u"VYR_DEF_SEARCH", u"BOLT.*", 0);
    // Directory reading order is not fixed, so the hits are sorted before comparing. For the same
    // reason the stopping search below is checked by its count and not by which file came first.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::string>{b + "Bolt.PRT.1", b + "bolt.prt.2"}));
    EXPECT_EQ(find(u"VYR_DEF_SEARCH", u"BOLT.*", 1).size(), 1u);
}

TEST_F(Walk, StopRulesOverSeveralTargets)
{
    file(a + "p.prt");
    file(b + "q.prt");
    // The names stand in the opposite order to the directories: q.prt is asked for first but lies
    // in b, which is searched second. This separates "first by name" from "first by directory".
    const wchar16 *names[] = {u"q.prt", u"p.prt"};
    wchar16 out[PFA_NAME_SIZE];
    /* The first target found wins: p in a, before q in b. */
    EXPECT_EQ(search_names_first(names, 2, "VYR_DEF_SEARCH", out), 1);
    EXPECT_EQ(narrow(out), a + "p.prt");

    search_info *rec = nullptr;
    ASSERT_EQ(vyr_search_setup(&rec, names, 2, -1), 2);
    // The two flags work at different levels. stop_at_first ends the search for one target after
    // its first hit; stop_when_all_found ends the whole walk once each target has one. So p.prt
    // found in a does not keep the walk from going on to b for q.prt.
    rec->stop_at_first = 1;
    rec->stop_when_all_found = 1;
    EXPECT_EQ(vyr_perform_search_low("VYR_DEF_SEARCH", rec), 2);
    EXPECT_EQ(vyr_search_result_to_buff(rec, 0, out, 0), 1);
    EXPECT_EQ(narrow(out), b + "q.prt");
    /* Everything found: nothing more is searched. */
    EXPECT_EQ(vyr_perform_search_low("NO_SUCH_VARIABLE", rec), 2);
    EXPECT_EQ(vyr_search_result_to_buff(rec, 1, out, 1), 1);
    EXPECT_EQ(narrow(out), a + "p.prt");
}

TEST_F(Walk, TargetsFromNamesAndTypes)
{
    file(b + "m.asm.2");
    file(b + "m.prt");
    search_info *rec = nullptr;
    const wchar16 *name = u"m";
    /* The type gives the extension. */
    ASSERT_EQ(vyr_search_setup(&rec, &name, 1, 1), 1);
    EXPECT_EQ(narrow(rec->targets[0]->name), "m.asm");
    EXPECT_EQ(vyr_perform_search_low("VYR_DEF_SEARCH", rec), 1);
    wchar16 out[PFA_NAME_SIZE];
    EXPECT_EQ(vyr_search_result_to_buff(rec, 0, out, 1), 1);
    EXPECT_EQ(narrow(out), b + "m.asm.2");

    /* An extension of another type: refused outside run mode 0, its own
    ** extension under the exact-type flag. */
    search_info local{};
    // A refused name still takes a slot: the call returns 0, yet target_count becomes 1 and the
    // new target is inactive. Code that walks the targets has to look at active.
    EXPECT_EQ(vyr_search_add_target(&local, u"m.prt", 1), 0);
    EXPECT_EQ(local.target_count, 1);
    EXPECT_EQ(local.targets[0]->active, 0);
    // Reuses the refused target in place. With the last argument set, the extension of the other
    // type is replaced, so "m.prt" becomes "m.asm" and the call succeeds.
    EXPECT_EQ(vyr_search_set_target(&local, local.targets[0], u"m.prt", 1, 1, 1), 1);
    EXPECT_EQ(narrow(local.targets[0]->name), "m.asm");
    /* A generic name as long as the type allows is refused. */
    EXPECT_EQ(vyr_search_set_target(&local, local.targets[0], wide(std::string(32, 'g') + ".prt").c_str(), 2, 1, 0), 0);
    search_info_free(&local);

    /* A name with its directory is looked up at once. */
    rec = nullptr;
    std::u16string direct = wide(b + "m.asm");
    const wchar16 *dn = direct.c_str();
    // The look-up happens inside the setup call. The target comes back inactive with its hit
    // already counted, and the result can be read without vyr_perform_search_low.
    ASSERT_EQ(vyr_search_setup(&rec, &dn, 1, -1), 1);
    EXPECT_EQ(rec->targets[0]->active, 0);
    EXPECT_EQ(rec->found_count, 1);
    EXPECT_EQ(vyr_search_result_to_buff(rec, 0, out, 1), 1);
    EXPECT_EQ(narrow(out), b + "m.asm.2");

    EXPECT_EQ(vyr_search_setup(nullptr, &name, 1, 1), 0);
    EXPECT_EQ(vyr_search_result_to_buff(nullptr, 0, out, 0), 0);
}

// Answers for the one name "member" with the generic "GEN" and result 0; other names get 1,
// meaning no generic. The upper-case letters matter, as the files and the expected path are in
// lower case.
int familyHook(const wchar16 *, const wchar16 *member, wchar16 *generic, int)
{
    if (std::u16string(member) != u"member")
        return 1;
    // Four units are three letters and the terminator.
    std::char_traits<char16_t>::copy(generic, u"GEN", 4);
    return 0;
}

TEST_F(Walk, TypedFilesAtTheirNewestVersionOverTheList)
{
    // The names pair up with those in b below. m is newer in b (5 over 2), same ties at 3,
    // Case.PRT.1 meets case.prt.4, plain has no version, top.asm belongs to type 1, d.drw is of a
    // type not asked for, and gap exists in a alone.
    for (const char *f : {"m.prt.2", "same.prt.3", "Case.PRT.1", "plain.prt", "top.asm.1", "d.drw.4", "gap.prt.7"})
        file(a + f);
    for (const char *f : {"m.prt.5", "same.prt.3", "case.prt.4", "top.asm.2"})
        file(b + f);
    /* A directory that cannot be listed between the two loses nothing. */
    vyr_search_init_srch_array(DEF, nullptr);
    // The list from SetUp was emptied above so that the missing directory can stand between a and
    // b. Appending it would not show that the walk goes on past it.
    add_search_path_option(nullptr, wide(a + ";" + (tmp / "missing") + ";" + b).c_str());
    ASSERT_EQ(defEntries().size(), 3u);

    // Sorts what it collects, so the tests check the set of paths and not their order. The
    // expected lists must therefore be written in sorted order.
    auto collect = [](std::vector<int> types, const char *list) {
        int n = -1;
        search_result *r = collect_typed_files(types.data(), (int)types.size(), list, &n);
        std::vector<std::string> got = results(r, n);
        std::sort(got.begin(), got.end());
        return got;
    };
    const std::vector<std::string> both = {a + "gap.prt.7",  a + "plain.prt", a + "same.prt.3",
                                           b + "case.prt.4", b + "m.prt.5",   b + "top.asm.2"};
    /* Newest over all directories, the first on equal versions; names that
    ** differ in case are one name, given as the newest one's file is named. */
    EXPECT_EQ(collect({2, 1}, "VYR_DEF_SEARCH"), both);
    // Opens the question to the file system: on a case-sensitive one, a path put together from one
    // directory and another file's spelling would not exist.
    for (const std::string &path : both)
        EXPECT_EQ(access(path.c_str(), F_OK), 0) << path;
    EXPECT_EQ(collect({1}, "VYR_DEF_SEARCH"), (std::vector<std::string>{b + "top.asm.2"}));
    /* A directory listed twice changes nothing. */
    EXPECT_EQ(collect({2, 1}, "VYR_DEF_SEARCH,VYR_DEF_SEARCH"), both);

    const int part = 2;
    int n = -1;
    EXPECT_EQ(collect_typed_files(&part, 1, "NO_SUCH_VARIABLE", &n), nullptr);
    EXPECT_EQ(n, 0);
    for (auto [types, count, list] :
         {std::tuple{&part, 0, "VYR_DEF_SEARCH"}, std::tuple{(const int *)nullptr, 1, "VYR_DEF_SEARCH"},
          std::tuple{&part, 1, (const char *)nullptr}}) {
        // Reset before each call so that the 0 checked below must have been written by the call
        // itself.
        n = -1;
        EXPECT_EQ(collect_typed_files(types, count, list, &n), nullptr);
        EXPECT_EQ(n, 0);
    }
    // Without a place for the count the call returns null even though matching files exist.
    EXPECT_EQ(collect_typed_files(&part, 1, "VYR_DEF_SEARCH", nullptr), nullptr);
}

TEST_F(Walk, FamilyFallbackThroughTheBoundHook)
{
    file(b + "gen.prt.1");
    file(b + "gen.prt.2");
    // Without the hook there is no way from member to gen, so this first search shows that the
    // later hit comes from the binding.
    EXPECT_EQ(find(u"VYR_DEF_SEARCH", u"member.prt", 1), (std::vector<std::string>{}));
    /* A binding lasts for the process: bound in a child only. */
    std::string out = coretest::inChild([&] {
        vyr_bind("find_file_fam_name", (vyr_func_ptr)familyHook);
        std::vector<std::string> got = find(u"VYR_DEF_SEARCH", u"member.prt", 1);
        std::vector<std::string> other = find(u"VYR_DEF_SEARCH", u"other.prt", 1);
        return (got.empty() ? std::string("none") : got[0]) + "|" + std::to_string(other.size());
    });
    // The path names the instance with its generic in angle brackets, at the newest version of the
    // generic's file. The 0 is for other.prt, which the hook declines.
    EXPECT_EQ(out, b + "member<gen>.prt.2|0");
}

TEST_F(Walk, DuplicateControl)
{
    path_match *scratch = nullptr;
    init_or_clear_path_match_info(&scratch, 1);
    ASSERT_NE(scratch, nullptr);
    run_mode_add_active(19582);
    // The answer 0 means the path is new and should be searched, 1 that it is already covered. The
    // third argument decides whether a new path is also recorded.
    EXPECT_EQ(add_check_path_match(u"/x/db", 6, 1, &scratch), 0);
    EXPECT_EQ(add_check_path_match(u"/x/db/sub", 0, 1, &scratch), 1);
    /* A sibling sharing the catalogue's leading letters is not below it. */
    EXPECT_EQ(add_check_path_match(u"/x/dbx", 0, 0, &scratch), 0);
    // Passed as 4 but recorded as 0, as the expected note "adding: /x/c 0" shows. That is why the
    // next call with 0 is a duplicate, while the one with 5 is not.
    EXPECT_EQ(add_check_path_match(u"/x/c", 4, 1, &scratch), 0);
    EXPECT_EQ(add_check_path_match(u"/x/c", 0, 0, &scratch), 1);
    EXPECT_EQ(add_check_path_match(u"/x/c", 5, 0, &scratch), 0);
    EXPECT_EQ(add_check_path_match(u"", 0, 1, &scratch), 0);
    run_mode_remove_active(19582);
    // Emptying also sets the caller's pointer to null, so the array cannot be used again through
    // it.
    init_or_clear_path_match_info(&scratch, 0);
    EXPECT_EQ(scratch, nullptr);
    init_or_clear_path_match_info(nullptr, 1);
    std::string notes = capture.take();
    for (const char *note :
         {"adding: /x/db 6", "subdir of searched db: /x/db/sub 0", "adding: /x/c 0", "duplicate: /x/c 0", "NULL ptr"})
        EXPECT_NE(notes.find(note), std::string::npos) << note << "\n" << notes;
    // The call with 5 had a third argument of 0: it was checked and found new, but must not have
    // been recorded.
    EXPECT_EQ(notes.find("adding: /x/c 5"), std::string::npos);

    /* Four emptied arrays are kept; the first one beyond is noted once. */
    std::string pool = coretest::inChild([] {
        // The pool belongs to the process, so a child gives the test a known starting point. Six
        // arrays are emptied: four are kept, the fifth brings the note and the sixth must stay
        // silent. The searched text has 39 characters, so first + 40 starts past the first note.
        // "11" means note seen, no second one.
        coretest::TraceCapture child;
        path_match *many[6] = {};
        for (path_match *&m : many)
            init_or_clear_path_match_info(&m, 1);
        for (path_match *&m : many)
            init_or_clear_path_match_info(&m, 0);
        std::string text = child.take();
        size_t first = text.find("collected 4 arrays, more than expected!");
        return std::to_string(first != std::string::npos) +
               std::to_string(text.find("more than expected!", first + 40) == std::string::npos);
    });
    EXPECT_EQ(pool, "11");

    std::vector<std::string> seen;
    VyrTestCwd cwd(a);
    // The lambda captures nothing, so that it converts to a plain function pointer; the vector
    // travels through the user pointer instead. Directory a is both the current one and on the
    // search path, and is visited once.
    visit_component_dirs(
        "CURRENT_DIR,VYR_DEF_SEARCH",
        [](const wchar16 *d, void *user) { ((std::vector<std::string> *)user)->push_back(narrow(d)); }, &seen);
    EXPECT_EQ(seen, (std::vector<std::string>{a, b}));
}

/* Two directory variables, the first empty, beside the search path. */
class ListSearch : public Search {
protected:
    std::string one, two, three;
    void SetUp() override
    {
        Search::SetUp();
        one = dir("one");
        two = dir("two");
        three = dir("three");
        // Each directory gets a variable of its own, so a test can choose the search order through
        // the list it passes.
        search_component_set_dir(u"T_LIST_ONE", wide(one).c_str());
        search_component_set_dir(u"T_LIST_TWO", wide(two).c_str());
        search_component_set_dir(u"T_LIST_THREE", wide(three).c_str());
    }
    // The variables outlive the fixture, so they are emptied here; otherwise a later test could
    // still search this test's directories.
    void TearDown() override
    {
        for (const char16_t *n : {u"T_LIST_ONE", u"T_LIST_TWO", u"T_LIST_THREE"})
            search_component_set_dir(n, u"");
        Search::TearDown();
    }
    // Folds result and path into one string such as "1:/dir/msg.txt". On a result of 0 the buffer
    // is left out, so these tests make no demand on what it holds after a failed search.
    std::string noVer(const std::string &name, const char *ext, const char *list, int lower = 0)
    {
        wchar16 out[PFA_NAME_SIZE] = u"unchanged";
        int r = vyr_perform_search_no_ver(wide(name).c_str(), ext, list, lower, out);
        return std::to_string(r) + ":" + (r ? narrow(out) : "");
    }
};

TEST_F(ListSearch, NameWithoutVersionAlongTheList)
{
    const char *list = "T_LIST_ONE,T_LIST_TWO";
    file(two + "msg.txt");
    file(two + "msg.dat");
    ASSERT_EQ(mkdir((one + "sub").c_str(), 0755), 0);
    file(one + "sub/m.txt");
    file(two + "sub_m.txt");
    EXPECT_EQ(noVer("msg", ".txt", list), "1:" + two + "msg.txt");
    // With lower set, both the name and the extension are put in lower case before the look-up.
    // Without it the letters must match exactly, as the next check shows.
    EXPECT_EQ(noVer("MSG", ".TXT", list, 1), "1:" + two + "msg.txt");
    EXPECT_EQ(noVer("MSG", ".txt", list), "0:");
    EXPECT_EQ(noVer("sub/m", ".txt", list), "1:" + one + "sub/m.txt");
    /* An absolute name is the answer, with the extension added. */
    EXPECT_EQ(noVer(two + "nothing", ".txt", list), "1:" + two + "nothing.txt");
    EXPECT_EQ(noVer(two + "nothing.abc", ".txt", list), "1:" + two + "nothing.abc");
    /* A mismatching extension counts only in run mode 0. */
    EXPECT_EQ(noVer("msg.dat", ".txt", list), "0:");
    set_run_mode(0);
    EXPECT_EQ(noVer("msg.dat", ".txt", list), "1:" + two + "msg.dat");
    // The rest of the test needs run mode 1 again. The checks in mode 0 use EXPECT, which does not
    // return early, so this line is reached even when one fails.
    set_run_mode(1);
    /* A path list has no single path. */
    add_search_path_option(nullptr, wide(two).c_str());
    EXPECT_EQ(noVer("msg", ".txt", "VYR_DEF_SEARCH"), "0:");
    // Bad input gives 0 and not an error: an extension without its dot, an empty name and an empty
    // list.
    EXPECT_EQ(noVer("msg", "txt", list), "0:");
    EXPECT_EQ(noVer("", ".txt", list), "0:");
    EXPECT_EQ(noVer("msg", ".txt", ""), "0:");
}

TEST_F(ListSearch, OpeningInTheFirstDirectoryThatHasTheFile)
{
    ASSERT_TRUE(VyrTestDir::write(two + "f.txt.1", "two-1\n"));
    ASSERT_TRUE(VyrTestDir::write(two + "f.txt.2", "two-2\n"));
    ASSERT_TRUE(VyrTestDir::write(three + "f.txt.5", "three-5\n"));
    // Returns the first line of the file that was opened, or "closed" if the open failed. The file
    // is closed only after a successful open, but the pfa_file is freed either way.
    auto openAndRead = [](const char16_t *list, int version, const char *name) {
        pfa_file *f = pfa_from_name(name);
        std::string got = "closed";
        if (f && pfa_search_fopen(f, list, "r", version) == 0) {
            char line[64] = "";
            int n = 0;
            pfa_fgets(f, sizeof line, &n, line);
            got = line;
            pfa_close(f);
        }
        pfa_free_vyr_file(&f);
        return got;
    };
    // The first directory holding the file wins, and version 0 picks the newest one there. Version
    // 5 in three is therefore not considered, unlike in collect_typed_files, which compares
    // versions over the whole list.
    EXPECT_EQ(openAndRead(u"T_LIST_ONE,T_LIST_TWO,T_LIST_THREE", 0, "f.txt"), "two-2\n");
    EXPECT_EQ(openAndRead(u"T_LIST_ONE,T_LIST_TWO,T_LIST_THREE", 1, "f.txt"), "two-1\n");
    EXPECT_EQ(openAndRead(u"T_LIST_ONE,T_LIST_THREE,T_LIST_TWO", 0, "f.txt"), "three-5\n");
    EXPECT_EQ(openAndRead(u"T_LIST_ONE", 0, "f.txt"), "closed");
    /* A name with its directory is opened there alone. */
    EXPECT_EQ(openAndRead(u"T_LIST_THREE", 0, (two + "f.txt").c_str()), "two-2\n");
}

/* A catalogue of fixed-width records (header at 0, records from byte 65). */
std::string catalogue(const std::vector<std::string> &records, int width)
{
    std::string header = "catalog " + std::to_string(records.size()) + " " + std::to_string(width) + "\n";
    // Pads the header to the fixed start of the records; a header longer than 65 bytes would be
    // cut.
    header.resize(65, ' ');
    // Each record takes width + 1 bytes with its newline. At width 200 the first starts at byte 65
    // and the second at 266. A record must not be longer than width, since the padding length is
    // unsigned and would wrap around.
    for (const std::string &r : records)
        header += r + std::string(width - r.size(), ' ') + "\n";
    return header;
}

TEST_F(Walk, CatalogueComponentEndsAtTheFirstFailedLookup)
{
    std::string lib = dir("lib.parts");
    ASSERT_EQ(mkdir((lib + "sub").c_str(), 0755), 0);
    file(lib + "sub/bolt.prt");
    file(lib + "sub/nut.prt");
    // The record "2 bolt sub" leads to sub/bolt.prt. There is none for washer, which the failing
    // look-ups below depend on.
    ASSERT_TRUE(VyrTestDir::write(lib + "lib_parts.ctg.1", catalogue({"2 bolt sub", "2 nut sub"}, 200)));
    vyr_search_component_set(u"T_CATALOGUE", wide(lib).c_str(), SC_CATALOGUE, nullptr);
    search_component_set_dir(u"T_BELOW_CATALOGUE", wide(lib + "sub").c_str());
    // Gives one "count path;" group for each target, in the order of the names and not of the
    // hits. The setup is checked with EXPECT because ASSERT cannot be used in a lambda that
    // returns a value.
    auto run = [](std::vector<const wchar16 *> names, const char *list) {
        search_info *rec = nullptr;
        EXPECT_EQ(vyr_search_setup(&rec, names.data(), (int)names.size(), -1), (int)names.size());
        vyr_perform_search_low(list, rec);
        std::string got;
        for (int i = 0; i < rec->target_count; i++) {
            search_target *t = rec->targets[i];
            got += std::to_string(t->result_count) + (t->result_count ? " " + narrow(t->results[0].path) : "") + ";";
        }
        search_info_free(rec);
        return got;
    };
    EXPECT_EQ(run({u"nut.prt", u"bolt.prt"}, "T_CATALOGUE"), "1 " + lib + "sub/nut.prt;1 " + lib + "sub/bolt.prt;");
    // washer.prt fails first and ends the look-up in the catalogue, so bolt.prt is not found
    // although it has a record. With the names in the other order this would not be shown.
    EXPECT_EQ(run({u"washer.prt", u"bolt.prt"}, "T_CATALOGUE"), "0;0;");
    /* A directory below a searched catalogue is not searched again. */
    EXPECT_EQ(run({u"washer.prt", u"bolt.prt"}, "T_CATALOGUE,T_BELOW_CATALOGUE"), "0;0;");
    // On its own the same directory is searched as usual and bolt.prt is found, so the miss above
    // comes from duplicate control and not from the directory.
    EXPECT_EQ(run({u"washer.prt", u"bolt.prt"}, "T_BELOW_CATALOGUE"), "0;1 " + lib + "sub/bolt.prt;");
    search_component_set_dir(u"T_CATALOGUE", u"");
    search_component_set_dir(u"T_BELOW_CATALOGUE", u"");
}

TEST_F(Walk, InvalidEntriesAreRetriedOnlyWhenAsked)
{
    std::string late = tmp.path() + "/late/", gone = tmp.path() + "/gone/";
    // Neither directory exists yet, and the option stores them unchecked. late is created only
    // after this, so its entry is already held as invalid when the search runs.
    add_search_path_option(nullptr, wide(late + ";" + gone).c_str());
    ASSERT_EQ(mkdir(late.c_str(), 0755), 0);
    file(late + "x.prt");
    EXPECT_EQ(find(u"VYR_DEF_SEARCH", u"x.prt", 1), (std::vector<std::string>{}));
    /* The retry lasts for the process: asked for in a child only. */
    std::string out = coretest::inChild([&] {
        // Once the retry is on, the next search tests the invalid entries again: late now exists
        // and yields x.prt, gone still does not.
        EXPECT_EQ(path_list_retry_invalid(), 1);
        std::vector<std::string> got = find(u"VYR_DEF_SEARCH", u"x.prt", 0);
        std::string text = got.empty() ? "none" : got[0];
        for (const std::string &e : defEntries())
            text += "|" + e;
        return text;
    });
    // Four entries follow the hit, each led by '|'. The final '|' has nothing after it because the
    // entry for gone reads as an empty text, not because the list is shorter.
    EXPECT_EQ(out, late + "x.prt|" + a + "|" + b + "|" + late + "|");
}

TEST_F(ListSearch, TracesInTheSearchRunMode)
{
    file(two + "t.txt");
    // Mode 1958 switches on the notes of both look-ups. It is taken off again before the text is
    // compared, so that a failed comparison does not leave it on for other tests.
    run_mode_add_active(1958);
    wchar16 out[PFA_NAME_SIZE];
    EXPECT_EQ(vyr_perform_search_no_ver(u"t", ".txt", "T_LIST_ONE,T_LIST_TWO", 0, out), 1);
    pfa_file *f = pfa_from_name("t.txt");
    EXPECT_EQ(pfa_search_fopen(f, u"T_LIST_TWO", "r", 0), 0);
    pfa_close(f);
    pfa_free_vyr_file(&f);
    run_mode_remove_active(1958);
    std::string text = capture.take();
    for (const std::string &expected :
         std::vector<std::string>{"vyr_perform_search_no_ver:  searching for t.txt\n",
                                  "    in T_LIST_ONE,T_LIST_TWO\n\n", "\tsearching T_LIST_TWO\n",
                                  "\t\tkey " + two + "t.txt)\n\n", "pfa_search_fopen 2 : opening " + two + "t.txt\n"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
}

// A nonzero answer accepts the path. The calls are counted through the user pointer, which lets
// the test see that the rejected path was offered too.
int rejectVersionTwo(const wchar16 *path, void *calls)
{
    ++*(int *)calls;
    return narrow(path).find(".prt.2") == std::string::npos;
}

TEST_F(Walk, InstancesThroughTheirGenericAndTheAcceptFilter)
{
    file(b + "gen.prt.2");
    file(a + "gen.prt.1");
    search_info rec{};
    rec.model_search = 1;
    // The text is split in two: gen becomes the name to look for, and Bolt, in lower case, is kept
    // as the instance.
    EXPECT_EQ(vyr_search_add_target(&rec, u"Bolt<gen>.prt", 2), 1);
    search_target *t = rec.targets[0];
    EXPECT_EQ(narrow(t->name), "gen.prt");
    EXPECT_EQ(narrow(t->instance), "bolt");
    EXPECT_EQ(t->generic_built, 1);
    // The result counts targets found, not paths: one target here has two results, because
    // stop_at_first is not set and the walk goes on from a to b.
    EXPECT_EQ(vyr_perform_search_low("VYR_DEF_SEARCH", &rec), 1);
    ASSERT_EQ(t->result_count, 2);
    // The files on disk are gen.prt.1 and gen.prt.2. The results carry the instance form, so such
    // a path cannot be opened as it stands.
    EXPECT_EQ(narrow(t->results[0].path), a + "bolt<gen>.prt.1");
    EXPECT_EQ(narrow(t->results[1].path), b + "bolt<gen>.prt.2");

    /* A rejected path is no result. */
    int calls = 0;
    rec.accept = rejectVersionTwo;
    rec.user_data = &calls;
    // Drops the targets but keeps the record's settings, so the filter set above still applies.
    // The pointer t must not be used from here on; the checks below read rec.targets again.
    search_info_clear_targets(&rec);
    EXPECT_EQ(vyr_search_add_target(&rec, u"gen.prt", 2), 1);
    EXPECT_EQ(vyr_perform_search_low("VYR_DEF_SEARCH", &rec), 1);
    EXPECT_EQ(rec.targets[0]->result_count, 1);
    EXPECT_EQ(calls, 2);
    search_info_free(&rec);
}

} // namespace
