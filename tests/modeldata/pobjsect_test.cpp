/*
** The P_OBJECT section: a rich object round trip, the reader's scan, the
** post-read fix-up, damaged bodies and replacing the section of a file.
*/
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrstrcopy.h"
#include "coretools/vyrbind.h"
#include "modeldata/depdb.h"
#include "modeldata/pobjdep.h"
#include "modeldata/pobject.h"
#include "modelfile/vizbuffer.h"
#include "modelfile/vizcopy.h"
#include "modelfile/vizstruct.h"
#include "tests/modeldata/modeldata_testutil.h"
#include "tests/modeldata/pobject_testutil.h"
#include "tests/modelfile/viztaglocation_testutil.h"
#include "tests/modelfile/viztext_testutil.h"
#include "tests/support/vyrtestdir.h"

using pobjtest::Obj;
using Names = std::vector<std::u16string>;

namespace {

// Counts from 1900, as tm_year does, so 2000 is 100; the user revisions below use the same scale.
// Taken from the clock so that the tests of future years do not go stale.
int this_year()
{
    time_t now = time(nullptr);
    struct tm utc {};
    gmtime_r(&now, &utc);
    return utc.tm_year;
}

// Copies the name together with its terminator and without a length check, so it has to fit the
// field. The revision is fixed at 3, which the line-body test expects to see as 30 once its hook
// has multiplied it.
void add_scope(P_object *p, int type, const char16_t *name)
{
    pobj_scope s{};
    s.type = type;
    s.revnum = 3;
    std::u16string n(name);
    memcpy(s.name, n.c_str(), sizeof(char16_t) * (n.size() + 1));
    xar_alloc_or_append(&p->scope, 1, sizeof s, 4, &s);
}

void add_dep(P_object *p, const char16_t *name, int kind, std::vector<int> members)
{
    VYR_REVVER stamp{};
    stamp.number = 2;
    stamp.version = 1;
    add_dependency(&p->depend, name, 1, 0, kind, &stamp, u"why", -1);
    // Takes the last record as the one just added. That holds while each name is used once per
    // object; a repeated name could merge into an earlier record instead.
    p_depend *d = p->depend[xar_count(&p->depend) - 1];
    for (int m : members)
        depend_add_member(d, m, kind);
}

/* Two instances, dependencies with member ids, parameters of each stored
** type, user revisions, names, box, key, declarations and scopes. */
P_object *rich_object()
{
    // The caller owns the result; the tests hand it to an Obj at once.
    P_object *p = nullptr;
    alloc_p_obj(&p);
    p->revnum_std = 7;
    p->last_read = 3;
    // The declaration array holds pointers to heap text, so a string literal could not be appended
    // directly.
    char16_t *decl = vyr_wstrdup(u"DECLARE A");
    xar_append(&p->declaration, 1, &decl);
    add_scope(p, 2, u"LIB");
    add_dep(p, u"box.prt", 0x800000, {11, 12});
    add_dep(p, u"bolt.prt", 4, {});
    // 0.1 has no exact binary form, which brings the digits written for a double into the round
    // trip.
    pobjtest::add_param(p, u"D", POBJ_VALUE_DOUBLE, 0.1);
    pobjtest::add_param(p, u"S", POBJ_VALUE_STRING, 0, 0, u"text value");
    pobjtest::add_param(p, u"I", POBJ_VALUE_INT, 0, -42);
    pobjtest::add_param(p, u"B", POBJ_VALUE_BOOL, 0, 1);
    // Both revisions have to pass the reader's plausibility check, or the object read back would
    // differ. Last year is within the limit; next year would not be.
    pobjtest::add_usr_rev(p, 1000, this_year() - 1, u"SAVE");
    pobjtest::add_usr_rev(p, 1003, 100, u"OTHER");
    pobj_member_name m{};
    m.feat_id = 9;
    memcpy(m.name, u"HOLE", sizeof(u"HOLE"));
    xar_alloc_or_append(&p->names, 1, sizeof m, 4, &m);
    p->appl_data = static_cast<pobj_appl_data *>(getmem(sizeof(pobj_appl_data)));
    // Fills the two corners in turn: -1, -0.5, 0 and then 0.5, 1, 1.5, so the signs, the zero and
    // the order of the numbers can all be told apart.
    for (int i = 0; i < 6; i++)
        p->appl_data->bounding_box[i / 3][i % 3] = 0.5 * i - 1;
    p->uobj_id = static_cast<pobj_uobj_id *>(getmem(sizeof(pobj_uobj_id)));
    *p->uobj_id = {1700000000, 12345, 678};
    P_object *a = pobjtest::add_instance(p, u"INST_A");
    pobjtest::add_param(a, u"IA", POBJ_VALUE_INT, 0, 5);
    // An instance carries a dependency and a parameter of its own, so the comparison has to go
    // below the generic.
    add_dep(a, u"pin.prt", 0x800000, {3});
    P_object *b = pobjtest::add_instance(p, u"INST_B", u"OLD_B");
    b->inst_hidden = 1;
    return p;
}

std::string write_section(P_object *p, int version = 1474)
{
    VizTestHandle h;
    VIZ_FILE *f = h.write(version, VIZ_BODY_COMPACT);
    // EXPECT and not ASSERT, because an ASSERT can only leave a function that returns void.
    EXPECT_EQ(write_p_obj(f, p), 1);
    return h.written();
}

// Returns the result of read_p_obj: 0 for a section read, 1 when there is none, VIZ_DATA_ERROR for
// a damaged body. A null *p receives a new object, which the caller must then release; one already
// there is filled in place.
int read_section(const std::string &bytes, P_object **p, int version = 1474, int strip = 0)
{
    VizTestHandle h;
    VIZ_FILE *f = h.read(bytes, version, VIZ_BODY_COMPACT);
    return read_p_obj(f, p, strip);
}

class PobjSection : public mdtest::Reports {};

/* Binds a host hook for the life of the object, then puts back what was. */
class BoundHook {
public:
    // Keeps the state of the hook as it was before the binding, for the destructor to restore. The
    // name is kept as a pointer, so it has to outlive the object; the tests pass literals.
    BoundHook(const char *name, vyr_func_ptr fn) : name_(name)
    {
        vyr_bind_tool(&p_func_table, name, 0, fn, 1, 1, &was_bound_, &previous_);
    }
    // Writes the saved state straight into the entry's first slot. Doing it in a destructor means
    // the hook is also restored when an ASSERT leaves the test early.
    ~BoundHook() { find_func_def_entry(p_func_table, name_)->slot[0] = {was_bound_, previous_}; }

private:
    const char *name_;
    int was_bound_ = 0;
    vyr_func_ptr previous_ = nullptr;
};

// The factor of ten makes the hooks visible: revision 3 stands as 30 in the file, and the division
// in the reading hook brings back 3. If either were skipped the numbers would not match.
int scope_revnum_out(pobj_scope *scope) { return scope->revnum * 10; }
int scope_revnum_in(pobj_scope *scope, int revnum, int) { return scope->revnum = revnum / 10; }

TEST_F(PobjSection, ARichObjectReadsBackEqualAndKeepsItsDependencyArray)
{
    Obj p(rich_object());
    // Kept to check that writing leaves the object with the very same dependency array, not an
    // equal one in another place.
    p_depend **before = p->depend;
    const std::string text = write_section(p.p);
    EXPECT_EQ(p->depend, before);
    EXPECT_EQ(text.rfind("#P_OBJECT 6\n", 0), 0u);
    EXPECT_NE(text.find("#END_OF_P_OBJECT\n"), std::string::npos);

    P_object *back = nullptr;
    ASSERT_EQ(read_section(text, &back), 0);
    Obj owned(back);
    // A result of 0 means the walk through pobj_table found no difference, instances included.
    EXPECT_EQ(viz_diff_structs(pobj_table(), p.p, back, 1, 0), 0);
    EXPECT_EQ(back->ref_count, 1);
    ASSERT_EQ(xar_count(&back->a_inst_obj), 2);
    EXPECT_EQ(back->a_inst_obj[0]->ref_count, 1);
    ASSERT_EQ(xar_count(&back->depend), 2);
    EXPECT_EQ(xar_count(&back->depend[0]->comp_ids), xar_count(&p->depend[0]->comp_ids));
    // The comparison above would also pass if both sides had lost their members, so this makes
    // sure that at least 11 and 12 are there.
    EXPECT_GE(xar_count(&back->depend[0]->comp_ids), 2);
    EXPECT_EQ(pobjtest::text(back->a_inst_obj[1]->old_name), u"OLD_B");
    EXPECT_FALSE(pobj_is_unstable(p.p) || pobj_is_unstable(back));
}

TEST_F(PobjSection, DependencyDatabasesTravelInTheSection)
{
    Obj p(rich_object());
    pobjtest::fill_dep_db(p->dep_db);
    const std::string text = write_section(p.p);
    P_object *back = nullptr;
    ASSERT_EQ(read_section(text, &back), 0);
    Obj owned(back);
    EXPECT_EQ(viz_diff_structs(pobj_table(), p.p, back, 1, 0), 0);
    ASSERT_NE(back->dep_db, nullptr);
    // Compares the databases with their own table as well, so the test does not rest on the
    // object's comparison reaching into them.
    EXPECT_EQ(viz_diff_structs(pmeta_dep_db_dd_entry(), p->dep_db, back->dep_db, 1, 0), 0);
    ASSERT_EQ(xar_count(&back->dep_db->model_db), 2);
    // The empty first slot must be kept: dropping it would move the other model from index 1 to 0.
    ASSERT_EQ(back->dep_db->model_db[0], nullptr);
    ASSERT_NE(back->dep_db->model_db[1], nullptr);
    EXPECT_EQ(pobjtest::text(back->dep_db->model_db[1]->generic_name), u"GEN");
    EXPECT_EQ(back->dep_db->model_db[1]->stamp.revnum_std, 9);
    ASSERT_EQ(xar_count(&back->dep_db->dep_db), 3);
    EXPECT_EQ(back->dep_db->dep_db[2]->to_model_id, DEPDB_OWNER_ID);
    /* the comparison follows into the database */
    back->dep_db->dep_db[1]->dep_type = 4;
    EXPECT_NE(viz_diff_structs(pobj_table(), p.p, back, 1, 0), 0);
}

TEST_F(PobjSection, ReadingIntoAnObjectKeepsItsCount)
{
    Obj p(rich_object());
    const std::string text = write_section(p.p);
    Obj target;
    P_object *held = target.p;
    // Stands for an object that others hold too. The read must fill this very object, because a
    // replacement would leave those holders with the old one.
    held->ref_count = 3;
    ASSERT_EQ(read_section(text, &target.p), 0);
    EXPECT_EQ(target.p, held);
    EXPECT_EQ(held->ref_count, 3);
    EXPECT_EQ(held->revnum_std, 7);
    // Back to the single reference that target stands for, so that its release is the last one.
    held->ref_count = 1;
}

TEST_F(PobjSection, MinimalBlocksReadAsDefaults)
{
    // The same empty object in two forms: with the type declared in front of it, and without the
    // declaration.
    const char *blocks[] = {
        "#P_OBJECT 6\n@P_object 1 0\n0 1 ->\n#END_OF_P_OBJECT\n",
        "#P_OBJECT 6\n0 P_object ->\n#END_OF_P_OBJECT\n",
    };
    // The family block is over 600 characters long and is still passed over, so the limit tried in
    // just_below does not apply to its total.
    const std::string family =
        "#FAMILY 3\n" + std::string(300, 'a') + "\n" + std::string(300, 'b') + "\nc\n" + blocks[0];
    // A leading line of 405 characters is still skipped in the search for the banner; the next
    // test shows that 406 is too many.
    const std::string just_below = std::string(405, 'x') + "\n" + blocks[0];
    for (const std::string &block : {std::string(blocks[0]), std::string(blocks[1]), family, just_below}) {
        SCOPED_TRACE(block.substr(0, 40));
        P_object *p = nullptr;
        ASSERT_EQ(read_section(block, &p), 0);
        ASSERT_NE(p, nullptr);
        Obj owned(p);
        // Fields missing from the body do not all read as zero: the revision and last_read become
        // -1.
        EXPECT_EQ(p->revnum_std, -1);
        EXPECT_EQ(p->last_read, -1);
        EXPECT_EQ(p->flag, 0);
        EXPECT_EQ(p->a_inst_obj, nullptr);
        EXPECT_EQ(xar_count(&p->user_symbols), 0);
        EXPECT_EQ(p->ref_count, 1);
    }
}

TEST_F(PobjSection, NoSectionLeavesThePositionAndTheObject)
{
    const std::string block = "#P_OBJECT 6\n@P_object 1 0\n0 1 ->\n#END_OF_P_OBJECT\n";
    // In turn: a leading line one character too long, the banner that opens the file's other
    // records, a format number above and one below those accepted, and an empty input. None of
    // them is an error; the reader answers 1 and makes no object.
    const std::string inputs[] = {
        std::string(406, 'x') + "\n" + block,
        "#Vyr/banner\n" + block,
        "#P_OBJECT 7\n0 P_object ->\n#END_OF_P_OBJECT\n",
        "#P_OBJECT 1\n0 P_object ->\n#END_OF_P_OBJECT\n",
        "",
    };
    for (const std::string &input : inputs) {
        SCOPED_TRACE(input.substr(0, 20));
        VizTestHandle h;
        VIZ_FILE *f = h.read(input, 1474, VIZ_BODY_COMPACT);
        P_object *p = nullptr;
        EXPECT_EQ(read_p_obj(f, &p, 0), 1);
        EXPECT_EQ(p, nullptr);
        // Starts at -1 so that a viz_tell that wrote nothing could not pass for position 0. The
        // position matters because the caller goes on to read whatever does stand there.
        int64_t at = -1;
        viz_tell(f, &at);
        EXPECT_EQ(at, 0);
    }
}

TEST_F(PobjSection, FixUpDropsImplausibleEntries)
{
    Obj p;
    // Of the three, only this one is dropped: it has both the exact name and the int type. The
    // same name with a string value stays, and so does the lower-case name with an int.
    pobjtest::add_param(p.p, u"QVL_PDM_MEMBER_ID", POBJ_VALUE_INT, 0, 4);
    pobjtest::add_param(p.p, u"QVL_PDM_MEMBER_ID", POBJ_VALUE_STRING, 0, 0, u"4");
    pobjtest::add_param(p.p, u"qvl_pdm_member_id", POBJ_VALUE_INT, 0, 4); /* exact name only */
    // Actions 999 and 1006 go because of the action, since 1003 stays with the same year 100.
    // Action 1000 goes because its year lies in the future; the current year is still accepted.
    struct Rev {
        int action, year;
        bool kept;
    } revs[] = {{999, 100, false},
                {1003, 100, true},
                {1000, this_year() + 1, false},
                {1, this_year(), true},
                {1006, 100, false}};
    for (const Rev &r : revs)
        pobjtest::add_usr_rev(p.p, r.action, r.year);
    const std::string text = write_section(p.p);

    P_object *back = nullptr;
    ASSERT_EQ(read_section(text, &back), 0);
    Obj owned(back);
    ASSERT_EQ(xar_count(&back->user_symbols), 2);
    EXPECT_EQ(back->user_symbols[0]->value.type, POBJ_VALUE_STRING);
    EXPECT_EQ(pobjtest::text(back->user_symbols[1]->name), u"qvl_pdm_member_id");
    std::vector<int> kept;
    for (int i = 0; i < xar_count(&back->usr_rev); i++)
        kept.push_back(back->usr_rev[i].action);
    // The survivors keep their order: 1003 first, then 1.
    EXPECT_EQ(kept, (std::vector<int>{1003, 1}));
}

// Plays the host's part in deciding which instances are invisible: those whose name starts with H.
int hidden_by_name(const char16_t *name) { return name[0] == u'H'; }

TEST_F(PobjSection, FixUpHidesInvisibleInstancesAndDropsTheCommonNameOnRequest)
{
    Obj p;
    pobjtest::add_param(p.p, u"QVL_COMMON_NAME", POBJ_VALUE_STRING, 0, 0, u"common");
    pobjtest::add_instance(p.p, u"HIDE");
    pobjtest::add_instance(p.p, u"SHOW");
    const std::string text = write_section(p.p);
    // Bound after the section was written, so the hiding seen below comes from the read.
    BoundHook hook("is_user_invis_name", reinterpret_cast<vyr_func_ptr>(hidden_by_name));
    // The setting is global to the program, so the previous value is kept and put back once the
    // read is over.
    const int was = set_drop_common_name(1);
    P_object *back = nullptr;
    ASSERT_EQ(read_section(text, &back), 0);
    set_drop_common_name(was);
    Obj owned(back);
    // The common name was the only parameter, so dropping it leaves none.
    EXPECT_EQ(xar_count(&back->user_symbols), 0);
    ASSERT_EQ(xar_count(&back->a_inst_obj), 2);
    EXPECT_EQ(back->a_inst_obj[0]->inst_hidden, 1);
    EXPECT_EQ(back->a_inst_obj[1]->inst_hidden, 0);
}

TEST_F(PobjSection, InstancesAreSortedOnlyInOlderFiles)
{
    Obj p;
    P_object **array = static_cast<P_object **>(xar_alloc(0, sizeof(P_object *), 4));
    // The order is B before A on purpose; names already in order could not show whether a sort
    // took place.
    for (const char16_t *name : {u"B", u"A"}) {
        P_object *inst = nullptr;
        alloc_p_obj(&inst);
        set_p_object_name(inst, name);
        xar_append(&array, 1, &inst);
    }
    // The array and the instances in it pass to p, so the test frees neither.
    pobj_put_instances(p.p, array);
    const std::string text = write_section(p.p);
    struct {
        int version;
        Names order;
    } cases[] = {{1407, {u"A", u"B"}}, {1408, {u"B", u"A"}}};
    for (const auto &c : cases) {
        P_object *back = nullptr;
        ASSERT_EQ(read_section(text, &back, c.version), 0);
        Obj owned(back);
        EXPECT_EQ(pobjtest::instance_names(back), c.order);
    }
}

TEST_F(PobjSection, OlderFilesGetTheLineBodyThroughTheHostsHooks)
{
    Obj p;
    char16_t *decl = vyr_wstrdup(u"DECLARE ONE");
    xar_append(&p->declaration, 1, &decl);
    add_scope(p.p, 2, u"LIB");
    add_dep(p.p, u"box.prt", 4, {});
    add_scope(pobjtest::add_instance(p.p, u"I1"), 5, u"SUB");
    {
        /* Unbound hooks: the banner and the end line only. */
        EXPECT_EQ(write_section(p.p, 527), "#P_OBJECT 4\n#END_OF_P_OBJECT\n");
    }
    BoundHook out("get_scope_revnum", reinterpret_cast<vyr_func_ptr>(scope_revnum_out));
    BoundHook in("set_scope_revnum", reinterpret_cast<vyr_func_ptr>(scope_revnum_in));
    const std::string text = write_section(p.p, 527);
    // After the "0 0" line each list starts with its count: one declaration, then one scope given
    // as type, name and revision (3 turned into 30 by the hook), then one dependency.
    EXPECT_EQ(text.rfind("#P_OBJECT 4\n0 0\n1\nDECLARE ONE\n1\n2 LIB 30\n1\n", 0), 0u);
    // The instance follows the generic in the same layout: no declarations, one scope, no
    // dependencies. One end line closes them both.
    EXPECT_NE(text.find("#INST_P_OBJ I1\n0 0\n0\n1\n5 SUB 30\n0\n#END_OF_P_OBJECT\n"), std::string::npos);

    P_object *back = nullptr;
    ASSERT_EQ(read_section(text, &back, 527), 0);
    Obj owned(back);
    ASSERT_EQ(xar_count(&back->declaration), 1);
    EXPECT_EQ(pobjtest::text(back->declaration[0]), u"DECLARE ONE");
    ASSERT_EQ(xar_count(&back->scope), 1);
    EXPECT_EQ(back->scope[0].revnum, 3);
    // The line body has no place for proj_index, so the reader sets it to -1.
    EXPECT_EQ(back->scope[0].proj_index, -1);
    ASSERT_EQ(xar_count(&back->depend), 1);
    EXPECT_EQ(pobjtest::text(back->depend[0]->model_name), u"box.prt");
    ASSERT_EQ(xar_count(&back->a_inst_obj), 1);
    EXPECT_EQ(pobjtest::text(back->a_inst_obj[0]->scope[0].name), u"SUB");

    /* Overlong names and declarations are cut to their fields. */
    const std::string long_scope = "#P_OBJECT 4\n0 0\n1\n" + std::string(200, 'd') + "\n1\n2 " + std::string(300, 's') +
                                   " 50\n0\n#END_OF_P_OBJECT\n";
    P_object *cut = nullptr;
    ASSERT_EQ(read_section(long_scope, &cut, 527), 0);
    Obj owned_cut(cut);
    // 200 characters are cut to 80 in a declaration, and 300 to 31 in a scope name.
    EXPECT_EQ(pobjtest::text(cut->declaration[0]).size(), 80u);
    EXPECT_EQ(pobjtest::text(cut->scope[0].name), std::u16string(31, u's'));
    // 50 divided by ten. The number after the overlong name is still found, so the characters cut
    // off are skipped and not taken for the next field.
    EXPECT_EQ(cut->scope[0].revnum, 5);
}

TEST_F(PobjSection, TheFormatFollowsTheVersionAndTheLocation)
{
    Obj p(rich_object());
    // 528 is the first version to get format 6; the test before this one shows 527 still getting
    // the line body.
    EXPECT_EQ(write_section(p.p, 528).rfind("#P_OBJECT 6\n", 0), 0u);

    SectionFiles location; /* the location keeps every section in a file of its own */
    VizTestHandle h;
    VIZ_FILE *f = h.write(1474, VIZ_BODY_COMPACT);
    ASSERT_EQ(write_p_obj(f, p.p), 1);
    const std::string text = h.written();
    // Only a banner with another format number and the end line stay in the stream. The body has
    // to come back through the location, so that object must still be alive at the read below.
    EXPECT_EQ(text, "#P_OBJECT 22\n#END_OF_P_OBJECT\n");
    P_object *back = nullptr;
    ASSERT_EQ(read_p_obj(h.read(text, 1474, VIZ_BODY_COMPACT), &back, 0), 0);
    Obj owned(back);
    EXPECT_EQ(viz_diff_structs(pobj_table(), p.p, back, 1, 0), 0);
}

/* The body of a written section: without its banner and end line. */
std::string body_of(P_object *p)
{
    // Cuts off everything up to the first line end, then everything from the last end marker on.
    // Without a line end, npos + 1 wraps to 0 and nothing would be erased.
    std::string text = write_section(p);
    text.erase(0, text.find('\n') + 1);
    return text.substr(0, text.rfind("#END_OF_P_OBJECT"));
}

TEST_F(PobjSection, OneBodyPerObjectReadsTheInstancesAfterTheGeneric)
{
    Obj g, inst;
    // The two revisions differ, 2 here and 6 in the instance, so the checks can tell which body
    // ended up in which object.
    g->revnum_std = 2;
    set_p_object_name(inst.p, u"I5");
    inst->revnum_std = 6;
    const std::string text = "#P_OBJECT 5\n" + body_of(g.p) + "#INST_P_OBJ\n" + body_of(inst.p) + "#END_OF_P_OBJECT\n";
    P_object *back = nullptr;
    ASSERT_EQ(read_section(text, &back), 0);
    Obj owned(back);
    EXPECT_EQ(back->revnum_std, 2);
    ASSERT_EQ(xar_count(&back->a_inst_obj), 1);
    EXPECT_EQ(pobjtest::text(back->a_inst_obj[0]->name), u"I5");
    EXPECT_EQ(back->a_inst_obj[0]->revnum_std, 6);
    EXPECT_EQ(back->a_inst_obj[0]->ref_count, 1);
}

TEST_F(PobjSection, AWriteShowsTheObjectUnstableInADebuggingRun)
{
    Obj p(rich_object());
    // Throws away what building the object may have reported, so that the next take() holds the
    // trace of the write alone.
    take();
    write_section(p.p);
    const std::string trace = take();
    const size_t unstable = trace.find("P_object is UNSTABLE\n");
    ASSERT_NE(unstable, std::string::npos);
    // Searched from the first message onwards, because the order is the point: unstable while
    // writing, stable again at the end.
    EXPECT_NE(trace.find("P_object is STABLE\n", unstable), std::string::npos);
    EXPECT_EQ(pobj_is_unstable(p.p), 0);
}

TEST_F(PobjSection, LineEndsInStringValuesBecomeBlanks)
{
    Obj p;
    pobjtest::add_param(p.p, u"S", POBJ_VALUE_STRING, 0, 0, u"a\nb");
    take();
    write_section(p.p);
    // The blank is put into the object itself and not just into the text written, so the object in
    // memory and the file agree afterwards.
    EXPECT_EQ(pobjtest::text(p->user_symbols[0]->value.value.s_val), u"a b");
    EXPECT_NE(take().find("CR in a string value (replaced with a space)"), std::string::npos);
}

TEST_F(PobjSection, ADamagedBodyLeavesTheCallersObject)
{
    Obj p(rich_object());
    const std::string text = write_section(p.p);
    const size_t params = text.find("@user_symbols");
    const size_t revnum = text.find("@revnum_std");
    ASSERT_NE(params, std::string::npos);
    // Each piece is made from a good section by one change, so that change alone causes the
    // failure.
    const std::string damaged[] = {
        text.substr(0, params + 60),                               /* cut inside the parameters */
        text.substr(0, revnum) + "#Vyr/banner\n",                  /* the file's records begin */
        text.substr(0, revnum) + "1 99 5\n" + text.substr(revnum), /* an undeclared field */
    };
    for (const std::string &bytes : damaged) {
        SCOPED_TRACE(bytes.size());
        Obj target;
        // A mark that the damaged text cannot supply, since the rich object has revision 7. It
        // shows that the caller's object keeps its own values when the read fails.
        target->revnum_std = 99;
        EXPECT_EQ(read_section(bytes, &target.p), VIZ_DATA_ERROR);
        EXPECT_EQ(target->revnum_std, 99);
        // Not even the part read before the damage may show up here. Filling the target directly
        // would leave some parameters behind in the first case.
        EXPECT_EQ(xar_count(&target->user_symbols), 0);
        EXPECT_EQ(target->a_inst_obj, nullptr);
    }
}

/* Counts promising one element more than the body gives leave no empty
** slots behind. */
TEST_F(PobjSection, ArraysShorterThanTheirCountsReadWithoutEmptySlots)
{
    Obj p(rich_object());
    std::string text = write_section(p.p);
    for (const char *field : {"@declaration ", "@user_symbols ", "@a_inst_obj "}) {
        // Finds the count in brackets after the first mention of the field, which is the
        // generic's, and raises it by one: [1] becomes [2] for the declarations, [4] becomes [5]
        // for the parameters and [2] becomes [3] for the instances.
        const size_t at = text.find('[', text.find(field));
        ASSERT_NE(at, std::string::npos) << field;
        const size_t end = text.find(']', at);
        text.replace(at + 1, end - at - 1, std::to_string(std::stoi(text.substr(at + 1)) + 1));
    }
    P_object *back = nullptr;
    ASSERT_EQ(read_section(text, &back), 0);
    Obj owned(back);
    // The counts are those of the elements really present, 1, 4 and 2, not the raised ones.
    EXPECT_EQ(xar_count(&back->declaration), 1);
    EXPECT_EQ(xar_count(&back->user_symbols), 4);
    ASSERT_EQ(xar_count(&back->a_inst_obj), 2);
    EXPECT_EQ(pobjtest::text(back->a_inst_obj[1]->name), u"INST_B");
}

TEST_F(PobjSection, FileRecordsOpenVersionsAndFallBackToPlainFiles)
{
    VyrTestDir dir;
    const std::string plain = dir / "notes.txt";
    // Version 3 is the only one on disk, its number added to the name. Asking for version 4 below
    // must fail and not fall back to this one.
    ASSERT_TRUE(VyrTestDir::write(plain + ".3", "plain text\n"));
    // Widens the path one byte at a time, which is right for ASCII names only.
    std::u16string wplain(plain.begin(), plain.end());
    pobj_file *f = gen_open_p_obj(wplain.c_str(), 1, 3, 0);
    ASSERT_NE(f, nullptr); /* not a model file: the plain file */
    // A record for a plain file has pfa set and viz null, so callers must look at which of the two
    // is there before reading.
    EXPECT_EQ(f->viz, nullptr);
    EXPECT_NE(f->pfa, nullptr);
    EXPECT_EQ(pobj_file_close_input(f), 0);
    EXPECT_EQ(gen_open_p_obj(wplain.c_str(), 1, 4, 0), nullptr);
    EXPECT_EQ(gen_open_p_obj(nullptr, 1, 0, 0), nullptr);
}

TEST_F(PobjSection, WorkspaceVersionRules)
{
    int out = 7;
    EXPECT_EQ(pobj_wsp_stub_get(u"x", 1, &out), 0);
    EXPECT_EQ(pobj_wsp_stub_none(), -2);
    // Zero, positive versions and -4 pass while -3 and -1 do not, so the sign alone does not
    // decide.
    for (int v : {-4, 0, 5})
        EXPECT_EQ(pobj_wsp_version_is_valid(v), 1) << v;
    for (int v : {-3, -1})
        EXPECT_EQ(pobj_wsp_version_is_valid(v), 0) << v;
}

TEST_F(PobjSection, ReplacingTheSectionOfAFile)
{
    VyrTestDir dir;
    const std::string path = dir / "part.prt";
    // The header stores the offset of the banner that follows the section. A new section of
    // another length moves that banner, so the replacement has to rewrite the header too.
    const std::string before = "#VIZ:2 PART 1474 880 800 1 1 0 0 0 0000004b \\\n#-END_OF_VIZ_HEADER\n";
    const std::string after = "#Vyr/banner\ntail\n";
    Obj old;
    // Differs from the 7 of the rich object, so the last check can tell the new section from the
    // old one.
    old->revnum_std = 1;
    ASSERT_TRUE(VyrTestDir::write(path, before + write_section(old.p) + after));
    std::u16string wpath(path.begin(), path.end());

    Obj fresh(rich_object());
    ASSERT_EQ(pobj_replace_section(fresh.p, nullptr, wpath.c_str(), 0), 1);
    const std::string now = VyrTestDir::read(path);
    /* The header's banner offset follows the banner. */
    char offset[16];
    // The banner starts where the unchanged tail begins, at the file's size less the tail's. Eight
    // hex digits keep the field at its width, so writing the offset moves nothing else.
    snprintf(offset, sizeof offset, "%08zx", now.size() - after.size());
    std::string header = before;
    header.replace(header.find("0000004b"), 8, offset);
    ASSERT_EQ(now.rfind(header, 0), 0u);
    // What comes after the section must be kept byte for byte.
    ASSERT_EQ(now.substr(now.size() - after.size()), after);
    P_object *back = nullptr;
    ASSERT_EQ(read_section(now.substr(before.size()), &back), 0);
    Obj owned(back);
    EXPECT_EQ(back->revnum_std, 7);

    /* A source without an end line fails and leaves the file alone. */
    const std::string broken = before + "#P_OBJECT 6\n0 P_object ->\n";
    ASSERT_TRUE(VyrTestDir::write(path, broken));
    EXPECT_EQ(pobj_replace_section(fresh.p, nullptr, wpath.c_str(), 0), 0);
    EXPECT_EQ(VyrTestDir::read(path), broken);
    // Counts what is left in the directory after one success and one failure: the part alone, with
    // no working file beside it.
    size_t files = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        files++;
    }
    EXPECT_EQ(files, 1u);
}

} // namespace
