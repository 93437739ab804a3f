#include "modelfile/viztag.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "coretools/vyrbind.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/vyrcompress.h"
#include "modelfile/vizbuffer.h"
#include "modelfile/vizopen.h"
#include "modelfile/vizoutput.h"
#include "modelfile/vizswitch.h"
#include "modelfile/viztoc.h"
#include "tests/modelfile/viztagfile_testutil.h"
#include "tests/modelfile/viztaglocation_testutil.h"
#include "tests/support/vyrtestdir.h"

namespace {

// The header of the format's own example: a machine line only, the test
// banner; the previous settings come back afterwards.
int machine_only(void *, viz_header_meta *meta)
{
    *meta = viz_header_meta{};
    const char16_t machine[] = u"x86_64_Linux_6.1_1";
    std::copy(std::begin(machine), std::end(machine), meta->machine);
    return 1;
}

class ExampleHeader {
public:
    ExampleHeader() : decision_(viz_set_unicode_decision(1))
    {
        vyr_rebind("unload_pmeta", reinterpret_cast<vyr_func_ptr>(&machine_only), &hook_);
        viz_get_banner_text(banner_);
        viz_set_banner_text("Vyr/Test fixture");
    }
    ~ExampleHeader()
    {
        vyr_rebind("unload_pmeta", hook_, nullptr);
        viz_set_unicode_decision(decision_);
        viz_set_banner_text(banner_);
    }
    ExampleHeader(const ExampleHeader &) = delete;
    ExampleHeader &operator=(const ExampleHeader &) = delete;

private:
    int decision_;
    vyr_func_ptr hook_ = nullptr;
    char banner_[VIZ_BANNER_SIZE];
};

// The entry line of a section as the TOC stores it (name to checksums).
std::string entry_line(const std::string &file, const std::string &name)
{
    const std::string bytes = VyrTestDir::read(file);
    const size_t at = bytes.find("\n" + name + " ");
    if (at == std::string::npos)
        return "<none>";
    const size_t end = bytes.find('#', at + 1);
    return bytes.substr(at + 1, end - at - 1);
}

std::string random_bytes(size_t n)
{
    std::mt19937 gen(68);
    std::string s(n, '\0');
    for (char &c : s)
        c = char(gen());
    return s;
}

} // namespace

// Raw sections of each storage kind written and read back through both a
// fresh input handle and the writing handle's own table.
TEST(VizTag, RawSectionTable)
{
    TagFileSwitches sw(1, 0, 0);
    struct Case {
        const char16_t *name;
        std::string data;
        int tag_flags;
        uint32_t flags;
        bool ratio_is_data_by_length;
        int ratio;
    };
    const std::vector<Case> cases = {
        {u"LZWDATA", tagfile_lzw_friendly(300000), VIZ_TAG_COMPRESS, 0x12, true, 0},
        {u"NOISE", random_bytes(70000), VIZ_TAG_COMPRESS, 0x11, false, -1},
        {u"EMPTY", std::string(), VIZ_TAG_COMPRESS, 0x12, false, 2},
        {u"PLAIN", std::string("plain\0bytes\n", 12), 0, 0x11, false, -1},
    };
    VyrTestDir dir;
    const std::string path = dir / "box.prt";
    VIZ_FILE *f = tagfile_open_output(path);
    ASSERT_NE(f, nullptr);
    for (const Case &c : cases)
        ASSERT_EQ(viz_write_binary_tag_low(f, c.name, c.data.data(), int(c.data.size()), 0, c.tag_flags), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
        const VIZ_TOC_ENTRY *e = viz_find_toc_entry(f, c.name);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->flags, c.flags);
        EXPECT_EQ(e->data_length, c.data.size());
        EXPECT_EQ(e->ratio, c.ratio_is_data_by_length ? int(e->data_length / e->length) : c.ratio);
        if (c.ratio_is_data_by_length) {
            EXPECT_GT(e->ratio, 1);
        }
    }
    EXPECT_EQ(viz_close_output(f), 0);

    f = tagfile_open_input(path);
    ASSERT_NE(f, nullptr);
    for (const Case &c : cases) {
        EXPECT_EQ(viz_binary_tag_length(f, c.name), int64_t(c.data.size()));
        EXPECT_EQ(tagfile_read_raw(f, c.name), c.data);
    }
    EXPECT_EQ(viz_binary_tag_length(f, u"MISSING"), -1);
    EXPECT_EQ(viz_close_input(f), 0);
}

// A compact binary body written as "DEPDB_DATA" with tag flags 0: name line
// at the end marker, body, new end marker; the entry as the format has it.
TEST(VizTag, CompactBinaryEntryLine)
{
    TagFileSwitches sw(1, 1, 0);
    ExampleHeader header;
    VyrTestDir dir;
    const std::string path = dir / "dep.prt";
    VIZ_FILE *f = tagfile_open_output(path);
    ASSERT_NE(f, nullptr);
    const std::string body("\xE0\x00p_dep_db\x00\xE3\xF1", 13);
    ASSERT_EQ(viz_start_write_tagstruct(f, u"DEPDB_DATA", 0), 0);
    EXPECT_NE(f->flags & VIZ_FL_BINARY, 0u);
    viz_write_bytes(f, body.data(), int(body.size()));
    ASSERT_EQ(viz_finish_write_tagstruct(f, u"DEPDB_DATA", 0), 0);
    EXPECT_EQ(f->flags & VIZ_FL_BINARY, 0u);
    EXPECT_EQ(viz_close_output(f), 0);
    EXPECT_EQ(entry_line(path, "DEPDB_DATA"), "DEPDB_DATA a83 19 d 1474 9 -1 05e1 260f");
    const std::string bytes = VyrTestDir::read(path);
    EXPECT_NE(bytes.find("#DEPDB_DATA\n" + body + "#END_OF_VIZ\n"), std::string::npos);
}

// A raw section written in three parts and read back in three parts.
TEST(VizTag, RawSectionInParts)
{
    TagFileSwitches sw(0, 0, 0);
    VyrTestDir dir;
    const std::string path = dir / "parts.prt";
    const std::string a = "first part;", b = random_bytes(5000), c = "last";
    VIZ_FILE *f = tagfile_open_output(path);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(viz_write_binary_tag_low(f, u"PARTS", a.data(), int(a.size()), VIZ_PORTION_BEGIN, 0), 0);
    ASSERT_EQ(viz_write_binary_tag_low(f, u"PARTS", b.data(), int(b.size()), VIZ_PORTION_MIDDLE, 0), 0);
    ASSERT_EQ(viz_write_binary_tag_low(f, u"PARTS", c.data(), int(c.size()), VIZ_PORTION_END, 0), 0);
    EXPECT_EQ(static_cast<VIZ_TOC *>(f->toc)->portion, 0);
    EXPECT_EQ(viz_close_output(f), 0);

    f = tagfile_open_input(path);
    ASSERT_NE(f, nullptr);
    std::string got(a.size() + b.size() + c.size(), '\0');
    EXPECT_EQ(viz_read_binary_tagstruct_low(f, u"PARTS", got.data(), int(a.size()), VIZ_PORTION_BEGIN), int(a.size()));
    EXPECT_EQ(viz_read_binary_tagstruct_low(f, u"PARTS", got.data() + a.size(), int(b.size()), VIZ_PORTION_MIDDLE),
              int(b.size()));
    // The end part asks for more than is left: only the section's bytes come.
    EXPECT_EQ(viz_read_binary_tagstruct_low(f, u"PARTS", got.data() + a.size() + b.size(), 100, VIZ_PORTION_END),
              int(c.size()));
    EXPECT_EQ(got, a + b + c);
    EXPECT_EQ(static_cast<VIZ_TOC *>(f->toc)->portion, 0);
    EXPECT_EQ(viz_close_input(f), 0);
}

// Section options and entry flags from tag flags and the switches.
TEST(VizTag, OptionsAndEntryFlags)
{
    struct Case {
        int compress_switch, binary_switch, mode, tag_flags;
        viz_tag_options want;
        uint32_t flags;
    };
    const std::vector<Case> cases = {
        {0, 0, 0, 0, {0, 0, 0, 0, 0, 0}, 1},
        {1, 0, 0, VIZ_TAG_COMPRESS, {0, 0, 0, 1, 0, 0}, 2},
        {0, 0, 0, VIZ_TAG_COMPRESS, {0, 0, 0, 0, 0, 0}, 1},
        {0, 0, 1, 0, {0, 0, 0, 1, 0, 0}, 2},
        {0, 0, 2, 0, {0, 0, 0, 0, 0, 0}, 1},
        {0, 1, 1, VIZ_TAG_NO_COMPRESS, {0, 0, 0, 0, 0, 1}, 9},
        {0, 1, 0, VIZ_TAG_NO_BINARY_PLAIN, {0, 0, 0, 0, 0, 0}, 1},
        {0, 0, 0, VIZ_TAG_BINARY, {0, 0, 0, 0, 0, 1}, 9},
        {1, 1, 0, VIZ_TAG_RAW | VIZ_TAG_BINARY | VIZ_TAG_COMPRESS, {1, 0, 0, 1, 0, 0}, 0x12},
        {0, 0, 0, VIZ_TAG_EXTERNAL | VIZ_TAG_RAW, {1, 0, 1, 0, 0, 0}, 0x31},
        {0, 0, 0, VIZ_TAG_EXTERNAL | VIZ_TAG_GRAPHICS, {0, 1, 1, 0, 0, 0}, 0x41},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const Case &c = cases[i];
        TagFileSwitches sw(c.compress_switch, c.binary_switch, c.mode);
        const viz_tag_options o = viz_tag_options_for(nullptr, c.tag_flags);
        EXPECT_EQ(o.raw, c.want.raw);
        EXPECT_EQ(o.graphics, c.want.graphics);
        EXPECT_EQ(o.external, c.want.external);
        EXPECT_EQ(o.compress, c.want.compress);
        EXPECT_EQ(o.binary, c.want.binary);
        EXPECT_EQ(viz_entry_flags(&o), c.flags);
    }
}

namespace {

bool patch_bytes(const std::string &file, const std::string &from, const std::string &to)
{
    std::string bytes = VyrTestDir::read(file);
    const size_t at = bytes.find(from);
    if (at == std::string::npos || from.size() != to.size())
        return false;
    bytes.replace(at, from.size(), to);
    return VyrTestDir::write(file, bytes);
}

// A model file with a plain raw section, a compressed one, the
// feature-reference data and a section whose name a damaged table changes.
void write_sample(const std::string &path)
{
    TagFileSwitches sw(1, 0, 0);
    VIZ_FILE *f = tagfile_open_output(path);
    ASSERT_NE(f, nullptr);
    const std::string plain = "plain section bytes";
    const std::string packed = tagfile_lzw_friendly(200000);
    ASSERT_EQ(viz_write_binary_tag_low(f, u"PLAIN", plain.data(), int(plain.size()), 0, 0), 0);
    ASSERT_EQ(viz_write_binary_tag_low(f, u"LZWDATA", packed.data(), int(packed.size()), 0, VIZ_TAG_COMPRESS), 0);
    ASSERT_EQ(viz_write_binary_tag_low(f, u"FeatRefData", plain.data(), int(plain.size()), 0, 0), 0);
    ASSERT_EQ(viz_write_binary_tag_low(f, u"AAAAAAAAAAAAA", plain.data(), int(plain.size()), 0, 0), 0);
    ASSERT_EQ(viz_close_output(f), 0);
}

// The sample's "FeatRefData" is raw bytes, not the record an input open
// reads (a raw one fails the open): opened without reading it.
VIZ_FILE *open_sample(const std::string &path)
{
    pfa_file *rec = pfa_from_name(path.c_str());
    VIZ_FILE *f = viz_pfa_open_input_low(rec, 1, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr);
    pfa_free_vyr_file(&rec);
    return f;
}

} // namespace

// Damaged files: each refusal gives its code and reads nothing past the
// file; nothing is written.
TEST(VizTag, DamagedSections)
{
    struct Case {
        const char *what;
        const char16_t *name;
        std::function<bool(const std::string &)> damage;
        int code;
        int read_again = -1; // what a second read on the same handle gives
    };
    const std::vector<Case> cases = {
        {"name line", u"FeatRefData",
         [](const std::string &p) { return patch_bytes(p, "#FeatRefData\nplain", "#FeatRefDatX\nplain"); }, 11,
         19 /* the handle asks once; then it reads on */},
        {"flags 0x19", u"PLAIN", [](const std::string &p) { return tagfile_patch_entry(p, "PLAIN", 5, "19"); }, 99},
        {"past the end", u"PLAIN", [](const std::string &p) { return tagfile_patch_entry(p, "PLAIN", 2, "7ffffff"); },
         100},
        {"outside name", u"../../outside",
         [](const std::string &p) {
             return tagfile_patch_entry(p, "AAAAAAAAAAAAA", 5, "31") &&
                    tagfile_patch_entry(p, "AAAAAAAAAAAAA", 0, "../../outside");
         },
         92},
        {"unasked external", u"PLAIN", [](const std::string &p) { return tagfile_patch_entry(p, "PLAIN", 5, "31"); },
         92},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        VyrTestDir dir;
        const std::string path = dir / "box.prt";
        write_sample(path);
        ASSERT_TRUE(c.damage(path));
        const std::string before = VyrTestDir::read(path);
        VIZ_FILE *f = open_sample(path);
        ASSERT_NE(f, nullptr);
        VIZ_TOC_ENTRY *e = nullptr;
        int compressed = 0;
        EXPECT_EQ(viz_tagstruct_begin_read(f, c.name, &e, &compressed), c.code);
        EXPECT_EQ(f->flags & (VIZ_FL_EXTERNAL_FILE | VIZ_FL_RAW_SECTION), 0u);
        char buffer[64];
        EXPECT_EQ(viz_read_binary_tagstruct_low(f, c.name, buffer, sizeof buffer, 0), c.read_again);
        EXPECT_EQ(viz_close_input(f), 0);
        EXPECT_EQ(VyrTestDir::read(path), before);
        EXPECT_FALSE(VyrTestDir::exists(dir.path() + "/../outside.tag"));
    }
}

// A name line that differs outside the feature-reference data is reported,
// and the section still reads.
TEST(VizTag, OtherNameLineMismatchReads)
{
    VyrTestDir dir;
    const std::string path = dir / "box.prt";
    write_sample(path);
    ASSERT_TRUE(patch_bytes(path, "#PLAIN\n", "#PLAIX\n"));
    VIZ_FILE *f = open_sample(path);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(tagfile_read_raw(f, u"PLAIN"), "plain section bytes");
    EXPECT_EQ(viz_close_input(f), 0);
}

// Checksums: a flipped byte is reported and the data delivered, unless the
// strict switch is on.
TEST(VizTag, ChecksumMismatch)
{
    VyrTestDir dir;
    const std::string path = dir / "box.prt";
    write_sample(path);
    ASSERT_TRUE(patch_bytes(path, "#PLAIN\nplain", "#PLAIN\nplaio"));
    for (const int strict : {0, 1}) {
        const int old = viz_set_strict_tag_sums(strict);
        VIZ_FILE *f = open_sample(path);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(tagfile_read_raw(f, u"PLAIN"), strict ? "<failed>" : "plaio section bytes");
        // Untouched sections read either way.
        EXPECT_EQ(tagfile_read_raw(f, u"LZWDATA"), tagfile_lzw_friendly(200000));
        EXPECT_EQ(viz_close_input(f), 0);
        viz_set_strict_tag_sums(old);
    }
}

// A compressed stream cut short: the decoder fails, nothing crashes, and the
// handle reads the next section.
TEST(VizTag, CutCompressedStream)
{
    VyrTestDir dir;
    const std::string path = dir / "box.prt";
    write_sample(path);
    VIZ_FILE *f = open_sample(path);
    ASSERT_NE(f, nullptr);
    const VIZ_TOC_ENTRY *e = viz_find_toc_entry(f, u"LZWDATA");
    ASSERT_NE(e, nullptr);
    char half[16];
    std::snprintf(half, sizeof half, "%x", unsigned(e->length / 2));
    EXPECT_EQ(viz_close_input(f), 0);
    ASSERT_TRUE(tagfile_patch_entry(path, "LZWDATA", 2, half));
    f = open_sample(path);
    ASSERT_NE(f, nullptr);
    const int old = viz_set_strict_tag_sums(0);
    std::string got(200000, '\0');
    const int n = viz_read_binary_tagstruct_low(f, u"LZWDATA", got.data(), int(got.size()), 0);
    EXPECT_EQ(n, -1);
    EXPECT_EQ(tagfile_read_raw(f, u"PLAIN"), "plain section bytes");
    viz_set_strict_tag_sums(old);
    EXPECT_EQ(viz_close_input(f), 0);
}

// A raw section the location keeps apart: its own file beside the model
// file, holding exactly the bytes, read back, measured and deleted.
TEST(VizTagExternal, SectionFileRoundTrip)
{
    TagFileSwitches sw(0, 0, 0);
    SectionFiles location;
    VyrTestDir dir;
    const std::string path = dir / "box.prt";
    const std::string data = random_bytes(3000);
    VIZ_FILE *f = tagfile_open_output(path);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(viz_write_binary_tag_low(f, u"EXT", data.data(), int(data.size()), 0, 0), 0);
    const VIZ_TOC_ENTRY *e = viz_find_toc_entry(f, u"EXT");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->flags, 0x31u);
    EXPECT_EQ(e->offset, 0u);
    EXPECT_EQ(e->length, data.size());
    EXPECT_EQ(f->flags & (VIZ_FL_EXTERNAL_FILE | VIZ_FL_EXTERNAL_GRAPHICS), 0u);
    EXPECT_EQ(viz_close_output(f), 0);
    EXPECT_EQ(VyrTestDir::read(dir / "box.prt.EXT.tag"), data);
    EXPECT_EQ(VyrTestDir::read(path).find("#EXT\n"), std::string::npos);

    f = tagfile_open_input(path);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(tagfile_read_raw(f, u"EXT"), data);
    EXPECT_EQ(viz_binary_tag_file_length(f, u"EXT"), int64_t(data.size()));
    // A copy under another model's name and section name.
    VIZ_FILE *other = tagfile_open_output(dir / "other.prt");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(viz_copy_tag_file(f, other, u"EXT", u"EXT2"), 0);
    EXPECT_EQ(viz_copy_tag_file(f, other, u"EXT", u"../EXT2"), 92);
    EXPECT_EQ(viz_close_output(other), 0);
    EXPECT_EQ(VyrTestDir::read(dir / "other.prt.EXT2.tag"), data);
    EXPECT_EQ(viz_delete_tag_file(f, u"EXT"), 0);
    EXPECT_FALSE(VyrTestDir::exists(dir / "box.prt.EXT.tag"));
    EXPECT_EQ(viz_binary_tag_file_length(f, u"EXT"), -1);
    EXPECT_EQ(viz_close_input(f), 0);
}

// Names that would lead a section file out of the model file's directory
// are refused before any file is opened, even where a file lies there.
TEST(VizTagExternal, UnsafeNamesOpenNothing)
{
    VyrTestDir dir;
    const std::string path = dir / "box.prt";
    write_sample(path);
    ASSERT_TRUE(tagfile_patch_entry(path, "AAAAAAAAAAAAA", 5, "31"));
    ASSERT_TRUE(tagfile_patch_entry(path, "AAAAAAAAAAAAA", 0, "../../outside"));
    ASSERT_TRUE(tagfile_patch_entry(path, "PLAIN", 5, "31"));
    ASSERT_TRUE(tagfile_patch_entry(path, "PLAIN", 0, ".hidden"));
    SectionFiles location;
    VIZ_FILE *f = open_sample(path);
    ASSERT_NE(f, nullptr);
    const int opens = g_tagfile_opens;
    for (const char16_t *name : {u"../../outside", u".hidden"}) {
        VIZ_TOC_ENTRY *e = nullptr;
        EXPECT_EQ(viz_tagstruct_begin_read(f, name, &e, nullptr), 92);
        EXPECT_EQ(viz_delete_tag_file(f, name), 92);
    }
    EXPECT_EQ(g_tagfile_opens, opens);
    EXPECT_EQ(viz_close_input(f), 0);
    for (const char16_t *bad : {u"a/b", u"a\\b", u"x..y", u"\x01ctl", u".tag", u""})
        EXPECT_EQ(viz_tag_name_is_safe(bad), 0);
    EXPECT_EQ(viz_tag_name_is_safe(u"ND:J01_x.y"), 1);
    // A writer never makes such a file either.
    TagFileSwitches sw(0, 0, 0);
    f = tagfile_open_output(dir / "w.prt");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(viz_write_binary_tag_low(f, u"../x", "abc", 3, 0, 0), 92);
    EXPECT_EQ(viz_close_output(f), 0);
    EXPECT_FALSE(VyrTestDir::exists(dir.path() + "/../x.tag"));
}

// Names above 35 characters are refused; the TOC gains nothing.
TEST(VizTag, LongNameRefused)
{
    TagFileSwitches sw(0, 0, 0);
    VyrTestDir dir;
    VIZ_FILE *f = tagfile_open_output(dir / "n.prt");
    ASSERT_NE(f, nullptr);
    const std::u16string name36(36, u'N');
    EXPECT_EQ(viz_write_binary_tag_low(f, name36.c_str(), "abc", 3, 0, 0), 92);
    EXPECT_EQ(viz_start_write_tagstruct(f, name36.c_str(), 0), 92);
    int count = -1;
    VIZ_TOC_ENTRY *entries = nullptr;
    ASSERT_EQ(viz_get_toc_entries(f, &count, &entries), 0);
    EXPECT_EQ(count, 0);
    const std::u16string name35(35, u'N');
    EXPECT_EQ(viz_write_binary_tag_low(f, name35.c_str(), "abc", 3, 0, 0), 0);
    EXPECT_EQ(viz_close_output(f), 0);
    f = tagfile_open_input(dir / "n.prt");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(tagfile_read_raw(f, name35.c_str()), "abc");
    EXPECT_EQ(viz_close_input(f), 0);
}

// The feature-reference data of a file whose table was found damaged ask
// the corrupt-file handler once per handle; the host hook may overrule it.
TEST(VizTag, CorruptFileHandler)
{
    VyrTestDir dir;
    const std::string path = dir / "box.prt";
    write_sample(path);
    static int asked = 0;
    static int answer = 1;
    auto hook = +[](int stop) {
        ++asked;
        EXPECT_EQ(stop, 1);
        return answer;
    };
    vyr_func_ptr before = nullptr;
    vyr_rebind("corruptfile_main", reinterpret_cast<vyr_func_ptr>(hook), &before);
    for (const int go_on : {0, 1}) {
        answer = go_on ? 0 : 1;
        asked = 0;
        VIZ_FILE *f = open_sample(path);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(viz_read_toc(f), 0);
        static_cast<VIZ_TOC *>(f->toc)->bad = 1;
        char buffer[64];
        EXPECT_EQ(viz_read_binary_tagstruct_low(f, u"FeatRefData", buffer, sizeof buffer, 0), go_on ? 19 : -1);
        // Asked once; a second read goes on.
        EXPECT_EQ(viz_read_binary_tagstruct_low(f, u"FeatRefData", buffer, sizeof buffer, 0), 19);
        EXPECT_EQ(asked, 1);
        // Other sections never ask.
        EXPECT_EQ(tagfile_read_raw(f, u"PLAIN"), "plain section bytes");
        EXPECT_EQ(viz_close_input(f), 0);
    }
    vyr_rebind("corruptfile_main", before, nullptr);
}

// A failed read told apart: a file cut short of the section (1) from one
// merely of another length than its table says (0).
TEST(VizTag, CheckTocError)
{
    VyrTestDir dir;
    const std::string path = dir / "box.prt";
    write_sample(path);
    const int64_t size = int64_t(VyrTestDir::read(path).size());
    VIZ_FILE *f = open_sample(path);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(viz_check_toc_error(f, u"PLAIN", 100, size - 10, size + 5), 1);
    EXPECT_EQ(viz_check_toc_error(f, u"PLAIN", 100, 0, size), 0);
    EXPECT_EQ(viz_close_input(f), 0);
    // Appended bytes: the length differs, the file is not cut.
    ASSERT_TRUE(VyrTestDir::write(path, VyrTestDir::read(path) + "extra"));
    f = open_sample(path);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(viz_check_toc_error(f, u"PLAIN", 100, 0, size), 0);
    EXPECT_EQ(tagfile_read_raw(f, u"PLAIN"), "plain section bytes");
    EXPECT_EQ(viz_close_input(f), 0);
}

// Where sections go when the file has a secondary graphics file: ND
// sections, the dependency data and sections asking for it; else the
// location's answer.
TEST(VizTag, TagControl)
{
    TagFileSwitches sw(0, 0, 0);
    VyrTestDir dir;
    VIZ_FILE *f = tagfile_open_output(dir / "c.prt");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(viz_get_tag_control(f, u"ND:J01_box", 0), 0);
    VIZ_FILE *graphics = viz_alloc_file(nullptr);
    ASSERT_NE(graphics, nullptr);
    f->graphics_file = graphics;
    struct Case {
        const char16_t *name;
        int flags;
        int want;
    };
    for (const Case &c : {Case{u"ND:J01_box", 0, 128}, Case{u"DEPDB_DATA", 0, 128}, Case{u"OTHER", 0x100, 128},
                          Case{u"OTHER", 0, 0}, Case{u"N:", 0, 0}})
        EXPECT_EQ(viz_get_tag_control(f, c.name, c.flags), c.want);
    f->version = 1459; // the graphics file counts only above this version
    EXPECT_EQ(viz_get_tag_control(f, u"ND:J01_box", 0), 0);
    f->version = 1474;
    f->graphics_file = nullptr;
    viz_dispose(&graphics, 1);
    {
        // Without a graphics file the location answers, except when asked
        // about the graphics file of a version that cannot have one.
        SectionFiles location(128);
        EXPECT_EQ(viz_get_tag_control(f, u"ND:J01_box", 0), 64);
        EXPECT_EQ(viz_get_tag_control(f, nullptr, 256), 128);
        f->version = 1459;
        EXPECT_EQ(viz_get_tag_control(f, nullptr, 256), 0);
        EXPECT_EQ(viz_get_tag_control(f, u"X", 256), 64);
        f->version = 1474;
    }
    EXPECT_EQ(viz_close_output(f), 0);
}

// Where the location asks for a secondary graphics file, ND sections and
// sections asking for it go there, and read back through the main file.
TEST(VizTagExternal, GraphicsFileSections)
{
    TagFileSwitches sw(0, 0, 0);
    SectionFiles location(128);
    VyrTestDir dir;
    const std::string path = dir / "box.prt";
    const std::string nd = random_bytes(500), mine = "stays in the model file";
    VIZ_FILE *f = tagfile_open_output(path);
    ASSERT_NE(f, nullptr);
    ASSERT_NE(f->graphics_file, nullptr);
    EXPECT_EQ(viz_write_binary_tag_low(f, u"ND:J01_box", nd.data(), int(nd.size()), 0, 0), 0);
    EXPECT_EQ(viz_write_binary_tag_low(f, u"MINE", mine.data(), int(mine.size()), 0, 0), 0);
    const VIZ_TOC_ENTRY *e = viz_find_toc_entry(f, u"ND:J01_box");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->flags, 0x51u);
    EXPECT_EQ(f->flags & (VIZ_FL_EXTERNAL_FILE | VIZ_FL_EXTERNAL_GRAPHICS), 0u);
    EXPECT_EQ(viz_close_output(f), 0);
    const std::string pgl = VyrTestDir::read(dir / "box.prt.pgl");
    EXPECT_NE(pgl.find("#ND:J01_box\n" + nd), std::string::npos);
    EXPECT_EQ(VyrTestDir::read(path).find("#ND:J01_box\n"), std::string::npos);

    f = tagfile_open_input(path);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(tagfile_read_raw(f, u"ND:J01_box"), nd);
    EXPECT_EQ(tagfile_read_raw(f, u"MINE"), mine);
    EXPECT_EQ(viz_close_input(f), 0);
}

// The graphics file of a model renamed along with it.
TEST(VizTagExternal, RenameGraphicsFile)
{
    VyrTestDir dir;
    ASSERT_TRUE(VyrTestDir::write(dir / "box.prt.pgl", "graphics"));
    pfa_file *model = pfa_from_name((dir / "bolt.prt").c_str());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(viz_rename_graphics_file(model, "box", "bolt"), 0);
    EXPECT_FALSE(VyrTestDir::exists(dir / "box.prt.pgl"));
    EXPECT_EQ(VyrTestDir::read(dir / "bolt.prt.pgl"), "graphics");
    // Nothing to rename any more; missing arguments.
    EXPECT_EQ(viz_rename_graphics_file(model, "box", "bolt"), -1);
    EXPECT_EQ(viz_rename_graphics_file(model, nullptr, "bolt"), 92);
    EXPECT_EQ(viz_rename_graphics_file(nullptr, "box", "bolt"), 92);
    pfa_free_vyr_file(&model);
}
