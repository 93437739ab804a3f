/*
 * Opens generated model files in several ways and checks the handle, the status left in the
 * retrieve descriptor and the contents of the directory. Each test that needs files works on its
 * own copies, so it can add more freely. Conditions that a file cannot express come from scoped
 * objects: one lets the repair hook agree, another makes the stream open fail, and both effects
 * end with their scope. Directory listings are taken after a test has written its own files, so an
 * extra name is a temporary copy, which must be gone once the handle is closed.
 */
#include "modelfile/vizopen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <optional>
#include <string>
#include <vector>

#include "coretools/vyrbind.h"
#include "coretools/vyrrunmode.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfaparse.h"
#include "modeldata/dbmsop.h"
#include "modelfile/vizbuffer.h"
#include "modelfile/viztoc.h"
#include "tests/support/vyrtestcmd.h"
#include "tests/support/vyrtestdir.h"

namespace {

// Widens byte by byte without decoding, so paths and names must be ASCII.
std::u16string wide(const std::string &s) { return std::u16string(s.begin(), s.end()); }

// A null pointer gives an empty string, so a missing name fails a comparison instead of crashing
// the test.
std::string narrow(const char16_t *s)
{
    std::string out;
    for (; s && *s; ++s)
        out += char(*s);
    return out;
}

// Sorted because readdir gives no fixed order and the lists are compared whole. A directory that
// cannot be opened gives an empty list.
std::vector<std::string> names_in(const std::string &dir)
{
    std::vector<std::string> out;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                out.push_back(e->d_name);
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

/* A fresh directory holding the generator's fixtures (generated once). */
struct Fixtures {
    VyrTestDir dir;
    Fixtures()
    {
        // Static, so the generator runs once per process, at the first Fixtures, and the directory
        // must be created before the command that fills it. Tests never get this path: they work
        // on the copies made below.
        static VyrTestDir pristine;
        // The command's output is ignored; the presence of empty.prt is the sign that the
        // generator worked.
        static const bool made = [] {
            testCommandOutput("python3 '" VYR_MODELFILE_GEN "' '" + pristine.path() + "'");
            return VyrTestDir::exists(pristine / "empty.prt");
        }();
        EXPECT_TRUE(made);
        for (const std::string &name : names_in(pristine.path()))
            EXPECT_TRUE(VyrTestDir::write(dir / name, VyrTestDir::read(pristine / name)));
    }
    std::string operator/(const std::string &name) const { return dir / name; }
};

/* A retrieve descriptor that outlives the open. */
struct Retrieve {
    // The open reports its failure here, since it returns no handle to ask. The descriptor must
    // therefore be declared before the open and read before it goes out of scope.
    DbmsOp_Info op;
    Retrieve() { dbmsop_retr_init(&op, 2, u"model", nullptr, 0, 0, 0, 0, nullptr, nullptr, 0, 1); }
    ~Retrieve() { dbmsop_info_clear(&op); }
    int status() { return dbmsop_retr_get_status(&op); }
};

/* The repair hook: allows the repair while `allow` is set. */
bool g_allow_repair = false;
// Any non-null address would do as the token; nothing here reads through it.
void *g_repair_token = &g_allow_repair;
// Returns 0 with a token to agree and 1 to refuse. The binding is never undone, so after the first
// RepairAllowed the flag alone decides the answer.
int test_correctfile(void **out)
{
    if (!g_allow_repair)
        return 1;
    *out = g_repair_token;
    return 0;
}
struct RepairAllowed {
    RepairAllowed()
    {
        // A static initializer binds the hook only once, however many of these objects are made;
        // later ones just set the flag.
        static const bool bound = vyr_bind("correctfile_main", reinterpret_cast<vyr_func_ptr>(&test_correctfile));
        (void)bound;
        g_allow_repair = true;
    }
    ~RepairAllowed() { g_allow_repair = false; }
};

/* The file system's stream open, refused while one of these lives. */
pfaloc_method_fn g_real_fopen = nullptr;
// Takes the place of the location's own open method, so its parameter list must match the call
// type it is registered under.
int refusing_fopen(pfa_file *, pfa_stream *, void *, void *, int, void *, int, int) { return PFA_E_NO_ACCESS; }
// Only one may live at a time. A nested one would save the refusing function as the real one, and
// both destructors would then put that back, leaving opens refused for later tests.
struct OpenRefused {
    OpenRefused()
    {
        // The real method has to be fetched before the swap, as it is the only copy the destructor
        // can restore.
        EXPECT_EQ(pfaloc_get_func_low(PfaStdFilesystem, PFAM_PfaFopen, PLM_CALL_FLPPIPII, &g_real_fopen), 1);
        swap(reinterpret_cast<pfaloc_method_fn>(&refusing_fopen));
    }
    ~OpenRefused() { swap(g_real_fopen); }
    static void swap(pfaloc_method_fn fn)
    {
        EXPECT_TRUE(pfa_loc_register_append(PfaStdFilesystem));
        pfa_loc_method_register(PfaStdFilesystem, PFAM_PfaFopen, PLM_CALL_FLPPIPII, fn);
        pfa_loc_register_setup(0);
    }
};

TEST(VizOpen, StatusesOfFailedOpens)
{
    Fixtures fx;
    // Listed after the fixtures are copied, so the final comparison shows only what the opens left
    // behind.
    const auto before = names_in(fx.dir.path());
    const struct {
        const char *file;
        int type;
        bool refuse_open;
        int status;
    } cases[] = {
        {"missing.prt", 1, false, VIZ_STATUS_MISSING},
        {"empty.prt", 1, true, VIZ_STATUS_UNREADABLE}, // there, but the location refuses it
        {"drawing.prt", 1, false, VIZ_STATUS_BAD_HEADER},
        {"crlf.prt", 1, false, VIZ_STATUS_BAD_HEADER}, // no repair allowed
        {"inst_bad.prt", 1, false, VIZ_STATUS_BAD_HEADER},
        {"ltc881.prt", 1, false, VIZ_STATUS_BAD_HEADER},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        Retrieve r;
        VIZ_FILE *f;
        {
            // The optional holds the refusal only for rows that ask for it, and the inner scope
            // ends it as soon as the open returns. empty.prt opens normally in other tests, so its
            // status here comes from the refusal alone, and it differs from that of a file that
            // does not exist.
            std::optional<OpenRefused> refused;
            if (c.refuse_open)
                refused.emplace();
            f = viz_open_input_dbmsop(wide(fx / c.file).c_str(), c.type, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      &r.op);
        }
        EXPECT_EQ(f, nullptr);
        EXPECT_EQ(r.status(), c.status);
    }
    EXPECT_EQ(names_in(fx.dir.path()), before); // no copies left behind
}

TEST(VizOpen, OpensAndReadsTheHeader)
{
    Fixtures fx;
    // -9 differs from both expected values, so an output that was never filled in is noticed.
    int language = -9, subtype = -9;
    VIZ_FILE *f = viz_open_input_by_name(wide(fx / "bulk.prt").c_str(), 1, &language, nullptr, nullptr, &subtype);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(viz_get_version(f), 1200);
    EXPECT_EQ(language, 5);
    EXPECT_EQ(subtype, 1);
    EXPECT_EQ(narrow(viz_get_wname(f)), fx / "bulk.prt");
    EXPECT_STREQ(viz_get_mode_str(f), "rb");
    EXPECT_EQ(viz_close_input(f), 0);

    f = viz_open_input_by_name(wide(fx / "empty.prt").c_str(), 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(viz_get_version(f), 1474);
    // The expected value depends on the run mode the tests are started in, so it is computed
    // rather than fixed.
    EXPECT_EQ(f->global_field_check, run_mode_is_off() ? 0 : 1);
    EXPECT_EQ(viz_file_too_new(f), 0);
    // Only ltc changes between the two calls, so it alone turns the answer from 0 to 1, and the
    // check looks at the handle rather than the file.
    f->ltc = 881;
    EXPECT_EQ(viz_file_too_new(f), 1);
    EXPECT_EQ(viz_close_input_cb(f), 0);
}

TEST(VizOpen, AnyTypeReadsTheHeaderOnly)
{
    Fixtures fx;
    // drawing.prt is refused with a bad header when opened as type 1; here it opens, because the
    // type is left open.
    for (const char *file : {"drawing.prt", "empty.prt", "inst.prt"}) {
        SCOPED_TRACE(file);
        pfa_file *rec = pfa_from_name((fx / file).c_str());
        VIZ_FILE *f = viz_pfa_open_input(rec, VIZ_TYPE_ANY_HEADER, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->toc, nullptr);
        EXPECT_EQ(narrow(viz_get_wname(f)), fx / file); // an instance is not redirected
        viz_close_input(f);
        // rec is used again after the handle on it is closed: it still belongs to the test, which
        // frees it at the end of each round.
        int version = 0;
        EXPECT_EQ(viz_peek_header(rec, nullptr, &version), 1);
        // The instance file has no version of its own to report and gives -1.
        EXPECT_EQ(version, std::string(file) == "inst.prt" ? -1 : 1474);
        pfa_free_vyr_file(&rec);
    }
}

TEST(VizOpen, InstanceOpensItsGenericBesideIt)
{
    Fixtures fx;
    // This setting outlives the handle, so it is cleared first to show that the open sets it, and
    // again afterwards so that later tests start from 0.
    viz_set_opening_instances(0);
    VIZ_FILE *f = viz_open_input_by_name(wide(fx / "inst.prt").c_str(), 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(narrow(viz_get_wname(f)), fx / "box.prt");
    EXPECT_EQ(viz_get_version(f), 1474);
    EXPECT_EQ(viz_opening_instances(), 1);
    viz_set_opening_instances(0);
    viz_close_input(f);
}

TEST(VizOpen, NoTocTypeGoesStraightToTheBody)
{
    Fixtures fx;
    pfa_file *rec = pfa_from_name((fx / "neutral.neu").c_str());
    VIZ_FILE *f = viz_open_input_retrieve(rec, 7, nullptr, nullptr, nullptr, nullptr);
    // Freed while f is still in use: the handle must not depend on the caller's record.
    pfa_free_vyr_file(&rec);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(viz_get_version(f), 1300);
    EXPECT_EQ(f->toc, nullptr); // never looked for
    EXPECT_EQ(viz_toc_has_entries(f), 0);
    EXPECT_EQ(f->level, 0);
    EXPECT_EQ(viz_get_dbmsop(f), nullptr);
    viz_close_input(f);
}

TEST(VizOpen, OldCompressedFileIsReadThroughATemporaryCopy)
{
    Fixtures fx;
    testCommandOutput("compress -c '" + (fx / "neutral.neu") + "' > '" + (fx / "packed.neu") + "'");
    // Confirms that compress is installed and really packed the file; otherwise the open below
    // would not go through the expansion at all.
    ASSERT_EQ(VyrTestDir::read(fx / "packed.neu").substr(0, 2), "\x1f\x9d");
    const auto before = names_in(fx.dir.path());
    VIZ_FILE *f = viz_open_input_by_name(wide(fx / "packed.neu").c_str(), 7, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(viz_get_version(f), 1300);
    EXPECT_EQ(f->level, 0);
    EXPECT_TRUE(f->flags & VIZ_FL_DECOMPRESSED_COPY);
    ASSERT_NE(f->temp_name, nullptr);
    EXPECT_EQ(VyrTestDir::read(f->temp_name), VyrTestDir::read(fx / "neutral.neu"));
    // One more name in the listing: the expanded copy is placed beside the original.
    EXPECT_EQ(names_in(fx.dir.path()).size(), before.size() + 1);
    char name[PFA_NAME_SIZE];
    ASSERT_EQ(pfa_get_full_name(viz_get_pfa(f), name), 0);
    EXPECT_EQ(name, fx / "packed.neu"); // callers see the file they opened
    viz_close_input(f);
    EXPECT_EQ(names_in(fx.dir.path()), before);
}

TEST(VizOpen, ExpansionStopsAtTheLargestFile)
{
    Fixtures fx;
    testCommandOutput("compress -c '" + (fx / "neutral.neu") + "' > '" + (fx / "packed.neu") + "'");
    const auto before = names_in(fx.dir.path());
    const int64_t size = int64_t(VyrTestDir::read(fx / "neutral.neu").size());
    // The limit is inclusive: one byte less than the expanded size fails, the exact size succeeds.
    for (const int64_t limit : {size - 1, size}) {
        SCOPED_TRACE(limit);
        Retrieve r;
        int code = 0;
        // The handle is prepared by hand because the limit is a parameter of the inner routine.
        // The name must be set before the open, and the buffer, type and descriptor are in place
        // before the expansion starts.
        VIZ_FILE *f = viz_new_file(&code);
        ASSERT_EQ(pfa_put_full_name(f->pfa, (fx / "packed.neu").c_str()), 0);
        ASSERT_EQ(pfa_fopen(f->pfa, 0, "rb"), 0);
        viz_alloc_buffer(f);
        f->viz_type = 7;
        f->dbmsop = &r.op;
        const int ok = viz_uncompress_to_temp_limit(f, 0, limit);
        EXPECT_EQ(ok, limit >= size ? 1 : 0);
        EXPECT_EQ(r.status(), ok ? 0 : VIZ_STATUS_UNREADABLE);
        // ok doubles as the number of extra files: after a failure the partial copy must be gone
        // even before the handle is closed.
        EXPECT_EQ(names_in(fx.dir.path()).size(), before.size() + ok);
        viz_close_input(f);
        EXPECT_EQ(names_in(fx.dir.path()), before);
    }
}

TEST(VizOpen, CarriageReturnsAreRepairedIntoACopy)
{
    Fixtures fx;
    const std::string body = "0 body\r\n";
    ASSERT_TRUE(VyrTestDir::write(fx / "cr.neu",
                                  "#VIZ:2 NEUTRAL 1300 440 0 1 1 0 0 0 00000000 \\\r\n#-END_OF_VIZ_HEADER\r\n" + body));
    const auto before = names_in(fx.dir.path());
    {
        // Has to span the open, which is when the hook is asked. Its end clears the flag, so the
        // second half needs an object of its own.
        RepairAllowed allowed;
        VIZ_FILE *f = viz_open_input_by_name(wide(fx / "cr.neu").c_str(), 7, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(f, nullptr);
        ASSERT_NE(f->temp_name, nullptr);
        EXPECT_EQ(VyrTestDir::read(f->temp_name).find('\r'), std::string::npos);
        // The tested flag is set and the line-end flag is clear: the handle describes the repaired
        // copy, not the file that was named.
        EXPECT_EQ(f->flags & (VIZ_FL_CR_TESTED | VIZ_FL_CR_LINE_ENDS), uint32_t(VIZ_FL_CR_TESTED));
        EXPECT_EQ(f->level, 0);
        viz_close_input(f);
    }
    EXPECT_EQ(names_in(fx.dir.path()), before);
    // In a regression run the repair is refused.
    RepairAllowed allowed;
    // The hook still agrees here, so the null result is due to the run mode. The old mode is put
    // back because it is global and other tests depend on it.
    const int mode = set_run_mode(9029);
    EXPECT_EQ(viz_open_input_by_name(wide(fx / "cr.neu").c_str(), 7, nullptr, nullptr, nullptr, nullptr), nullptr);
    set_run_mode(mode);
}

TEST(VizOpen, PreFunctionMayRefuse)
{
    Fixtures fx;
    Retrieve r;
    // Two ways to stop the open: returning 0, and setting a status on the handle.
    const auto refuse = [](VIZ_FILE *) { return 0; };
    const auto fail = [](VIZ_FILE *f) { return viz_set_status(f, 99); };
    // The two lambdas have different types, so both are cast to the function pointer type to share
    // one list.
    for (viz_pre_fn pre : {static_cast<viz_pre_fn>(refuse), static_cast<viz_pre_fn>(fail)})
        EXPECT_EQ(viz_open_input_dbmsop(wide(fx / "empty.prt").c_str(), 1, nullptr, nullptr, pre, nullptr, nullptr,
                                        &r.op),
                  nullptr);
    // One descriptor serves both opens, so this covers both: even the 99 set on the handle does
    // not reach it.
    EXPECT_EQ(r.status(), 0); // the file itself was never tried
}

TEST(VizOpen, SmallRoutines)
{
    EXPECT_EQ(viz_close_input(nullptr), 0);
    EXPECT_EQ(viz_hdr_value_or_default(nullptr), viz_header_triple_default().value[0]);
    EXPECT_EQ(viz_toc_has_entries(nullptr), 0);
    EXPECT_EQ(viz_file_too_new(nullptr), 0);
    // The setter returns the previous value, so restoring the old one hands back the 5 and proves
    // it was stored.
    const int old = viz_set_workspace_switch(5);
    EXPECT_EQ(viz_set_workspace_switch(old), 5);
    EXPECT_EQ(viz_workspace_switch(), 0); // no workspace configured here
}

} // namespace
