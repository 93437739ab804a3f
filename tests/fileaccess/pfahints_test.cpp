/*
 * Attaches content hints to file records and checks what is stored, reported, copied and dropped,
 * then checks how location texts are sorted into PDM kinds and how companion files and content
 * names are derived. Test locations are registered with small callback functions, and a record
 * reaches them by having its location field switched. The callbacks share state with the tests: a
 * text that whereString hands out and a counter of hint calls. Reports gather until take fetches
 * them, so a test must take them in step with the calls it checks.
 */
#include "fileaccess/pfahints.h"

#include <cstdio>
#include <string>
#include <utility>

#include "basictk/rtlcore/memmgr.h"
#include "coretools/ctwcfun/vyrwconv.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaobjtype.h"
#include "fileaccess/pfaparse.h"
#include "tests/fileaccess/pfa_scratch_testutil.h"

using namespace pfatest;

namespace {

// The location type under which the PDM test registers its callback. The classification depends on
// this type as well as on the text: the same kind of text under another type is not a PDM
// location.
enum { PDM_TYPE = 2 };

// Turns a wide text into a plain one for comparison. A null pointer becomes "(null)", which a row
// of the first table uses to expect hints without a model name.
std::string narrow(const wchar16 *w)
{
    if (!w)
        return "(null)";
    char buf[4 * PFA_NAME_SIZE];
    vyr_wstr_to_str_buf(w, buf, sizeof buf);
    return buf;
}

/* The PDM-server location of the tests: its location string is `where`. */
std::string where;
// Adds the length of the text to the caller's count instead of setting it, so the count must have
// a value before the call.
int whereString(pfa_file *, void *text, void *length, short)
{
    *(int *)length += sprintf((char *)text, "%s", where.c_str());
    return 0;
}
int setHintsCalls = 0;
int countSetHints(pfa_file *)
{
    setHintsCalls++;
    return 0;
}

class HintsTest : public ScratchFiles {
protected:
    // Builds the report line exactly as it is captured, including the two spaces after the
    // function name and the line end.
    static std::string info(const std::string &name, const std::string &message)
    {
        return name + ":  " + message + " (INFO MESSAGE)\n";
    }
};

TEST_F(HintsTest, SettingFollowsTheEdgeRules)
{
    // The second property has no text, to check that null is kept as null and not turned into an
    // empty string.
    pfa_content_prop two[] = {{7, (char *)"seven"}, {8, nullptr}};
    // Hints need a model name or properties; with neither the answer is 9 and nothing is attached.
    // "BOLT.PRT" is stored in lower case, while "Odd.Qqq" stays as it is and is reported. Bad
    // properties do not fail the call: they are reported and dropped, and the rest is stored.
    struct Case {
        const char16_t *model;
        int dep;
        int count;
        const pfa_content_prop *props;
        int status;
        const char *stored; /* null: nothing attached */
        int storedCount;
        std::string report;
    } cases[] = {
        {nullptr, 4, 0, nullptr, 9, nullptr, 0, ""},
        {u"", 2, 0, nullptr, 9, nullptr, 0, ""},
        {u"BOLT.PRT", 1, 0, nullptr, 0, "bolt.prt", 0, ""},
        {u"Odd.Qqq", 3, 0, nullptr, 0, "Odd.Qqq", 0, info("pfa_set_content_hints", "leaving Odd.Qqq alone")},
        {u"BOLT.PRT", 4, 7, nullptr, 0, "bolt.prt", 0, crash("pfa_set_content_hints", "NULL properties")},
        {u"BOLT.PRT", 4, 10, two, 0, "bolt.prt", 0, crash("pfa_set_content_hints", "unexpected number of properties")},
        {nullptr, 0, 2, two, 0, "(null)", 2, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "none");
        Rec r;
        EXPECT_EQ(pfa_set_content_hints(r, c.model, c.dep, 5, u"cat", c.count, c.props), c.status);
        // The report is fetched right after the call that caused it, which also empties it for the
        // next row.
        EXPECT_EQ(take(), c.report);
        int has = -1;
        EXPECT_EQ(pfa_has_content_hints(r, &has), 0);
        EXPECT_EQ(has, c.stored != nullptr);
        // The out variables get no value here, so the null model and zero count checked for
        // refused rows must have been written by the failing get itself.
        const wchar16 *model, *category;
        const pfa_content_prop *props;
        int dep, flags, count;
        int got = pfa_get_content_hints(r, &model, &dep, &flags, &category, &count, &props);
        EXPECT_EQ(got, c.stored ? 0 : 2);
        if (!c.stored) {
            EXPECT_EQ(model, nullptr);
            EXPECT_EQ(count, 0);
            continue;
        }
        EXPECT_EQ(narrow(model), c.stored);
        EXPECT_EQ(narrow(category), "cat");
        EXPECT_EQ(dep, c.dep);
        EXPECT_EQ(flags, 5);
        EXPECT_EQ(count, c.storedCount);
        // Among the dependency values, 4 is the one that marks secondary content.
        EXPECT_EQ(pfa_is_secondary_content(r), c.dep == 4);
        if (count == 2) {
            EXPECT_NE(props[0].text, two[0].text); /* a copy of its own */
            EXPECT_STREQ(props[0].text, "seven");
            EXPECT_EQ(props[1].id, 8);
            EXPECT_EQ(props[1].text, nullptr);
        }
    }
    const wchar16 *model;
    int dep, flags;
    // Category, count and properties are optional outputs and may be null. The record and the
    // model pointer are not, and leaving either out answers 9.
    EXPECT_EQ(pfa_get_content_hints(nullptr, &model, &dep, &flags, nullptr, nullptr, nullptr), 9);
    EXPECT_EQ(pfa_get_content_hints(f, nullptr, &dep, &flags, nullptr, nullptr, nullptr), 9);
    EXPECT_EQ(pfa_set_content_hints(nullptr, u"a.prt", 1, 0, nullptr, 0, nullptr), 9);
    // The name fills all PFA_NAME_SIZE characters and leaves no room for the terminating zero, so
    // it is refused rather than cut.
    std::u16string tooLong(PFA_NAME_SIZE, u'x');
    EXPECT_EQ(pfa_set_content_hints(f, tooLong.c_str(), 1, 0, nullptr, 0, nullptr), 9);
}

TEST_F(HintsTest, NotesInTheTraceModesAndOverwriting)
{
    // In this run mode the set and get calls report what they do. The same kind of call reported
    // nothing in the table of the previous test.
    set_run_mode(7324468);
    EXPECT_EQ(pfa_set_content_hints(f, u"a.prt", 1, 2, nullptr, 0, nullptr), 0);
    const wchar16 *model;
    int dep, flags;
    // The second record has no hints, so the get answers 2 and leaves a note of its own.
    EXPECT_EQ(pfa_get_content_hints(g, &model, &dep, &flags, nullptr, nullptr, nullptr), 2);
    EXPECT_EQ(take(),
              info("pfa_set_content_hints", "setting a.prt  1 2 for ") + info("pfa_get_content_hints", "clueless"));
    // Setting hints on a record that already has some replaces them. The note about overwriting
    // comes before the note about the new values.
    EXPECT_EQ(pfa_set_content_hints(f, u"b.prt", 1, 3, nullptr, 0, nullptr), 0);
    EXPECT_EQ(pfa_get_content_hints(f, &model, &dep, &flags, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(take(), info("pfa_set_content_hints", "overwriting existing data") +
                          info("pfa_set_content_hints", "setting b.prt  1 3 for ") +
                          info("pfa_get_content_hints", "model b.prt dep 1 flags 3"));
}

/* Hints set again, from texts of their own or with other properties, keep
** exactly what was given. */
TEST_F(HintsTest, SettingAgainKeepsWhatIsGiven)
{
    pfa_content_prop first[] = {{1, (char *)"supplier"}, {2, (char *)"steel"}};
    ASSERT_EQ(pfa_set_content_hints(f, u"bolt.prt", 2, 1, u"fasteners", 2, first), 0);
    const wchar16 *model, *category;
    const pfa_content_prop *props;
    int dep, flags, count;
    // The texts and properties belong to the record and may go away with the next set, so every
    // check fetches the pointers again.
    auto read = [&] { return pfa_get_content_hints(f, &model, &dep, &flags, &category, &count, &props); };
    ASSERT_EQ(read(), 0);
    /* The record's own texts and properties, with other flags. */
    ASSERT_EQ(pfa_set_content_hints(f, model, dep, 9, category, count, props), 0);
    // The set above was given pointers into the record's own hints. It must have copied them
    // before releasing the old ones, or these texts would be lost.
    ASSERT_EQ(read(), 0);
    EXPECT_EQ(narrow(model), "bolt.prt");
    EXPECT_EQ(narrow(category), "fasteners");
    EXPECT_EQ(flags, 9);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(props[0].text, "supplier");
    EXPECT_STREQ(props[1].text, "steel");
    /* Longer, shorter and no properties. */
    pfa_content_prop longer[] = {{3, (char *)"a much longer supplier name"}, {4, nullptr}, {5, (char *)"x"}};
    // The counts go from two to three, to one and to none, so storage kept from an earlier set
    // must neither be too small nor leave old entries behind.
    pfa_content_prop shorter[] = {{6, (char *)"z"}};
    // std::pair turns the arrays into pointers, which gives the three entries one type although
    // the arrays differ in length. The last entry passes a valid array with count 0, and the count
    // decides: no properties are kept.
    for (const auto &[n, given] : {std::pair{3, longer}, std::pair{1, shorter}, std::pair{0, shorter}}) {
        ASSERT_EQ(pfa_set_content_hints(f, u"nut.prt", 1, 0, nullptr, n, given), 0);
        ASSERT_EQ(read(), 0);
        EXPECT_EQ(narrow(model), "nut.prt");
        // The category "fasteners" from the first set must not survive a set that gives none.
        EXPECT_EQ(category, nullptr);
        ASSERT_EQ(count, n);
        if (!n) {
            EXPECT_EQ(props, nullptr);
        }
        for (int i = 0; i < n; i++) {
            EXPECT_EQ(props[i].id, given[i].id);
            if (!given[i].text) {
                EXPECT_EQ(props[i].text, nullptr);
                continue;
            }
            EXPECT_NE(props[i].text, given[i].text);
            EXPECT_STREQ(props[i].text, given[i].text);
        }
    }
}

TEST_F(HintsTest, CopiesCarryTheirOwnHintsAndTellTheLocation)
{
    TestLocation loc(LOC_A);
    loc.method(PFAM_PfaSetContentHints, PLM_CALL_F, countSetHints);
    f->location = LOC_A;
    // The counter is shared by the whole process, so it is reset before the calls that are
    // counted.
    setHintsCalls = 0;
    pfa_content_prop one[] = {{1, (char *)"x"}};
    ASSERT_EQ(pfa_set_content_hints(f, u"bolt.prt", 4, 0, u"c", 1, one), 0);
    EXPECT_EQ(setHintsCalls, 1);
    pfa_file *copy = pfa_duplicate(f);
    ASSERT_NE(copy, nullptr);
    // Duplicating a record tells the location about the copy's hints through the same method, so
    // the count goes from 1 to 2.
    EXPECT_EQ(setHintsCalls, 2);
    const wchar16 *a, *b;
    const pfa_content_prop *pa, *pb;
    int dep, flags, count;
    ASSERT_EQ(pfa_get_content_hints(f, &a, &dep, &flags, nullptr, &count, &pa), 0);
    ASSERT_EQ(pfa_get_content_hints(copy, &b, &dep, &flags, nullptr, &count, &pb), 0);
    // Different addresses show that the copy has its own texts, so changing or freeing one record
    // leaves the other's hints alone.
    EXPECT_NE(a, b);
    EXPECT_NE(pa[0].text, pb[0].text);
    EXPECT_EQ(narrow(b), "bolt.prt");
    EXPECT_EQ(pfa_is_secondary_content(copy), 1);
    /* A name change drops them. */
    EXPECT_EQ(pfa_put_field(copy, PFA_FIELD_NAME, "other"), 0);
    int has = 1;
    EXPECT_EQ(pfa_has_content_hints(copy, &has), 0);
    EXPECT_EQ(has, 0);
    pfa_free_vyr_file(&copy);
    // The record outlives loc, so it goes back to a built-in location before loc ends with this
    // test.
    f->location = PfaStdFilesystem;
}

TEST_F(HintsTest, DebugPrintShowsTheHints)
{
    name(f, "m.prt");
    ASSERT_EQ(pfa_set_content_hints(f, u"bolt.prt", 4, 0, u"cat", 0, nullptr), 0);
    // Discards whatever setting the hints has reported, so that only the debug print is searched
    // below.
    take();
    pfa_debug_print(f, nullptr);
    std::string printed = take();
    EXPECT_NE(printed.find(" modelname: bolt.prt\n  category: cat\nEnd of this file.\n"), std::string::npos) << printed;
}

TEST_F(HintsTest, PdmServerNames)
{
    TestLocation loc(PDM_TYPE);
    loc.method(PFAM_PfaGetLocationString, PLM_CALL_FPPS, whereString);
    f->location = PDM_TYPE;
    // The prefix decides the kind, and the space is the next part after any slashes or
    // backslashes: "lqcs:\\area\b" gives "area". Prefixes are matched whole and in lower case, so
    // "CVPUB:" and "cvpu:" are no PDM locations. In all these rows property5 is the opposite of
    // workspace.
    struct Case {
        const char *location;
        int pdm, workspace, older, kvb, server, serverWorkspace, property5;
        int spaceStatus;
        const char *space;
    } cases[] = {
        {"kvb://srv/ws1/x", 1, 1, 0, 1, 0, 0, 0, 0, "srv"},
        {"lqws:ws2", 1, 1, 1, 0, 0, 0, 0, 0, "ws2"},
        {"lqcs:\\\\area\\b", 1, 0, 1, 0, 0, 0, 1, 0, "area"},
        {"cvws:/ws3", 1, 1, 0, 0, 1, 1, 0, 0, "ws3"},
        {"cvpub:/area/folder", 1, 0, 0, 0, 1, 0, 1, 0, "area"},
        {"CVPUB:/area", 0, 0, 0, 0, 0, 0, 1, 9, ""},
        {"cvpu:/area", 0, 0, 0, 0, 0, 0, 1, 9, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.location);
        where = c.location;
        EXPECT_EQ(pfa_is_pdm_location(f), c.pdm);
        EXPECT_EQ(pfa_is_pdm_workspace(f), c.workspace);
        EXPECT_EQ(pfa_is_older_pdm_location(f), c.older);
        EXPECT_EQ(pfa_is_kvb_location(f), c.kvb);
        EXPECT_EQ(pfa_is_server_location(f), c.server);
        EXPECT_EQ(pfa_is_server_workspace(f), c.serverWorkspace);
        EXPECT_EQ(pfa_loc_property_5(f), c.property5);
        // Filled beforehand so that the rows answering 9 show that the name is emptied on failure
        // too.
        wchar16 space[PFA_NAME_SIZE] = u"junk";
        EXPECT_EQ(pfa_pdm_space_name(f, space), c.spaceStatus);
        EXPECT_EQ(narrow(space), c.space);
    }
    where = "cvpub:/area/folder";
    f->location = PfaStdFilesystem; /* another location type */
    EXPECT_EQ(pfa_is_pdm_location(f), 0);
    EXPECT_EQ(pfa_is_pdm_location(nullptr), 0);
    EXPECT_EQ(pfa_pdm_space_name(f, nullptr), 9);
}

TEST_F(HintsTest, CompanionsStayBesideTheirModel)
{
    name(f, "bushing.prt");
    // A companion must stay in or below the model's folder. "a/../../c.zip" goes down one level
    // and up two, so looking at the start of the name alone is not enough; absolute names and
    // drive prefixes are refused as well.
    for (const char *bad : {"../c.zip", "a/../../c.zip", "/abs/c.zip", "\\c.zip", "x:c.zip", ".."}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(pfa_make_companion(f, bad, -1, 0), nullptr);
    }
    pfa_file *c = pfa_make_companion(f, "c.zip", -1, 6);
    ASSERT_NE(c, nullptr);
    char full[PFA_NAME_SIZE];
    ASSERT_EQ(pfa_get_full_name(c, full), 0);
    EXPECT_EQ(std::string(full), dir / "c.zip");
    const wchar16 *model;
    int dep, flags;
    ASSERT_EQ(pfa_get_content_hints(c, &model, &dep, &flags, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(narrow(model), "bushing.prt");
    // The companion refers back to its model: it gets hints with the model's name, dependency 4
    // and the flags given in the call.
    EXPECT_EQ(dep, 4);
    EXPECT_EQ(flags, 6);
    pfa_free_vyr_file(&c);
    /* Without a name: the model itself, typed anew. */
    c = pfa_make_companion(f, nullptr, obj_type_from_ext("DRW"), 0);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(pfa_get_full_name(c, full), 0);
    // Only the extension changes with the new type, and it comes out in lower case although the
    // type was looked up from "DRW".
    EXPECT_EQ(std::string(full), dir / "bushing.drw");
    pfa_free_vyr_file(&c);
}

// These arrays are static and the location just hands out their addresses, so the test that uses
// them must not release them.
char *listedNames[] = {(char *)"m.zip"};
int listedTypes[] = {4};
int contentNames(pfa_file *, void *names, void *types, void *count, void *message)
{
    *(char ***)names = listedNames;
    *(int **)types = listedTypes;
    *(int *)count = 1;
    *(char **)message = nullptr;
    return 0;
}

TEST_F(HintsTest, ContentNamesComeFromTheLocation)
{
    TestLocation loc(LOC_A);
    loc.method(PFAM_PfaGetContentNames, PLM_CALL_FPPPP, contentNames);
    f->location = LOC_A;
    set_run_mode(58467); /* no samples where the location answers */
    char **names = nullptr;
    int *types = nullptr, count = 0;
    char *message = nullptr;
    EXPECT_EQ(pfa_get_content_names(f, &names, &types, &count, &message), 0);
    // The same addresses come back, so the caller gets the location's own arrays and not copies.
    EXPECT_EQ(names, listedNames);
    EXPECT_EQ(types, listedTypes);
    EXPECT_EQ(count, 1);
    f->location = LOC_B; /* neither the method nor a sample */
    EXPECT_EQ(pfa_get_content_names(f, &names, &types, &count, &message), -1);
    f->location = PfaStdFilesystem;
}

TEST_F(HintsTest, SampleContentNames)
{
    name(f, "bushing.prt");
    char **names = nullptr;
    int *types = nullptr, count = -1;
    // Starts with a text so that the null checked below proves the call has cleared it.
    char *message = (char *)"x";
    // Without the sample run mode the file system has no content names to give, so the same call
    // that succeeds below answers -1.
    EXPECT_EQ(pfa_get_content_names(f, &names, &types, &count, &message), -1);
    set_run_mode(58467);
    ASSERT_EQ(pfa_get_content_names(f, &names, &types, &count, &message), 0);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(message, nullptr);
    // The samples are built from the record's own name with the extension replaced: "bushing.prt"
    // gives "bushing.igs".
    const char *expected[] = {"bushing.igs", "bushing.drw", "bushing.dxf"};
    const int expectedTypes[] = {4, 1, 4};
    for (int i = 0; i < 3; i++) {
        EXPECT_STREQ(names[i], expected[i]);
        EXPECT_EQ(types[i], expectedTypes[i]);
        // Sample names belong to the caller. Each name is a separate block and must be released
        // before the array that holds its pointer; the types are a further block.
        rlsmem(names[i]);
    }
    rlsmem(names);
    rlsmem(types);
}

} // namespace
