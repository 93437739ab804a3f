/*
 * Checks how versions of a record are resolved, listed, matched and put in order. The first tests
 * name records after small files in a scratch directory, so the answers depend on what is on disk.
 * The matching test uses stub locations that differ in their versioning bits. The ordering tests
 * build random records with a plain description beside each, then hold the comparison functions
 * against a Python sort and a red-black tree. The description at an index must belong to the
 * record at that index, so both lists are filled and cleared together.
 */
#include "fileaccess/pfaverlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "basictk/rtlcore/xar.h"
#include "coretools/vyrrbtree.h"
#include "fileaccess/pfainternal.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaparse.h"
#include "fileaccess/pfaversion.h"
#include "tests/coretools/ctwcfun/coretools_testutil.h"
#include "tests/fileaccess/pfa_testutil.h"
#include "tests/support/vyrtestdir.h"

namespace {

using pfatest::Rec;

class Versions : public ::testing::Test {
protected:
    VyrTestDir dir;
    void SetUp() override { pfatest::withdrawTestClaims(); }
    void touch(const std::string &leaf) { ASSERT_TRUE(VyrTestDir::write(dir / leaf, "x")); }
    // The leaf is parsed as part of a full name, so a suffix such as ".-1" or ".4" ends up in the
    // record's version. The file need not exist.
    void name(pfa_file *r, const std::string &leaf) { ASSERT_EQ(pfa_put_full_name(r, (dir / leaf).c_str()), 0); }
};

TEST_F(Versions, RelativeVersionsCountDownFromTheNewest)
{
    for (const char *leaf : {"m.prt.1", "m.prt.2", "m.prt.5", "other.prt.9"})
        touch(leaf);
    Rec r;
    name(r, "m.prt.-1");
    ASSERT_EQ(r->version, -1);
    // Steps are counted in files present, not in numbers: with 1, 2 and 5 on disk, one step back
    // from 5 is 2, not 4.
    EXPECT_EQ(pfa_resolve_relative_version(r), 0);
    EXPECT_EQ(r->version, 2);

    Rec far;
    // Three files allow at most two steps back from the newest, so -3 finds nothing.
    name(far, "m.prt.-3");
    EXPECT_EQ(pfa_resolve_relative_version(far), PFA_E_NOT_FOUND);

    Rec newest;
    name(newest, "m.prt");
    // A name without a number counts as a request for the newest and is given its number, 5.
    EXPECT_EQ(pfa_resolve_relative_version(newest), 0);
    EXPECT_EQ(newest->version, 5);

    Rec exact, missing;
    name(exact, "m.prt.2");
    EXPECT_EQ(pfa_resolve_relative_version(exact), 0);
    EXPECT_EQ(exact->version, 2);
    // An exact number has to exist on disk; 4 lies in the gap between 2 and 5 and is not rounded
    // to a neighbour.
    name(missing, "m.prt.4");
    EXPECT_EQ(pfa_resolve_relative_version(missing), PFA_E_NOT_FOUND);
    EXPECT_EQ(pfa_resolve_relative_version(nullptr), PFA_E_INVALID_INPUT);
}

// A file without a number serves as version 1 if m.prt.1 is missing, and the record then changes
// to version 0 so that it names the real file.
TEST_F(Versions, VersionOneFallsBackToTheUnnumberedFile)
{
    touch("m.prt");
    Rec r;
    name(r, "m.prt.1");
    EXPECT_EQ(pfa_resolve_relative_version(r), 0);
    EXPECT_EQ(r->version, 0);

    Rec none;
    name(none, "n.prt.1");
    EXPECT_EQ(pfa_resolve_relative_version(none), PFA_E_NOT_FOUND);
    // On failure the record keeps the version it came with.
    EXPECT_EQ(none->version, 1);
}

TEST_F(Versions, ListsEveryVersionOfTheName)
{
    for (const char *leaf : {"m.prt", "m.prt.3", "m.prt.03", "m.prt.0", "mm.prt.4", "m.prtx.2"})
        touch(leaf);
    Rec r;
    name(r, "m.prt");
    int *list = nullptr;
    ASSERT_EQ(pfa_get_versions(r, &list), 2);
    // The list is copied and sorted because its order is not part of what is checked here. The
    // original belongs to the caller and is released with xar_free.
    std::vector<int> got(list, list + 2);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<int>{0, 3}));
    xar_free(&list);

    Rec gone;
    ASSERT_EQ(pfa_put_full_name(gone, (dir / "no/such/m.prt").c_str()), 0);
    // A directory that does not exist gives -1, as does a null record, so neither can be taken for
    // a name with no versions.
    EXPECT_EQ(pfa_get_versions(gone, &list), -1);
    EXPECT_EQ(pfa_get_versions(nullptr, &list), -1);
}

/* Locations that report the versioning bits a row asks for. */
int bitsOf2(pfa_file *) { return PFA_VERSIONING_NUMBERED; }
int bitsOf4(pfa_file *) { return PFA_VERSIONING_INSTANCE_OF_GENERIC; }
// Both bits together: number and text must each agree, as the rows for l6 show.
int bitsOf6(pfa_file *) { return PFA_VERSIONING_NUMBERED | PFA_VERSIONING_INSTANCE_OF_GENERIC; }
int bitsOf3(pfa_file *) { return PFA_VERSIONING_1 | PFA_VERSIONING_NUMBERED; }

// Each row compares two records whose locations may follow different rules. Numbers are compared
// if both sides have the numbered bit and texts if both have the generic-instance bit; locations
// with differing rules do not match, whatever the versions are. Versions 0 and 1 are taken as the
// same number.
TEST(VersionsMatch, FollowsEachLocationsVersioningBits)
{
    pfatest::withdrawTestClaims();
    pfatest::TestLocation l2(pfatest::LOC_A), l4(pfatest::LOC_B), l6(pfatest::LOC_C), l3(pfatest::LOC_D),
        none(pfatest::LOC_E);
    l2.method(PFAM_PfaLocGetVersioning, PLM_CALL_F, bitsOf2);
    l4.method(PFAM_PfaLocGetVersioning, PLM_CALL_F, bitsOf4);
    l6.method(PFAM_PfaLocGetVersioning, PLM_CALL_F, bitsOf6);
    l3.method(PFAM_PfaLocGetVersioning, PLM_CALL_F, bitsOf3);
    struct Row {
        int locA, verA;
        const char *textA;
        int locB, verB;
        const char *textB;
        int want;
    } rows[] = {
        {l2.type(), 3, "", l2.type(), 3, "", 1},
        {l2.type(), 3, "", l2.type(), 4, "", 0},
        {l2.type(), 0, "", l2.type(), 1, "", 1},
        {l2.type(), 1, "", l2.type(), 2, "", 0},
        {l2.type(), 3, "A", l2.type(), 3, "B", 1}, /* texts count only with 0x4 */
        {l4.type(), 3, "A", l4.type(), 7, "A", 1}, /* numbers count only with 0x2 */
        {l4.type(), 3, "A", l4.type(), 3, "B", 0},
        {l4.type(), 3, "", l4.type(), 3, "B", 1}, /* a missing text matches */
        {l6.type(), 3, "A", l6.type(), 3, "A", 1},
        {l6.type(), 3, "A", l6.type(), 4, "A", 0},
        {l6.type(), 3, "A", l6.type(), 3, "AB", 0},
        {l2.type(), 3, "", l4.type(), 3, "", 0},   /* other rules */
        {l3.type(), 3, "", l2.type(), 3, "", 1},   /* 0x1 does not count */
        {none.type(), 5, "", l2.type(), 5, "", 1}, /* missing: 0x3 first */
        {l2.type(), 5, "", none.type(), 5, "", 1}, /* missing: 0x2 second */
        {none.type(), 5, "", l3.type(), 6, "", 0},
    };
    for (const Row &row : rows) {
        Rec a, b;
        // The same steps prepare both sides, so the records of a row differ just in what the row
        // says.
        for (auto [r, loc, ver, text] : {std::tuple{(pfa_file *)a, row.locA, row.verA, row.textA},
                                         std::tuple{(pfa_file *)b, row.locB, row.verB, row.textB}}) {
            r->location = loc;
            ASSERT_EQ(pfa_put_name(r, "m"), 0);
            // An empty text in the table means that no text version is set at all, which is the
            // case of the missing text that matches.
            if (*text) {
                ASSERT_EQ(pfa_put_string_version(r, text), 0);
            }
            r->version = (int16_t)ver; /* a version text clears the number */
        }
        EXPECT_EQ(pfa_versions_match(a, b), row.want)
            << row.locA << "/" << row.verA << row.textA << " vs " << row.locB << "/" << row.verB << row.textB;
    }
    Rec a;
    EXPECT_EQ(pfa_versions_match(a, nullptr), 0);
}

/* ---- the orderings ---- */

struct Spec {
    // Directories get no extension, text or version from randomList. For a file, version 0 means
    // that no number is added to its name.
    bool dir;
    std::string name, ext, text;
    int version;
};

// Has to produce the very format the Python script prints. The version is written as 0 where a
// text exists, because the text then decides the order. Records that compare equal thus get equal
// keys, and their order within an unstable sort does not show.
std::string keyOf(const Spec &s)
{
    std::string sort = s.name + (s.ext.empty() ? "" : "." + s.ext);
    std::ostringstream k;
    k << s.dir << ":" << sort << ":" << s.text.size() << ":" << s.text << ":" << (s.text.empty() ? s.version : 0);
    return k.str();
}

// Holds the records made for a test and frees them in TearDown, so a test does not free what
// make() returned.
class Orderings : public ::testing::Test {
protected:
    VyrTestDir dir;
    std::vector<pfa_file *> records;
    std::vector<Spec> specs;
    void SetUp() override { pfatest::withdrawTestClaims(); }
    void TearDown() override
    {
        for (pfa_file *&r : records)
            pfa_free_vyr_file(&r);
    }
    // Builds the full name from the parts, creates the record and notes both at the same index. A
    // failed step is reported but the record is still kept, so TearDown can release it.
    pfa_file *make(const Spec &s)
    {
        pfa_file *r = nullptr;
        EXPECT_EQ(pfa_alloc_vyr_file(&r), 0);
        std::string full = dir.path() + "/" + s.name;
        if (s.dir) {
            full += "/";
        } else {
            if (!s.ext.empty())
                full += "." + s.ext;
            if (s.version)
                full += "." + std::to_string(s.version);
        }
        EXPECT_EQ(pfa_put_full_name_low(r, nullptr, full.c_str(), s.dir ? 1 : 0), 0) << full;
        // The text is set after the name, because it is a property of the record and not part of
        // the path.
        if (!s.text.empty()) {
            EXPECT_EQ(pfa_put_string_version(r, s.text.c_str()), 0);
        }
        records.push_back(r);
        specs.push_back(s);
        return r;
    }
    // The few short names make repeats likely. Mixed case and the underscore test the byte order:
    // 'B' (0x42) comes before '_' (0x5f), and that before 'b' (0x62). The raw generator output is
    // taken modulo, and mt19937 yields the same sequence for a seed on each platform, so a failing
    // list can be repeated.
    void randomList(std::mt19937 &rng, int n)
    {
        const char *names[] = {"a", "B", "b", "ab", "a_b"};
        const char *exts[] = {"prt", "asm", ""};
        // The empty text stands twice among the six, so about a third of the files are ordered by
        // number.
        const char *texts[] = {"", "", "x", "yy", "ab", "b"};
        for (int i = 0; i < n; ++i) {
            Spec s{rng() % 5 == 0, names[rng() % 5], "", "", 0};
            if (!s.dir) {
                s.ext = exts[rng() % 3];
                s.text = texts[rng() % 6];
                s.version = (int)(rng() % 4);
            }
            make(s);
        }
    }
};

int sign(int v) { return (v > 0) - (v < 0); }

/* Irreflexive, antisymmetric and transitive over every triple, with
** transitive equivalence: what std::sort needs. */
void expectStrictWeakOrdering(const std::vector<pfa_file *> &v, int (*cmp)(const void *, const void *))
{
    // With 12 records this runs through 1728 triples. The equality check matters as much as the
    // order: if a equals b and b equals c but a does not equal c, std::sort may give any result.
    size_t n = v.size();
    for (size_t i = 0; i < n; ++i) {
        ASSERT_EQ(cmp(v[i], v[i]), 0);
        for (size_t j = 0; j < n; ++j) {
            // The comparison functions take the records themselves, not pointers to list elements
            // as qsort would pass.
            int ij = sign(cmp(v[i], v[j]));
            ASSERT_EQ(ij, -sign(cmp(v[j], v[i]))) << i << "," << j;
            for (size_t k = 0; k < n; ++k) {
                int jk = sign(cmp(v[j], v[k])), ik = sign(cmp(v[i], v[k]));
                if (ij < 0 && jk < 0) {
                    ASSERT_LT(ik, 0);
                }
                if (ij == 0 && jk == 0) {
                    ASSERT_EQ(ik, 0);
                }
            }
        }
    }
}

TEST_F(Orderings, AreStrictWeakOrderingsThatAgreeWithTheModel)
{
    std::mt19937 rng(7);
    std::vector<std::string> inputs, ours;
    for (int list = 0; list < 40; ++list) {
        // Frees the records of the round before. Clearing the lists right after it keeps the
        // fixture's own TearDown from freeing them a second time.
        TearDown();
        records.clear();
        specs.clear();
        randomList(rng, 12);
        expectStrictWeakOrdering(records, pfa_compare_names);
        expectStrictWeakOrdering(records, pfautl_comp_all_versions);
        expectStrictWeakOrdering(records, pfautl_comp_string_versions);

        // Writes the list as the script reads it: five fields split by commas, items split by
        // semicolons, in the order they were made.
        std::string line;
        for (const Spec &s : specs)
            line += std::string(s.dir ? "1" : "0") + "," + s.name + "," + s.ext + "," + s.text + "," +
                    std::to_string(s.version) + ";";
        inputs.push_back(line);

        std::vector<pfa_file *> sorted = records;
        std::sort(sorted.begin(), sorted.end(),
                  [](pfa_file *a, pfa_file *b) { return pfautl_comp_all_versions(a, b) < 0; });
        // The position of a sorted pointer in records leads to its description in specs, from
        // which the key is built.
        std::string keys;
        for (pfa_file *r : sorted)
            keys += keyOf(specs[size_t(std::find(records.begin(), records.end(), r) - records.begin())]) + " ";
        ours.push_back(keys);

        std::vector<pfa_file *> viaSort = records;
        // This sort is checked by comparing neighbours, since records that compare equal may come
        // out in either order.
        ASSERT_EQ(pfa_sort_by_versions(viaSort.data(), (int)viaSort.size()), 0);
        for (size_t i = 0; i + 1 < viaSort.size(); ++i)
            ASSERT_LE(pfautl_comp_all_versions(viaSort[i], viaSort[i + 1]), 0);
    }
    /* Files before directories; then the name and ".ext" as bytes; equal
    ** names by version text (length, then bytes) where either has one, else
    ** by number. */
    const char *script = R"PY(
import sys
for line in open(sys.argv[1]):
    recs = []
    for item in line.rstrip('\n').split(';'):
        if not item:
            continue
        d, name, ext, text, ver = item.split(',')
        sort = name + ('.' + ext if ext else '')
        v = int(ver) if not text else 0
        recs.append(((int(d), sort.encode(), len(text), text.encode(), v), '%s:%s:%d:%s:%d' % (d, sort, len(text), text, v)))
    recs.sort(key=lambda r: r[0])
    print(''.join(r[1] + ' ' for r in recs))
)PY";
    // The script sorts tuples of directory flag, name bytes, text length, text and version. That
    // repeats the ordering independently of the C++ comparisons, and its output must equal the
    // keys collected above, list by list.
    coretest::expectPythonAgrees(script, inputs, ours);
}

/* Sorting on keys keeps what inserting into a tree one by one keeps, in
** the same order, and hands back every record it drops. */
TEST_F(Orderings, KeySortKeepsWhatATreeKeeps)
{
    // Thirty records from so few names contain many equal ones, and it is their treatment that is
    // compared here.
    std::mt19937 rng(11);
    for (int list = 0; list < 40; ++list) {
        TearDown();
        records.clear();
        specs.clear();
        randomList(rng, 30);
        btree *tree = rb_tree_create(16);
        for (pfa_file *r : records)
            rb_insert(tree, r, pfautl_comp_all_versions);
        std::vector<pfa_file *> viaTree;
        // The walk begins with no current node. Each node returned is stored back into the walk so
        // that the next step can go on from it.
        btree_walk walk{tree, nullptr, 0};
        for (btree_node *node; (node = walk.current = next_btree_node(&walk));)
            viaTree.push_back((pfa_file *)node->data);
        // The tree can go at this point because viaTree holds the record pointers, and the records
        // still belong to the fixture.
        rb_tree_free(&tree);

        std::vector<pfa_file *> keyed = records;
        // The records kept are moved to the front in order and counted; the dropped ones remain
        // behind them in the same array.
        int kept = pfaSortVersionsKeepFirst(keyed.data(), (int)keyed.size());
        // Pointers are compared, not contents, so the test also settles which of several equal
        // records stays. The form with four iterators fails on differing lengths too.
        EXPECT_TRUE(std::equal(keyed.begin(), keyed.begin() + kept, viaTree.begin(), viaTree.end())) << list;
        // Sorting both lists by address compares them as sets. No record may be lost or doubled,
        // or a caller freeing the dropped ones would leak or free twice.
        std::vector<pfa_file *> all = keyed, original = records;
        std::sort(all.begin(), all.end());
        std::sort(original.begin(), original.end());
        EXPECT_EQ(all, original);
    }
}

TEST_F(Orderings, VersionsAndDuplicates)
{
    pfa_file *v5 = make({false, "m", "prt", "", 5});
    pfa_file *v2 = make({false, "m", "prt", "", 2});
    // Equal to v2 in its name and version but a record of its own, so it compares as a duplicate.
    pfa_file *again = make({false, "m", "prt", "", 2});
    pfa_file *d = make({true, "a", "", "", 0});
    EXPECT_LT(pfautl_comp_all_versions(v2, v5), 0);
    EXPECT_EQ(pfautl_comp_all_versions(v2, again), 0);
    // The directory is named "a" and would come before "m.prt" by name, but files go before
    // directories.
    EXPECT_GT(pfa_compare_names(d, v5), 0);
    EXPECT_LT(pfa_compare_names(v5, d), 0);

    pfa_file *list[] = {v5, d, v2};
    ASSERT_EQ(pfa_sort_by_versions(list, 3), 0);
    EXPECT_EQ(list[0], v2);
    EXPECT_EQ(list[1], v5);
    EXPECT_EQ(list[2], d);

    /* Equal texts are duplicates; different ones have an order both ways. */
    pfa_file *ta = make({false, "m", "prt", "A", 0});
    pfa_file *tb = make({false, "m", "prt", "B", 0});
    // The 3 is part of the description but has no effect on the order, because the text "A"
    // decides.
    pfa_file *ta2 = make({false, "m", "prt", "A", 3});
    EXPECT_LT(pfautl_comp_all_versions(ta, tb), 0);
    EXPECT_GT(pfautl_comp_all_versions(tb, ta), 0);
    EXPECT_EQ(pfautl_comp_all_versions(ta, ta2), 0);

    /* Merging keeps one file record, raised to the newer version. */
    EXPECT_EQ(pfa_merge_newest(v2, v5), 0);
    EXPECT_EQ(v2->version, 5);
    EXPECT_EQ(pfa_merge_newest(v5, again), 0);
    EXPECT_EQ(v5->version, 5);
    pfa_file *d2 = make({true, "a", "", "", 0});
    // Merging applies to files; two equal directories are turned down with -1.
    EXPECT_EQ(pfa_merge_newest(d, d2), -1);
}

// Based on Reports so that the test can read the messages filed during a comparison.
class DuplicateNote : public pfatest::Reports {};

TEST_F(DuplicateNote, IsReported)
{
    pfatest::withdrawTestClaims();
    VyrTestDir dir;
    Rec a, b;
    ASSERT_EQ(pfa_put_full_name(a, (dir / "m.prt.2").c_str()), 0);
    ASSERT_EQ(pfa_put_full_name(b, (dir / "m.prt.2").c_str()), 0);
    // Empties the reports gathered so far, so that what is read below comes from the comparison.
    take();
    EXPECT_EQ(pfautl_comp_all_versions(a, b), 0);
    // Comparing two equal versions has a side effect: the answer is a plain 0, and the duplicate
    // is reported as well.
    EXPECT_NE(take().find("duplicates in file list!"), std::string::npos);
}

} // namespace
