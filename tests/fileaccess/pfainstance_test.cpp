/*
 * Checks how a record's name is joined, split and converted between an instance form such as
 * b12<bracket> and its generic, and how the generic's file is then found. The records f and g come
 * from the scratch fixture, and rawName sets a name without the checks under test. The file
 * searches run on process-wide state: FsMethod swaps a file system method for the length of a
 * test, and the directory hook reads the workspace and commonspace strings. librarySearch logs
 * each request and answers from foundIn, so a test sets these globals before the call.
 */
#include "fileaccess/pfainstance.h"

#include <cstdint>
#include <string>
#include <vector>

#include "fileaccess/pfahints.h"
#include "fileaccess/pfamodelfile.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfandhooks.h"
#include "fileaccess/pfaobjtype.h"
#include "fileaccess/pfaparse.h"
#include "fileaccess/pfasubclass.h"
#include "tests/fileaccess/pfa_scratch_testutil.h"

using namespace pfatest;

namespace {

/* The name field set as is, bypassing the namers' checks. */
void rawName(pfa_file *f, const char *text) { ASSERT_EQ(pfa_put_field(f, PFA_FIELD_NAME, text), 0); }

std::string splitOf(pfa_file *f)
{
    char generic[PFA_NAME_SIZE], instance[PFA_NAME_SIZE];
    EXPECT_EQ(pfa_split_instance_name(f, generic, instance), 0);
    return std::string(generic) + "|" + instance;
}

class InstanceTest : public ScratchFiles {};

TEST_F(InstanceTest, MakingAndSplittingNames)
{
    rawName(f, "bracket");
    EXPECT_EQ(pfa_make_instance_name(f, "b12"), 0);
    EXPECT_EQ(field(f, PFA_FIELD_NAME), "b12<bracket>");
    EXPECT_EQ(pfa_is_instance_name(f), 1);
    EXPECT_EQ(pfa_make_instance_name(f, "b13"), 17);
    EXPECT_EQ(field(f, PFA_FIELD_NAME), "b12<bracket>");

    for (const char *bad : {"../x", "a/b", "a\\b", "..", ".", "x<y", "x>", ""}) {
        SCOPED_TRACE(bad);
        rawName(g, "bracket");
        // Each round starts from a plain generic again. A record that is already an instance is
        // refused with 17, which would hide the 9 expected for the bad text.
        pfa_set_instance_name(g, 0);
        EXPECT_EQ(pfa_make_instance_name(g, bad), 9);
        EXPECT_EQ(field(g, PFA_FIELD_NAME), "bracket");
    }
    EXPECT_EQ(pfa_make_instance_name(g, nullptr), 9);
    EXPECT_EQ(pfa_make_instance_name(nullptr, "b"), 9);

    // Splitting goes at the first < and needs the > to be the last character, so a<b<c> gives
    // instance a and generic b<c. An empty instance is accepted, an empty generic is not. Where
    // either part holds a path step such as ../x or ..\a, the whole text comes back as the generic
    // and the instance is empty.
    struct Case {
        const char *name, *split;
    } cases[] = {
        {"b12<bracket>", "bracket|b12"},
        {"b12<bracket>x", "b12<bracket>x|"},
        {"b12<../x>", "b12<../x>|"},
        {"..\\a<g>", "..\\a<g>|"},
        {"bracket", "bracket|"},
        {"<g>", "g|"},
        {"b<>", "b<>|"},
        {"a<b<c>", "b<c|a"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rawName(g, c.name);
        EXPECT_EQ(splitOf(g), c.split);
    }
    char out[PFA_NAME_SIZE] = "junk";
    EXPECT_EQ(pfa_split_instance_name(g, out, nullptr), 9);
    EXPECT_STREQ(out, "");

    wchar16 generic[PFA_INSTANCE_PART31], instance[PFA_INSTANCE_PART31];
    rawName(g, "b12<bracket>");
    EXPECT_EQ(pfa_split_instance_wname31(g, generic, instance), 0);
    EXPECT_EQ(std::u16string(generic), u"bracket");
    EXPECT_EQ(std::u16string(instance), u"b12");
    // The wide form limits a part to 31 characters: 32 letters before the bracket give 6, and 31
    // just fit.
    rawName(g, (std::string(32, 'i') + "<g>").c_str());
    EXPECT_EQ(pfa_split_instance_wname31(g, generic, instance), 6);
    rawName(g, (std::string(31, 'i') + "<g>").c_str());
    EXPECT_EQ(pfa_split_instance_wname31(g, generic, instance), 0);
    EXPECT_EQ(pfa_split_instance_wname31(g, generic, nullptr), 9);
}

TEST_F(InstanceTest, WideNamingDropsTheVersionTextAndWithItTheAttachments)
{
    for (bool withIter : {false, true}) {
        SCOPED_TRACE(withIter);
        Rec r;
        rawName(r, "bracket");
        if (withIter) {
            ASSERT_EQ(pfa_put_field(r, PFA_FIELD_ITER, "A.1"), 0);
        }
        ASSERT_EQ(pfa_set_content_hints(r, u"m.prt", 1, 0, nullptr, 0, nullptr), 0);
        EXPECT_EQ(pfa_make_instance_wname(r, u"b12"), 0);
        EXPECT_EQ(field(r, PFA_FIELD_NAME), "b12<bracket>");
        EXPECT_EQ(field(r, PFA_FIELD_ITER), "");
        int has = -1;
        pfa_has_content_hints(r, &has);
        // The hints go together with the version text: with A.1 set they are gone after the
        // renaming (0), without it they stay (1). Starting has at -1 makes the round fail if the
        // query writes nothing.
        EXPECT_EQ(has, !withIter);
    }
    EXPECT_EQ(pfa_make_instance_wname(f, u"../up"), 9);
}

TEST_F(InstanceTest, TurningBetweenForms)
{
    name(f, "B12<Bracket>.PRT");
    EXPECT_EQ(pfa_mark_instance_name(f), 1);
    EXPECT_EQ(field(f, PFA_FIELD_NAME), "b12<bracket>");
    EXPECT_EQ(field(f, PFA_FIELD_EXT), "prt");
    EXPECT_EQ(pfa_is_instance_name(f), 1);
    EXPECT_EQ(f->type, 2);
    name(g, "b12<bracket>.txt"); /* the type has no instances */
    EXPECT_EQ(pfa_mark_instance_name(g), 0);
    name(g, "bracket.prt");
    EXPECT_EQ(pfa_mark_instance_name(g), 0);

    pfa_file *copy = pfa_duplicate(f);
    ASSERT_EQ(pfa_put_version(f, 4), 0);
    char instance[PFA_NAME_SIZE];
    EXPECT_EQ(pfa_instance_to_generic(f, instance, 1), 1);
    EXPECT_STREQ(instance, "b12");
    EXPECT_EQ(field(f, PFA_FIELD_NAME), "bracket");
    EXPECT_EQ(pfa_is_instance_name(f), 0);
    EXPECT_EQ(pfa_get_version(f), 4); /* the file system has no instance-index answer */
    EXPECT_EQ(pfa_instance_to_generic(f, instance, 0), 0);

    wchar16 generic[PFA_NAME_SIZE];
    EXPECT_EQ(pfa_instance_to_own_name(copy, generic), 1);
    EXPECT_EQ(field(copy, PFA_FIELD_NAME), "b12");
    EXPECT_EQ(std::u16string(generic), u"bracket");
    EXPECT_EQ(pfa_is_instance_name(copy), 0);
    pfa_free_vyr_file(&copy);
}

int answerZero(pfa_file *) { return 0; }

// The counterpart of the version check in TurningBetweenForms: there version 4 survives at a
// location without the method, here the location answers 0 and both the number and the version
// text are cleared.
TEST_F(InstanceTest, DroppingTheVersionAsksTheLocation)
{
    TestLocation loc(LOC_A);
    loc.method(PFAM_PfaLocUsesInstIndex, PLM_CALL_F, answerZero);
    rawName(f, "b12<bracket>");
    ASSERT_EQ(pfa_put_field(f, PFA_FIELD_ITER, "A.1"), 0);
    f->version = 3;
    f->location = LOC_A;
    EXPECT_EQ(pfa_instance_to_generic(f, nullptr, 1), 1);
    EXPECT_EQ(f->version, 0);
    EXPECT_EQ(field(f, PFA_FIELD_ITER), "");
    f->location = PfaStdFilesystem;
}

/* Instance records answer 42, other records 5. */
int subclassAnswer(pfa_file *f, void *out)
{
    *(int *)out = pfa_is_instance_name(f) ? 42 : 5;
    return 0;
}

TEST_F(InstanceTest, InstanceRecordsAndSubclasses)
{
    Rec plain;
    EXPECT_EQ(pfa_add_inst_pfa(f, plain), 9);
    pfa_file *inst = pfa_duplicate(plain);
    rawName(inst, "bracket");
    ASSERT_EQ(pfa_make_instance_name(inst, "b12"), 0);
    EXPECT_EQ(pfa_add_inst_pfa(f, inst), 0);
    pfa_file *second = pfa_duplicate(inst);
    // Adding over an existing instance record replaces it with an information message and still
    // returns 0. The record is kept by pointer rather than copied, as got == second shows.
    EXPECT_EQ(pfa_add_inst_pfa(f, second), 0);
    EXPECT_EQ(take(), "pfa_add_inst_pfa:  already had one (INFO MESSAGE)\n");
    pfa_file *got = nullptr;
    EXPECT_EQ(pfa_get_inst_pfa(f, &got, 0), 0);
    EXPECT_EQ(got, second);
    EXPECT_EQ(pfa_get_inst_pfa(g, &got, 0), 2);
    EXPECT_EQ(pfa_get_inst_pfa(nullptr, &got, 0), 9);

    /* A copy carries a duplicate; a subclass reaches the instance record. */
    pfa_file *copy = pfa_duplicate(f);
    EXPECT_EQ(pfa_get_inst_pfa(copy, &got, 0), 0);
    EXPECT_NE(got, second);
    EXPECT_EQ(field(got, PFA_FIELD_NAME), "b12<bracket>");
    EXPECT_EQ(pfa_has_file_subclass(copy), 0);
    EXPECT_EQ(pfa_set_file_subclass(copy, 7), 0);
    EXPECT_EQ(pfa_has_file_subclass(got), 1);
    int value = 0;
    EXPECT_EQ(pfa_get_file_subclass_quickly(got, &value), 0);
    EXPECT_EQ(value, 7);
    pfa_free_vyr_file(&copy);

    /* Without a subclass the location is asked, about the instance record first. */
    TestLocation loc(LOC_A);
    loc.method(PFAM_PfaQuickSubclassCheck, PLM_CALL_FP, subclassAnswer);
    // Three answers follow in turn. With f in the file system nobody answers and the result is 2.
    // With f alone in LOC_A the method is asked about f, which is no instance, and gives 5. Once
    // the instance record is there too, it is asked first and gives 42.
    EXPECT_EQ(pfa_get_file_subclass_quickly(f, &value), 2);
    f->location = LOC_A;
    EXPECT_EQ(pfa_get_file_subclass_quickly(f, &value), 0);
    EXPECT_EQ(value, 5);
    second->location = LOC_A;
    EXPECT_EQ(pfa_get_file_subclass_quickly(f, &value), 0);
    EXPECT_EQ(value, 42);
    // f belongs to the fixture and outlives loc, so it must not stay in the test location.
    f->location = PfaStdFilesystem;
    EXPECT_EQ(pfa_get_file_subclass_quickly(nullptr, &value), 11);
    EXPECT_EQ(pfa_set_file_subclass(nullptr, 1), 11);

    // A last argument of 1 takes the instance record out of f: the next request finds none (2),
    // and freeing the record is now up to the test.
    EXPECT_EQ(pfa_get_inst_pfa(f, &got, 1), 0);
    EXPECT_EQ(pfa_get_inst_pfa(f, &got, 0), 2);
    pfa_free_vyr_file(&got);
}

/* ---- the generic's file ---- */

std::u16string workspace, commonspace;
// Any name other than PDM_WORKSPACE gets the common space, and an empty string counts as an unset
// variable, returned as null. The pointer refers to the global string itself, so it can go stale
// when a test assigns a new value.
const wchar16 *dirVariable(const wchar16 *name)
{
    std::u16string n = name;
    const std::u16string &v = n == u"PDM_WORKSPACE" ? workspace : commonspace;
    return v.empty() ? nullptr : v.c_str();
}
void setDirHook(pfa_nd_dirvar_hook h)
{
    pfa_nd_set_hooks(h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr);
}

/* Library searches are logged; the generic is found in `foundIn` alone. */
std::vector<std::string> searches;
std::string foundIn;
// A miss is told through results[0], 1 for not found, while the return value stays 0. Just the
// first name and library are looked at. The directory has to match foundIn exactly, trailing slash
// included.
int librarySearch(pfa_file *dir, int count, void *names, void *libraries, void *results)
{
    char path[PFA_NAME_SIZE];
    pfa_get_full_name(dir, path);
    std::string name = ((char **)names)[0];
    searches.push_back(std::string(path) + " " + name + " [" + ((char **)libraries)[0] + "]");
    ((int *)results)[0] = path == foundIn ? 0 : 1;
    (void)count;
    return 0;
}
int numbered(pfa_file *) { return PFA_VERSIONING_NUMBERED; }

/* Methods added to the file system for one test, then put back. */
class FsMethod {
public:
    FsMethod(int method, int code, pfaloc_method_fn fn) : method_(method), code_(code)
    {
        // The old entry is read before the slot is overwritten, since the destructor needs it.
        // had_ keeps apart a slot that was filled and one that was empty.
        had_ = pfaloc_get_func_low(PfaStdFilesystem, method, code, &old_);
        EXPECT_TRUE(pfa_loc_register_append(PfaStdFilesystem));
        pfa_loc_method_register(PfaStdFilesystem, method, code, fn);
        pfa_loc_register_setup(0);
    }
    ~FsMethod()
    {
        // Runs when the test body ends, also after a failed assertion returns early, so later
        // tests meet the file system as it was: a former method is put back, a slot that was empty
        // is emptied.
        pfa_loc_register_append(PfaStdFilesystem);
        if (had_)
            pfa_loc_method_register(PfaStdFilesystem, method_, code_, old_);
        else
            pfa_loc_method_unregister(PfaStdFilesystem, method_);
        pfa_loc_register_setup(0);
    }

private:
    int method_, code_, had_;
    pfaloc_method_fn old_ = nullptr;
};

class GenericTest : public ScratchFiles {
protected:
    // The hook and the strings are globals that outlive a test. Clearing them here, which also
    // happens after a failed assertion, keeps one test's spaces and search log out of the next.
    void TearDown() override
    {
        setDirHook(nullptr);
        workspace.clear();
        commonspace.clear();
        searches.clear();
        foundIn.clear();
        ScratchFiles::TearDown();
    }
    std::string fullName(pfa_file *r)
    {
        char buf[PFA_NAME_SIZE];
        EXPECT_EQ(pfa_get_full_name(r, buf), 0);
        return buf;
    }
    void instanceIn(const std::string &where)
    {
        name(f, where + "b12<bracket>.prt");
        ASSERT_EQ(pfa_mark_instance_name(f), 1);
    }
    static std::u16string wide(const std::string &s) { return std::u16string(s.begin(), s.end()); }
};

TEST_F(GenericTest, NewestVersionBesideTheInstance)
{
    FsMethod versions(PFAM_PfaLocGetVersioning, PLM_CALL_F, (pfaloc_method_fn)numbered);
    ASSERT_TRUE(VyrTestDir::write(dir / "bracket.prt.1", ""));
    ASSERT_TRUE(VyrTestDir::write(dir / "bracket.prt.3", ""));
    instanceIn("");
    pfa_file *generic = pfa_find_generic_of_instance(f);
    ASSERT_NE(generic, nullptr);
    EXPECT_EQ(fullName(generic), dir / "bracket.prt.3");
    EXPECT_EQ(pfa_is_instance_name(generic), 0);
    pfa_free_vyr_file(&generic);

    name(g, "b12<other>.prt");
    ASSERT_EQ(pfa_mark_instance_name(g), 1);
    EXPECT_EQ(pfa_find_generic_of_instance(g), nullptr); /* no generic, no library search */
    name(g, "bracket.prt");
    EXPECT_EQ(pfa_find_generic_of_instance(g), nullptr); /* not an instance */
}

TEST_F(GenericTest, InstanceFileKeepsTheInstanceName)
{
    FsMethod versions(PFAM_PfaLocGetVersioning, PLM_CALL_F, (pfaloc_method_fn)numbered);
    ASSERT_TRUE(VyrTestDir::write(dir / "bracket.prt.2", ""));
    instanceIn("");
    pfa_file *inst = pfa_resolve_instance_file(f);
    ASSERT_NE(inst, nullptr);
    // The file found is bracket.prt.2; the result takes its directory and version but keeps the
    // instance's name, so no file of that very name need exist.
    EXPECT_EQ(fullName(inst), dir / "b12<bracket>.prt.2");
    EXPECT_EQ(pfa_is_instance_name(inst), 1);
    pfa_free_vyr_file(&inst);
    name(g, "b12<other>.prt");
    ASSERT_EQ(pfa_mark_instance_name(g), 1);
    EXPECT_EQ(pfa_resolve_instance_file(g), nullptr) << "no generic's file";
}

TEST_F(GenericTest, LibrarySearchAndTheOtherPdmSpace)
{
    FsMethod search(PFAM_PfaLibrarySearch, PLM_CALL_FIPPP, (pfaloc_method_fn)librarySearch);
    std::string ws = dir / "ws/", cs = dir / "cs/";
    foundIn = dir / "";
    instanceIn("");
    pfa_file *generic = pfa_find_generic_of_instance(f);
    ASSERT_NE(generic, nullptr);
    EXPECT_EQ(fullName(generic), dir / "bracket.prt");
    EXPECT_EQ(searches, (std::vector<std::string>{foundIn + " bracket.prt [b12]"}));
    pfa_free_vyr_file(&generic);

    /* In the workspace, found in the common space. */
    searches.clear();
    workspace = wide(ws);
    commonspace = wide(cs);
    setDirHook(dirVariable);
    foundIn = cs;
    instanceIn("ws/");
    generic = pfa_find_generic_of_instance(f);
    ASSERT_NE(generic, nullptr);
    EXPECT_EQ(fullName(generic), cs + "bracket.prt");
    EXPECT_EQ(searches, (std::vector<std::string>{ws + " bracket.prt [b12]", cs + " bracket.prt [b12]"}));
    pfa_free_vyr_file(&generic);

    /* The PDM spaces' own search keeps the instance name. */
    searches.clear();
    generic = pfa_find_generic_in_pdm_spaces(f);
    ASSERT_NE(generic, nullptr);
    EXPECT_EQ(fullName(generic), cs + "b12<bracket>.prt");
    // The order is as above, the record's own space first and the other after the miss, but the
    // full instance name is searched for and the library is empty.
    EXPECT_EQ(searches, (std::vector<std::string>{ws + " b12<bracket>.prt []", cs + " b12<bracket>.prt []"}));
    pfa_free_vyr_file(&generic);

    /* Found nowhere. */
    foundIn = "none";
    EXPECT_EQ(pfa_find_generic_of_instance(f), nullptr);
    EXPECT_EQ(pfa_find_generic_in_pdm_spaces(f), nullptr);

    /* Outside the spaces: a plain copy. */
    instanceIn("");
    // foundIn still names no directory, so this result cannot come from a library search.
    generic = pfa_find_generic_in_pdm_spaces(f);
    ASSERT_NE(generic, nullptr);
    EXPECT_EQ(fullName(generic), dir / "b12<bracket>.prt");
    pfa_free_vyr_file(&generic);
}

TEST_F(GenericTest, PdmSpaces)
{
    wchar16 out[PFA_NAME_SIZE] = u"junk";
    EXPECT_EQ(pfa_pdm_workspace_dir(out), 4);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(pfa_in_pdm_space(u"/any"), 0);
    std::string ws = dir / "ws/", cs = dir / "cs/";
    workspace = wide(ws);
    setDirHook(dirVariable);
    EXPECT_EQ(pfa_pdm_workspace_dir(out), 0);
    EXPECT_EQ(std::u16string(out), workspace);
    EXPECT_EQ(pfa_pdm_commonspace_dir(out), 4);
    ASSERT_EQ(pfa_put_full_name(f, (ws + "m.prt").c_str()), 0);
    EXPECT_EQ(pfa_other_pdm_space(f, g), 0); /* the common space is unknown */
    commonspace = wide(cs);
    // The target is the top directory of the opposite space: cs/sub/m.prt gives ws/, with neither
    // sub nor the file name kept. A path outside both gives 0, and its target is not looked at.
    struct Case {
        std::string path;
        int inSpace, other;
        std::string target;
    } cases[] = {
        {ws + "m.prt", 1, 1, cs},
        {cs + "sub/m.prt", 1, 1, ws},
        {dir / "m.prt", 0, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(pfa_in_pdm_space(wide(c.path).c_str()), c.inSpace);
        ASSERT_EQ(pfa_put_full_name(f, c.path.c_str()), 0);
        Rec target;
        EXPECT_EQ(pfa_other_pdm_space(f, target), c.other);
        if (c.other) {
            EXPECT_EQ(fullName(target), c.target);
        }
    }
}

} // namespace
