/*
 * Checks copying, deleting and packing the sections of a VIZ file by writing real files in a
 * temporary directory and reading them back. A typical test writes a source through an output
 * handle, runs the operation on an open handle, closes it, reopens the result as input, and
 * compares section bodies, table entries and stored bytes. Closing comes before the raw file
 * comparison, because the bytes on disk are complete only then. Table offsets count from a
 * handle's banner_offset, so the helpers add that base before they cut a section out of a file.
 * SectionFiles objects decide by their scope whether a model opened meanwhile gets a separate
 * graphics file.
 */
#include "modelfile/viztagcopy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "modeldata/dbmsop.h"
#include "modelfile/vizbuffer.h"
#include "modelfile/vizopen.h"
#include "tests/modelfile/viztagfile_testutil.h"
#include "tests/modelfile/viztaglocation_testutil.h"
#include "tests/support/vyrtestdir.h"

namespace {

struct Section {
    std::string name;
    std::string body;
    int tag_flags; // 2 stored as is, 1 compressed
};

// Fills the body with a pattern that can be rebuilt from size and seed, so no expected data has to
// be stored. Since 251 is prime, the values 0 to 250 come once per 251 bytes; seed 1 starts 1, 8,
// 15. Zero bytes, newlines and '#' occur in longer bodies, which shows that sections are handled
// by length and not as text. Two different seeds below 251 give bodies that differ at each
// position.
std::string body_of(size_t n, int seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++)
        s[i] = char((i * 7 + size_t(seed)) % 251);
    return s;
}

// Returns the path so that the fixture can initialise a const member with it. The checks are
// EXPECT and not ASSERT because a failed ASSERT does a plain return, which does not compile in a
// function with a result.
std::string write_file(const std::string &path, const std::vector<Section> &sections)
{
    VIZ_FILE *f = tagfile_open_output(path);
    EXPECT_NE(f, nullptr);
    for (const auto &s : sections)
        EXPECT_EQ(viz_write_binary_tag_low(f, tagfile_wide(s.name).c_str(), s.body.data(), int(s.body.size()),
                                           VIZ_PORTION_WRITING, s.tag_flags),
                  0)
            << s.name;
    EXPECT_EQ(viz_close_output(f), 0);
    return path;
}

std::string file_bytes(const std::string &path)
{
    // Binary mode keeps newline bytes as they are on platforms that translate them. A file that
    // cannot be opened reads as an empty string, so the comparison that follows fails instead of
    // the helper.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Hands out a copy, so the entry can still be compared after the handle has changed its table or
// been closed, as the delete test does. A missing section gives a zeroed entry besides the failed
// check, which saves the callers a null test.
VIZ_TOC_ENTRY entry_of(VIZ_FILE *f, const char16_t *name)
{
    const VIZ_TOC_ENTRY *e = viz_find_toc_entry(f, name);
    EXPECT_NE(e, nullptr);
    return e ? *e : VIZ_TOC_ENTRY{};
}

// The stored bytes of a section as the file holds them.
std::string stored_bytes(const std::string &path, const VIZ_TOC_ENTRY &e, int64_t base)
{
    // The offset in an entry counts from the banner, not from the start of the file, hence the
    // added base. The length covers the name line as well as the body, so the result starts with
    // '#' and the section name.
    return file_bytes(path).substr(size_t(base + e.offset), e.length);
}

std::vector<std::u16string> names_of(VIZ_FILE *f)
{
    int count = 0;
    VIZ_TOC_ENTRY *entries = nullptr;
    EXPECT_EQ(viz_get_toc_entries(f, &count, &entries), 0);
    // The names are copied into strings because the entries are reached through a pointer into the
    // handle's data, while callers compare the list after further calls on that handle.
    std::vector<std::u16string> out;
    for (int i = 0; i < count; i++)
        out.emplace_back(entries[i].name);
    return out;
}

// Three shapes of source: a short body, one with a long run of equal bytes that asks for
// compression, and one of 70000 bytes that is too large for a single small read. Tests refer to
// them by index as well as by name, so the order matters.
const std::vector<Section> kSource = {
    {"First", body_of(300, 1), 2},
    {"Packed", std::string(5000, 'z') + body_of(100, 2), 1},
    {"Last", body_of(70000, 3), 2},
};

// The source file written, the target's path beside it.
class VizTagCopyFiles : public ::testing::Test {
protected:
    // Declared first because members are initialised in this order and both paths are built from
    // the directory. The source is written anew for each test, so a test may damage its table
    // without affecting the others.
    VyrTestDir dir_;
    const std::string from_path_ = write_file(dir_ / "from.prt", kSource);
    const std::string to_path_ = dir_ / "to.prt";
};

} // namespace

TEST(VizTagCopy, ReservedNames)
{
    EXPECT_TRUE(viz_is_reserved_tag_name(u"EMPTY_SPACE_FOR_REUSE"));
    EXPECT_TRUE(viz_is_reserved_tag_name(u"NEXT_TOC_ENTRY"));
    // A mere prefix of a reserved name is an ordinary name, so the match has to be on the whole
    // string. Null counts as not reserved.
    EXPECT_FALSE(viz_is_reserved_tag_name(u"NEXT_TOC"));
    EXPECT_FALSE(viz_is_reserved_tag_name(u"FeatRefData"));
    EXPECT_FALSE(viz_is_reserved_tag_name(nullptr));
}

TEST_F(VizTagCopyFiles, SectionsCopiedByteForByteAtANewOffset)
{
    const std::string &from_path = from_path_, &to_path = to_path_;
    VIZ_FILE *from = tagfile_open_input(from_path);
    ASSERT_NE(from, nullptr);
    VIZ_FILE *to = tagfile_open_output(to_path);
    ASSERT_NE(to, nullptr);
    const std::string own = body_of(1234, 9);
    // Puts a section of the target's own in front, so the copies begin further back and the offset
    // check below cannot pass by coincidence.
    ASSERT_EQ(viz_write_binary_tag_low(to, u"Own", own.data(), int(own.size()), VIZ_PORTION_WRITING, 2), 0);
    // Reversed, so that every section lands away from its old place.
    for (auto s = kSource.rbegin(); s != kSource.rend(); ++s) {
        const std::u16string name = tagfile_wide(s->name);
        EXPECT_EQ(viz_copy_tagstruct(from, name.c_str(), to, name.c_str()), 0) << s->name;
    }
    EXPECT_EQ(viz_close_output(to), 0);

    to = tagfile_open_input(to_path);
    ASSERT_NE(to, nullptr);
    EXPECT_EQ(tagfile_read_raw(to, u"Own"), own);
    for (const auto &s : kSource) {
        const std::u16string name = tagfile_wide(s.name);
        EXPECT_EQ(tagfile_read_raw(to, name.c_str()), s.body) << s.name;
        const VIZ_TOC_ENTRY a = entry_of(from, name.c_str()), b = entry_of(to, name.c_str());
        EXPECT_NE(a.offset, b.offset) << s.name;
        // Everything compared here must survive the copy unchanged; the offset is left out because
        // it has to differ. Equal checksums and lengths mean the stored form was taken over and
        // not packed again, which the comparison of the stored bytes then confirms.
        EXPECT_EQ(std::make_tuple(a.length, a.data_length, a.count, a.version, a.flags, a.ratio, a.sum1, a.sum2),
                  std::make_tuple(b.length, b.data_length, b.count, b.version, b.flags, b.ratio, b.sum1, b.sum2))
            << s.name;
        EXPECT_EQ(stored_bytes(from_path, a, from->banner_offset), stored_bytes(to_path, b, to->banner_offset))
            << s.name;
    }
    EXPECT_EQ(viz_close_input(to), 0);
    EXPECT_EQ(viz_close_input(from), 0);
}

TEST_F(VizTagCopyFiles, RefusedAndEmptyCopiesLeaveTheTargetAlone)
{
    const std::string &from_path = from_path_, &to_path = to_path_;
    VIZ_FILE *from = tagfile_open_input(from_path);
    ASSERT_NE(from, nullptr);
    VIZ_FILE *to = tagfile_open_output(to_path);
    ASSERT_NE(to, nullptr);
    const std::vector<std::u16string> before = names_of(to);
    struct Case {
        const char16_t *from_name, *to_name;
        int expected;
    };
    // A reserved target name is no error: the call gives 0 and copies nothing. A source section
    // that is not in the table gives 4, while a null target name or one that differs from the
    // source name gives 92.
    const Case cases[] = {
        {u"First", u"NEXT_TOC_ENTRY", 0}, {u"First", u"EMPTY_SPACE_FOR_REUSE", 0},
        {u"First", u"Renamed", 92}, // the copied name line would still say "First"
        {u"Missing", u"Missing", 4},      {u"First", nullptr, 92},
    };
    // The loop variable is a reference into the array, so the pointer difference is the index of
    // the failing case.
    for (const auto &c : cases)
        EXPECT_EQ(viz_copy_tagstruct(from, c.from_name, to, c.to_name), c.expected) << int(&c - cases);
    // One handle as both source and target gives 99. The target holds no "First" at this point, so
    // the result also shows that this check comes before the search for the section, which would
    // give 4.
    EXPECT_EQ(viz_copy_tagstruct(to, u"First", to, u"First"), 99);
    EXPECT_EQ(names_of(to), before);
    EXPECT_EQ(viz_close_output(to), 0);
    EXPECT_EQ(viz_close_input(from), 0);
}

// Copies between other writes and copies that fail short: each section
// reads back, and the file keeps one end marker.
TEST_F(VizTagCopyFiles, CopiesAmongWritesAndFailures)
{
    // Past the end of the source: one read's worth, and more than that.
    ASSERT_TRUE(tagfile_patch_entry(from_path_, "Packed", 1, "7ffff"));
    // Fields count from the name as 0, so 1 is the offset and 2 the length, both in hex. Offset
    // 0x7ffff is 524287, beyond the whole file. Length 0x1f000 is 126976, while "Last" holds 70000
    // bytes and its name line, so its beginning can be read and its end cannot.
    ASSERT_TRUE(tagfile_patch_entry(from_path_, "Last", 2, "1f000"));
    VIZ_FILE *from = tagfile_open_input(from_path_);
    ASSERT_NE(from, nullptr);
    VIZ_FILE *to = tagfile_open_output(to_path_);
    ASSERT_NE(to, nullptr);
    const std::string own = body_of(500, 8);
    EXPECT_EQ(viz_copy_tagstruct(from, u"First", to, u"First"), 0);
    EXPECT_EQ(viz_copy_tagstruct(from, u"Packed", to, u"Packed"), 100);
    // Written straight after a failed copy: it reads back only if that copy left the target's
    // write position and end marker in order.
    ASSERT_EQ(viz_write_binary_tag_low(to, u"Own", own.data(), int(own.size()), VIZ_PORTION_WRITING, 2), 0);
    EXPECT_EQ(viz_copy_tagstruct(from, u"Last", to, u"Last"), 100);
    EXPECT_EQ(viz_close_output(to), 0);
    EXPECT_EQ(viz_close_input(from), 0);

    to = tagfile_open_input(to_path_);
    ASSERT_NE(to, nullptr);
    EXPECT_EQ(tagfile_read_raw(to, u"First"), kSource[0].body);
    EXPECT_EQ(tagfile_read_raw(to, u"Own"), own);
    // The failed copies leave neither an entry of their own nor a free-space entry, so the table
    // lists just the two good sections.
    EXPECT_EQ(names_of(to), (std::vector<std::u16string>{u"First", u"Own"}));
    EXPECT_EQ(viz_close_input(to), 0);
    const std::string bytes = file_bytes(to_path_);
    // Neighbouring bytes of a body_of pattern differ by 7 modulo 251, so the bodies cannot contain
    // the marker text by chance. A second hit could only be a marker left behind by one of the
    // copies.
    const size_t marker = bytes.find("#END_OF_VIZ\n");
    ASSERT_NE(marker, std::string::npos);
    EXPECT_EQ(bytes.find("#END_OF_VIZ\n", marker + 1), std::string::npos);
}

// Section length = name line + body; the name line's length comes from an
// empty section of a name just as long.
class VizTagDelete : public ::testing::TestWithParam<std::pair<int, std::vector<int>>> {};

TEST_P(VizTagDelete, SectionBecomesHashLinesAndFreeSpace)
{
    const int length = GetParam().first;
    VyrTestDir dir;
    const std::string path = dir / "del.prt";
    VIZ_FILE *f = tagfile_open_output(path);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(viz_write_binary_tag_low(f, u"Probe", "", 0, VIZ_PORTION_WRITING, 2), 0);
    // An empty section's length is its name line alone. "Probe" and "Going" both have five
    // letters, so the value holds for either: '#', five letters and a newline make 7, and for a
    // total of 200 the body gets 193 bytes.
    const int name_line = int(entry_of(f, u"Probe").length);
    ASSERT_GT(length, name_line);
    const std::string gone = body_of(size_t(length - name_line), 4), kept = body_of(500, 5);
    ASSERT_EQ(viz_write_binary_tag_low(f, u"Going", gone.data(), int(gone.size()), VIZ_PORTION_WRITING, 2), 0);
    ASSERT_EQ(viz_write_binary_tag_low(f, u"Kept", kept.data(), int(kept.size()), VIZ_PORTION_WRITING, 2), 0);
    // Taken before the delete, because the free space must later show the same offset and length.
    const VIZ_TOC_ENTRY was = entry_of(f, u"Going");
    ASSERT_EQ(int(was.length), length);
    EXPECT_EQ(viz_delete_tagstruct(f, u"Going"), 0);
    EXPECT_EQ(entry_of(f, u"EMPTY_SPACE_FOR_REUSE").count, 0);
    // The name is gone from the table at once, on the writing handle too, so a second delete finds
    // nothing and gives 4.
    EXPECT_EQ(viz_delete_tagstruct(f, u"Going"), 4);
    EXPECT_EQ(viz_close_output(f), 0);

    f = tagfile_open_input(path);
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(viz_has_tagstruct(f, u"Going"));
    EXPECT_EQ(tagfile_read_raw(f, u"Kept"), kept);
    const VIZ_TOC_ENTRY e = entry_of(f, u"EMPTY_SPACE_FOR_REUSE");
    // The free space takes over the place of the deleted section, offset and full length, name
    // line included. What described the data is reset: data length and both checksums are 0, the
    // flags are 1 and the ratio is -1.
    EXPECT_EQ(std::make_tuple(e.offset, e.length, e.data_length, e.version, e.flags, e.ratio, e.sum1, e.sum2),
              std::make_tuple(was.offset, was.length, 0u, 1474, 1u, -1, 0u, 0u));
    std::string expected;
    // Each number is the length of one filler line with its newline, so 81 stands for 80 '#'
    // characters and a line end.
    for (int line : GetParam().second)
        expected += std::string(size_t(line - 1), '#') + "\n";
    EXPECT_EQ(stored_bytes(path, e, f->banner_offset), expected);
    EXPECT_EQ(viz_delete_tagstruct(f, u"Kept"), 99); // a reader may not delete
    EXPECT_EQ(viz_close_input(f), 0);
}

// The section just written is still partly in the record's stream when it
// is deleted through the writing handle.
TEST(VizTagDeleteAtOnce, SectionJustWrittenByTheSameHandle)
{
    VyrTestDir dir;
    const std::string path = dir / "now.prt";
    VIZ_FILE *f = tagfile_open_output(path);
    ASSERT_NE(f, nullptr);
    const std::string body = body_of(300, 6);
    ASSERT_EQ(viz_write_binary_tag_low(f, u"Now", body.data(), int(body.size()), VIZ_PORTION_WRITING, 2), 0);
    EXPECT_EQ(viz_delete_tagstruct(f, u"Now"), 0);
    EXPECT_EQ(viz_close_output(f), 0);
    f = tagfile_open_input(path);
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(viz_has_tagstruct(f, u"Now"));
    // A missing entry would come back zeroed with version 0, so the 1474 shows that a real
    // free-space entry reached the file.
    EXPECT_EQ(entry_of(f, u"EMPTY_SPACE_FOR_REUSE").version, 1474);
    EXPECT_EQ(viz_close_input(f), 0);
}

// The first number is the stored length, the list its filler lines. Full lines take 81 bytes: 200
// is 81 + 81 + 38. A rest of one byte would be a bare newline, so it joins the line before it: 82
// stays one line and 163 becomes 81 + 82. A rest of two is enough for a line of its own, as 83
// shows.
INSTANTIATE_TEST_SUITE_P(Lengths, VizTagDelete,
                         ::testing::Values(std::make_pair(200, std::vector<int>{81, 81, 38}),
                                           std::make_pair(82, std::vector<int>{82}),
                                           std::make_pair(83, std::vector<int>{81, 2}),
                                           std::make_pair(163, std::vector<int>{81, 82})));

namespace {

// The same sections written twice, each time with some deleted; the second
// file is packed before it is closed.
struct PackPair {
    std::string plain, packed;
};

// The bytes a section's name line takes.
int name_line_length(const VyrTestDir &dir, const std::string &name)
{
    VIZ_FILE *f = tagfile_open_output(dir / "probe.prt");
    EXPECT_NE(f, nullptr);
    EXPECT_EQ(viz_write_binary_tag_low(f, tagfile_wide(name).c_str(), "", 0, VIZ_PORTION_WRITING, 2), 0);
    // With an empty body the entry's length is exactly the name line, which lets callers choose a
    // body that gives a section a round total length.
    const int n = int(entry_of(f, tagfile_wide(name).c_str()).length);
    EXPECT_EQ(viz_close_output(f), 0);
    return n;
}

// Both files go through the same writes and deletes, so a difference between them can only come
// from packing. The pack runs on the output handle after the deletes and before the close, and its
// result is checked against expected_pack.
PackPair write_pair(const VyrTestDir &dir, const std::vector<Section> &sections,
                    const std::vector<std::string> &deleted, int expected_pack = 0)
{
    PackPair out{dir / "plain.prt", dir / "packed.prt"};
    for (const std::string *path : {&out.plain, &out.packed}) {
        VIZ_FILE *f = tagfile_open_output(*path);
        EXPECT_NE(f, nullptr);
        for (const auto &s : sections)
            EXPECT_EQ(viz_write_binary_tag_low(f, tagfile_wide(s.name).c_str(), s.body.data(), int(s.body.size()),
                                               VIZ_PORTION_WRITING, s.tag_flags),
                      0);
        for (const auto &name : deleted)
            EXPECT_EQ(viz_delete_tagstruct(f, tagfile_wide(name).c_str()), 0);
        // Compares addresses, not texts: the loop runs over pointers to the two members of out.
        if (path == &out.packed) {
            EXPECT_EQ(viz_pack_viz_file(f), expected_pack);
        }
        EXPECT_EQ(viz_close_output(f), 0);
    }
    return out;
}

// Every section left reads back and keeps its stored bytes.
void expect_same_sections(const PackPair &p, const std::vector<Section> &sections,
                          const std::vector<std::string> &deleted)
{
    VIZ_FILE *a = tagfile_open_input(p.plain);
    VIZ_FILE *b = tagfile_open_input(p.packed);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    for (const auto &s : sections) {
        const std::u16string name = tagfile_wide(s.name);
        // Deleted sections must be absent from the packed file and are not looked up further,
        // since entry_of would report a failure for them.
        if (std::find(deleted.begin(), deleted.end(), s.name) != deleted.end()) {
            EXPECT_FALSE(viz_has_tagstruct(b, name.c_str())) << s.name;
            continue;
        }
        EXPECT_EQ(tagfile_read_raw(b, name.c_str()), s.body) << s.name;
        // Offsets are allowed to differ here. Each entry is read at its own file's offset and
        // base, so sections that moved still compare equal if their bytes are unchanged.
        EXPECT_EQ(stored_bytes(p.plain, entry_of(a, name.c_str()), a->banner_offset),
                  stored_bytes(p.packed, entry_of(b, name.c_str()), b->banner_offset))
            << s.name;
    }
    EXPECT_EQ(viz_close_input(a), 0);
    EXPECT_EQ(viz_close_input(b), 0);
}

} // namespace

TEST(VizTagPack, NothingMovesWhenItDoesNotPay)
{
    VyrTestDir dir;
    // 100 bytes free, 60000 behind them.
    const int small = name_line_length(dir, "Small"), big = name_line_length(dir, "Big1");
    // The name line is subtracted so that the stored lengths come out at exactly 100 and 30000.
    // The length measured for "Big1" also serves "Big2", whose name is as long.
    const std::vector<Section> sections = {{"Small", body_of(size_t(100 - small), 1), 2},
                                           {"Big1", body_of(size_t(30000 - big), 2), 2},
                                           {"Big2", body_of(size_t(30000 - big), 3), 2}};
    const PackPair p = write_pair(dir, sections, {"Small"});
    VIZ_FILE *f = tagfile_open_input(p.plain);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(entry_of(f, u"EMPTY_SPACE_FOR_REUSE").length, 100u);
    EXPECT_EQ(entry_of(f, u"Big1").length + entry_of(f, u"Big2").length, 60000u);
    EXPECT_EQ(viz_close_input(f), 0);
    // Reclaiming 100 bytes would mean moving 60000. The pack still reports 0, as write_pair
    // expects, so success does not mean that anything moved; the equal files show that nothing
    // did.
    EXPECT_EQ(file_bytes(p.plain), file_bytes(p.packed));
}

TEST(VizTagPack, SectionsMoveDownUnchangedAndTheFileShrinks)
{
    VyrTestDir dir;
    std::vector<Section> sections;
    // Bodies grow from 500 to 2600 bytes and the odd ones ask for compression, so sections of
    // unequal size and form have to move.
    for (int i = 0; i < 8; i++)
        sections.push_back({"S" + std::to_string(i), body_of(size_t(500 + 300 * i), i), i % 2 ? 1 : 2});
    // S1 leaves a single gap and S4 with S5 two adjacent ones. S0 lies before the first gap, while
    // the sections behind have to cross one gap or several.
    const std::vector<std::string> deleted = {"S1", "S4", "S5"};
    const PackPair p = write_pair(dir, sections, deleted);
    expect_same_sections(p, sections, deleted);
    EXPECT_LT(file_bytes(p.packed).size(), file_bytes(p.plain).size());
    VIZ_FILE *f = tagfile_open_input(p.packed);
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(viz_has_tagstruct(f, u"EMPTY_SPACE_FOR_REUSE"));
    EXPECT_EQ(viz_close_input(f), 0);
    // The marker is 12 bytes long with '#' and newline. Finding it as the last 12 shows that the
    // file was cut right behind it and no old tail remains.
    EXPECT_EQ(file_bytes(p.packed).substr(file_bytes(p.packed).size() - 12), "#END_OF_VIZ\n");
}

TEST(VizTagPack, ChainedTocFoldsBackIntoItsFirstBlock)
{
    VyrTestDir dir;
    std::vector<Section> sections;
    std::vector<std::string> deleted;
    // Every third of the 45 sections is deleted, 15 in all, which leaves 30 for the packed table.
    for (int i = 0; i < 45; i++) {
        sections.push_back({"T" + std::to_string(i), body_of(size_t(40 + i), i), 2});
        if (i % 3 == 0)
            deleted.push_back(sections.back().name);
    }
    const PackPair p = write_pair(dir, sections, deleted);
    VIZ_FILE *f = tagfile_open_input(p.plain);
    ASSERT_NE(f, nullptr);
    VIZ_TOC *t = nullptr;
    ASSERT_EQ(viz_get_toc(f, &t), 0);
    // A precondition of the test: without a chain of blocks in the unpacked file, the single block
    // found after packing would prove nothing.
    EXPECT_GT(t->block_count, 1);
    EXPECT_EQ(viz_close_input(f), 0);
    expect_same_sections(p, sections, deleted);
    f = tagfile_open_input(p.packed);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(viz_get_toc(f, &t), 0);
    EXPECT_EQ(t->block_count, 1);
    EXPECT_EQ(viz_close_input(f), 0);
    EXPECT_LT(file_bytes(p.packed).size(), file_bytes(p.plain).size());
}

namespace {

// A section's data as its writer gave it: the bytes after the name line,
// decoded when the section is compressed, whatever its form.
std::string data_of(VIZ_FILE *f, const char16_t *name)
{
    const VIZ_TOC_ENTRY *found = viz_find_toc_entry(f, name);
    if (!found)
        return "<none>";
    // Works on a copy, so the changed flags do not reach the handle's own table.
    VIZ_TOC_ENTRY e = *found;
    // Makes the section look raw, so its bytes come back undisturbed whatever its form. The
    // compression bits stay, so decoding still takes place: 0xA, binary and compressed, becomes
    // 0x12, and 0x9 becomes 0x11.
    e.flags = (e.flags & ~uint32_t(VIZ_ENTRY_BINARY)) | VIZ_ENTRY_RAW;
    VIZ_TOC_ENTRY *reading = &e;
    int compressed = 0;
    if (viz_tagstruct_begin_read(f, name, &reading, &compressed) != 0)
        return "<failed>";
    std::string out;
    char chunk[4096];
    int n = 0;
    // A positive result is a byte count, 0 the end of the section and a negative value a failure.
    // The count is declared outside the loop because it decides the result afterwards; the read is
    // ended in both cases, so the handle can go on to another section.
    while ((n = viz_read(f, chunk, int(sizeof chunk), 0)) > 0)
        out.append(chunk, size_t(n));
    viz_end_tag_read(f, compressed);
    return n < 0 ? "<failed>" : out;
}

// The flags are the entry flags expected in the source and in the copy alike, while tag_flags is
// what the writer is asked for. The two names differ where the copy is renamed.
struct DataSection {
    const char *name, *copy_name;
    std::string data;
    bool raw;
    int tag_flags;
    uint32_t flags;
};

// Raw sections through the raw writer, the others as a structure writer
// starts and finishes them.
void write_data_section(VIZ_FILE *f, const DataSection &s)
{
    const std::u16string name = tagfile_wide(s.name);
    if (s.raw) {
        ASSERT_EQ(viz_write_binary_tag_low(f, name.c_str(), s.data.data(), int(s.data.size()), VIZ_PORTION_WRITING,
                                           s.tag_flags),
                  0);
        return;
    }
    // Start and finish get the same name and flags, with the body written between them. A failed
    // ASSERT leaves just this helper, and the calling test runs on.
    ASSERT_EQ(viz_start_write_tagstruct(f, name.c_str(), s.tag_flags), 0);
    viz_write_bytes(f, s.data.data(), int(s.data.size()));
    ASSERT_EQ(viz_finish_write_tagstruct(f, name.c_str(), s.tag_flags), 0);
}

} // namespace

// Every form of section copied by its data, under its own name or another,
// keeps its form and reads back as written.
TEST(VizTagCopyData, EachFormReadsBackAsWritten)
{
    // The first switch turns compression on. With it off, a section asking for compression is
    // stored plain, and the flags expected below, such as 0x12 and 0xA, would not come about.
    TagFileSwitches sw(1, 0, 0);
    // The length is given because the body contains zero bytes; without it the string would end
    // after the first byte.
    const std::string binary("\xE0\x00p_dep_db\x00\xE3\xF1", 13);
    const std::vector<DataSection> sections = {
        {"Raw", "RawCopy", body_of(70000, 1), true, VIZ_TAG_NO_COMPRESS, 0x11},
        {"RawLzw", "RawLzw", tagfile_lzw_friendly(300000), true, VIZ_TAG_COMPRESS, 0x12},
        {"RawEmpty", "RawEmpty", "", true, VIZ_TAG_COMPRESS, 0x12},
        {"DEPDB_DATA", "DEPDB_DATA", binary, false, VIZ_TAG_BINARY, 0x9},
        {"BinaryLzw", "Binary", binary + tagfile_lzw_friendly(5000), false, VIZ_TAG_BINARY | VIZ_TAG_COMPRESS, 0xA},
        {"Text", "Text", "first line\nsecond line\n", false, VIZ_TAG_NO_BINARY_PLAIN, 0x1},
        {"TextLzw", "TextLzw", tagfile_lzw_friendly(9000), false, VIZ_TAG_NO_BINARY_PLAIN | VIZ_TAG_COMPRESS, 0x2},
    };
    VyrTestDir dir;
    const std::string from_path = dir / "from.prt", to_path = dir / "to.prt";
    VIZ_FILE *f = tagfile_open_output(from_path);
    ASSERT_NE(f, nullptr);
    for (const auto &s : sections)
        write_data_section(f, s);
    ASSERT_EQ(viz_close_output(f), 0);

    VIZ_FILE *from = tagfile_open_input(from_path);
    ASSERT_NE(from, nullptr);
    VIZ_FILE *to = tagfile_open_output(to_path);
    ASSERT_NE(to, nullptr);
    // Unlike viz_copy_tagstruct, this copy accepts another name, as with "Raw" to "RawCopy",
    // because it writes the data anew under a name line of its own.
    for (auto s = sections.rbegin(); s != sections.rend(); ++s)
        EXPECT_EQ(viz_copy_tag_data(from, tagfile_wide(s->name).c_str(), to, tagfile_wide(s->copy_name).c_str()), 0)
            << s->name;
    EXPECT_EQ(viz_close_output(to), 0);

    to = tagfile_open_input(to_path);
    ASSERT_NE(to, nullptr);
    for (const auto &s : sections) {
        SCOPED_TRACE(s.name);
        const std::u16string name = tagfile_wide(s.name), copy = tagfile_wide(s.copy_name);
        const VIZ_TOC_ENTRY a = entry_of(from, name.c_str()), b = entry_of(to, copy.c_str());
        EXPECT_EQ(a.flags, s.flags);
        EXPECT_EQ(b.flags, s.flags);
        // The data length counts the unpacked bytes without the name line, so it stays the same
        // when the copy has a longer name or is compressed.
        EXPECT_EQ(b.data_length, s.data.size());
        EXPECT_EQ(data_of(from, name.c_str()), s.data);
        EXPECT_EQ(data_of(to, copy.c_str()), s.data);
        // The low three bits tell how the data is stored, whatever the raw and binary bits say:
        // 0x11, 0x9 and 0x1 all give 1. Compressed sections give 2 and are left out, since their
        // stored bytes are not the data itself.
        if ((s.flags & 7) == VIZ_ENTRY_KIND_PLAIN) {
            // Stored as is: the data follow the copy's own name line.
            const std::string line = "#" + std::string(s.copy_name) + "\n";
            EXPECT_EQ(stored_bytes(to_path, b, to->banner_offset), line + s.data);
        }
    }
    EXPECT_EQ(tagfile_read_raw(to, u"RawCopy"), sections[0].data);
    EXPECT_EQ(viz_close_input(to), 0);
    EXPECT_EQ(viz_close_input(from), 0);
}

TEST_F(VizTagCopyFiles, DataCopiesRefusedLeaveTheTargetAlone)
{
    VIZ_FILE *from = tagfile_open_input(from_path_);
    ASSERT_NE(from, nullptr);
    VIZ_FILE *to = tagfile_open_output(to_path_);
    ASSERT_NE(to, nullptr);
    const std::vector<std::u16string> before = names_of(to);
    // One character above the 35 that a name may have. The string has to outlive the table of
    // cases, which keeps just a pointer to its characters.
    const std::u16string too_long(36, u'N');
    struct Case {
        const char16_t *from_name, *to_name;
        int expected;
    };
    const Case cases[] = {
        {u"Missing", u"Missing", 4}, {u"First", u"NEXT_TOC_ENTRY", 0}, {u"First", nullptr, 92},
        {nullptr, u"First", 92},     {u"First", too_long.c_str(), 92},
    };
    for (const auto &c : cases)
        EXPECT_EQ(viz_copy_tag_data(from, c.from_name, to, c.to_name), c.expected) << int(&c - cases);
    EXPECT_EQ(viz_copy_tag_data(to, u"First", to, u"First"), 99);
    EXPECT_EQ(names_of(to), before);
    // A refused write left no read of the source open.
    EXPECT_EQ(viz_copy_tag_data(from, u"Last", to, u"Last"), 0);
    EXPECT_EQ(viz_close_output(to), 0);
    to = tagfile_open_input(to_path_);
    ASSERT_NE(to, nullptr);
    EXPECT_EQ(tagfile_read_raw(to, u"Last"), kSource[2].body);
    EXPECT_EQ(viz_close_input(to), 0);
    EXPECT_EQ(viz_close_input(from), 0);
}

// A source whose entry promises more data than its bytes hold: the copy
// fails and its part in the target becomes free space.
TEST_F(VizTagCopyFiles, DataCopyCutShortFailsAndFreesItsPart)
{
    // Field 3 is the data length in hex: the entry now promises 4096 bytes where 300 are stored.
    ASSERT_TRUE(tagfile_patch_entry(from_path_, "First", 3, "1000"));
    VIZ_FILE *from = tagfile_open_input(from_path_);
    ASSERT_NE(from, nullptr);
    VIZ_FILE *to = tagfile_open_output(to_path_);
    ASSERT_NE(to, nullptr);
    EXPECT_EQ(viz_copy_tag_data(from, u"First", to, u"First"), 100);
    EXPECT_EQ(viz_copy_tag_data(from, u"Packed", to, u"Packed"), 0);
    EXPECT_EQ(viz_close_output(to), 0);
    to = tagfile_open_input(to_path_);
    ASSERT_NE(to, nullptr);
    EXPECT_FALSE(viz_has_tagstruct(to, u"First"));
    // The target's section had already been started when the source ran out, so its part turns
    // into free space. A failed viz_copy_tagstruct, in contrast, leaves no entry at all.
    EXPECT_TRUE(viz_has_tagstruct(to, u"EMPTY_SPACE_FOR_REUSE"));
    EXPECT_EQ(tagfile_read_raw(to, u"Packed"), kSource[1].body);
    EXPECT_EQ(viz_close_input(to), 0);
    EXPECT_EQ(viz_close_input(from), 0);
}

namespace {

// A model whose location asks for a graphics file: ND sections go there,
// the others stay in the model file.
const std::vector<Section> kGraphicsSource = {
    {"ND:J01_box", body_of(3000, 4), 2},
    {"MINE", body_of(200, 5), 2},
    {"ND:J03_box", body_of(900, 7), 2},
    // Past the small-section size: read straight from the record.
    {"ND:L01_box", body_of(70000, 6), 2},
};

// The sections of the target read back as the source's, each entry the
// source's but for its offset and the graphics flag.
void expect_copied(VIZ_FILE *from, const std::string &stored_in, int64_t stored_base, const std::string &to_path,
                   const std::vector<Section> &sections)
{
    // stored_in and stored_base name the file that holds the source's graphics sections and the
    // banner offset in it. They differ from the model's own, because such a section lies in the
    // separate file.
    VIZ_FILE *to = tagfile_open_input(to_path);
    ASSERT_NE(to, nullptr);
    EXPECT_EQ(to->graphics_file, nullptr);
    for (const auto &s : sections) {
        const std::u16string name = tagfile_wide(s.name);
        EXPECT_EQ(tagfile_read_raw(to, name.c_str()), s.body) << s.name;
        const VIZ_TOC_ENTRY a = entry_of(from, name.c_str()), b = entry_of(to, name.c_str());
        // The graphics flag is masked out of the source because the copy lies in the target
        // itself: 0x51 in the source must be 0x11 in the target.
        EXPECT_EQ(std::make_tuple(a.length, a.data_length, a.version, a.flags & ~uint32_t(VIZ_ENTRY_GRAPHICS), a.sum1),
                  std::make_tuple(b.length, b.data_length, b.version, b.flags, b.sum1))
            << s.name;
        // Stored bytes are compared just for sections from the graphics file, as stored_in is that
        // file; "MINE" lies in the model file at another base.
        if (a.flags & VIZ_ENTRY_GRAPHICS) {
            EXPECT_EQ(stored_bytes(stored_in, a, stored_base), stored_bytes(to_path, b, to->banner_offset)) << s.name;
        }
    }
    EXPECT_EQ(viz_close_input(to), 0);
}

} // namespace

// Sections kept in the source's graphics file land in the target's own
// data, whether the source reads the model or its graphics file alone.
TEST(VizTagCopyGraphics, SectionsLandInTheTargetsOwnData)
{
    VyrTestDir dir;
    const std::string from_path = dir / "box.prt", to_path = dir / "to.prt";
    VIZ_FILE *from = nullptr;
    {
        // The location must be in force both while the model is written, to split off the graphics
        // file, and while it is opened, to find it again. It ends with the block, so the target
        // opened later keeps all its sections itself.
        SectionFiles location(128);
        write_file(from_path, kGraphicsSource);
        from = tagfile_open_input(from_path);
    }
    ASSERT_NE(from, nullptr);
    ASSERT_NE(from->graphics_file, nullptr);
    EXPECT_NE(entry_of(from, u"ND:J01_box").flags & VIZ_ENTRY_GRAPHICS, 0u);
    EXPECT_EQ(entry_of(from, u"MINE").flags & VIZ_ENTRY_GRAPHICS, 0u);
    VIZ_FILE *to = tagfile_open_output(to_path);
    ASSERT_NE(to, nullptr);
    for (auto s = kGraphicsSource.rbegin(); s != kGraphicsSource.rend(); ++s) {
        const std::u16string name = tagfile_wide(s->name);
        EXPECT_EQ(viz_copy_tagstruct(from, name.c_str(), to, name.c_str()), 0) << s->name;
    }
    EXPECT_EQ(viz_close_output(to), 0);
    expect_copied(from, from_path + ".pgl", from->graphics_file->banner_offset, to_path, kGraphicsSource);
    EXPECT_EQ(viz_close_input(from), 0);
    EXPECT_FALSE(VyrTestDir::exists(to_path + ".pgl"));

    // The graphics file read alone holds the section itself.
    DbmsOp_Info op;
    dbmsop_retr_init(&op, 2, u"model", nullptr, 0, 0, 0, 0, nullptr, nullptr, 0, 1);
    // Makes the open below take the graphics file as the main one. The handle then reports
    // is_graphics, and its own banner_offset is the base for the stored bytes.
    dbmsop_retr_set_graphics_only(&op);
    {
        SectionFiles location(128);
        from =
            viz_open_input_dbmsop(tagfile_wide(from_path).c_str(), 1, nullptr, nullptr, nullptr, nullptr, nullptr, &op);
    }
    ASSERT_NE(from, nullptr);
    EXPECT_EQ(from->is_graphics, 1);
    to = tagfile_open_output(to_path);
    ASSERT_NE(to, nullptr);
    EXPECT_EQ(viz_copy_tagstruct(from, u"ND:J01_box", to, u"ND:J01_box"), 0);
    EXPECT_EQ(viz_close_output(to), 0);
    expect_copied(from, from_path + ".pgl", from->banner_offset, to_path, {kGraphicsSource[0]});
    EXPECT_EQ(viz_close_input(from), 0);
    dbmsop_info_clear(&op);
}

// Copies from a model still being written: a section written to the
// graphics file after an earlier copy read from it comes out as written.
TEST(VizTagCopyGraphics, FromAModelStillBeingWritten)
{
    VyrTestDir dir;
    const std::string from_path = dir / "box.prt", to_path = dir / "to.prt";
    // Opened before the location comes into force; afterwards the target would be given a graphics
    // file of its own.
    VIZ_FILE *to = tagfile_open_output(to_path);
    ASSERT_NE(to, nullptr);
    SectionFiles location(128);
    VIZ_FILE *from = tagfile_open_output(from_path);
    ASSERT_NE(from, nullptr);
    ASSERT_NE(from->graphics_file, nullptr);
    for (const auto &s : kGraphicsSource) {
        const std::u16string name = tagfile_wide(s.name);
        ASSERT_EQ(viz_write_binary_tag_low(from, name.c_str(), s.body.data(), int(s.body.size()), VIZ_PORTION_WRITING,
                                           s.tag_flags),
                  0);
        EXPECT_EQ(viz_copy_tagstruct(from, name.c_str(), to, name.c_str()), 0) << s.name;
    }
    EXPECT_EQ(viz_close_output(to), 0);
    EXPECT_EQ(viz_close_output(from), 0);
    // The location is still in force here, so the reopened source finds its graphics file and can
    // read the ND sections through the model.
    from = tagfile_open_input(from_path);
    ASSERT_NE(from, nullptr);
    // The source's own files read back whole after the copies.
    for (const auto &s : kGraphicsSource)
        EXPECT_EQ(tagfile_read_raw(from, tagfile_wide(s.name).c_str()), s.body) << s.name;
    expect_copied(from, from_path + ".pgl", from->graphics_file->banner_offset, to_path, kGraphicsSource);
    EXPECT_EQ(viz_close_input(from), 0);
}

// Without the source's graphics file its sections there are refused and
// the target gets nothing.
TEST(VizTagCopyGraphics, RefusedWithoutTheGraphicsFile)
{
    VyrTestDir dir;
    const std::string from_path = dir / "box.prt", to_path = dir / "to.prt";
    {
        SectionFiles location(128);
        write_file(from_path, kGraphicsSource);
    }
    // Opened outside the location's scope, so the graphics file is not attached although it was
    // written. The model's table still lists its sections, which is why the copy below gives 100
    // and not the 4 of an unknown name.
    VIZ_FILE *from = tagfile_open_input(from_path);
    ASSERT_NE(from, nullptr);
    EXPECT_EQ(from->graphics_file, nullptr);
    VIZ_FILE *to = tagfile_open_output(to_path);
    ASSERT_NE(to, nullptr);
    const std::vector<std::u16string> before = names_of(to);
    int64_t end = 0;
    // The write position is compared as well as the names: a name line written before the refusal
    // would move it without showing in the table.
    ASSERT_TRUE(viz_tell(to, &end));
    EXPECT_EQ(viz_copy_tagstruct(from, u"ND:J01_box", to, u"ND:J01_box"), 100);
    EXPECT_EQ(names_of(to), before);
    int64_t after = 0;
    ASSERT_TRUE(viz_tell(to, &after));
    EXPECT_EQ(after, end);
    // The refusal concerns one section, not the handles: a section stored in the model file itself
    // still copies between the same two.
    EXPECT_EQ(viz_copy_tagstruct(from, u"MINE", to, u"MINE"), 0);
    EXPECT_EQ(viz_close_output(to), 0);
    EXPECT_EQ(viz_close_input(from), 0);
    EXPECT_EQ(file_bytes(to_path).find("#ND:J01_box\n"), std::string::npos);
}
