/*
** The old form of the table of contents: blocks of 128 prefixed lines that
** the structure codec writes and reads, chained like the newer blocks, and
** the offsets of old files moved after their header changed size.
*/
#include "modelfile/viztoc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfaparse.h"
#include "modelfile/vizbuffer.h"
#include "tests/coretools/coretools_trace_testutil.h"
#include "tests/modelfile/viztagfile_testutil.h"
#include "tests/support/vyrtestchild.h"
#include "tests/support/vyrtestdir.h"

namespace {

std::string section_name(int i)
{
    char n[16];
    std::snprintf(n, sizeof n, "S%03d", i);
    return n;
}

std::string section_data(int i) { return "data of section " + std::to_string(i) + "\n"; }

// A part file of an old version holding count raw sections.
void write_old_file(const std::string &path, int version, int count)
{
    std::u16string name = tagfile_wide(path);
    name.resize(VIZ_WNAME_SIZE);
    int model = 0;
    VIZ_FILE *f = viz_open_output_by_name_fmt(name.data(), 1, version, nullptr, &model, nullptr, 1, 1, 1);
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < count; ++i) {
        const std::u16string n = tagfile_wide(section_name(i));
        const std::string d = section_data(i);
        ASSERT_EQ(viz_write_binary_tag_low(f, n.c_str(), d.data(), int(d.size()), 0, VIZ_TAG_NO_COMPRESS), 0);
    }
    ASSERT_EQ(viz_close_output(f), 0);
}

// A handle on the file as the table code sees it.
struct Handle {
    VIZ_FILE *f = nullptr;
    Handle(const std::string &path, const char *mode, int version)
    {
        int code = -1;
        f = viz_new_file(&code);
        EXPECT_NE(f, nullptr);
        EXPECT_EQ(pfa_put_full_name(f->pfa, path.c_str()), 0);
        EXPECT_EQ(pfa_fopen(f->pfa, 0, mode), 0);
        EXPECT_EQ(viz_alloc_buffer(f), 1);
        f->version = version;
        f->viz_type = 1;
        f->body_format = VIZ_BODY_COMPACT;
        viz_set_open_mode(f, mode[1] == '+' ? VIZ_MODE_EDIT : VIZ_MODE_INPUT);
    }
    ~Handle() { EXPECT_EQ(viz_dispose(&f, 1), 0); }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;

    std::vector<std::string> names()
    {
        int count = -1;
        VIZ_TOC_ENTRY *entries = nullptr;
        if (viz_get_toc_entries(f, &count, &entries) != 0)
            return {"<failed>"};
        std::vector<std::string> out;
        for (int i = 0; i < count; ++i)
            out.emplace_back(entries[i].name, entries[i].name + std::char_traits<char16_t>::length(entries[i].name));
        return out;
    }
};

std::vector<std::string> expected_names(int count)
{
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i)
        out.push_back(section_name(i));
    return out;
}

// The line of a block that begins with text after its prefix.
size_t find_line(const std::string &bytes, const std::string &text)
{
    const size_t at = bytes.find(" " + text);
    return at == std::string::npos ? at : bytes.rfind('\n', at) + 1;
}

} // namespace

// 130 sections: the first block's 127 entry lines, its chaining line naming
// a second block at the end of the data, both read back in order; the
// sections are found through the stored offsets.
TEST(VizOldToc, ChainedBlocksReadBackInOrder)
{
    VyrTestDir dir;
    const std::string path = dir / "old.prt";
    write_old_file(path, 1200, 130);
    const std::string bytes = VyrTestDir::read(path);
    // Two blocks, each a table line and its field's line.
    size_t tables = 0;
    for (size_t at = bytes.find("\n@Toc "); at != std::string::npos; at = bytes.find("\n@Toc ", at + 1))
        ++tables;
    EXPECT_EQ(tables, 4u);
    // Every entry line: the codec's level and field, the entry, '#' fill.
    const size_t first = find_line(bytes, "S000 ");
    ASSERT_NE(first, std::string::npos);
    const size_t prefix = bytes.find(' ', first + 2) + 1 - first;
    const std::string line = bytes.substr(first, bytes.find('\n', first) + 1 - first);
    EXPECT_EQ(line.size(), prefix + 81);
    EXPECT_EQ(line.substr(0, 2), "2 ");
    const size_t chain = find_line(bytes, "NEXT_TOC_ENTRY ");
    ASSERT_NE(chain, std::string::npos);
    EXPECT_EQ(chain, first + 127 * line.size());
    EXPECT_NE(bytes.substr(chain + prefix, 80).find(" 0 0 1474 1 -1 0000 0000#"), std::string::npos);
    EXPECT_EQ(bytes.substr(bytes.size() - 12), "#END_OF_VIZ\n");

    VIZ_FILE *f = tagfile_open_input(path);
    ASSERT_NE(f, nullptr);
    int count = -1;
    VIZ_TOC_ENTRY *entries = nullptr;
    ASSERT_EQ(viz_get_toc_entries(f, &count, &entries), 0);
    ASSERT_EQ(count, 130);
    for (int i : {0, 126, 127, 129}) {
        const std::u16string n = tagfile_wide(section_name(i));
        EXPECT_EQ(std::u16string(entries[i].name), n);
        EXPECT_EQ(entries[i].flags, 0x11u);
        EXPECT_EQ(tagfile_read_raw(f, n.c_str()), section_data(i));
    }
    EXPECT_EQ(viz_close_input(f), 0);
    Handle h(path, "rb", 1200);
    EXPECT_EQ(h.names(), expected_names(130));
}

// A chaining line whose offset is 0 leads nowhere: the read fails and says
// so (in a child: the report goes to a captured trace file).
TEST(VizOldToc, ChainLineWithOffsetZeroFailsTheRead) { testExpectChildrenPass("VizOldTocChild", ""); }

TEST(VizOldTocChild, ChainLineWithOffsetZeroFailsTheRead)
{
    VyrTestDir dir;
    const std::string path = dir / "old.prt";
    write_old_file(path, 1200, 128);
    std::string bytes = VyrTestDir::read(path);
    const size_t chain = find_line(bytes, "NEXT_TOC_ENTRY ");
    ASSERT_NE(chain, std::string::npos);
    const size_t offset = bytes.find("NEXT_TOC_ENTRY ", chain) + 15;
    const size_t end = bytes.find(' ', offset);
    const size_t removed = end - offset - 1;
    bytes.replace(offset, end - offset, "0");
    bytes.insert(bytes.find('\n', offset), std::string(removed, '#'));
    ASSERT_TRUE(VyrTestDir::write(path, bytes));

    coretest::TraceCapture::path();
    coretest::TraceCapture capture;
    dbg_enable_reporters(1);
    const int mode = set_run_mode(1);
    {
        Handle h(path, "rb", 1200);
        EXPECT_NE(viz_read_toc(h.f), 0);
        EXPECT_EQ(viz_read_toc_has_entries(h.f), 0);
    }
    set_run_mode(mode);
    dbg_enable_reporters(0);
    EXPECT_NE(capture.take().find("toc line corrupted! Can't get next toc offset in"), std::string::npos);
}

// An old file (absolute offsets) whose header grew: its entries and its
// chaining line move by the same distance, the lines keep their length, and
// the sections are found again.
TEST(VizOldToc, OffsetsFollowAMovedFile)
{
    VyrTestDir dir;
    const std::string from_path = dir / "from.prt", to_path = dir / "to.prt";
    write_old_file(from_path, 958, 129);
    const std::string original = VyrTestDir::read(from_path);
    const std::string extra = "#- a header line that moves everything\n";
    const size_t header_end = original.find('\n') + 1;
    ASSERT_TRUE(VyrTestDir::write(to_path, original.substr(0, header_end) + extra + original.substr(header_end)));
    {
        Handle from(from_path, "rb", 958), to(to_path, "r+b", 958);
        EXPECT_EQ(viz_update_file_offsets(from.f, to.f), 0);
        // Once moved, nothing is left to move.
        EXPECT_EQ(viz_update_file_offsets(to.f, to.f), 0);
        // The input must be open and the output writable.
        EXPECT_EQ(viz_update_file_offsets(to.f, from.f), 100);
    }
    const std::string moved = VyrTestDir::read(to_path);
    EXPECT_EQ(moved.size(), original.size() + extra.size());
    Handle h(to_path, "rb", 958);
    EXPECT_EQ(h.names(), expected_names(129));
    for (int i : {0, 126, 127, 128}) {
        const std::u16string n = tagfile_wide(section_name(i));
        EXPECT_EQ(tagfile_read_raw(h.f, n.c_str()), section_data(i)) << i;
    }
}
