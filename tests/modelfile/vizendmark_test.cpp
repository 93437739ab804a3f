/*
 * Exercises finding, writing and moving the end marker of a model file, and the user data block
 * that files before version 960 may carry behind it. Each test writes a small file, opens it
 * through a handle that sets version and mode by hand, and checks positions or the bytes left on
 * disk. User data must be saved before an append and restored after the new marker is written,
 * since the append overwrites that place.
 */
#include "modelfile/vizendmark.h"

#include <gtest/gtest.h>

#include <string>

#include "fileaccess/pfaname.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfaparse.h"
#include "modelfile/vizbuffer.h"
#include "tests/support/vyrtestdir.h"

namespace {

// Opens a file that must already exist, because "rb+" does not create one. Failures are reported
// with EXPECT, as gtest's ASSERT macros cannot be used in a constructor.
struct Handle {
    VIZ_FILE *f = nullptr;
    Handle(const std::string &path, int version, int viz_type = 7)
    {
        int code = -1;
        f = viz_new_file(&code);
        EXPECT_EQ(pfa_put_full_name(f->pfa, path.c_str()), 0);
        EXPECT_EQ(pfa_fopen(f->pfa, 0, "rb+"), 0);
        viz_alloc_buffer(f);
        f->version = version;
        f->viz_type = viz_type;
        // Version, type and mode are set directly, not read from the file's header, so one file
        // can be tried as different versions.
        f->open_mode = VIZ_MODE_EDIT;
    }
    ~Handle() { viz_dispose(&f, 1); }
    int64_t tell()
    {
        // Stays -1 if the tell fails, a position that no test expects.
        int64_t at = -1;
        viz_tell(f, &at);
        return at;
    }
};

TEST(VizEndMarker, FoundWithoutTableOfContents)
{
    VyrTestDir dir;
    // On success the position is where the marker starts or belongs: 15 + 5 = 20 in the first row.
    // Files of at most 12 bytes here end up at their end, and the last row reports 100 and stays
    // at 0.
    const struct {
        std::string bytes;
        int result;
        int64_t at;
    } cases[] = {
        {"#VIZ:2 NEUTRAL\nbody\n#END_OF_VIZ\n", 0, 20},
        {"#END_OF_VIZ\n", 0, 12}, // 12 bytes: stays at the end
        {"short", 0, 5},
        {"#VIZ:2 NEUTRAL\nbody without marker\n", 100, 0}, // nothing tells where the data end
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        ASSERT_TRUE(VyrTestDir::write(dir / "f.neu", c.bytes));
        Handle h(dir / "f.neu", 1474);
        EXPECT_EQ(viz_go_to_end_marker(h.f), c.result);
        EXPECT_EQ(h.tell(), c.at);
    }
}

TEST(VizEndMarker, EnsureWritesOnlyWhenMissing)
{
    VyrTestDir dir;
    // Both bodies must end up identical: a marker already there is not doubled, and a missing one
    // is added.
    for (const std::string body : {"data\n#END_OF_VIZ\n", "data\n"}) {
        ASSERT_TRUE(VyrTestDir::write(dir / "f.neu", body));
        {
            Handle h(dir / "f.neu", 1474);
            EXPECT_EQ(viz_ensure_end_marker(h.f), 0);
            viz_flush(h.f);
        }
        EXPECT_EQ(VyrTestDir::read(dir / "f.neu"), "data\n#END_OF_VIZ\n");
    }
}

TEST(VizEndMarker, TrailingUserDataOfOldFiles)
{
    VyrTestDir dir;
    const std::string old = "#VIZ:2 NEUTRAL 900\nbody\n#END_OF_VIZ\n#VIZ_USER_DATA\nvalues\n#END_OF_USER_DATA\n";
    ASSERT_TRUE(VyrTestDir::write(dir / "old.neu", old));
    {
        Handle h(dir / "old.neu", 900);
        // 105 means a block was found, 99 that the version is too new to have one, and -1 that an
        // old file has none. Asking leaves the position at 0.
        EXPECT_EQ(viz_has_trailing_user_data(h.f), 105);
        EXPECT_EQ(h.tell(), 0);
        EXPECT_EQ(viz_go_to_trailing_user_data(h.f), 0);
        EXPECT_EQ(h.tell(), int64_t(old.find("#VIZ_USER_DATA")));
    }
    {
        Handle h(dir / "old.neu", 960);
        EXPECT_EQ(viz_has_trailing_user_data(h.f), 99);
    }
    ASSERT_TRUE(VyrTestDir::write(dir / "plain.neu", "#VIZ:2 NEUTRAL 900\nbody\n#END_OF_VIZ\n"));
    Handle h(dir / "plain.neu", 900);
    EXPECT_EQ(viz_has_trailing_user_data(h.f), -1);
}

// An append at the marker of an old file keeps its user data behind the new
// marker, whether the new bytes are longer or shorter than the old block.
TEST(VizEndMarker, UserDataKeptAfterAnAppend)
{
    VyrTestDir dir;
    const std::string trailer = "#VIZ_USER_DATA\nvalues of the user\nmore values\n#END_OF_USER_DATA\n";
    const std::string head = "#VIZ:2 NEUTRAL 900\nbody\n";
    // The first text is 9 + 300 + 1 = 310 bytes and runs over the whole 64-byte trailer; the empty
    // one rewrites the marker in place.
    for (const std::string &added : {std::string("#SECTION\n") + std::string(300, 'x') + "\n", std::string()}) {
        SCOPED_TRACE(added.size());
        ASSERT_TRUE(VyrTestDir::write(dir / "old.neu", head + "#END_OF_VIZ\n" + trailer));
        std::string temp_name;
        {
            Handle h(dir / "old.neu", 900);
            pfa_file *temp = nullptr;
            // Has to come before the writes below, which destroy the block in the file.
            ASSERT_EQ(viz_save_trailing_user_data(h.f, &temp), 0);
            ASSERT_NE(temp, nullptr);
            // The name is fetched now because the restore clears temp, and the test later checks
            // that the temporary file is gone.
            char name[PFA_NAME_SIZE] = "";
            pfa_get_full_name(temp, name);
            temp_name = name;
            EXPECT_TRUE(VyrTestDir::exists(temp_name));
            ASSERT_EQ(viz_go_to_end_marker(h.f), 0);
            viz_write_bytes(h.f, added.data(), int(added.size()));
            viz_write_end_marker(h.f, 1);
            EXPECT_EQ(viz_restore_trailing_user_data(h.f, &temp), 0);
            EXPECT_EQ(temp, nullptr);
            EXPECT_EQ(viz_restore_trailing_user_data(h.f, &temp), 0); // an empty slot
        }
        EXPECT_EQ(VyrTestDir::read(dir / "old.neu"), head + added + "#END_OF_VIZ\n" + trailer);
        EXPECT_FALSE(VyrTestDir::exists(temp_name));
    }
    // From version 960 on nothing is saved.
    ASSERT_TRUE(VyrTestDir::write(dir / "new.neu", head + "#END_OF_VIZ\n" + trailer));
    Handle h(dir / "new.neu", 960);
    // Starts non-null, so the check below proves that the save cleared the slot.
    pfa_file *temp = reinterpret_cast<pfa_file *>(&h);
    EXPECT_EQ(viz_save_trailing_user_data(h.f, &temp), 0);
    EXPECT_EQ(temp, nullptr);
}

TEST(VizEndMarker, PrepareAppendEnsuresMarkerAndTable)
{
    VyrTestDir dir;
    ASSERT_TRUE(VyrTestDir::write(dir / "f.neu", "data\n"));
    {
        Handle h(dir / "f.neu", 1474);
        // A new handle still owes its tail. Preparing the append puts the marker into the file and
        // clears the flag, and the table of contents exists only in memory: the file gains nothing
        // but the marker.
        ASSERT_NE(h.f->flags & VIZ_FL_WRITE_TAIL, 0u);
        EXPECT_EQ(viz_prepare_append(h.f), 0);
        EXPECT_EQ(h.f->flags & VIZ_FL_WRITE_TAIL, 0u);
        EXPECT_NE(h.f->toc, nullptr);
        viz_flush(h.f);
    }
    EXPECT_EQ(VyrTestDir::read(dir / "f.neu"), "data\n#END_OF_VIZ\n");
    EXPECT_EQ(viz_prepare_append(nullptr), 99);
}

} // namespace
