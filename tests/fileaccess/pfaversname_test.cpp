/*
 * Runs the versioned-name, case-variant and registered-directory calls against real files in a
 * scratch directory and checks names, versions and return codes. The fixture turns a leaf into the
 * wide path the calls take, and wide results are narrowed again before they are compared. Files
 * made through its helper hold their own name as content, so a read can show which file was
 * opened. Stream opens pass through a slot in a global dispatch table, which one test replaces for
 * a while to count them.
 */
#include "fileaccess/pfaversname.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "basictk/rtlcore/srcwrappers/qmodispatch.h"
#include "basictk/rtlcore/xar.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaobjtype.h"
#include "tests/fileaccess/pfa_scratch_testutil.h"
#include "tests/fileaccess/pfa_wide_testutil.h"

namespace {

using pfatest::n;
using pfatest::w;

class VersionNames : public pfatest::ScratchFiles {
protected:
    // A failed write ends only this helper, since ASSERT_TRUE returns from the function it stands
    // in; the calling test goes on.
    void files(std::initializer_list<const char *> names)
    {
        for (const char *name : names)
            ASSERT_TRUE(dir.write(dir / name, name));
    }
    // Returns a temporary, so a pointer from at(...).c_str() is good only within the expression
    // that makes the call.
    std::u16string at(const std::string &leaf) { return w(dir / leaf); }
};

TEST_F(VersionNames, SuffixesAgainstVersionsPresent)
{
    files({"a.prt.1", "a.prt.2", "a.prt.5"});
    EXPECT_EQ(vyr_get_highest_version(at("a.prt").c_str()), 5);
    // Negative suffixes count back through the versions present, not through the numbers: from 5,
    // -1 gives 2 and -2 gives 1, while -3 runs out and gives -1. With force set the suffix is
    // passed over, so a.prt.2 yields the highest, 5.
    struct Case {
        const char *name;
        int force, version;
        const char *out;
    } cases[] = {
        {"a.prt", 0, 5, "a.prt.5"},   {"a.prt.-1", 0, 2, "a.prt.2"}, {"a.prt.-2", 0, 1, "a.prt.1"},
        {"a.prt.-3", 0, -1, nullptr}, {"a.prt.2", 0, 2, "a.prt.2"},  {"a.prt.3", 0, -1, nullptr},
        {"a.prt.2", 1, 5, "a.prt.5"}, {"b.prt", 0, -1, nullptr},
    };
    for (const Case &c : cases) {
        wchar16 out[PFA_NAME_SIZE];
        EXPECT_EQ(name_with_version(at(c.name).c_str(), out, c.force), c.version) << c.name;
        // Rows that expect failure have no name to compare, so the buffer is not looked at.
        if (c.out) {
            EXPECT_EQ(n(out), dir / c.out) << c.name;
        }
    }
    // The call allocates the list in ascending order and the caller releases it with xar_free.
    int16_t *list = nullptr;
    ASSERT_EQ(vyr_get_all_versions(at("a.prt").c_str(), &list), 3);
    EXPECT_EQ(std::vector<int16_t>(list, list + 3), (std::vector<int16_t>{1, 2, 5}));
    xar_free(&list);
    // No match gives count 0 and a null list, so there is nothing to release. The highest version
    // is then 0, where name_with_version answers -1.
    EXPECT_EQ(vyr_get_all_versions(at("b.prt").c_str(), &list), 0);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(vyr_get_highest_version(at("b.prt").c_str()), 0);
}

TEST_F(VersionNames, UnversionedFileCountsAsOne)
{
    files({"a.prt"});
    EXPECT_EQ(vyr_get_highest_version(at("a.prt").c_str()), 1);
    // Here 0 means found; a missing name gives -1, as the case-variant test shows.
    EXPECT_EQ(file_exists_case_variant(at("a.prt.1").c_str(), 4), 0);
    // Writing with version 0 takes the number after the highest. The plain file counts as 1, so
    // the new file is a.prt.2 and the old one stays.
    FILE *f = vyr_tbq_fopen(at("a.prt").c_str(), 0, "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_TRUE(dir.exists(dir / "a.prt.2"));
    /* Reading the highest now finds version 2; with version 1 the plain file. */
    f = vyr_tbq_fopen(at("a.prt").c_str(), 1, "r");
    ASSERT_NE(f, nullptr);
    // Zero-filled and longer than the 5 bytes in the file, so the text read is terminated for the
    // string comparison.
    char buf[16] = {};
    EXPECT_EQ(fread(buf, 1, sizeof buf, f), 5u);
    EXPECT_STREQ(buf, "a.prt");
    fclose(f);
    // a.prt.2 exists by now, but a name with a suffix together with version argument 0 is refused,
    // and the reason lands in the text that take() returns.
    EXPECT_EQ(vyr_tbq_fopen(at("a.prt.2").c_str(), 0, "r"), nullptr);
    EXPECT_NE(take().find("wrong in_version, file not open"), std::string::npos);

    wchar16 opened[PFA_NAME_SIZE];
    int version = 0;
    ASSERT_TRUE(dir.write(dir / "c.prt", "c"));
    // Reports which file it opened: a plain file comes back without a suffix, but with version 1.
    f = vyr_tbq_try_rol_fopen(at("c.prt").c_str(), opened, &version);
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_EQ(n(opened), dir / "c.prt");
    EXPECT_EQ(version, 1);
}

/* Counts the stream opens that pass through the runtime's slot. */
struct OpenCounter {
    using Fn = FILE *(*)(const char *, const char *);
    // Static because the replacement must convert to a plain function pointer, so its lambda can
    // capture nothing.
    static inline Fn saved = nullptr;
    static inline int opens = 0;
    OpenCounter()
    {
        // Only one counter may live at a time: a second would save the counting lambda as the
        // original, and that lambda would then call itself without end.
        saved = qmoDispatch.qmo_fopen;
        opens = 0;
        qmoDispatch.qmo_fopen = [](const char *path, const char *mode) -> FILE * {
            ++opens;
            return saved(path, mode);
        };
    }
    // Done in the destructor so that the slot is restored even when a failed assertion leaves the
    // scope early.
    ~OpenCounter() { qmoDispatch.qmo_fopen = saved; }
};

TEST_F(VersionNames, ReadingWithoutFileOpensNothing)
{
    {
        OpenCounter counter;
        EXPECT_EQ(vyr_tbq_fopen(at("none.prt").c_str(), 0, "r"), nullptr);
        EXPECT_EQ(OpenCounter::opens, 0);
        /* The counter sees the opens that do happen. */
        files({"one.prt"});
        FILE *f = vyr_tbq_fopen(at("one.prt").c_str(), 0, "r");
        ASSERT_NE(f, nullptr);
        fclose(f);
        EXPECT_GE(OpenCounter::opens, 1);
    }
    EXPECT_EQ(vyr_tbq_fopen(at("none.prt").c_str(), 0, "r"), nullptr);
    // Both output pointers may be null when the caller wants only the stream.
    EXPECT_EQ(vyr_tbq_try_rol_fopen(at("none.prt").c_str(), nullptr, nullptr), nullptr);
    // A failed read must not leave an empty file behind, neither as version 1 nor under the plain
    // name.
    EXPECT_FALSE(dir.exists(dir / "none.prt.1"));
    EXPECT_FALSE(dir.exists(dir / "none.prt"));
}

TEST_F(VersionNames, CaseVariantsInOrder)
{
    // Name and extension change case independently, and the last row is mixed but asked for
    // exactly as stored. A different letter per row keeps earlier files from answering later ones.
    struct Case {
        const char *stored, *asked;
    } cases[] = {{"A.PRT", "a.prt"}, {"b.prt", "B.PRT"}, {"c.PRT", "C.prt"}, {"D.prt", "d.PRT"}, {"e.Prt", "e.Prt"}};
    for (const Case &c : cases) {
        files({c.stored});
        wchar16 out[PFA_NAME_SIZE];
        EXPECT_EQ(full_name_case_variant(at(c.asked).c_str(), out), 1) << c.asked;
        // The result carries the spelling on disk, not the one asked for.
        EXPECT_EQ(n(out), dir / c.stored);
        EXPECT_EQ(file_exists_case_variant(at(c.asked).c_str(), 4), 0) << c.asked;
        FILE *f = os_fopen_case_variant(at(c.asked).c_str(), "r");
        ASSERT_NE(f, nullptr) << c.asked;
        fclose(f);
        int fd = os_open_case_variant(at(c.asked).c_str(), 0, 0);
        EXPECT_GE(fd, 0) << c.asked;
        if (fd >= 0)
            close(fd);
    }
    wchar16 out[PFA_NAME_SIZE];
    // With no variant on disk the result is 0, and the buffer still receives the name as asked.
    EXPECT_EQ(full_name_case_variant(at("Mixed.Prt").c_str(), out), 0);
    EXPECT_EQ(n(out), dir / "Mixed.Prt");
    EXPECT_EQ(file_exists_case_variant(at("Mixed.Prt").c_str(), 0), -1);
    /* Writing goes to the lower-cased name. */
    FILE *f = os_fopen_case_variant(at("New.PRT").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_TRUE(dir.exists(dir / "new.prt"));
}

TEST_F(VersionNames, RecordOpenedInACaseVariant)
{
    files({"M.PRT.3"});
    pfa_file *r = pfa_fopen_case_variant(at("m.prt.3").c_str(), "r");
    ASSERT_NE(r, nullptr);
    char name[PFA_NAME_SIZE];
    pfa_get_full_name(r, name);
    EXPECT_EQ(std::string(name), dir / "M.PRT.3");
    pfa_dispose(&r);
    EXPECT_EQ(pfa_fopen_case_variant(at("q.prt").c_str(), "r"), nullptr);
    /* Writing: name and extension lower-cased, the version kept. */
    r = pfa_fopen_case_variant(at("New.PRT.4").c_str(), "w");
    ASSERT_NE(r, nullptr);
    pfa_dispose(&r);
    EXPECT_TRUE(dir.exists(dir / "new.prt.4"));
    // A name without a version is given none here, so Plain.TXT becomes plain.txt.
    r = pfa_fopen_case_variant(at("Plain.TXT").c_str(), "wb");
    ASSERT_NE(r, nullptr);
    pfa_dispose(&r);
    EXPECT_TRUE(dir.exists(dir / "plain.txt"));
}

TEST_F(VersionNames, RegisteredDirectoriesInOrderOfAddition)
{
    for (const char *sub : {"one", "two", "three"})
        ASSERT_EQ(mkdir((dir / sub).c_str(), 0755), 0);
    files({"two/A.PRT", "three/a.prt"});
    std::u16string one = at("one"), two = at("two"), three = at("three");
    // The search goes by order of adding: one is empty, three has the file, and two is reached
    // only after three is removed.
    ASSERT_EQ(pfa_registered_dir_add(3, one.c_str()), 1);
    ASSERT_EQ(pfa_registered_dir_add(3, three.c_str()), 1);
    ASSERT_EQ(pfa_registered_dir_add(3, two.c_str()), 1);
    wchar16 out[PFA_NAME_SIZE];
    EXPECT_EQ(pfa_registered_dir_find(u"a.prt", 3, out), 1);
    EXPECT_EQ(n(out), dir / "three/a.prt");
    EXPECT_EQ(pfa_registered_dir_remove(3, three.c_str()), 1);
    EXPECT_EQ(pfa_registered_dir_find(u"a.prt", 3, out), 1) << "found in any case";
    // Unlike full_name_case_variant, this returns the spelling asked for, although the stored file
    // is A.PRT.
    EXPECT_EQ(n(out), dir / "two/a.prt");
    EXPECT_EQ(pfa_registered_dir_find(u"b.prt", 3, out), 0);
    // Directories added under 3 are not seen under other numbers.
    EXPECT_EQ(pfa_registered_dir_find(u"a.prt", 4, out), 0);
    EXPECT_EQ(pfa_registered_dir_find(u"a.prt", 8, out), 0);
    // The list is reached by number alone and has no owner object here, so the remaining
    // directories are taken out by hand.
    pfa_registered_dir_remove(3, one.c_str());
    pfa_registered_dir_remove(3, two.c_str());
}

TEST_F(VersionNames, StatusQueriesAndNames)
{
    ASSERT_TRUE(dir.write(dir / "s.txt", "12345"));
    int32_t size = 0;
    int64_t mtime = 0;
    EXPECT_EQ(file_size(at("s.txt").c_str(), &size), 1);
    EXPECT_EQ(size, 5);
    EXPECT_EQ(file_mtime(at("s.txt").c_str(), &mtime), 1);
    EXPECT_GT(mtime, 0);
    // These queries answer 1 for success and 0 for a missing file, the reverse of
    // file_exists_case_variant.
    EXPECT_EQ(file_size(at("gone").c_str(), &size), 0);
    wchar16 out[PFA_NAME_SIZE];
    // An empty path is valid and gives an empty name; a null path is refused.
    EXPECT_EQ(full_wname_of_path(u"", out), 1);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(full_wname_of_path(nullptr, out), 0);
    EXPECT_EQ(full_wname_of_path(at("s.txt").c_str(), out), 1);
    EXPECT_EQ(n(out), dir / "s.txt");
    EXPECT_EQ(versioned_full_name(at("s.txt").c_str(), out), 1);
    EXPECT_EQ(n(out), dir / "s.txt");

    // Only a last dot followed by digits up to the end is a version. The .1 in d.1/a belongs to a
    // directory, a.prt. has no digits, and a.1x ends in a letter.
    struct Strip {
        const char *in, *out;
    } strips[] = {
        {"a.prt.12", "a.prt"}, {"a.prt", "a.prt"}, {"d.1/a", "d.1/a"}, {"a.prt.", "a.prt."}, {"a.1x", "a.1x"}};
    for (const Strip &s : strips) {
        char buf[PFA_NAME_SIZE];
        pfu_strip_version_suffix(s.in, buf);
        EXPECT_STREQ(buf, s.out) << s.in;
    }
    // Two dots, nothing before the dot and no dot at all each give -2.
    EXPECT_EQ(type_of_dotted_name(u"a.b.c"), -2);
    EXPECT_EQ(type_of_dotted_name(u".prt"), -2);
    EXPECT_EQ(type_of_dotted_name(u"a"), -2);
}

} // namespace
