/*
 * Checks the temporary names and files the library hands out: their form, the directory they fall
 * in, and that no two creators get the same one. The name makers are tested by matching results
 * against a regular expression built from the directory, prefix and extension, with TMP pointed at
 * a scratch directory. Record-based tests follow, then exclusive creation. The last test lets four
 * threads and a forked child fill one directory at once and compares the names and the files on
 * disk with the expected totals.
 */
#include <cstring>
#include <dirent.h>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "basictk/baselib/threadlibsrc/thrthread.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfacopy.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfanameops.h"
#include "fileaccess/pfaobjtype.h"
#include "fileaccess/pfaparse.h"
#include "fileaccess/pfatempname.h"
#include "tests/fileaccess/pfa_scratch_testutil.h"
#include "tests/support/vyrtestdir.h"
#include "tests/support/vyrtestenv.h"
#include "tests/support/vyrtestthreading.h"

namespace {

// Copies byte by byte without decoding, so it fits ASCII text only; the same holds for the way
// back in narrow.
std::u16string wide(const std::string &s) { return std::u16string(s.begin(), s.end()); }
std::string narrow(const char16_t *s) { return std::string(s, s + std::char_traits<char16_t>::length(s)); }

struct Shape {
    const char *dir; /* "" the scratch directory, null none */
    const char *prefix, *ext;
};

// For directory D, prefix "ab" and extension ".prt" the pattern is D/ab[a-z0-9_-]+\.prt. The added
// backslash escapes just the leading dot of the extension. With a null extension the pattern ends
// after the character class, which has no dot, so the name must carry no extension at all.
TEST(TempNames, InTheAlphabetWithPrefixAndExtensionInTheDirectory)
{
    VyrTestDir d, tmp;
    VyrTestEnv env("TMP", tmp.path().c_str());
    const Shape shapes[] = {{"", "ab", ".prt"}, {"", nullptr, nullptr}, {nullptr, "x-", ".tmp"}, {"", "", ".asm"}};
    for (const Shape &s : shapes) {
        const std::string dir = s.dir ? d.path() : tmp.path();
        const std::string pattern =
            dir + "/" + (s.prefix ? s.prefix : "") + "[a-z0-9_-]+" + (s.ext ? std::string("\\") + s.ext : "");
        char name[PFA_NAME_SIZE];
        for (int i = 0; i < 20; i++) {
            // A null directory must make the name fall in the directory TMP points to.
            ASSERT_EQ(make_temp_name(s.dir ? dir.c_str() : nullptr, s.prefix, s.ext, name), 1);
            EXPECT_TRUE(std::regex_match(name, std::regex(pattern))) << name << " ~ " << pattern;
            // Only a name is made; nothing is created on disk.
            EXPECT_FALSE(VyrTestDir::exists(name));
        }
    }
    /* The environment is never changed, set or not. */
    EXPECT_STREQ(getenv("TMP"), tmp.path().c_str());
    {
        VyrTestEnv unset("TMP", nullptr);
        char name[PFA_NAME_SIZE];
        ASSERT_EQ(make_temp_name(d.path().c_str(), nullptr, nullptr, name), 1);
        EXPECT_EQ(getenv("TMP"), nullptr);
    }
    // Without an output buffer the result is 0.
    EXPECT_EQ(make_temp_name(nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(TempNames, WideFormsAndTheTemporaryDirectory)
{
    VyrTestDir d, tmp;
    VyrTestEnv env("TMP", tmp.path().c_str());
    char16_t out[PFA_NAME_SIZE];
    // Unlike the narrow form above, a null extension gives ".tmp" here.
    ASSERT_EQ(make_temp_wname(wide(d.path()).c_str(), u"ab", nullptr, out), 1);
    EXPECT_TRUE(std::regex_match(narrow(out), std::regex(d.path() + "/ab[a-z0-9_-]+\\.tmp")));
    // This form takes no directory and uses the one from TMP.
    ASSERT_EQ(make_temp_wname_plain(out, nullptr, u".drw"), 1);
    EXPECT_TRUE(std::regex_match(narrow(out), std::regex(tmp.path() + "/[a-z0-9_-]+\\.drw")));
    /* A directory that does not exist: the name falls elsewhere, so 0. */
    EXPECT_EQ(make_temp_wname(wide(d / "missing").c_str(), nullptr, nullptr, out), 0);
    char path[PFA_NAME_SIZE];
    ASSERT_EQ(vyr_temp_path(path), 1);
    // The temporary directory comes back with a slash at its end, ready for a name to be appended.
    EXPECT_EQ(std::string(path), tmp.path() + "/");
    EXPECT_EQ(vyr_temp_path(nullptr), 0);
}

/* Records named while no other test's location claims names. */
class TempRecords : public pfatest::ScratchFiles {};

/* A record's temporary name: its own directory when it may be written,
** the type's extension, a directory name ending in '/'. */
TEST_F(TempRecords, TakeTypedNames)
{
    VyrTestDir d, tmp;
    VyrTestEnv env("TMP", tmp.path().c_str());
    ASSERT_EQ(pfa_put_full_name(f, (d / "m.prt").c_str()), 0);
    // The record is named m.prt in a writable directory, so both the directory and the ".prt"
    // extension carry over to the new name.
    ASSERT_EQ(pfa_make_temp_name(f, pfa_get_obj_type(f)), 0);
    char name[PFA_NAME_SIZE];
    ASSERT_EQ(pfa_get_full_name(f, name), 0);
    EXPECT_TRUE(std::regex_match(name, std::regex(d.path() + "/[a-z0-9_-]+\\.prt"))) << name;
    // This record was given no name in the test, so its temporary name falls in the TMP directory.
    ASSERT_EQ(pfa_make_temp_name(g, PFA_TYPE_DIR), 0);
    ASSERT_EQ(pfa_get_full_name(g, name), 0);
    EXPECT_EQ(pfa_get_obj_type(g), PFA_TYPE_DIR);
    EXPECT_TRUE(std::regex_match(name, std::regex(tmp.path() + "/[a-z0-9_-]+/"))) << name;
    EXPECT_EQ(pfa_make_temp_name(nullptr, 2), PFA_E_NOT_VALID);
}

/* An existing file is never opened by the exclusive creators. */
TEST_F(TempRecords, ExclusiveCreationRefusesAnExistingFile)
{
    VyrTestDir d;
    ASSERT_TRUE(VyrTestDir::write(d / "m.prt", "keep"));
    ASSERT_EQ(pfa_put_full_name(f, (d / "m.prt").c_str()), 0);
    // The refusal must come before anything is truncated: the record stays closed and the content
    // is still "keep".
    EXPECT_EQ(pfa_create_exclusive(f, "w"), PFA_E_EXIST);
    EXPECT_FALSE(pfa_is_open(f));
    EXPECT_EQ(VyrTestDir::read(d / "m.prt"), "keep");
    ASSERT_EQ(pfa_put_full_name(f, (d / "n.prt").c_str()), 0);
    ASSERT_EQ(pfa_create_exclusive(f, "w"), 0);
    EXPECT_TRUE(pfa_is_open(f));
    pfa_close(f);
    struct stat st;
    ASSERT_EQ(stat((d / "n.prt").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IWUSR);
}

constexpr int PER_CREATOR = 150;

/* Names of the files one creator made (and closed) in the temporary directory. */
std::vector<std::string> createSome()
{
    std::vector<std::string> names;
    for (int i = 0; i < PER_CREATOR; i++) {
        // A null result ends the loop early, and the caller notices it by a count below
        // PER_CREATOR.
        pfa_file *f = pfa_create_temp_file(2, "w", 1);
        if (!f)
            break;
        // The name is fetched while the record still exists; it is closed and freed right after.
        char name[PFA_NAME_SIZE];
        if (pfa_get_full_name(f, name) == 0)
            names.push_back(name);
        pfa_close(f);
        pfa_free_vyr_file(&f);
    }
    return names;
}

// Each thread fills its own Creator, so the threads share no list and need no lock for the
// results.
struct Creator {
    std::vector<std::string> names;
};

void createOnThread(thrThread *t) { ((Creator *)t->userData)->names = createSome(); }

/* Threads of this process and a second process create temporary files at
** once: every creator gets all its files and no name is handed out twice. */
void createFromThreadsAndProcesses()
{
    pfatest::withdrawTestClaims();
    VyrTestDir tmp;
    VyrTestEnv env("TMP", tmp.path().c_str());
    // The fork comes before the threads below are started, so the child is not copied from a
    // process in the middle of their work.
    pid_t child = fork();
    if (child == 0) {
        std::vector<std::string> mine = createSome();
        // _exit leaves without running destructors, so the child does not tear down its copies of
        // objects such as the scratch directory the parent still uses. The status tells the parent
        // whether all 150 files were made.
        _exit(mine.size() == PER_CREATOR ? 0 : 1);
    }
    constexpr int THREADS = 4;
    // Sized once and never grown, because each thread keeps a pointer to its element.
    std::vector<Creator> creators(THREADS);
    std::vector<thrCThread *> threads;
    for (Creator &c : creators) {
        thrCThread *t = new thrCThread(false);
        t->func = createOnThread;
        t->userData = &c;
        EXPECT_TRUE(t->Start(THR_MODE_JOINABLE, 0));
        threads.push_back(t);
    }
    std::set<std::string> all;
    for (size_t i = 0; i < threads.size(); i++) {
        // A creator's names may be read only after its thread has ended.
        threads[i]->Wait();
        delete threads[i];
        EXPECT_EQ(creators[i].names.size(), (size_t)PER_CREATOR);
        all.insert(creators[i].names.begin(), creators[i].names.end());
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The set merges equal names, so 4 * 150 = 600 entries mean that no name was given out twice
    // among the threads.
    EXPECT_EQ(all.size(), (size_t)(THREADS * PER_CREATOR));
    /* The child's files lie beside ours: all distinct files on disk. */
    size_t onDisk = 0;
    if (DIR *dir = opendir(tmp.path().c_str())) {
        while (const dirent *e = readdir(dir))
            onDisk += e->d_name[0] != '.';
        closedir(dir);
    }
    // The child's names are not known here, but its files are counted: (4 + 1) * 150 = 750 files
    // show that it shared none with the threads.
    EXPECT_EQ(onDisk, (size_t)((THREADS + 1) * PER_CREATOR));
    EXPECT_STREQ(getenv("TMP"), tmp.path().c_str());
}

TEST(TempNamesThreads, CreatorsNeverCollide) { vyrWithThreading(createFromThreadsAndProcesses); }

} // namespace
