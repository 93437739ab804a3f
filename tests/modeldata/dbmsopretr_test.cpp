/*
 * Checks how a model name becomes a file to retrieve: testing a given file, searching for a model,
 * and redirecting the search into an archive. In all three the descriptor carries state both ways,
 * since a file record it already holds overrides the name passed in, and the status, secondary
 * content and found record are written back to it. Server locations are imitated by hooks that
 * read global lists filled before each search. Tests that change the search directories run in a
 * child, which returns its results as one string for comparison.
 */
#include "modeldata/dbmsopretr.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "coretools/ctwcfun/vyrwconv.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfadirhooks.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaobjtype.h"
#include "fileaccess/pfaparse.h"
#include "fileaccess/searchcomp.h"
#include "modeldata/dbmsop.h"
#include "tests/coretools/coretools_child_testutil.h"
#include "tests/fileaccess/pfa_scratch_testutil.h"

using namespace pfatest;

namespace {

// The buffer is deliberately larger than needed, then cut at the first zero. Without the cut the
// string would carry trailing zeros and compare unequal to the same text.
std::u16string wide(const std::string &s)
{
    std::u16string w(s.size() * 2 + 2, u'\0');
    vyr_str_to_wstr(w.data(), s.c_str());
    w.resize(std::char_traits<char16_t>::length(w.c_str()));
    return w;
}

std::string narrow(const wchar16 *w)
{
    // Four bytes for each 16-bit unit leave room for any UTF-8 result, plus one for the
    // terminator.
    std::string s(std::char_traits<char16_t>::length(w) * 4 + 1, '\0');
    vyr_wstr_to_str(s.data(), w);
    s.resize(strlen(s.c_str()));
    return s;
}

// Each test gets a scratch directory and a descriptor with no file record. The descriptor is
// cleared before the base class tears down, in reverse order of set-up.
class RetrieveFiles : public ScratchFiles {
protected:
    DbmsOp_Info info{};
    void SetUp() override
    {
        ScratchFiles::SetUp();
        ASSERT_EQ(dbmsop_retr_init(&info, 0, u"m", nullptr, 0, 0, 0, 0, nullptr, nullptr, 0, 0), 0);
    }
    void TearDown() override
    {
        dbmsop_info_clear(&info);
        ScratchFiles::TearDown();
    }
};

/* A child would open the parent's trace file anew: it reports nothing. */
void quietChild()
{
    set_run_mode(0);
    dbg_enable_reporters(0);
}

/* Versions on the file system, the type's extension for a bare name, and a
** missing file reported through the descriptor's status. */
TEST_F(RetrieveFiles, CheckFileOnFileSystem)
{
    // Version 2 of m.prt is missing on purpose: the bare name must pick the highest version, 3,
    // while asking for version 2 must fail rather than fall to a neighbour.
    for (const char *leaf : {"m.prt.1", "m.prt.3", "plain.prt", "typed.prt.2"})
        ASSERT_TRUE(dir.write(dir / leaf, "x"));
    int prt = obj_type_from_wext(u"prt");
    ASSERT_GT(prt, 0);
    const struct {
        const char *name;
        int type;
        int result;
        const char *leaf; /* expected end of the full name */
    } cases[] = {
        /* The unnumbered file is read as version 1 and named so. */
        {"m.prt", 0, 0, "m.prt.3"},
        {"m.prt.1", 0, 0, "m.prt.1"},
        {"plain.prt", 0, 0, "plain.prt.1"},
        {"plain.prt.1", 0, 0, "plain.prt.1"},
        {"typed", prt, 0, "typed.prt.2"},
        {"m.prt.2", 0, 4, "m.prt.2"},
        {"none.prt", 0, 4, ""},
    };
    for (const auto &c : cases) {
        // The marker character makes an output that was never written visible in the comparison.
        // For none.prt the expected leaf is empty and the name is not compared.
        wchar16 out[PFA_NAME_SIZE] = {u'?', 0};
        std::u16string path = wide(dir / c.name);
        // The status is reset for every case, because the check below expects it to equal this
        // case's result and a 4 from an earlier case would hide a missing write.
        dbmsop_retr_set_status(&info, 0);
        EXPECT_EQ(retrieve_check_file(path.c_str(), c.type, 1, out, &info), c.result) << c.name;
        std::string full = narrow(out);
        if (c.leaf[0]) {
            EXPECT_EQ(full, dir / c.leaf) << c.name;
        }
        EXPECT_EQ(dbmsop_retr_get_status(&info), c.result) << c.name;
        // The same answer must come without the access check, the output buffer or the descriptor,
        // so all of these are optional.
        EXPECT_EQ(retrieve_check_file(path.c_str(), c.type, 0, nullptr, nullptr), c.result) << c.name;
    }
    /* The descriptor's record wins over the name. */
    name(f, "m.prt.1");
    ASSERT_EQ(dbmsop_retr_set_pfa(&info, f), 0);
    wchar16 out[PFA_NAME_SIZE];
    // The path does not exist, yet the result is 0, because the descriptor's record m.prt.1 is
    // used in its place. Without a descriptor and without a name, the next call gives 4.
    EXPECT_EQ(retrieve_check_file(u"/no/such/file.prt", 0, 1, out, &info), 0);
    EXPECT_EQ(narrow(out), dir / "m.prt.1");
    EXPECT_EQ(retrieve_check_file(nullptr, 0, 1, out, nullptr), 4);
    EXPECT_EQ(take(), "");
}

/* A location that lets files be seen but not read, and keeps no versions. */
int seenNotRead(pfa_file *, int mode, int) { return mode == 4 ? 0 : 1; }
int noVersions(pfa_file *) { return 0; }

TEST_F(RetrieveFiles, CheckFileUnreadable)
{
    TestLocation loc(LOC_A);
    loc.method(PFAM_PfaAccess, PLM_CALL_FII, seenNotRead).method(PFAM_PfaLocGetVersioning, PLM_CALL_F, noVersions);
    name(f, "locked.prt");
    // The location is set before the descriptor copies the record and put back right after. Only
    // the descriptor's copy stays at LOC_A, where the hooks answer.
    f->location = LOC_A;
    ASSERT_EQ(dbmsop_retr_set_pfa(&info, f), 0);
    f->location = PfaStdFilesystem;
    wchar16 out[PFA_NAME_SIZE];
    // An unreadable file returns 89 but leaves 9 in the status, unlike a missing file, where both
    // are 4. Callers cannot use one in place of the other.
    EXPECT_EQ(retrieve_check_file(u"locked.prt", 0, 1, out, &info), 89);
    EXPECT_EQ(dbmsop_retr_get_status(&info), 9);
    dbmsop_retr_set_status(&info, 0);
    EXPECT_EQ(retrieve_check_file(u"locked.prt", 0, 0, out, &info), 0) << "no check asked";
    EXPECT_EQ(dbmsop_retr_get_status(&info), 0);
}

TEST_F(RetrieveFiles, SearchWithTheDescriptorsRecord)
{
    wchar16 out[PFA_NAME_SIZE];
    // Without a name and a record, or without an output buffer, the search simply finds nothing
    // and returns 0.
    EXPECT_EQ(retrieve_search(0, nullptr, out, &info), 0);
    EXPECT_EQ(retrieve_search(0, u"m.prt", nullptr, &info), 0);
    ASSERT_TRUE(dir.write(dir / "held.prt", "x"));
    name(f, "held.prt");
    ASSERT_EQ(dbmsop_retr_set_pfa(&info, f), 0);
    // The held record wins over the name asked for, and a plain file brings no secondary content
    // with it.
    EXPECT_EQ(retrieve_search(0, u"other.prt", out, &info), 1);
    EXPECT_EQ(narrow(out), dir / "held.prt");
    EXPECT_EQ(dbmsop_retr_get_secondary(&info), 0);
    EXPECT_EQ(dbmsop_retr_get_secondary_type(&info), 0);
}

/* A server location: its records are named "cvws:/ws3/...", and it lists
** what travels beside a model. */
std::vector<const char *> g_names;
// Runs parallel to g_names: entry i is the type of name i, so both lists must have the same
// length.
std::vector<int> g_types;
int g_asked = 0;

// The text is written at the place given and its 10 characters are added to the running length,
// not assigned, since the caller may already have counted some.
int serverWhere(pfa_file *, void *text, void *length, short)
{
    *(int *)length += sprintf((char *)text, "cvws:/ws3/");
    return 0;
}
// Hands out pointers into the global vectors without copying, so they must be filled before the
// search and left alone until it ends.
int contentNames(pfa_file *, void *names, void *types, void *count, void *)
{
    g_asked++;
    *(char ***)names = (char **)g_names.data();
    *(int **)types = g_types.data();
    *(int *)count = (int)g_names.size();
    return 0;
}

TEST_F(RetrieveFiles, SearchFindsSecondaryContent)
{
    enum { PDM_SERVER = 2 };
    // When the model itself is listed, as in the first case, no secondary type is set. A zip
    // beside it gives 9000 even with a jar listed first, and a jar alone gives 10020. Content
    // belonging to another model, nut.prt, makes the search return 0.
    const struct {
        int location;
        std::vector<const char *> names;
        std::vector<int> types;
        int found, type;
    } cases[] = {
        {LOC_A, {"bolt.prt", "bolt.prt.zip"}, {1, 4}, 1, 0},
        {LOC_A, {"bolt.prt.jar", "bolt.prt.zip"}, {4, 4}, 1, 9000},
        {LOC_A, {"bolt.prt.jar"}, {4}, 1, 10020},
        {LOC_A, {"nut.prt.zip"}, {4}, 0, 0},
        /* A server location itself is not asked. */
        {PDM_SERVER, {"bolt.prt.zip"}, {4}, 1, 0},
    };
    for (const auto &c : cases) {
        TestLocation loc(c.location);
        loc.method(PFAM_PfaGetLocationString, PLM_CALL_FPPS, serverWhere)
            .method(PFAM_PfaGetContentNames, PLM_CALL_FPPPP, contentNames);
        name(f, "bolt.prt");
        f->location = c.location;
        g_names = c.names;
        g_types = c.types;
        g_asked = 0;
        // A new descriptor for each case keeps the secondary marks of one search from leaking into
        // the next.
        DbmsOp_Info held{};
        ASSERT_EQ(dbmsop_retr_init(&held, 0, u"bolt", nullptr, 0, 0, 0, 0, nullptr, f, 0, 0), 0);
        f->location = PfaStdFilesystem;
        wchar16 out[PFA_NAME_SIZE];
        EXPECT_EQ(retrieve_search(0, u"ignored.prt", out, &held), c.found) << c.names[0];
        EXPECT_EQ(narrow(out), "cvws:/ws3/bolt.prt");
        // LOC_A is asked for its content names exactly once, the server location not at all,
        // although the same hook is installed there.
        EXPECT_EQ(g_asked, c.location == LOC_A ? 1 : 0);
        EXPECT_EQ(dbmsop_retr_get_secondary(&held), c.type ? 1 : 0) << c.names[0];
        EXPECT_EQ(dbmsop_retr_get_secondary_type(&held), c.type) << c.names[0];
        // The secondary name is the model's own name and not that of the zip or jar; the type
        // alone tells what was found. It is null when there is no secondary content.
        const wchar16 *second = dbmsop_retr_get_secondary_wname(&held);
        EXPECT_EQ(second ? narrow(second) : "(null)", c.type ? "cvws:/ws3/bolt.prt" : "(null)");
        dbmsop_info_clear(&held);
    }
    EXPECT_EQ(take(), "");
}

/* Without a record the search path is walked; the found model becomes the
** descriptor's record. */
TEST_F(RetrieveFiles, SearchAlongThePath)
{
    ASSERT_TRUE(dir.write(dir / "found.prt", "x"));
    ASSERT_TRUE(dir.write(dir / "gen.prt", "x"));
    std::string objects = dir / "";
    // The object directory is a process-wide setting, so it is changed only in the child and the
    // parent's search path stays as it was.
    EXPECT_EQ(coretest::inChild([&] {
                  quietChild();
                  search_component_set_dir(u"USR_OBJECT_DIR", wide(objects).c_str());
                  std::string out;
                  wchar16 full[PFA_NAME_SIZE];
                  // The missing model has to come first. Once found.prt is found it becomes the
                  // descriptor's record, and any later search with the same descriptor would
                  // return it whatever the name.
                  for (const char16_t *model : {u"missing.prt", u"found.prt"}) {
                      int found = retrieve_search(0, model, full, &info);
                      out += std::to_string(found) + " " + narrow(full) + " ";
                      pfa_file *record = dbmsop_retr_get_pfa(&info);
                      wchar16 held[PFA_NAME_SIZE] = {0};
                      if (record)
                          pfa_get_full_wname(record, held);
                      out += "[" + narrow(held) + "] ";
                  }
                  out += std::to_string(dbmsop_retr_get_secondary(&info)) + " ";
                  /* An instance found in its generic's file marks the descriptor. */
                  DbmsOp_Info member{};
                  // A second descriptor is needed because info now holds found.prt, which would
                  // override the new name.
                  dbmsop_retr_init(&member, 0, u"bolt", nullptr, 0, 0, 0, 0, nullptr, nullptr, 0, 0);
                  // Only gen.prt exists, so the instance bolt is found through its generic. The
                  // full name keeps the form bolt<gen>.prt, and the path-known-generic flag
                  // becomes 1.
                  int found = retrieve_search(0, u"bolt<gen>.prt", full, &member);
                  out += std::to_string(found) + " " + narrow(full) + " ";
                  out += std::to_string(dbmsop_retr_get_path_known_generic(&member));
                  dbmsop_info_clear(&member);
                  return out;
              }),
              "0  [] 1 " + objects + "found.prt [" + objects + "found.prt] 0 1 " + objects + "bolt<gen>.prt 1");
}

/* The archive hook names the scratch directory as the archive. */
std::string g_archiveDir;
// The hook is a plain function pointer and cannot capture anything, so the directory reaches it
// through a global that must be set before the hook is called.
int archiveHere(pfa_file *, pfa_file *archive) { return pfa_put_full_name(archive, g_archiveDir.c_str()); }

TEST_F(RetrieveFiles, SecondaryZip)
{
    ASSERT_TRUE(dir.write(dir / "inside.prt", "x"));
    g_archiveDir = dir / "";
    int prt = obj_type_from_wext(u"prt");
    EXPECT_EQ(coretest::inChild([&] {
                  quietChild();
                  std::string out;
                  // A recognisable starting value lets the test see whether the directory was
                  // changed and whether the old one was saved.
                  search_component_set_dir(u"USR_OBJECT_DIR", u"/before");
                  wchar16 saved[PFA_NAME_SIZE] = {u'?', 0};
                  // With no archive hook installed the call returns 0 and empties saved, replacing
                  // the marker.
                  out += std::to_string(get_secondary_zip(&info, u"/ws/inside.prt", saved, prt));
                  out += "[" + narrow(saved) + "] ";
                  set_dir_ui_hooks(archiveHere, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
                  // The hook now names an archive, but the model is not in it. The result is 0
                  // with saved empty, and the object directory afterwards is still /before.
                  out += std::to_string(get_secondary_zip(&info, u"/ws/missing.prt", saved, prt));
                  out += "[" + narrow(saved) + "] " + narrow(search_component_get(u"USR_OBJECT_DIR")) + " ";
                  /* The descriptor's record now names the model in the archive. */
                  pfa_file *before = pfa_from_wname(u"/ws/inside.prt");
                  dbmsop_retr_set_pfa(&info, before);
                  pfa_free_vyr_file(&before);
                  // On success saved receives the previous directory, /before, and the object
                  // directory becomes the archive. The descriptor's record moves as well, from
                  // /ws/inside.prt to inside.prt in the archive.
                  out += std::to_string(get_secondary_zip(&info, u"/ws/inside.prt", saved, prt));
                  out += "[" + narrow(saved) + "] ";
                  out += narrow(search_component_get(u"USR_OBJECT_DIR")) == g_archiveDir ? "archive " : "elsewhere ";
                  wchar16 held[PFA_NAME_SIZE] = {0};
                  pfa_get_full_wname(dbmsop_retr_get_pfa(&info), held);
                  out += narrow(held) == g_archiveDir + "inside.prt" ? "held" : narrow(held);
                  return out;
              }),
              "0[] 0[] /before 1[/before] archive held");
}

} // namespace
