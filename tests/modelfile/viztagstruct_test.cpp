/*
** Whole structures as sections: inserted through the codec and read back,
** the listeners that may change or stop an insert, replacement, and files
** that hold one section written and read in one call.
*/
#include "modelfile/viztag.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "basictk/rtlcore/memmgr.h"
#include "fileaccess/pfabyname.h"
#include "modelfile/vizattach.h"
#include "modelfile/vizstructfile.h"
#include "modelfile/vizswitch.h"
#include "modelfile/viztagcopy.h"
#include "tests/modelfile/vizdd_testutil.h"
#include "tests/modelfile/viztagfile_testutil.h"
#include "tests/support/vyrtestdir.h"

namespace {

struct Part {
    int32_t id;
};
struct Rec {
    int32_t count;
    double weight;
    char16_t label[32];
    Part part;
};

VIZ_DD_ENTRY part_fields[] = {viz_test_entry("id", VIZ_T_INT, offsetof(Part, id))};
VIZ_DD_ENTRY rec_fields[] = {
    viz_test_entry("count", VIZ_T_INT, offsetof(Rec, count)),
    viz_test_entry("weight", VIZ_T_DOUBLE, offsetof(Rec, weight)),
    viz_test_entry("label", VIZ_T_WSTRING, offsetof(Rec, label), {32}),
    viz_test_table("part", 0, part_fields, 1, sizeof(Part), offsetof(Rec, part)),
};
VIZ_DD_ENTRY rec_table = viz_test_table("rec", VIZ_POINTER, rec_fields, 4, sizeof(Rec));

// Text sections: no compression, no compact binary body.
constexpr int kText = VIZ_TAG_NO_COMPRESS | VIZ_TAG_NO_BINARY_PLAIN;

Rec make(int count, double weight, const char16_t *label, int id)
{
    Rec r{};
    r.count = count;
    r.weight = weight;
    std::u16string l(label);
    std::copy(l.begin(), l.end(), r.label);
    r.part.id = id;
    return r;
}

void expect_equal(const Rec *got, const Rec &want)
{
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->count, want.count);
    EXPECT_EQ(got->weight, want.weight);
    EXPECT_EQ(std::u16string(got->label), std::u16string(want.label));
    EXPECT_EQ(got->part.id, want.part.id);
}

// Section bodies in text unless a test asks otherwise.
class TextSections {
public:
    TextSections() : binary_(viz_set_binary_tags(0)), compress_(viz_set_compress_tags(0)) {}
    ~TextSections()
    {
        viz_set_binary_tags(binary_);
        viz_set_compress_tags(compress_);
    }
    TextSections(const TextSections &) = delete;
    TextSections &operator=(const TextSections &) = delete;

private:
    int binary_, compress_;
};

Rec *read_rec(VIZ_FILE *f, const char16_t *name, int *rc)
{
    Rec *got = nullptr;
    *rc = viz_read_tagstruct(f, &rec_table, name, &got);
    return got;
}

std::vector<int> g_seen_flags;
int make_external(void *, int event, VIZ_FILE *, const char16_t *, void **value, void *)
{
    g_seen_flags.push_back(int(reinterpret_cast<intptr_t>(*value)));
    if (event == VIZ_OPS_BEFORE_INSERT)
        *value = reinterpret_cast<void *>(reinterpret_cast<intptr_t>(*value) | VIZ_TAG_EXTERNAL);
    return 0;
}
int refuse_insert(void *, int, VIZ_FILE *, const char16_t *name, void **, void *)
{
    return std::u16string(name) == u"NO" ? 5 : 0;
}

class Listener {
public:
    Listener(viz_ops_fn fn) : fn_(fn) { viz_ops_add(VIZ_OPS_BEFORE_INSERT, fn, nullptr, nullptr); }
    ~Listener() { viz_ops_remove(VIZ_OPS_BEFORE_INSERT, fn_); }
    Listener(const Listener &) = delete;
    Listener &operator=(const Listener &) = delete;

private:
    viz_ops_fn fn_;
};

} // namespace

// Two structures inserted as sections (one of them a null record) read back
// through a fresh input handle; the body is the codec's compact text.
TEST(VizTagStruct, InsertedStructuresReadBack)
{
    TextSections text;
    VyrTestDir dir;
    const std::string path = dir / "box.prt";
    Rec a = make(3, 2.5, u"first part", 7);
    VIZ_FILE *f = tagfile_open_output(path);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(viz_insert_tagstruct(f, u"REC", &rec_table, &a, kText), 0);
    ASSERT_EQ(viz_insert_tagstruct(f, u"NONE", &rec_table, nullptr, kText), 0);
    // The memory-map form has no text body: no section either.
    f->body_format = VIZ_BODY_MEMORY_MAP;
    EXPECT_EQ(viz_insert_tagstruct(f, u"MAP", &rec_table, &a, kText), 26);
    f->body_format = VIZ_BODY_COMPACT;
    EXPECT_EQ(viz_has_tagstruct(f, u"MAP"), 0);
    const VIZ_TOC_ENTRY *e = viz_find_toc_entry(f, u"REC");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->flags, 1u);
    EXPECT_EQ(e->count, 1);
    ASSERT_EQ(viz_close_output(f), 0);
    const std::string bytes = VyrTestDir::read(path);
    EXPECT_NE(bytes.find("#REC\n@rec "), std::string::npos);
    EXPECT_NE(bytes.find("#NONE\n@rec "), std::string::npos);

    f = tagfile_open_input(path);
    ASSERT_NE(f, nullptr);
    int rc = -1;
    Rec *got = read_rec(f, u"REC", &rc);
    EXPECT_EQ(rc, 0);
    expect_equal(got, a);
    rlsmem(got);
    got = &a; // the null record clears it
    EXPECT_EQ(viz_read_tagstruct(f, &rec_table, u"NONE", &got), 0);
    EXPECT_EQ(got, nullptr);
    // Absent sections and raw ones are no structures.
    EXPECT_EQ(read_rec(f, u"MISSING", &rc), nullptr);
    EXPECT_EQ(rc, 4);
    EXPECT_EQ(viz_close_input(f), 0);

    f = tagfile_open_output(dir / "raw.prt");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(viz_write_binary_tag_low(f, u"RAW", "0 1 ->\n", 7, 0, 0), 0);
    ASSERT_EQ(viz_close_output(f), 0);
    f = tagfile_open_input(dir / "raw.prt");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_rec(f, u"RAW", &rc), nullptr);
    EXPECT_EQ(rc, 92);
    EXPECT_EQ(viz_close_input(f), 0);
}

// A listener sees the caller's tag flags and may replace them (here: the
// section goes to a file of its own); a listener's non-zero answer stops
// the insert with 138 and leaves no section.
TEST(VizTagStruct, ListenersChangeOrStopAnInsert)
{
    TextSections text;
    VyrTestDir dir;
    const std::string path = dir / "box.prt";
    Rec a = make(1, 0.5, u"x", 2);
    VIZ_FILE *f = tagfile_open_output(path);
    ASSERT_NE(f, nullptr);
    {
        Listener stop(refuse_insert);
        EXPECT_EQ(viz_insert_tagstruct(f, u"NO", &rec_table, &a, kText), 138);
        EXPECT_EQ(viz_has_tagstruct(f, u"NO"), 0);
        EXPECT_EQ(viz_insert_tagstruct(f, u"YES", &rec_table, &a, kText), 0);
    }
    {
        g_seen_flags.clear();
        Listener external(make_external);
        ASSERT_EQ(viz_insert_tagstruct(f, u"EXT", &rec_table, &a, kText), 0);
        EXPECT_EQ(g_seen_flags, std::vector<int>{kText});
    }
    const VIZ_TOC_ENTRY *e = viz_find_toc_entry(f, u"EXT");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->flags, 0x21u);
    ASSERT_EQ(viz_close_output(f), 0);
    EXPECT_NE(VyrTestDir::read(dir / "box.prt.EXT.tag").find("#EXT\n@rec "), std::string::npos);
    // Without listeners the insert goes on as asked.
    f = tagfile_open_output(dir / "other.prt");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(viz_insert_tagstruct(f, u"NO", &rec_table, &a, kText), 0);
    EXPECT_EQ(viz_close_output(f), 0);
}

// Replacing frees the old section's space and writes the new structure
// with the default flags; the file reads back the new values only.
TEST(VizTagStruct, ReplaceWritesTheSectionAnew)
{
    TextSections text;
    VyrTestDir dir;
    const std::string path = dir / "box.prt";
    Rec a = make(1, 1.0, u"old", 1), b = make(2, -3.25, u"new", 9);
    VIZ_FILE *f = tagfile_open_output(path);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(viz_insert_tagstruct(f, u"REC", &rec_table, &a, kText), 0);
    ASSERT_EQ(viz_close_output(f), 0);
    pfa_file *rec = pfa_from_wname(tagfile_wide(path).c_str());
    ASSERT_NE(rec, nullptr);
    f = viz_open_edit(rec, 1);
    pfa_free_vyr_file(&rec);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(viz_replace_tagstruct(f, u"REC", &rec_table, &b), 0);
    // Replacing a section that is not there inserts it.
    ASSERT_EQ(viz_replace_tagstruct(f, u"MORE", &rec_table, &a), 0);
    ASSERT_EQ(viz_close_edit(f), 0);

    f = tagfile_open_input(path);
    ASSERT_NE(f, nullptr);
    int count = 0;
    VIZ_TOC_ENTRY *entries = nullptr;
    ASSERT_EQ(viz_get_toc_entries(f, &count, &entries), 0);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(std::u16string(entries[0].name), u"EMPTY_SPACE_FOR_REUSE");
    EXPECT_EQ(std::u16string(entries[1].name), u"REC");
    int rc = -1;
    Rec *got = read_rec(f, u"REC", &rc);
    EXPECT_EQ(rc, 0);
    expect_equal(got, b);
    rlsmem(got);
    got = read_rec(f, u"MORE", &rc);
    EXPECT_EQ(rc, 0);
    expect_equal(got, a);
    rlsmem(got);
    EXPECT_EQ(viz_close_input(f), 0);
}

// One-section files: written and read in one call each, read either from
// the named section or, for files older than the caller's first tagged
// version, from the body's first structure; failures give their codes and
// leave no file behind.
TEST(VizStructFile, WholeFileRoundTripAndFailures)
{
    VyrTestDir dir;
    const std::u16string path = tagfile_wide(dir / "one.prt");
    Rec a = make(5, 0.125, u"whole file", 3);
    ASSERT_EQ(viz_write_struct_file(path.c_str(), 1, u"REC", &rec_table, &a, nullptr), 0);
    for (int first_tag_version : {0, 1474, 99999}) {
        SCOPED_TRACE(first_tag_version);
        Rec *got = nullptr;
        int version = 0;
        EXPECT_EQ(viz_read_struct_file(path.c_str(), 1, u"REC", &rec_table, &got, nullptr, first_tag_version, &version),
                  0);
        EXPECT_EQ(version, 1474);
        expect_equal(got, a);
        rlsmem(got);
    }
    Rec *got = nullptr;
    int version = 0;
    EXPECT_EQ(viz_read_struct_file(path.c_str(), 1, u"OTHER", &rec_table, &got, nullptr, 0, &version), 4);
    EXPECT_EQ(got, nullptr);

    const std::u16string missing = tagfile_wide(dir / "missing.prt");
    EXPECT_EQ(viz_read_struct_file(missing.c_str(), 1, u"REC", &rec_table, &got, nullptr, 0, &version), -333);
    EXPECT_EQ(version, -1);
    const std::u16string nowhere = tagfile_wide(dir / "no/such/dir/one.prt");
    EXPECT_EQ(viz_write_struct_file(nowhere.c_str(), 1, u"REC", &rec_table, &a, nullptr), 9);
    // A section that cannot be written leaves no file.
    const std::u16string bad = tagfile_wide(dir / "bad.prt");
    EXPECT_EQ(viz_write_struct_file(bad.c_str(), 1, u"A_NAME_OF_MORE_THAN_35_CHARACTERS_XYZ", &rec_table, &a, nullptr),
              92);
    EXPECT_FALSE(VyrTestDir::exists(dir / "bad.prt"));
}

// A raw section read whole into a new block with a terminator; by name or by
// record; missing, empty or oversized sections give their codes.
TEST(VizStructFile, BinarySectionFile)
{
    VyrTestDir dir;
    const std::string path = dir / "raw.prt";
    const std::string data("raw\0bytes\n", 10);
    VIZ_FILE *f = tagfile_open_output(path);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(viz_write_binary_tag_low(f, u"RAW", data.data(), int(data.size()), 0, VIZ_TAG_NO_COMPRESS), 0);
    ASSERT_EQ(viz_write_binary_tag_low(f, u"EMPTY", "", 0, 0, VIZ_TAG_NO_COMPRESS), 0);
    ASSERT_EQ(viz_close_output(f), 0);
    const std::u16string wpath = tagfile_wide(path);

    char *got = nullptr;
    int64_t size = -1;
    ASSERT_EQ(viz_read_binary_tag_file(wpath.c_str(), nullptr, u"RAW", &got, &size), 0);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::string(got, size_t(size)), data);
    EXPECT_EQ(got[size], 0);
    rlsmem(got);
    pfa_file *rec = pfa_from_wname(wpath.c_str());
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(viz_read_binary_tag_file(nullptr, rec, u"RAW", &got, &size), 0);
    EXPECT_EQ(std::string(got, size_t(size)), data);
    rlsmem(got);
    pfa_free_vyr_file(&rec);

    for (const char16_t *name : {u"EMPTY", u"MISSING"}) {
        EXPECT_EQ(viz_read_binary_tag_file(wpath.c_str(), nullptr, name, &got, &size), 4);
        EXPECT_EQ(got, nullptr);
        EXPECT_EQ(size, 0);
    }
    const std::u16string missing = tagfile_wide(dir / "missing.prt");
    EXPECT_EQ(viz_read_binary_tag_file(missing.c_str(), nullptr, u"RAW", &got, &size), -333);

    // A data length past what the stored section holds is damage: nothing is
    // allocated for it.
    std::string bytes = VyrTestDir::read(path);
    const size_t at = bytes.find("\nRAW ");
    ASSERT_NE(at, std::string::npos);
    const size_t field = bytes.find(" a 1474 ", at);
    ASSERT_NE(field, std::string::npos);
    bytes.replace(field, 8, " fffffff 1474 ");
    bytes.erase(bytes.find('#', field), 6);
    ASSERT_TRUE(VyrTestDir::write(path, bytes));
    EXPECT_EQ(viz_read_binary_tag_file(wpath.c_str(), nullptr, u"RAW", &got, &size), 100);
    EXPECT_EQ(got, nullptr);
}
