/*
 * Checks how a split path moves between its two forms: file records on one side, separate name,
 * location and version texts on the other. Fill derives the texts from the file record, and
 * postread folds them back into that record and gives them up. Copy carries over the file records
 * alone, and release drops the texts but keeps the records. The cases build their records with one
 * helper and hold them in a small owner that frees them, so the memory rules are exercised along
 * with the values.
 */
#include "modeldata/pmdsplitpath.h"

#include <gtest/gtest.h>
#include <string>

#include "basictk/rtlcore/memmgr.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaparse.h"

namespace {

// Each unit is cut to one char, which suits ASCII texts only. Null and empty both give an empty
// string, so cases that care about the difference check the pointer itself.
std::string narrow(const wchar16 *text)
{
    std::string out;
    for (; text && *text; ++text)
        out.push_back((char)*text);
    return out;
}

// Owns one record and frees it at the end of the scope. Cases pass the address of sp to let a call
// create the record in place.
struct Sp {
    vyr_splitpath *sp = nullptr;
    Sp() = default;
    explicit Sp(vyr_splitpath *made) : sp(made) {}
    ~Sp() { vyr_splitpath_free(&sp); }
    vyr_splitpath *operator->() const { return sp; }
};

/* A record with a directory record and a file record named by path. */
vyr_splitpath *named(const char *dir, const char *path, const char *version_text = nullptr)
{
    vyr_splitpath *sp = vyr_splitpath_new();
    // EXPECT is used because the ASSERT macros return without a value and do not compile in a
    // function that returns a pointer.
    EXPECT_EQ(pfa_put_full_name(sp->dir_pfa, dir), 0);
    EXPECT_EQ(pfa_put_full_name(sp->file_pfa, path), 0);
    if (version_text) {
        EXPECT_EQ(pfa_put_string_version(sp->file_pfa, version_text), 0);
    }
    return sp;
}

std::string fullName(pfa_file *record)
{
    char text[PFA_NAME_SIZE] = {};
    EXPECT_EQ(pfa_get_full_name(record, text), 0);
    return text;
}

TEST(SplitPathCopy, IntoNullMakesRecordWithCopiedFileRecordsOnly)
{
    Sp source(named("/models/", "/models/sub/bracket.prt"));
    Sp target;
    ASSERT_EQ(vyr_splitpath_copy(source.sp, &target.sp), 1);
    ASSERT_NE(target.sp, nullptr);
    EXPECT_EQ(target->version, 0);
    EXPECT_EQ(target->name, nullptr);
    EXPECT_EQ(target->location, nullptr);
    EXPECT_EQ(target->string_version, nullptr);
    ASSERT_NE(target->file_pfa, nullptr);
    // Equal names on different pointers show a real copy; with a shared record, both owners would
    // free it.
    EXPECT_NE(target->file_pfa, source->file_pfa);
    EXPECT_EQ(fullName(target->file_pfa), fullName(source->file_pfa));
    EXPECT_EQ(fullName(target->dir_pfa), fullName(source->dir_pfa));

    /* A source without a directory record leaves the target's as it was. */
    Sp fileOnly;
    vyr_splitpath *partial = nullptr;
    ASSERT_EQ(vyr_splitpath_copy(source.sp, &partial), 1);
    // Copying and then dropping the directory record is how the case gets a source with a file
    // record alone. The owner declared above then takes it over.
    pfa_dispose(&partial->dir_pfa);
    fileOnly.sp = partial;
    Sp fresh;
    ASSERT_EQ(vyr_splitpath_copy(fileOnly.sp, &fresh.sp), 1);
    // A target made from nothing has no directory record to keep, while the older target below
    // still holds the one from its first copy.
    EXPECT_EQ(fresh->dir_pfa, nullptr);
    ASSERT_EQ(vyr_splitpath_copy(fileOnly.sp, &target.sp), 1);
    EXPECT_EQ(fullName(target->dir_pfa), "/models/");
}

TEST(SplitPathCopy, MissingArgumentsAndSelfCopyChangeNothing)
{
    Sp source(named("/m/", "/m/a.asm"));
    vyr_splitpath *none = nullptr;
    EXPECT_EQ(vyr_splitpath_copy(nullptr, &none), 0);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(vyr_splitpath_copy(source.sp, nullptr), 0);
    // An alias of the source, not a second owner. The file name must survive, so the copy may not
    // free the target's records before reading the source's.
    vyr_splitpath *self = source.sp;
    EXPECT_EQ(vyr_splitpath_copy(source.sp, &self), 1);
    EXPECT_EQ(fullName(source->file_pfa), "/m/a.asm");
}

TEST(SplitPathFill, TextsReadBackIntoTheSameFileRecord)
{
    struct Case {
        const char *path, *version_text, *name, *location;
        int version;
    } cases[] = {
        {"/models/sub/bracket.prt.3", nullptr, "bracket.prt", "/models/sub/", 3},
        {"/m/gear.asm", nullptr, "gear.asm", "/m/", 0},
        {"/m/plate.prt", "A.1", "plate.prt", "/m/", -1},
    };
    for (const Case &c : cases) {
        Sp sp(named("/m/", c.path, c.version_text));
        ASSERT_EQ(vyr_splitpath_fill(sp.sp), 0) << c.path;
        EXPECT_EQ(narrow(sp->name), c.name);
        EXPECT_EQ(narrow(sp->location), c.location);
        if (c.version_text) {
            EXPECT_EQ(narrow(sp->string_version), c.version_text);
        } else {
            EXPECT_EQ(sp->string_version, nullptr);
            EXPECT_EQ(sp->version, c.version) << c.path;
        }

        // Taken after the fill, so it shows that postread rebuilds the same full name, numeric
        // version included.
        std::string before = fullName(sp->file_pfa);
        ASSERT_EQ(vyr_splitpath_postread(sp.sp), 1);
        EXPECT_EQ(fullName(sp->file_pfa), before);
        EXPECT_EQ(sp->name, nullptr);
        EXPECT_EQ(sp->location, nullptr);
        EXPECT_EQ(sp->string_version, nullptr);
        if (c.version_text) {
            char text[PFA_NAME_SIZE] = {};
            ASSERT_EQ(pfa_get_string_version(sp->file_pfa, text), 0);
            EXPECT_STREQ(text, c.version_text);
        }
    }
}

TEST(SplitPathFill, WithoutFileRecordGivesOneAndEmptyTexts)
{
    // The block comes from getmem because the owner's free function gives it back, and zeroing it
    // leaves both file records null, unlike a record from vyr_splitpath_new.
    Sp sp((vyr_splitpath *)getmem(sizeof(vyr_splitpath)));
    memset(sp.sp, 0, sizeof(vyr_splitpath));
    EXPECT_EQ(vyr_splitpath_fill(sp.sp), 1);
    EXPECT_EQ(sp->version, -2);
    ASSERT_NE(sp->name, nullptr);
    ASSERT_NE(sp->location, nullptr);
    // The texts are allocated and empty, not null, so a reader of name and location needs no null
    // check here. The version text does stay null.
    EXPECT_EQ(sp->name[0], 0);
    EXPECT_EQ(sp->location[0], 0);
    EXPECT_EQ(sp->string_version, nullptr);
    EXPECT_EQ(vyr_splitpath_fill(nullptr), 0);
}

TEST(SplitPathFill, NameLongerThanItsBlockIsKeptWhole)
{
    // The leaf is 204 characters long, 200 plus ".prt", and must come back uncut from fill and
    // from postread.
    std::string leaf = std::string(200, 'n') + ".prt";
    Sp sp(named("/m/", ("/m/" + leaf).c_str()));
    ASSERT_EQ(vyr_splitpath_fill(sp.sp), 0);
    EXPECT_EQ(narrow(sp->name), leaf);
    /* A second fill gives the first blocks back (the leak checker sees). */
    ASSERT_EQ(vyr_splitpath_fill(sp.sp), 0);
    EXPECT_EQ(narrow(sp->name), leaf);
    ASSERT_EQ(vyr_splitpath_postread(sp.sp), 1);
    EXPECT_EQ(fullName(sp->file_pfa), "/m/" + leaf);
}

TEST(SplitPathRelease, NullAndTwiceGiveZero)
{
    EXPECT_EQ(vyr_splitpath_release(nullptr), 0);
    Sp sp(named("/m/", "/m/a.prt", "B"));
    ASSERT_EQ(vyr_splitpath_fill(sp.sp), 0);
    ASSERT_NE(sp->string_version, nullptr);
    // Release frees the texts and nulls their pointers, which is what makes the second call
    // harmless. The file record stays, for the owner to free.
    EXPECT_EQ(vyr_splitpath_release(sp.sp), 0);
    EXPECT_EQ(sp->name, nullptr);
    EXPECT_EQ(sp->location, nullptr);
    EXPECT_EQ(sp->string_version, nullptr);
    EXPECT_EQ(vyr_splitpath_release(sp.sp), 0);
    EXPECT_NE(sp->file_pfa, nullptr);
}

} // namespace
