#include "modelfile/viztag.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "coretools/vyrbind.h"
#include "fileaccess/vyrcompress.h"
#include "modelfile/vizbuffer.h"
#include "modelfile/vizopen.h"
#include "modelfile/vizoutput.h"
#include "modelfile/vizswitch.h"
#include "modelfile/viztoc.h"
#include "tests/support/vyrtestdir.h"

namespace {

std::u16string wide(const std::string &s) { return std::u16string(s.begin(), s.end()); }

// Process switches the section options read, put back afterwards.
class Switches {
public:
    Switches(int compress, int binary, int mode)
        : compress_(viz_set_compress_tags(compress)), binary_(viz_set_binary_tags(binary)),
          mode_(vyr_set_compress_mode(mode))
    {
    }
    ~Switches()
    {
        viz_set_compress_tags(compress_);
        viz_set_binary_tags(binary_);
        vyr_set_compress_mode(mode_);
    }
    Switches(const Switches &) = delete;
    Switches &operator=(const Switches &) = delete;

private:
    int compress_, binary_, mode_;
};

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

VIZ_FILE *open_output(const std::string &path)
{
    std::u16string name = wide(path);
    name.resize(VIZ_WNAME_SIZE);
    int model = 0;
    return viz_open_output_by_name_fmt(name.data(), 1, 1474, nullptr, &model, nullptr, 1, 1, 1);
}

VIZ_FILE *open_input(const std::string &path)
{
    return viz_open_input_by_name(wide(path).c_str(), 1, nullptr, nullptr, nullptr, nullptr);
}

std::string read_raw(VIZ_FILE *f, const char16_t *name)
{
    const int64_t n = viz_binary_tag_length(f, name);
    if (n < 0)
        return "<not raw>";
    std::string out(size_t(n), '\0');
    const int got = viz_read_binary_tagstruct_low(f, name, out.data(), int(n), 0);
    if (got < 0)
        return "<failed>";
    out.resize(size_t(got));
    return out;
}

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

std::string lzw_friendly(size_t n)
{
    std::string s;
    while (s.size() < n)
        s += "section body text that repeats itself " + std::to_string(s.size() % 7) + "\n";
    s.resize(n);
    return s;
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
    Switches sw(1, 0, 0);
    struct Case {
        const char16_t *name;
        std::string data;
        int tag_flags;
        uint32_t flags;
        bool ratio_is_data_by_length;
        int ratio;
    };
    const std::vector<Case> cases = {
        {u"LZWDATA", lzw_friendly(300000), VIZ_TAG_COMPRESS, 0x12, true, 0},
        {u"NOISE", random_bytes(70000), VIZ_TAG_COMPRESS, 0x11, false, -1},
        {u"EMPTY", std::string(), VIZ_TAG_COMPRESS, 0x12, false, 2},
        {u"PLAIN", std::string("plain\0bytes\n", 12), 0, 0x11, false, -1},
    };
    VyrTestDir dir;
    const std::string path = dir / "box.prt";
    VIZ_FILE *f = open_output(path);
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

    f = open_input(path);
    ASSERT_NE(f, nullptr);
    for (const Case &c : cases) {
        EXPECT_EQ(viz_binary_tag_length(f, c.name), int64_t(c.data.size()));
        EXPECT_EQ(read_raw(f, c.name), c.data);
    }
    EXPECT_EQ(viz_binary_tag_length(f, u"MISSING"), -1);
    EXPECT_EQ(viz_close_input(f), 0);
}

// A compact binary body written as "DEPDB_DATA" with tag flags 0: name line
// at the end marker, body, new end marker; the entry as the format has it.
TEST(VizTag, CompactBinaryEntryLine)
{
    Switches sw(1, 1, 0);
    ExampleHeader header;
    VyrTestDir dir;
    const std::string path = dir / "dep.prt";
    VIZ_FILE *f = open_output(path);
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
    Switches sw(0, 0, 0);
    VyrTestDir dir;
    const std::string path = dir / "parts.prt";
    const std::string a = "first part;", b = random_bytes(5000), c = "last";
    VIZ_FILE *f = open_output(path);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(viz_write_binary_tag_low(f, u"PARTS", a.data(), int(a.size()), VIZ_PORTION_BEGIN, 0), 0);
    ASSERT_EQ(viz_write_binary_tag_low(f, u"PARTS", b.data(), int(b.size()), VIZ_PORTION_MIDDLE, 0), 0);
    ASSERT_EQ(viz_write_binary_tag_low(f, u"PARTS", c.data(), int(c.size()), VIZ_PORTION_END, 0), 0);
    EXPECT_EQ(static_cast<VIZ_TOC *>(f->toc)->portion, 0);
    EXPECT_EQ(viz_close_output(f), 0);

    f = open_input(path);
    ASSERT_NE(f, nullptr);
    std::string got(a.size() + b.size() + c.size(), '\0');
    EXPECT_EQ(viz_read_binary_tagstruct_low(f, u"PARTS", got.data(), int(a.size()), VIZ_PORTION_BEGIN),
              int(a.size()));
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
        Switches sw(c.compress_switch, c.binary_switch, c.mode);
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

// The entry line of name with field index (0 the name, 1 the offset, ...)
// replaced, the line's '#' fill kept at 80 characters.
bool patch_entry(const std::string &file, const std::string &name, size_t index, const std::string &value)
{
    std::string bytes = VyrTestDir::read(file);
    const size_t at = bytes.find("\n" + name + " ");
    if (at == std::string::npos)
        return false;
    const size_t begin = at + 1;
    const size_t fill = bytes.find('#', begin);
    std::vector<std::string> fields;
    for (size_t p = begin; p < fill;) {
        const size_t q = std::min(bytes.find(' ', p), fill);
        fields.push_back(bytes.substr(p, q - p));
        p = q + 1;
    }
    if (index >= fields.size())
        return false;
    fields[index] = value;
    std::string line;
    for (const std::string &f : fields)
        line += (line.empty() ? "" : " ") + f;
    if (line.size() > 80)
        return false;
    line.resize(80, '#');
    bytes.replace(begin, 80, line);
    return VyrTestDir::write(file, bytes);
}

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
    Switches sw(1, 0, 0);
    VIZ_FILE *f = open_output(path);
    ASSERT_NE(f, nullptr);
    const std::string plain = "plain section bytes";
    const std::string packed = lzw_friendly(200000);
    ASSERT_EQ(viz_write_binary_tag_low(f, u"PLAIN", plain.data(), int(plain.size()), 0, 0), 0);
    ASSERT_EQ(viz_write_binary_tag_low(f, u"LZWDATA", packed.data(), int(packed.size()), 0, VIZ_TAG_COMPRESS), 0);
    ASSERT_EQ(viz_write_binary_tag_low(f, u"FeatRefData", plain.data(), int(plain.size()), 0, 0), 0);
    ASSERT_EQ(viz_write_binary_tag_low(f, u"AAAAAAAAAAAAA", plain.data(), int(plain.size()), 0, 0), 0);
    ASSERT_EQ(viz_close_output(f), 0);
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
        {"flags 0x19", u"PLAIN", [](const std::string &p) { return patch_entry(p, "PLAIN", 5, "19"); }, 99},
        {"past the end", u"PLAIN", [](const std::string &p) { return patch_entry(p, "PLAIN", 2, "7ffffff"); }, 100},
        {"outside name", u"../../outside",
         [](const std::string &p) {
             return patch_entry(p, "AAAAAAAAAAAAA", 5, "31") && patch_entry(p, "AAAAAAAAAAAAA", 0, "../../outside");
         },
         92},
        {"unasked external", u"PLAIN", [](const std::string &p) { return patch_entry(p, "PLAIN", 5, "31"); }, 92},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        VyrTestDir dir;
        const std::string path = dir / "box.prt";
        write_sample(path);
        ASSERT_TRUE(c.damage(path));
        const std::string before = VyrTestDir::read(path);
        VIZ_FILE *f = open_input(path);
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
    VIZ_FILE *f = open_input(path);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_raw(f, u"PLAIN"), "plain section bytes");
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
        VIZ_FILE *f = open_input(path);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(read_raw(f, u"PLAIN"), strict ? "<failed>" : "plaio section bytes");
        // Untouched sections read either way.
        EXPECT_EQ(read_raw(f, u"LZWDATA"), lzw_friendly(200000));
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
    VIZ_FILE *f = open_input(path);
    ASSERT_NE(f, nullptr);
    const VIZ_TOC_ENTRY *e = viz_find_toc_entry(f, u"LZWDATA");
    ASSERT_NE(e, nullptr);
    char half[16];
    std::snprintf(half, sizeof half, "%x", unsigned(e->length / 2));
    EXPECT_EQ(viz_close_input(f), 0);
    ASSERT_TRUE(patch_entry(path, "LZWDATA", 2, half));
    f = open_input(path);
    ASSERT_NE(f, nullptr);
    const int old = viz_set_strict_tag_sums(0);
    std::string got(200000, '\0');
    const int n = viz_read_binary_tagstruct_low(f, u"LZWDATA", got.data(), int(got.size()), 0);
    EXPECT_EQ(n, -1);
    EXPECT_EQ(read_raw(f, u"PLAIN"), "plain section bytes");
    viz_set_strict_tag_sums(old);
    EXPECT_EQ(viz_close_input(f), 0);
}
