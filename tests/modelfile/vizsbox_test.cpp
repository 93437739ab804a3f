#include "modelfile/vizsbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "basictk/rtlcore/xar.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfaparse.h"
#include "modelfile/vizbuffer.h"
#include "modelfile/viztoc.h"
#include "tests/support/vyrtestdir.h"

namespace {

struct Call {
    void *data;
    void *data2;
    VIZ_FILE *file;
    int event;
};

std::vector<Call> g_calls;
int g_answer = 0;

int record_call(void *data, void *data2, VIZ_FILE *file, int event)
{
    g_calls.push_back({data, data2, file, event});
    return g_answer;
}

int other_listener(void *, void *, VIZ_FILE *, int) { return 1; }

// Creates a record with no members, as a listener that found nothing would.
int make_empty_record(void *, void *, VIZ_FILE *file, int)
{
    auto *rec = static_cast<viz_featref *>(getmem(sizeof(viz_featref)));
    *rec = {-1, -1, -1, nullptr};
    file->featref = rec;
    return 0;
}

viz_featref *give_record(VIZ_FILE *f, std::initializer_list<const char *> tags)
{
    auto *rec = static_cast<viz_featref *>(getmem(sizeof(viz_featref)));
    *rec = {3, 4, 5, nullptr};
    rec->members = static_cast<viz_featref_member *>(xar_alloc(0, sizeof(viz_featref_member), 4));
    int k = 0;
    for (const char *t : tags) {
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
    std::vector<std::pair<int, int>> ids_;

    ~Strongbox() override
    {
        for (auto [event, id] : ids_)
            viz_strongbox_remove_id(event, id);
        for (VIZ_FILE *&f : files_)
            viz_dispose(&f, 1);
        g_calls.clear();
        g_answer = 0;
    }
    VIZ_FILE *handle(int version = 1474)
    {
        int code = -1;
        VIZ_FILE *f = viz_new_file(&code);
        EXPECT_NE(f, nullptr);
        f->version = version;
        files_.push_back(f);
        return f;
    }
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
    EXPECT_EQ(viz_strongbox_add(0, nullptr, nullptr, nullptr), -1);
}

TEST_F(Strongbox, ListenersSeeTheirDataTheHandleAndTheEvent)
{
    VIZ_FILE *f = handle();
    int a = 0, b = 0;
    add(VIZ_SBOX_AFTER_READ, record_call, &a, &b);
    add(VIZ_SBOX_BEFORE_WRITE, record_call, &b, nullptr);

    EXPECT_EQ(viz_notify_strongbox(f, VIZ_SBOX_AFTER_READ), 0);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].data, &a);
    EXPECT_EQ(g_calls[0].data2, &b);
    EXPECT_EQ(g_calls[0].file, f);
    EXPECT_EQ(g_calls[0].event, VIZ_SBOX_AFTER_READ);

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
    EXPECT_EQ(viz_notify_strongbox(f, VIZ_SBOX_AFTER_READ), 1);
    viz_strongbox_remove_id(VIZ_SBOX_AFTER_READ, other);
    EXPECT_EQ(viz_notify_strongbox(f, VIZ_SBOX_AFTER_READ), 0);
    EXPECT_EQ(g_calls.size(), 2u);
    viz_strongbox_remove(VIZ_SBOX_AFTER_READ, record_call);
    EXPECT_EQ(viz_notify_strongbox(f, VIZ_SBOX_AFTER_READ), 0);
    EXPECT_EQ(g_calls.size(), 2u);
}

TEST_F(Strongbox, FileWithoutTheSectionOpensWithoutRecord)
{
    VyrTestDir dir;
    const std::string path = dir / "plain.prt";
    {
        VIZ_FILE *w = handle();
        ASSERT_EQ(pfa_put_full_name(w->pfa, path.c_str()), 0);
        ASSERT_EQ(pfa_fopen(w->pfa, 0, "w+b"), 0);
        ASSERT_EQ(viz_alloc_buffer(w), 1);
        w->viz_type = 1;
        viz_set_open_mode(w, VIZ_MODE_OUTPUT);
        const std::string header = "#H a b c d e f g h i 00000000 x\n", banner = "#Vyr/test\n", end = "#END_OF_VIZ\n";
        viz_write_bytes(w, header.data(), int(header.size()));
        w->banner_offset = int64_t(header.size());
        viz_write_bytes(w, banner.data(), int(banner.size()));
        ASSERT_EQ(viz_write_initial_toc(w), 0);
        viz_write_bytes(w, end.data(), int(end.size()));
        viz_flush(w);
        pfa_close(w->pfa);
    }
    VIZ_FILE *r = handle();
    ASSERT_EQ(pfa_put_full_name(r->pfa, path.c_str()), 0);
    ASSERT_EQ(pfa_fopen(r->pfa, 0, "rb"), 0);
    ASSERT_EQ(viz_alloc_buffer(r), 1);
    r->viz_type = 1;
    viz_set_open_mode(r, VIZ_MODE_INPUT);
    add(VIZ_SBOX_AFTER_READ, record_call);
    EXPECT_EQ(viz_read_featref(r), 1);
    EXPECT_EQ(r->featref, nullptr);
    EXPECT_TRUE(g_calls.empty()); // nothing was read, so nothing to see
}

TEST_F(Strongbox, OldFilesAndHeldRecordsAreNotRead)
{
    VIZ_FILE *old = handle(1061);
    EXPECT_EQ(viz_read_featref(old), 1);
    EXPECT_EQ(old->featref, nullptr);
    EXPECT_EQ(viz_read_featref(nullptr), 1);
    VIZ_FILE *held = handle();
    viz_featref *rec = give_record(held, {"a"});
    EXPECT_EQ(viz_read_featref(held), 1);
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

    VIZ_FILE *f = handle();
    EXPECT_EQ(viz_write_sbox(f), 0);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].event, VIZ_SBOX_BEFORE_WRITE);
    EXPECT_EQ(viz_write_sbox(nullptr), 0);
}

TEST_F(Strongbox, RecordWithoutMembersIsNotWritten)
{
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
    EXPECT_NE(copy->members, orig->members);
    EXPECT_EQ(copy->spin, 3);
    EXPECT_EQ(copy->rnum, 4);
    EXPECT_EQ(copy->stud, 5);
    ASSERT_EQ(xar_count(&copy->members), 2);
    EXPECT_EQ(std::u16string(copy->members[1].tag), u"second");
    EXPECT_EQ(copy->members[1].memb[3], 13);

    EXPECT_EQ(viz_copy_featref(from, to), 0); // the target holds one already
    EXPECT_EQ(viz_free_featref(to), 1);
    EXPECT_EQ(viz_free_featref(to), 0);
    EXPECT_EQ(viz_copy_featref(nullptr, to), 0);
    // The source's record goes with its handle.
}

} // namespace
