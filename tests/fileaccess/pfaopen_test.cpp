/*
 * Exercises opening a file record, by stream mode and by open flags, and checks both the status
 * returned and what the open leaves behind in the record and on disk. The tests work on scratch
 * files, and steer the open by registering location methods or event listeners that answer in
 * place of the usual code. Such registrations outlast a single call, so they are undone before a
 * test ends, by a scope guard or by hand. Where harm to a file is the concern, the file is read
 * back from disk at the end.
 */
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fileaccess/pfaclose.h"
#include "fileaccess/pfafsstream.h"
#include "fileaccess/pfahost.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfaparse.h"
#include "fileaccess/pfasyscall.h"
#include "tests/fileaccess/pfa_scratch_testutil.h"
#include "tests/support/vyrtestdir.h"

using namespace pfatest;

namespace {

using Open = ScratchFiles;

// Ties a registration to a scope: the id returned by the add is what the destructor removes, so a
// listener also goes when a fatal assertion leaves the test early.
struct Listener {
    int event, id;
    Listener(int e, ctpfa_callback fn, void *data) : event(e), id(ctpfa_notification_add(e, fn, data, nullptr)) {}
    ~Listener() { ctpfa_notification_remove_id(event, id); }
};

TEST_F(Open, FopenRefusalsBeforeTheLocation)
{
    // Static because a lambda turned into a plain function pointer cannot capture; reset on the
    // next line so that a repeated run in the same process starts from zero.
    static int calls;
    calls = 0;
    TestLocation loc(LOC_D);
    loc.method(
        PFAM_PfaFopen, PLM_CALL_FLPPIPII, +[](pfa_file *, pfa_stream *, void *, void *, int, void *, int, int) {
            calls++;
            return 0;
        });
    loc.method(
        PFAM_PfaCloseFile, PLM_CALL_FL, +[](pfa_file *, pfa_stream *) { return 0; });
    f->location = loc.type();
    EXPECT_EQ(pfa_fopen(f, 2, "r"), PFA_E_CANT_OPEN) << "a next version is written";
    EXPECT_EQ(pfa_fopen(f, 0, nullptr), PFA_E_NOT_VALID);
    EXPECT_EQ(calls, 0);

    /* A listener of event 4 refuses with its own status; no stream is made. */
    auto refuse = +[](void *data, void *, void *record, void *mode, void *) {
        EXPECT_STREQ((const char *)mode, "rb");
        *(void **)data = record;
        return 7;
    };
    // Receives the record the listener was handed, which shows that the listener ran and for which
    // file.
    void *seen = nullptr;
    {
        Listener l(CTPFA_EVENT_FOPEN, refuse, &seen);
        EXPECT_EQ(pfa_fopen(f, 0, "rb"), 7);
    }
    EXPECT_EQ(seen, (pfa_file *)f);
    EXPECT_EQ(f->stream, nullptr);
    EXPECT_EQ(calls, 0);

    // The count is global to the process, so the checks compare against its value here and not
    // against a fixed number.
    int before = pfa_remote_open_count();
    EXPECT_EQ(pfa_fopen(f, 0, "rb"), 0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(pfa_remote_open_count(), before + 1) << "a location other than the file system counts as remote";
    EXPECT_TRUE(pfa_get_flags(f, PFA_FL_REMOTE_COUNTED));
    EXPECT_EQ(pfa_fopen(f, 0, "rb"), PFA_E_CANT_OPEN) << "already open";
    EXPECT_EQ(pfa_close(f), 0);
    EXPECT_EQ(pfa_remote_open_count(), before);
    EXPECT_EQ(pfa_close(f), PFA_E_INACTIVE);

    /* A host that is not this machine. */
    Rec remote;
    name(remote, "x.prt");
    ASSERT_EQ(pfa_put_host(remote, "elsewhere-host"), 0);
    EXPECT_EQ(pfa_fopen(remote, 0, "rb"), PFA_E_CANT_OPEN);
}

TEST_F(Open, SubstituteIsAdoptedAndClosedWithTheRecord)
{
    ASSERT_TRUE(VyrTestDir::write(dir / "donor.txt", "donor bytes"));
    // A plain pointer, not a scoped record: once the listener hands the donor over, closing f
    // frees it, and a second owner would free it twice.
    pfa_file *donor = nullptr;
    ASSERT_EQ(pfa_alloc_vyr_file(&donor), 0);
    name(donor, "donor.txt");
    ASSERT_EQ(pfa_fopen(donor, 0, "rb"), 0);
    auto give = +[](void *data, void *, void *, void *, void *out) {
        *(pfa_file **)out = (pfa_file *)data;
        return 0;
    };
    int opened = 0;
    auto after = +[](void *data, void *, void *, void *, void *) {
        (*(int *)data)++;
        return 0;
    };
    // Registered only after the donor is open, as the first listener answers an open with the
    // donor and would otherwise interfere with the donor's own.
    Listener l4(CTPFA_EVENT_FOPEN, give, donor), l5(CTPFA_EVENT_FOPENED, after, &opened);
    // No such file is on disk, so a successful open can only come from the substitute.
    name(f, "absent.txt");
    ASSERT_EQ(pfa_fopen(f, 0, "rb"), 0);
    EXPECT_TRUE(pfa_get_flags(f, PFA_FL_SUBSTITUTE | PFA_FL_OPEN) == (PFA_FL_SUBSTITUTE | PFA_FL_OPEN));
    EXPECT_EQ(opened, 0) << "no event 5 for a substitute";
    char buf[32];
    int count = 0;
    ASSERT_EQ(pfaloc_call_FLPPI(f, PFAM_PfaReadFile, buf, &count, sizeof buf), 0) << "reads through the donor";
    EXPECT_EQ(std::string(buf, (size_t)count), "donor bytes");
    EXPECT_EQ(pfa_close(f), 0) << "closes and frees the donor (a leak check catches one left)";
    EXPECT_EQ(f->stream, nullptr);
    EXPECT_EQ(pfa_close(f), PFA_E_INACTIVE);
}

TEST_F(Open, VersionOneFallsBackToTheUnnumberedFile)
{
    ASSERT_TRUE(VyrTestDir::write(dir / "m.prt", "v0"));
    name(f, "m.prt");
    // Only the unnumbered m.prt exists. Asking for version 1 opens it, and the record then says 0,
    // the version really opened; when the fallback fails too, as for n.prt below, the record keeps
    // its 1.
    pfa_put_version(f, 1);
    ASSERT_EQ(pfa_fopen(f, 0, "rb"), 0);
    EXPECT_EQ(pfa_get_version(f), 0);
    EXPECT_EQ(pfa_close(f), 0);
    Rec absent;
    name(absent, "n.prt");
    pfa_put_version(absent, 1);
    EXPECT_EQ(pfa_fopen(absent, 0, "rb"), PFA_E_ERROR);
    EXPECT_EQ(pfa_get_version(absent), 1);
}

/* A scan that did not see the newest versions answers one that exists: the
** open for writing never truncates it or writes through a link planted
** there, takes the next free number, and gives up after a bounded number. */
TEST_F(Open, NextVersionClashTakesTheNextNumber)
{
    ASSERT_TRUE(VyrTestDir::write(dir / "m.prt.3", "keep me"));
    // A dangling link: an open that creates through it would make "target", so the absence of that
    // file at the end proves the link was not followed.
    ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "m.prt.4").c_str()), 0);
    ASSERT_TRUE(pfa_loc_register_append(PfaStdFilesystem));
    pfa_loc_method_register(
        PfaStdFilesystem, PFAM_PfaGetFileVersion, PLM_CALL_FIPP,
        (pfaloc_method_fn) + [](pfa_file *, int, void *n, void *) {
            *(int *)n = 3;
            return 0;
        });
    pfa_loc_register_setup(0);
    name(f, "m.prt");
    name(g, "m.prt");
    // With 3 a file and 4 a link, f ends on 5, and g, given the same stale answer of 3, finds 5
    // taken as well and ends on 6. Results are held in locals and checked only after the method is
    // unregistered.
    const int r = pfa_fopen(f, 2, "wb");
    const int rd = pfa_open(g, 2, PFA_O_WRONLY | PFA_O_CREAT, 0644);
    pfa_close(f);
    pfa_close(g);
    // Fills 7 to 66, so that with 3 to 6 all 64 numbers from 3 are taken. The next open must give
    // up with the "exists" status and not go on to create 67.
    for (int n = 7; n < 3 + 64; n++)
        VyrTestDir::write(dir / ("m.prt." + std::to_string(n)), "");
    Rec last;
    name(last, "m.prt");
    const int exhausted = pfa_fopen(last, 2, "wb");
    pfa_loc_register_append(PfaStdFilesystem);
    pfa_loc_method_unregister(PfaStdFilesystem, PFAM_PfaGetFileVersion);
    pfa_loc_register_setup(0);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(pfa_get_version(f), 5);
    EXPECT_EQ(rd, 0);
    EXPECT_EQ(pfa_get_version(g), 6);
    EXPECT_EQ(exhausted, PFA_E_EXIST);
    EXPECT_EQ(VyrTestDir::read(dir / "m.prt.3"), "keep me");
    EXPECT_FALSE(VyrTestDir::exists(dir / "target")) << "nothing written through the planted link";
    EXPECT_FALSE(VyrTestDir::exists(dir / "m.prt.67"));
}

TEST_F(Open, BinaryModesAndFlags)
{
    // The b goes in before a plus sign, and a mode that already says t or b comes back unchanged.
    struct {
        const char *in, *out;
    } cases[] = {{"r", "rb"},   {"w", "wb"},   {"a", "ab"},  {"r+", "rb+"},
                 {"w+", "wb+"}, {"a+", "ab+"}, {"rt", "rt"}, {"rb", "rb"}};
    for (auto &c : cases)
        EXPECT_STREQ(pfa_binary_mode(c.in), c.out) << c.in;
    EXPECT_EQ(pfa_binary_open_flags(PFA_O_RDONLY), PFA_O_BINARY);
}

TEST_F(Open, AttachedRuntimeStreams)
{
    FILE *file = fopen((dir / "att").c_str(), "w+b");
    ASSERT_NE(file, nullptr);
    pfa_file *r = pfa_from_file_stream(file);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(pfa_is_open(r));
    ASSERT_EQ(pfaloc_call_FLPII(r, PFAM_PfaWriteFile, (void *)"abc", 3, 0), 0);
    // Releases the record and nulls the variable but leaves the runtime stream to its owner, so
    // the test closes it itself before reading the bytes back.
    EXPECT_EQ(pfa_discouraged_rel_from_file(&r), 0);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(fflush(file), 0) << "the runtime stream stays open";
    fclose(file);
    EXPECT_EQ(VyrTestDir::read(dir / "att"), "abc");
    EXPECT_EQ(pfa_discouraged_rel_from_file(nullptr), PFA_E_INVALID_INPUT);
    Rec d;
    d->type = PFA_TYPE_DIR;
    EXPECT_EQ(pfa_attach_file_stream(d, stdout), PFA_E_INVALID_INPUT);
}

/* "/" + D reads on Linux as D itself; as a UNC name it must reach nothing. */
TEST_F(Open, UncNamesNeverReachLocalFiles)
{
    ASSERT_TRUE(VyrTestDir::write(dir / "f.prt", "local"));
    Rec unc;
    ASSERT_EQ(pfa_put_full_name(unc, ("/" + dir.path() + "/f.prt").c_str()), 0);
    ASSERT_EQ(unc->location, PfaUNC);
    // f.prt exists, so neither "rb+" nor the flags below can fail merely for want of a file; the
    // truncating open would empty it, which the final read would show.
    EXPECT_NE(pfa_fopen(unc, 0, "rb+"), 0);
    EXPECT_NE(pfa_open(unc, 0, PFA_O_RDWR | PFA_O_TRUNC, 0), 0);
    EXPECT_EQ(pfaloc_call_F(unc, PFAM_PfaDeleteFile), PFA_E_ERROR);
    Rec target;
    name(target, "g.prt");
    EXPECT_NE(pfaloc_call_FPP(unc, PFAM_PfaRenameFile, (pfa_file *)target, nullptr), 0);
    /* Truncation through a stream the record did not open itself. */
    FILE *file = fopen((dir / "f.prt").c_str(), "rb+");
    ASSERT_NE(file, nullptr);
    // Builds an open stream by hand around a runtime file, with -1 in the descriptor's place, to
    // reach the truncation without a successful open.
    pfafs_stream handle{-1, file, nullptr, 0, 0};
    pfa_stream stream{};
    stream.handle = &handle;
    stream.binary = 1;
    unc->stream = &stream;
    unc->flags |= PFA_FL_OPEN;
    int64_t zero = 0;
    EXPECT_EQ(pfaloc_call_FLP(unc, PFAM_PfaTruncateFile, &zero), PFA_E_CANT_OPEN);
    // The stream and its handle live on this stack frame and are destroyed before unc, so the
    // record must let go of them first.
    unc->stream = nullptr;
    unc->flags &= ~PFA_FL_OPEN;
    fclose(file);
    EXPECT_EQ(VyrTestDir::read(dir / "f.prt"), "local");
    EXPECT_EQ(pfa_is_remote_mounted(unc), 1);
}

/* Running out of descriptors gives 18 and the report. */
TEST_F(Open, TooManyOpenFilesInAChild)
{
#if defined(__SANITIZE_ADDRESS__)
    /* The sanitizers' runtime opens a pipe to check a type's memory; without
    ** descriptors that check fails and reports an error of its own. The
    ** Release run covers this case. */
    GTEST_SKIP() << "needs descriptors the sanitizer runtime takes";
#endif
    ASSERT_TRUE(VyrTestDir::write(dir / "x.txt", "x"));
    name(f, "x.txt");
    // Empties the stdio buffers before the fork, so the child holds no copy of pending output that
    // could be written twice.
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // dup returns the lowest free descriptor, and a limit of n allows only numbers below n. If
        // it returns 5, then 0 to 4 are in use, and a soft limit of 5 leaves none for the opens.
        int lowest = dup(0);
        close(lowest);
        struct rlimit rl;
        getrlimit(RLIMIT_NOFILE, &rl);
        rl.rlim_cur = (rlim_t)lowest;
        setrlimit(RLIMIT_NOFILE, &rl);
        int a = pfa_fopen(f, 0, "rb");
        int b = pfa_open(f, 0, PFA_O_RDONLY, 0);
        // Assertions in the child would not reach the parent, so the outcome travels as the exit
        // code; _exit also skips the exit handlers inherited from the test process.
        _exit(a == PFA_E_TOO_MANY_OPEN && b == PFA_E_TOO_MANY_OPEN ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace
