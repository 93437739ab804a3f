// Access, times, modes, sizes and owners of files on the file system,
// against Python's os.access, os.stat, pwd and grp; changing mode, owners
// and the hidden mark; the write probe; deletion by version.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

#include "fileaccess/pfaattr.h"
#include "fileaccess/pfadircache.h"
#include "fileaccess/pfafsaccess.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaopen.h"
#include "tests/fileaccess/pfa_scratch_testutil.h"
#include "tests/support/vyrtestpy.h"

using namespace pfatest;

namespace {

class FsAccess : public ScratchFiles {
protected:
    // The mode is set after writing, so the umask cannot change it and a read-only file still gets
    // its content. A failed assertion leaves only this helper; the calling test goes on.
    void make(const std::string &leaf, mode_t mode, const std::string &content = "x")
    {
        ASSERT_TRUE(VyrTestDir::write(dir / leaf, content));
        ASSERT_EQ(chmod((dir / leaf).c_str(), mode), 0);
    }
    // Change time in nanoseconds, or -1 when stat fails. Whole seconds would miss a write that
    // follows closely on the first reading.
    static int64_t ctimeNs(const std::string &p)
    {
        struct stat st;
        return stat(p.c_str(), &st) == 0 ? (int64_t)st.st_ctim.tv_sec * 1000000000 + st.st_ctim.tv_nsec : -1;
    }
};

// One question to pfa_access with its answer, either fixed or taken from Python.
struct AccessCase {
    const char *leaf; /* "" the scratch directory itself */
    // 0 asks for existence, 1 for execution, 2 for writing and 4 for reading; the Python script
    // maps the same four digits.
    int mode;
    int expected; /* -1: whatever os.access says with the effective ids */
    bool denial;  /* root is granted it */
};

} // namespace

TEST_F(FsAccess, AccessAsATable)
{
    make("rw.prt", 0644);
    make("ro.prt", 0444);
    make("script", 0755, "#!/bin/sh\n");
    // Has no execute bit, so its ending alone must not make it executable: the table expects 0 for
    // mode 1.
    make("a.exe", 0644);
    make("wo.prt", 0200);
    ASSERT_EQ(mkdir((dir / "rodir").c_str(), 0555), 0);
    const AccessCase cases[] = {
        {"rw.prt", 0, 1, false},  {"rw.prt", 2, -1, false}, {"rw.prt", 4, -1, false},
        {"ro.prt", 2, 0, false}, /* the read-only rule, whoever asks */
        {"rodir/", 2, -1, true}, /* a directory goes on to the file-system test */
        {"script", 1, -1, false}, {"a.exe", 1, 0, false},   {"wo.prt", 4, -1, true},
        {"missing", 0, 0, false}, {"missing", 4, 0, false},
    };
    std::vector<std::string> inputs;
    for (const AccessCase &c : cases)
        inputs.push_back(std::to_string(c.mode == 1 ? 1 : c.mode) + " " + (dir / c.leaf));
    // Each input line is a mode, a space and a path, split once so that a path may hold spaces.
    // os.access goes by the real ids unless told otherwise, hence effective_ids.
    std::vector<std::string> python = testPythonLines(
        "import os, sys\nfor line in open(sys.argv[1]).read().splitlines():\n    m, p = line.split(' ', 1)\n"
        "    m = {'0': os.F_OK, '1': os.X_OK, '2': os.W_OK, '4': os.R_OK}[m]\n"
        "    print(1 if os.path.exists(p) and os.access(p, m, effective_ids=True) else 0)\n",
        inputs);
    // The loop below indexes python by case, so a short answer has to stop the test here.
    ASSERT_EQ(python.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); i++) {
        const AccessCase &c = cases[i];
        // For root, Python reports 1 for writing into rodir and for reading wo.prt, so these two
        // cases prove nothing there and are passed over.
        if (c.denial && geteuid() == 0 && python[i] == "1")
            continue; /* nothing is denied to root */
        Rec r;
        ASSERT_EQ(pfa_put_full_name(r, (dir / c.leaf).c_str()), 0);
        int expected = c.expected >= 0 ? c.expected : std::stoi(python[i]);
        EXPECT_EQ(pfa_access(r, c.mode), expected) << c.leaf << " mode " << c.mode;
    }
    name(f, "rw.prt");
    // A mode outside the known ones gets 0 and a message, not an error code. A null record gets 0
    // as well.
    EXPECT_EQ(pfa_access(f, 3), 0);
    EXPECT_NE(take().find("bad mode 3"), std::string::npos);
    EXPECT_EQ(pfa_access(nullptr, 0), 0);
}

TEST_F(FsAccess, LocationWithoutAccessTestAnswersMinusOne)
{
    TestLocation loc(LOC_D);
    f->location = LOC_D;
    // -1 keeps "this location cannot tell" apart from 0, which means no access.
    EXPECT_EQ(pfa_access(f, 0), -1);
    // loc ends with this test body, before the fixture is torn down, so f must not still name its
    // location by then.
    f->location = PfaStdFilesystem;
}

TEST_F(FsAccess, ModesAgainstStat)
{
    make("rw.prt", 0644);
    make("run", 0755);
    ASSERT_EQ(mkdir((dir / "rodir").c_str(), 0555), 0);
    ASSERT_EQ(mkdir((dir / "rwdir").c_str(), 0755), 0);
    // The mode reported is not the one on disk: one digit is repeated for owner, group and others,
    // so 0644 becomes 0666 and 0755 becomes 0777. Directories show no execute bits, so 0555
    // becomes 0444. The leading digits give the file type as in st_mode.
    const struct {
        const char *leaf;
        int mode;
    } cases[] = {{"rw.prt", 0100666}, {"run", 0100777}, {"rodir/", 040444}, {"rwdir/", 040666}};
    for (const auto &c : cases) {
        Rec r;
        ASSERT_EQ(pfa_put_full_name(r, (dir / c.leaf).c_str()), 0);
        int mode = -1;
        EXPECT_EQ(pfa_get_mode(r, &mode), 0) << c.leaf;
        EXPECT_EQ(mode, c.mode) << c.leaf;
    }
    name(f, "missing.prt");
    int mode;
    // A missing file and a missing place for the answer give different errors.
    EXPECT_EQ(pfa_get_mode(f, &mode), PFA_E_NO_ACCESS);
    EXPECT_EQ(pfa_get_mode(f, nullptr), PFA_E_NOT_VALID);
}

TEST_F(FsAccess, ChmodAndReadOnlyFollowTheWriteBits)
{
    make("m.prt", 0644);
    name(f, "m.prt");
    struct stat st;
    EXPECT_EQ(pfa_chmod(f, 0444), 0);
    ASSERT_EQ(stat((dir / "m.prt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);
    EXPECT_EQ(pfa_chmod(f, 0644), 0);
    ASSERT_EQ(stat((dir / "m.prt").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & 0200, 0u);
    // The second argument reads against the function's name: 0 takes the write bits away, 1 gives
    // them back.
    EXPECT_EQ(pfa_make_file_read_only(f, 0), 0);
    int mode;
    ASSERT_EQ(pfa_get_mode(f, &mode), 0);
    EXPECT_EQ(mode, 0100444);
    EXPECT_EQ(pfa_make_file_read_only(f, 1), 0);
    ASSERT_EQ(pfa_get_mode(f, &mode), 0);
    EXPECT_EQ(mode, 0100666);
    EXPECT_EQ(pfa_make_file_read_only(nullptr, 1), PFA_E_NOT_VALID);
}

TEST_F(FsAccess, TimesAndSizeAgainstStat)
{
    make("m.prt", 0644, std::string(12345, 'z'));
    // The access time comes first, then the modification time. They differ, so swapped results
    // would show.
    struct utimbuf times {
        1000000000, 1234567890
    };
    // Has to follow make(), since writing the file sets both times anew.
    ASSERT_EQ(utime((dir / "m.prt").c_str(), &times), 0);
    name(f, "m.prt");
    ptime a{}, m{}, c{};
    ASSERT_EQ(pfa_get_file_time(f, &a, &m, &c), 0);
    EXPECT_EQ(ptime_to_seconds(&a), 1000000000);
    EXPECT_EQ(ptime_to_seconds(&m), 1234567890);
    // The times come back marked as not local, which fits the comparison with plain seconds since
    // 1970. c is not compared, because utime cannot choose the change time.
    EXPECT_EQ(m.tm_is_local, 0);
    int64_t size = 0;
    EXPECT_EQ(pfa_get_file_size(f, &size), 0);
    EXPECT_EQ(size, 12345);
    name(g, "missing.prt");
    // The two calls report a missing file differently: plain 1 for the times, PFA_E_NO_ACCESS for
    // the size.
    EXPECT_EQ(pfa_get_file_time(g, &a, &m, &c), 1);
    EXPECT_EQ(pfa_get_file_size(g, &size), PFA_E_NO_ACCESS);
}

TEST_F(FsAccess, OwnersAgainstPwdAndGrp)
{
    make("m.prt", 0644);
    name(f, "m.prt");
    std::vector<std::string> ref =
        testPythonLines("import os, pwd, grp, sys\nst = os.stat(open(sys.argv[1]).read().strip())\n"
                        "print(pwd.getpwuid(st.st_uid).pw_name)\nprint(grp.getgrgid(st.st_gid).gr_name)\n",
                        {dir / "m.prt"});
    ASSERT_EQ(ref.size(), 2u);
    char owner[PFA_OWNER_SIZE] = "", group[PFA_OWNER_SIZE] = "", again[PFA_OWNER_SIZE] = "";
    // The third buffer receives the owner a second time, not another name.
    EXPECT_EQ(pfa_get_owners(f, owner, group, again), 0);
    EXPECT_EQ(owner, ref[0]);
    EXPECT_EQ(group, ref[1]);
    EXPECT_EQ(again, ref[0]);
    char only[PFA_OWNER_SIZE] = "";
    // Each of the first two buffers may be null when only the last is wanted.
    EXPECT_EQ(pfa_get_owners(f, nullptr, nullptr, only), 0);
    EXPECT_EQ(only, ref[0]);
    /* To the test's own user and group, then to a user nobody has. */
    EXPECT_EQ(pfa_chown(f, ref[0].c_str(), ref[1].c_str()), 0);
    // An unknown user name gives 1 and a message, even though the group is valid.
    EXPECT_EQ(pfa_chown(f, "no-such-user-vyr", ref[1].c_str()), 1);
    EXPECT_NE(take().find("LookupAccountName failed"), std::string::npos);
    name(g, "missing.prt");
    EXPECT_EQ(pfa_get_owners(g, owner, group, again), 1);
    EXPECT_NE(take().find("GetFileSecurity failed: 2"), std::string::npos);
}

// The leading dot alone decides. Both files exist, yet x gets 1 and .x gets 0, so the call reports
// on the name.
TEST_F(FsAccess, HiddenIsTheName)
{
    make("x", 0644);
    make(".x", 0644);
    name(f, "x");
    EXPECT_EQ(pfa_make_file_hidden(f), 1);
    name(g, ".x");
    EXPECT_EQ(pfa_make_file_hidden(g), 0);
    EXPECT_EQ(pfa_make_file_hidden(nullptr), PFA_E_NOT_VALID);
}

TEST_F(FsAccess, FreeSpaceAgainstStatvfs)
{
    // m.prt is never made here: free space can be asked for a name whose file does not exist yet.
    name(f, "m.prt");
    uint32_t blocks = 0, size = 0;
    ASSERT_EQ(pfa_get_avail_blocks(f, &blocks, &size), 0);
    EXPECT_GT(size, 0u);
    double bytes = 0;
    ASSERT_EQ(pfa_get_avail_bytes(f, &bytes), 0);
    struct statvfs vfs;
    ASSERT_EQ(statvfs(dir.path().c_str(), &vfs), 0);
    // f_bavail counts the blocks open to ordinary users in units of f_frsize, so the product is in
    // bytes.
    double reference = (double)vfs.f_bavail * (double)vfs.f_frsize;
    EXPECT_NEAR(bytes, reference, 256.0 * 1024 * 1024); /* others write meanwhile */
    EXPECT_EQ(pfa_get_avail_blocks(nullptr, &blocks, &size), PFA_E_NOT_VALID);
}

TEST_F(FsAccess, WriteProbeLeavesNothingAndIsRemembered)
{
    std::string d = dir.path() + "/";
    struct utimbuf times {
        1100000000, 1200000000
    };
    // Old, fixed times make it visible if the probe creates its file and does not put the
    // directory's times back.
    ASSERT_EQ(utime(dir.path().c_str(), &times), 0);
    EXPECT_EQ(pfafs_write_probe(d.c_str()), 1);
    EXPECT_FALSE(VyrTestDir::exists(dir / "write.acc"));
    struct stat st;
    ASSERT_EQ(stat(dir.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_atime, 1100000000);
    EXPECT_EQ(st.st_mtime, 1200000000);
    /* An existing probe file is left alone: the probe takes version 937. */
    make("write.acc", 0644, "mine");
    EXPECT_EQ(pfafs_write_probe(d.c_str()), 1);
    EXPECT_EQ(VyrTestDir::read(dir / "write.acc"), "mine");
    // The probe's own file under version 937 has to be gone again as well.
    EXPECT_FALSE(VyrTestDir::exists(dir / "write.acc.937"));
    /* A word the cache holds for the directory answers without a write.
    ** (The probe's own writes are announced and make the cache forget the
    ** directory, so the word is stored here by hand.) */
    ASSERT_EQ(pfa_dir_cache_add_trusted(d.c_str()), 1);
    ASSERT_EQ(pfa_put_full_name(f, d.c_str()), 0);
    ASSERT_EQ(pfa_dir_open(f), 0);
    pfa_close(f);
    // The word 0 contradicts the truth, since the directory is writable. When the probe then
    // answers 0, the answer can only come from the cache.
    ASSERT_EQ(pfa_dir_cache_set_location_word(d.c_str(), 0), 1);
    int64_t before = ctimeNs(dir.path());
    EXPECT_EQ(pfafs_write_probe(d.c_str()), 0);
    // Creating or removing an entry would move the directory's change time, so equal values show
    // that nothing was written.
    EXPECT_EQ(ctimeNs(dir.path()), before);
    // Drops the false word, which would otherwise stay in the cache for this path.
    pfa_dir_cache_forget_path(d.c_str());
    EXPECT_EQ(pfafs_write_probe((dir / "missing/").c_str()), 0);
}

TEST_F(FsAccess, DeletesTheRecordsOrTheNewestVersion)
{
    for (const char *n : {"m.prt.1", "m.prt.5", "k.prt"})
        make(n, 0644);
    name(f, "m.prt.1");
    // Version 0 replaces the 1 taken from the name. Selector 1 then goes for the newest file on
    // disk, m.prt.5, and leaves both m.prt.1 and the record's version as they were.
    pfa_put_version(f, 0);
    EXPECT_EQ(pfa_delete_file(f, 1), 0);
    EXPECT_FALSE(VyrTestDir::exists(dir / "m.prt.5"));
    EXPECT_TRUE(VyrTestDir::exists(dir / "m.prt.1"));
    EXPECT_EQ(pfa_get_version(f), 0);
    name(g, "k.prt");
    // Selector 2, which stands for the next version when resolving, names no existing file and is
    // refused; 0 deletes the file that the record names.
    EXPECT_EQ(pfa_delete_file(g, 2), PFA_E_INVALID_INPUT);
    EXPECT_EQ(pfa_delete_file(g, 0), 0);
    EXPECT_FALSE(VyrTestDir::exists(dir / "k.prt"));
    Rec d;
    ASSERT_EQ(pfa_put_full_name(d, (dir.path() + "/").c_str()), 0);
    EXPECT_EQ(pfa_delete_file(d, 0), PFA_E_NOT_VALID);
    name(g, "m.prt.1");
    ASSERT_EQ(pfa_fopen(g, 0, "r"), 0);
    // A record that is open cannot have its file deleted.
    EXPECT_EQ(pfa_delete_file(g, 0), PFA_E_NOT_ALLOWED);
}

TEST_F(FsAccess, TagHintsCheckTheirArguments)
{
    name(f, "m.prt");
    const wchar16 *tags[] = {u"a"};
    EXPECT_EQ(pfaloc_put_viz_tag_hints(f, -1, tags), PFA_E_INVALID_INPUT);
    EXPECT_EQ(pfaloc_put_viz_tag_hints(f, 1, nullptr), PFA_E_INVALID_INPUT);
    // Good arguments are accepted with 0 although the location answers that it does not support
    // the hints, so a 0 here does not mean they have any effect.
    EXPECT_EQ(pfaloc_put_viz_tag_hints(f, 1, tags), 0);
    EXPECT_EQ(pfaloc_put_viz_tag_hints(nullptr, 1, tags), PFA_E_NOT_VALID);
    EXPECT_EQ(pfaloc_supports_viz_tag_hint(f), 0);
}
