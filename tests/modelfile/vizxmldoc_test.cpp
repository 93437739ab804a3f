/*
 * Tests for the XML cursor, which reaches a document through hooks that a host program binds by
 * name. A small host made of plain functions stands behind the hooks: it steps through the
 * elements in g_host, records what is written and can be told to misbehave. The fixture binds
 * these hooks and resets g_host before each test, so every test fills in its own elements. The
 * case without a host runs in a process of its own, because a hook that was looked up and found
 * absent stays absent. The last test covers the registry of top-level tables.
 */
#include "modelfile/vizxmldoc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "coretools/vyrbind.h"
#include "modelfile/vizstruct.h"
#include "tests/modelfile/vizdd_testutil.h"

namespace {

/* A host document: a flat run of elements the cursor steps through, and
** what the codec wrote. The hostile switches make it misbehave the ways an
** outside document or a careless host can. */
struct Element {
    // arrlen is the text of the array length attribute, such as "[2][3]", and an empty text means
    // that the element has none.
    std::string name, value, arrlen;
    std::vector<std::string> items;
};

struct Host {
    std::vector<Element> elements;
    size_t at = 0;
    int moveStatus = 0;     /* given instead of moving when not 0 */
    bool fillWhole = false; /* texts fill the whole buffer, unterminated */
    int indexShift = 0;     /* added to each array element's index */
    int countLie = 0;       /* added to the visited count */
    bool twice = false;     /* each element handed over twice */
    std::vector<std::string> added;
    int pops = 0, resets = 0;
};
// The hooks are plain functions that get no context of the host, so its state has to be global.
Host g_host;

// Gives null once the position is past the last element, which the other hooks take as having no
// element.
const Element *current() { return g_host.at < g_host.elements.size() ? &g_host.elements[g_host.at] : nullptr; }

int putText(char *buffer, int size, const std::string &text)
{
    // Fills all size bytes and leaves no terminator, so a caller that relies on the host to end
    // the text would read past its buffer.
    if (g_host.fillWhole)
        memset(buffer, 'x', size_t(size));
    else
        snprintf(buffer, size_t(size), "%s", text.c_str());
    return 0;
}

void hostPop(VIZ_FILE *) { ++g_host.pops; }
void hostReset(VIZ_FILE *) { ++g_host.resets; }
int hostAdd(VIZ_FILE *, const char *name, const char *value, int marks)
{
    // Each call becomes one text of name, value and marks, such as "a=5/8", so a test can compare
    // the whole sequence at once.
    g_host.added.push_back(std::string(name) + "=" + (value ? value : "(null)") + "/" + std::to_string(marks));
    return 0;
}
int hostMove(VIZ_FILE *, int first)
{
    if (g_host.moveStatus)
        return g_host.moveStatus;
    // A nonzero first goes back to element 0, otherwise the position moves on by one. With two
    // elements the third move reaches position 2, finds nothing and reports the end.
    g_host.at = first ? 0 : g_host.at + 1;
    return current() ? 0 : VIZ_XML_NOT_BOUND;
}
int hostName(VIZ_FILE *, char *buffer, int size) { return current() ? putText(buffer, size, current()->name) : 4; }
int hostValue(VIZ_FILE *, char *buffer, int size) { return current() ? putText(buffer, size, current()->value) : 4; }
int hostArrlen(VIZ_FILE *, char *buffer, int size)
{
    // Answers 0 when there is no attribute and leaves the buffer alone; 1 means that the text was
    // put there.
    if (!current() || current()->arrlen.empty())
        return 0;
    putText(buffer, size, current()->arrlen);
    return 1;
}
int hostVisit(VIZ_FILE *, xmldoc_visitor_fn visitor, void *context, int)
{
    int n = 0;
    if (!current())
        return 0;
    for (const std::string &item : current()->items) {
        // The extra call uses the same index as the one after it, because n is raised only in the
        // second call. The visitor thus sees a true duplicate.
        if (g_host.twice)
            visitor(context, item.c_str(), n + g_host.indexShift);
        visitor(context, item.c_str(), n++ + g_host.indexShift);
    }
    // Gives the number of items visited, plus countLie, to imitate a host whose count does not
    // match its calls.
    return n + g_host.countLie;
}

// Brings hooks of different signatures to the one pointer type that vyr_rebind takes. Such a
// pointer may be called only after a cast back to its true type.
template <class F> vyr_func_ptr fn(F f) { return reinterpret_cast<vyr_func_ptr>(f); }

void bindHost()
{
    vyr_rebind("xmldoc_pop_active_node", fn(&hostPop), nullptr);
    vyr_rebind("xmldoc_reset_act_attr_idx", fn(&hostReset), nullptr);
    vyr_rebind("xmldoc_add_ent_and_value", fn(&hostAdd), nullptr);
    vyr_rebind("xmldoc_move_to_next_node", fn(&hostMove), nullptr);
    vyr_rebind("xmldoc_get_cur_element_name", fn(&hostName), nullptr);
    vyr_rebind("xmldoc_get_cur_element_value", fn(&hostValue), nullptr);
    vyr_rebind("xmldoc_get_active_arrlen_attr", fn(&hostArrlen), nullptr);
    vyr_rebind("xmldoc_visit_array_nodes", fn(&hostVisit), nullptr);
    // Looked-up hooks are remembered, so they must be forgotten here or the new bindings would go
    // unseen.
    xmldoc_forget_hooks();
}

struct XmlHandle {
    VIZ_FILE *f = nullptr;
    XmlHandle()
    {
        int code = 0;
        f = viz_new_file(&code);
        // The body format makes the codec and the registry check treat the handle as XML; with
        // VIZ_BODY_COMPACT the registry test below sees no check at all.
        f->body_format = VIZ_BODY_XML;
    }
    ~XmlHandle() { viz_dispose(&f, 1); }
};

/* Runs in a fresh process (see below), where no host has bound the hooks;
** answers the number of results that differ from an absent host's. */
int unboundHooksMisbehave()
{
    int wrong = 0;
    auto expect = [&wrong](bool ok, const char *what) {
        if (!ok) {
            fprintf(stderr, "unexpected: %s\n", what);
            ++wrong;
        }
    };
    // If a host is already bound the results below would mean nothing, so 100 makes the child fail
    // with an exit code of its own.
    if (vyr_is_bound("xmldoc_move_to_next_node"))
        return 100;
    xmldoc_forget_hooks();
    XmlHandle h;
    // The text "junk" and the dimension 7 are there to be watched: the name call must clear the
    // buffer, while the array length call must leave the dimensions as they are.
    char buffer[16] = "junk";
    int32_t dims[4] = {7, 0, 0, 0};
    expect(xmldoc_add_ent_and_value(h.f, "a", "1", 0, nullptr) == 4, "add entry");
    expect(xmldoc_add_array_entry(h.f, "1") == 4, "add array entry");
    expect(xmldoc_move_to_next_node(h.f, 1) == 4, "move");
    expect(xmldoc_next_value(h.f, buffer, sizeof buffer, 1) == 4, "next value");
    expect(xmldoc_get_cur_element_name(h.f, buffer, sizeof buffer) == 4, "name");
    expect(buffer[0] == 0, "name buffer cleared");
    expect(xmldoc_get_cur_element_value(h.f, buffer, sizeof buffer) == 4, "value");
    expect(xmldoc_get_active_arrlen_attr(h.f, dims) == 0, "array length");
    expect(dims[0] == 7, "dimensions untouched");
    expect(xmldoc_visit_array_nodes(h.f, nullptr, dims, 0, nullptr) == 0, "visit");
    xmldoc_pop_active_node(h.f);
    xmldoc_reset_act_attr_idx(h.f);
    // The codec: a write gives 4, a read ends at once with the defaults.
    static VizDdTables tables;
    xml_ddt_clear_registry();
    // The table has to be registered first, since the codec ends the process for a top-level table
    // that the registry does not know.
    xml_ddt_register_entry("test_entry", &tables.all);
    VizTestAll a{};
    expect(viz_writestruct(h.f, 0, &tables.all, &a, nullptr) == 4, "structure write");
    char line[VIZ_LINE_SIZE];
    expect(viz_read_field_line(h.f, line, 0, 1) == 4, "the record's element");
    VizTestAll *got = nullptr;
    // The read still succeeds and hands over a record, in which i holds its default of -1. The
    // caller owns that record and frees it.
    expect(viz_readstruct(h.f, 1, &tables.all, &got) == 0 && got && got->i == -1, "structure read");
    viz_test_free_all(got);
    // Absent stays absent, even when a host binds later.
    vyr_rebind("xmldoc_move_to_next_node", fn(&hostMove), nullptr);
    // g_host gets an element, so the move would give 0 if the late binding were used. The hooks
    // are deliberately not forgotten before this call.
    g_host = Host{};
    g_host.elements = {{"id", "1", "", {}}};
    expect(xmldoc_move_to_next_node(h.f, 1) == 4, "move after a late bind");
    return wrong;
}

// The hooks are looked up once per process, so the check needs a process in
// which no other test has bound them: the threadsafe style starts one afresh.
TEST(XmlCursor, UnboundHooksWriteNothingAndEndReads)
{
    const std::string style = GTEST_FLAG_GET(death_test_style);
    // The style is a setting for the whole program, so the earlier one is kept and put back for
    // the tests that follow.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exit(unboundHooksMisbehave()), ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

class XmlCursorHost : public ::testing::Test {
protected:
    XmlHandle h;
    void SetUp() override
    {
        bindHost();
        // A fresh Host clears the switches, the position and the recorded calls, so no
        // misbehaviour leaks from one test into the next.
        g_host = Host{};
    }
};

TEST_F(XmlCursorHost, WritingPassesNamesValuesAndMarks)
{
    // The table entry can add a mark by itself: both calls pass 0, but the attribute entry reaches
    // the host with 8 and the plain one with 0. An array value gets 8 as well, under the name
    // "entry".
    VIZ_DD_ENTRY attr = viz_test_entry("a", uint32_t(VIZ_T_INT) | VIZ_XML_ATTRIBUTE, 0);
    VIZ_DD_ENTRY plain = viz_test_entry("p", uint32_t(VIZ_T_INT), 0);
    EXPECT_EQ(xmldoc_add_ent_and_value(h.f, "rec", "", VIZ_XML_NESTED | VIZ_XML_NON_NULL, nullptr), 0);
    EXPECT_EQ(xmldoc_add_ent_and_value(h.f, "a", "5", 0, &attr), 0);
    EXPECT_EQ(xmldoc_add_ent_and_value(h.f, "p", "6", 0, &plain), 0);
    EXPECT_EQ(xmldoc_add_ent_and_value(h.f, "d", "[2][3]", VIZ_XML_DIMS, nullptr), 0);
    EXPECT_EQ(xmldoc_add_array_entry(h.f, "7"), 0);
    xmldoc_pop_active_node(h.f);
    xmldoc_reset_act_attr_idx(h.f);
    EXPECT_EQ(g_host.added, (std::vector<std::string>{"rec=/3", "a=5/8", "p=6/0", "d=[2][3]/4", "entry=7/8"}));
    EXPECT_EQ(g_host.pops, 1);
    EXPECT_EQ(g_host.resets, 1);
}

TEST_F(XmlCursorHost, ReadingStepsThroughElementsUntilNone)
{
    g_host.elements = {{"id", "12", "", {}}, {"name", "bracket", "", {}}};
    char value[32], name[32];
    std::vector<std::string> read;
    // The first call passes 1 to start at the first element and later calls pass 0 to go on. Any
    // status other than 0 ends the loop.
    for (int first = 1; xmldoc_next_value(h.f, value, sizeof value, first) == 0; first = 0) {
        ASSERT_EQ(xmldoc_get_cur_element_name(h.f, name, sizeof name), 0);
        read.push_back(std::string(name) + "=" + value);
    }
    EXPECT_EQ(read, (std::vector<std::string>{"id=12", "name=bracket"}));
    // A status other than 0 and 4 comes back as it is, and no value is read.
    g_host.moveStatus = 9;
    strcpy(value, "kept");
    EXPECT_EQ(xmldoc_next_value(h.f, value, sizeof value, 1), 9);
    EXPECT_STREQ(value, "kept");
}

TEST_F(XmlCursorHost, TextsNeverRunPastTheBuffer)
{
    g_host.elements = {{std::string(500, 'n'), std::string(500, 'v'), std::string(500, '['), {}}};
    g_host.fillWhole = true;
    ASSERT_EQ(xmldoc_move_to_next_node(h.f, 1), 0);
    // A buffer of 8 bytes must come back as seven characters and a terminator, although the host
    // filled all eight.
    std::vector<char> name(8), value(8);
    EXPECT_EQ(xmldoc_get_cur_element_name(h.f, name.data(), int(name.size())), 0);
    EXPECT_EQ(std::string(name.data()), "xxxxxxx");
    EXPECT_EQ(xmldoc_get_cur_element_value(h.f, value.data(), int(value.size())), 0);
    EXPECT_EQ(std::string(value.data()), "xxxxxxx");
    // A size of 0 leaves no room even for the terminator, so it is refused with 4, as is a null
    // buffer.
    EXPECT_EQ(xmldoc_get_cur_element_value(h.f, value.data(), 0), 4);
    EXPECT_EQ(xmldoc_get_cur_element_value(h.f, nullptr, 8), 4);
    int32_t dims[4] = {9, 9, 9, 9};
    EXPECT_EQ(xmldoc_get_active_arrlen_attr(h.f, dims), 0); // no "[" in "xxx..."
}

TEST_F(XmlCursorHost, ArrayLengthAttribute)
{
    // A text that parses sets all four dimensions, with 0 for those not given, and a fifth is
    // dropped. A number too large for 32 bits becomes INT32_MAX, while a negative one is passed on
    // for the caller to judge.
    const struct {
        const char *text;
        int found;
        int32_t dims[4];
    } cases[] = {
        {"[3][2]", 1, {3, 2, 0, 0}},
        {"[1][2][3][4][5]", 1, {1, 2, 3, 4}},
        {"[99999999999][-4]", 1, {INT32_MAX, -4, 0, 0}},
        {"[7", 0, {-1, -1, -1, -1}},
        {"", 0, {-1, -1, -1, -1}},
        {"3", 0, {-1, -1, -1, -1}},
    };
    for (const auto &c : cases) {
        g_host.elements = {{"d", "", c.text, {}}};
        ASSERT_EQ(xmldoc_move_to_next_node(h.f, 1), 0);
        // The value -1 shows whether the call wrote anything: for "[7", which lacks its bracket,
        // the dimensions must stay untouched.
        int32_t dims[4] = {-1, -1, -1, -1};
        EXPECT_EQ(xmldoc_get_active_arrlen_attr(h.f, dims), c.found) << c.text;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(dims[i], c.dims[i]) << c.text << " " << i;
    }
}

// before and after lie next to cells, so a store one element outside the array would change one of
// them.
struct Grid {
    int32_t before;
    int32_t cells[2][3];
    int32_t after;
    char names[2][6];
};

TEST_F(XmlCursorHost, ArrayElementsLandInsideTheArrayOnly)
{
    VIZ_DD_ENTRY cells = viz_test_entry("cells", uint32_t(VIZ_T_INT) | VIZ_FIXED, offsetof(Grid, cells), {2, 3});
    VIZ_DD_ENTRY names = viz_test_entry("names", uint32_t(VIZ_T_STRING) | VIZ_FIXED, offsetof(Grid, names), {2, 6});
    const int32_t cellDims[4] = {2, 3, 0, 0};
    const int32_t nameDims[4] = {2, 6, 0, 0};
    g_host.elements = {{"cells", "", "[2][3]", {"1", "2", "3", "4", "5", "6"}}};
    ASSERT_EQ(xmldoc_move_to_next_node(h.f, 1), 0);

    Grid g{};
    EXPECT_EQ(xmldoc_visit_array_nodes(h.f, &cells, cellDims, 1, &g), 6);
    // Elements are placed row by row: index 5 is row 1, column 2, and index 1 is row 0, column 1.
    EXPECT_EQ(g.cells[1][2], 6);
    EXPECT_EQ(g.cells[0][1], 2);
    EXPECT_EQ(h.f->status, 0);

    // Indices past the array (or before it) are refused: nothing beside the
    // array changes and the read ends with a data error.
    for (int shift : {3, -2}) {
        // A shift of 3 gives the indices 3 to 8, of which 6 would land on after. A shift of -2
        // gives -2 to 3, of which -1 would land on before.
        Grid hostile{};
        g_host.indexShift = shift;
        h.f->status = 0;
        // The result is still 6, the count from the host, so only the status tells that indices
        // were refused.
        EXPECT_EQ(xmldoc_visit_array_nodes(h.f, &cells, cellDims, 1, &hostile), 6);
        EXPECT_EQ(hostile.before, 0);
        EXPECT_EQ(hostile.after, 0);
        EXPECT_EQ(h.f->status, VIZ_DATA_ERROR) << shift;
    }
    // The assignment inside the check puts the shift back to 0 for the steps that follow.
    EXPECT_EQ(g_host.indexShift = 0, 0);

    // An element given again is not stored again: the read ends.
    g_host.twice = true;
    h.f->status = 0;
    Grid again{};
    xmldoc_visit_array_nodes(h.f, &cells, cellDims, 1, &again);
    EXPECT_EQ(again.cells[1][2], 6);
    EXPECT_EQ(h.f->status, VIZ_DATA_ERROR);
    g_host.twice = false;

    // Strings longer than their room are cut; a count that does not match
    // is traced, not an error.
    g_host.elements = {{"names", "", "[2]", {"gear", "far-too-long"}}};
    g_host.countLie = 5;
    h.f->status = 0;
    Grid s{};
    // The host visits two items and adds 5 to its count, which gives 7. The mismatch leaves the
    // status at 0.
    EXPECT_EQ(xmldoc_visit_array_nodes(h.f, &names, nameDims, 1, &s), 7);
    EXPECT_STREQ(s.names[0], "gear");
    // Each name has 6 bytes, so the long text is cut to five characters and a terminator.
    EXPECT_EQ(strnlen(s.names[1], 6), 5u);
    EXPECT_EQ(s.after, 0);
    EXPECT_EQ(h.f->status, 0);
}

TEST(XmlDocumentRegistry, RegisterAndCheck)
{
    xml_ddt_clear_registry();
    // The three tables are all zero and differ only in their addresses. They are static, so the
    // addresses stay valid while the registry holds them.
    static VIZ_DD_ENTRY readable[1] = {}, writeOnly[1] = {}, other[1] = {};
    EXPECT_EQ(xml_ddt_register_entry("XmlServersInfo", readable), 0);
    EXPECT_EQ(xml_ddt_register_entry("VyrXMLInfo", writeOnly), 0);
    EXPECT_EQ(xml_ddt_register_entry("NoSuchDocument", other), 4);
    // Names are compared with regard to case, so this one is as unknown as "NoSuchDocument" and
    // gives 4.
    EXPECT_EQ(xml_ddt_register_entry("xmlserversinfo", other), 4);
    EXPECT_EQ(xml_ddt_register_entry(nullptr, other), 4);

    XmlHandle h;
    EXPECT_NE(check_if_xml_ddt_entry_registered(h.f, readable, 0, 1), 0);
    // This document may be used with a last argument of 0 but not of 1: the same table ends the
    // process further down when 1 is passed.
    EXPECT_NE(check_if_xml_ddt_entry_registered(h.f, writeOnly, 0, 0), 0);
    // Deeper levels and handles in other forms are not checked.
    EXPECT_NE(check_if_xml_ddt_entry_registered(h.f, other, 1, 1), 0);
    h.f->body_format = VIZ_BODY_COMPACT;
    EXPECT_NE(check_if_xml_ddt_entry_registered(h.f, other, 0, 1), 0);
    h.f->body_format = VIZ_BODY_XML;

    EXPECT_DEATH(check_if_xml_ddt_entry_registered(h.f, other, 0, 0), "");
    EXPECT_DEATH(check_if_xml_ddt_entry_registered(h.f, writeOnly, 0, 1), "");
    // A second table under a name already taken ends the process. As that happens in a child, the
    // registry here keeps its first table.
    EXPECT_DEATH(xml_ddt_register_entry("XmlServersInfo", other), "");
    xml_ddt_clear_registry();
}

} // namespace
