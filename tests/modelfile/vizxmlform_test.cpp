/*
** The structure codec's XML form, over a host document behind the cursor's
** hooks: the elements and marks a write hands the host, records of every
** kind read back equal, lists and successive records, and documents from
** outside that are malformed for their table.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "modelfile/vizcopy.h"
#include "modelfile/vizstruct.h"
#include "modelfile/vizxmldoc.h"
#include "tests/modelfile/vizdd_testutil.h"
#include "tests/modelfile/viztext_testutil.h"
#include "tests/modelfile/vizxmlhost_testutil.h"

namespace {

class VizXmlForm : public ::testing::Test {
protected:
    // The tables belong to the fixture and are gone after each test, which is why TearDown empties
    // the registry that holds their addresses.
    VizDdTables tables;
    void SetUp() override
    {
        // The hooks must be bound and both tables registered before any write or read, because the
        // codec ends the process for an unregistered top-level table.
        viz_xml_host_bind();
        xml_ddt_clear_registry();
        ASSERT_EQ(xml_ddt_register_entry("test_entry", &tables.all), 0);
        ASSERT_EQ(xml_ddt_register_entry("VyrXMLInfo", &tables.rec), 0);
    }
    void TearDown() override { xml_ddt_clear_registry(); }

    /* The document the XML form gives for record. */
    std::string write(VIZ_DD_ENTRY *table, void *record, VizXmlDoc *copy = nullptr)
    {
        // Each write gets a handle and document of its own, so texts from two calls can be
        // compared directly.
        VizXmlHandle h;
        EXPECT_GE(viz_writestruct(h.f, 0, table, record, nullptr), 0);
        // Every node the codec opens must be closed by one pop. A node left open or a pop too many
        // would put later records at the wrong level.
        EXPECT_TRUE(h.doc.open.empty());
        EXPECT_EQ(h.doc.stray_pops, 0);
        if (copy)
            *copy = h.doc;
        return viz_xml_text(h.doc);
    }
    /* Reads the first record of the document text; its result. */
    int read(const std::string &text, VIZ_DD_ENTRY *table, void *target, VizXmlHandle &h)
    {
        // The handle comes from the caller, who can then look at the document's counters or the
        // handle's state after the read.
        EXPECT_TRUE(viz_xml_parse(text, h.doc)) << text;
        return h.read(table, target);
    }
    // Writes the record in one of the text forms. The tests use the result to compare two records,
    // or one record before and after an XML write.
    std::string classic(VIZ_DD_ENTRY *table, void *record, int body = VIZ_BODY_CLASSIC)
    {
        VizTestHandle h;
        viz_writestruct(h.write(1474, body), 0, table, record, nullptr);
        return h.written();
    }
};

// Frees a record that the codec read: first each string, then the array that holds their pointers,
// then the record. Freeing the array first would lose the strings.
void free_rec(VizTestRec *r)
{
    if (!r)
        return;
    for (int i = 0; i < xar_count(&r->names); ++i)
        rlsmem(r->names[i]);
    xar_free(&r->names);
    rlsmem(r);
}

TEST_F(VizXmlForm, TheExampleRecordIsOneElementPerLineNestedAsTheLevels)
{
    char16_t first[] = u"first", second[] = u"second";
    VizTestRec rec{};
    rec.count = 2;
    rec.names = static_cast<char16_t **>(xar_alloc(2, sizeof(char16_t *), 4));
    rec.names[0] = first;
    rec.names[1] = second;
    rec.part.id = 7;
    VizXmlDoc doc;
    const std::string text = write(&tables.rec, &rec, &doc);
    // Only the array was allocated here. The two strings are local variables, so free_rec must not
    // be used on this record.
    xar_free(&rec.names);
    // The lines of the classic form "0 rec ->", "1 count 2", "1 names [2]",
    // "2 names first", "2 names second", "1 part ", "2 id 7".
    EXPECT_EQ(text, "<viz>\n"
                    " <f n=\"rec\" v=\"-&gt;\">\n"
                    "  <f n=\"count\" v=\"2\"/>\n"
                    "  <f n=\"names\" d=\"[2]\">\n"
                    "   <f n=\"names\" v=\"first\"/>\n"
                    "   <f n=\"names\" v=\"second\"/>\n"
                    "  </f>\n"
                    "  <f n=\"part\">\n"
                    "   <f n=\"id\" v=\"7\"/>\n"
                    "  </f>\n"
                    " </f>\n"
                    "</viz>\n");
    // The number after each slash adds up the marks: 1 for an element that opens a node, 2 for a
    // record pointer that is not null, 4 for dimensions. So names has 4 + 1 = 5, and the three
    // elements with an odd number match the three pops.
    EXPECT_EQ(doc.calls, (std::vector<std::string>{"rec=->/3", "count=2/0", "names=[2]/5", "names=first/0",
                                                   "names=second/0", "pop", "part=/1", "id=7/0", "pop", "pop"}));

    VizXmlHandle h;
    VizTestRec *got = nullptr;
    ASSERT_EQ(read(text, &tables.rec, &got, h), 0);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->count, 2);
    ASSERT_EQ(xar_count(&got->names), 2);
    EXPECT_EQ(std::u16string(got->names[0]), u"first");
    EXPECT_EQ(std::u16string(got->names[1]), u"second");
    EXPECT_EQ(got->part.id, 7);
    EXPECT_EQ(h.doc.resets, 1); /* after the array read an element a line */
    free_rec(got);
}

TEST_F(VizXmlForm, ValueArraysAreEntriesOneValueEachAndNullRecordsCloseNothing)
{
    VizTestAll a{};
    a.i = 3;
    a.xar_ints = static_cast<int32_t *>(xar_alloc(6, sizeof(int32_t), 4));
    // The repeated values check that each one gets an entry of its own, with six entries for six
    // values and no shortening of runs.
    const int32_t runs[] = {1, 1, 1, 2, 3, 3};
    memcpy(a.xar_ints, runs, sizeof runs);
    strcpy(a.names[0], "ab");
    // The second name is left empty and is written as NULL, and the "<" in the third has to be
    // escaped.
    strcpy(a.names[2], "c<d");
    // The type decides which member of the variant is written, here v.i, and the element name
    // carries that choice as value(i_val).
    a.value.type = 52;
    a.value.v.i = 9;
    VizXmlDoc doc;
    const std::string text = write(&tables.all, &a, &doc);
    // The text is a string of its own, so the array can go before the checks.
    xar_free(&a.xar_ints);
    EXPECT_NE(text.find("<f n=\"xar_ints\" d=\"[6]\"><e>1</e><e>1</e><e>1</e><e>2</e><e>3</e><e>3</e></f>\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("<f n=\"names\" d=\"[3]\"><e>ab</e><e>NULL</e><e>c&lt;d</e></f>\n"), std::string::npos) << text;
    EXPECT_NE(text.find("<f n=\"fixed\" d=\"[2][3]\"><e>0.</e><e>0.</e><e>0.</e><e>0.</e><e>0.</e><e>0.</e></f>"),
              std::string::npos)
        << text;
    // A null record pointer is a value and opens no node; a variant's
    // alternative is named after it.
    EXPECT_NE(text.find("<f n=\"ppart\" v=\"NULL\"/>\n"), std::string::npos) << text;
    EXPECT_NE(text.find("<f n=\"value(i_val)\" v=\"9\"/>\n"), std::string::npos) << text;
    // To the host each array value is a separate call with the name "entry" and the mark 8, not
    // one text for the whole array.
    EXPECT_NE(std::find(doc.calls.begin(), doc.calls.end(), "entry=2/8"), doc.calls.end());
}

TEST_F(VizXmlForm, RandomRecordsOfEveryKindReadBackEqualAndTheTextFormsStayAsTheyWere)
{
    // The fixed seed gives the same sequence of random numbers in every run, and the trace of the
    // round tells which record failed.
    std::mt19937 rng(117);
    for (int round = 0; round < 8; round++) {
        SCOPED_TRACE(round);
        // The second argument is the number of successors in the list, from 0 to 2, so single
        // records and lists both occur.
        VizTestAll *source = viz_test_random_all(rng, (int)(rng() % 3));
        // Both text forms are taken before the XML write, so the comparison at the end of the
        // round shows that neither writing nor reading XML changed them.
        const std::string classic_before = classic(&tables.all, source);
        const std::string compact_before = classic(&tables.all, source, VIZ_BODY_COMPACT);
        const std::string text = write(&tables.all, source);

        VizXmlHandle h;
        VizTestAll *got = nullptr;
        ASSERT_EQ(read(text, &tables.all, &got, h), 0) << text;
        ASSERT_NE(got, nullptr);
        // A result of 0 means that no difference was found between the source and the record read
        // back.
        EXPECT_EQ(viz_diff(h.f, &tables.all, source, got, nullptr, nullptr, 1, 0, 0), 0) << text;
        EXPECT_STREQ(got->s, source->s);
        ASSERT_EQ(xar_count(&got->xar_pstr), xar_count(&source->xar_pstr));
        for (int k = 0; k < xar_count(&got->xar_pstr); k++)
            EXPECT_STREQ(got->xar_pstr[k], source->xar_pstr[k]);
        // Writing the record that was read must give the same document, which also catches a
        // difference that the comparison by table might not report.
        EXPECT_EQ(write(&tables.all, got), text);
        EXPECT_EQ(classic(&tables.all, got), classic_before);
        EXPECT_EQ(classic(&tables.all, source, VIZ_BODY_COMPACT), compact_before);
        viz_test_free_all(got);
        viz_test_free_all(source);
    }
}

TEST_F(VizXmlForm, RecordsAndTheirListsFollowOneAnotherInOneDocument)
{
    std::mt19937 rng(5);
    // The first list has two successors and the second has none, so the two records give documents
    // of different length.
    VizTestAll *one = viz_test_random_all(rng, 2), *two = viz_test_random_all(rng, 0);
    VizXmlHandle w;
    ASSERT_GE(viz_writestruct(w.f, 0, &tables.all, one, nullptr), 0);
    // The second write goes to the same handle, so its record follows the first in one document.
    ASSERT_GE(viz_writestruct(w.f, 0, &tables.all, two, nullptr), 0);
    // Each list's successors are siblings of its first record, and the list
    // ends with a null successor.
    ASSERT_EQ(w.doc.root.children.size(), 6u);
    // The first list fills the positions 0 to 2 and ends with a null at 3. The second has its one
    // record at 4 and its null at 5, which makes six children.
    EXPECT_EQ(w.doc.root.children[3].value, "NULL");
    EXPECT_EQ(w.doc.root.children[5].value, "NULL");

    VizXmlHandle r;
    ASSERT_TRUE(viz_xml_parse(viz_xml_text(w.doc), r.doc));
    VizTestAll *got_one = nullptr, *got_two = nullptr;
    ASSERT_EQ(r.read(&tables.all, &got_one), 0);
    // The last argument is 0 from the second read on, so the cursor goes on behind the previous
    // list and does not start over.
    ASSERT_EQ(r.read(&tables.all, &got_two, 0), 0);
    // The document is used up, so the result is -1. got_two must be left alone by this read, as it
    // is compared and freed below.
    EXPECT_EQ(r.read(&tables.all, &got_two, 0), -1);
    ASSERT_NE(got_one, nullptr);
    ASSERT_NE(got_one->next, nullptr);
    ASSERT_NE(got_one->next->next, nullptr);
    EXPECT_EQ(got_one->next->next->next, nullptr);
    EXPECT_EQ(viz_diff(r.f, &tables.all, one, got_one, nullptr, nullptr, 1, 0, 0), 0);
    EXPECT_EQ(viz_diff(r.f, &tables.all, two, got_two, nullptr, nullptr, 1, 0, 0), 0);
    for (VizTestAll *p : {one, two, got_one, got_two})
        viz_test_free_all(p);
}

/* ---- documents from outside ---- */

std::string doc_of(const std::string &fields) { return "<viz><f n=\"all\" v=\"-&gt;\">" + fields + "</f></viz>"; }

// Gives a document of depth records, each inside the one before. It serves to reach the limit on
// nesting, which 260 levels exceed.
std::string nested_all(int depth)
{
    std::string open, close;
    for (int i = 0; i < depth; i++) {
        open += "<f n=\"all\" v=\"-&gt;\">";
        close += "</f>";
    }
    return "<viz>" + open + close + "</viz>";
}

// One document with the result its read must give. The check sees the record and the handle, and a
// null check means that only the result counts.
struct MalformedCase {
    const char *name;
    std::string text;
    int rc;
    std::function<void(const VizTestAll *, const VIZ_FILE *)> check;
    // A value of -1 means that no move fails; any other value picks the move at which the host
    // gives its failure status.
    int fail_move_at = -1;
};

// The list is built once and kept. Cases with the result 0 have skipped or adjusted what did not
// fit and gone on reading, while the others stopped at the fault.
const std::vector<MalformedCase> &malformed_cases()
{
    static const std::vector<MalformedCase> cases = {
        {"no record at all", "<viz></viz>", -1, nullptr},
        {"names the table does not hold, or no field can have",
         doc_of("<f n=\"nosuch\" v=\"1\"><f n=\"i\" v=\"8\"/></f><f n=\"i 7\" v=\"3\"/><f n=\"" +
                std::string(300, 'i') +
                "\" v=\"4\"/><f n=\"\" v=\"5\"/><f n=\"value(x_val)\" v=\"6\"/><f n=\"i\" v=\"5\"/>"),
         0,
         [](const VizTestAll *a, const VIZ_FILE *) {
             // An unknown element is skipped with everything under it, so the 8 inside "nosuch"
             // never reaches i. The names after it match no field either, and the last element
             // sets i to 5.
             EXPECT_EQ(a->i, 5);
             EXPECT_EQ(a->value.v.i, 0);
         }},
        {"values that do not scan keep the default",
         doc_of("<f n=\"i\" v=\"abc\"/><f n=\"d\"/><f n=\"uc\" v=\"300\"/>"), 0,
         [](const VizTestAll *a, const VIZ_FILE *) {
             // The text abc and the missing value leave the defaults of -1 and 0.5 in place.
             EXPECT_EQ(a->i, -1);
             EXPECT_EQ(a->d, 0.5);
             // 300 does scan as a number, but the field has one byte, so 300 - 256 = 44 is stored.
             EXPECT_EQ(a->uc, 300 % 256);
         }},
        {"a negative dimension", doc_of("<f n=\"xar_ints\" d=\"[-1]\"><e>1</e></f>"), VIZ_DATA_ERROR, nullptr},
        {"dimensions past the limit", doc_of("<f n=\"har_doubles\" d=\"[2147483647]\"><e>1</e></f>"), VIZ_DATA_ERROR,
         [](const VizTestAll *a, const VIZ_FILE *) { EXPECT_EQ(a->har_doubles, nullptr); }},
        {"more dimensions than an array of strings takes", doc_of("<f n=\"names\" d=\"[1][2][3][4]\"><e>a</e></f>"),
         VIZ_DATA_ERROR, nullptr},
        {"more values than the dimensions", doc_of("<f n=\"xar_ints\" d=\"[2]\"><e>1</e><e>2</e><e>3</e></f>"),
         VIZ_DATA_ERROR,
         [](const VizTestAll *a, const VIZ_FILE *) {
             // The array was made for two values and keeps both; the third is refused and ends the
             // read with an error. The record read so far is still handed over.
             ASSERT_EQ(xar_count(&a->xar_ints), 2);
             EXPECT_EQ(a->xar_ints[1], 2);
         }},
        {"fewer values than the dimensions", doc_of("<f n=\"xar_ints\" d=\"[3]\"><e>7</e></f><f n=\"i\" v=\"1\"/>"), 0,
         [](const VizTestAll *a, const VIZ_FILE *) {
             ASSERT_EQ(xar_count(&a->xar_ints), 3);
             // The three values are folded into one number: 7, 0 and 0 give 700, so values that
             // are missing count as 0.
             EXPECT_EQ(a->xar_ints[0] * 100 + a->xar_ints[1] * 10 + a->xar_ints[2], 700);
             EXPECT_EQ(a->i, 1);
         }},
        {"an array without dimensions, or with some that are no dimensions",
         doc_of("<f n=\"xar_ints\"><e>1</e></f><f n=\"har_doubles\" d=\"two\"><e>1</e></f><f n=\"i\" v=\"2\"/>"), 0,
         [](const VizTestAll *a, const VIZ_FILE *) {
             // Without usable dimensions no array is made and its values are skipped, and the
             // field after it is still read.
             EXPECT_EQ(a->xar_ints, nullptr);
             EXPECT_EQ(a->har_doubles, nullptr);
             EXPECT_EQ(a->i, 2);
         }},
        {"values and fields where they do not belong",
         doc_of("<e>9</e><f n=\"i\" v=\"4\"><e>1</e><f n=\"d\" v=\"8\"/></f><f n=\"xar_pstr\" d=\"[2]\"><e>x</e>"
                "<f n=\"a\" v=\"p\"/></f>"),
         0,
         [](const VizTestAll *a, const VIZ_FILE *) {
             EXPECT_EQ(a->i, 4);
             // The d element sits under i, which is a plain value and has no fields, so it is
             // skipped and d keeps its default.
             EXPECT_EQ(a->d, 0.5);
             ASSERT_EQ(xar_count(&a->xar_pstr), 2);
             // An array of strings takes its values from field elements. The entry x is skipped,
             // the field fills the first place although its name is a, and the second place stays
             // null.
             EXPECT_STREQ(a->xar_pstr[0], "p");
             EXPECT_EQ(a->xar_pstr[1], nullptr);
         }},
        {"a null record with fields under it",
         doc_of("<f n=\"ppart\" v=\"NULL\"><f n=\"id\" v=\"3\"/></f><f n=\"i\" v=\"9\"/>"), 0,
         [](const VizTestAll *a, const VIZ_FILE *) {
             // The null is kept and the field under it is ignored, so no record is made just
             // because there is content for one.
             EXPECT_EQ(a->ppart, nullptr);
             EXPECT_EQ(a->i, 9);
         }},
        {"a string longer than its field", doc_of("<f n=\"s\" v=\"" + std::string(40, 's') + "\"/>"), 0,
         [](const VizTestAll *a, const VIZ_FILE *f) {
             // The field holds 31 characters and a terminator, so 9 of the 40 are lost. The read
             // still gives 0, and text_truncated on the handle is what tells of the cut.
             EXPECT_EQ(strlen(a->s), 31u);
             EXPECT_EQ(f->text_truncated, 1);
         }},
        {"a length field after its array",
         doc_of("<f n=\"counted\" d=\"[2]\"><e>1</e><e>2</e></f><f n=\"n_counted\" v=\"5\"/>"), 0,
         [](const VizTestAll *a, const VIZ_FILE *) { EXPECT_EQ(a->n_counted, 2); }},
        {"a double past the fixed form, its exponent ending in 0", doc_of("<f n=\"d\" v=\"-4.4e50\"/>"), 0,
         [](const VizTestAll *a, const VIZ_FILE *) { EXPECT_EQ(a->d, -4.4e50); }},
        {"a field given twice", doc_of("<f n=\"ps\" v=\"one\"/><f n=\"ps\" v=\"two\"/>"), 0,
         [](const VizTestAll *a, const VIZ_FILE *) { EXPECT_STREQ(a->ps, "two"); }},
        {"records nested past any table", nested_all(260), VIZ_DATA_ERROR, nullptr},
        {"a move that fails", doc_of("<f n=\"i\" v=\"1\"/><f n=\"i\" v=\"2\"/>"), 7,
         [](const VizTestAll *a, const VIZ_FILE *) { EXPECT_EQ(a->i, 1); }, 2},
    };
    return cases;
}

TEST_F(VizXmlForm, DocumentsMalformedForTheirTableEndWithTheirCodes)
{
    for (const MalformedCase &c : malformed_cases()) {
        SCOPED_TRACE(c.name);
        VizXmlHandle h;
        ASSERT_TRUE(viz_xml_parse(c.text, h.doc)) << c.text;
        // The failure status is set for every case but matters only where fail_move_at is not -1.
        // There the read stops with 7 before the second i, and the first value of 1 stays.
        h.doc.fail_move_at = c.fail_move_at;
        h.doc.fail_status = 7;
        VizTestAll *got = nullptr;
        EXPECT_EQ(h.read(&tables.all, &got), c.rc);
        if (c.check) {
            // A case with a check expects a record even when the read failed, since the fields
            // read before the fault are what it looks at.
            ASSERT_NE(got, nullptr);
            c.check(got, h.f);
        }
        // What was read writes and reads back as itself.
        if (got && c.rc == 0) {
            // A repaired record must be stable: its document, read and written once more, has to
            // give the same text. Reads that failed are left out, as their records are incomplete.
            const std::string text = write(&tables.all, got);
            VizXmlHandle again;
            VizTestAll *back = nullptr;
            ASSERT_EQ(read(text, &tables.all, &back, again), 0) << text;
            EXPECT_EQ(write(&tables.all, back), text);
            viz_test_free_all(back);
        }
        // The record belongs to the caller also after a failed read, so it is freed for every
        // case.
        viz_test_free_all(got);
    }
}

TEST_F(VizXmlForm, WritingATopLevelTableNotRegisteredIsAProgrammingError)
{
    VizTestAll a{};
    // Takes away the registration made by SetUp, so the table is unknown when the write starts.
    // The write dies in a child process, and this one goes on to TearDown.
    xml_ddt_clear_registry();
    EXPECT_DEATH(
        {
            VizXmlHandle h;
            viz_writestruct(h.f, 0, &tables.all, &a, nullptr);
        },
        "");
}

} // namespace
