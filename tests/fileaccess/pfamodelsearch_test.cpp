/*
** Model search over a scratch tree: an object directory, a workspace, a
** common space and a current directory, each holding some models. The
** component switches and the directory variables are process-wide: each
** test restores what it changed.
*/
#include "fileaccess/pfamodelsearch.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "basictk/rtlcore/xar.h"
#include "coretools/vyrbind.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfacurdir.h"
#include "fileaccess/pfadirhooks.h"
#include "fileaccess/pfadirpath.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfamodelref.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaworkspace.h"
#include "fileaccess/searchcomp.h"
#include "fileaccess/searchswitch.h"
#include "tests/coretools/coretools_child_testutil.h"
#include "tests/fileaccess/pfa_testutil.h"
#include "tests/fileaccess/pfa_wide_testutil.h"
#include "tests/support/vyrtestdir.h"

namespace {

using pfatest::n;
using pfatest::w;

/* "CURRENT_DIR" stays the current directory: tests enter the directory. */
const char *const VARIABLES[] = {"USR_OBJECT_DIR", "PDM_WORKSPACE", "PDM_COMMONSPACE", "TEMP_OVERRIDE_DIR"};

/* The process-wide switches and the variables a test touches, put back at
** the end. */
class SearchState {
public:
    SearchState()
    {
        std::memcpy(switches_, search_switches(), sizeof switches_);
        for (const char *name : VARIABLES) {
            search_component *c = search_component_find(w(name).c_str(), 0);
            saved_.push_back(c ? *c : search_component{0, {0}, nullptr});
        }
        perName_ = search_per_name_mode_set(0);
    }
    ~SearchState()
    {
        std::memcpy(search_switches(), switches_, sizeof switches_);
        search_switches()[0] = 1;
        for (size_t i = 0; i < saved_.size(); i++)
            vyr_search_component_set(w(VARIABLES[i]).c_str(), saved_[i].path, saved_[i].kind, saved_[i].list);
        search_per_name_mode_set(perName_);
    }

private:
    int switches_[SEARCH_SWITCHES];
    std::vector<search_component> saved_;
    int perName_;
};

/* The switches a process starts with. */
void defaultSwitches()
{
    const int on[] = {1, 1, 1, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    for (int c = 0; c < SEARCH_COMPONENTS; c++)
        search_switch_set(c, on[c]);
}

void setVar(const char *name, const std::string &path) { search_component_set_dir(w(name).c_str(), w(path).c_str()); }

TEST(SearchSwitches, ComponentListsAndTheirCache)
{
    SearchState state;
    defaultSwitches();
    int *sw = search_switches();
    EXPECT_EQ(std::string(search_component_list(nullptr)),
              "USR_OBJECT_DIR,PDM_WORKSPACE,PDM_COMMONSPACE,CURRENT_DIR,VYR_PROJECT_DIR,");
    EXPECT_EQ(sw[0], 0);
    /* The same value again changes nothing; a new one marks the list. */
    EXPECT_EQ(search_switch_set(SEARCH_COMP_OBJECT_DIR, 1), 1);
    EXPECT_EQ(sw[0], 0);
    EXPECT_EQ(search_switch_set(SEARCH_COMP_OBJECT_DIR, 0), 1);
    EXPECT_EQ(sw[0], 1);
    EXPECT_EQ(std::string(search_component_list(nullptr)),
              "PDM_WORKSPACE,PDM_COMMONSPACE,CURRENT_DIR,VYR_PROJECT_DIR,");

    /* A record's changed copy makes its own list; the cache stays. */
    int *copy = search_switch_copy();
    ASSERT_TRUE(copy);
    EXPECT_EQ(std::string(search_component_list(copy)), "PDM_WORKSPACE,PDM_COMMONSPACE,CURRENT_DIR,VYR_PROJECT_DIR,");
    EXPECT_EQ(search_switch_copy_set(copy, SEARCH_COMP_DEF_SEARCH, 1), 0);
    EXPECT_EQ(std::string(search_component_list(copy)),
              "PDM_WORKSPACE,PDM_COMMONSPACE,CURRENT_DIR,VYR_PROJECT_DIR,VYR_DEF_SEARCH,");
    EXPECT_EQ(copy[0], 0);
    EXPECT_EQ(std::string(search_component_list(nullptr)),
              "PDM_WORKSPACE,PDM_COMMONSPACE,CURRENT_DIR,VYR_PROJECT_DIR,");
    rlsmem(copy);

    /* Every switch on: the whole list, past a path buffer. */
    for (int c = 0; c < SEARCH_COMPONENTS; c++)
        search_switch_set(c, 1);
    std::string all = search_component_list(nullptr);
    EXPECT_EQ(all.size(), 298u);
    EXPECT_EQ(all.substr(all.size() - 34), "SYS_TEMPLATE_DIR,SYS_VIEW_SYM_DIR,");

    /* The temporary override switches its component with the path. */
    defaultSwitches();
    set_temp_override_dir(u"/tmp/");
    EXPECT_EQ(search_switch_get(SEARCH_COMP_TEMP_OVERRIDE), 1);
    set_temp_override_dir(u"");
    EXPECT_EQ(search_switch_get(SEARCH_COMP_TEMP_OVERRIDE), 0);

    /* Settings. */
    EXPECT_EQ(commonspace_allowed(), 1);
    EXPECT_EQ(commonspace_permission_set(0), 1);
    EXPECT_EQ(commonspace_allowed(), 0);
    commonspace_permission_set(1);
    search_switch_set(SEARCH_COMP_COMMONSPACE, 0);
    EXPECT_EQ(commonspace_allowed(), 0);
    EXPECT_EQ(search_spare_flag_set(2, 5), 0);
    EXPECT_EQ(search_spare_flag(2), 5);
    EXPECT_EQ(search_spare_flag_set(2, 0), 5);
    EXPECT_EQ(search_spare_flag_set(3, 1), 0);
}

/* The scratch tree: obj, ws, common (with obj below it), cur, the current
** directory. */
class ModelSearch : public pfatest::Reports {
protected:
    SearchState state;
    VyrTestDir dir;
    std::string root = dir.path();
    std::unique_ptr<VyrTestCwd> cwd;
    void SetUp() override
    {
        Reports::SetUp();
        pfatest::withdrawTestClaims();
        defaultSwitches();
        for (const char *d : {"obj", "ws", "common", "common/obj", "cur"})
            ASSERT_EQ(mkdir((dir / d).c_str(), 0755), 0) << d;
        setVar("USR_OBJECT_DIR", dir / "obj");
        setVar("PDM_WORKSPACE", dir / "ws");
        setVar("PDM_COMMONSPACE", dir / "common");
        search_component *current = search_component_find(u"CURRENT_DIR", 0);
        if (!current || current->kind != SC_CURRENT_DIR)
            vyr_search_component_set(u"CURRENT_DIR", u"", SC_CURRENT_DIR, nullptr);
        /* The layer's own current-directory record, made on first use, keeps
        ** the directory the other tests expect. */
        pfa_get_cur_dir();
        cwd = std::make_unique<VyrTestCwd>(dir / "cur");
    }
    void TearDown() override
    {
        cwd.reset();
        Reports::TearDown();
    }
    void put(const std::string &leaf) { ASSERT_TRUE(VyrTestDir::write(dir / leaf, leaf)); }
    /* vyr_search_file's answer: the found name below the tree, or "-". */
    std::string find(int type, const std::string &name, search_info *rec = nullptr)
    {
        wchar16 out[PFA_NAME_SIZE] = u"junk";
        int r = vyr_search_file(type, w(name).c_str(), out, rec);
        std::string found = n(out);
        EXPECT_EQ(r, found.empty() ? 0 : 1) << name;
        if (found.empty())
            return "-";
        return found.compare(0, root.size() + 1, root + "/") == 0 ? found.substr(root.size() + 1) : found;
    }
};

TEST_F(ModelSearch, ComponentOrderAndPerNameMode)
{
    for (const char *f : {"obj/a.prt", "ws/a.prt", "cur/a.prt", "ws/b.prt", "cur/b.prt", "common/c.asm", "cur/d.prt"})
        put(f);
    EXPECT_EQ(find(2, "a.prt"), "obj/a.prt");
    EXPECT_EQ(find(2, "b.prt"), "ws/b.prt");
    EXPECT_EQ(find(1, "c"), "common/c.asm");
    EXPECT_EQ(find(2, "d"), "cur/d.prt");
    EXPECT_EQ(find(2, "e.prt"), "-");
    /* Per name, the workspace comes first, then the current directory. */
    search_per_name_mode_set(1);
    EXPECT_EQ(find(2, "a.prt"), "ws/a.prt");
    EXPECT_EQ(find(2, "d.prt"), "cur/d.prt");
    EXPECT_EQ(find(2, "e.prt"), "-");
    /* After those three the rest goes without the common space. */
    EXPECT_EQ(find(1, "c.asm"), "-");
    /* Its switches still hold: without the workspace the object directory
    ** is the last of the three. */
    search_switch_set(SEARCH_COMP_WORKSPACE, 0);
    EXPECT_EQ(find(2, "a.prt"), "cur/a.prt");
    search_switch_set(SEARCH_COMP_CURRENT_DIR, 0);
    EXPECT_EQ(find(2, "a.prt"), "obj/a.prt");
    EXPECT_EQ(find(2, "b.prt"), "-");
}

TEST_F(ModelSearch, SeveralNamesAndGivenRecords)
{
    for (const char *f : {"cur/a.prt", "ws/c.asm"})
        put(f);
    wchar16 outs[4][PFA_NAME_SIZE] = {u"x", u"x", u"x", u"x"};
    wchar16 *out[4] = {outs[0], outs[1], outs[2], outs[3]};
    const wchar16 *names[4] = {u"a.prt", nullptr, u"missing.prt", u"c.asm"};
    const int types[4] = {2, 2, 2, 1};
    /* A name that makes no target keeps its out empty and the others in
    ** their places. */
    EXPECT_EQ(vyr_search_files(4, types, names, out, nullptr), 2);
    EXPECT_EQ(n(outs[0]), dir / "cur/a.prt");
    EXPECT_EQ(n(outs[1]), "");
    EXPECT_EQ(n(outs[2]), "");
    EXPECT_EQ(n(outs[3]), dir / "ws/c.asm");

    /* A given record is reset and kept, its options too. */
    search_info *rec = nullptr;
    vyr_search_setup(&rec, nullptr, 0, 0);
    ASSERT_TRUE(rec);
    rec->content_hints = 1;
    EXPECT_EQ(find(2, "a.prt", rec), "cur/a.prt");
    EXPECT_EQ(find(1, "c.asm", rec), "ws/c.asm");
    EXPECT_EQ(rec->target_count, 1);
    EXPECT_EQ(rec->content_hints, 1);
    search_info_free(rec);

    /* The other entry points over the same components. */
    wchar16 one[PFA_NAME_SIZE];
    EXPECT_EQ(vyr_search_typed_name(2, u"a", one), 1);
    EXPECT_EQ(n(one), dir / "cur/a.prt");
    EXPECT_EQ(vyr_search_list(1, u"c", one, nullptr), 1);
    EXPECT_EQ(n(one), dir / "ws/c.asm");
    EXPECT_EQ(vyr_search_temporary(2, u"a.prt", one, 1), 1);
    EXPECT_EQ(vyr_search_file_hinted(2, u"a.prt", one), 1);
    EXPECT_EQ(vyr_search_file_hinted(2, nullptr, one), 0);
    EXPECT_EQ(vyr_search_names(2, names, out, 1), 1);
    EXPECT_EQ(n(outs[0]), dir / "cur/a.prt");
    EXPECT_EQ(n(outs[1]), "");
}

TEST_F(ModelSearch, FormatsFoundAsSketches)
{
    for (const char *f : {"cur/plate.sec", "obj/frame.frm", "ws/frame.sec"})
        put(f);
    EXPECT_EQ(find(33, "plate"), "cur/plate.sec");
    EXPECT_EQ(find(33, "frame"), "obj/frame.frm");
    EXPECT_EQ(find(33, "none"), "-");
    /* With two names, a found format keeps its result while the other turns
    ** into a sketch. */
    wchar16 a[PFA_NAME_SIZE], b[PFA_NAME_SIZE];
    wchar16 *outs[2] = {a, b};
    const wchar16 *names[2] = {u"frame", u"plate"};
    const int types[2] = {33, 33};
    EXPECT_EQ(vyr_search_files(2, types, names, outs, nullptr), 2);
    EXPECT_EQ(n(a), dir / "obj/frame.frm");
    EXPECT_EQ(n(b), dir / "cur/plate.sec");
    search_per_name_mode_set(1);
    EXPECT_EQ(find(33, "plate"), "cur/plate.sec");
    EXPECT_EQ(find(33, "frame"), "obj/frame.frm");
}

TEST_F(ModelSearch, ObjectDirectoryInsideTheCommonSpace)
{
    for (const char *f : {"common/obj/inner.prt", "obj/outer.prt", "common/shared.prt"})
        put(f);
    EXPECT_EQ(find(2, "outer.prt"), "obj/outer.prt");
    setVar("USR_OBJECT_DIR", dir / "common/obj");
    EXPECT_EQ(find(2, "inner.prt"), "-");
    EXPECT_EQ(find(2, "shared.prt"), "common/shared.prt");
    /* A sibling whose name merely begins with the common space's is outside. */
    ASSERT_EQ(mkdir((dir / "common2").c_str(), 0755), 0);
    put("common2/sibling.prt");
    setVar("USR_OBJECT_DIR", dir / "common2");
    setVar("PDM_COMMONSPACE", dir / "common");
    EXPECT_EQ(find(2, "sibling.prt"), "common2/sibling.prt");
    /* Without a common space the object directory is searched. */
    setVar("USR_OBJECT_DIR", dir / "common/obj");
    setVar("PDM_COMMONSPACE", "");
    EXPECT_EQ(find(2, "inner.prt"), "common/obj/inner.prt");
}

TEST_F(ModelSearch, RecordsOfFoundNames)
{
    put("cur/std.prt");
    put("ws/b.prt");
    const wchar16 *names[3] = {u"bolt<std>.prt", u"nothing.prt", u"b.prt"};
    pfa_file **records = nullptr;
    EXPECT_EQ(vyr_search_files_to_pfa(3, names, &records), 2);
    ASSERT_EQ(xar_count(&records), 3);
    ASSERT_TRUE(records[0]);
    EXPECT_EQ(pfa_is_instance_name(records[0]), 1);
    char full[PFA_NAME_SIZE];
    EXPECT_EQ(pfa_get_full_name(records[0], full), 0);
    EXPECT_EQ(std::string(full), dir / "cur/bolt<std>.prt");
    EXPECT_FALSE(records[1]);
    ASSERT_TRUE(records[2]);
    EXPECT_EQ(pfa_is_instance_name(records[2]), 0);
    for (int i = 0; i < 3; i++)
        pfa_free_vyr_file(&records[i]);
    xar_free(&records);
}

TEST_F(ModelSearch, WorkspaceAndCommonSpace)
{
    EXPECT_EQ(pdm_workspace_is_set(), 1);
    EXPECT_EQ(pdm_commonspace_is_set(), 1);
    pfa_file *ws = pdm_workspace_pfa();
    ASSERT_TRUE(ws);
    char full[PFA_NAME_SIZE];
    EXPECT_EQ(pfa_get_full_name(ws, full), 0);
    EXPECT_EQ(std::string(full), dir / "ws/");
    pfa_free_vyr_file(&ws);
    /* The file system cannot say: a workspace that is no product-data
    ** management name counts as a server's, so never as read-only. */
    EXPECT_EQ(pdm_workspace_is_server(), 1);
    EXPECT_EQ(pdm_workspace_is_read_only(), 0);
    setVar("PDM_WORKSPACE", "");
    setVar("PDM_COMMONSPACE", "");
    EXPECT_EQ(pdm_workspace_is_set(), 0);
    EXPECT_EQ(pdm_commonspace_is_set(), 0);
    EXPECT_FALSE(pdm_workspace_pfa());
    EXPECT_EQ(pdm_workspace_is_server(), 0);
    EXPECT_EQ(pdm_workspace_is_read_only(), 0);
    EXPECT_EQ(pdm_workspace_copy_nd_propagate(nullptr), PFA_E_NOT_VALID);
}

/* The name lists of a host: every part is in list 3 and homed at
** /home/models/ unless it is "local", homed in the workspace. */
std::string fakeWorkspace;
int listByType(int type) { return type == 2 ? 3 : -1; }
void *itemByName(int, const wchar16 *name)
{
    static int id = 7;
    return n(name) == "absent" ? nullptr : &id;
}
int listHome(int, int id, int *type, wchar16 *out)
{
    std::u16string home = w(id == 7 ? "/home/models/" : "");
    std::char_traits<char16_t>::copy(out, home.c_str(), home.size() + 1);
    *type = 1;
    return 1;
}

/* A record test's answer for a record made from name. */
std::string answerFor(int (*test)(pfa_file *), const std::string &name)
{
    pfa_file *r = pfa_from_name(name.c_str());
    int answer = test(r);
    pfa_free_vyr_file(&r);
    return std::to_string(answer);
}

TEST_F(ModelSearch, WorkspaceCopiesOfListedModels)
{
    const std::string ws = dir / "ws/";
    EXPECT_EQ(coretest::inChild([&] {
                  auto copy = [](const std::string &name) { return answerFor(pdm_workspace_model_copy, name); };
                  /* Unbound name lists: never a copy. */
                  std::string out = copy(ws + "bolt.prt");
                  vyr_bind("get_list_name_by_type", (vyr_func_ptr)listByType);
                  vyr_bind("get_name_list_ptr_by_name", (vyr_func_ptr)itemByName);
                  out += copy(ws + "bolt.prt");
                  vyr_bind("get_name_list_home", (vyr_func_ptr)listHome);
                  out += " " + copy(ws + "bolt.prt") + copy(ws + "absent.prt") + copy(ws + "top.asm") +
                         copy(dir / "cur/bolt.prt") + copy("/home/models/bolt.prt");
                  /* Not while a model reference is recorded. */
                  record_model_ref(1, 2, u"bolt");
                  out += " " + copy(ws + "bolt.prt");
                  record_model_ref(0, 0, nullptr);
                  out += copy(ws + "bolt.prt");
                  setVar("PDM_WORKSPACE", "");
                  out += copy(ws + "bolt.prt");
                  return out;
              }),
              "00 10000 010");
}

TEST_F(ModelSearch, RecordsAtTheirListHomeOutsideTheWorkspace)
{
    const std::string ws = dir / "ws/";
    EXPECT_EQ(coretest::inChild([&] {
                  auto home = [](const std::string &name) { return answerFor(pfa_in_list_home, name); };
                  const std::string bolt = "/home/models/bolt.prt";
                  std::string out = home(bolt);
                  vyr_bind("get_list_name_by_type", (vyr_func_ptr)listByType);
                  vyr_bind("get_name_list_ptr_by_name", (vyr_func_ptr)itemByName);
                  vyr_bind("get_name_list_home", (vyr_func_ptr)listHome);
                  /* At home; not listed; a type without a list; a workspace
                  ** copy; below the home rather than in it. */
                  out += " " + home(bolt) + home("/home/models/absent.prt") + home("/home/models/top.asm") +
                         home(ws + "bolt.prt") + home("/home/models/sub/bolt.prt") +
                         std::to_string(pfa_in_list_home(nullptr));
                  /* Not while a workspace context is registered. */
                  workspace_context_register(1, 2, u"context");
                  out += " " + home(bolt);
                  workspace_context_register(0, 0, nullptr);
                  out += home(bolt);
                  /* A home inside the workspace, and no workspace at all. */
                  setVar("PDM_WORKSPACE", "/home/");
                  out += " " + home(bolt);
                  setVar("PDM_WORKSPACE", "");
                  out += home(bolt);
                  return out;
              }),
              "0 100000 01 00");
}

/* The object directory restored after an archive was looked at. */
int refreshed;
std::string refreshedName;
int refresh(pfa_file *dir)
{
    refreshed++;
    char text[PFA_NAME_SIZE] = "";
    int type = 0;
    pfa_get_location_string(dir, text, &type);
    refreshedName = text;
    return 0;
}

/* A zip-archive location claiming "zip:" names whole as its location. */
int zipClaim(pfa_file *f, void *name, void *, void *consumed)
{
    const char *text = (const char *)name;
    if (strncmp(text, "zip:", 4) != 0)
        return PFA_E_INVALID_INPUT;
    int length = (int)strlen(text);
    pfa_put_field_len(f, PFA_FIELD_LOC3, text, length, 0);
    if (consumed)
        *(int *)consumed = length;
    return 0;
}
int zipLocation(pfa_file *f, void *text, void *length, short limit)
{
    pfa_get_field_text(f, PFA_FIELD_LOC3, (char *)text, limit);
    *(int *)length = (int)strlen((char *)text);
    return 0;
}

TEST_F(ModelSearch, ObjectDirectoryRestoredWithRefresh)
{
    std::string saved = dir / "ws/";
    /* Nothing for an empty path or an unset object directory. */
    EXPECT_EQ(set_user_object_dir(u"", 1), 0);
    EXPECT_EQ(set_user_object_dir(nullptr, 1), 0);
    setVar("USR_OBJECT_DIR", "");
    EXPECT_EQ(set_user_object_dir(w(saved).c_str(), 1), 0);
    EXPECT_EQ(n(search_component_get(u"USR_OBJECT_DIR")), "");
    /* Without a hook table the refresh flag only sets the directory. */
    setVar("USR_OBJECT_DIR", dir / "obj");
    EXPECT_EQ(set_user_object_dir(w(saved).c_str(), 1), 1);
    EXPECT_EQ(n(search_component_get(u"USR_OBJECT_DIR")), saved);
    EXPECT_EQ(clear_user_object_dir(), 0);
    EXPECT_EQ(n(search_component_get(u"USR_OBJECT_DIR")), "");

    /* A table in a child: its refresh hook runs once for an archive. */
    EXPECT_EQ(coretest::inChild([&] {
                  pfatest::TestLocation zip(PfaZip);
                  zip.method(PFAM_PfaClaimLocation, PLM_CALL_FPPP, zipClaim)
                      .method(PFAM_PfaGetLocationString, PLM_CALL_FPPS, zipLocation);
                  set_dir_ui_hooks(nullptr, nullptr, refresh, nullptr, nullptr, nullptr, nullptr, nullptr);
                  setVar("USR_OBJECT_DIR", "zip:/models/pack.zip/");
                  std::string out = std::to_string(set_user_object_dir(w(saved).c_str(), 1));
                  out += " " + std::to_string(refreshed) + " " + refreshedName;
                  /* A directory of the file system, or no refresh flag. */
                  out += " " + std::to_string(set_user_object_dir(u"zip:/models/pack.zip/", 1));
                  out += std::to_string(set_user_object_dir(w(saved).c_str(), 0)) + std::to_string(refreshed);
                  return out;
              }),
              "1 1 zip:/models/pack.zip/ 111");
}

} // namespace
