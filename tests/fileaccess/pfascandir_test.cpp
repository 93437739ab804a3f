/*
 * Checks directory scans over a fixed set of files and subdirectories: flags, patterns, choice of
 * version, order and ownership of the result. The fixture builds the directory and a record for
 * it; scanLeaves runs a scan whose result the caller owns, turns the records into leaf names and
 * frees everything, so tests can compare plain strings. A scan without PFA_SCAN_CALLER_OWNS hands
 * back a result that belongs to the thread, and the tests do not free it.
 */
#include "fileaccess/pfascandir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "basictk/rtlcore/xar.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfaname.h"
#include "tests/coretools/coretools_trace_testutil.h"
#include "tests/coretools/ctwcfun/coretools_testutil.h"
#include "tests/fileaccess/pfa_testutil.h"
#include "tests/support/vyrtestdir.h"

namespace {

// b.prt and b.PRT are two files, so the temporary directory must lie on a case-sensitive file
// system. Four names end in a version number and six do not, which is why scans with and without a
// pattern list differ.
const char *const kFiles[] = {"a.prt",   "b.prt",   "b.PRT",   "a.drw",     "c.asm",
                              "m.prt.1", "m.prt.4", "m.prt.2", "notes.txt", "z.asm.3"};
// d2.prt has the form of a file name, which shows that a directory is told by its type and not by
// its extension.
const char *const kDirs[] = {"d1", "d2.prt"};

class Scan : public ::testing::Test {
protected:
    VyrTestDir dir;
    pfa_file *d = nullptr;
    void SetUp() override
    {
        pfatest::withdrawTestClaims();
        for (const char *f : kFiles)
            ASSERT_TRUE(VyrTestDir::write(dir / f, "x"));
        for (const char *s : kDirs)
            ASSERT_EQ(mkdir((dir / s).c_str(), 0700), 0);
        d = pfa_from_dir_name(dir.path().c_str());
        ASSERT_NE(d, nullptr);
    }
    void TearDown() override { pfa_free_vyr_file(&d); }

    // Rebuilds the name as the directory shows it: a directory is its last component with a slash
    // added, a file is name and extension followed by its version unless that is 0, so m.prt with
    // version 4 gives m.prt.4.
    static std::string leaf(pfa_file *r)
    {
        char text[PFA_NAME_SIZE];
        if (r->type == PFA_TYPE_DIR) {
            EXPECT_EQ(pfa_get_field_last_component(r, PFA_FIELD_LOC3, '/', text), 0);
            return std::string(text) + "/";
        }
        EXPECT_EQ(pfa_get_file_name(r, PFA_SEL_NAME | PFA_SEL_EXT, text), 0);
        std::string s = text;
        if (r->version)
            s += "." + std::to_string(r->version);
        return s;
    }
    /* The caller-owned scan's leaves, in the array's order; records freed.
    ** Null patterns scan without a pattern list. */
    std::vector<std::string> scanLeaves(int flags, const char16_t *patterns, int newest = 0)
    {
        int count = -1;
        pfa_file **array = nullptr;
        int r = patterns ? pfa_scandir_patterns(d, flags | PFA_SCAN_CALLER_OWNS, patterns, &count, &array, newest)
                         : pfa_scandir(d, flags | PFA_SCAN_CALLER_OWNS, nullptr, nullptr, &count, &array);
        EXPECT_EQ(r, 0);
        std::vector<std::string> out;
        for (int i = 0; i < count; ++i) {
            EXPECT_TRUE(array[i]->flags & PFA_FL_VERSION_FOUND);
            out.push_back(leaf(array[i]));
            // The records and the array are owned separately: each record is freed through its
            // slot first, then the array that held the pointers.
            pfa_free_vyr_file(&array[i]);
        }
        xar_free(&array);
        return out;
    }
};

/* Python's listing and fnmatchcase with the scan's rules: without a list
** every file; with one (wanted version 0) only unnumbered files, matched by
** name and extension. */
const char *kModel = R"PY(
import os, sys, fnmatch, re
def strip(n):
    m = re.match(r'^(.*)\.(-?[1-9][0-9]*)$', n)
    return (m.group(1), m.group(2)) if m and -32768 <= int(m.group(2)) <= 32767 else (n, None)
for line in open(sys.argv[1]):
    d, flags, pats, haveList = line.rstrip('\n').split('|')
    flags = int(flags)
    pats = [p for p in pats.split(',') if p] if pats not in ('', '*') else []
    out = []
    for n in os.listdir(d):
        isdir = os.path.isdir(os.path.join(d, n))
        if isdir:
            if flags & 4: out.append(n + '/')
            continue
        if not flags & 2: continue
        base, v = strip(n)
        if haveList == '1' and v is not None: continue
        if pats and not any(fnmatch.fnmatchcase(base, p) for p in pats): continue
        out.append(n)
    print(' '.join(sorted(out)))
)PY";

TEST_F(Scan, AgreesWithPythonListingAndFnmatch)
{
    // A null list and an empty one differ. Without a list all ten files come back; an empty list
    // still wants version 0 and so leaves the six unnumbered files.
    struct Q {
        int flags;
        const char *patterns; /* null: no list */
    } queries[] = {
        {PFA_SCAN_FILES, nullptr},
        {PFA_SCAN_DIRS, nullptr},
        {PFA_SCAN_FILES | PFA_SCAN_DIRS, nullptr},
        {0, nullptr},
        {PFA_SCAN_FILES, ""},
        {PFA_SCAN_FILES | PFA_SCAN_DIRS, "*"},
        {PFA_SCAN_FILES, "*.prt,*.asm"},
        {PFA_SCAN_FILES, "?.prt"},
        {PFA_SCAN_FILES, "[a-b].*"},
        {PFA_SCAN_FILES | PFA_SCAN_DIRS, "*.txt,"},
    };
    std::vector<std::string> inputs, ours;
    for (const Q &q : queries) {
        std::string p = q.patterns ? q.patterns : "";
        std::u16string w(p.begin(), p.end());
        std::vector<std::string> got = scanLeaves(q.flags, q.patterns ? w.c_str() : nullptr);
        std::sort(got.begin(), got.end());
        std::string line;
        for (const std::string &s : got)
            line += (line.empty() ? "" : " ") + s;
        ours.push_back(line);
        // The last field tells a null list from an empty one, since both send the same empty
        // pattern text. The model tests the flags as the numbers 2 for files and 4 for
        // directories, so the constants must keep those values.
        inputs.push_back(dir.path() + "|" + std::to_string(q.flags) + "|" + p + "|" + (q.patterns ? "1" : "0"));
    }
    coretest::expectPythonAgrees(kModel, inputs, ours);

    std::vector<std::string> typed = scanLeaves(PFA_SCAN_FILES, u"*.prt,*.asm");
    EXPECT_NE(std::find(typed.begin(), typed.end(), "b.prt"), typed.end());
    EXPECT_EQ(std::find(typed.begin(), typed.end(), "b.PRT"), typed.end());
    EXPECT_EQ(std::find(typed.begin(), typed.end(), "a.drw"), typed.end());
    EXPECT_EQ(scanLeaves(PFA_SCAN_FILES, u"Select Dir"), scanLeaves(PFA_SCAN_FILES, u"*"));
}

TEST_F(Scan, NewestModeKeepsOneRecordPerFile)
{
    // No file is called m.prt without a number. In newest mode the pattern is matched against the
    // name without its version, and of 1, 2 and 4 the last one wins.
    std::vector<std::string> got = scanLeaves(PFA_SCAN_FILES, u"m.prt", 1);
    EXPECT_EQ(got, std::vector<std::string>{"m.prt.4"});
    got = scanLeaves(PFA_SCAN_FILES | PFA_SCAN_SORT, u"*", 1);
    EXPECT_EQ(std::count(got.begin(), got.end(), "m.prt.4"), 1);
    EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const std::string &s) { return s.rfind("m.prt", 0) == 0; }), 1);

    /* Without the newest mode a list delivers the wanted version alone. */
    pfa_name_patterns list;
    ASSERT_EQ(pfa_name_patterns_build(u"m.prt", 0, 2, &list), 0);
    int count = 0;
    pfa_file **array = nullptr;
    ASSERT_EQ(pfa_scandir_simple(d, PFA_SCAN_FILES | PFA_SCAN_CALLER_OWNS, &list, &count, &array), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(leaf(array[0]), "m.prt.2");
    pfa_free_vyr_file(&array[0]);
    xar_free(&array);
    pfa_name_patterns_free(&list);
}

TEST_F(Scan, SortingPutsFilesFirstAndVersionsInOrder)
{
    std::vector<std::string> got = scanLeaves(PFA_SCAN_FILES | PFA_SCAN_DIRS | PFA_SCAN_SORT, nullptr);
    // Capitals sort before small letters, so b.PRT precedes b.prt; d1 follows z.asm.3 because
    // directories come after the files.
    std::vector<std::string> want = {"a.drw",   "a.prt",   "b.PRT",     "b.prt",   "c.asm", "m.prt.1",
                                     "m.prt.2", "m.prt.4", "notes.txt", "z.asm.3", "d1/",   "d2.prt/"};
    EXPECT_EQ(got, want);
}

TEST_F(Scan, PatternListsAndPrintedList)
{
    pfa_name_patterns list;
    ASSERT_EQ(
        pfa_name_patterns_build(u"*.prt,,abc*,*.zz9,a-very-long-pattern-of-more-than-32-characters*", 1, 0, &list), 0);
    // The empty entry between the two commas is dropped, which leaves 4 of the 5.
    ASSERT_EQ(list.count, 4);
    EXPECT_STREQ(list.patterns[3], "a-very-long-pattern-of-more-than-32-characters*");
    EXPECT_EQ(list.typed[0], 1);
    EXPECT_EQ(list.typed[1], 0);
    // A star, a dot and an extension are not enough to count as typed: *.prt does, *.zz9 does not.
    EXPECT_EQ(list.typed[2], 0);
    pfa_name_patterns_free(&list);
    EXPECT_EQ(list.patterns, nullptr);
    for (const char16_t *none : {u"", u"*", u"Select Dir", (const char16_t *)nullptr}) {
        ASSERT_EQ(pfa_name_patterns_build(none, 0, 0, &list), 0);
        EXPECT_EQ(list.count, 0);
        EXPECT_EQ(list.patterns, nullptr);
    }
    int count;
    pfa_file **array;
    EXPECT_EQ(pfa_scandir(d, PFA_SCAN_FILES, nullptr, nullptr, nullptr, &array), PFA_E_INVALID_INPUT);
    pfa_file *gone = pfa_from_dir_name((dir / "missing").c_str());
    EXPECT_EQ(pfa_scandir(gone, PFA_SCAN_FILES, nullptr, nullptr, &count, &array), PFA_E_CANT_OPEN);
    pfa_free_vyr_file(&gone);

    coretest::TraceCapture capture;
    ASSERT_EQ(pfa_scandir(d, PFA_SCAN_DIRS | PFA_SCAN_PRINT, nullptr, nullptr, &count, &array), 0);
    std::string printed = capture.take();
    // rfind with position 0 can match nowhere but at the start, so this checks the heading and
    // leaves the text after it open.
    EXPECT_EQ(printed.rfind("\nA list of 2 entries from pfa_scandir():\n" + std::string(40, '-') + "\n", 0), 0u)
        << printed;
}

TEST_F(Scan, ThreadResultLivesUntilTheNextScan)
{
    int count = 0, count2 = 0, owned = 0;
    pfa_file **first = nullptr, **second = nullptr, **mine = nullptr;
    ASSERT_EQ(pfa_scandir(d, PFA_SCAN_FILES | PFA_SCAN_CALLER_OWNS, nullptr, nullptr, &owned, &mine), 0);
    ASSERT_EQ(pfa_scandir(d, PFA_SCAN_FILES, nullptr, nullptr, &count, &first), 0);
    EXPECT_EQ(count, (int)std::size(kFiles));
    pfa_file *kept = first[0];
    EXPECT_TRUE(pfa_is_valid(kept));
    // This scan ends the life of the thread's first result, so first and kept must not be used
    // from here on.
    ASSERT_EQ(pfa_scandir(d, PFA_SCAN_DIRS, nullptr, nullptr, &count2, &second), 0);
    EXPECT_EQ(count2, 2);
    EXPECT_EQ(xar_count(&second), 2);
    /* The caller-owned result outlives the thread's scans. */
    ASSERT_EQ(owned, (int)std::size(kFiles));
    for (int i = 0; i < owned; ++i) {
        EXPECT_TRUE(pfa_is_valid(mine[i]));
        pfa_free_vyr_file(&mine[i]);
    }
    xar_free(&mine);
}

TEST_F(Scan, ThreadStateGoesWithItsThread)
{
    int count = -1;
    std::thread t([&] {
        pfa_file **array = nullptr;
        pfa_scandir(d, PFA_SCAN_FILES, nullptr, nullptr, &count, &array);
    });
    // The other thread writes count, so it may be read only after the join.
    t.join();
    EXPECT_EQ(count, (int)std::size(kFiles));
}

TEST_F(Scan, InstancesAreMarked)
{
    ASSERT_TRUE(VyrTestDir::write(dir / "i12<gen>.prt", "x"));
    int count = 0;
    pfa_file **array = nullptr;
    ASSERT_EQ(pfa_scandir_patterns(d, PFA_SCAN_FILES | PFA_SCAN_INSTANCES, u"i12*", &count, &array, 0), 0);
    ASSERT_EQ(count, 1);
    EXPECT_TRUE(array[0]->flags & PFA_FL_INSTANCE);
}

TEST(ScanSearches, RefuseBadInputAndUnsupportedLocations)
{
    pfatest::withdrawTestClaims();
    VyrTestDir dir;
    pfa_file *d = pfa_from_dir_name(dir.path().c_str());
    ASSERT_NE(d, nullptr);
    pfa_file *f = pfa_from_name((dir / "x.prt").c_str());
    void *out = nullptr;
    // f names a file and is refused as input; d is a directory and passes that check, but the
    // search answers that nothing was found.
    EXPECT_EQ(pfa_wildcard_search(f, "*", &out), PFA_E_INVALID_INPUT);
    EXPECT_EQ(pfa_wildcard_search(d, "*", &out), PFA_E_NOT_FOUND);
    EXPECT_EQ(pfa_library_search(f, f, nullptr), PFA_E_INVALID_INPUT);
    EXPECT_EQ(pfa_library_search_low(d, 0, nullptr, nullptr, nullptr), PFA_E_INVALID_INPUT);
    EXPECT_EQ(pfa_library_search(d, f, u"lib"), -1);

    pfa_file *w = nullptr;
    int token = 0;
    ASSERT_EQ(pfa_make_wildcard_dir(d, u"*.prt", &token, &w), 0);
    EXPECT_EQ(pfa_is_wildcard_dir(w), 1);
    EXPECT_EQ(pfa_is_wildcard_dir(d), 0);
    EXPECT_EQ(w->stream->handle, &token);
    // The refused call has to leave w alone, because the lines below still take apart the record
    // made by the first call.
    EXPECT_EQ(pfa_make_wildcard_dir(f, u"*", &token, &w), PFA_E_INVALID_INPUT);
    // The handle is the address of a local int, which nothing may close as a real search handle.
    // So the test takes it out, clears the open flag and releases the stream itself; the null
    // pointer then keeps the record from referring to released memory when it is freed.
    w->stream->handle = nullptr;
    w->flags &= ~PFA_FL_OPEN;
    rlsmem(w->stream);
    w->stream = nullptr;
    pfa_free_vyr_file(&w);
    pfa_free_vyr_file(&f);
    pfa_free_vyr_file(&d);
}

} // namespace
