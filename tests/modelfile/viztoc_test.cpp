/*
 * Builds small model files, then checks their table of contents byte by byte and by reading it
 * back. A table is a chain of blocks made of 81-byte lines: a heading, entry lines, and a last
 * line kept for a link to a further block. The fixture's create() lays down header, banner, first
 * block and end line; viz_write_toc_entry then adds entries and viz_write_toc_to_disk puts them
 * into the file. One handle at a time lives in f_, so fetching the bytes or reopening closes it
 * first. Links between blocks count from the banner, whose own offset stands in the header.
 */
#include "modelfile/viztoc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "basictk/rtlcore/xar.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfaparse.h"
#include "modelfile/vizbuffer.h"
#include "modelfile/vizheader.h"
#include "tests/support/vyrtestdir.h"

namespace {

// 32 bytes long, so a banner right behind it starts at 0x20; that is the 00000020 the tests expect
// in place of the zeros.
const std::string kHeader = "#H a b c d e f g h i 00000000 x\n"; // tenth blank before the offset
const std::string kBanner = "#Vyr/test banner\n";
const std::string kEnd = "#END_OF_VIZ\n";

// Makes one table line: the text padded with # or cut to 80 characters, plus the newline, 81
// bytes.
std::string filled(std::string text)
{
    text.resize(80, '#');
    return text + "\n";
}

std::u16string wide(const std::string &s) { return std::u16string(s.begin(), s.end()); }

// The name is cut at 35 units and stays terminated because the struct starts zeroed. In a written
// line the sum 0xa appears as 000a, since sums are padded to four digits.
VIZ_TOC_ENTRY entry(const std::string &name, uint32_t offset, uint32_t length, uint32_t flags = 1)
{
    VIZ_TOC_ENTRY e{};
    for (size_t i = 0; i < name.size() && i < 35; ++i)
        e.name[i] = char16_t(name[i]);
    e.offset = offset;
    e.length = length;
    e.data_length = length;
    e.count = 1;
    e.version = 1474;
    e.flags = flags;
    e.ratio = -1;
    e.sum1 = 0xa;
    e.sum2 = 0xbeef;
    return e;
}

class Toc : public ::testing::Test {
protected:
    VyrTestDir dir_;
    // Built from dir_, which must therefore be declared first.
    std::string path_ = dir_ / "model.prt";
    VIZ_FILE *f_ = nullptr;

    ~Toc() override { close(); }
    VIZ_FILE *open(const char *mode, int version = 1474, int type = 1)
    {
        close();
        int code = -1;
        f_ = viz_new_file(&code);
        EXPECT_NE(f_, nullptr);
        EXPECT_EQ(pfa_put_full_name(f_->pfa, path_.c_str()), 0);
        EXPECT_EQ(pfa_fopen(f_->pfa, 0, mode), 0);
        EXPECT_EQ(viz_alloc_buffer(f_), 1);
        f_->version = version;
        f_->viz_type = type;
        viz_set_open_mode(f_, mode[0] == 'r' && mode[1] != '+' ? VIZ_MODE_INPUT : VIZ_MODE_OUTPUT);
        return f_;
    }
    // Can run twice in a row, for example in bytes() and then in the destructor, so it depends on
    // viz_dispose setting f_ to null.
    void close()
    {
        if (f_) {
            EXPECT_EQ(viz_dispose(&f_, 1), 0);
        }
    }
    // A new file: header, banner, an empty first block, the end line.
    VIZ_FILE *create(int version = 1474, int type = 1, bool graphics = false)
    {
        open("w+b", version, type);
        // Has to be set before the first block is written, because it changes the number of lines.
        f_->is_graphics = graphics;
        viz_write_bytes(f_, kHeader.data(), int(kHeader.size()));
        // This offset ends up in the header, and block links are counted from it, so it must be
        // known before the table is written.
        f_->banner_offset = int64_t(kHeader.size());
        viz_write_bytes(f_, kBanner.data(), int(kBanner.size()));
        EXPECT_EQ(viz_write_initial_toc(f_), 0);
        viz_write_bytes(f_, kEnd.data(), int(kEnd.size()));
        viz_flush(f_);
        return f_;
    }
    // Closes the handle so that the file is complete before it is read. Values a test still needs
    // from f_ must be taken before this call.
    std::string bytes()
    {
        close();
        return VyrTestDir::read(path_);
    }
    // Returns the entry names in table order. A failed read gives one marker name, which keeps it
    // apart from an empty table. Units are cut to char, so names must be ASCII.
    std::vector<std::string> names_read()
    {
        open("rb");
        int count = -1;
        VIZ_TOC_ENTRY *entries = nullptr;
        std::vector<std::string> out;
        if (viz_get_toc_entries(f_, &count, &entries) != 0)
            return {"<failed>"};
        for (int i = 0; i < count; ++i) {
            std::string n;
            for (const char16_t *p = entries[i].name; *p; ++p)
                n += char(*p);
            out.push_back(n);
        }
        return out;
    }
};

TEST_F(Toc, FirstBlockLinesFollowTheModelType)
{
    struct Case {
        int type;
        bool graphics;
        int lines;
    } cases[] = {{1, false, 32}, {2, false, 32}, {51, false, 32}, {49, false, 128}, {3, false, 8}, {1, true, 16}};
    for (const Case &c : cases) {
        create(1474, c.type, c.graphics);
        const std::string b = bytes();
        const size_t start = kHeader.size() + kBanner.size();
        // The heading is not part of the line count. Type 3 has 8 lines, so its file is 49 bytes
        // of header and banner, 81 * 9 = 729 of block and 12 of end line, 790 in total.
        ASSERT_EQ(b.size(), start + 81 * (c.lines + 1) + kEnd.size()) << c.type;
        EXPECT_EQ(b.substr(start, 81), filled("#VIZ_TOC 2 " + std::to_string(c.lines) + " 81 17"));
        EXPECT_EQ(b.substr(start + 81, 81), std::string(80, '#') + "\n");
        // The header names the banner's offset.
        EXPECT_EQ(b.substr(0, kHeader.size()), "#H a b c d e f g h i 00000020 x\n");
    }
}

TEST_F(Toc, EntriesRoundTripInBothLineForms)
{
    // The version picks the line form: 1474 writes the data length (33) as the fourth field, 1300
    // writes the count (1) there. The data length therefore reads back as 0 from the 1300 form.
    for (int version : {1300, 1474}) {
        create(version, 3);
        VIZ_TOC_ENTRY e = entry("P_OBJECT", 0x1a2, 0x33, 2);
        e.ratio = 7;
        e.version = version;
        EXPECT_EQ(viz_write_toc_entry(f_, &e, -1), 0);
        EXPECT_EQ(viz_write_toc_to_disk(f_, 0, 0), 0);
        const std::string b = bytes();
        const std::string line = b.substr(kHeader.size() + kBanner.size() + 81, 81);
        EXPECT_EQ(line, filled(version == 1474 ? "P_OBJECT 1a2 33 33 1474 2 7 000a beef"
                                               : "P_OBJECT 1a2 33 1 1300 2 7 000a beef"));
        open("rb", version, 3);
        const VIZ_TOC_ENTRY *got = viz_find_toc_entry(f_, u"P_OBJECT");
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->offset, 0x1a2u);
        EXPECT_EQ(got->flags, 2u);
        EXPECT_EQ(got->ratio, 7);
        EXPECT_EQ(got->sum1, 0xau);
        EXPECT_EQ(got->sum2, 0xbeefu);
        EXPECT_EQ(got->data_length, version == 1474 ? 0x33u : 0u);
    }
}

// Entry lines written as glibc's printf writes the same fields, edge values
// included.
TEST_F(Toc, EntryLinesMatchPrintf)
{
    create(1474, 3);
    // The sums take at least four digits, not exactly four, so 0x1ffff is written with five. Flags
    // are hexadecimal in format 2 and decimal in format 1: 0x51 appears as 51 or as 81.
    struct Case {
        uint32_t offset, length, flags, sum1, sum2;
        int32_t count, version, ratio;
    } cases[] = {
        {0, 0, 0x11, 0, 0, 0, 0, 0},
        {0xffffffffu, 0x10000000u, 0x51, 0xffff, 0x1ffff, -1, -2147483647 - 1, 2147483647},
        {0xa83, 0x19, 0x9, 0x5e1, 0x260f, 1, 1474, -1},
        {0x7, 0xabcdef, 0x12, 0xa, 0xbeef, 123456789, -5, -1000000},
    };
    for (const Case &c : cases) {
        VIZ_TOC_ENTRY e = entry("DEPDB_DATA", c.offset, c.length, c.flags);
        e.data_length = c.length ^ 0x5a5a;
        e.count = c.count;
        e.version = c.version;
        e.ratio = c.ratio;
        e.sum1 = c.sum1;
        e.sum2 = c.sum2;
        for (int format : {1, 2}) {
            char want[200];
            const int n = format == 2
                              ? std::snprintf(want, sizeof want, "DEPDB_DATA %x %x %x %d %x %d %04x %04x", e.offset,
                                              e.length, e.data_length, e.version, e.flags, e.ratio, e.sum1, e.sum2)
                              : std::snprintf(want, sizeof want, "DEPDB_DATA %x %x %d %d %d %d %04x %04x", e.offset,
                                              e.length, e.count, e.version, int(e.flags), e.ratio, e.sum1, e.sum2);
            static_cast<VIZ_TOC *>(f_->toc)->format = format;
            char line[VIZ_TOC_LINE + VIZ_TOC_PREFIX_SIZE + 8];
            if (n > 80) {
                EXPECT_EQ(viz_format_toc_line(f_, line, -1, &e, 0), -1) << want;
                continue;
            }
            ASSERT_EQ(viz_format_toc_line(f_, line, -1, &e, 0), 81) << want;
            EXPECT_EQ(std::string(line, 81), filled(want));
        }
    }
}

TEST_F(Toc, FullBlockChainsToNewBlockAtTheEnd)
{
    // The third argument of viz_write_toc_to_disk sizes the new block: true gives 2 lines, one for
    // the entry left over and one for a later link; false gives 128.
    for (bool grow : {false, true}) {
        create(1474, 3); // an 8-line block holds 7 entries
        std::vector<std::string> want;
        // S0 to S6 fill the first block, whose eighth line must carry the link, so S7 goes to the
        // second.
        for (int i = 0; i < 8; ++i) {
            want.push_back("S" + std::to_string(i));
            VIZ_TOC_ENTRY e = entry(want.back(), 0x100 * i, 0x10);
            ASSERT_EQ(viz_write_toc_entry(f_, &e, -1), 0);
        }
        ASSERT_EQ(viz_write_toc_to_disk(f_, 1, grow), 0);
        const int64_t banner = f_->banner_offset;
        const std::string b = bytes();
        const size_t block0 = kHeader.size() + kBanner.size();
        // 49 + 729 = 778, where the end line stood and the new block starts. Counted from the
        // banner at 32 this is 746, so the link says 2ea; its length is f3 for 3 lines of 81
        // bytes, or 28d1 for 129.
        const size_t old_end = block0 + 81 * 9;
        const int lines = grow ? 2 : 128;
        // The new block replaces the end line, and a new end line follows it.
        ASSERT_EQ(b.size(), old_end + 81 * (lines + 1) + kEnd.size());
        EXPECT_EQ(b.find(kEnd), b.size() - kEnd.size());
        char chain[100];
        std::snprintf(chain, sizeof chain, "NEXT_TOC_ENTRY %x %x 0 1474 1 -1 0000 0000", unsigned(old_end - banner),
                      81u * lines + 81u);
        EXPECT_EQ(b.substr(block0 + 81 * 8, 81), filled(chain));
        EXPECT_EQ(b.substr(old_end, 81), filled("#VIZ_TOC 2 " + std::to_string(lines) + " 81 17"));
        EXPECT_EQ(names_read(), want);
    }
}

TEST_F(Toc, KeptSectionsTakeTheBlockWhereTheHandleStands)
{
    open("w+b", 1474, 3);
    // With this flag set beforehand, the initial call sets up a table with no blocks; the block
    // goes out at the final write, sized to the entries.
    f_->flags |= VIZ_FL_TAG_EXTERNAL;
    ASSERT_EQ(viz_write_initial_toc(f_), 0);
    EXPECT_EQ(f_->toc ? static_cast<VIZ_TOC *>(f_->toc)->block_count : -1, 0);
    const std::string lead = "#lead\n";
    viz_write_bytes(f_, lead.data(), int(lead.size()));
    for (const VIZ_TOC_ENTRY &e : {entry("A", 1, 2), entry("B", 3, 4)})
        ASSERT_EQ(viz_write_toc_entry(f_, &e, -1), 0);
    ASSERT_EQ(viz_write_toc_to_disk(f_, 1, 1), 0);
    // No chaining line and no end line: just the block, after what was written.
    EXPECT_EQ(bytes(), lead + filled("#VIZ_TOC 2 3 81 17") + filled("A 1 2 2 1474 1 -1 000a beef") +
                           filled("B 3 4 4 1474 1 -1 000a beef") + filled(""));
}

TEST_F(Toc, DamagedOrForeignBlocksAreNoTable)
{
    const std::string body = kHeader + kBanner;
    struct Case {
        const char *what;
        std::string block;
        int locate, read;
    };
    const std::string empty = filled("");
    const std::string good_line = filled("A 0 1 0 1474 1 -1 0000 0000");
    // Takes an offset from the start of the file and subtracts the header, since links count from
    // the banner: 49 - 32 is 17, written as 11.
    auto chain_to = [&](size_t offset) {
        char t[100];
        std::snprintf(t, sizeof t, "NEXT_TOC_ENTRY %zx a2 0 1474 1 -1 0000 0000", offset - kHeader.size());
        return filled(t);
    };
    // viz_locate_toc reports a bad heading, but accepts a block that claims more lines than the
    // file has or that links to itself; those show up in viz_read_toc, as 4 and 11.
    const Case cases[] = {
        {"fourth number 16", filled("#VIZ_TOC 2 2 81 16") + empty + empty, 4, 4},
        {"format 3", filled("#VIZ_TOC 3 2 81 17") + empty + empty, 4, 4},
        {"runs past the end", filled("#VIZ_TOC 2 8 81 17") + good_line + empty, 0, 4},
        {"chain to itself", filled("#VIZ_TOC 2 2 81 17") + good_line + chain_to(body.size()), 0, 11},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(VyrTestDir::write(path_, body + c.block));
        open("rb");
        EXPECT_EQ(viz_locate_toc(f_), c.locate) << c.what;
        close();
        open("rb");
        EXPECT_EQ(viz_read_toc(f_), c.read) << c.what;
        // Entry A has a well-formed line in two of the cases, yet it must not be found: a failed
        // read keeps no partial table.
        EXPECT_FALSE(viz_read_toc_has_entries(f_)) << c.what;
        EXPECT_EQ(viz_find_toc_entry(f_, u"A"), nullptr) << c.what;
    }
}

TEST_F(Toc, OverLongEntryIsRefusedAndNeighboursKept)
{
    create(1474, 3);
    // 35 name characters, three 8-digit numbers, two 11-character negatives, the flag and the sums
    // come to 98 with their blanks, past the 80 a line holds.
    VIZ_TOC_ENTRY a = entry("A", 1, 2), big = entry(std::string(35, 'N'), 0xffffffff, 0xffffffff), c = entry("C", 3, 4);
    big.data_length = 0xffffffff;
    big.version = -2000000000;
    big.ratio = -2000000000;
    EXPECT_EQ(viz_write_toc_entry(f_, &a, -1), 0);
    EXPECT_EQ(viz_write_toc_entry(f_, &big, -1), 92);
    EXPECT_EQ(viz_write_toc_entry(f_, &c, -1), 0);
    VIZ_TOC_ENTRY bad = entry("B", 1, 1, 0x19);
    EXPECT_EQ(viz_write_toc_entry(f_, &bad, -1), 92);
    // -1 appends; index 5 lies past the two entries held and is refused.
    EXPECT_EQ(viz_write_toc_entry(f_, &c, 5), 92);
    EXPECT_EQ(viz_write_toc_to_disk(f_, 0, 0), 0);
    EXPECT_EQ(names_read(), (std::vector<std::string>{"A", "C"}));
}

TEST_F(Toc, FindsAndListsByExactName)
{
    create(1474, 1);
    const std::string longest(35, 'L');
    // Empty has length 0: viz_find_toc_entry passes over it, but viz_has_tagstruct and the name
    // list still report it. The list leaves out EMPTY_SPACE_FOR_REUSE and FeatRefData, so five
    // entries give three names.
    for (const VIZ_TOC_ENTRY &e : {entry("Part", 1, 1), entry("Empty", 2, 0), entry("EMPTY_SPACE_FOR_REUSE", 3, 3),
                                   entry("FeatRefData", 4, 4), entry(longest, 5, 5)})
        ASSERT_EQ(viz_write_toc_entry(f_, &e, -1), 0);
    ASSERT_EQ(viz_write_toc_to_disk(f_, 0, 0), 0);
    close();
    open("rb");
    EXPECT_NE(viz_find_toc_entry(f_, u"Part"), nullptr);
    EXPECT_EQ(viz_find_toc_entry(f_, u"part"), nullptr);
    EXPECT_EQ(viz_find_toc_entry(f_, u"Empty"), nullptr);
    EXPECT_TRUE(viz_has_tagstruct(f_, u"Empty"));
    int count = 0;
    char16_t(*names)[VIZ_TOC_NAME_SIZE] = nullptr;
    ASSERT_EQ(viz_list_tag_names(f_, &count, &names), 0);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(std::u16string(names[0]), u"Part");
    EXPECT_EQ(std::u16string(names[1]), u"Empty");
    EXPECT_EQ(std::u16string(names[2]), wide(longest));
    xar_free(&names);
    EXPECT_EQ(viz_list_tag_names(f_, nullptr, &names), 92);
}

TEST_F(Toc, OverLongNameInFileIsDropped)
{
    const std::string block = filled("#VIZ_TOC 2 3 81 17") + filled(std::string(36, 'X') + " 0 1 0 1474 1 -1 0 0") +
                              filled("B 0 1 0 1474 1 -1 0 0") + filled("");
    ASSERT_TRUE(VyrTestDir::write(path_, kHeader + kBanner + block));
    EXPECT_EQ(names_read(), (std::vector<std::string>{"B"}));
}

TEST_F(Toc, HeaderOffsetGoesAfterTheTenthBlank)
{
    ASSERT_TRUE(VyrTestDir::write(path_, kHeader + kBanner));
    open("r+b");
    EXPECT_EQ(viz_hdr_update_toc_offset(f_, 1), 0);
    EXPECT_EQ(f_->banner_offset, int64_t(kHeader.size()));
    EXPECT_EQ(bytes(), "#H a b c d e f g h i 00000020 x\n" + kBanner);

    // Here the digits follow the ninth blank and there is no tenth; the call fails with 100 and
    // the file stays as it was.
    const std::string short_header = "#H a b c d e f g h 00000000\n";
    ASSERT_TRUE(VyrTestDir::write(path_, short_header + kBanner));
    open("r+b");
    EXPECT_EQ(viz_hdr_update_toc_offset(f_, 1), 100);
    EXPECT_EQ(bytes(), short_header + kBanner);
}

// A one-line header keeps its offset after the seventh blank, ahead of the
// "@" tail; a form-2 first line after the tenth. Only those digits change.
TEST_F(Toc, HeaderOffsetPatchedInBothHeaderForms)
{
    for (int form : {1, 2}) {
        SCOPED_TRACE(form);
        int length = 0;
        char *text = make_file_header_lines("#VIZ", form, "PART", 1474, 880, 800, 1, 1, 0, nullptr, nullptr, &length);
        ASSERT_NE(text, nullptr);
        const std::string header = std::string(text) + "\n";
        viz_free_header_text(text);
        ASSERT_TRUE(VyrTestDir::write(path_, header + kBanner));
        open("r+b");
        ASSERT_EQ(viz_hdr_update_toc_offset(f_, 1), 0);
        std::string want = header;
        char digits[9];
        std::snprintf(digits, sizeof digits, "%08x", unsigned(header.size()));
        want.replace(want.find("00000000"), 8, digits);
        const std::string after = bytes();
        EXPECT_EQ(after, want + kBanner);
        viz_header_fields fields;
        // The result matches the place of the offset among the fields: eighth after seven blanks,
        // eleventh after ten.
        EXPECT_EQ(parse_header_fields(after.c_str(), &fields, nullptr, nullptr), form == 1 ? 8 : 11);
        EXPECT_EQ(fields.offset, int64_t(header.size()));
        EXPECT_EQ(fields.ltc, 880);
        EXPECT_EQ(fields.body, 1);
    }
}

TEST_F(Toc, BannerIsFoundAndRechecked)
{
    ASSERT_TRUE(VyrTestDir::write(path_, kHeader + "#other\n" + kBanner));
    open("rb");
    char line[300];
    ASSERT_EQ(go_to_viz_banner_line(f_, line), 0);
    EXPECT_EQ(std::string(line), kBanner);
    EXPECT_EQ(f_->banner_offset, int64_t(kHeader.size() + 7));
    f_->banner_offset = 3; // a stale offset is searched again
    // The flag marks the offset as checked; it is cleared so that the wrong value 3 is tested
    // again.
    f_->flags &= ~uint32_t(VIZ_FL_BANNER_CHECKED);
    EXPECT_EQ(go_to_viz_banner(f_), 0);
    EXPECT_EQ(f_->banner_offset, int64_t(kHeader.size() + 7));
    ASSERT_TRUE(VyrTestDir::write(path_, kHeader));
    open("rb");
    EXPECT_EQ(go_to_viz_banner(f_), 100);
}

// Names are written in UTF-8; a lone surrogate keeps its three-byte form so
// that the name reads back unit for unit.
TEST(TocNameUtf8, EncodesPairsAndKeepsLoneSurrogates)
{
    // room includes the terminator: the four-byte character needs 5 and is refused with 4. A lone
    // 0xD800 becomes ED A0 80, the plain three-byte pattern, which strict UTF-8 does not allow.
    struct Case {
        std::u16string name;
        size_t room;
        int ok;
        std::string bytes;
    };
    const Case cases[] = {
        {u"ab", 3, 1, "ab"},
        {u"\u00e9\u20ac", 6, 1, "\xC3\xA9\xE2\x82\xAC"},
        {u"\U0001F600", 5, 1, "\xF0\x9F\x98\x80"},
        {std::u16string{char16_t(0xD800), u'x'}, 5, 1, "\xED\xA0\x80x"},
        {std::u16string{u'x', char16_t(0xDC01)}, 5, 1, "x\xED\xB0\x81"},
        {std::u16string{char16_t(0xDBFF)}, 4, 1, "\xED\xAF\xBF"},
        {u"\U0001F600", 4, 0, ""}, // no room for the terminator
    };
    for (const Case &c : cases) {
        char out[16] = {};
        ASSERT_EQ(viz_name_to_utf8(c.name.c_str(), out, c.room), c.ok) << c.bytes;
        if (c.ok) {
            EXPECT_EQ(std::string(out), c.bytes);
        }
    }
}

} // namespace
