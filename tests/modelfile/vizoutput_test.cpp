/*
 * Tests a model file's life on disk: opened for output, edit or as a duplicate, written, paused
 * and closed, with the resulting bytes read back and compared. A test works in its own VyrTestDir,
 * opens through open_output or a pfa record, may add table entries built by entry, and looks at
 * the file after the close, because the table and the tail are completed there. Hook and
 * FixtureSettings change process-wide state and put it back, so they have to live as long as the
 * calls that depend on them. The copy hook reports through one global, which its test clears
 * before the close.
 */
#include "modelfile/vizoutput.h"

#include <gtest/gtest.h>

#include <string>

#include "basictk/rtlcore/xar.h"
#include "coretools/vyrbind.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfaparse.h"
#include "fileaccess/vyrcompress.h"
#include "modeldata/dbmsop.h"
#include "modelfile/vizbuffer.h"
#include "modelfile/vizpfacompress.h"
#include "modelfile/vizswitch.h"
#include "modelfile/viztoc.h"
#include "tests/support/vyrtestcmd.h"
#include "tests/support/vyrtestdir.h"

namespace {

// Widens byte by byte, one char16_t for one char, so it is right for ASCII paths alone; a UTF-8
// sequence would come out as several wrong characters.
std::u16string wide(const std::string &s) { return std::u16string(s.begin(), s.end()); }

// A host hook bound for the test's life; the previous binding comes back.
class Hook {
public:
    // vyr_rebind stores the earlier binding in previous_, which the destructor binds again. Nested
    // hooks on one name therefore have to end in reverse order, as scoped objects do.
    Hook(const char *name, vyr_func_ptr fn) : name_(name) { vyr_rebind(name, fn, &previous_); }
    ~Hook() { vyr_rebind(name_, previous_, nullptr); }
    // A copy would put the previous binding back a second time, perhaps over a newer one, so
    // copying is ruled out.
    Hook(const Hook &) = delete;
    Hook &operator=(const Hook &) = delete;

private:
    const char *name_;
    vyr_func_ptr previous_ = nullptr;
};

int machine_only(void *, viz_header_meta *meta)
{
    *meta = viz_header_meta{};
    // A fixed machine name keeps the header bytes the same on whatever host the test runs; the
    // other fields stay zeroed from the line above.
    const char16_t machine[] = u"x86_64_Linux_6.1_1";
    // std::end of the array lies past the terminating NUL, so the terminator is copied too.
    std::copy(std::begin(machine), std::end(machine), meta->machine);
    return 1;
}

// Process switches the fixture's bytes depend on, put back afterwards.
class FixtureSettings {
public:
    // The setter returns the setting it replaces, and the destructor hands that value back.
    FixtureSettings() : decision_(viz_set_unicode_decision(1))
    {
        // The old banner has to be fetched before the new one is set, or the destructor would
        // restore the fixture's own text.
        viz_get_banner_text(banner_);
        viz_set_banner_text("Vyr/Test fixture");
    }
    ~FixtureSettings()
    {
        viz_set_unicode_decision(decision_);
        viz_set_banner_text(banner_);
    }

private:
    int decision_;
    char banner_[VIZ_BANNER_SIZE];
};

// The directory and the generator run are function statics, so the script runs once per process,
// at the first call. dir comes first because the command needs its path. The expectation is
// repeated on each call, so a test that uses the fixtures after a failed run reports it as well.
const VyrTestDir &fixtures()
{
    static VyrTestDir dir;
    static const bool made = [] {
        testCommandOutput("python3 '" VYR_MODELFILE_GEN "' '" + dir.path() + "'");
        return VyrTestDir::exists(dir / "empty.prt");
    }();
    EXPECT_TRUE(made);
    return dir;
}

// Opens a new file with the arguments these tests share. The name is padded with NULs to
// VIZ_WNAME_SIZE, because the open gets a writable buffer and not a constant string. With
// keep_version left at 1 the file is made under exactly the given name, so a test can open the
// same path again.
VIZ_FILE *open_output(const std::string &path, int viz_type = 1, int keep_version = 1)
{
    std::u16string name = wide(path);
    name.resize(VIZ_WNAME_SIZE);
    int model = 0;
    return viz_open_output_by_name_fmt(name.data(), viz_type, 1474, nullptr, &model, nullptr, 1, 1, keep_version);
}

// Builds a table entry whose fields are easy to find in the file's text: offset and length are
// printed in hex, the others in decimal. The offset 0xa83 gives a line that goes on with "a83 10 4
// 1474 1 -1". The name is copied without a length check, so it must fit the field; the zeroed
// struct supplies its terminator.
VIZ_TOC_ENTRY entry(const char16_t *name, uint32_t offset)
{
    VIZ_TOC_ENTRY e{};
    std::u16string n(name);
    std::copy(n.begin(), n.end(), e.name);
    e.offset = offset;
    e.length = 0x10;
    e.data_length = 4;
    e.version = 1474;
    e.flags = 1;
    e.ratio = -1;
    return e;
}

// The empty PART file of a new model equals the generator's bytes.
TEST(VizOutput, EmptyPartFileEqualsGenerator)
{
    // The hook and the settings are in place before the open and outlive the close, so that no
    // header byte is written with the host's own values.
    Hook unload("unload_pmeta", reinterpret_cast<vyr_func_ptr>(&machine_only));
    FixtureSettings settings;
    VyrTestDir dir;
    VIZ_FILE *f = open_output(dir / "box.prt");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->open_mode, VIZ_MODE_OUTPUT);
    EXPECT_STREQ(viz_get_mode_str(f), "wb+");
    EXPECT_EQ(f->banner_offset, 0x27a);
    EXPECT_EQ(std::u16string(viz_get_wname(f)), wide(dir / "box.prt"));
    EXPECT_EQ(viz_close_output(f), 0);
    const std::string got = VyrTestDir::read(dir / "box.prt");
    // The size is checked on its own first: a wrong length is then reported as two numbers and not
    // just as a dump of both files.
    EXPECT_EQ(got.size(), 3337u);
    EXPECT_EQ(got, VyrTestDir::read(fixtures() / "empty.prt"));
}

TEST(VizOutput, VersionsHeaderlessTypeAndTail)
{
    VyrTestDir dir;
    // Without keep_version an unnumbered name gets the next version.
    VIZ_FILE *f = open_output(dir / "a.prt", 1, 0);
    ASSERT_NE(f, nullptr);
    // The directory is empty, so the next version is 1 and the file appears as a.prt.1, while the
    // plain name is not created.
    EXPECT_EQ(viz_close_output(f), 0);
    EXPECT_FALSE(VyrTestDir::exists(dir / "a.prt"));
    EXPECT_TRUE(VyrTestDir::exists(dir / "a.prt.1"));
    // A type without header writes nothing of its own.
    for (const bool tail : {false, true}) {
        // Both rounds use the same path. The second open has to start from an empty file, which
        // the exact comparison below confirms.
        f = open_output(dir / "raw.dat", VIZ_TYPE_NO_HEADER);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(tail ? viz_close_output_with_tail(f) : viz_close_output_no_tail(f), 0);
        EXPECT_EQ(VyrTestDir::read(dir / "raw.dat"), tail ? "#END_OF_VIZ\n" : "");
    }
    // A directory that does not exist: no handle, nothing left behind.
    std::u16string missing = wide(dir / "none/x.prt");
    missing.resize(VIZ_WNAME_SIZE);
    EXPECT_EQ(viz_open_output_by_name_std(missing.data(), 1, 1474, nullptr, nullptr, nullptr), nullptr);
    // Closing no handle counts as success here, unlike viz_close_edit, which answers 99 for a null
    // handle.
    EXPECT_EQ(viz_close_output(nullptr), 0);
}

// A write failing while the TOC is written at close gives -1; the handle and
// its record are freed all the same (the leak checker watches), and the
// caller's write-error flag is left as it was set.
TEST(VizOutput, TocWriteFailureAtClose)
{
    VyrTestDir dir;
    // The write-error flag belongs to the process and not to the handle, so what an earlier test
    // left must go first.
    viz_clear_write_error();
    VIZ_FILE *f = open_output(dir / "fail.prt");
    ASSERT_NE(f, nullptr);
    const VIZ_TOC_ENTRY e = entry(u"DATA", 0xa83);
    ASSERT_EQ(viz_write_toc_entry(f, &e, -1), 0);
    // The entry has to be still pending. Without a changed table the close might have nothing to
    // write there, and the failure would not be provoked.
    ASSERT_NE(f->flags & VIZ_FL_TOC_CHANGED, 0u);
    // The record goes on read-only: every write of the close fails.
    ASSERT_EQ(pfa_close(f->pfa), 0);
    // The same record is opened again, so the handle goes on using it without noticing that the
    // mode has changed.
    ASSERT_EQ(pfa_fopen(f->pfa, 0, "rb"), 0);
    EXPECT_EQ(viz_close_output(f), -1);

    // The flag is raised before a close that succeeds. The close must return 0 in spite of it, so
    // its result comes from its own writes, and the flag must still read 1 afterwards.
    viz_set_write_error();
    f = open_output(dir / "good.prt");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(viz_write_toc_entry(f, &e, -1), 0);
    EXPECT_EQ(viz_close_output(f), 0);
    EXPECT_EQ(viz_write_error(), 1);
    viz_clear_write_error();
    const std::string bytes = VyrTestDir::read(dir / "good.prt");
    EXPECT_NE(bytes.find("DATA a83 10 4 1474 1 -1 0000 0000#"), std::string::npos);
    EXPECT_EQ(bytes.substr(bytes.size() - 12), "#END_OF_VIZ\n");
    // The end line is 12 bytes long, and find returns its first occurrence. When that equals size
    // minus 12, the tail stands at the very end and nowhere else.
    EXPECT_EQ(bytes.find("#END_OF_VIZ\n"), bytes.size() - 12);
}

// Each refusal is provoked by spoiling one condition on a healthy handle and restoring it before
// the next. The restore matters: a condition left spoiled would make the following refusals pass
// for the wrong reason.
TEST(VizPause, RefusalsChangeNothing)
{
    VyrTestDir dir;
    VIZ_FILE *f = open_output(dir / "p.prt");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(viz_resume_file(f), 0); // not paused
    // The byte puts the handle into its writing state until viz_flush. It also stays in the file
    // and is the "x" of the final check.
    viz_write_bytes(f, "x", 1);
    EXPECT_EQ(viz_pause_file(f), 0); // still writing
    // Flushed before the tag check, because an unfinished write would be refused anyway and hide
    // the test of portion.
    viz_flush(f);
    static_cast<VIZ_TOC *>(f->toc)->portion = 0x8;
    EXPECT_EQ(viz_pause_file(f), 0); // inside a tag
    static_cast<VIZ_TOC *>(f->toc)->portion = 0;
    pfa_file *rec = f->pfa;
    f->pfa = nullptr;
    EXPECT_EQ(viz_pause_file(f), 0); // bad pfa
    // The record must be put back before anything else touches the handle; rec is the sole pointer
    // to it in the meantime.
    f->pfa = rec;
    EXPECT_TRUE(pfa_is_open(f->pfa));
    EXPECT_EQ(f->paused, 0);

    // Sections kept apart: no seekless append either way.
    f->open_mode = VIZ_MODE_OUTPUT_APART;
    EXPECT_EQ(viz_pause_file(f), 0);
    // Marked as paused by hand while the file is really open, so that "not paused" cannot be the
    // reason for the two refusals that follow.
    f->paused = 1;
    EXPECT_EQ(viz_resume_file(f), 0);
    f->open_mode = 0;
    EXPECT_EQ(viz_resume_file(f), 0); // invalid mode
    f->paused = 0;
    f->open_mode = VIZ_MODE_OUTPUT;
    EXPECT_TRUE(pfa_is_open(f->pfa));

    // Paused and resumed twice, then written on at the end.
    for (int i = 0; i < 2; ++i) {
        // The first round pauses from output mode, the second from append mode, since a resume
        // leaves VIZ_MODE_APPEND behind. Both have to work.
        ASSERT_EQ(viz_pause_file(f), 1);
        EXPECT_FALSE(pfa_is_open(f->pfa));
        EXPECT_EQ(viz_pause_file(f), 0); // already paused
        ASSERT_EQ(viz_resume_file(f), 1);
        EXPECT_EQ(f->open_mode, VIZ_MODE_APPEND);
        EXPECT_NE(f->memmgr, nullptr);
    }
    viz_write_bytes(f, "y\n", 2);
    EXPECT_EQ(viz_close_output(f), 0);
    const std::string bytes = VyrTestDir::read(dir / "p.prt");
    // Three bytes of text and twelve of tail make 15. The "x" from before the pauses and the "y"
    // from after them are adjacent, so the resumes neither lost nor repeated anything.
    EXPECT_EQ(bytes.substr(bytes.size() - 15), "xy\n#END_OF_VIZ\n");
}

TEST(VizEdit, EntryAddedInPlace)
{
    VyrTestDir dir;
    const std::string path = dir / "e.prt";
    VIZ_FILE *out = open_output(path);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(viz_close_output(out), 0);
    const std::string before = VyrTestDir::read(path);

    pfa_file *rec = nullptr;
    ASSERT_EQ(pfa_alloc_vyr_file(&rec), 0);
    ASSERT_EQ(pfa_put_full_name(rec, path.c_str()), 0);
    VIZ_FILE *f = viz_pfa_open_edit(rec, 1, 1);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->open_mode, VIZ_MODE_EDIT);
    // The file already ends with a tail, so an edit must not ask for another one.
    EXPECT_EQ(f->flags & VIZ_FL_WRITE_TAIL, 0u);
    EXPECT_EQ(f->version, 1474);
    ASSERT_EQ(viz_pause_file(f), 1);
    ASSERT_EQ(viz_resume_file(f), 1);
    EXPECT_EQ(f->open_mode, VIZ_MODE_EDIT);
    // The table is loaded before the entry is added, so that the entry joins the table the file
    // already has.
    ASSERT_EQ(viz_read_toc(f), 0);
    const VIZ_TOC_ENTRY e = entry(u"EDITED", 0x10);
    ASSERT_EQ(viz_write_toc_entry(f, &e, -1), 0);
    EXPECT_EQ(viz_close_edit(f), 0);
    EXPECT_EQ(viz_close_edit(nullptr), 99);

    const std::string after = VyrTestDir::read(path);
    ASSERT_EQ(after.size(), before.size());
    // Table lines are 81 bytes with the newline, so this is the line after the "#VIZ_TOC" one. The
    // entry's text takes 34 characters and 46 "#" fill it up to 80. Filler is replaced in place,
    // which is why the file keeps its size.
    const size_t line = before.find("#VIZ_TOC") + 81;
    EXPECT_EQ(after.substr(line, 81),
              (std::string("EDITED 10 10 4 1474 1 -1 0000 0000") + std::string(46, '#') + "\n"));
    EXPECT_EQ(after.substr(0, line), before.substr(0, line));

    // A file the edit cannot read gives no handle.
    ASSERT_TRUE(VyrTestDir::write(dir / "junk.prt", "not a model\n"));
    // The caller still owns rec after the edit was closed, so it can be pointed at another file
    // and is freed at the end.
    ASSERT_EQ(pfa_put_full_name(rec, (dir / "junk.prt").c_str()), 0);
    EXPECT_EQ(viz_open_edit(rec, 1), nullptr);
    pfa_free_vyr_file(&rec);
}

// A whole file compressed by compress(1) is edited through a plain copy and
// compressed again at close; the copy is gone afterwards.
TEST(VizEdit, CompressedFileRecompressedAtClose)
{
    VyrTestDir dir;
    const std::string path = dir / "c.prt";
    VIZ_FILE *out = open_output(path);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(viz_close_output(out), 0);
    const std::string plain = VyrTestDir::read(path);
    // The compressed bytes are moved back under the plain name. No ".Z" suffix is left, so the
    // open has to recognise the compression from the contents.
    testCommandOutput("compress -c '" + path + "' > '" + path + ".Z' && mv '" + path + ".Z' '" + path + "'");
    // Makes sure the compression took place; on a plain file the rest would test an ordinary edit.
    ASSERT_NE(VyrTestDir::read(path), plain);

    pfa_file *rec = nullptr;
    ASSERT_EQ(pfa_alloc_vyr_file(&rec), 0);
    ASSERT_EQ(pfa_put_full_name(rec, path.c_str()), 0);
    VIZ_FILE *f = viz_pfa_open_edit(rec, 1, 0);
    // Freed right after the open, while the handle is used further, so the handle must not lean on
    // the caller's record.
    pfa_free_vyr_file(&rec);
    ASSERT_NE(f, nullptr);
    EXPECT_NE(f->flags & VIZ_FL_DECOMPRESSED_COPY, 0u);
    ASSERT_NE(f->temp_name, nullptr);
    // Kept as a separate string because the handle, and temp_name with it, is gone after the
    // close.
    const std::string copy = f->temp_name;
    ASSERT_EQ(viz_read_toc(f), 0);
    const VIZ_TOC_ENTRY e = entry(u"EDITED", 0x10);
    ASSERT_EQ(viz_write_toc_entry(f, &e, -1), 0);
    EXPECT_EQ(viz_close_edit(f), 0);
    EXPECT_FALSE(VyrTestDir::exists(copy));

    // gzip also decodes compress streams, so the result is checked by a decoder other than the
    // library's own.
    testCommandOutput("gzip -dc < '" + path + "' > '" + path + ".out'");
    const std::string back = VyrTestDir::read(path + ".out");
    ASSERT_EQ(back.size(), plain.size());
    EXPECT_NE(back.find("EDITED 10 10 4 1474"), std::string::npos);
}

TEST(VizDuplicate, SecondHandleReadsTheSameTable)
{
    VyrTestDir dir;
    VIZ_FILE *f = open_output(dir / "d.prt");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(viz_can_duplicate(f), 0); // no named entry yet
    const VIZ_TOC_ENTRY e = entry(u"FIRST", 0x20);
    ASSERT_EQ(viz_write_toc_entry(f, &e, -1), 0);
    // The table goes to disk before a duplicate is asked for; until then the handle counts as one
    // that cannot be duplicated.
    ASSERT_EQ(viz_write_toc_to_disk(f, 0, 0), 0);
    EXPECT_EQ(viz_can_duplicate(f), 1);

    // A case spoils one condition of a handle that can otherwise be duplicated, and then mends it.
    // Mending has to happen before the close: temp_name, for instance, points at a string literal
    // that nobody may free. The swap of toc and attached undoes itself when done twice.
    struct Case {
        const char *why;
        void (*spoil)(VIZ_FILE *);
        void (*mend)(VIZ_FILE *);
    } cases[] = {
        {"old version", [](VIZ_FILE *h) { h->version = 959; }, [](VIZ_FILE *h) { h->version = 1474; }},
        {"temporary copy", [](VIZ_FILE *h) { h->temp_name = const_cast<char *>("x"); },
         [](VIZ_FILE *h) { h->temp_name = nullptr; }},
        {"no table", [](VIZ_FILE *h) { std::swap(h->toc, h->attached); },
         [](VIZ_FILE *h) { std::swap(h->toc, h->attached); }},
    };
    for (const Case &c : cases) {
        c.spoil(f);
        EXPECT_EQ(viz_can_duplicate(f), 0) << c.why;
        EXPECT_EQ(viz_duplicate_input(f), nullptr) << c.why;
        c.mend(f);
    }

    VIZ_FILE *d = viz_duplicate_input(f);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->open_mode, VIZ_MODE_INPUT);
    EXPECT_EQ(d->version, 1474);
    EXPECT_EQ(d->banner_offset, f->banner_offset);
    // The second handle has a file record of its own, so the two do not share a position.
    EXPECT_NE(d->pfa, f->pfa);
    const VIZ_TOC_ENTRY *got = viz_find_toc_entry(d, u"FIRST");
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->offset, 0x20u);
    char line[VIZ_LINE_SIZE];
    ASSERT_EQ(go_to_viz_banner(d), 0);
    ASSERT_NE(viz_read_line(d, line, VIZ_LINE_SIZE - 1), nullptr);
    EXPECT_EQ(std::string(line).substr(0, 5), "#Vyr/");
    // The duplicate is disposed of on its own; the original stays open and is closed normally
    // afterwards.
    EXPECT_EQ(viz_dispose(&d, 1), 0);
    EXPECT_EQ(viz_close_output(f), 0);
}

// What the copy-back hook saw.
struct CopyBack {
    // Kept in a global, because the hook is bound as a plain function pointer and gets no context
    // argument.
    int calls = 0;
    std::string bytes;
    std::string remote_host;
    int answer = 0;
};
CopyBack g_copy_back;

// Stands in for the host's copy command and merely records its arguments. The local file is read
// during the call, because the close deletes it soon after. Returning answer, 0 by default, makes
// the close succeed.
int copy_back(pfa_file *from, int, pfa_file *to, int)
{
    ++g_copy_back.calls;
    char name[PFA_NAME_SIZE] = "", host[PFA_HOST_SIZE] = "";
    pfa_get_full_name(from, name);
    g_copy_back.bytes = VyrTestDir::read(name);
    pfa_get_host(to, host);
    g_copy_back.remote_host = host;
    return g_copy_back.answer;
}

// A file of another host is written to a local copy, handed to the host's
// copy hook at close and then deleted; without the hook the close fails.
TEST(VizOutput, RemoteFileWrittenThroughLocalCopy)
{
    VyrTestDir dir;
    for (const int bound : {1, 0}) {
        SCOPED_TRACE(bound);
        pfa_file *rec = nullptr;
        ASSERT_EQ(pfa_alloc_vyr_file(&rec), 0);
        ASSERT_EQ(pfa_put_full_name(rec, (dir / "far.prt").c_str()), 0);
        ASSERT_EQ(pfa_put_host(rec, "farhost"), 0);
        // Guards the setup: if the record did not count as remote, the open would write far.prt
        // directly and make no copy.
        ASSERT_EQ(viz_pfa_is_remote_copy(rec), 1);
        int model = 0;
        VIZ_FILE *f = viz_pfa_open_output(rec, 1, 1474, nullptr, &model, nullptr, nullptr, 1, 1, 0);
        pfa_free_vyr_file(&rec);
        ASSERT_NE(f, nullptr);
        ASSERT_NE(f->remote_copy_name, nullptr);
        const std::string copy = f->remote_copy_name;
        EXPECT_TRUE(VyrTestDir::exists(copy));
        g_copy_back = CopyBack{};
        if (bound) {
            // The hook's scope covers just this close, so the next round runs without it again.
            Hook hook("rem_fcopy", reinterpret_cast<vyr_func_ptr>(&copy_back));
            EXPECT_EQ(viz_close_output(f), 0);
        } else {
            EXPECT_EQ(viz_close_output(f), -1);
        }
        EXPECT_EQ(g_copy_back.calls, bound);
        if (bound) {
            EXPECT_EQ(g_copy_back.remote_host, "farhost");
            EXPECT_EQ(g_copy_back.bytes.substr(0, 12), "#VIZ:2 PART ");
            EXPECT_EQ(g_copy_back.bytes.substr(g_copy_back.bytes.size() - 12), "#END_OF_VIZ\n");
        }
        EXPECT_FALSE(VyrTestDir::exists(copy));
        // The recording hook copies nothing, so far.prt must not exist; if it did, the output
        // would have bypassed the local copy.
        EXPECT_FALSE(VyrTestDir::exists(dir / "far.prt"));
    }
}

// A save descriptor tells how far the open came and gets the written file.
TEST(VizOutput, SaveDescriptorFollowsTheOpen)
{
    VyrTestDir dir;
    for (const bool good : {true, false}) {
        const std::string path = good ? dir / "s.prt" : dir / "none/s.prt";
        std::u16string name = wide(path);
        DbmsOp_Info info;
        dbmsop_info_init(&info, 10, 2, name.c_str(), nullptr);
        name.resize(VIZ_WNAME_SIZE);
        VIZ_FILE *f = viz_open_output_by_name(name.data(), 1, 1474, nullptr, nullptr, nullptr, &info, 1, 1, 1);
        EXPECT_EQ(f != nullptr, good);
        // A finished open leaves status 0 in the descriptor, one that fails on the missing
        // directory leaves 100.
        EXPECT_EQ(dbmsop_save_get_status(&info), good ? 0 : 100);
        if (good) {
            EXPECT_EQ(viz_close_output(f), 0);
            pfa_file *written = dbmsop_save_get_VIZ_pfa(&info, 0);
            ASSERT_NE(written, nullptr);
            char full[PFA_NAME_SIZE] = "";
            pfa_get_full_name(written, full);
            EXPECT_EQ(std::string(full), path);
        }
        // Cleared last, after the written file's record has been taken from the descriptor and its
        // name read.
        dbmsop_info_clear(&info);
    }
}

// An end line already written (as a finished section leaves it) takes the
// tail: the file ends with exactly one.
TEST(VizOutput, TailLandsOnAnEndLineAlreadyWritten)
{
    VyrTestDir dir;
    for (const std::string body : {"#SECTION\ndata\n#END_OF_VIZ\n", "#SECTION\ndata\n"}) {
        VIZ_FILE *f = open_output(dir / "t.prt");
        ASSERT_NE(f, nullptr);
        viz_write_bytes(f, body.data(), int(body.size()));
        EXPECT_EQ(viz_close_output(f), 0);
        const std::string bytes = VyrTestDir::read(dir / "t.prt");
        // Section and tail together are 9 + 5 + 12 = 26 bytes, and both bodies must end in the
        // same 26.
        EXPECT_EQ(bytes.substr(bytes.size() - 26), "#SECTION\ndata\n#END_OF_VIZ\n");
        EXPECT_EQ(bytes.find("#END_OF_VIZ\n"), bytes.size() - 12);
    }
}

// With the file layer's compression on, what follows the header and the
// first TOC block is one compressed stream, and the tail stays plain.
TEST(VizOutput, CompressedBodyAfterTheTable)
{
    VyrTestDir dir;
    const int old = vyr_set_compress_mode(1);
    VIZ_FILE *f = open_output(dir / "z.prt");
    // The mode is process-wide but is taken over at the open, so it can be reset at once; the
    // handle goes on compressing, as the next check shows.
    vyr_set_compress_mode(old);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->compressing, 1);
    int64_t body = 0;
    // The position right after the open is where header and first table block end and the
    // compressed stream will begin.
    viz_tell(f, &body);
    // 2000 lines of 13 bytes make 26000 bytes, so the bound below lets the stream and whatever
    // follows it take less than 6500.
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "0 1 -> 2 3 4\n";
    viz_write_bytes(f, text.data(), int(text.size()));
    EXPECT_EQ(viz_close_output(f), 0);
    const std::string bytes = VyrTestDir::read(dir / "z.prt");
    ASSERT_GT(bytes.size(), size_t(body) + 2);
    EXPECT_EQ(bytes.substr(size_t(body), 2), "\x1f\x9d");
    EXPECT_LT(bytes.size(), size_t(body) + text.size() / 4);
    EXPECT_EQ(bytes.substr(bytes.size() - 12), "#END_OF_VIZ\n");
    // The stream decodes to the text written.
    ASSERT_TRUE(VyrTestDir::write(dir / "mid.Z", bytes.substr(size_t(body), bytes.size() - 12 - size_t(body))));
    pfa_file *src = nullptr, *dst = nullptr;
    ASSERT_EQ(pfa_alloc_vyr_file(&src), 0);
    ASSERT_EQ(pfa_alloc_vyr_file(&dst), 0);
    ASSERT_EQ(pfa_put_full_name(src, (dir / "mid.Z").c_str()), 0);
    ASSERT_EQ(pfa_put_full_name(dst, (dir / "mid.txt").c_str()), 0);
    EXPECT_EQ(pfa_uncompress_file(src, dst, -1), 0);
    pfa_free_vyr_file(&src);
    pfa_free_vyr_file(&dst);
    const std::string decoded = VyrTestDir::read(dir / "mid.txt");
    EXPECT_EQ(decoded.size(), text.size());
    // Compared as a bool, so that a failure prints the offset of the first difference and not both
    // long texts.
    EXPECT_TRUE(decoded == text) << std::mismatch(decoded.begin(), decoded.end(), text.begin()).first - decoded.begin();
}

} // namespace
