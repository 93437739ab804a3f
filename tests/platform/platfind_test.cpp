/*
 * Checks wildcard matching on bare strings, then runs directory searches against a real scratch
 * directory. The match tests are one table fed to platFindMatch, with no file system involved. The
 * search tests share a fixture that fills a fresh directory before each test, and they follow the
 * same path: platFindFirst delivers the first entry, platFindNext the later ones until it returns
 * false, and platFindClose ends the search. Failures are read from errno straight after the call
 * that set it.
 */
#include "platform/platfind.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "tests/support/vyrtestdir.h"

namespace fs = std::filesystem;

namespace {

struct MatchCase {
    const char *pattern;
    const char *name;
    bool match;
};

TEST(FindMatch, WindowsWildcardsCaseSensitive)
{
    const MatchCase cases[] = {
        {"*", "abc", true},
        {"*", ".hidden", true},
        {"*", ".", true},
        {"*.*", "noext", true}, /* "*.*" is every name */
        {"*.*", "a.b.c", true},
        {"*.txt", "a.txt", true},
        {"*.txt", "a.TXT", false}, /* Linux names are case-sensitive */
        {"*.txt", "a.txt.bak", false},
        {"*.txt", ".txt", true},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"a?c", "abbc", false},
        {"a?c",
         "a\xC3\xA9"
         "c",
         true}, /* '?' is one character, not one byte */
        {"??", "\xC3\xA9", false},
        {"?", "\xF0\x9F\x98\x80", true}, /* beyond the BMP: still one */
        {"?", "\xFF", true},             /* a stray byte counts as one */
        {"name.*", "name", true},        /* trailing ".*" also matches no extension */
        {"name.*", "name.ext", true},
        {"name.*", "names", false},
        {"*.prt.*", "m.prt.3", true},
        {"*.prt.*", "m.prt", true},
        {"*.prt.*", "m.asm.3", false},
        {"*a*b*", "xaybz", true},
        {"*a*b", "xaybz", false},
        {"**x", "x", true},
        {"a*", "A", false},
        {"abc", "abc", true},
        {"abc", "abcd", false},
        {"\\*", "\\x", true}, /* a backslash is a name byte, not an escape */
    };
    for (const MatchCase &c : cases)
        EXPECT_EQ(platFindMatch(c.pattern, c.name), c.match) << "'" << c.pattern << "' vs '" << c.name << "'";
}

// GoogleTest builds a new fixture object for each test, so a test may add links, files or
// permission changes without affecting the others.
class FindDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each file holds its own name as content, so a.txt is 5 bytes long. The set mixes upper
        // and lower case, a double extension, no extension, a leading dot and non-ASCII letters
        // for the patterns to tell apart.
        for (const char *name : {"a.txt", "b.TXT", "c.prt.1", "noext", ".hidden", "\xC3\xA9t\xC3\xA9.txt"})
            std::ofstream(dir + "/" + name) << name;
        fs::create_directory(dir + "/sub");
    }
    // Collects the names a pattern finds under dir. A search that fails to start gives an empty
    // set, the same as no match, so tests that care about the reason call platFindFirst
    // themselves.
    std::set<std::string> list(const std::string &pattern, unsigned options = 0)
    {
        std::set<std::string> names;
        platFindEntry e;
        platFind *f = platFindFirst((dir + "/" + pattern).c_str(), options, &e);
        if (!f)
            return names;
        // The first entry is already in e when platFindFirst returns, so it is stored before
        // platFindNext overwrites it.
        do
            names.insert(e.name);
        while (platFindNext(f, &e));
        // Must come before platFindClose, which could change errno.
        EXPECT_EQ(errno, ENOENT) << "the end of a listing";
        platFindClose(f);
        return names;
    }
    VyrTestDir scratch;
    // Initialised from scratch, so it has to stay declared after it: members are built in
    // declaration order.
    const std::string dir = scratch.path();
};

TEST_F(FindDir, StarListsWhatTheFileSystemHoldsWithDotEntries)
{
    // directory_iterator leaves out the two dot entries, so they are added by hand.
    std::set<std::string> expected = {".", ".."};
    for (const fs::directory_entry &d : fs::directory_iterator(dir))
        expected.insert(d.path().filename().string());
    EXPECT_EQ(list("*"), expected);
    EXPECT_EQ(list("*.*"), expected);
}

TEST_F(FindDir, PatternsSelectByRule)
{
    EXPECT_EQ(list("*.txt"), (std::set<std::string>{"a.txt", "\xC3\xA9t\xC3\xA9.txt"}));
    // In "." the '?' takes the dot and the trailing ".*" matches nothing; in ".." it takes the
    // second dot. ".hidden" fails because 'h' follows the first character where a dot is needed.
    EXPECT_EQ(list("?.*"), (std::set<std::string>{".", "..", "a.txt", "b.TXT", "c.prt.1"}));
    EXPECT_EQ(list("no*.*"), (std::set<std::string>{"noext"}));
    EXPECT_EQ(list("?t?.txt"), (std::set<std::string>{"\xC3\xA9t\xC3\xA9.txt"}));
}

TEST_F(FindDir, EntryCarriesAttributesSizeAndTimes)
{
    // Without any write bit the file is expected to carry the read-only attribute and no other.
    ASSERT_EQ(chmod((dir + "/a.txt").c_str(), 0444), 0);
    struct stat st;
    ASSERT_EQ(stat((dir + "/a.txt").c_str(), &st), 0);
    platFindEntry e;
    platFind *f = platFindFirst((dir + "/a.txt").c_str(), 0, &e);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(e.name, "a.txt");
    EXPECT_EQ(e.attributes, (uint32_t)PLAT_FIND_READONLY);
    EXPECT_EQ(e.size, (uint64_t)st.st_size);
    EXPECT_EQ(e.written.sec, st.st_mtim.tv_sec);
    EXPECT_EQ(e.written.nsec, (uint32_t)st.st_mtim.tv_nsec);
    EXPECT_EQ(e.accessed.sec, st.st_atim.tv_sec);
    EXPECT_FALSE(platFindNext(f, &e)) << "a name without wildcards is one entry";
    platFindClose(f);

    f = platFindFirst((dir + "/sub").c_str(), 0, &e);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(e.attributes, (uint32_t)PLAT_FIND_DIRECTORY);
    EXPECT_EQ(e.size, 0u);
    platFindClose(f);

    f = platFindFirst((dir + "/.hidden").c_str(), 0, &e);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(e.attributes, (uint32_t)PLAT_FIND_HIDDEN);
    platFindClose(f);
}

TEST_F(FindDir, NamedEntryNeedsNoListingPermission)
{
    // The threadsafe style starts the test program again for the child, which repeats the set-up
    // and the chmod on its own scratch directory before it reaches the statement.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    /* Search permission only; as root, checked by a child acting as nobody,
    ** root again before it exits so its scratch directory can go. */
    bool root = geteuid() == 0;
    // Either mode leaves the searching user with execute but not read permission: 0711 for others
    // when root becomes another user, 0100 for the owner. A known name can be reached, but the
    // directory cannot be listed.
    ASSERT_EQ(chmod(dir.c_str(), root ? 0711 : 0100), 0);
    EXPECT_EXIT(
        {
            if (root && seteuid(65534) != 0)
                exit(2);
            platFindEntry e;
            platFind *f = platFindFirst((dir + "/noext").c_str(), 0, &e);
            bool ok = f && strcmp(e.name, "noext") == 0;
            platFindClose(f);
            errno = 0;
            ok = ok && !platFindFirst((dir + "/*").c_str(), 0, &e) && errno == EACCES;
            if (root && seteuid(0) != 0)
                exit(3);
            exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(FindDir, FailuresGiveTheirErrno)
{
    platFindEntry e;
    struct Case {
        std::string wildcardPath;
        int err;
        bool listed; /* the directory was read through without a match */
    } cases[] = {
        {dir + "/*.none", ENOENT, true},
        {dir + "/missing/*", ENOENT, false},
        {dir + "/a.txt/*", ENOENT, false}, /* a file as the directory */
        {dir + "/missing", ENOENT, false},
        {dir + "/", ENOENT, false},
        {"", ENOENT, false},
    };
    for (const Case &c : cases) {
        errno = 0;
        // Starts as the opposite of the expected value, so the check fails if the call leaves the
        // flag untouched.
        bool listed = !c.listed;
        EXPECT_EQ(platFindFirst(c.wildcardPath.c_str(), 0, &e, &listed), nullptr) << c.wildcardPath;
        EXPECT_EQ(errno, c.err) << c.wildcardPath;
        EXPECT_EQ(listed, c.listed) << c.wildcardPath;
    }
    EXPECT_EQ(platFindFirst(nullptr, 0, &e), nullptr);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(FindDir, Utf8OnlySkipsNamesThatAreNotUtf8)
{
    // The byte 0xFF never occurs in valid UTF-8. The plain listing must still return the name;
    // only the option drops it.
    std::ofstream(dir + "/bad\xFFname.txt") << "x";
    EXPECT_EQ(list("*.txt").count("bad\xFFname.txt"), 1u);
    std::set<std::string> utf8 = list("*.txt", PLAT_FIND_UTF8_ONLY);
    EXPECT_EQ(utf8, (std::set<std::string>{"a.txt", "\xC3\xA9t\xC3\xA9.txt"}));
}

TEST_F(FindDir, DanglingLinkIsReportedNotSkipped)
{
    // The link's target does not exist, so following it fails, yet the name is still an entry of
    // the directory.
    ASSERT_EQ(symlink("nowhere", (dir + "/link").c_str()), 0);
    EXPECT_EQ(list("li*"), (std::set<std::string>{"link"}));
}

TEST_F(FindDir, NamesOnlyKeepsNamesAndTypeBitsOfTheFullListing)
{
    ASSERT_EQ(symlink("sub", (dir + "/tosub").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (dir + "/dangling").c_str()), 0);
    fs::create_directory(dir + "/.hiddendir");
    // Only these two bits are compared between the modes; a difference in others, such as
    // read-only, does not fail the test.
    const uint32_t bits = PLAT_FIND_DIRECTORY | PLAT_FIND_HIDDEN;
    for (const char *pattern : {"*", "*.txt", "?*", "to*"}) {
        SCOPED_TRACE(pattern);
        std::set<std::pair<std::string, uint32_t>> full, names;
        // One pass with full details and one with names only, each filling its own set of name and
        // masked attributes.
        for (unsigned options : {0u, (unsigned)PLAT_FIND_NAMES_ONLY}) {
            platFindEntry e;
            platFind *f = platFindFirst((dir + "/" + pattern).c_str(), options, &e);
            ASSERT_NE(f, nullptr);
            do
                (options ? names : full).insert({e.name, e.attributes & bits});
            while (platFindNext(f, &e));
            platFindClose(f);
        }
        EXPECT_EQ(names, full);
    }
    platFindEntry e;
    // The comparison above would also hold if both modes were wrong in the same way, so the link's
    // type is checked against a fixed value here.
    platFind *f = platFindFirst((dir + "/to*").c_str(), PLAT_FIND_NAMES_ONLY, &e);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(e.attributes, (uint32_t)PLAT_FIND_DIRECTORY) << "a link to a directory is one";
    platFindClose(f);
}

} // namespace
