/*
 * Checks the optional FeatRefData section of a model file and the listeners that are called around
 * reading and writing it. A listener called before writing can hang a record on the handle's
 * featref, which then goes out with the file; one called after reading sees the record that came
 * in. Some tests call the section functions directly on handles made by the fixture, others go
 * through a whole open and close with the tagfile helpers. Listeners are registered globally, so
 * the fixture removes them after each test, together with its handles and the recorded calls.
 */
#include "modelfile/vizsbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "basictk/rtlcore/xar.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfaparse.h"
#include "modelfile/vizbuffer.h"
#include "modelfile/viztoc.h"
#include "tests/coretools/coretools_trace_testutil.h"
#include "tests/modelfile/viztagfile_testutil.h"
#include "tests/modelfile/viztaglocation_testutil.h"
#include "tests/support/vyrtestdir.h"

namespace {

struct Call {
    void *data;
    void *data2;
    VIZ_FILE *file;
    int event;
};

std::vector<Call> g_calls;
// What record_call returns. It stays 0 unless a test sets it, and the fixture puts it back.
int g_answer = 0;

int record_call(void *data, void *data2, VIZ_FILE *file, int event)
{
    g_calls.push_back({data, data2, file, event});
    return g_answer;
}

// Answers 1 without recording, so its effect shows in the result of the notify call and not in
// g_calls.
int other_listener(void *, void *, VIZ_FILE *, int) { return 1; }

// Creates a record with no members, as a listener that found nothing would.
int make_empty_record(void *, void *, VIZ_FILE *file, int)
{
    // The record comes from getmem because the handle owns it from here on and viz_free_featref
    // has to release it.
    auto *rec = static_cast<viz_featref *>(getmem(sizeof(viz_featref)));
    *rec = {-1, -1, -1, nullptr};
    file->featref = rec;
    return 0;
}

// Hangs a record on the handle with spin 3, rnum 4, stud 5 and one member per tag. Member k holds
// 10 * k + j at position j, so the second one holds 10, 11, 12 and 13. The old pointer is
// overwritten without being freed, so the handle must not hold a record yet.
viz_featref *give_record(VIZ_FILE *f, std::initializer_list<const char *> tags)
{
    auto *rec = static_cast<viz_featref *>(getmem(sizeof(viz_featref)));
    *rec = {3, 4, 5, nullptr};
    rec->members = static_cast<viz_featref_member *>(xar_alloc(0, sizeof(viz_featref_member), 4));
    int k = 0;
    for (const char *t : tags) {
        // Zeroed first, because the loop below copies the tag without its terminator.
        viz_featref_member m{};
        for (int i = 0; t[i]; ++i)
            m.tag[i] = char16_t(t[i]);
        for (int j = 0; j < 4; ++j)
            m.memb[j] = 10 * k + j;
        xar_append(&rec->members, 1, &m);
        ++k;
    }
    f->featref = rec;
    return rec;
}

class Strongbox : public ::testing::Test {
protected:
    std::vector<VIZ_FILE *> files_;
    // Removal needs the event as well as the id, so both are kept.
    std::vector<std::pair<int, int>> ids_;

    // Listeners go before the handles, so disposing of a handle cannot reach one of them. An id
    // that a test has already removed is still in ids_ and is removed a second time here.
    ~Strongbox() override
    {
        for (auto [event, id] : ids_)
            viz_strongbox_remove_id(event, id);
        for (VIZ_FILE *&f : files_)
            viz_dispose(&f, 1);
        g_calls.clear();
        g_answer = 0;
    }
    // Makes a handle with no file behind it, which the fixture disposes of. The default version
    // 1474 is recent enough to have the section; the tests pass 1061 for one that is too old.
    VIZ_FILE *handle(int version = 1474)
    {
        int code = -1;
        VIZ_FILE *f = viz_new_file(&code);
        EXPECT_NE(f, nullptr);
        f->version = version;
        files_.push_back(f);
        return f;
    }
    // A PART handle on path opened with mode.
    VIZ_FILE *on_file(const std::string &path, const char *mode, int open_mode)
    {
        VIZ_FILE *f = handle();
        // The name must be set before the open, and the tests run left to right and stop at the
        // first failure. The first two calls report success as 0, the buffer call as 1. After a
        // failure the handle is still in files_, so it is not lost.
        if (pfa_put_full_name(f->pfa, path.c_str()) != 0 || pfa_fopen(f->pfa, 0, mode) != 0 || viz_alloc_buffer(f) != 1)
            return nullptr;
        f->viz_type = 1;
        viz_set_open_mode(f, open_mode);
        return f;
    }
    // A file of header, banner, one TOC block with these entries, end line.
    bool write_file(const std::string &path, std::initializer_list<const char *> names)
    {
        VIZ_FILE *w = on_file(path, "w+b", VIZ_MODE_OUTPUT);
        if (!w)
            return false;
        const std::string header = "#H a b c d e f g h i 00000000 x\n", banner = "#Vyr/test\n", end = "#END_OF_VIZ\n";
        viz_write_bytes(w, header.data(), int(header.size()));
        // The header starts at byte 0, so its length is the offset of the banner.
        w->banner_offset = int64_t(header.size());
        viz_write_bytes(w, banner.data(), int(banner.size()));
        // The table takes its place between banner and end line while still empty. The entries are
        // added afterwards and viz_write_toc_to_disk puts them out.
        bool ok = viz_write_initial_toc(w) == 0;
        viz_write_bytes(w, end.data(), int(end.size()));
        for (const char *n : names) {
            VIZ_TOC_ENTRY e{};
            for (int i = 0; n[i]; ++i)
                e.name[i] = char16_t(n[i]);
            // No section is written for the names; all entries share the offset just past the
            // header.
            e.offset = uint32_t(header.size());
            e.version = 1474;
            e.count = 1;
            ok = ok && viz_write_toc_entry(w, &e, -1) == 0;
        }
        ok = ok && viz_write_toc_to_disk(w, 0, 0) == 0;
        // Flushed and closed here so that the content is on disk when a test opens the path for
        // reading. The handle itself lives on until the fixture disposes of it.
        viz_flush(w);
        pfa_close(w->pfa);
        return ok;
    }
    // Registers a listener and notes it for removal, so a test that stops at a failed assertion
    // leaves none behind for the next one.
    int add(int event, viz_strongbox_fn fn, void *data = nullptr, void *data2 = nullptr)
    {
        const int id = viz_strongbox_add(event, fn, data, data2);
        EXPECT_GE(id, 0);
        ids_.push_back({event, id});
        return id;
    }
};

TEST_F(Strongbox, ApplicationIsRegisteredOnceAndKept)
{
    const int key = viz_strongbox_app();
    EXPECT_GE(key, 0);
    EXPECT_EQ(viz_strongbox_app(), key);
    // A null function is refused with -1. The call does not go through add, which expects an id of
    // 0 or more.
    EXPECT_EQ(viz_strongbox_add(0, nullptr, nullptr, nullptr), -1);
}

TEST_F(Strongbox, ListenersSeeTheirDataTheHandleAndTheEvent)
{
    VIZ_FILE *f = handle();
    int a = 0, b = 0;
    add(VIZ_SBOX_AFTER_READ, record_call, &a, &b);
    // The same function listens to both events with different data, so a call for the wrong event
    // or with swapped pointers would show.
    add(VIZ_SBOX_BEFORE_WRITE, record_call, &b, nullptr);

    EXPECT_EQ(viz_notify_strongbox(f, VIZ_SBOX_AFTER_READ), 0);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].data, &a);
    EXPECT_EQ(g_calls[0].data2, &b);
    EXPECT_EQ(g_calls[0].file, f);
    EXPECT_EQ(g_calls[0].event, VIZ_SBOX_AFTER_READ);

    // The listener's 7 comes back as 1: the notify call reports that there was a nonzero answer,
    // not its value.
    g_answer = 7;
    EXPECT_EQ(viz_notify_strongbox(f, VIZ_SBOX_BEFORE_WRITE), 1);
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[1].data, &b);
    EXPECT_EQ(g_calls[1].event, VIZ_SBOX_BEFORE_WRITE);
}

TEST_F(Strongbox, RemovedListenersAreNotCalled)
{
    VIZ_FILE *f = handle();
    add(VIZ_SBOX_AFTER_READ, record_call);
    const int other = add(VIZ_SBOX_AFTER_READ, other_listener);
    // record_call answers 0 and other_listener 1, which makes the result 1. With the second one
    // removed by id it drops to 0.
    EXPECT_EQ(viz_notify_strongbox(f, VIZ_SBOX_AFTER_READ), 1);
    viz_strongbox_remove_id(VIZ_SBOX_AFTER_READ, other);
    EXPECT_EQ(viz_notify_strongbox(f, VIZ_SBOX_AFTER_READ), 0);
    EXPECT_EQ(g_calls.size(), 2u);
    // Removal by function needs no id. The count stays at 2, one call for each of the two rounds
    // before it.
    viz_strongbox_remove(VIZ_SBOX_AFTER_READ, record_call);
    EXPECT_EQ(viz_notify_strongbox(f, VIZ_SBOX_AFTER_READ), 0);
    EXPECT_EQ(g_calls.size(), 2u);
}

TEST_F(Strongbox, FileWithoutTheSectionOpensWithoutRecord)
{
    VyrTestDir dir;
    const std::string path = dir / "plain.prt";
    ASSERT_TRUE(write_file(path, {"OTHER"}));
    VIZ_FILE *r = on_file(path, "rb", VIZ_MODE_INPUT);
    ASSERT_NE(r, nullptr);
    add(VIZ_SBOX_AFTER_READ, record_call);
    // A missing section counts as success, which is 1 for reading, whereas viz_write_sbox reports
    // success as 0.
    EXPECT_EQ(viz_read_featref(r), 1);
    EXPECT_EQ(r->featref, nullptr);
    EXPECT_TRUE(g_calls.empty()); // nothing was read, so nothing to see
}

// The file system takes tag hints while one of these lives.
std::vector<std::vector<std::u16string>> g_hints;
// Notes the names of one hint call as one list, so the tests can check both how many calls came
// and what they held. The names arrive as an array of count pointers to UTF-16 strings.
int record_hints(pfa_file *, int count, void *names)
{
    std::vector<std::u16string> got;
    for (int i = 0; i < count; ++i)
        got.emplace_back(static_cast<const char16_t **>(names)[i]);
    g_hints.push_back(got);
    return 0;
}
// Installs record_hints as the tag hint method of the standard file system and takes it out again
// when the object goes, so later tests run without it.
struct HintingLocation {
    HintingLocation()
    {
        pfa_file *rec = pfa_from_name("/"); // the built-in locations come with the first record
        pfa_free_vyr_file(&rec);
        set(reinterpret_cast<pfaloc_method_fn>(&record_hints));
        g_hints.clear();
    }
    ~HintingLocation() { set(nullptr); }
    static void set(pfaloc_method_fn fn)
    {
        // Installing and removing take the same path: append the location, change the one method,
        // then finish with pfa_loc_register_setup.
        EXPECT_TRUE(pfa_loc_register_append(PfaStdFilesystem));
        if (fn)
            pfa_loc_method_register(PfaStdFilesystem, PFAM_PfaLocVizTagHint, PLM_CALL_FIP, fn);
        else
            pfa_loc_method_unregister(PfaStdFilesystem, PFAM_PfaLocVizTagHint);
        pfa_loc_register_setup(0);
    }
};

TEST_F(Strongbox, LocationHearsOfTheSectionsWhenTheFileHasAnIndentTag)
{
    const std::vector<std::u16string> both = {u"FeatRefData", u"IndentTag"};
    VyrTestDir dir;
    const std::string with = dir / "with.prt", without = dir / "without.prt";
    ASSERT_TRUE(write_file(with, {"A", "IndentTag"}));
    ASSERT_TRUE(write_file(without, {"A"}));
    // Created after both files are written, so the hints can come from the reads alone.
    HintingLocation location;
    VIZ_FILE *r = on_file(without, "rb", VIZ_MODE_INPUT);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(viz_read_featref(r), 1);
    EXPECT_TRUE(g_hints.empty());
    r = on_file(with, "rb", VIZ_MODE_INPUT);
    ASSERT_NE(r, nullptr);
    // The file has IndentTag but no FeatRefData, so no record is read and the answer is still 1.
    // The location nevertheless hears both names, in a single call.
    EXPECT_EQ(viz_read_featref(r), 1);
    EXPECT_EQ(g_hints, (std::vector<std::vector<std::u16string>>{both}));

    // Before a write the location always hears of them.
    g_hints.clear();
    VIZ_FILE *w = on_file(dir / "out.prt", "w+b", VIZ_MODE_OUTPUT);
    ASSERT_NE(w, nullptr);
    w->version = 1474;
    EXPECT_EQ(viz_write_sbox(w), 0);
    EXPECT_EQ(g_hints, (std::vector<std::vector<std::u16string>>{both}));
}

TEST_F(Strongbox, OldFilesAndHeldRecordsAreNotRead)
{
    // None of these handles has a file open, so the answer 1 has to come without reading. A null
    // handle gives the same answer.
    VIZ_FILE *old = handle(1061);
    EXPECT_EQ(viz_read_featref(old), 1);
    EXPECT_EQ(old->featref, nullptr);
    EXPECT_EQ(viz_read_featref(nullptr), 1);
    VIZ_FILE *held = handle();
    viz_featref *rec = give_record(held, {"a"});
    EXPECT_EQ(viz_read_featref(held), 1);
    // The same pointer must still be there: a record already held is neither replaced nor read
    // again.
    EXPECT_EQ(held->featref, rec);
}

TEST_F(Strongbox, NothingIsWrittenWithoutRecord)
{
    add(VIZ_SBOX_BEFORE_WRITE, record_call);
    // Below the first version with the section, or with the structure already
    // written, the listeners are not even asked.
    VIZ_FILE *old = handle(1061);
    EXPECT_EQ(viz_write_sbox(old), 0);
    VIZ_FILE *written = handle();
    written->struct_written = 1;
    EXPECT_EQ(viz_write_sbox(written), 0);
    EXPECT_TRUE(g_calls.empty());

    // This handle is recent enough and not yet written, so the listener is asked once. It makes no
    // record, and writing nothing is a success.
    VIZ_FILE *f = handle();
    EXPECT_EQ(viz_write_sbox(f), 0);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].event, VIZ_SBOX_BEFORE_WRITE);
    EXPECT_EQ(viz_write_sbox(nullptr), 0);
}

TEST_F(Strongbox, RecordWithoutMembersIsNotWritten)
{
    // The record appears while the listeners run, so featref is null when viz_write_sbox is called
    // and set when it returns. With no members in it there is nothing to write, but the record
    // still has to be freed.
    add(VIZ_SBOX_BEFORE_WRITE, make_empty_record);
    VIZ_FILE *f = handle();
    EXPECT_EQ(viz_write_sbox(f), 0);
    ASSERT_NE(f->featref, nullptr);
    EXPECT_EQ(viz_free_featref(f), 1);
}

TEST_F(Strongbox, CopyAndFree)
{
    VIZ_FILE *from = handle(), *to = handle(), *none = handle();
    EXPECT_EQ(viz_copy_featref(none, to), 1); // nothing to copy
    EXPECT_EQ(to->featref, nullptr);

    give_record(from, {"first", "second"});
    ASSERT_EQ(viz_copy_featref(from, to), 1);
    auto *copy = static_cast<viz_featref *>(to->featref);
    ASSERT_NE(copy, nullptr);
    const auto *orig = static_cast<viz_featref *>(from->featref);
    // The members must be a separate array, since the copy is freed below while the source keeps
    // its own.
    EXPECT_NE(copy->members, orig->members);
    EXPECT_EQ(copy->spin, 3);
    EXPECT_EQ(copy->rnum, 4);
    EXPECT_EQ(copy->stud, 5);
    ASSERT_EQ(xar_count(&copy->members), 2);
    EXPECT_EQ(std::u16string(copy->members[1].tag), u"second");
    // Second member, last position: 10 * 1 + 3.
    EXPECT_EQ(copy->members[1].memb[3], 13);

    EXPECT_EQ(viz_copy_featref(from, to), 0); // the target holds one already
    EXPECT_EQ(viz_free_featref(to), 1);
    // Freeing answers 1 when there was a record to release and 0 when there was none.
    EXPECT_EQ(viz_free_featref(to), 0);
    // A null source is a failure, unlike the handle without a record above.
    EXPECT_EQ(viz_copy_featref(nullptr, to), 0);
    // The source's record goes with its handle.
}

// Fills the handle's record at event 1, as a feature module would.
int fill_record(void *, void *, VIZ_FILE *file, int)
{
    // The second tag is long on purpose, to show that its 35 characters survive both section
    // forms.
    give_record(file, {"first", "a tag of thirty-five characters...."});
    return 0;
}

// What a listener saw of the record after reading.
struct Seen {
    // Copies of the tags, so they can be compared whatever becomes of the record.
    std::vector<std::u16string> tags;
    int stud = 0;
};
int see_record(void *data, void *, VIZ_FILE *file, int)
{
    auto *seen = static_cast<Seen *>(data);
    // Without a record on the handle, seen stays as it was.
    if (const auto *rec = static_cast<const viz_featref *>(file->featref)) {
        seen->stud = rec->stud;
        for (int i = 0; i < xar_count(&rec->members); ++i)
            seen->tags.emplace_back(rec->members[i].tag);
    }
    return 0;
}

// A record a listener makes before writing goes out with the file and comes
// back at the next open, in either section form.
TEST_F(Strongbox, RecordFilledBeforeWritingIsReadBack)
{
    // The first round writes the section as text, the second as binary.
    for (int binary : {0, 1}) {
        SCOPED_TRACE(binary);
        TagFileSwitches switches(0, binary, 0);
        VyrTestDir dir;
        const std::string path = dir / "featref.prt";
        const int fill = add(VIZ_SBOX_BEFORE_WRITE, fill_record);
        VIZ_FILE *w = tagfile_open_output(path);
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(viz_close_output(w), 0);
        // Removed before the next round adds it again. Two of them would run on the same handle,
        // and the second give_record would overwrite the pointer to the first record.
        viz_strongbox_remove_id(VIZ_SBOX_BEFORE_WRITE, fill);

        Seen seen;
        // The listener keeps the address of seen, so it is removed at the end of the round, before
        // seen goes out of scope.
        const int see = add(VIZ_SBOX_AFTER_READ, see_record, &seen);
        VIZ_FILE *r = tagfile_open_input(path);
        ASSERT_NE(r, nullptr);
        const VIZ_TOC_ENTRY *e = viz_find_toc_entry(r, u"FeatRefData");
        ASSERT_NE(e, nullptr);
        // The binary form adds 8 to the flags of the text form, 1 + 8 = 9.
        EXPECT_EQ(e->flags, binary ? 9u : 1u);
        const auto *rec = static_cast<const viz_featref *>(r->featref);
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(rec->spin, 3);
        EXPECT_EQ(rec->rnum, 4);
        EXPECT_EQ(rec->stud, 5);
        ASSERT_EQ(xar_count(&rec->members), 2);
        EXPECT_EQ(rec->members[1].memb[2], 12);
        EXPECT_EQ(seen.tags, (std::vector<std::u16string>{u"first", u"a tag of thirty-five characters...."}));
        EXPECT_EQ(viz_get_user_value(r), 0);
        EXPECT_EQ(viz_close_input(r), 0);
        viz_strongbox_remove_id(VIZ_SBOX_AFTER_READ, see);
    }
}

// A file written after a value was edited carries the marker, and its
// reader is told.
TEST_F(Strongbox, EditedValuesMarkTheRecord)
{
    TagFileSwitches switches(0, 1, 0);
    VyrTestDir dir;
    const std::string path = dir / "edited.prt";
    VIZ_FILE *w = tagfile_open_output(path);
    ASSERT_NE(w, nullptr);
    give_record(w, {"x"});
    // give_record has set stud to 5. With this flag the file carries VIZ_FEATREF_MODIFIED there
    // instead, as the reader sees below.
    w->value_edited = 1;
    ASSERT_EQ(viz_close_output(w), 0);

    coretest::TraceCapture::path();
    coretest::TraceCapture capture;
    set_run_mode(1);
    VIZ_FILE *r = tagfile_open_input(path);
    // Reset before the first ASSERT, which would leave the test on failure with the run mode still
    // at 1.
    set_run_mode(0);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->featref, nullptr);
    EXPECT_EQ(static_cast<const viz_featref *>(r->featref)->stud, VIZ_FEATREF_MODIFIED);
    // The message appears while the file is being read, although its text names a write function.
    EXPECT_NE(capture.take().find("VyrVIZWriteDatumPre:  data may have been modified"), std::string::npos);
    EXPECT_EQ(viz_close_input(r), 0);
}

// A section that is not the record fails the open rather than being passed
// over.
TEST_F(Strongbox, UnreadableSectionFailsTheOpen)
{
    VyrTestDir dir;
    const std::string path = dir / "raw.prt";
    VIZ_FILE *w = tagfile_open_output(path);
    ASSERT_NE(w, nullptr);
    // Puts seven raw bytes under the section's name. The handle has no record, so closing adds no
    // real section next to them.
    ASSERT_EQ(viz_write_binary_tag_low(w, u"FeatRefData", "0 1 ->\n", 7, 0, 0), 0);
    ASSERT_EQ(viz_close_output(w), 0);
    EXPECT_EQ(tagfile_open_input(path), nullptr);
}

// With a secondary graphics file the record goes into both files, and the
// model file's copy is the one read back.
TEST_F(Strongbox, RecordGoesIntoTheGraphicsFileToo)
{
    TagFileSwitches switches(0, 1, 0);
    // Must exist before the output is opened, because the handle already has its graphics file
    // when the open returns.
    SectionFiles location(128);
    VyrTestDir dir;
    const std::string path = dir / "box.prt";
    VIZ_FILE *w = tagfile_open_output(path);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->graphics_file, nullptr);
    give_record(w, {"g"});
    ASSERT_EQ(viz_close_output(w), 0);
    EXPECT_NE(VyrTestDir::read(path).find("#FeatRefData\n"), std::string::npos);
    // The graphics file has the model file's path with ".pgl" added.
    EXPECT_NE(VyrTestDir::read(dir / "box.prt.pgl").find("#FeatRefData\n"), std::string::npos);

    VIZ_FILE *r = tagfile_open_input(path);
    ASSERT_NE(r, nullptr);
    int count = 0;
    VIZ_TOC_ENTRY *entries = nullptr;
    ASSERT_EQ(viz_get_toc_entries(r, &count, &entries), 0);
    // Exactly one entry of that name may show up, in binary form, so the copy in the graphics file
    // is not listed as a second one.
    std::vector<uint32_t> flags;
    for (int i = 0; i < count; ++i)
        if (std::u16string(entries[i].name) == u"FeatRefData")
            flags.push_back(entries[i].flags);
    EXPECT_EQ(flags, (std::vector<uint32_t>{9u})) << flags.size();
    const auto *rec = static_cast<const viz_featref *>(r->featref);
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(xar_count(&rec->members), 1);
    EXPECT_EQ(std::u16string(rec->members[0].tag), u"g");
    EXPECT_EQ(viz_close_input(r), 0);
}

} // namespace
