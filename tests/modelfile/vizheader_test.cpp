/*
 * Tests the model file header in both directions, along with the type and subtype tables it draws
 * on. The writer takes metadata from rebound hooks that serve g_hooks.out, and the reader hands
 * its result to a hook that fills g_hooks.loaded, so a test can compare what went in with what
 * came back. A generator script supplies reference files for byte comparison and for malformed
 * headers. The later tests replace answers of the file-system location to check subtypes, retyping
 * and icons. Hooks, switches and location methods are process-wide, so tests reset or restore what
 * they change.
 */
#include "modelfile/vizheader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "basictk/rtlcore/memmgr.h"
#include "coretools/vyrbind.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfaparse.h"
#include "fileaccess/pfastreamio.h"
#include "fileaccess/pfasubclass.h"
#include "modelfile/vizbuffer.h"
#include "modelfile/vizsubtype.h"
#include "modelfile/vizswitch.h"
#include "tests/support/vyrtestcmd.h"
#include "tests/support/vyrtestdir.h"

namespace {

// Metadata the test hooks hand out and what the reader gave back.
struct HookState {
    // While false, the unload hook reports no metadata and the subclass hook answers 0; the load
    // hook records in either case.
    bool active = false;
    viz_header_meta out{};
    viz_header_meta loaded{};
    int loads = 0;
};
// Global because the hooks are plain functions, and the pointer they receive is ignored.
HookState g_hooks;

int test_unload(void *, viz_header_meta *meta)
{
    if (!g_hooks.active)
        return 0;
    *meta = g_hooks.out;
    return 1;
}
int test_load(void *, const viz_header_meta *meta)
{
    // Copied by value, so a test can look at it after the reader has returned.
    g_hooks.loaded = *meta;
    ++g_hooks.loads;
    return 1;
}
int test_subclass(void *) { return g_hooks.active ? g_hooks.out.subclass : 0; }

// The rebinding happens once per process and stays, but the state is cleared on every call. A test
// therefore calls this first and fills g_hooks afterwards.
void bind_hooks()
{
    static const bool once = [] {
        vyr_rebind("unload_pmeta", reinterpret_cast<vyr_func_ptr>(&test_unload), nullptr);
        vyr_rebind("alloc_and_load_pmeta", reinterpret_cast<vyr_func_ptr>(&test_load), nullptr);
        vyr_rebind("pmeta_get_sub_class", reinterpret_cast<vyr_func_ptr>(&test_subclass), nullptr);
        return true;
    }();
    (void)once;
    g_hooks = HookState{};
}

// dst needs room for s.size() + 1 units; nothing checks it here. Going through unsigned char keeps
// bytes above 127 from being sign-extended into wrong code units.
void set_wide(char16_t *dst, const std::string &s)
{
    size_t i = 0;
    for (; i < s.size(); ++i)
        dst[i] = char16_t(static_cast<unsigned char>(s[i]));
    dst[i] = 0;
}

// Keeps the low byte of each unit only, which is enough for the ASCII texts used in these tests.
std::string narrow(const char16_t *s)
{
    std::string out;
    for (; *s; ++s)
        out += char(*s);
    return out;
}

// The fixtures of the generator, written once per run.
const VyrTestDir &fixtures()
{
    static VyrTestDir dir;
    // The script runs on the first call, and the presence of empty.prt is taken as proof that it
    // worked. The directory is static, so all tests share its files.
    static const bool made = [] {
        testCommandOutput("python3 '" VYR_MODELFILE_GEN "' '" + dir.path() + "'");
        return VyrTestDir::exists(dir / "empty.prt");
    }();
    EXPECT_TRUE(made);
    return dir;
}

// Owns a handle for one scope. It sets neither version nor type: reading tests leave those to the
// header, and write_empty_part fills them in itself.
struct Viz {
    VIZ_FILE *f = nullptr;
    explicit Viz(const std::string &path, const char *mode = "rb")
    {
        int code = -1;
        f = viz_new_file(&code);
        EXPECT_EQ(pfa_put_full_name(f->pfa, path.c_str()), 0);
        // A constructor cannot stop the test, so the outcome is kept for the caller to assert on.
        opened = pfa_fopen(f->pfa, 0, mode) == 0;
        viz_alloc_buffer(f);
    }
    ~Viz() { viz_dispose(&f, 1); }
    bool opened = false;
};

TEST(VizModelTypes, LookupsFollowTheTable)
{
    EXPECT_STREQ(model_type_name(28), "DRAW_TABLE");
    EXPECT_STREQ(model_type_name(3), "SECTION");
    EXPECT_EQ(model_type_name(12), nullptr);
    EXPECT_EQ(model_type_from_name("PART/BULK"), 1);
    // The name lookups are not inverses of each other: DRFT_TABLE leads to type 28, but 28 reads
    // back as DRAW_TABLE.
    EXPECT_EQ(model_type_from_name("DRFT_TABLE"), 28);
    EXPECT_EQ(model_type_from_name("NOPE"), 0);
    EXPECT_EQ(data_type_from_name("DRFT_TABLE"), 162);
    EXPECT_EQ(data_type_from_name("NEUTRAL"), -3);
    EXPECT_STREQ(data_type_name(845), "FELDOR_APPLICATION_FILE");
    EXPECT_EQ(data_type_name(-2), nullptr);
    EXPECT_EQ(model_type_data_type(39), 303);
    // Two different negatives: type 7 answers -2, while 12, which has no name either, answers -1.
    EXPECT_EQ(model_type_data_type(7), -2);
    EXPECT_EQ(model_type_data_type(12), -1);
    EXPECT_EQ(data_type_model_type(10017), 50);
    EXPECT_EQ(data_type_model_type(99999), 0);
    EXPECT_EQ(max_model_type(), 64);
    EXPECT_TRUE(is_viz_magic("#*PROJECT"));
    EXPECT_FALSE(is_viz_magic("#VIZ:2"));
    EXPECT_FALSE(viz_type_has_toc(7));
    EXPECT_TRUE(viz_type_has_toc(1));
    EXPECT_TRUE(viz_type_has_sections(64));
    EXPECT_FALSE(viz_type_has_sections(7));
}

TEST(VizModelTypes, LongTermNumbers)
{
    // The number depends on type and version: type 1 climbs from 500 at 1249 to 880 at 1474, and
    // at 1474 type 7 gets 440 and type 39 gets 260.
    const struct {
        int type, version, out;
    } cases[] = {{1, 1249, 500}, {1, 1299, 560}, {1, 1349, 580}, {1, 1399, 660},
                 {1, 1449, 780}, {1, 1474, 880}, {7, 1474, 440}, {39, 1474, 260}};
    for (const auto &c : cases)
        EXPECT_EQ(get_long_term_comp_num_out(c.type, c.version), c.out) << c.type << " " << c.version;
    // For types 1 and 39 the incoming number equals the outgoing one of version 1474; type 7
    // differs, with 1000 against 440.
    EXPECT_EQ(get_long_term_comp_num_in(1), 880);
    EXPECT_EQ(get_long_term_comp_num_in(7), 1000);
    EXPECT_EQ(get_long_term_comp_num_in(39), 260);
}

TEST(VizSubtypes, NamesAndIndices)
{
    EXPECT_STREQ(viz_subtype_name(1), "BULK");
    EXPECT_STREQ(viz_subtype_name(27), "CONFIGURE_ASM");
    // Out-of-range indices give an empty string, not null, so the result can be used as text
    // without a check.
    EXPECT_STREQ(viz_subtype_name(28), "");
    EXPECT_STREQ(viz_subtype_name(-1), "");
    EXPECT_EQ(viz_subtype_from_name("POSEFIG"), 25);
    // An alias: POSEFIG and TOP_POSEFIG both give 25. The match is case sensitive, as "bulk" shows
    // further down.
    EXPECT_EQ(viz_subtype_from_name("TOP_POSEFIG"), 25);
    EXPECT_EQ(viz_subtype_from_name("SUB_POSEFIG"), 26);
    EXPECT_EQ(viz_subtype_from_name("CONFIGURE_ASM"), 27);
    EXPECT_EQ(viz_subtype_from_name(""), -1);
    EXPECT_EQ(viz_subtype_from_name(nullptr), -1);
    EXPECT_EQ(viz_subtype_from_name("bulk"), -1);
    for (int i = 1; i < VIZ_SUBTYPE_COUNT; ++i)
        EXPECT_EQ(viz_subtype_from_name(viz_subtype_name(i)), i);
    // The message depends on the object type as well as on the subtype, so the generic subtype has
    // different ids for types 1 and 2.
    EXPECT_EQ(viz_subtype_message_id(1, VIZ_SUBTYPE_GENERIC), 0xE4C003);
    EXPECT_EQ(viz_subtype_message_id(2, VIZ_SUBTYPE_GENERIC), 0xE4C002);
    EXPECT_EQ(viz_subtype_message_id(2, 20), 0xE4C01B);
}

// The header of an empty PART file equals the generator's bytes.
TEST(VizHeaderBuild, MatchesGeneratorBytes)
{
    bind_hooks();
    g_hooks.active = true;
    set_wide(g_hooks.out.machine, "x86_64_Linux_6.1_1");
    // dummy only provides a non-null model pointer; the hooks never look at it.
    int dummy = 0, length = 0;
    char *text = make_file_header_lines("#VIZ", 2, "PART", 1474, 880, 800, 1, 1, 0x27a, &dummy, nullptr, &length);
    ASSERT_NE(text, nullptr);
    const std::string want = VyrTestDir::read(fixtures() / "empty.prt").substr(0, 0x27a);
    EXPECT_EQ(std::string(text) + "\n", want);
    // The returned text lacks its last newline, which is why one is added above and 1 here. 0x27a
    // is 634, the offset where the header ends, so the text itself has 633 characters.
    EXPECT_EQ(length + 1, 0x27a);
    // The caller owns the text and has to return it through this function.
    viz_free_header_text(text);
}

TEST(VizHeaderBuild, CommonNameChunksAndSubtype)
{
    bind_hooks();
    g_hooks.active = true;
    g_hooks.out.subclass = 1;
    set_wide(g_hooks.out.scope, "SITE:model");
    g_hooks.out.revision = 3;
    g_hooks.out.version = 4;
    // 120 characters do not fit into one row, which forces the writer to split the name.
    std::string name;
    for (int i = 0; i < 120; ++i)
        name += char('a' + i % 26);
    set_wide(g_hooks.out.common_name, name);
    int dummy = 0, length = 0;
    char *text = make_file_header_lines("#VIZ", 2, "PART/OLD", 1474, 880, 800, 1, 1, 0, &dummy, nullptr, &length);
    ASSERT_NE(text, nullptr);
    const std::string all = text;
    viz_free_header_text(text);
    // The caller passed PART/OLD, but subclass 1 from the hook decides the part behind the slash,
    // and subtype 1 is BULK.
    EXPECT_EQ(all.rfind("#VIZ:2 PART/BULK 1474 ", 0), 0u);
    std::vector<std::string> cmnm;
    size_t at = all.find('\n') + 1;
    while (at < all.size()) {
        size_t nl = all.find('\n', at);
        const std::string line = all.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        // Rows after the first are exactly 70 characters when a newline follows; the last one has
        // no newline and is not measured.
        if (nl != std::string::npos) {
            EXPECT_EQ(line.size(), 70u) << line;
        }
        // "#- CMNM " takes 8 characters, and the next three digits are the length of the piece.
        if (line.rfind("#- CMNM ", 0) == 0)
            cmnm.push_back(line.substr(8, 3));
        if (nl == std::string::npos)
            break;
        at = nl + 1;
    }
    // The lengths are hexadecimal: 0x39 is 57, and 57 + 57 + 6 = 120, the whole name.
    EXPECT_EQ(cmnm, (std::vector<std::string>{"039", "039", "006"}));
    // The scope is split at its colon into a HOST row and a DBID row; the parser joins them again
    // below.
    EXPECT_NE(all.find("#- HOST SITE "), std::string::npos);
    EXPECT_NE(all.find("#- DBID model "), std::string::npos);
    EXPECT_NE(all.find("#- VERS 3 4 "), std::string::npos);

    // Read back through the parser: the same values reach the load hook.
    viz_header_fields fields;
    EXPECT_EQ(parse_header_fields(all.c_str(), &fields, &dummy, nullptr), 11);
    EXPECT_EQ(fields.subtype, 1);
    EXPECT_EQ(narrow(g_hooks.loaded.common_name), name);
    EXPECT_EQ(narrow(g_hooks.loaded.scope), "SITE:model");
    EXPECT_EQ(g_hooks.loaded.revision, 3);
}

TEST(VizHeaderBuild, FormOneTailAndOldForm)
{
    bind_hooks();
    g_hooks.active = true;
    set_wide(g_hooks.out.scope, "SITE:model");
    g_hooks.out.revision = 2;
    g_hooks.out.version = 7;
    int dummy = 0, length = 0;
    char *text = make_file_header_lines("#VIZ", 1, "PART", 1000, 880, 0, 0, 0, 0x27a, &dummy, nullptr, &length);
    ASSERT_NE(text, nullptr);
    const std::string line = text;
    viz_free_header_text(text);
    // Revision, version and scope start at columns 0, 5 and 10 of the tail, which is 20 + 116 =
    // 136 characters, filled up with blanks.
    const std::string tail = std::string("2    7    SITE:model") + std::string(116, ' ');
    EXPECT_EQ(line, "#VIZ:1 PART 1000 880 0 0 0 0000027a @" + tail);
    // No model is passed and the version is an old one. The first line then ends in a backslash,
    // and the offset 0x27a does not appear in it.
    text = make_file_header_lines("#VIZ", 2, "PART", 900, 500, 0, 0, 0, 0x27a, nullptr, nullptr, &length);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text).substr(0, std::string(text).find('\n')), "#VIZ:2 PART 900 500 0 0 0 0 0 0 \\");
    viz_free_header_text(text);
}

// Reading the generator's headers as one table.
TEST(VizHeaderRead, GeneratorHeaders)
{
    bind_hooks();
    const auto &dir = fixtures();
    // A status of 0 does not mean success: drawing.prt and big.prt are refused with status 0, so
    // the result has to be checked as well.
    const struct {
        const char *file;
        int type;
        int ok;
        int status;
        int language;
        int subtype;
    } cases[] = {
        {"empty.prt", 1, 1, 0, 0, -1},    {"bulk.prt", 1, 1, 0, 5, 1},      {"form0.prt", 1, 1, 0, 0, -1},
        {"form1.prt", 1, 1, 0, 0, -1},    {"ltc881.prt", 1, 0, 13, -9, -1}, {"ltc261.ipj", 39, 0, 13, -9, -1},
        {"drawing.prt", 1, 0, 0, -9, -1}, {"crlf.prt", 1, 0, 387, -9, -1},  {"big.prt", 1, 0, 0, -9, -9},
        {"cmnm260.prt", 1, 1, 0, 0, -1},  {"unknown.prt", 1, 1, 0, 0, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        Viz v(dir / c.file);
        ASSERT_TRUE(v.opened);
        // -9 marks a value the reader did not touch. The refused files keep it as language, and
        // big.prt keeps it as subtype too, where the other refusals get -1.
        int language = -9, subtype = -9;
        char16_t generic[VIZ_WNAME_SIZE] = u"";
        // The second &language fills the model argument, which only has to be non-null for the
        // hooks used here.
        EXPECT_EQ(viz_get_header(v.f, c.type, &language, &language, nullptr, generic, &subtype, 0, 0, nullptr), c.ok);
        EXPECT_EQ(v.f->status, c.status);
        EXPECT_EQ(language, c.language);
        EXPECT_EQ(subtype, c.subtype);
    }
}

TEST(VizHeaderRead, ValuesOfTheRows)
{
    bind_hooks();
    const auto &dir = fixtures();
    {
        Viz v(dir / "cmnm260.prt");
        int dummy = 0;
        ASSERT_EQ(viz_get_header(v.f, 1, nullptr, &dummy, nullptr, nullptr, nullptr, 0, 0, nullptr), 1);
        std::string want;
        for (int i = 0; i < 260; ++i)
            want += char('a' + i % 26);
        // The whole 260 characters are compared, so a piece lost, repeated or cut short would
        // show.
        EXPECT_EQ(narrow(g_hooks.loaded.common_name), want);
    }
    {
        Viz v(dir / "unknown.prt");
        int dummy = 0;
        ASSERT_EQ(viz_get_header(v.f, 1, nullptr, &dummy, nullptr, nullptr, nullptr, 0, 0, nullptr), 1);
        EXPECT_EQ(g_hooks.loaded.revision, 4);
        EXPECT_EQ(g_hooks.loaded.version, 9);
        // A scope without a colon arrives as it is.
        EXPECT_EQ(narrow(g_hooks.loaded.scope), "widget");
    }
    {
        Viz v(dir / "form1.prt");
        int dummy = 0;
        ASSERT_EQ(viz_get_header(v.f, 1, nullptr, &dummy, nullptr, nullptr, nullptr, 0, 0, nullptr), 1);
        EXPECT_EQ(g_hooks.loaded.revision, 2);
        EXPECT_EQ(g_hooks.loaded.version, 7);
        EXPECT_EQ(narrow(g_hooks.loaded.scope), "SITE:model");
        // The offset from the header is kept in the handle as well, not just the metadata.
        EXPECT_EQ(v.f->banner_offset, 0x27a);
    }
}

TEST(VizHeaderRead, InstanceNamesItsGeneric)
{
    const auto &dir = fixtures();
    {
        Viz v(dir / "inst.prt");
        char16_t generic[VIZ_WNAME_SIZE] = u"";
        // An instance also returns 0, like a failure. What tells them apart is the status 0 and
        // the generic's name being filled in; the bad file gives 387 and leaves the name empty.
        EXPECT_EQ(viz_get_header(v.f, 1, nullptr, nullptr, nullptr, generic, nullptr, 0, 0, nullptr), 0);
        EXPECT_EQ(narrow(generic), "box");
        EXPECT_EQ(v.f->status, 0);
    }
    {
        Viz v(dir / "inst_bad.prt");
        char16_t generic[VIZ_WNAME_SIZE] = u"";
        EXPECT_EQ(viz_get_header(v.f, 1, nullptr, nullptr, nullptr, generic, nullptr, 0, 0, nullptr), 0);
        EXPECT_EQ(narrow(generic), "");
        EXPECT_EQ(v.f->status, 387);
    }
}

TEST(VizHeaderRead, CountedTextsStayOnTheirLine)
{
    bind_hooks();
    // The counts are larger than the texts: REVS claims 200 characters but its line holds only
    // "AB" and a blank, and RELL claims 2 for "X". Trusting them would read on into the next row.
    const char header[] = "#VIZ:2 PART 1474 880 0 1 1 0 0 0 00000000  \n#- REVS 200,AB \n#- RELL 2,X\n";
    viz_header_fields fields;
    int dummy = 0;
    parse_header_fields(header, &fields, &dummy, nullptr);
    EXPECT_EQ(narrow(g_hooks.loaded.rev_text), "AB"); // the padding is not text
    EXPECT_EQ(narrow(g_hooks.loaded.release), "X");
}

// Machine texts carry blanks of their own; the row width still cuts them.
TEST(VizHeaderRead, MachineTextRoundTripsWhole)
{
    bind_hooks();
    g_hooks.active = true;
    // Begins with a blank and contains double blanks, so a parser that split the row at blanks
    // would not bring it back unchanged.
    const std::string fits = " AMD EPYC 7B13  Auth_Windows NT_10.0_19045 plus a long build2";
    ASSERT_EQ(fits.size(), 61u); // what a 69-character row leaves after "#- MACH "
    // The last row is 64 characters long and loses its final three, since only 61 fit.
    const struct {
        std::string tag, back;
    } cases[] = {
        {" AMD EPYC  Auth_Windows NT_10.0_19045", " AMD EPYC  Auth_Windows NT_10.0_19045"},
        {"x86_64_Linux_6.1_1", "x86_64_Linux_6.1_1"},
        {fits, fits},
        {fits + "xyz", fits},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tag);
        set_wide(g_hooks.out.machine, c.tag);
        int dummy = 0, length = 0;
        char *text = make_file_header_lines("#VIZ", 2, "PART", 1474, 880, 800, 1, 1, 0, &dummy, nullptr, &length);
        ASSERT_NE(text, nullptr);
        viz_header_fields fields;
        // Cleared so that a parse which never reached the load hook could not pass on the previous
        // row's machine text.
        g_hooks.loaded = viz_header_meta{};
        EXPECT_EQ(parse_header_fields(text, &fields, &dummy, nullptr), 11);
        viz_free_header_text(text);
        EXPECT_EQ(narrow(g_hooks.loaded.machine), c.back);
    }
}

// The flag is set by hand and the tail written explicitly. The file is read only after the handle
// is disposed, so the single marker also shows that disposing adds no second one.
TEST(VizTail, WrittenOnceWithFlag)
{
    VyrTestDir dir;
    const std::string path = dir / "t.prt";
    {
        Viz v(path, "wb");
        v.f->flags |= VIZ_FL_WRITE_TAIL;
        viz_write_bytes(v.f, "x\n", 2);
        EXPECT_EQ(viz_write_tail(v.f), 0);
    }
    EXPECT_EQ(VyrTestDir::read(path), "x\n#END_OF_VIZ\n");
}

} // namespace

namespace {

// The body callback for a file without content; its 0 still lets the header writer report 1.
int write_nothing(VIZ_FILE *, void *) { return 0; }

// A PART file of the current version with a header, a table of contents and
// the tail, written by the writer itself.
void write_empty_part(const std::string &path)
{
    // "wb+" creates the file or empties an existing one. The handle closes when this function
    // returns, so callers can read the file straight away.
    Viz v(path, "wb+");
    v.f->version = 1474;
    v.f->viz_type = 1;
    v.f->exact_numbers = 1;
    v.f->body_format = 1;
    v.f->flags |= VIZ_FL_WRITE_TAIL;
    int model = 0;
    EXPECT_EQ(viz_put_header_through_toc(v.f, 1, 1474, nullptr, &model, &write_nothing), 1);
    // Last, because the end marker belongs behind the header and the table of contents.
    EXPECT_EQ(viz_write_tail(v.f), 0);
}

// A new empty PART file equals the generator's bytes, and reads back.
TEST(VizHeaderBuild, EmptyFileEqualsGenerator)
{
    bind_hooks();
    g_hooks.active = true;
    set_wide(g_hooks.out.machine, "x86_64_Linux_6.1_1");
    VyrTestDir dir;
    const std::string path = dir / "box.prt";
    // The Unicode decision and the banner text are process-wide settings that the byte comparison
    // depends on. They are pinned for the write and put back before the comparison.
    const int old_decision = viz_unicode_decision();
    viz_set_unicode_decision(1);
    char old_banner[VIZ_BANNER_SIZE];
    viz_get_banner_text(old_banner);
    viz_set_banner_text("Vyr/Test fixture");
    write_empty_part(path);
    viz_set_unicode_decision(old_decision);
    viz_set_banner_text(old_banner);
    EXPECT_EQ(VyrTestDir::read(path), VyrTestDir::read(fixtures() / "empty.prt"));
}

// Which subtypes each object type takes and lists, under the switches.
TEST(VizSubtypes, AllowedAndMenuLists)
{
    // -2 is accepted even for types 4 and 99, and -3 for types 1 and 2. Subtype 28, one past the
    // last name, is refused.
    const struct {
        int type, subtype, allowed;
    } allowed[] = {
        {1, 2, 1},     {1, -3, 1}, {1, 6, 1},    {1, 12, 1},   {1, 16, 1},   {1, 26, 1},     {1, 5, 0},
        {1, 1, 0},     {1, 23, 0}, {1, 27, 0},   {2, 1, 1},    {2, 22, 1},   {2, -3, 1},     {2, 2, 0},
        {37, 17, 1},   {37, 2, 0}, {881, 22, 1}, {881, 24, 0}, {882, 24, 1}, {10030, 18, 1}, {10030, 1, 0},
        {10031, 1, 1}, {4, 1, 0},  {4, -2, 1},   {99, -2, 1},  {2, 28, 0},
    };
    for (const auto &c : allowed)
        EXPECT_EQ(viz_subtype_allowed(c.type, c.subtype), c.allowed) << c.type << " " << c.subtype;

    // The list is allocated for the caller, so it is copied into a vector and released with
    // rlsmem.
    auto menu = [](int type) {
        int *list = nullptr;
        int n = viz_allowed_subtypes(type, &list);
        std::vector<int> out(list, list + n);
        rlsmem(list);
        return out;
    };
    using V = std::vector<int>;
    // The menu is narrower than what is allowed: type 1 accepts 26 without listing it, and type
    // 10031 accepts 1 but lists only -2. The order is part of the comparison.
    EXPECT_EQ(menu(1), (V{-2, -3, 2, 13, 14, 15, 19, 20, 21, 25, 17, 16, 12, 7, 10, 9, 11, 8, 6}));
    EXPECT_EQ(menu(2), (V{-2, -3, 18, 1, 22}));
    EXPECT_EQ(menu(37), (V{-2, 17, 16, 12, 7, 10, 9, 11, 8, 6}));
    EXPECT_EQ(menu(882), (V{-2, 24}));
    EXPECT_EQ(menu(10031), (V{-2}));
    // Starts non-null, so the check proves that the list pointer is cleared when there is nothing
    // to list.
    int *none = reinterpret_cast<int *>(1);
    EXPECT_EQ(viz_allowed_subtypes(4, &none), 0);
    EXPECT_EQ(none, nullptr);

    // Each setter returns the old value, which is kept for the restore below.
    const int oldFigure = viz_set_figure_subtype(1), oldConfigure = viz_set_configure_subtype(1);
    const int oldPosefig = viz_set_posefig_subtype(0), oldInterchange = pfa_set_interchange_switch(1);
    // With all four switches changed, 3 and 4 take the place of 2, 25 disappears, and 23 and 27
    // come in. Those two were refused in the table above and are allowed now.
    EXPECT_EQ(menu(1), (V{-2, -3, 3, 4, 13, 14, 15, 19, 20, 21, 23, 27, 17, 16, 12, 7, 10, 9, 11, 8, 6}));
    EXPECT_EQ(viz_subtype_allowed(1, 23), 1);
    EXPECT_EQ(viz_subtype_allowed(1, 27), 1);
    viz_set_figure_subtype(oldFigure);
    viz_set_configure_subtype(oldConfigure);
    viz_set_posefig_subtype(oldPosefig);
    pfa_set_interchange_switch(oldInterchange);

    EXPECT_EQ(viz_default_subtype(10030), 18);
    EXPECT_EQ(viz_default_subtype(10031), 1);
    EXPECT_EQ(viz_default_subtype(2), 0);
    EXPECT_EQ(viz_type_has_subtypes(2), 1);
    EXPECT_EQ(viz_type_has_subtypes(4), 0);

    // Filled beforehand to show that an unknown subtype empties the text as well as returning 0. A
    // null buffer gives 0 even for subtype 22, which is valid.
    char16_t text[VIZ_SUBTYPE_TEXT_SIZE] = u"junk";
    EXPECT_EQ(viz_subtype_message(2, 28, text), 0);
    EXPECT_EQ(text[0], 0);
    EXPECT_EQ(viz_subtype_message(2, 22, nullptr), 0);
}

// The answers the test location gives for file attributes and subclasses.
struct AttributeAnswers {
    // Indexed by property number, with slot 0 unused. Slot 1 is the author and slot 3 the kind; a
    // null entry means the location has no answer.
    const char *values[4] = {};
    int subclass = -1; /* -1: no quick answer */
};
AttributeAnswers g_attributes;

int answerProperty(pfa_file *, int property, void *out) noexcept
{
    // 2 stands for no answer and leaves out untouched. The range test comes first, so an
    // unexpected property number never indexes the array.
    if (property < 1 || property > 3 || !g_attributes.values[property])
        return 2;
    strcpy(static_cast<char *>(out), g_attributes.values[property]);
    return 0;
}

int answerSubclass(pfa_file *, int *out) noexcept
{
    if (g_attributes.subclass < 0)
        return 2;
    *out = g_attributes.subclass;
    return 0;
}

// The file-system location answers file attributes and subclasses while it
// lives.
class AttributeLocation {
public:
    AttributeLocation()
    {
        // Answers left by an earlier test are cleared before the methods can be asked.
        g_attributes = AttributeAnswers{};
        pfa_file *rec = pfa_from_name("/");
        pfa_free_vyr_file(&rec);
        EXPECT_TRUE(pfa_loc_register_append(PfaStdFilesystem));
        // The cast drops the function's type, so the call tag has to suit its arguments:
        // PLM_CALL_FIP goes with answerProperty and PLM_CALL_FP with answerSubclass. Both
        // registrations sit between the append and the setup call.
        pfa_loc_method_register(PfaStdFilesystem, PFAM_PfaGetProperty, PLM_CALL_FIP,
                                reinterpret_cast<pfaloc_method_fn>(&answerProperty));
        pfa_loc_method_register(PfaStdFilesystem, PFAM_PfaQuickSubclassCheck, PLM_CALL_FP,
                                reinterpret_cast<pfaloc_method_fn>(&answerSubclass));
        pfa_loc_register_setup(0);
    }
    // Mirrors the constructor, including append and setup, so later tests do not get answers from
    // g_attributes.
    ~AttributeLocation()
    {
        EXPECT_TRUE(pfa_loc_register_append(PfaStdFilesystem));
        pfa_loc_method_unregister(PfaStdFilesystem, PFAM_PfaGetProperty);
        pfa_loc_method_unregister(PfaStdFilesystem, PFAM_PfaQuickSubclassCheck);
        pfa_loc_register_setup(0);
    }
};

TEST(VizSubtypes, RetypingByAuthor)
{
    AttributeLocation location;
    // The author decides only together with the extension: UG turns a.prt into 872 but gives 1 for
    // a.asm. With the distinguish switch on, the kind matters too: Assembly gives 926, Sheet or no
    // kind 925. VYRE and OTHER leave a.prt at 2.
    const struct {
        const char *file, *author, *kind;
        int distinguish, type;
    } cases[] = {
        {"a.prt", "UG", nullptr, 0, 872},         {"a.prt", "UG", "Assembly", 1, 926},
        {"a.prt", "UG", "Sheet", 1, 925},         {"a.prt", "UG", nullptr, 1, 925},
        {"a.prt", "SOLIDWORKS", nullptr, 0, 887}, {"a.prt", "VYRE", nullptr, 0, 2},
        {"a.asm", "SOLIDWORKS", nullptr, 0, 891}, {"a.asm", "UG", nullptr, 0, 1},
        {"a.drw", "SOLIDWORKS", nullptr, 0, 889}, {"a.drw", "UG", nullptr, 0, 4},
        {"a.prt", "OTHER", nullptr, 0, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.author);
        g_attributes.values[1] = c.author;
        g_attributes.values[3] = c.kind;
        // Returns the previous setting, which is put back at the end of each row.
        const int old = set_distinguish_UG_types(c.distinguish);
        pfa_file *rec = pfa_from_name((std::string("/models/") + c.file).c_str());
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(pfa_set_type_by_author(rec), 0);
        EXPECT_EQ(pfa_get_obj_type(rec), c.type);
        char ext[PFA_NAME_SIZE] = {};
        EXPECT_EQ(pfa_get_ext(rec, ext), 0);
        // Retyping must not alter the extension. substr(2) skips "a.", and the comparison ignores
        // case.
        EXPECT_STRCASEEQ(ext, std::string(c.file).substr(2).c_str());
        pfa_free_vyr_file(&rec);
        set_distinguish_UG_types(old);
    }
    // Without an author attribute the query's failure is the result.
    g_attributes.values[1] = nullptr;
    pfa_file *rec = pfa_from_name("/models/a.prt");
    // answerProperty returns 2 for the missing author, and the type stays what the name alone
    // gives.
    EXPECT_NE(pfa_set_type_by_author(rec), 0);
    EXPECT_EQ(pfa_get_obj_type(rec), 2);
    pfa_free_vyr_file(&rec);
}

TEST(VizSubtypes, SubtypeOfAFile)
{
    bind_hooks();
    g_hooks.active = true;
    VyrTestDir dir;
    // Produces real files whose headers carry the subclass, written through the same hooks as
    // above. Each is closed before the lambda returns.
    auto write = [&](const std::string &leaf, int subclass) {
        g_hooks.out.subclass = subclass;
        write_empty_part(dir / leaf);
    };
    write("sheet.prt", 22);
    write("plain.prt", 0);
    // From here on the hooks supply no metadata, so a subtype found below comes from the file or
    // the location.
    g_hooks.active = false;

    AttributeLocation location;
    // Without a quick answer (-1) the header decides: 22 for the sheet, -2 for a file without
    // subclass. A quick answer wins over the file, so plain.prt becomes 9. A missing file fails
    // and yields -2.
    const struct {
        const char *leaf;
        int quick, ok, subtype;
    } cases[] = {
        {"sheet.prt", -1, 1, 22},
        {"plain.prt", -1, 1, -2},
        {"plain.prt", 9, 1, 9},
        {"missing.prt", -1, 0, -2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.leaf);
        g_attributes.subclass = c.quick;
        pfa_file *rec = pfa_from_name((dir / c.leaf).c_str());
        // A value no row expects, so the missing file's -2 proves that the output is set on
        // failure too.
        int subtype = 77;
        EXPECT_EQ(viz_get_file_subtype(rec, &subtype, 1, 1), c.ok);
        EXPECT_EQ(subtype, c.subtype);
        pfa_free_vyr_file(&rec);
    }
    int subtype = 0;
    EXPECT_EQ(viz_get_file_subtype(nullptr, &subtype, 0, 0), 0);

    // Inventor icons come from the location's subclass answer.
    const struct {
        const char *leaf;
        int subclass;
        const char *icon;
    } icons[] = {{"a.ipt", 22, "vqd_adesk_inv_smtpart"},
                 {"a.ipt", 24, "vqd_adesk_inv_part"},
                 {"a.ipt", 1, nullptr},
                 {"a.iam", 24, "vqd_adesk_inv_weldasm"},
                 {"a.iam", 3, "vqd_adesk_inv_asm"},
                 {"a.iam", -1, nullptr},
                 {"a.prt", 22, nullptr}};
    // Extension and subclass choose together: 24 is the plain part icon for a.ipt but the weldment
    // icon for a.iam. No answer (-1) means no icon, and a.prt gets none even with 22.
    for (const auto &c : icons) {
        g_attributes.subclass = c.subclass;
        pfa_file *rec = pfa_from_name((dir / c.leaf).c_str());
        char name[VIZ_ICON_NAME_SIZE] = "";
        EXPECT_EQ(viz_inventor_icon_name(rec, name), c.icon ? 1 : 0) << c.leaf << " " << c.subclass;
        // Without an icon the name stays the empty string it started as.
        EXPECT_STREQ(name, c.icon ? c.icon : "");
        pfa_free_vyr_file(&rec);
    }
}

} // namespace
