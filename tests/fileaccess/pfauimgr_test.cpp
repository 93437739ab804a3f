/*
** Browser queries and the user-interface manager over a test location whose
** methods note what reached them, beside one that has no methods at all.
*/
#include "fileaccess/pfauimgr.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/vyrrunmode.h"
#include "fileaccess/pfaattr.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfadirpath.h"
#include "fileaccess/pfaname.h"
#include "platform/platerror.h"
#include "tests/fileaccess/pfa_testutil.h"
#include "tests/fileaccess/pfa_wide_testutil.h"

using namespace pfatest;

namespace {

/* One method call: its number and each argument as a word. */
struct Call {
    int method;
    std::vector<intptr_t> args;
};
// The stubs append here and the tests clear it just before the step they count, so its size is the
// number of methods reached since the last clear. SetUp clears it too.
std::vector<Call> calls;
// Return value of the noted stubs. SetUp puts it back to 42, which differs from the 0, 1 and -1
// the layer gives by itself, so a result of 42 shows that a method answered.
int answer = 0;

// The two overloads bring numbers and addresses to one type, so that a mixed argument list fits
// into one vector and is compared word by word.
intptr_t word(int v) { return v; }
template <class T> intptr_t word(T *p) { return (intptr_t)p; }

// M is a template argument, so each method number yields a function of its own that can be
// registered as a plain pointer and still knows which number it stands for. The types in A must
// agree with the call shape named beside it in SetUp: PLM_CALL_FPP goes with a pfa_file pointer
// and two plain pointers.
template <int M, class... A> int noted(A... a) noexcept
{
    calls.push_back({M, {word(a)...}});
    return answer;
}

/* Stands for an argument only the layer can give (a stand-by stream). */
constexpr intptr_t ANY = -12345;

// Distinct addresses that are not null, so that a dropped or swapped argument shows up when the
// noted words are compared. The stubs record them and do not look behind them.
void *const P1 = (void *)0x1001, *const P2 = (void *)0x1002, *const P3 = (void *)0x1003, *const P4 = (void *)0x1004,
            *const P5 = (void *)0x1005;

// The size check ends this helper early, which keeps the loop from indexing past a shorter list.
// It does not end the calling test. An argument expected as ANY just has to be other than zero.
void expectArgs(const std::vector<intptr_t> &got, const std::vector<intptr_t> &want, const char *what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i)
        if (want[i] == ANY)
            EXPECT_NE(got[i], 0) << what << " argument " << i;
        else
            EXPECT_EQ(got[i], want[i]) << what << " argument " << i;
}

// The copy comes from getmem because the list that receives it is later emptied by texts(), which
// releases each text with rlsmem.
char *text(const char *s)
{
    char *copy = (char *)getmem(strlen(s) + 1);
    strcpy(copy, s);
    return copy;
}

// The list is created at the first element, so a stub may be handed the address of a null list as
// well as that of an empty one.
template <class T> void append(T ***list, T *element)
{
    if (!*list)
        *list = (T **)xar_alloc(0, sizeof(T *), 4);
    // The elements are themselves pointers, so the address of the local pointer is passed and the
    // pointer it holds is what enters the list.
    xar_append(list, 1, &element);
}

/* A shortcut of its own and a name for the layer to make a record of. */
int shortcuts(void *argument, void *records, void *names, void *paths, void *scratch) noexcept
{
    // Just the argument is noted, so the tests expect a single word here. The four lists are
    // judged by their content afterwards.
    calls.push_back({PFAM_PfaGetBrowserShortcuts, {word(argument)}});
    append((pfa_file ***)records, pfa_from_name("/s/one.prt"));
    append((char ***)names, text("one"));
    append((char ***)paths, text("/s/"));
    // A name in the fourth list has no record yet. The test expects it back as the record
    // "/s/two.prt", behind the record this stub made itself.
    append((char ***)scratch, text("/s/two.prt"));
    // Not zero on purpose of the check: the test expects 0 from pfa_get_browser_shortcuts, so this
    // value must not come through as the answer.
    return 7;
}

// Takes over the list: each text is copied and then released, and the list goes last because the
// texts are reached through it. The caller must not use the old elements afterwards.
std::vector<std::string> texts(char ***list)
{
    std::vector<std::string> out;
    for (int i = 0; i < xar_count(list); ++i) {
        out.push_back((*list)[i]);
        rlsmem((*list)[i]);
    }
    xar_free(list);
    return out;
}

std::string fullName(pfa_file *r)
{
    char name[PFA_NAME_SIZE] = "";
    return r && pfa_get_full_name(r, name) == 0 ? name : "<none>";
}

// The names are copied out before the list is released, since the records cannot be read after
// that. Like texts(), this consumes the list.
std::vector<std::string> records(pfa_file ***list)
{
    std::vector<std::string> out;
    for (int i = 0; i < xar_count(list); ++i)
        out.push_back(fullName((*list)[i]));
    pfa_free_record_list(list);
    return out;
}

// Same ownership as texts(), with n() turning the wide texts into std::string so that they compare
// with plain literals.
std::vector<std::string> wideTexts(wchar16 ***list)
{
    std::vector<std::string> out;
    for (int i = 0; i < xar_count(list); ++i) {
        out.push_back(n((*list)[i]));
        rlsmem((*list)[i]);
    }
    xar_free(list);
    return out;
}

// Fixture with two registered locations: loc carries the stubs, bare carries no method. The
// records r and entry belong to the first and none to the second, so one query can be sent down
// both the answered and the unanswered path.
class Browser : public Reports {
protected:
    TestLocation loc{LOC_A}, bare{LOC_B};
    Rec r, entry, none;
    void SetUp() override
    {
        Reports::SetUp();
        withdrawTestClaims();
        calls.clear();
        answer = 42;
        // The number given to noted must equal the method's own number, because the tests compare
        // the noted number with the one in their table. PfaTopLevelFolders, PfaTopParentName,
        // PfaGetUIInfo and PfaAccess are left out here and added by the tests that need them.
        loc.method(PFAM_PfaDirHasDetailConfigs, PLM_CALL_FPP, noted<52, pfa_file *, void *, void *>)
            .method(PFAM_PfaDirGetDetailConfigs, PLM_CALL_FPPPP, noted<53, pfa_file *, void *, void *, void *, void *>)
            .method(PFAM_PfaDirSetDetailConfig, PLM_CALL_FPP, noted<54, pfa_file *, void *, void *>)
            .method(PFAM_PfaDirFreeDetailConfigData, PLM_CALL_P, noted<55, void *>)
            .method(PFAM_PfaDirAllowedDispModes, PLM_CALL_FPP, noted<56, pfa_file *, void *, void *>)
            .method(PFAM_PfaDirNumDetailColumns, PLM_CALL_FP, noted<57, pfa_file *, void *>)
            .method(PFAM_PfaDirGetColumnInfo, PLM_CALL_FPIPPPP,
                    noted<58, pfa_file *, void *, int, void *, void *, void *, void *>)
            .method(PFAM_PfaDirGetEntryInfo, PLM_CALL_FLFIIIPPP,
                    noted<59, pfa_file *, pfa_stream *, pfa_file *, int, int, int, void *, void *, void *>)
            .method(PFAM_PfaDirRlsEntryInfo, PLM_CALL_FP, noted<60, pfa_file *, void *>)
            .method(PFAM_PfaDirGetCategoriesForType, PLM_CALL_FIIIPP,
                    noted<92, pfa_file *, int, int, int, void *, void *>)
            .method(PFAM_PfaGetBrowserConfigVals, PLM_CALL_PPP, noted<50, void *, void *, void *>)
            .method(PFAM_PfaGetBrowserShortcuts, PLM_CALL_PPPPP, shortcuts);
        // Setting the location number is enough to route a query to that location's methods; these
        // records get no name.
        r->location = LOC_A;
        entry->location = LOC_A;
        none->location = LOC_B;
    }
    void TearDown() override
    {
        // The hooks live in the layer and outlast the fixture. Four nulls unregister them;
        // otherwise a later test that registers its own would be reported as a second manager.
        pfa_register_ui_mgr(nullptr, nullptr, nullptr, nullptr);
        // The flag outlasts a test as well, and left at 1 it would make the information hook run
        // for differing records elsewhere.
        pfa_set_ui_info_always(0);
        Reports::TearDown();
    }
};

// One row for a query taking a record. The expected arguments leave the record out because the
// loop puts it in front, and the two fixed answers tell an invalid record from a location that
// lacks the method.
struct Query {
    const char *name;
    int method;
    std::function<int(pfa_file *)> ask;
    std::vector<intptr_t> args; /* after the record */
    int invalid;                /* for an invalid record */
    int missing;                /* without the method */
};

// Each row is asked three times: with r, where one call with the exact arguments must be noted;
// with null, for the answer to an invalid record; and with none, for the answer without a method.
// The last two must leave the call list empty.
TEST_F(Browser, EachQueryReachesItsMethodOrGivesItsFixedAnswer)
{
    void **first = nullptr, **second = nullptr;
    wchar16 **categories = nullptr;
    int index = 0;
    int64_t area = 0;
    const Query queries[] = {
        {"has detail configs",
         52,
         [&](pfa_file *f) { return pfa_dir_has_detail_configs(f, P1, P2); },
         {word(P1), word(P2)},
         0,
         0},
        {"get detail configs",
         53,
         [&](pfa_file *f) { return pfa_dir_get_detail_configs(f, &first, &second, P1, P2); },
         {word(&first), word(&second), word(P1), word(P2)},
         PFA_E_NOT_VALID,
         -1},
        {"set detail config",
         54,
         [&](pfa_file *f) { return pfa_dir_set_detail_config(f, P1, P2); },
         {word(P1), word(P2)},
         PFA_E_NOT_VALID,
         -1},
        {"allowed display modes",
         56,
         [&](pfa_file *f) { return pfa_dir_allowed_disp_modes(f, P1, P2); },
         {word(P1), word(P2)},
         1,
         -1},
        {"detail columns", 57, [&](pfa_file *f) { return pfa_dir_num_detail_columns(f, P1); }, {word(P1)}, -1, -1},
        {"column info",
         58,
         [&](pfa_file *f) { return pfa_dir_get_column_info(f, P1, 5, P2, P3, P4, P5); },
         {word(P1), 5, word(P2), word(P3), word(P4), word(P5)},
         PFA_E_NOT_VALID,
         -1},
        /* Entry, then the three numbers, then the pointers in their order. */
        {"entry info",
         59,
         [&](pfa_file *f) { return pfa_dir_get_entry_info(f, entry, P1, 3, 4, 6, P2, &area); },
         {ANY, word((pfa_file *)entry), 3, 4, 6, word(P1), word(P2), word(&area)},
         PFA_E_NOT_VALID,
         -1},
        {"release entry info",
         60,
         [&](pfa_file *f) { return pfa_dir_rls_entry_info(f, P1); },
         {word(P1)},
         PFA_E_NOT_VALID,
         -1},
        {"categories",
         92,
         [&](pfa_file *f) { return pfa_dir_get_categories_for_type(f, 2, 77, 3, &categories, &index); },
         {2, 77, 3, word(&categories), word(&index)},
         PFA_E_NOT_VALID,
         -1},
    };
    // The query for detail configurations makes new lists when it is asked, so they are released
    // before the next question. For the first row both pointers are still null.
    auto freeLists = [&] {
        xar_free(&first);
        xar_free(&second);
    };
    for (const Query &q : queries) {
        calls.clear();
        // Method 52 returns 42 like the others, yet the query answers 0, because that number is
        // not the 1 that means yes.
        EXPECT_EQ(q.ask(r), q.method == 52 ? 0 : answer) << q.name;
        freeLists();
        ASSERT_EQ(calls.size(), 1u) << q.name;
        EXPECT_EQ(calls[0].method, q.method) << q.name;
        std::vector<intptr_t> want = q.args;
        // The record comes first in the arguments of each method in the table, so it is inserted
        // here and not repeated in the rows.
        want.insert(want.begin(), word((pfa_file *)r));
        expectArgs(calls[0].args, want, q.name);

        calls.clear();
        EXPECT_EQ(q.ask(nullptr), q.invalid) << q.name;
        EXPECT_EQ(q.ask(none), q.missing) << q.name;
        freeLists();
        EXPECT_TRUE(calls.empty()) << q.name;
    }

    /* Only an answer of 1 says there are detail configurations. */
    answer = 1;
    EXPECT_EQ(pfa_dir_has_detail_configs(r, P1, P2), 1);

    /* The lists are new and empty when the location sees them. */
    first = second = (void **)P3;
    // Both pointers hold 0x1003 at this point, which is no list. Counting them below works because
    // the call replaces them without regard to their old value. The answer is now 1, so 1 is
    // returned.
    EXPECT_EQ(pfa_dir_get_detail_configs(r, &first, &second, P1, P2), 1);
    EXPECT_NE(first, P3);
    EXPECT_EQ(xar_count(&first), 0);
    EXPECT_EQ(xar_count(&second), 0);
    freeLists();
    // Without a place to put a list the query is refused with an input error, even though the
    // record is valid and has the method.
    EXPECT_EQ(pfa_dir_get_detail_configs(r, nullptr, &second, P1, P2), PFA_E_INVALID_INPUT);
    EXPECT_EQ(pfa_dir_get_categories_for_type(r, 0, 134, 0, nullptr, &index), PFA_E_INVALID_INPUT);

    /* Without a seventh argument the location writes to a scratch area. */
    calls.clear();
    pfa_dir_get_entry_info(r, entry, P1, 3, 4, 6, P2, nullptr);
    ASSERT_EQ(calls.size(), 1u);
    // The scratch area is the last argument the method sees. It must exist and must not be the
    // area given in the earlier query.
    EXPECT_NE(calls[0].args.back(), 0);
    EXPECT_NE(calls[0].args.back(), word(&area));
}

// While run mode 58467 is active, types 134 and 539 are answered by the layer itself. Asking
// through none proves it: that location has no method, so the usual answer would be -1, but 0 and
// a filled list come back.
TEST_F(Browser, SampleCategoriesInTheirRunMode)
{
    struct Case {
        int type;
        std::vector<std::string> names;
        int index;
    } cases[] = {{134, {"IGES Input", "IGES Output"}, 1}, {539, {"STEP file"}, 0}};
    run_mode_add_active(58467);
    for (const Case &c : cases) {
        wchar16 **list = nullptr;
        int index = -1;
        EXPECT_EQ(pfa_dir_get_categories_for_type(none, 0, c.type, 0, &list, &index), 0) << c.type;
        // wideTexts releases the list, which is why each case starts with a fresh null pointer.
        EXPECT_EQ(wideTexts(&list), c.names) << c.type;
        EXPECT_EQ(index, c.index) << c.type;
    }
    wchar16 **list = nullptr;
    int index = -1;
    EXPECT_EQ(pfa_dir_get_categories_for_type(r, 0, 2, 0, &list, &index), answer) << "other types ask the location";
    // The mode is global, so it is taken away here both for the next check and for the tests that
    // follow. Type 134 then goes to the location like any other type.
    run_mode_remove_active(58467);
    EXPECT_EQ(pfa_dir_get_categories_for_type(r, 0, 134, 0, &list, &index), answer);
    // The two calls are type 2 with the mode active and type 134 without it. The sample answers in
    // the loop added none.
    EXPECT_EQ(calls.size(), 2u);
    // The stub writes nothing through its arguments, so a null list shows that the layer does not
    // create one before it asks the location.
    EXPECT_EQ(list, nullptr);
}

TEST_F(Browser, LocationWideQueriesVisitEveryRegisteredType)
{
    // The stub returns 42 but 0 is expected: a query over the locations does not pass on what a
    // single method answered.
    EXPECT_EQ(pfa_get_browser_config_vals(P1, P2, P3), 0);
    ASSERT_EQ(calls.size(), 1u) << "only the test location has the method";
    expectArgs(calls[0].args, {word(P1), word(P2), word(P3)}, "config values");

    calls.clear();
    // The array is indexed by location type and each slot holds the data of that type. Three slots
    // are filled, but just the one for LOC_A leads to a noted call; bare has no such method.
    void *data[PFA_LOC_TYPES] = {};
    data[LOC_A] = P1;
    data[LOC_B] = P2;
    data[PfaWorkspace] = P3;
    EXPECT_EQ(pfa_dir_free_detail_config_data(data), 0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, 55);
    expectArgs(calls[0].args, {word(P1)}, "free detail config data");
    EXPECT_EQ(pfa_dir_free_detail_config_data(nullptr), PFA_E_INVALID_INPUT);
}

TEST_F(Browser, ShortcutsTurnNamesIntoRecords)
{
    pfa_file **recs = nullptr;
    char **names = nullptr, **paths = nullptr;
    calls.clear();
    // The lists start as null here, and no list of types is given, so the locations are visited on
    // the layer's own account. The one stub is reached once.
    EXPECT_EQ(pfa_get_browser_shortcuts(P1, &recs, &names, &paths, nullptr), 0);
    ASSERT_EQ(calls.size(), 1u);
    expectArgs(calls[0].args, {word(P1)}, "shortcuts");
    EXPECT_EQ(records(&recs), (std::vector<std::string>{"/s/one.prt", "/s/two.prt"}));
    EXPECT_EQ(texts(&names), (std::vector<std::string>{"one"}));
    EXPECT_EQ(texts(&paths), (std::vector<std::string>{"/s/"}));

    /* A list of types is taken in its order, repeats and gaps included;
    ** the lists given start empty. */
    const int types[PFA_LOC_TYPES - 1] = {LOC_B, LOC_A, 0, LOC_A};
    // names now goes in as an existing empty list, where the first call had a null pointer.
    names = (char **)xar_alloc(0, sizeof(char *), 4);
    calls.clear();
    EXPECT_EQ(pfa_get_browser_shortcuts(P2, &recs, &names, &paths, types), 0);
    // LOC_A stands twice in the list and is asked twice, while LOC_B has no method to call. The
    // zero between them does not end the list, or the second LOC_A would be missed.
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_EQ(records(&recs), (std::vector<std::string>{"/s/one.prt", "/s/two.prt", "/s/one.prt", "/s/two.prt"}));
    EXPECT_EQ(texts(&names), (std::vector<std::string>{"one", "one"}));
    EXPECT_EQ(texts(&paths), (std::vector<std::string>{"/s/", "/s/"}));

    // The three output lists are required; leaving out the names is an input error.
    EXPECT_EQ(pfa_get_browser_shortcuts(P1, &recs, nullptr, &paths, nullptr), PFA_E_INVALID_INPUT);
}

/* ---- the user-interface manager ---- */

void *hookArgument;
// Keeps the argument so the test can see that the caller's pointer arrives unchanged. The record
// it makes belongs to the list from then on and is freed along with it.
int folderHook(void *list, void *argument)
{
    hookArgument = argument;
    pfa_file *hooked = pfa_from_name("/hooked/");
    xar_append((pfa_file ***)list, 1, &hooked);
    return 0;
}

// Adds a record under another name than the hook's, so the finished list shows who was asked
// first.
int locationFolders(void *list, void *) noexcept
{
    pfa_file *own = pfa_from_name("/own/");
    xar_append((pfa_file ***)list, 1, &own);
    return 0;
}

TEST_F(Browser, TopLevelFoldersOfTheLocationsThenTheHook)
{
    pfa_file **list = nullptr;
    // Neither a location nor a hook supplies a folder yet, and that is reported as not found
    // instead of as an empty success.
    EXPECT_EQ(pfa_top_level_folders(&list, P1), PFA_E_NOT_FOUND);
    EXPECT_EQ(list, nullptr) << "an empty list is freed";

    pfa_register_ui_mgr(folderHook, nullptr, nullptr, nullptr);
    EXPECT_EQ(pfa_top_level_folders(&list, P1), 0);
    EXPECT_EQ(hookArgument, P1);
    EXPECT_EQ(records(&list), (std::vector<std::string>{"/hooked/"}));

    // The method is added after the hook was registered, yet its folder comes first: the order
    // depends on the kind of source, not on when it was set up.
    loc.method(PFAM_PfaTopLevelFolders, PLM_CALL_PP, locationFolders);
    EXPECT_EQ(pfa_top_level_folders(&list, P1), 0);
    EXPECT_EQ(records(&list), (std::vector<std::string>{"/own/", "/hooked/"}));
}

// Copies without knowing the size of the buffer, so the caller must offer enough room. The test
// passes PFA_NAME_SIZE characters.
int topParent(pfa_file *, void *out) noexcept
{
    strcpy((char *)out, "top");
    return 0;
}

void *hookOut;
// The hook reaches the answer through a pointer. Its 5 replaces the 0 of the location's method,
// and its own return value of 0 is not what the caller gets.
int topParentHook(pfa_file *, void *argument, int *result)
{
    hookOut = argument;
    *result = 5;
    return 0;
}

TEST_F(Browser, TopParentHookMayChangeTheAnswer)
{
    loc.method(PFAM_PfaTopParentName, PLM_CALL_FP, topParent);
    char out[PFA_NAME_SIZE];
    EXPECT_EQ(pfa_top_parent_name(r, out), 0);
    EXPECT_STREQ(out, "top");
    // A location without the method gives -1, while a null record further down gives
    // PFA_E_NOT_VALID, so the two failures can be told apart.
    EXPECT_EQ(pfa_top_parent_name(none, out), -1);
    pfa_register_ui_mgr(nullptr, topParentHook, nullptr, nullptr);
    EXPECT_EQ(pfa_top_parent_name(r, out), 5);
    EXPECT_EQ(hookOut, out);
    EXPECT_EQ(pfa_top_parent_name(nullptr, out), PFA_E_NOT_VALID);
}

// Number of characters uiInfo writes into the icon. A test sets it before the call, and one more
// byte is needed for the terminating zero.
int iconLength;
std::vector<intptr_t> uiArgs;
// Writes the icon without testing the pointer and leaves location and label alone. The layer
// therefore has to supply a buffer when its caller gave null, and what the test finds in location
// comes from the layer or the hook.
int uiInfo(pfa_file *f, pfa_file *other, void *location, void *label, void *icon, void *full) noexcept
{
    uiArgs = {word(f), word(other), word(location), word(label), word(icon), word(full)};
    memset(icon, 'i', (size_t)iconLength);
    ((char *)icon)[iconLength] = '\0';
    return 0;
}

int infoHookCalls;
// Counts its runs and leaves "hooked" in location as a trace. The 9 it returns must not become the
// answer of the query.
int infoHook(pfa_file *, pfa_file *, char *location, void *, char *, void *)
{
    ++infoHookCalls;
    strcpy(location, "hooked");
    return 9;
}

// The table shows when the hook runs: if both records are the same one, or if the always flag is
// set. Just the row with differing records and flag 0 goes without it.
TEST_F(Browser, InformationHookAndTheIconLimit)
{
    loc.method(PFAM_PfaGetUIInfo, PLM_CALL_FFPPPP, uiInfo);
    pfa_register_ui_mgr(nullptr, nullptr, infoHook, nullptr);
    struct Case {
        bool same;
        int always;
        bool hooked;
    } cases[] = {{true, 0, true}, {false, 0, false}, {false, 1, true}, {true, 1, true}};
    char location[PFA_NAME_SIZE], icon[PFA_NAME_SIZE];
    wchar16 label[PFA_NAME_SIZE], full[PFA_NAME_SIZE];
    iconLength = 4;
    for (const Case &c : cases) {
        pfa_set_ui_info_always(c.always);
        infoHookCalls = 0;
        EXPECT_EQ(pfa_get_ui_info(r, c.same ? (pfa_file *)r : (pfa_file *)entry, location, label, icon, full), 0)
            << "the hook's word is not the answer";
        EXPECT_EQ(infoHookCalls, c.hooked ? 1 : 0) << c.same << c.always;
        // The same buffer serves each row. The first leaves "hooked" in it, so the empty text in
        // the second row shows that the call clears the location before anything is written.
        EXPECT_STREQ(location, c.hooked ? "hooked" : "");
    }
    // Setting the flag returns its former value, which is the 1 left by the last row.
    EXPECT_EQ(pfa_set_ui_info_always(0), 1);

    /* Null outputs are scratch buffers of the call. */
    EXPECT_EQ(pfa_get_ui_info(r, entry, nullptr, nullptr, nullptr, nullptr), 0);
    // The first two words are the records; the four output pointers begin at index 2.
    for (size_t i = 2; i < uiArgs.size(); ++i)
        EXPECT_NE(uiArgs[i], 0) << i;

    // The longest icon name accepted is 31 characters, 32 bytes with the terminator. One more
    // character empties the icon and files a report, but the query still succeeds.
    iconLength = 31;
    EXPECT_EQ(pfa_get_ui_info(r, entry, location, label, icon, full), 0);
    EXPECT_EQ(strlen(icon), 31u);
    EXPECT_EQ(take(), "");
    iconLength = 32;
    EXPECT_EQ(pfa_get_ui_info(r, entry, location, label, icon, full), 0);
    EXPECT_STREQ(icon, "");
    EXPECT_EQ(take(), crash("pfa_get_ui_info", "icon name too long"));
}

int parentCalls;
// Returns an error code so that its answer cannot be mistaken for a parent found in the ordinary
// way.
int parentHook(pfa_file *, pfa_file *)
{
    ++parentCalls;
    return PFA_E_ROOT_DIR;
}

// A second registration while a manager is in place is reported and dropped, leaving the first
// hook working. Four nulls free the place, after which another manager is accepted without a
// report.
TEST_F(Browser, OneManagerAtATime)
{
    pfa_register_ui_mgr(folderHook, nullptr, nullptr, nullptr);
    pfa_register_ui_mgr(nullptr, nullptr, nullptr, parentHook);
    EXPECT_EQ(take(), crash("pfa_register_ui_mgr", "tried to register multiple ui mgrs"));
    pfa_file **list = nullptr;
    EXPECT_EQ(pfa_top_level_folders(&list, nullptr), 0) << "the first manager stays";
    pfa_free_record_list(&list);

    pfa_register_ui_mgr(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(pfa_top_level_folders(&list, nullptr), PFA_E_NOT_FOUND);
    pfa_register_ui_mgr(nullptr, nullptr, nullptr, parentHook);
    EXPECT_EQ(take(), "") << "accepted once unregistered";
    Rec d, parent;
    // "/a/b/" is not a root and has the parent "/a/", so PFA_E_ROOT_DIR below can come from
    // nowhere but the hook.
    ASSERT_EQ(pfa_put_full_name(d, "/a/b/"), 0);
    parentCalls = 0;
    EXPECT_EQ(pfa_get_parent_dir(d, parent), PFA_E_ROOT_DIR) << "the hook's answer";
    EXPECT_EQ(parentCalls, 1);
}

UINT modeSeen;
int accessMode(pfa_file *, int, int) noexcept
{
    // SetErrorMode returns the former mode as it sets a new one, so the mode is read by writing 0
    // and then putting back what was found.
    modeSeen = SetErrorMode(0);
    SetErrorMode(modeSeen);
    return 1;
}

TEST_F(Browser, QuietAccessSuppressesCriticalErrorsForTheCall)
{
    loc.method(PFAM_PfaAccess, PLM_CALL_FII, accessMode);
    // Starting from 0 makes sure that the flag seen inside the method was set by the quiet call
    // and not by the test process.
    UINT before = SetErrorMode(0);
    EXPECT_EQ(pfa_access_quiet(r, PFA_ACCESS_EXISTS), 1);
    EXPECT_EQ(modeSeen, (UINT)SEM_FAILCRITICALERRORS);
    // This one call does two jobs: it returns the mode left behind, which must be the 0 from
    // before, and it restores the mode the process had at the start of the test.
    EXPECT_EQ(SetErrorMode(before), 0u) << "put back";
    EXPECT_EQ(pfa_access_quiet(none, PFA_ACCESS_EXISTS), -1);
    EXPECT_EQ(pfa_access_quiet(nullptr, PFA_ACCESS_EXISTS), 0);
}

} // namespace
