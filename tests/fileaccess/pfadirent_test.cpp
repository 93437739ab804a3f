/*
 * Checks a directory lister that hands out entry records from a pool of limited size, with
 * optional filter and order callbacks. Each listing starts the pool afresh, so the tests list an
 * empty directory whenever they want a full pool. The answer is the number of entries, with 0 for
 * an empty directory and -1 for a failure, including a pool that runs out halfway.
 */
#include "fileaccess/pfadirent.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/fileaccess/pfa_scratch_testutil.h"

using namespace pfatest;

namespace {

// Widens byte by byte, which is right for ASCII only, so scratch paths must stay ASCII.
std::u16string wide(const std::string &text) { return std::u16string(text.begin(), text.end()); }

std::string nameOf(const vyr_dirent *d) { return std::string(d->name, d->length); }

// The assertion leaves only this helper; a caller that must stop as well wraps the call in
// ASSERT_NO_FATAL_FAILURE.
void touch(const std::string &path)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    close(fd);
}

// Nonzero keeps an entry. Counting through data1 before deciding shows how many names reached the
// filter, dropped ones included.
int skipX(const wchar16 *, const wchar16 *name, void *data1, void *)
{
    ++*(int *)data1;
    return name[0] != u'x';
}

int byName(const vyr_dirent *a, const vyr_dirent *b) { return strcmp(a->name, b->name); }

class DirEntries : public ScratchFiles {};

TEST_F(DirEntries, FilteredAndOrderedWithTheNameLengthBound)
{
    // 73 characters is the longest name listed. Of the six entries made here, n74 is left out
    // before the filter, which sees five and drops xskip, leaving four.
    std::string n73(73, 'm'), n74(74, 'n');
    for (const std::string &leaf : {std::string("c.prt.2"), std::string("a.drw"), std::string("xskip"), n73, n74})
        touch(dir / leaf);
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    vyr_dirent **out = nullptr;
    int seen = 0;
    int n = list_dir_entries(wide(dir.path()).c_str(), &out, skipX, byName, &seen, nullptr);
    ASSERT_EQ(n, 4);
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) {
        names.push_back(nameOf(out[i]));
        EXPECT_EQ(strlen(out[i]->name), out[i]->length);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a.drw", "c.prt.2", n73, "sub"}));
    EXPECT_EQ(seen, 5) << "the 74-character name never reaches the filter";
    wchar16 w[VYR_DIRENT_NAME_MAX];
    EXPECT_EQ(std::u16string(dirent_name_wide(w, out[0])), u"a.drw");

    /* Without filter and order: every entry, in some order. */
    n = list_dir_entries(wide(dir.path() + "/").c_str(), &out, nullptr, nullptr, nullptr, nullptr);
    // xskip is back and n74 is still missing: the length bound holds without a filter too.
    ASSERT_EQ(n, 5);
}

TEST_F(DirEntries, EmptyMissingAndNoOut)
{
    ASSERT_EQ(mkdir((dir / "empty").c_str(), 0755), 0);
    vyr_dirent **out = nullptr;
    EXPECT_EQ(list_dir_entries(wide(dir / "empty").c_str(), &out, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(list_dir_entries(wide(dir / "missing").c_str(), &out, nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(list_dir_entries(wide(dir.path()).c_str(), nullptr, nullptr, nullptr, nullptr, nullptr), -1);
}

/* Records handed out before the pool ran dry keep their storage: reading
** them all after the failure is clean under AddressSanitizer. */
TEST_F(DirEntries, ExhaustedPoolKeepsItsRecords)
{
    ASSERT_EQ(mkdir((dir / "empty").c_str(), 0755), 0);
    vyr_dirent **out = nullptr;
    // Resets the pool, so that the count reached below is its whole capacity.
    ASSERT_EQ(list_dir_entries(wide(dir / "empty").c_str(), &out, nullptr, nullptr, nullptr, nullptr), 0);
    vyr_dirent source{};
    source.length = 73;
    std::vector<vyr_dirent *> kept;
    for (;;) {
        // Zero-padding to 73 characters gives each record a longest possible name that also
        // encodes its index, so an overwritten record shows up when the names are read back.
        snprintf(source.name, sizeof source.name, "%073zu", kept.size());
        vyr_dirent *d = allocate_vyr_dirent(&source);
        if (!d)
            break;
        kept.push_back(d);
        // Stops the loop if the pool never reports that it is full.
        ASSERT_LT(kept.size(), 100000u);
    }
    EXPECT_GT(kept.size(), 50000u);
    EXPECT_NE(take().find("allocate_vyr_dirent:Directory too large !\n"), std::string::npos);
    for (size_t i = 0; i < kept.size(); ++i) {
        char expect[80];
        snprintf(expect, sizeof expect, "%073zu", i);
        ASSERT_EQ(nameOf(kept[i]), expect) << i;
    }
    size_t capacity = kept.size();

    /* A listing that runs out answers -1, not a partial list. */
    for (size_t i = 0; i <= capacity; ++i) {
        char leaf[80];
        snprintf(leaf, sizeof leaf, "%073zu", i);
        ASSERT_NO_FATAL_FAILURE(touch(dir / leaf));
    }
    EXPECT_EQ(list_dir_entries(wide(dir.path()).c_str(), &out, nullptr, nullptr, nullptr, nullptr), -1);
    /* The next listing starts afresh. */
    EXPECT_EQ(list_dir_entries(wide(dir / "empty").c_str(), &out, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_NE(allocate_vyr_dirent(&source), nullptr);
}

} // namespace
