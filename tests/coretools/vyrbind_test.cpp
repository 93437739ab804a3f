/*
** Binding by name: one entry per name without case over 40 characters, the
** refusals and warnings of bind and rebind, the stub for unbound names, the
** dump (ascending names, whole addresses) and the name-list listener hook,
** which runs once per process and so is tested in a child.
*/
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "coretools/vyrbind.h"
#include "coretools/vyrbtree.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "tests/coretools/coretools_child_testutil.h"
#include "tests/coretools/coretools_trace_testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Each function returns its own number, so calling through a looked-up pointer tells which binding
// was found.
int fnF() { return 1; }
int fnG() { return 2; }
int fnH() { return 3; }
/* Bindings as callers see them. */
const vyr_func_ptr F = (vyr_func_ptr)fnF, G = (vyr_func_ptr)fnG, H = (vyr_func_ptr)fnH;
typedef int (*IntFn)();
// Lets the stub be called with differing argument lists, as callers of an unbound name would do.
typedef intptr_t (*AnyFn)(...);

// Builds the address in the form the dump prints, lower-case hex with all its digits, so that the
// expected text can be put together at run time.
std::string addr(vyr_func_ptr f)
{
    char text[32];
    snprintf(text, sizeof text, "0x%llx", (unsigned long long)(uintptr_t)f);
    return text;
}

class Binding : public ::testing::Test {
protected:
    void SetUp() override
    {
        coretest::TraceCapture::path();
        capture = coretest::TraceCapture();
    }
    // The run mode outlives a test, so it is put back even when an assertion ends the test early;
    // otherwise later tests would see extra warnings.
    void TearDown() override { set_run_mode(0); }
    coretest::TraceCapture capture;
};

TEST_F(Binding, NamesMeetWithoutCaseAndTheFirstBindingStays)
{
    // In this mode a refused bind is reported. The same refusal under mode 0, at the end of this
    // test, returns 0 in silence.
    set_run_mode(1);
    EXPECT_EQ(vyr_bind("bind_test_abc", F), 1);
    EXPECT_EQ(capture.take(), "");
    // The first binding wins and F stays in place. The warning quotes the name as the caller
    // spelled it, not as the entry stores it.
    EXPECT_EQ(vyr_bind("BIND_TEST_ABC", G), 0);
    EXPECT_EQ(capture.take(), "W : vyr_bind : attempt to bind function \"BIND_TEST_ABC\" , which is already bound\n");
    EXPECT_EQ(vyr_call("bind_test_abc"), F);
    EXPECT_EQ(((IntFn)vyr_call("Bind_Test_Abc"))(), 1);
    EXPECT_EQ(vyr_is_bound("bind_test_ABC"), 1);

    // Preset to a function the call cannot return, so a match with F, or with null further down,
    // proves that the out value was written.
    vyr_func_ptr previous = H;
    EXPECT_EQ(vyr_rebind("bind_test_abc", G, &previous), 1);
    EXPECT_EQ(previous, F);
    EXPECT_EQ(vyr_call("bind_test_abc"), G);
    EXPECT_EQ(capture.take(), "");

    /* Rebinding a name nobody bound binds it and hands back null. */
    previous = H;
    EXPECT_EQ(vyr_rebind("bind_test_fresh", H, &previous), 1);
    EXPECT_EQ(previous, nullptr);
    EXPECT_EQ(vyr_call("BIND_TEST_FRESH"), H);
    EXPECT_EQ(capture.take(), "W : vyr_rebind :  function \"bind_test_fresh\" , which wasn't bound is rebound\n");
    set_run_mode(0);
    EXPECT_EQ(vyr_bind("bind_test_fresh", F), 0);
    // Rebinding an unknown name still succeeds in mode 0, where only the warning is left out, and
    // the previous function may be declined with null.
    EXPECT_EQ(vyr_rebind("bind_test_quiet", F, nullptr), 1);
    EXPECT_EQ(capture.take(), "");
}

TEST_F(Binding, NamesEqualInTheirFirst40CharactersShareOneEntry)
{
    const std::string stem = "bind_test_forty_characters_long_prefix_"; /* 39 */
    const std::string forty = stem + "Z";
    ASSERT_EQ(forty.size(), 40u);
    EXPECT_EQ(vyr_bind((forty + "first").c_str(), F), 1);
    // The two names differ only after character 40, so this one meets the entry made for the first
    // and is refused.
    EXPECT_EQ(vyr_bind((forty + "second").c_str(), G), 0);
    EXPECT_EQ(vyr_call(forty.c_str()), F);
    // Character 40 is "z" against the stored "Z", which matches without case, and the tail after
    // it is ignored.
    EXPECT_EQ(vyr_call((stem + "z_any_tail").c_str()), F);
    // This tail was never bound; the lookup still lands on the entry, whose stored name keeps the
    // spelling of the first binding.
    func_def_entry *entry = find_func_def_entry(p_func_table, (forty + "third").c_str());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(std::string(entry->name), forty + ""); /* cut when made */
    EXPECT_EQ(vyr_is_bound(stem.c_str()), 0);        /* 39 characters: another name */
}

TEST_F(Binding, UnboundNamesGetTheStubAndWarnOnlyInTheBindingTraceMode)
{
    // Unbound names yield this stub and not null, so a caller can call the result of vyr_call
    // without checking it. It takes any arguments and returns 0.
    vyr_func_ptr stub = vyr_get_unbound_stub();
    ASSERT_NE(stub, nullptr);
    EXPECT_EQ(((IntFn)stub)(), 0);
    EXPECT_EQ(((AnyFn)stub)(1, "two", 3.0), 0);
    EXPECT_EQ(((AnyFn)stub)(), 0);
    EXPECT_EQ(vyr_call("bind_test_unknown"), stub);
    EXPECT_EQ(vyr_call(nullptr), stub);
    EXPECT_EQ(vyr_is_bound("bind_test_unknown"), 0);
    EXPECT_EQ(vyr_is_bound(nullptr), 0);
    // The mode that makes bind warn does not make lookups warn; that takes the mode set next.
    set_run_mode(1);
    vyr_call("bind_test_unknown");
    EXPECT_EQ(capture.take(), "");
    set_run_mode(4321);
    vyr_call("bind_test_unknown");
    EXPECT_EQ(capture.take(), "W : vyr_call : attempt to use  function \"bind_test_unknown\" , which wasn't bound\n");

    /* An entry with only its secondary slot bound: stub, not bound, silent. */
    int was = -1;
    // Slot 1 is the secondary one, while vyr_call and vyr_is_bound look at the primary. The
    // warning mode is still on, so the empty capture below shows that an existing entry is enough
    // to keep the lookup silent.
    ASSERT_EQ(vyr_bind_tool(&p_func_table, "bind_test_secondary", 1, F, 0, 1, &was, nullptr), 1);
    EXPECT_EQ(was, 0);
    EXPECT_EQ(vyr_call("bind_test_secondary"), stub);
    EXPECT_EQ(vyr_is_bound("bind_test_secondary"), 0);
    EXPECT_EQ(capture.take(), "");
}

TEST_F(Binding, BindToolRefusals)
{
    static func_table *table = nullptr;
    int was = -1;
    vyr_func_ptr previous = H;
    // The rows run in order on one table and build on each other: the second creates "n" with F in
    // slot 0, the next two find it bound, and the fifth finds slot 1 of the same entry still free.
    // Reordering them changes the expected results.
    struct Case {
        const char *what;
        func_table **var;
        const char *name;
        int slot, overwrite, create;
        int *was;
        int result, wasBound;
        vyr_func_ptr previous;
    } cases[] = {
        {"no entry, no create", &table, "n", 0, 0, 0, &was, 0, 0, nullptr},
        {"create", &table, "n", 0, 0, 1, &was, 1, 0, nullptr},
        {"bound, no overwrite", &table, "N", 0, 0, 1, &was, 0, 1, F},
        {"bound, overwrite", &table, "n", 0, 1, 0, &was, 1, 1, F},
        {"the other slot", &table, "n", 1, 0, 0, &was, 1, 0, nullptr},
        {"slot 2", &table, "n", 2, 1, 1, &was, 0, -1, nullptr},
        {"no was-bound out", &table, "n", 0, 1, 1, nullptr, 0, -1, nullptr},
        {"no name", &table, nullptr, 0, 1, 1, &was, 0, -1, nullptr},
        {"no table variable", nullptr, "n", 0, 1, 1, &was, 0, -1, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        was = -1;
        previous = H;
        EXPECT_EQ(vyr_bind_tool(c.var, c.name, c.slot, F, c.overwrite, c.create, c.was, &previous), c.result);
        // Refused arguments leave the was-bound value untouched at its preset -1, yet the previous
        // function is cleared to null, as the last four rows expect.
        EXPECT_EQ(was, c.wasBound);
        EXPECT_EQ(previous, c.previous);
    }
    // Slot 1 was filled by the row for the other slot, and the upper-case lookup finds the entry
    // made as "n".
    EXPECT_EQ(find_func_def_entry(table, "N")->slot[1].func, F);
    EXPECT_EQ(add_func_def_entry(nullptr, "x"), nullptr);
    EXPECT_EQ(find_func_def_entry(nullptr, "n"), nullptr);
}

TEST_F(Binding, DumpListsEntriesInNameOrderWithWholeAddresses)
{
    static func_table *table = nullptr;
    // An empty table dumps zero entries, which differs from the -1 for a missing table variable at
    // the end.
    EXPECT_EQ(vyr_dump_func_table(&table), 0);
    int was;
    vyr_bind_tool(&table, "b", 0, G, 0, 1, &was, nullptr);
    vyr_bind_tool(&table, "A", 1, F, 0, 1, &was, nullptr);
    // Binding a null function still counts as bound: the dump shows "c" as loaded at 0x0, while
    // the unbound primary of "A" is not loaded at 0x0. The loaded state therefore can't be told
    // from the pointer alone.
    vyr_bind_tool(&table, "c", 0, nullptr, 0, 1, &was, nullptr);
    capture.take();
    EXPECT_EQ(vyr_dump_func_table(&table), 3);
    EXPECT_EQ(capture.take(), "  \"A\" - PRIMARY NOT LOADED at addr 0x0 , SECONDARY LOADED at addr " + addr(F) +
                                  "\n"
                                  "  \"b\" - PRIMARY LOADED at addr " +
                                  addr(G) +
                                  " , SECONDARY NOT LOADED at addr 0x0\n"
                                  "  \"c\" - PRIMARY LOADED at addr 0x0 , SECONDARY NOT LOADED at addr 0x0\n");
    EXPECT_EQ(vyr_dump_func_table(nullptr), -1);
    EXPECT_EQ(capture.take(), "");
}

/* The tree's order is the full case-blind comparison's, ASCII or not. */
TEST_F(Binding, TableOrderFollowsTheCaseBlindComparison)
{
    static func_table *table = nullptr;
    std::vector<std::string> names = {
        "a_b",          "aB", "A[", "ab", "Zeta",        "\xc3\x84rger", "\xc3\xa4rgerlich",
        "\xc3\xa4rger", "a",  "_x", "0",  "\x01esc\x02", "b\xc3\xa9",    "B\xc3\x89t"};
    int was;
    for (const std::string &n : names)
        vyr_bind_tool(&table, n.c_str(), 0, G, 0, 1, &was, nullptr);
    std::vector<std::string> want;
    // The first spelling of each name is kept and later equal ones are dropped, as the table does.
    // The list is computed with the comparison itself, so it holds whatever that comparison makes
    // of the non-ASCII names.
    for (const std::string &n : names)
        if (std::none_of(want.begin(), want.end(),
                         [&](const std::string &w) { return qmo_strncasecmp(w.c_str(), n.c_str(), 40) == 0; }))
            want.push_back(n);
    // The limit of 40 matches the number of characters the table compares.
    std::sort(want.begin(), want.end(),
              [](const std::string &x, const std::string &y) { return qmo_strncasecmp(x.c_str(), y.c_str(), 40) < 0; });
    std::vector<std::string> got;
    btree_walk walk = {table->entries, nullptr, 0};
    // The walk advances from walk.current, so each result has to be stored back; starting from
    // null yields the first entry.
    while ((walk.current = next_btree_node(&walk)))
        got.push_back(((func_def_entry *)walk.current->data)->name);
    EXPECT_EQ(got, want);
    EXPECT_LT(got.size(), names.size()); /* "aB" and "ab" share one entry */
}

// Written by the fake registration functions and the listeners alike, so one string shows the
// order across both. The test fills it in a child process, which starts with it empty.
std::string transcript;
void *adapters[3];
// Keeps the callback so the test can later call it as the name list would: events 0 and 1 go to
// their own places, the rename callback to the third. Any data or release function passed along
// would show in the transcript.
int fakeListAdd(int event, void *callback, void *data, void *release)
{
    transcript += "add " + std::to_string(event) + (data || release ? " with data" : "") + ";";
    adapters[event & 1] = callback;
    return 0;
}
int fakeRenameAdd(void *callback, void *data, void *release)
{
    transcript += std::string("rename") + (data || release ? " with data" : "") + ";";
    adapters[2] = callback;
    return 0;
}
// Prints the user text first to tell the listeners apart, then the kind and the three values, with
// "-" for a zero where a string is expected.
void listener(int kind, void *user, intptr_t a, intptr_t b, intptr_t c)
{
    transcript += std::string((const char *)user) + " " + std::to_string(kind) + " " + std::to_string(a) + " " +
                  (b ? (const char *)b : "-") + " " + (c ? (const char *)c : "-") + ";";
}

TEST(NameListListeners, HookedOnceThenDispatchedToActiveNodes)
{
    std::string out = coretest::inChild([] {
        vyr_bind("VyrNameListAddNotification", (vyr_func_ptr)fakeListAdd);
        vyr_bind("VyrNLRenameAddNotification", (vyr_func_ptr)fakeRenameAdd);
        // A null listener sets up the hooks but adds no node. The later additions register nothing
        // more, so the transcript shows the three registrations once.
        namelist_listener_add(0, nullptr, nullptr);
        transcript += "|";
        namelist_listener_add(0, listener, (void *)"L1");
        namelist_listener_add(0, listener, (void *)"L2");
        namelist_listener_add(2, listener, (void *)"R");
        namelist_listener_add(1, listener, (void *)"D");
        /* The name list calls (list, notify id, id, name, data) and, for a
        ** rename, (list, notify id, id, old name, new name, data). */
        typedef int (*ListEvent)(int, int, int, const void *, void *);
        typedef int (*RenameEvent)(int, int, int, const void *, const void *, void *);
        // The adapter passes on the list and the name, giving "5 n0"; the notify id, the id and
        // the data pointer are dropped. L2 is called before L1, so a new node goes to the front.
        int r = ((ListEvent)adapters[0])(5, 8, 9, "n0", (void *)"d");
        r += ((ListEvent)adapters[1])(6, 8, 9, "n1", (void *)"d");
        r += ((RenameEvent)adapters[2])(7, 8, 9, "old", "new", (void *)"d");
        transcript.append("|").append(std::to_string(r)) += "|";
        // Removal matches the user value as well as the function: L1 is found and gives 1, L9 was
        // never added and gives 0, hence "10" in the transcript.
        transcript += std::to_string(namelist_listener_remove(0, listener, (void *)"L1"));
        transcript += std::to_string(namelist_listener_remove(0, listener, (void *)"L9")) + "|";
        namelist_listener_dispatch(0, 3, 0, 0);
        // A freed node is taken again where it stands, so L3 inherits the place of L1 and is
        // called after L2, although new nodes otherwise go first.
        namelist_listener_add(0, listener, (void *)"L3"); /* takes the freed node, last in the list */
        namelist_listener_dispatch(0, 4, (intptr_t) "x", (intptr_t) "y");
        return transcript;
    });
    EXPECT_EQ(out, "add 0;add 1;rename;|"
                   "L2 0 5 n0 -;L1 0 5 n0 -;D 1 6 n1 -;R 2 7 old new;"
                   "|0|10|"
                   "L2 0 3 - -;"
                   "L2 0 4 x y;L3 0 4 x y;");
}

} // namespace
