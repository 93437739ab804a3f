/*
 * Checks the writer that turns binary files into a resource script with one RCDATA block per
 * input. Inputs supplies the list of paths, ct_rcdata_write produces the script, and the result is
 * compared either as exact text or through parse, which turns the blocks back into names and
 * bytes. Other cases cover inputs that are left out, an output that cannot be opened, and the two
 * callbacks that replace an input file or its block name. Messages go to the trace capture, and
 * since take empties it, it is called before a step whose output matters.
 */
#include "coretools/vyrrcdata.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrstrcopy.h"
#include "fileaccess/pfafile.h"
#include "tests/coretools/coretools_trace_testutil.h"
#include "tests/support/vyrtestdir.h"

namespace {

/* An xar of getmem path copies, freed with the object. */
class Inputs {
public:
    explicit Inputs(const std::vector<std::string> &paths)
    {
        for (const std::string &p : paths) {
            char *copy = vyr_strdup(p.c_str());
            // The list starts out null, so the append needs its address to store the array it
            // allocates.
            xar_alloc_or_append(&list, 1, sizeof copy, 4, &copy);
        }
    }
    ~Inputs()
    {
        // The strings go first, because their pointers are read from the array that is freed next.
        for (int i = 0; i < xar_count(&list); i++)
            rlsmem(list[i]);
        xar_free(&list);
    }
    char **list = nullptr;
};

/* The blocks of a script read back: name and the bytes of its words. */
struct Block {
    std::string name;
    std::string bytes;
    bool operator==(const Block &o) const { return name == o.name && bytes == o.bytes; }
};

std::vector<Block> parse(const std::string &script)
{
    std::vector<Block> blocks;
    size_t at = 0;
    while (at < script.size()) {
        size_t header = script.find("  RCDATA\r\n{\r\n", at);
        if (header == std::string::npos)
            break;
        Block b{script.substr(at, header - at), ""};
        at = header + 13;
        while (script.compare(at, 6, "    0x") == 0) {
            unsigned word = std::stoul(script.substr(at + 6, 4), nullptr, 16);
            EXPECT_EQ(script.substr(at + 10, 3), ",\r\n");
            // The low byte comes first in the file: 0x4241 gives 'A' (0x41), then 'B' (0x42).
            b.bytes += (char)(word & 0xFF);
            b.bytes += (char)(word >> 8);
            at += 13;
        }
        EXPECT_EQ(script.substr(at, 6), "}  \r\n ");
        at += 6;
        blocks.push_back(b);
    }
    // Anything left after the last block, or a block without a proper header, shows up here as a
    // length difference.
    EXPECT_EQ(at, script.size());
    return blocks;
}

class RcData : public ::testing::Test {
protected:
    void SetUp() override { coretest::TraceCapture::path(); }
    std::string file(const std::string &name, const std::string &content)
    {
        std::string p = dir / name;
        VyrTestDir::write(p, content);
        return p;
    }
    VyrTestDir dir;
    coretest::TraceCapture capture;
};

TEST_F(RcData, WordsAreLittleEndianPairsWithCrLfLines)
{
    Inputs in({file("abc.dat", "ABC"), file("empty.dat", "")});
    std::string out = dir / "res.rc";
    EXPECT_EQ(ct_rcdata_write(in.list, out.c_str(), nullptr, nullptr), 0);
    // "ABC" has three bytes, so its last word is filled up with a zero byte: 0x0043. An empty file
    // still gets a block, with no word lines.
    EXPECT_EQ("abc  RCDATA\r\n{\r\n    0x4241,\r\n    0x0043,\r\n}  \r\n "
              "empty  RCDATA\r\n{\r\n}  \r\n ",
              VyrTestDir::read(out));
    EXPECT_NE(capture.take().find("WARNING - file abc size is odd.\n"), std::string::npos);
}

TEST_F(RcData, BinaryDataReadsBackExactly)
{
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(5);
    std::vector<std::string> paths;
    std::vector<Block> want;
    for (int i = 0; i < 6; i++) {
        std::string bytes;
        // The first input is one byte below the 1000000 that the next test shows to be too big.
        // Its odd length also exercises the padding.
        int n = i == 0 ? 999999 : (int)(rng() % 5000);
        for (int k = 0; k < n; k++)
            bytes += (char)(rng() & 0xFF);
        if (i == 1)
            bytes = std::string("\xFF\xFE\r\n\x1A\r\0\n", 8) + bytes; /* marks and line ends stay bytes */
        std::string name = "data" + std::to_string(i);
        paths.push_back(file(name + ".bin", bytes));
        // The script holds whole words, so an odd input reads back one zero byte longer than it
        // was.
        if (bytes.size() % 2)
            bytes += '\0';
        want.push_back({name, bytes});
    }
    Inputs in(paths);
    std::string out = dir / "all.rc";
    EXPECT_EQ(ct_rcdata_write(in.list, out.c_str(), nullptr, nullptr), 0);
    std::vector<Block> got = parse(VyrTestDir::read(out));
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++)
        EXPECT_TRUE(got[i] == want[i]) << got[i].name;
}

TEST_F(RcData, TooBigAndUnreadableInputsAreLeftOut)
{
    std::string big = file("big.bin", std::string(1000000, 'x'));
    std::string small = file("small.bin", "hi");
    std::string missing = dir / "missing.bin";
    Inputs in({big, missing, small});
    std::string out = dir / "some.rc";
    // Left-out inputs do not change the result: it is 0 although two of the three files are
    // missing from the script.
    EXPECT_EQ(ct_rcdata_write(in.list, out.c_str(), nullptr, nullptr), 0);
    EXPECT_EQ("small  RCDATA\r\n{\r\n    0x6968,\r\n}  \r\n ", VyrTestDir::read(out));
    std::string said = capture.take();
    EXPECT_NE(said.find("Attention - File big is too big. The file will not be added! \n"), std::string::npos);
    EXPECT_NE(said.find("Cannot open file " + missing + "\n"), std::string::npos) << said;

    /* An output that cannot be opened: messages only. */
    std::string nowhere = dir / "no/such/dir/x.rc";
    ct_rcdata_write(in.list, nowhere.c_str(), nullptr, nullptr);
    EXPECT_NE(capture.take().find("Cannot open file " + nowhere + "\n"), std::string::npos);
    FILE *f = fopen(nowhere.c_str(), "rb");
    EXPECT_EQ(f, nullptr);
}

// The mapper receives just the input path, so the directory for its copy reaches it through this
// variable.
std::string mapperDir;
// Null tells the writer to leave the input out; otherwise the returned path is read in place of
// the input.
char *mapToCopy(const char *input)
{
    std::string in = input;
    if (in.find("skip") != std::string::npos)
        return nullptr;
    /* A converted copy the writer deletes after use. */
    std::string copy = mapperDir + "/converted.tmp";
    // The added "ZZ" becomes the word 0x5A5A in the script, which proves that the copy was read
    // and not the input.
    VyrTestDir::write(copy, "ZZ" + VyrTestDir::read(in));
    return vyr_strdup(copy.c_str());
}
void nameUpper(const char *input, char *name)
{
    std::string in = input;
    // For "plain" the name buffer is left as it came, and the block then carries the file's base
    // name.
    if (in.find("plain") == std::string::npos)
        snprintf(name, CT_RCDATA_NAME, "RES_%zu", in.size() % 100);
}

TEST_F(RcData, MapperAndNamer)
{
    mapperDir = dir / "";
    std::string a = file("a.dat", "12"), skip = file("skip.dat", "34"), plain = file("plain.dat", "56");
    Inputs in({a, skip, plain});
    std::string out = dir / "mapped.rc";
    capture.take();
    EXPECT_EQ(ct_rcdata_write(in.list, out.c_str(), mapToCopy, nameUpper), 0);
    std::string name = "RES_" + std::to_string(a.size() % 100);
    EXPECT_EQ(name + "  RCDATA\r\n{\r\n    0x5A5A,\r\n    0x3231,\r\n}  \r\n "
                     "plain  RCDATA\r\n{\r\n    0x5A5A,\r\n    0x3635,\r\n}  \r\n ",
              VyrTestDir::read(out));
    EXPECT_EQ(capture.take(), ""); /* a skipped input says nothing */
    // The copy must be gone after the call, while the input it was made from keeps its content.
    EXPECT_EQ(fopen((mapperDir + "/converted.tmp").c_str(), "rb"), nullptr);
    EXPECT_EQ(VyrTestDir::read(a), "12"); /* the inputs themselves stay */
}

TEST_F(RcData, OpenHelpersAndBaseNames)
{
    std::string p = file("some.name.txt", "x");
    char name[CT_RCDATA_NAME] = "untouched";
    EXPECT_EQ(ct_file_base_name(p.c_str(), nullptr), 1);
    EXPECT_EQ(ct_file_base_name(p.c_str(), name), 1);
    EXPECT_STRNE(name, "untouched");
    // The file name has two dots. The check just asks for some part of the path and does not fix
    // where the name is cut.
    EXPECT_EQ(std::string(p).find(name) != std::string::npos, true) << name;

    pfa_file *f = ct_open_file(p.c_str(), "rb");
    EXPECT_NE(f, nullptr);
    pfa_dispose(&f);
    std::string missing = dir / "nothing.here";
    EXPECT_EQ(ct_open_file(missing.c_str(), "rb"), nullptr);
    EXPECT_NE(capture.take().find("Cannot open file " + missing + "\n"), std::string::npos);
    {
        ctOpenFile open(p.c_str(), "rb");
        EXPECT_TRUE((bool)open);
    }
    {
        ctOpenFile none(missing.c_str(), "rb");
        EXPECT_FALSE((bool)none);
    }
    EXPECT_NE(capture.take().find("Cannot open file " + missing + "\n"), std::string::npos);
}

} // namespace
