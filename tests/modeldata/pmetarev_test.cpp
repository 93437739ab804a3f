/*
** Revision information of the model record: stamps and scope kinds, the
** revision texts, the PDM revision record both ways, modified marks, the
** RTA string, the relations and the session look-ups.
*/
#include "modeldata/pmetarev.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fileaccess/pfascope.h"
#include "modeldata/modelname.h"
#include "modeldata/pobjmark.h"
#include "tests/modeldata/modeldata_testutil.h"
#include "tests/modeldata/pmetarev_testutil.h"
#include "tests/modeldata/pobject_testutil.h"

namespace {

using revtest::Hook;
using revtest::SessionModel;

// The record is allocated anew for each test and comes with its P_object, which the tests read as
// m->p_obj without a null check.
class PmetaRev : public mdtest::Reports {
protected:
    void TearDown() override
    {
        pmeta_model_release(&m);
        mdtest::Reports::TearDown();
    }
    // Always writes pair and scope together, so a call that names only the scope also sets the
    // stamp back to 0.0.
    void set_scope(const char16_t *scope, int major = 0, int minor = 0)
    {
        const pmeta_vers_pair pair{major, minor};
        pmeta_set_stamp(&pair, scope, m);
    }
    pmeta_model *m = pmeta_model_alloc(0);
};

// A null text turns into a visible word, so it can never pass for an empty one, and the tests
// compare contents instead of pointers.
std::u16string s(const char16_t *t) { return t ? std::u16string(t) : u"<null>"; }
/* For messages: the ASCII text. */
std::string n(const char16_t *t)
{
    std::string out;
    for (; t && *t; ++t)
        out += char(*t);
    return out;
}

TEST_F(PmetaRev, StampsAndScopeKinds)
{
    // The colon alone tells a located scope from a plain one, while "Linquor" is matched as a
    // name.
    const struct {
        const char16_t *scope;
        int kind;
    } cases[] = {
        {u"", SCOPE_NONE}, {u"plain", SCOPE_PLAIN}, {u"db:name", SCOPE_LOCATED}, {u"Linquor", SCOPE_OLDER_PDM}};
    for (const auto &c : cases) {
        // The same pair goes in on every round, so the kind can only follow from the scope. The
        // last round leaves "Linquor" with 4.2, which the checks after the loop read.
        set_scope(c.scope, 4, 2);
        EXPECT_EQ(pmeta_get_scope_kind(m), c.kind) << n(c.scope);
    }
    pmeta_vers_pair pair{};
    const char16_t *scope = nullptr;
    pmeta_get_stamp(m, &pair, &scope);
    EXPECT_EQ(pair.major, 4);
    EXPECT_EQ(pair.minor, 2);
    // Compares addresses: the getter hands out the record's own field, not a copy, so the text
    // changes when the record does.
    EXPECT_EQ(scope, m->scope_location);
    // Source and target are the same memory here. A setter that emptied the field before copying
    // would lose the text.
    set_scope(scope, 7, 2);
    EXPECT_EQ(s(m->scope_location), u"Linquor") << "its own field given back";
    EXPECT_EQ(pmeta_clear_stamp(m), m);
    pmeta_get_stamp(m, &pair, &scope);
    EXPECT_EQ(pair.major + pair.minor, 0);
    EXPECT_EQ(s(scope), u"");
    EXPECT_EQ(pmeta_get_scope_kind(nullptr), SCOPE_NONE);

    // 64 characters are one too many, and the scope is dropped whole, not cut. The text without
    // its first character has 63 and fits.
    const std::u16string longScope(64, u'x');
    set_scope(longScope.c_str(), 1, 1);
    EXPECT_EQ(s(m->scope_location), u"") << "over 63 characters";
    set_scope(longScope.substr(1).c_str(), 1, 1);
    EXPECT_EQ(s(m->scope_location), longScope.substr(1));
}

// A revision text may hold 31 characters. One of 40 empties the field: neither the old "A.1" nor a
// shortened text remains, while the release level beside it is kept.
TEST_F(PmetaRev, RevisionTextsOverTheirFieldAreRefused)
{
    const std::u16string text40(40, u'r'), text31(31, u'q');
    pmeta_set_rev_strings(u"A.1", u"REL", m);
    pmeta_set_rev_strings(text40.c_str(), nullptr, m);
    const char16_t *rev = nullptr, *rel = nullptr;
    pmeta_get_rev_strings(m, &rev, &rel);
    EXPECT_EQ(s(rev), u"");
    EXPECT_EQ(s(rel), u"REL") << "a null text is left alone";
    pmeta_set_rev_strings(text31.c_str(), nullptr, m);
    pmeta_get_rev_string(m, &rev);
    EXPECT_EQ(s(rev), text31);
    pmeta_get_rev_strings(m, &rev, &rel);
    pmeta_set_rev_strings(rev, rel, m);
    EXPECT_EQ(s(m->rev_string) + s(m->rel_level), text31 + u"REL") << "its own fields given back";
    pmeta_clear_rev_strings(m);
    pmeta_get_rel_level(m, &rel);
    EXPECT_EQ(s(rel) + s(m->rev_string), u"");
}

TEST_F(PmetaRev, PdmRecordGivesTheRevisionText)
{
    const std::u16string text40(40, u'r');
    // The text is branch, revision and version joined by dots. An empty branch leaves no leading
    // dot, and an empty version reads as 0, so A and 1 give "A.1.0". Flags 1 and 8 add the "+",
    // flag 4 does not. Without a revision there is no text, though a branch alone still turns the
    // scope into the older PDM kind. Unlike a text set directly, an overlong derived one is cut to
    // 31 characters.
    const struct {
        const char16_t *branch, *revision, *version, *release;
        int changed;
        std::u16string rev_string;
        int kind;
    } cases[] = {
        {u"A", u"1", u"", u"IN WORK", 1, u"A.1.0+", SCOPE_OLDER_PDM},
        {u"A", u"1", u"3", u"", 0, u"A.1.3", SCOPE_OLDER_PDM},
        {u"", u"1", u"3", u"", 8, u"1.3+", SCOPE_OLDER_PDM},
        {u"", u"1", u"3", u"", 4, u"1.3", SCOPE_OLDER_PDM},
        {u"", text40.c_str(), u"", u"", 0, text40.substr(0, 31), SCOPE_OLDER_PDM},
        {u"", u"", u"", u"", 0, u"", SCOPE_PLAIN},
        {u"B", u"", u"", u"", 0, u"", SCOPE_OLDER_PDM},
    };
    for (const auto &c : cases) {
        // Each round starts from a plain scope and stamp 5.6, so a changed kind or a cleared stamp
        // comes from that round's record.
        set_scope(u"plain", 5, 6);
        ASSERT_EQ(pmeta_set_rev_info_parts(m, nullptr, c.revision, c.version, c.branch, c.release, c.changed), 1);
        EXPECT_EQ(s(m->rev_string), c.rev_string) << n(c.revision);
        // The release level is taken over only together with a revision.
        EXPECT_EQ(s(m->rel_level), c.revision[0] ? s(c.release) : u"");
        EXPECT_EQ(pmeta_get_scope_kind(m), c.kind);
        // The changed mask is also copied to the P_object, whole, including bits that add no "+".
        EXPECT_EQ(m->p_obj->changed_flags, c.changed);
        EXPECT_EQ(m->stamp.number, c.revision[0] ? 5 : 0) << "no revision clears the stamp";
    }
    set_scope(u"db:x", 1, 1);
    pdm_rev_info info{};
    pdm_rev_info_fill(&info, u"9", u"", u"", u"", 0);
    // The scope argument is the record's own field, so it must survive the record being rewritten
    // during the call.
    pmeta_set_rev_info_scope(m, &info, m->scope_location);
    EXPECT_EQ(s(m->scope_location), u"db:x") << "the scope given wins over the derived one";
    EXPECT_EQ(s(m->rev_string), u"9.0");
    const char16_t *revision, *version, *branch, *release;
    // Starts at a value the call does not give, so an output left unwritten would show.
    int changed = -1;
    pmeta_set_rev_info_parts(m, nullptr, u"1", u"2", u"B", u"R", 2);
    ASSERT_EQ(pmeta_get_rev_info_strings(m, nullptr, &revision, &version, &branch, &release, &changed), 1);
    EXPECT_EQ(s(revision) + s(version) + s(branch) + s(release), u"12BR");
    EXPECT_EQ(changed, 2);
    // Null outputs are accepted, and even without a model the others are reset, so a caller does
    // not keep the values of an earlier call.
    EXPECT_EQ(pmeta_get_rev_info_strings(nullptr, nullptr, &revision, nullptr, nullptr, nullptr, &changed), 0);
    EXPECT_EQ(revision, nullptr);
    EXPECT_EQ(changed, 0);
}

TEST_F(PmetaRev, RevisionTextSplitsIntoThePdmRecord)
{
    // The first dot ends the branch and the last one starts the version, so "A.B.C.4" keeps "B.C"
    // as its revision. With a single dot there is no branch, and without a dot the text is all
    // revision. A trailing "+" becomes changed 1.
    const struct {
        const char16_t *text;
        const char16_t *branch, *revision, *version;
        int changed;
        const char16_t *derived;
    } cases[] = {
        {u"A.1.3+", u"A", u"1", u"3", 1, u"A.1.3+"},
        {u"1.3", u"", u"1", u"3", 0, u"1.3"},
        {u"7", u"", u"7", u"", 0, u"7.0"},
        {u"A.B.C.4", u"A", u"B.C", u"4", 0, u"A.B.C.4"},
    };
    for (const auto &c : cases) {
        // The split works only under this scope, so it has to be set before the call.
        set_scope(u"Linquor");
        pmeta_set_rev_strings(c.text, u"REL", m);
        ASSERT_EQ(pmeta_split_rev_string(m, nullptr), 1);
        pdm_rev_info got{};
        ASSERT_EQ(pmeta_get_rev_info(m, nullptr, &got), 1);
        EXPECT_EQ(s(got.branch) + u"|" + s(got.revision) + u"|" + s(got.version) + u"|" + s(got.release_level),
                  s(c.branch) + u"|" + s(c.revision) + u"|" + s(c.version) + u"|REL")
            << n(c.text);
        EXPECT_EQ(got.changed, c.changed);
        // The split also writes the text anew from the record, which is why "7" comes back as
        // "7.0".
        EXPECT_EQ(s(m->rev_string), s(c.derived));
    }
    // Empties what the last round left in the record. Otherwise its "B.C" would still be there
    // after the call that splits nothing, which returns 1 all the same.
    pmeta_clear_rev_info(m);
    set_scope(u"db:x");
    pmeta_set_rev_strings(u"A.1.3+", nullptr, m);
    EXPECT_EQ(pmeta_split_rev_string(m, nullptr), 1);
    EXPECT_EQ(s(m->rev_info.revision), u"") << "only the older PDM scope splits";
}

TEST_F(PmetaRev, MarkingBumpsRevnumEachTimeAndAppendsThePlusOnce)
{
    // Where the mark is kept depends on the scope. A located one turns the stamp number negative,
    // 3 to -3. The older PDM one leaves the number and sets the session bit in the revision
    // record. Both append "+" to the text. A plain scope changes neither stamp, record nor text.
    const struct {
        const char16_t *scope;
        int major;
        std::u16string text_after;
        int major_after;
        int changed_after;
    } cases[] = {
        {u"db:x", 3, u"A.1+", -3, 0},
        {u"Linquor", 3, u"A.1+", 3, POBJ_CHANGED_SESSION},
        {u"plain", 3, u"A.1", 3, 0},
    };
    for (const auto &c : cases) {
        // A fresh record for each scope, since the first call must meet an unmarked model to
        // return 1.
        pmeta_model_release(&m);
        m = pmeta_model_alloc(0);
        set_scope(c.scope, c.major, 1);
        pmeta_set_rev_strings(u"A.1", nullptr, m);
        const int revnum = m->p_obj->revnum_std;
        EXPECT_EQ(pmeta_mark_modified(m), 1) << n(c.scope);
        // The return value tells only whether the model became marked just now. The revision
        // number goes up on this call too, hence the difference of 2 below.
        EXPECT_EQ(pmeta_mark_modified(m), 0);
        EXPECT_EQ(m->p_obj->revnum_std, revnum + 2);
        EXPECT_EQ(s(m->rev_string), c.text_after);
        EXPECT_EQ(m->stamp.number, c.major_after);
        EXPECT_EQ(m->rev_info.changed, c.changed_after);
        // The session flag on the P_object is set under each of the three scopes, the plain one
        // included.
        EXPECT_TRUE(pobj_chk_changed_flag(m->p_obj, POBJ_CHANGED_SESSION));
    }
    EXPECT_EQ(pmeta_mark_modified(nullptr), 0);
    /* A full field has no room for the mark but still reports it. */
    const std::u16string text31(31, u'z');
    set_scope(u"db:x", 2, 0);
    pmeta_set_rev_strings(text31.c_str(), nullptr, m);
    EXPECT_EQ(pmeta_mark_modified(m), 1);
    EXPECT_EQ(s(m->rev_string), text31);
}

// An instance found by name is marked alone, and the model's stamp stays as it was. A name that is
// not found falls back to marking the model itself.
TEST_F(PmetaRev, MarkingAllReachesEveryInstanceAndOneInstanceOnlyItself)
{
    P_object *a = pobjtest::add_instance(m->p_obj, u"A");
    P_object *b = pobjtest::add_instance(m->p_obj, u"B");
    set_scope(u"db:x", 2, 0);
    EXPECT_EQ(pmeta_mark_modified_inst(m, u"B"), 1);
    EXPECT_EQ(b->changed_flags, POBJ_CHANGED_SESSION);
    // Or-ing the two flag words gives 0 only if both are 0, so neither the sibling nor the model
    // was touched.
    EXPECT_EQ(a->changed_flags | m->p_obj->changed_flags, 0);
    EXPECT_EQ(m->stamp.number, 2);
    EXPECT_EQ(pmeta_mark_modified_inst(m, u"a"), 1) << "names are compared with case: the model is marked";
    EXPECT_EQ(a->changed_flags, 0);
    EXPECT_EQ(m->stamp.number, -2);

    // Allocated with 1, the record has no P_object. Marking must not create one. It still turns
    // the stamp from 4 to -4, but returns 0.
    pmeta_model *bare = pmeta_model_alloc(1);
    bare->stamp.number = 4;
    EXPECT_EQ(pmeta_mark_modified_all(bare), 0);
    EXPECT_EQ(bare->stamp.number, -4);
    EXPECT_EQ(bare->p_obj, nullptr);
    pmeta_model_release(&bare);

    const int revnum = a->revnum_std;
    pmeta_set_rev_strings(u"R", nullptr, m);
    // The earlier fallback left -2 here, so the number is made positive again to start from an
    // unmarked stamp.
    m->stamp.number = 2;
    EXPECT_EQ(pmeta_mark_modified_all(m), 1);
    EXPECT_EQ(a->revnum_std, revnum + 1);
    EXPECT_EQ(a->changed_flags, POBJ_CHANGED_SESSION);
    EXPECT_EQ(s(m->rev_string), u"R+");
    p_obj_set_changed_ws(m);
    // Tests for equality, not for a bit: after the call the workspace flag is the only one set.
    EXPECT_EQ(m->p_obj->changed_flags, POBJ_CHANGED_WS);
}

// A negative major number is the modified mark. The absolute comparison ignores it, so -3.1 equals
// 3.1 and -2.9 lies below 3.0, while the plain comparison puts -3.1 before 3.1.
TEST(PmetaRevPairs, Comparisons)
{
    EXPECT_LT(version_pair_compare_abs({-2, 9}, {3, 0}), 0);
    EXPECT_EQ(version_pair_compare_abs({-3, 1}, {3, 1}), 0);
    EXPECT_GT(version_pair_compare_abs({3, 2}, {-3, 1}), 0);
    EXPECT_LT(pair_compare({-3, 1}, {3, 1}), 0);
    EXPECT_GT(pair_compare({3, 2}, {3, 1}), 0);
    // In both sums exactly one of the two pairs may answer 1: the negative major here, and 0.0 on
    // the next line, as 0.1 is not zero.
    EXPECT_EQ(version_is_modified({-1, 0}) + version_is_modified({1, 0}), 1);
    EXPECT_EQ(version_pair_is_zero({0, 0}) + version_pair_is_zero({0, 1}), 1);
}

/* ---- through model pointers ---- */

class PmetaRevSession : public mdtest::Reports {
protected:
    // Must be declared before the two members below, which are initialised from it. It also owns
    // the record and releases it, so the fixture needs no TearDown.
    SessionModel model{u"/tmp/revmodel.prt"};
    pmeta_model *m = model.record;
    void *ptr = &model.ptr;
};

// The scope picks the source. A located one uses the revision text if there is one, else the
// stamp, and -2.5 reads "2.5+". The older PDM one joins the non-empty parts of its record with
// "-", so 1 and M give "1-M+". A plain one has no answer, even with a stamp and a text set.
TEST_F(PmetaRevSession, RtaStringOfEachSource)
{
    // Four parts of 20 characters with their separators run past the limit. The result stops at
    // 30: 20 of the first, the "-" and 9 of the second, with the "+" lost as well.
    const std::u16string s20a(20, u'a'), s20b(20, u'b'), s20c(20, u'c'), s20d(20, u'd');
    const struct {
        const char16_t *scope;
        int major, minor;
        const char16_t *rev_string;
        const char16_t *revision, *version, *branch, *release;
        int changed;
        std::string expected;
        int found;
    } cases[] = {
        {u"db:x", -2, 5, u"", u"", u"", u"", u"", 0, "2.5+", 1},
        {u"db:x", 3, 1, u"", u"", u"", u"", u"", 0, "3.1", 1},
        {u"db:x", 0, 0, u"", u"", u"", u"", u"", 0, "0.0", 1},
        {u"db:x", -1, 0, u"B.2+", u"", u"", u"", u"", 0, "B.2+", 1},
        {u"db:x", -1, 0, u"B.2", u"", u"", u"", u"", 0, "B.2+", 1},
        {u"Linquor", 0, 0, u"", u"1", u"", u"M", u"", 2, "1-M+", 1},
        {u"Linquor", 0, 0, u"", s20a.c_str(), s20b.c_str(), s20c.c_str(), s20d.c_str(), 1,
         std::string(20, 'a') + "-" + std::string(9, 'b'), 1},
        {u"plain", 4, 4, u"R", u"", u"", u"", u"", 0, "", 0},
    };
    for (const auto &c : cases) {
        // Fills the record directly, because pmeta_set_rev_info_parts would derive a scope and a
        // revision text of its own. The object's flags are therefore set by hand on the next line.
        pdm_rev_info_fill(&m->rev_info, c.revision, c.version, c.branch, c.release, c.changed);
        m->p_obj->changed_flags = c.changed;
        const pmeta_vers_pair pair{c.major, c.minor};
        pmeta_set_stamp(&pair, c.scope, m);
        // An existing "+" is not doubled: with number -1 both "B.2" and "B.2+" give "B.2+".
        pmeta_set_rev_strings(c.rev_string, nullptr, m);
        int found = -1;
        EXPECT_EQ(std::string(pmeta_rta_version_string(ptr, &found)), c.expected) << c.expected;
        EXPECT_EQ(found, c.found);
    }
    // A lambda without captures, so the unary plus can turn it into the plain function pointer
    // that Hook stores.
    auto host = [](const void *, char *buffer) {
        strcpy(buffer, "HOST-7");
        return 1;
    };
    // The loop ended on a plain scope, for which the record has no answer, so the text can only
    // come from the host function.
    Hook hook("get_model_rta_version_string", +host);
    int found = 0;
    EXPECT_EQ(std::string(pmeta_rta_version_string(ptr, &found)), "HOST-7");
    EXPECT_EQ(found, 1);
}

TEST_F(PmetaRevSession, RelationsAnswerTheSevenNames)
{
    pmeta_set_rev_info_parts(m, nullptr, u"3", u"4", u"BR", u"RL", 2);
    const pmeta_vers_pair pair{1, 0};
    // Set after the record, since storing a revision also changes the scope.
    pmeta_set_stamp(&pair, u"vault:folder", m);
    // PDMREV joins the record's parts even though the scope is located, and PDMDB gives what
    // follows the colon. Names are matched with case, so the lower-case one fails like an unknown
    // one.
    const struct {
        const char16_t *name;
        int result, type;
        std::u16string text;
        int value;
    } cases[] = {
        {u"PDM_REVISION", 0, POBJ_VALUE_STRING, u"3", 0},     {u"PDM_VERSION", 0, POBJ_VALUE_STRING, u"4", 0},
        {u"PDM_BRANCH", 0, POBJ_VALUE_STRING, u"BR", 0},      {u"PDM_RELEASE", 0, POBJ_VALUE_STRING, u"RL", 0},
        {u"PDM_MODIFIED", 0, POBJ_VALUE_INT, u"", 2},         {u"PDMREV", 0, POBJ_VALUE_STRING, u"3-4-BR-RL+", 0},
        {u"PDMDB", 0, POBJ_VALUE_STRING, u"folder", 0},       {u"PDM_OTHER", PMETA_RELATION_FAILED, -1, u"", 0},
        {u"pdm_revision", PMETA_RELATION_FAILED, -1, u"", 0},
    };
    for (const auto &c : cases) {
        pobj_value out{};
        EXPECT_EQ(pdmrev_relation(ptr, c.name, nullptr, &out), c.result) << n(c.name);
        if (c.result)
            continue;
        EXPECT_EQ(out.type, c.type) << n(c.name);
        // The type says which member of the value was filled, so only that one is read.
        if (c.type == POBJ_VALUE_INT)
            EXPECT_EQ(out.value.i_val, c.value);
        else
            EXPECT_EQ(s(out.value.s_val), c.text) << n(c.name);
    }
    pobj_value out{};
    EXPECT_EQ(pdmrev_relation(nullptr, u"PDMREV", nullptr, &out), PMETA_RELATION_FAILED);
    EXPECT_EQ(pdmrev_relation(ptr, nullptr, nullptr, &out), PMETA_RELATION_FAILED);
    // Without a colon the whole scope is the answer, and an empty scope gives an empty text.
    for (const char16_t *scope : {u"Linquor", u"plain", u""}) {
        pmeta_set_stamp(&pair, scope, m);
        pdmrev_relation(ptr, u"PDMDB", nullptr, &out);
        EXPECT_EQ(s(out.value.s_val), s(scope));
    }
}

TEST_F(PmetaRevSession, RelationsAreRegisteredInTheirOrderWhenTheHostAsks)
{
    // Static because the callback cannot capture anything. It outlives the test, so it is cleared
    // for a repeated run.
    static std::vector<std::u16string> names;
    names.clear();
    EXPECT_EQ(pdmrev_register_relations(), 0) << "unbound: nothing";
    auto reg = [](const char16_t *name, void *, void *, pmeta_relation_fn fn, void *, void *, void *) {
        // Any other callback is noted as "?", so the one comparison of the list checks names,
        // order and function together.
        names.push_back(fn == pdmrev_relation ? name : u"?");
        return 0;
    };
    Hook hook("rel_register_function", +reg);
    EXPECT_EQ(pdmrev_register_relations(), 0);
    const std::vector<std::u16string> expected = {u"PDM_REVISION", u"PDM_VERSION", u"PDM_BRANCH", u"PDM_MODIFIED",
                                                  u"PDM_RELEASE",  u"PDMREV",      u"PDMDB"};
    EXPECT_EQ(names, expected);
}

TEST_F(PmetaRevSession, ServerKeysReplaceTheRecordInServerMode)
{
    // Static so that the host function below, which cannot capture, can return it.
    static P_object *server = nullptr;
    pobjtest::Obj keys;
    server = keys.p;
    pobjtest::add_param(keys.p, u"QVL_WM_REVISION", POBJ_VALUE_STRING, 0, 0, u"S1");
    pobjtest::add_param(keys.p, u"QVL_WM_BRANCH", POBJ_VALUE_STRING, 0, 0, u"MAIN");
    pobjtest::add_param(keys.p, u"QVL_WM_ITERATION", POBJ_VALUE_INT, 0, 9);
    pobjtest::add_param(keys.p, u"QVL_MODIFIED", POBJ_VALUE_BOOL, 0, 1);
    // A value of the local record that differs from the server's, so each answer shows where it
    // came from.
    pmeta_set_rev_info_parts(m, nullptr, u"LOCAL", u"", u"", u"", 0);

    pdm_rev_info got{};
    ASSERT_EQ(pmeta_get_pdm_rev_info(ptr, nullptr, &got), 1);
    EXPECT_EQ(s(got.revision), u"LOCAL") << "not in server mode";
    auto in_mode = [](const void *) { return 1; };
    auto p_obj = [](const void *) { return server; };
    Hook mode("is_vqd_model_in_vqd_mode", +in_mode);
    // In server mode the local record is no fallback: without a server object the call fails
    // instead of giving "LOCAL".
    EXPECT_EQ(pmeta_get_pdm_rev_info(ptr, nullptr, &got), 0) << "no server object";
    Hook object("get_model_p_object", +p_obj);
    ASSERT_EQ(pmeta_get_pdm_rev_info(ptr, nullptr, &got), 1);
    // The iteration 9 does not turn up as the version, which stays empty, and so the joined text
    // below is "S1-MAIN+".
    EXPECT_EQ(s(got.revision) + u"|" + s(got.version) + u"|" + s(got.branch) + u"|" + s(got.release_level),
              u"S1||MAIN|");
    EXPECT_EQ(got.changed, 1);
    EXPECT_EQ(std::string(pmeta_rta_version_string(ptr, nullptr)), "S1-MAIN+");
    // The keys sit on the server object, so the model's own object does not have them.
    EXPECT_EQ(pmeta_has_server_rev(m->p_obj), 0);
}

TEST_F(PmetaRevSession, SessionLookupsAndModifiedState)
{
    m->p_obj->revnum_std = 12;
    // The item is found by its name without directory and extension, and get_pdm_revision finds it
    // in lower case too. An unknown name or list type gives -1.
    EXPECT_EQ(pmeta_revnum_by_name(u"REVMODEL", 2), 12);
    EXPECT_EQ(pmeta_revnum_by_name(u"NOTLOADED", 2), -1);
    EXPECT_EQ(pmeta_revnum_by_name(u"REVMODEL", -77), -1);

    // Filled beforehand to show that a failed look-up empties the caller's buffer.
    char16_t out[PMETA_REV_TEXT_SIZE] = u"junk";
    EXPECT_EQ(get_pdm_revision(2, u"NOTLOADED", out), 0);
    EXPECT_EQ(s(out), u"");
    const pmeta_vers_pair pair{-6, 1};
    pmeta_set_stamp(&pair, u"db:x", m);
    EXPECT_EQ(get_pdm_revision(2, u"revmodel", out), 1);
    EXPECT_EQ(s(out), u"6.1+");

    pmeta_vers_pair version{};
    EXPECT_EQ(pmeta_get_version(ptr, &version), 1);
    // The version comes with its sign, whereas the text above shows it as "6.1+".
    EXPECT_EQ(version.major, -6);
    EXPECT_EQ(pmeta_version_modified(ptr), 1);
    EXPECT_EQ(pmeta_ptr_is_modified(ptr), 1);
    m->stamp.number = 6;
    EXPECT_EQ(pmeta_version_modified(ptr) + pmeta_ptr_is_modified(ptr), 0);
    pmeta_set_stamp(&pair, u"Linquor", m);
    // The stamp still holds -6.1, but under the older PDM scope it is not given out as a version
    // and the output is zeroed.
    EXPECT_EQ(pmeta_get_version(ptr, &version), 0);
    EXPECT_EQ(version.major, 0);
    m->rev_info.changed = POBJ_CHANGED_SESSION;
    EXPECT_EQ(pmeta_version_modified(ptr), 0) << "only the workspace bit counts";
    m->rev_info.changed = POBJ_CHANGED_WS;
    EXPECT_EQ(pmeta_version_modified(ptr), 1);
    pmeta_set_stamp(&pair, u"plain", m);
    EXPECT_EQ(pmeta_version_modified(ptr), 1);
    EXPECT_EQ(pmeta_in_cvws(ptr), 0);
    put_name_list_home_url(model.list, model.ptr.id, u"cvws://ws/revmodel.prt", NL_HOME_SET);
    EXPECT_EQ(pmeta_in_cvws(ptr), 1) << "the file layer keeps one slash of the scheme";
    // Only the scheme at the start of the home URL counts, not a directory called cvws further
    // down the path.
    put_name_list_home_url(model.list, model.ptr.id, u"/tmp/cvws/revmodel.prt", NL_HOME_SET);
    EXPECT_EQ(pmeta_in_cvws(ptr), 0);
    EXPECT_EQ(take(), "");
    // Same layout as the model pointer, id then type, but with an id that is not in the session.
    // Such a model counts as modified.
    const int32_t unknown[2] = {12345, 2};
    EXPECT_EQ(pmeta_version_modified(unknown), 1);
    EXPECT_EQ(pmeta_ptr_is_modified(unknown), 1);
}

} // namespace
