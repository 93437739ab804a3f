/*
** Finding models by name: session lists, ghosts and instances made from
** their generic, model files along the search path with their versions,
** and the name mapping of "_DTM" names.
*/
#include <gtest/gtest.h>

#include <string>

#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfandhooks.h"
#include "fileaccess/pfasearch.h"
#include "fileaccess/searchcomp.h"
#include "modeldata/ghostlist.h"
#include "modeldata/modelname.h"
#include "modeldata/namelist.h"
#include "modeldata/pmetafind.h"
#include "modeldata/pmetainfo.h"
#include "modeldata/pmetamodel.h"
#include "modeldata/pobjdep.h"
#include "modeldata/pobject.h"
#include "tests/modeldata/modeldata_testutil.h"
#include "tests/support/vyrtestdir.h"

namespace {

// Converts unit by unit without decoding, which suits the ASCII names used here.
std::u16string w(const std::string &s) { return std::u16string(s.begin(), s.end()); }
// The way back for comparisons. A null pointer turns into "<null>", so an unexpected null fails a
// check with readable text instead of being read.
std::string n(const wchar16 *p) { return p ? std::string(p, p + vyr_wstrlen(p)) : "<null>"; }

TEST(ModelFileNames, VersionSuffixes)
{
    // A suffix counts when it is all digits, fits the number and leaves a file name that still has
    // a dot. "box.prt.3" gives 3 and "box.prt", while "box.3" stays whole because "box" has no
    // extension. Eleven nines are too large for an int and are left alone.
    struct {
        const char *in;
        int number;
        const char *out;
    } cases[] = {
        {"box.prt.3", 3, "box.prt"},
        {"/d/box.prt.12", 12, "/d/box.prt"},
        {".hidden.prt.2", 2, ".hidden.prt"},
        {"box.prt", -1, "box.prt"},
        {"box.3", -1, "box.3"},
        {"box.prt.3x", -1, "box.prt.3x"},
        {"box.prt.", -1, "box.prt."},
        {"/a.b/c.7", -1, "/a.b/c.7"}, /* a directory's dot does not count */
        {"a.b.c.99999999999", -1, "a.b.c.99999999999"},
    };
    for (const auto &c : cases) {
        // The suffix is cut off in place, so each case works on its own copy.
        char buf[64];
        strcpy(buf, c.in);
        EXPECT_EQ(strip_version_suffix(buf), c.number) << c.in;
        EXPECT_STREQ(buf, c.out);
    }
    EXPECT_EQ(strip_version_suffix(nullptr), -1);
    // Type 0 is replaced by 2; another type, such as 4, passes through.
    EXPECT_EQ(type_or_default(0), 2);
    EXPECT_EQ(type_or_default(4), 4);
}

/* Model files in a scratch directory; "USR_OBJECT_DIR" put back after. */
class ModelFiles : public mdtest::Reports {
protected:
    // Two directories, so that a hit in the given one can be told from a hit in the object
    // directory; shaft.prt exists only in the second.
    VyrTestDir dir, other;
    std::u16string saved;
    bool had = false;
    void SetUp() override
    {
        mdtest::Reports::SetUp();
        const wchar16 *now = search_component_get(u"USR_OBJECT_DIR");
        had = now != nullptr;
        // An unset component is kept as empty text, because a std::u16string cannot be built from
        // a null pointer.
        saved = now ? now : u"";
        // Covers a model with versions 1 and 3 but no 2, one without a version, one with capitals
        // in its name and an assembly.
        for (const char *leaf : {"bracket.prt.1", "bracket.prt.3", "plate.prt", "Gear.PRT", "cover.asm.2"})
            ASSERT_TRUE(VyrTestDir::write(dir / leaf, leaf));
        ASSERT_TRUE(VyrTestDir::write(other / "shaft.prt", ""));
    }
    void TearDown() override
    {
        search_component_set_dir(u"USR_OBJECT_DIR", saved.c_str());
        mdtest::Reports::TearDown();
    }
    // An empty where is passed on as null, which makes the search use the object directory. "-"
    // stands for nothing found.
    std::string find(const char16_t *name, int type, const std::string &where)
    {
        const std::u16string d = w(where);
        const wchar16 *p = find_model_file(name, type, where.empty() ? nullptr : d.c_str());
        return p ? n(p) : "-";
    }
    std::string objectDir() { return n(search_component_get(u"USR_OBJECT_DIR")); }
};

TEST_F(ModelFiles, FoundInTheGivenDirectoryWithTheirVersions)
{
    // Joining an empty leaf gives the directory with its separator, ready to be put before a file
    // name.
    const std::string d = dir / "";
    // Letter case is ignored and the highest version wins: "Bracket" finds bracket.prt.3, not .1.
    // The type picks the extension, 1 for .asm and 2 for .prt. A name with a directory part finds
    // nothing.
    struct {
        const char16_t *name;
        int type;
        std::string found;
    } cases[] = {
        {u"plate", 2, d + "plate.prt"},   {u"PLATE", 2, d + "plate.prt"}, {u"Bracket", 2, d + "bracket.prt.3"},
        {u"cover", 1, d + "cover.asm.2"}, {u"missing", 2, "-"},           {u"../plate", 2, "-"},
        {u"sub/plate", 2, "-"},
    };
    // Points away from the directory being searched, so that a search which fails to restore the
    // component is noticed.
    search_component_set_dir(u"USR_OBJECT_DIR", w(other.path()).c_str());
    const std::string before = objectDir();
    for (const auto &c : cases) {
        EXPECT_EQ(find(c.name, c.type, dir.path()), c.found) << n(c.name);
        EXPECT_EQ(objectDir(), before) << "the object directory is put back";
    }
    /* Without a directory the object directory is searched and left empty. */
    EXPECT_EQ(find(u"shaft", 2, ""), other / "shaft.prt");
    EXPECT_EQ(objectDir(), "<null>");
    EXPECT_EQ(find(u"shaft", 2, ""), "-");
}

TEST_F(ModelFiles, VersionedPathsAndResolvedNames)
{
    // Each case gives the path, whether it can be used and what the buffer holds afterwards. For
    // "plate.prt.4" the buffer is changed: version 4 is not there but plate.prt is, so ".4" is cut
    // off. An unusable path is left as it was.
    struct {
        std::string in;
        int usable;
        std::string out;
    } cases[] = {
        {dir / "plate.prt", 1, dir / "plate.prt"},
        {dir / "bracket.prt", 1, dir / "bracket.prt"},     /* some version is there */
        {dir / "bracket.prt.3", 1, dir / "bracket.prt.3"}, /* that version is there */
        {dir / "plate.prt.4", 1, dir / "plate.prt"},       /* only without the version */
        {dir / "Gear.PRT", 1, dir / "Gear.PRT"},
        {dir / "gear.prt", 0, dir / "gear.prt"}, /* letter case counts here */
        {dir / "none.prt", 0, dir / "none.prt"},
        {dir.path(), 0, dir.path()},
    };
    for (const auto &c : cases) {
        std::u16string path = w(c.in);
        // The check may shorten the path in place, so it gets a full-size buffer; n() then reads
        // up to the first zero.
        path.resize(MDL_NAME_BUF);
        EXPECT_EQ(check_versioned_file(path.data()), c.usable) << c.in;
        EXPECT_EQ(n(path.data()), c.out);
    }
    EXPECT_EQ(file_exists_not_dir((dir / "plate.prt").c_str(), 0), 1);
    EXPECT_EQ(file_exists_not_dir(dir.path().c_str(), 0), 0);
    EXPECT_EQ(file_exists_not_dir(nullptr, 0), 0);

    // Unlike check_versioned_file, this ignores letter case and returns the name of the file
    // actually there, with its highest version: "Bracket.prt" becomes bracket.prt.3.
    EXPECT_EQ(n(resolve_model_file(w(dir / "Bracket.prt").c_str())), dir / "bracket.prt.3");
    EXPECT_EQ(n(resolve_model_file(w(dir / "plate.prt.4").c_str())), dir / "plate.prt");
    // A digit at the end of the extension is not a version, as no dot stands before it.
    ASSERT_TRUE(VyrTestDir::write(dir / "notes.txt5", ""));
    EXPECT_EQ(n(resolve_model_file(w(dir / "notes.txt5").c_str())), dir / "notes.txt5");
    EXPECT_EQ(resolve_model_file(w(dir.path()).c_str()), nullptr);

    EXPECT_EQ(n(make_search_path_name(u"plate.prt", w(dir.path()).c_str())), dir / "plate.prt");
    // The dots are folded in the text alone, since no directory x exists.
    EXPECT_EQ(n(make_search_path_name(u"./x/../plate.prt", w(dir / "").c_str())), dir / "plate.prt");
    // A name that climbs out of the search directory is refused, even though the plate.prt it
    // would lead to exists.
    EXPECT_EQ(make_search_path_name(u"../plate.prt", w(dir / "sub").c_str()), nullptr);
    EXPECT_EQ(make_search_path_name(u"..", w(dir.path()).c_str()), nullptr);
    // A full path needs no search directory and comes back unchanged.
    EXPECT_EQ(n(make_search_path_name(w(dir / "plate.prt").c_str(), nullptr)), dir / "plate.prt");
    EXPECT_EQ(make_search_path_name(nullptr, nullptr), nullptr);
}

/* The instance being made for neutral data, and the engine's hook 13 for
** generics whose location keeps no neutral data. */
struct Hook13Call {
    // What the last hook call received. It is global because the hook is a plain function without
    // a context; the pointers are compared and not followed.
    void *generic = nullptr, *instance = nullptr;
    std::u16string name;
} hook13;
int hook13Record(void *generic, void *instance, const wchar16 *name)
{
    hook13 = {generic, instance, name ? name : u"<null>"};
    return 0x10d; /* only the low byte counts */
}

class InstanceNd : public ModelFiles {
protected:
    // Owned by the fixture: made from plate.prt in SetUp and freed in TearDown.
    pfa_file *generic = nullptr;
    void SetUp() override
    {
        ModelFiles::SetUp();
        generic = pfa_from_name((dir / "plate.prt").c_str());
        ASSERT_NE(generic, nullptr);
    }
    void TearDown() override
    {
        // The hooks are global, so hook13Record would stay in place for later tests if they were
        // not all cleared.
        pfa_nd_set_hooks(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr);
        // The registration is cleared before the generic it may concern is freed.
        set_making_instance_pfa(nullptr, nullptr);
        pfa_free_vyr_file(&generic);
        ModelFiles::TearDown();
    }
    /* The registered instance's full name, or "-"; the registration goes. */
    std::string making()
    {
        // Taking the registration removes it and passes the file to this function, which must free
        // it. A second call in a row therefore gives "-".
        pfa_file *kept = nullptr;
        wchar16 name[PFA_NAME_SIZE], full[PFA_NAME_SIZE];
        if (!pfa_take_making_instance(&kept, name))
            return "-";
        // "?" marks a registered file whose name cannot be formed, kept apart from "-" for no
        // registration.
        std::string r = pfa_get_full_wname(kept, full) == 0 ? n(full) : "?";
        pfa_free_vyr_file(&kept);
        return r;
    }
};

TEST_F(InstanceNd, TheInstanceBeingMadeStaysBesideItsGeneric)
{
    make_instance_pfa(generic, u"SMALL", nullptr, nullptr);
    // The instance name is put in lower case and placed in the generic's directory.
    EXPECT_EQ(making(), dir / "small<plate>.prt");
    // The null is cast because the list needs one element type, and a bare nullptr would not match
    // the strings. A name with a separator, an empty one and a null register nothing.
    for (const char16_t *bad : {u"../x", u"a/b", u"", static_cast<const char16_t *>(nullptr)}) {
        make_instance_pfa(generic, bad, nullptr, nullptr);
        EXPECT_EQ(making(), "-") << n(bad);
    }
    /* An instance whose record is not there propagates nothing and leaves
    ** nothing registered. */
    pfa_file *inst = pfa_from_name((dir / "SMALL<plate>.prt").c_str());
    ASSERT_NE(inst, nullptr);
    // Plain integers whose addresses serve as the two model pointers.
    int gm = 0, im = 0;
    EXPECT_EQ(propagate_instance_nd(generic, inst, u"plate", u"SMALL", &im, 2, &gm, &im), 0);
    EXPECT_EQ(making(), "-");
    /* There, but the file layer has no neutral data for it: the registration
    ** made for the check does not outlive it. */
    ASSERT_TRUE(VyrTestDir::write(dir / "SMALL<plate>.prt", ""));
    EXPECT_EQ(propagate_instance_nd(generic, inst, u"plate", u"SMALL", &im, 2, &gm, &im), 0);
    EXPECT_EQ(making(), "-");
    pfa_free_vyr_file(&inst);
}

TEST_F(InstanceNd, GenericsWithoutStoredNeutralDataAskTheEngine)
{
    int gm = 0, im = 0;
    EXPECT_EQ(load_instance_nd(nullptr, 2, u"plate", u"SMALL", u"SMALL<plate>", &gm, &im), 0) << "no hook";
    // The recorder is the thirteenth argument; the other hooks stay empty.
    pfa_nd_set_hooks(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, hook13Record, nullptr);
    // The hook's value comes back whole, 0x10d and not just its low byte 0x0d. The hook gets both
    // model pointers as passed and the instance name without its generic.
    EXPECT_EQ(load_instance_nd(w(dir / "plate.prt").c_str(), 2, u"plate", u"SMALL", u"SMALL<plate>", &gm, &im), 0x10d);
    EXPECT_EQ(hook13.generic, &gm);
    EXPECT_EQ(hook13.instance, &im);
    EXPECT_EQ(hook13.name, u"SMALL");
    // Cleared so that the name checked next can come only from the second call.
    hook13 = {};
    EXPECT_EQ(search_and_load_instance_nd(2, u"plate", u"BIG", u"BIG<plate>", &gm, &im), 0x10d);
    EXPECT_EQ(hook13.name, u"BIG");
}

/* A session list with one model, ghosts removed after each case. */
class Lookup : public mdtest::Reports {
protected:
    // The object the list item is made for. It is a member of the fixture, so its address stays
    // valid until TearDown removes the item.
    struct ModelPtr {
        int32_t id, type;
    } ptr{0, 2};
    // Held by the fixture, which releases it after the list has let go of it.
    pmeta_model *generic = pmeta_model_alloc(0);
    int list = -1, id = -1;
    // Names and types of the ghosts a test will cause. A test fills this in before making them, so
    // that they are removed even if an ASSERT ends it early.
    std::vector<std::pair<std::u16string, int>> ghosts;
    void SetUp() override
    {
        mdtest::Reports::SetUp();
        name_list_init();
        id = add_object_to_namelist(u"/tmp/vyrfind_gear.prt", &ptr, 2);
        list = get_list_name_by_type(2);
        ASSERT_GE(id, 0);
        ASSERT_EQ(put_name_list_userdata(list, id, generic), 1);
        // Lists SMALL as an instance of the generic, which is what the tests later ask to have
        // made from it.
        p_obj_add_instance_by_name(generic->p_obj, u"SMALL", nullptr);
        // Discards reports from the setup, leaving the test with its own.
        take();
    }
    void TearDown() override
    {
        for (const auto &[name, type] : ghosts)
            remove_from_ghost_list(name.c_str(), type);
        // The item goes before the record it holds; released first, the record could still be
        // reached through the list.
        remove_name_list_keep_model(list, id);
        pmeta_model_release(&generic);
        take();
        mdtest::Reports::TearDown();
    }
};

TEST_F(Lookup, ListsGhostsAndInstancesMadeFromTheirGeneric)
{
    // The item was added under a full path but is found by its bare name, in either letter case,
    // by id or with its extension. Each way must lead to the same record, not a copy.
    EXPECT_EQ(pmeta_find_model(u"vyrfind_gear", 2, -1, 0, 0), generic);
    EXPECT_EQ(pmeta_lookup_model_by_name(u"VYRFIND_GEAR", 2, 0), generic);
    EXPECT_EQ(pmeta_find_model_by_id(2, id), generic);
    EXPECT_EQ(pmeta_find_model_by_file_name(u"vyrfind_gear.prt", 0), generic);
    EXPECT_EQ(pmeta_p_obj_by_name(u"vyrfind_gear", 2, -1, 0), generic->p_obj);
    EXPECT_EQ(pmeta_p_obj_of(generic), generic->p_obj);
    EXPECT_EQ(pmeta_find_or_load_model(u"vyrfind_gear", 2, nullptr), generic);
    EXPECT_EQ(pmeta_find_model(u"vyrfind_gear", 3, -1, 0, 1), nullptr) << "a type without a list";
    EXPECT_EQ(pmeta_find_model(u"vyrfind_none", 2, -1, 0, 1), nullptr);

    /* An instance: made once from the generic, then found as a ghost. */
    ghosts = {{u"SMALL<vyrfind_gear>", 2}};
    // A plain lookup does not make the instance, so this has to run before the call that does.
    EXPECT_EQ(pmeta_lookup_model_by_name(u"SMALL<vyrfind_gear>", 2, 0), nullptr);
    wchar16 inst[MDL_NAME_BUF];
    // Splits off the extension and the generic's name, writes the instance part to inst and makes
    // the instance from the listed generic.
    auto *made = static_cast<pmeta_model *>(pmeta_find_or_load_by_name(2, u"SMALL<vyrfind_gear>.prt", 0, inst));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(n(inst), "SMALL");
    EXPECT_EQ(made->ref_count, 1) << "held by the ghost list alone";
    ASSERT_NE(made->p_obj, nullptr);
    EXPECT_EQ(n(made->p_obj->name), "SMALL");
    // From here on the plain lookups succeed too, because they find the ghost. The instance and
    // its generic may be given as one name or as two.
    EXPECT_EQ(pmeta_get_model_by_name(u"small<VYRFIND_GEAR>", 2, 0), made);
    EXPECT_EQ(find_model_in_ghost_list(2, u"Small<vyrfind_gear>.prt"), made);
    EXPECT_EQ(find_model_by_inst_name(u"vyrfind_gear", u"SMALL", 2), made);
    EXPECT_EQ(find_model_by_inst_name(u"SMALL<vyrfind_gear>", nullptr, 2), made);
    EXPECT_EQ(find_model_in_ghost_list(1, u"SMALL<vyrfind_gear>"), nullptr);
    EXPECT_EQ(find_model_in_ghost_list(2, nullptr), nullptr);
    // Without the generic nothing can be made, yet inst is filled in, so it says nothing about
    // success.
    EXPECT_EQ(pmeta_find_or_load_by_name(2, u"OTHER<vyrfind_none>", 0, inst), nullptr);
    EXPECT_EQ(n(inst), "OTHER");

    pmeta_model *copy = pmeta_model_alloc(1);
    EXPECT_EQ(pmeta_copy_model_all(copy, made), 1);
    EXPECT_EQ(n(copy->p_obj->name), "SMALL");
    // The copy has a P_object of its own, so releasing it leaves the instance's alone.
    EXPECT_NE(copy->p_obj, made->p_obj);
    pmeta_model_release(&copy);
}

TEST_F(Lookup, InformationRecordOfTheModelFoundByName)
{
    // A value to recognise, showing that the information comes from this record.
    generic->p_obj->revnum_std = 7;
    pmeta_model_info *info = nullptr;
    ASSERT_EQ(pmeta_model_info_by_name_noload(u"VYRFIND_GEAR", 2, &info), 0);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->revnum_std, 7);
    ASSERT_EQ(xar_count(&info->instances), 1);
    EXPECT_STREQ(info->instances[0]->name, "SMALL");
    // The information record belongs to the caller, who frees it before the pointer is used for
    // the next one.
    pmeta_model_info_free(&info);

    /* An instance of the listed generic, made and kept as a ghost on the way. */
    ghosts = {{u"SMALL<vyrfind_gear>", 2}};
    ASSERT_EQ(pmeta_model_info_by_name_load(u"SMALL<vyrfind_gear>.prt", 2, &info), 0);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(xar_count(&info->instances), 0) << "an instance has none of its own";
    pmeta_model_info_free(&info);
    EXPECT_NE(find_model_in_ghost_list(2, u"SMALL<vyrfind_gear>"), nullptr);

    /* Nothing found: 4 and no record; bad arguments: 99. */
    pmeta_model_info kept{};
    struct {
        const wchar16 *name;
        int type;
        bool with_out;
        int code;
    } const cases[] = {
        {u"vyrfind_none", 2, true, 4},
        {u"vyrfind_gear", 3, true, 4}, /* a type without a list */
        {nullptr, 2, true, 99},
        {u"vyrfind_gear", 2, false, 99},
    };
    for (const auto &c : cases) {
        info = &kept;
        EXPECT_EQ(pmeta_model_info_by_name(c.name, c.type, c.with_out ? &info : nullptr, 0), c.code) << c.code;
        EXPECT_EQ(info, c.code == 4 ? nullptr : &kept) << "bad arguments leave the caller's pointer alone";
    }
}

TEST(NameMapping, DtmNamesFollowTheirAssembly)
{
    P_object *p = nullptr;
    ASSERT_EQ(alloc_p_obj(&p), 1);
    // The dependency "A!B" is what turns "A_DTM" into "B_DTM" below.
    add_dependency(&p->depend, u"A!B", 1, 0, 4, nullptr, nullptr, -1);
    // The name is changed only for type 2, and only if the part before "_DTM" has a dependency.
    // What follows the first "_DTM" is dropped, so "A_DTM7" and "A_DTM_DTM" both give "B_DTM".
    // "C_DTM" has no entry and stays.
    struct {
        const char16_t *in;
        int type, done;
        const char16_t *out;
    } cases[] = {
        {u"A_DTM", 2, 1, u"B_DTM"}, {u"A_DTM7", 2, 1, u"B_DTM"}, {u"A_DTM", 1, 0, u"A_DTM"},
        {u"C_DTM", 2, 0, u"C_DTM"}, {u"A", 2, 0, u"A"},          {u"A_DTM_DTM", 2, 1, u"B_DTM"},
    };
    for (const auto &c : cases) {
        std::u16string name(c.in);
        // The name is replaced in place, so the buffer gets its full size first.
        name.resize(MDL_NAME_BUF);
        EXPECT_EQ(repl_dtm_model_name(name.data(), c.type, p, 0), c.done) << n(c.in);
        EXPECT_EQ(n(name.data()), n(c.out));
    }
    free_p_obj(p);
}

} // namespace
