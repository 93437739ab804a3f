/*
** Object catalogues written by a small Python writer from the format's own
** description (header at byte 0, fixed-width records from byte 65), then
** looked up through a directory record as a catalogue component does.
*/
#include "fileaccess/pfacatalog.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "fileaccess/pfabyname.h"
#include "fileaccess/pfaname.h"
#include "tests/fileaccess/pfa_testutil.h"
#include "tests/support/vyrtestdir.h"
#include "tests/support/vyrtestpy.h"

namespace {

/* Input: catalogues, each a line "@directory header_width record_width
** count" and its "type name path" records in the order given (the header's
** count may differ from the records written); each is written as
** <directory>/<last component>.ctg.1. Prints each file's size. */
const char *const WRITER = "import os, sys\n"
                           "cats = []\n"
                           "for line in open(sys.argv[1]).read().splitlines():\n"
                           "    if line.startswith('@'):\n"
                           "        cats.append([line[1:].split(' '), []])\n"
                           "    else:\n"
                           "        cats[-1][1].append(line)\n"
                           "for (d, hw, rw, n), recs in cats:\n"
                           "    data = ('objects %s %s\\n' % (n, hw)).encode().ljust(65, b' ')\n"
                           "    for rec in recs:\n"
                           "        data += rec.encode().ljust(int(rw), b' ') + b'\\n'\n"
                           "    name = os.path.basename(d).replace('.', '_') + '.ctg.1'\n"
                           "    open(os.path.join(d, name), 'wb').write(data)\n"
                           "    print(len(data))\n";

/* One catalogue for the writer. */
struct Catalogue {
    std::string dir;
    std::vector<std::string> records;
    int headerWidth = 256, recordWidth = 256, count = -1;
};

class Catalogues : public pfatest::Reports {
protected:
    VyrTestDir dir;
    /* Makes the directories and writes their catalogues; the files' sizes. */
    std::vector<std::string> write(const std::vector<Catalogue> &catalogues)
    {
        std::vector<std::string> input;
        for (const Catalogue &c : catalogues) {
            EXPECT_EQ(mkdir((dir / c.dir).c_str(), 0755), 0);
            input.push_back("@" + dir / c.dir + " " + std::to_string(c.headerWidth) + " " +
                            std::to_string(c.recordWidth) + " " +
                            std::to_string(c.count < 0 ? (int)c.records.size() : c.count));
            input.insert(input.end(), c.records.begin(), c.records.end());
        }
        return testPythonLines(WRITER, input);
    }
    /* The lookup of name (typed by its extension) in the catalogue of the
    ** directory: the found model's full name below the directory, or "-". */
    std::string lookup(const std::string &in, const std::string &name)
    {
        const std::string base = dir / in + "/";
        pfa_file *d = pfa_from_dir_name(base.c_str());
        pfa_file *target = pfa_from_name(("/elsewhere/" + name).c_str());
        EXPECT_TRUE(d && target);
        int found = -1;
        int r = catalogue_lookup(d, target, &found);
        EXPECT_EQ(r, found ? 0 : 1);
        char full[PFA_NAME_SIZE] = "-";
        if (r == 0)
            pfa_get_full_name(target, full);
        pfa_free_vyr_file(&d);
        pfa_free_vyr_file(&target);
        std::string got = full;
        return got.compare(0, base.size(), base) == 0 ? got.substr(base.size()) : got;
    }
};

TEST_F(Catalogues, NameOfDirectory)
{
    char out[PFA_NAME_SIZE];
    struct Case {
        const char *name;
        int result;
        const char *base;
    } cases[] = {
        {"/lib/std.parts.v2/", 0, "std_parts_v2"},
        {"/lib/plain/x.prt", 0, "plain"},
        {"/", 1, ""},
    };
    for (const Case &c : cases) {
        pfa_file *r = pfa_from_name_no_dir_check(c.name);
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(catalogue_name_of_dir(out, r), c.result) << c.name;
        EXPECT_STREQ(out, c.base) << c.name;
        pfa_free_vyr_file(&r);
    }
}

TEST_F(Catalogues, BinarySearchOverSortedRecords)
{
    /* Sorted by type, then byte order within a type ("Zeta" < "alpha"). */
    ASSERT_EQ(write({{"std.parts",
                      {"1 Zeta asm/z", "1 top .", "2 Bolt bolts", "2 alpha a", "2 nut nuts/m4", "2 washer w",
                       "2 zz_last last"}}}),
              std::vector<std::string>{std::to_string(65 + 7 * 257)});
    struct Case {
        const char *name, *found;
    } cases[] = {
        {"Zeta.asm", "asm/z/Zeta.asm"},      /* the first record */
        {"zz_last.prt", "last/zz_last.prt"}, /* the last */
        {"nut.prt", "nuts/m4/nut.prt"},
        {"top.asm", "top.asm"},
        {"Bolt.prt", "bolts/Bolt.prt"},
        {"top.prt", "-"},  /* that name under another type */
        {"bolt.prt", "-"}, /* byte order, not folded */
        {"Zeta.prt", "-"},
        {"missing.prt", "-"},
        {"aaa.asm", "-"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(lookup("std.parts", c.name), c.found) << c.name;
}

TEST_F(Catalogues, HeaderAndRecordRules)
{
    Catalogue empty{"empty", {}}, narrow{"narrow", {"2 bolt b", "2 nut n"}, 150, 256},
        exact{"exact", {"2 bolt b", "2 nut n"}, 230, 230}, short_{"short", {"2 bolt b", "2 nut n", "4 x x"}},
        longName{"long", {"2 bolt b", "2 " + std::string(32, 'n') + " n", "2 washer w"}};
    short_.count = 6;
    Catalogue huge{"huge", {"2 bolt b"}};
    huge.count = 2147483647;
    ASSERT_EQ(write({empty, narrow, exact, short_, longName, huge}).size(), 6u);

    /* No records: nothing read, nothing found. */
    EXPECT_EQ(lookup("empty", "bolt.prt"), "-");
    EXPECT_EQ(take(), "");

    /* A width outside 200..260 in the header is read as 256. */
    EXPECT_EQ(lookup("narrow", "nut.prt"), "n/nut.prt");
    EXPECT_EQ(lookup("exact", "nut.prt"), "n/nut.prt");
    EXPECT_EQ(lookup("exact", "bolt.prt"), "b/bolt.prt");

    /* A count beyond the records written: the missing ones read as type
    ** 999999, which sorts after every real type. */
    EXPECT_EQ(lookup("short", "bolt.prt"), "b/bolt.prt");
    EXPECT_EQ(lookup("short", "x.drw"), "x/x.drw");
    EXPECT_EQ(take(), "");
    EXPECT_EQ(lookup("short", "y.drw"), "-");
    EXPECT_NE(take().find("read failed"), std::string::npos);

    /* A record whose name has 32 characters is unreadable as well. */
    EXPECT_EQ(lookup("long", "washer.prt"), "-");
    EXPECT_NE(take().find("name too long"), std::string::npos);
    EXPECT_EQ(lookup("long", "bolt.prt"), "b/bolt.prt");

    /* A count past what the file holds ends in unreadable records, even at
    ** the largest count. */
    EXPECT_EQ(lookup("huge", "bolt.prt"), "b/bolt.prt");
    EXPECT_EQ(lookup("huge", "nut.prt"), "-");
}

TEST_F(Catalogues, FailingLookups)
{
    ASSERT_EQ(mkdir((dir / "lib").c_str(), 0755), 0);
    /* No catalogue file. */
    EXPECT_EQ(lookup("lib", "bolt.prt"), "-");
    /* A header that does not parse. */
    ASSERT_TRUE(VyrTestDir::write(dir / "lib/lib.ctg.1", "garbage\n"));
    EXPECT_EQ(lookup("lib", "bolt.prt"), "-");
    /* A directory that does not exist keeps its record. */
    pfa_file *d = pfa_from_dir_name((dir / "gone/").c_str());
    pfa_file *target = pfa_from_name("/x/bolt.prt");
    int found = -1;
    EXPECT_EQ(catalogue_lookup(d, target, &found), 1);
    EXPECT_EQ(found, 0);
    char full[PFA_NAME_SIZE];
    ASSERT_EQ(pfa_get_full_name(d, full), 0);
    EXPECT_EQ(std::string(full), dir / "gone/");
    pfa_free_vyr_file(&d);
    /* One that opens is pointed at its catalogue. */
    d = pfa_from_dir_name((dir / "lib/").c_str());
    EXPECT_EQ(catalogue_lookup(d, target, nullptr), 1);
    ASSERT_EQ(pfa_get_full_name(d, full), 0);
    EXPECT_EQ(std::string(full), dir / "lib/lib.ctg.1");
    pfa_free_vyr_file(&d);
    pfa_free_vyr_file(&target);
}

/* Record directories that would take the model out of the catalogue's
** directory, or leave its full name too long, are not found; the model
** keeps its name. */
TEST_F(Catalogues, DirectoriesOutsideOrTooLongAreNotFound)
{
    const std::string base = dir / "deep/";
    const std::string path(PFA_NAME_SIZE - 4 - base.size(), 'p');
    ASSERT_EQ(
        write({{"deep", {"2 bolt ..", "2 nut " + path, "2 screw a/..\\../x", "2 stud ..a/b..", "2 top ."}}}).size(),
        1u);
    EXPECT_EQ(lookup("deep", "bolt.prt"), "-");
    EXPECT_EQ(lookup("deep", "screw.prt"), "-");
    EXPECT_EQ(lookup("deep", "stud.prt"), "..a/b../stud.prt"); /* ".." only as a whole component */
    EXPECT_EQ(lookup("deep", "top.prt"), "top.prt");
    EXPECT_EQ(lookup("deep", "nut.prt"), "-");
    pfa_file *d = pfa_from_dir_name(base.c_str());
    pfa_file *target = pfa_from_name("/elsewhere/nut.prt");
    ASSERT_TRUE(d && target);
    EXPECT_EQ(catalogue_lookup(d, target, nullptr), 1);
    char full[PFA_NAME_SIZE];
    ASSERT_EQ(pfa_get_full_name(target, full), 0);
    EXPECT_STREQ(full, "/elsewhere/nut.prt");
    pfa_free_vyr_file(&d);
    pfa_free_vyr_file(&target);
}

} // namespace
