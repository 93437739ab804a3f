/*
** Component records and the dependency walks: the visit over cached model
** ND and over the header's dependencies, the printed dumps, the
** representation rules, and member trees collected from model files the
** store's own writers made.
*/
#include "nd/engine/ndmembers.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "basictk/rtlcore/xar.h"
#include "fileaccess/pfacurdir.h"
#include "fileaccess/pfaobjtype.h"
#include "fileaccess/searchcomp.h"
#include "modeldata/pmetabind.h"
#include "modeldata/pmetaload.h"
#include "modeldata/pobjdep.h"
#include "nd/engine/vyredriver.h"
#include "tests/modeldata/pmetabind_testutil.h"
#include "tests/nd/editable/ndl03test.h"
#include "tests/nd/engine/ndcachetest.h"
#include "tests/nd/engine/vyremodel_testutil.h"
#include "tests/support/vyrtestdir.h"

namespace {

using ndcachetest::Model;

// Unlike a plain conversion this takes null and gives an empty string, because the loop tests the
// pointer before reading through it. Units are cast to char, so only ASCII survives.
std::string narrow(const char16_t *s)
{
    std::string out;
    for (; s && *s; ++s)
        out += char(*s);
    return out;
}

/* A dependency of the kind on name.prt, placed at (x, 2.5, -0.125). */
xrchandle<ND_Dependency_L03> dep(const char *name, int32_t kind, int32_t id, double x = 1)
{
    // Fractions such as 2.5 and -0.125 are exact in binary, so the tests can compare placements
    // with plain equality and expect short printed forms.
    return ndl03test::dependency(ndwrappertest::descriptor(name, nullptr, "prt"), kind,
                                 ndl03test::component(id, ndl03test::matrix(x, 2.5, -0.125)));
}

xrchandle<ND_Model_L03> l03With(std::initializer_list<xrchandle<ND_Dependency_L03>> deps)
{
    return ndl03test::model(nullptr, ndl03test::modelDependencies(deps));
}

// Calls are counted from 1, so a stopAt of 0 is never reached and the visit runs to its end.
struct Counting {
    int calls = 0, stopAt = 0;
    std::vector<std::string> names;
};

// Records the name first and decides afterwards, so the dependency that stops the walk is in the
// list too. The buffer starts empty and stays a valid string even if no name is written.
int countingVisitor(nd_any_dependency *d, void *user)
{
    auto *c = static_cast<Counting *>(user);
    char name[PFA_NAME_SIZE] = "";
    d->fileName(name, sizeof name);
    c->names.push_back(name);
    return ++c->calls == c->stopAt ? 0 : 1;
}

// With stopAt 3 the visitor answers 1, 1, 0. The visit returns 3, which counts the stopping call,
// and "d" is never seen.
TEST(NdMemberWalks, VisitStopsAfterTheCallThatGivesZero)
{
    Model m;
    nd_cache_l03(m.m, l03With({dep("a", 2, 1), dep("b", 2, 2), dep("c", 2, 3), dep("d", 2, 4)}).get(), nullptr);
    Counting c;
    c.stopAt = 3;
    EXPECT_EQ(ndmod_visit_dependencies(m.m, u"asm.asm", &countingVisitor, &c), 3);
    EXPECT_EQ(c.names, (std::vector<std::string>{"a.prt", "b.prt", "c.prt"}));
    // A null visitor is answered with 0 visits, even though the model has four dependencies to
    // offer.
    EXPECT_EQ(ndmod_visit_dependencies(m.m, u"asm.asm", nullptr, &c), 0);
}

TEST(NdMemberWalks, WithoutCachedNdTheHeaderDependenciesAreVisited)
{
    // Nothing is cached on this model, so the visit has to take its dependencies from the header's
    // depend array. The names come out with the extension of their object type, "bolt" as
    // "bolt.prt".
    Model m(true);
    for (const char16_t *name : {u"bolt", u"nut"})
        add_dependency(&m.header()->depend, name, obj_type_from_wext(u"prt"), 0, 0x2, nullptr, u"why", -1);
    Counting c;
    EXPECT_EQ(ndmod_visit_dependencies(m.m, u"asm.asm", &countingVisitor, &c), 2);
    EXPECT_EQ(c.names, (std::vector<std::string>{"bolt.prt", "nut.prt"}));
    // The buffer is filled beforehand to show that a search without a master file empties it as
    // well as returning 0.
    wchar16 buffer[PFA_NAME_SIZE] = u"junk";
    EXPECT_EQ(ndmod_find_master_file(m.m, buffer), 0);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(ndmod_visit_dependencies(nullptr, u"asm.asm", &countingVisitor, &c), 0);
}

TEST(NdMemberRecords, RecordsForComponentsAndTheMasterOnly)
{
    // The kinds that make a record stand first, so the three records have the indexes 0 to 2 in
    // the order of the table.
    const struct {
        int32_t kind;
        bool kept;
    } kinds[] = {{2, true}, {0x8000, true}, {ND_MEMBER_MASTER_TYPE, true}, {-3, false}, {0x20, false}, {0, false}};
    nd_member_record *members = nullptr;
    for (const auto &k : kinds) {
        nd_any_dependency holder(dep("part", k.kind, 7, 4.0));
        // The result is 1 for skipped kinds too, so it does not tell whether a record was added.
        // The array's count does: six calls, three records.
        EXPECT_EQ(nd_add_member_record(&holder, &members), 1);
    }
    ASSERT_EQ(xar_count(&members), 3);
    // A reference into the array is good only until the next append, which may move the elements.
    // Both references are finished with before the fourth record is added.
    const nd_member_record &placed = members[0];
    EXPECT_EQ(narrow(placed.full_name), "part.prt");
    EXPECT_EQ(placed.id, 7);
    EXPECT_EQ(placed.type, 2);
    EXPECT_EQ(placed.flags, ND_MEMBER_FILE_FOUND | ND_MEMBER_TRANSFORM_FOUND);
    // Twelve numbers make a placement: nine for the axes, then the position. Index 9 is therefore
    // the x of 4.0 given above, and index 11 the z of -0.125.
    EXPECT_EQ(placed.placement[1], 1);
    EXPECT_EQ(placed.placement[9], 4.0);
    EXPECT_EQ(placed.placement[11], -0.125);
    const nd_member_record &master = members[2];
    EXPECT_EQ(narrow(master.full_name), "part.prt");
    // The master's dependency was built with component id 7 and a matrix like the others, yet its
    // record takes neither: id 0, no transform flag and a placement of zeros.
    EXPECT_EQ(master.flags, ND_MEMBER_FILE_FOUND);
    EXPECT_EQ(master.id, 0);
    EXPECT_EQ(master.type, ND_MEMBER_MASTER_TYPE);
    for (double v : master.placement)
        EXPECT_EQ(v, 0);

    // A name that cannot be formed leaves the record nameless.
    nd_any_dependency longName(dep(std::string(40, 'n').c_str(), 2, 8));
    nd_add_member_record(&longName, &members);
    ASSERT_EQ(xar_count(&members), 4);
    EXPECT_EQ(members[3].full_name[0], 0);
    EXPECT_EQ(members[3].flags, ND_MEMBER_TRANSFORM_FOUND);
    // Freeing goes through the address of the array, so the caller's pointer is null afterwards
    // and can be used for a new tree.
    nd_free_member_tree(&members);
    EXPECT_EQ(members, nullptr);
}

TEST(NdMemberRecords, PrintedDumps)
{
    nd_any_dependency holder(dep("bolt", 2, 5, 3.0));
    testing::internal::CaptureStdout();
    nd_print_component(&holder, nullptr);
    // When no name can be formed the component dump is one failure line, with no id, type or
    // placement after it.
    nd_any_dependency nameless(dep(std::string(40, 'n').c_str(), 2, 8));
    nd_print_component(&nameless, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Component name: bolt.prt\nComponent id: 5\nDependency type: 2\n"
              "Component placement: 0, 1, 0, -1, 0, 0, 0, 0, 1, 3, 2.5, -0.125, \n"
              "Failure serializing component.\n");

    nd_member_record *top = nullptr;
    nd_add_member_record(&holder, &top);
    // Adding a record sets neither the scale nor these two flags. They are written by hand so that
    // the dump has something to show on those lines.
    top[0].scale = 0.5;
    top[0].flags |= ND_MEMBER_CHILDREN_FOUND | ND_MEMBER_EXCLUDED;
    // The same component becomes a child of the first record, without a scale or status of its
    // own, to show the indented level and the values of an untouched record.
    nd_add_member_record(&holder, &top[0].children);
    testing::internal::CaptureStdout();
    nd_print_member_tree(top, 0);
    const std::string out = testing::internal::GetCapturedStdout();
    nd_free_member_tree(&top);
    const std::string first = "_________________________\nMember fullname:  bolt.prt\nMember id:        5\n"
                              "Member type:      2\nMember placement: 0, 1, 0, \n"
                              "                  -1, 0, 0, \n                  0, 0, 1, \n"
                              "                  3, 2.5, -0.125, \n                  File found:  True\n"
                              "Children found:  True\nTransform found:  True\nLENGTH_UNIT_FOUND:  Not set\n"
                              "Scale:  0.5\nESR status:  Excluded\n\n";
    // This must stop the test on a mismatch: the substr below starts at first.size() and would
    // throw if the output were shorter than that.
    ASSERT_EQ(out.substr(0, first.size()), first);
    const std::string second = out.substr(first.size());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // One level down, lines are indented by four spaces.
    EXPECT_EQ(second.rfind("    _________________________\n    Member fullname:  bolt.prt\n", 0), 0u) << second;
    EXPECT_NE(second.find("    Scale:  0\n    ESR status:  \n"), std::string::npos) << second;
}

// Builds the array by appending one value at a time. An empty list gives null, and otherwise the
// caller has to free the array or hand it to a rule list.
int32_t *ids(std::initializer_list<int32_t> values)
{
    int32_t *out = nullptr;
    for (int32_t v : values)
        xar_alloc_or_append(&out, 1, sizeof(int32_t), 4, &v);
    return out;
}

TEST(NdMemberRules, NearestAncestorRuleDecides)
{
    nd_int_list_entry *rules = nullptr;
    auto rule = [&](std::initializer_list<int32_t> path, int32_t flags) {
        // The entry is copied into the list with its pointer, so the id array now belongs to the
        // list and must not be freed here.
        nd_int_list_entry e{ids(path), flags};
        xar_alloc_or_append(&rules, 1, sizeof e, 4, &e);
    };
    rule({-2001, 5}, ND_MEMBER_IN_MASTER_REP);
    // Two rules share this path on purpose. The cases expect the excluded flag and not the
    // assembly flag, so for equal paths the earlier entry wins and the list's order matters.
    rule({-2001, 5, 9}, ND_MEMBER_EXCLUDED);
    rule({-2001, 5, 9}, ND_MEMBER_ASSEMBLY_ONLY);
    // Take {-2001, 5, 9, 4, 1}: neither it nor {-2001, 5, 9, 4} has a rule, and {-2001, 5, 9} has,
    // so the member is excluded. For {-2001, 6} only {-2001} is left, which has none, so the flags
    // stay 0.
    const struct {
        std::initializer_list<int32_t> path;
        int32_t flags;
    } cases[] = {
        {{-2001, 5, 9}, ND_MEMBER_EXCLUDED},       // its own rule, the first in the list
        {{-2001, 5, 9, 4, 1}, ND_MEMBER_EXCLUDED}, // its nearest ancestor's
        {{-2001, 5, 3}, ND_MEMBER_IN_MASTER_REP},  // the parent's
        {{-2001, 6}, 0},                           // none down to one id
        {{}, ND_MEMBER_EXCLUDED},                  // an empty path
    };
    for (const auto &c : cases) {
        nd_member_record m{};
        // The empty case is passed as a null array, not as an array of length 0, and gives the
        // excluded flag without any rule behind it.
        int32_t *path = c.path.size() ? ids(c.path) : nullptr;
        const int before = xar_count(&path);
        nd_member_apply_rules(&m, &path, rules);
        EXPECT_EQ(m.flags, c.flags) << before;
        // The path belongs to the caller, who goes on using it for other members, so its length
        // must be the same after the search for an ancestor.
        EXPECT_EQ(xar_count(&path), before);
        xar_free(&path);
    }
    nd_free_int_list(&rules);
}

// The plain array is freed straight after the conversion, so the sequence has to hold values of
// its own.
xrchandle<xintsequence> seq(std::initializer_list<int32_t> values)
{
    int32_t *array = ids(values);
    xrchandle<xintsequence> out;
    nd_int_array_to_seq(out, array, -1);
    xar_free(&array);
    return out;
}

// Rules are numbered from 1 in the order of the pairs: the third pair gets the path {-2001, 3}.
// That id lets a test see which rule ended up where.
xrchandle<ND_SimpRep_L01> rep(const char *name, std::initializer_list<std::pair<int32_t, int32_t>> actions)
{
    xrchandle<ND_SimpRepRuleArray_L01> rules(ND_SimpRepRuleArray_L01::create());
    int32_t id = 1;
    for (const auto &a : actions)
        rules->append(new ND_SimpRepRule_L01_i(seq({-2001, id++}), new ND_SimpRepAction_L01_i(a.first, a.second),
                                               nullptr, nullptr, 0, 0));
    return new ND_SimpRep_L01_i(rules, name, 1, 0, 0);
}

TEST(NdMemberRules, DefinitionRepRulesOfAnArrayInReverse)
{
    Model m;
    xrchandle<ND_SimpRepSeq_L01> reps(ND_SimpRepSeq_L01::create());
    // Two representations have the wanted name in different case. The first has one rule and the
    // second four, so the count of 4 below shows that the upper-case one was used.
    reps->append(rep("definition rep", {{1, 1}}));
    reps->append(rep("DEFINITION REP", {{1, 1}, {1, 5}, {2, 1}, {1, 3}}));
    nd_cache_simprep_array_l01(m.m, new ND_SimpRepArray_L01_i(reps, 1));
    nd_int_list_entry *rules = nullptr;
    nd_definition_rep_rules(m.m, &rules);
    ASSERT_EQ(xar_count(&rules), 4);
    // In reverse order the first result comes from the last pair: {1, 3} with id 4 gives 0, then
    // {2, 1} excluded, {1, 5} assembly only and {1, 1} master representation.
    const int32_t flags[] = {0, ND_MEMBER_EXCLUDED, ND_MEMBER_ASSEMBLY_ONLY, ND_MEMBER_IN_MASTER_REP};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(rules[i].flags, flags[i]) << i;
        ASSERT_EQ(xar_count(&rules[i].array), 2);
        // The ids run 4, 3, 2, 1, which proves the reversal apart from the flags.
        EXPECT_EQ(rules[i].array[1], 4 - i);
    }
    nd_free_int_list(&rules);
    // A model with no cached representation array adds nothing, so the pointer that the free above
    // reset stays null.
    Model none;
    nd_definition_rep_rules(none.m, &rules);
    EXPECT_EQ(rules, nullptr);
}

/* Model files in a scratch directory that is the current one, so the
** search finds members by their names. */
class NdMemberFiles : public ::testing::Test {
protected:
    // Declared before cwd, so the directory object is destroyed after it and outlives the time
    // spent inside it.
    VyrTestDir dir;
    std::unique_ptr<VyrTestCwd> cwd;
    mdtest::HostHooks hooks;
    void SetUp() override
    {
        pmeta_bind_host_hooks();
        // The search finds members through this component, so it is set up when it is missing or
        // is of another kind. One that is already right is left alone.
        search_component *current = search_component_find(u"CURRENT_DIR", 0);
        if (!current || current->kind != SC_CURRENT_DIR)
            vyr_search_component_set(u"CURRENT_DIR", u"", SC_CURRENT_DIR, nullptr);
        pfa_get_cur_dir();
        cwd = std::make_unique<VyrTestCwd>(dir.path());
    }
    void TearDown() override
    {
        // The working-directory object goes first, while the scratch directory still exists.
        cwd.reset();
        pmeta_current_p_obj_free();
    }

    /* A model file whose header lists dependencies {name, extension, kind,
    ** component id}. */
    struct Dep {
        // An id of 0 means that the dependency gets no component member.
        const char16_t *name, *ext;
        int kind, id;
    };
    // Builds a model whose header holds the dependencies, opens an output file with that header
    // and adds a small body. Going through the store's own writers means the tree code reads a
    // real header back.
    void write(const std::string &leaf, int category, std::initializer_list<Dep> deps, int subclass = -1)
    {
        pmeta_model *model = pmeta_model_alloc(0);
        pmeta_set_sub_class(model, subclass);
        for (const Dep &d : deps) {
            add_dependency(&model->p_obj->depend, d.name, obj_type_from_wext(d.ext), 0, d.kind, nullptr, u"r", -1);
            // A new dependency is appended at the end of the array, so the last element is the one
            // just added.
            p_depend *last = model->p_obj->depend[xar_count(&model->p_obj->depend) - 1];
            last->dep_type = d.kind;
            // The member comes on top of the dependency itself. Reading the file back therefore
            // gives two entries for one Dep with an id: one with id -1 and one with the id.
            if (d.id)
                depend_add_member(last, d.id, d.kind);
        }
        std::u16string name = vyretest_wide(dir / leaf);
        // The writer takes a pointer to non-const characters, so it gets a buffer of the full name
        // size, with zeros after the name, instead of one that just fits.
        name.resize(VIZ_WNAME_SIZE);
        // Storing the header is a global switch. The old setting is kept and put back right after
        // the open, so it does not leak into other code.
        const int stored = pmeta_set_store_p_obj(1);
        VIZ_FILE *f = viz_open_output_with_meta(name.data(), category, 1474, model->p_obj, model, nullptr, 0);
        pmeta_set_store_p_obj(stored);
        pmeta_model_release(&model);
        // The model is already released here, so a failed open leaves nothing behind. The
        // assertion leaves only this helper, and the calling test goes on.
        ASSERT_NE(f, nullptr) << leaf;
        const std::string body = "body";
        EXPECT_EQ(viz_write_binary_tag_low(f, u"BODY", body.data(), int(body.size()), VIZ_PORTION_WRITING, 2), 0);
        EXPECT_EQ(viz_close_output(f), 0);
    }
    std::u16string path(const std::string &leaf) { return vyretest_wide(dir / leaf); }
};

/* The header's dependency and its member come as one dependency each:
** "sub" (-1), "sub" (11), "gone" (-1), "gone" (12). */
TEST_F(NdMemberFiles, TreeFollowsFoundFilesOnly)
{
    // The total of 8 expected below is four entries at the top, plus two for the bolt under each
    // of the two "sub" entries. The files that are missing or have no dependencies add nothing.
    write("top.asm", 2, {{u"sub", u"asm", 2, 11}, {u"gone", u"prt", 2, 12}});
    write("sub.asm", 2, {{u"bolt", u"prt", 2, 21}});
    write("bolt.prt", 1, {});
    nd_member_record *members = nullptr;
    int32_t flags = 0;
    double scale = -1;
    const std::u16string top = path("top.asm");
    EXPECT_EQ(ndmod_collect_member_tree(top.c_str(), 1, &flags, &scale, nullptr, nullptr, &members), 8);
    EXPECT_EQ(flags, ND_MEMBER_CHILDREN_FOUND);
    double factor = -1;
    EXPECT_FALSE(nd_length_factor(nullptr, &factor));
    ASSERT_EQ(xar_count(&members), 4);
    const int32_t ids[] = {-1, 11, -1, 12};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(members[i].id, ids[i]);
    for (int i : {0, 1}) {
        // Only the start of the name is compared, so anything after the path is accepted. A member
        // whose file was found carries its full path.
        EXPECT_EQ(narrow(members[i].full_name).rfind(dir / "sub.asm", 0), 0u);
        EXPECT_TRUE(members[i].flags & ND_MEMBER_CHILDREN_FOUND);
        ASSERT_EQ(xar_count(&members[i].children), 2);
        EXPECT_EQ(narrow(members[i].children[1].full_name).rfind(dir / "bolt.prt", 0), 0u);
        EXPECT_EQ(members[i].children[1].id, 21);
    }
    for (int i : {2, 3}) {
        EXPECT_EQ(narrow(members[i].full_name), "gone.prt");
        // The flag says that a name was formed, not that the file exists: "gone.prt" has no file,
        // keeps its bare name and still carries it.
        EXPECT_EQ(members[i].flags, ND_MEMBER_FILE_FOUND);
        EXPECT_EQ(members[i].children, nullptr);
    }
    nd_free_member_tree(&members);

    // Without recursion only the top level.
    EXPECT_EQ(ndmod_collect_member_tree(top.c_str(), 0, nullptr, nullptr, nullptr, nullptr, &members), 4);
    EXPECT_EQ(members[1].children, nullptr);
    EXPECT_EQ(narrow(members[1].full_name), "sub.asm");
    nd_free_member_tree(&members);

    // Names that do not parse or name no model give nothing.
    EXPECT_EQ(ndmod_collect_member_tree(path("none.asm").c_str(), 1, nullptr, nullptr, nullptr, nullptr, &members), 0);
    EXPECT_EQ(ndmod_collect_member_tree(nullptr, 1, nullptr, nullptr, nullptr, nullptr, &members), 0);
    EXPECT_EQ(members, nullptr);
}

/* A model that lists itself, directly and through another, is followed
** round once and no further. */
TEST_F(NdMemberFiles, ModelsThatContainThemselvesEnd)
{
    // The loop runs both ways: loop.asm lists itself and ring.asm, and ring.asm lists loop.asm.
    write("loop.asm", 2, {{u"loop", u"asm", 2, 1}, {u"ring", u"asm", 2, 2}});
    write("ring.asm", 2, {{u"loop", u"asm", 2, 3}});
    nd_member_record *members = nullptr;
    const std::u16string top = path("loop.asm");
    const int total = ndmod_collect_member_tree(top.c_str(), 1, nullptr, nullptr, nullptr, nullptr, &members);
    // Two dependencies with two entries each give at least 4. The upper bound shows that the walk
    // ends, without tying the test to how deep it goes.
    EXPECT_GE(total, 4);
    EXPECT_LT(total, 100);
    nd_free_member_tree(&members);
}

TEST_F(NdMemberFiles, RulesKeepThePathAroundEachMember)
{
    write("top.asm", 2, {{u"sub", u"asm", 2, 11}, {u"gone", u"prt", 2, 12}});
    write("sub.asm", 2, {{u"bolt", u"prt", 2, 21}});
    write("bolt.prt", 1, {});
    nd_int_list_entry *rules = nullptr;
    // Both rules hang directly below the root id -2001: one for component 11, which has a file
    // with a member, and one for component 12, which has none.
    nd_int_list_entry e{ids({-2001, 11}), ND_MEMBER_ASSEMBLY_ONLY};
    xar_alloc_or_append(&rules, 1, sizeof e, 4, &e);
    nd_int_list_entry g{ids({-2001, 12}), ND_MEMBER_IN_MASTER_REP};
    xar_alloc_or_append(&rules, 1, sizeof g, 4, &g);
    // The path starts at the root. The walk extends it by component ids, so the bolt below "sub"
    // is looked up as {-2001, 11, 21}.
    int32_t *idPath = ids({-2001});
    nd_member_record *members = nullptr;
    const std::u16string top = path("top.asm");
    // The count is 8, the same as without rules: a rule marks members and does not take them out
    // of the tree.
    EXPECT_EQ(ndmod_collect_member_tree(top.c_str(), 1, nullptr, nullptr, &idPath, rules, &members), 8);
    // Whatever the walk added has been removed again, so the caller gets back the path it passed
    // in.
    ASSERT_EQ(xar_count(&idPath), 1);
    EXPECT_EQ(idPath[0], -2001);
    ASSERT_EQ(xar_count(&members), 4);
    // Comparing through this mask leaves out the file and children flags, which the members carry
    // as well.
    const int32_t status = ND_MEMBER_ASSEMBLY_ONLY | ND_MEMBER_IN_MASTER_REP | ND_MEMBER_EXCLUDED;
    // The first entry is the dependency without a component, id -1, and no rule covers it. The
    // second has id 11 and takes its rule.
    EXPECT_EQ(members[0].flags & status, 0);
    EXPECT_EQ(members[1].flags & status, ND_MEMBER_ASSEMBLY_ONLY);
    // The members below take the rule of their nearest ancestor.
    ASSERT_EQ(xar_count(&members[1].children), 2);
    // No rule names component 21, so the bolt falls back on the one for {-2001, 11}. Both of its
    // entries, with and without an id, are covered.
    for (int i = 0; i < 2; i++)
        EXPECT_EQ(members[1].children[i].flags & status, ND_MEMBER_ASSEMBLY_ONLY);
    // A member whose file is missing still gets its status by its path.
    EXPECT_EQ(members[3].flags & status, ND_MEMBER_IN_MASTER_REP);
    nd_free_member_tree(&members);
    xar_free(&idPath);
    nd_free_int_list(&rules);
}

TEST_F(NdMemberFiles, MemberTreeStatuses)
{
    write("top.asm", 2, {{u"bolt", u"prt", 2, 11}});
    write("bolt.prt", 1, {});
    nd_member_record *members = nullptr;
    int32_t flags = 0;
    double scale = 0;
    EXPECT_EQ(ndmod_member_tree(path("top.asm").c_str(), 1, &flags, &scale, &members), 0);
    // One dependency with a component id again makes two entries.
    EXPECT_EQ(xar_count(&members), 2);
    nd_free_member_tree(&members);
    // This form answers with a status instead of a count: 0 for success and 4 when the top file
    // does not exist. The array was reset by the free above and must stay null through both
    // failures.
    EXPECT_EQ(ndmod_member_tree(path("none.asm").c_str(), 1, &flags, &scale, &members), 4);
    EXPECT_NE(ndmod_member_tree(nullptr, 1, &flags, &scale, &members), 0);
    EXPECT_EQ(members, nullptr);
}

} // namespace
