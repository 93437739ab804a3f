/*
 * Checks the owning wrappers for descriptors, streams, directories and half-written files against
 * the system itself: a descriptor is probed with fcntl and a file by its existence, after its
 * owner has left scope, been moved from, reset or released. The descriptor tests work on the two
 * ends of a fresh pipe, so one end can change owners while the other serves as replacement or as
 * source for dup. The file tests share a fixture directory and follow the duty to delete from
 * guard to guard until commit or discard ends it.
 */
#include "platform/platown.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/vyrtestdir.h"

namespace {

// F_GETFD reads the descriptor's flags and changes nothing; on a closed number it fails with
// EBADF. The number alone is tested, so nothing may open a descriptor between a close and this
// question, or a reused number would read as still open.
bool isOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

/* Two fresh descriptors (a pipe's ends). */
void makePipe(int fds[2]) { ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0); }

TEST(PlatOwner, ClosesItsDescriptorAtScopeEnd)
{
    int fds[2];
    makePipe(fds);
    {
        platFd a(fds[0]), b(fds[1]);
        EXPECT_TRUE(a);
        EXPECT_EQ(a.get(), fds[0]);
    }
    EXPECT_FALSE(isOpen(fds[0]));
    EXPECT_FALSE(isOpen(fds[1]));
}

TEST(PlatOwner, EmptyOwnerHoldsTheInvalidValueAndClosesNothing)
{
    platFd none;
    EXPECT_FALSE(none);
    EXPECT_EQ(none.get(), -1);
    platDirStream dir;
    EXPECT_EQ(dir.get(), nullptr);
    none.reset(); /* no close(-1): errno stays */
    // The mark is planted after the first reset, so the second one has to leave it alone; a
    // close(-1) would replace it with EBADF.
    errno = 1234;
    none.reset();
    EXPECT_EQ(errno, 1234);
}

TEST(PlatOwner, MoveHandsTheDescriptorOverOnce)
{
    int fds[2];
    makePipe(fds);
    platFd keep(fds[1]);
    platFd a(fds[0]);
    platFd b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(b.get(), fds[0]);

    /* Move assignment closes what the target held. */
    platFd c(dup(fds[1]));
    // The number is noted before the assignment, because c holds a different one afterwards.
    int old = c.get();
    ASSERT_TRUE(isOpen(old));
    c = std::move(b);
    EXPECT_FALSE(isOpen(old));
    EXPECT_EQ(c.get(), fds[0]);
    // An owner that kept its value after being moved from would close this descriptor a second
    // time at scope end.
    EXPECT_TRUE(isOpen(fds[0]));
}

TEST(PlatOwner, ReleaseGivesUpOwnership)
{
    int fds[2];
    makePipe(fds);
    platFd keep(fds[1]);
    int fd;
    {
        platFd a(fds[0]);
        // After release() the destructor has nothing to close, so the duty passes to the caller,
        // who closes fd at the end of the test.
        fd = a.release();
        EXPECT_FALSE(a);
    }
    EXPECT_EQ(fd, fds[0]);
    EXPECT_TRUE(isOpen(fd));
    EXPECT_EQ(close(fd), 0);
}

TEST(PlatOwner, ResetClosesTheOldHandleAndKeepsErrno)
{
    int fds[2];
    makePipe(fds);
    platFd a(fds[0]);
    // Planted before reset(), whose inner close could overwrite it. Keeping it lets a failure path
    // drop its owner first and report the original error afterwards.
    errno = ENOSPC;
    a.reset(fds[1]);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_FALSE(isOpen(fds[0]));
    EXPECT_TRUE(isOpen(fds[1]));
    a.reset();
    EXPECT_FALSE(a);
    EXPECT_FALSE(isOpen(fds[1]));
}

/* put() closes what is held and lends the variable to a call that fills it. */
TEST(PlatOwner, PutClosesThenTakesWhatTheCallFillsIn)
{
    int fds[2];
    makePipe(fds);
    platFd a(fds[0]);
    // The pointer leads to the owner's own field, so what is stored through it is owned without a
    // further call: get() returns fds[1] and reset() closes it.
    int *slot = a.put();
    EXPECT_FALSE(isOpen(fds[0]));
    EXPECT_EQ(*slot, -1);
    *slot = fds[1];
    EXPECT_EQ(a.get(), fds[1]);
    a.reset();
    EXPECT_FALSE(isOpen(fds[1]));
}

TEST(PlatOwner, StreamAndDirectoryOwnersClose)
{
    VyrTestDir dir;
    ASSERT_FALSE(dir.path().empty());
    ASSERT_TRUE(VyrTestDir::write(dir / "f", "x"));
    int fileFd, dirFd;
    {
        platFileStream f(fopen((dir / "f").c_str(), "rb"));
        platDirStream d(opendir(dir.path().c_str()));
        ASSERT_TRUE(f);
        ASSERT_TRUE(d);
        // The numbers are fetched while both owners live, since fileno and dirfd need an open
        // stream.
        fileFd = fileno(f.get());
        dirFd = dirfd(d.get());
        EXPECT_TRUE(isOpen(fileFd));
        EXPECT_TRUE(isOpen(dirFd));
    }
    EXPECT_FALSE(isOpen(fileFd));
    EXPECT_FALSE(isOpen(dirFd));
}

/* Files in a fresh directory for the guard to look after. */
class PlatUncommittedFileTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no path is built from an empty
    // directory name.
    void SetUp() override { ASSERT_FALSE(dir.path().empty()); }
    /* A file of that name and content, its path. */
    std::string made(const char *name, const std::string &content)
    {
        std::string path = dir / name;
        EXPECT_TRUE(VyrTestDir::write(path, content)) << path;
        return path;
    }
    VyrTestDir dir;
};

TEST_F(PlatUncommittedFileTest, RemovesTheFileUnlessCommitted)
{
    const std::string dropped = made("dropped", "half"), kept = made("kept", "whole");
    // Set after made() has run, because creating files may itself change errno.
    errno = EIO;
    {
        platUncommittedFile a(dropped), b(kept);
        EXPECT_TRUE(a.pending());
        EXPECT_EQ(b.path(), kept);
        b.commit();
        EXPECT_FALSE(b.pending());
    }
    EXPECT_EQ(errno, EIO); /* a failure's errno survives the clean-up */
    EXPECT_FALSE(VyrTestDir::exists(dropped));
    EXPECT_EQ(VyrTestDir::read(kept), "whole");
}

TEST_F(PlatUncommittedFileTest, MoveCarriesTheDutyAndAssignmentDropsTheOldFile)
{
    const std::string first = made("first", "1"), second = made("second", "2");
    {
        platUncommittedFile a(first);
        platUncommittedFile b(std::move(a));
        EXPECT_FALSE(a.pending());
        EXPECT_EQ(b.path(), first);
        platUncommittedFile c(second);
        c = std::move(b); /* second goes now, first is c's */
        EXPECT_FALSE(VyrTestDir::exists(second));
        EXPECT_TRUE(VyrTestDir::exists(first));
        EXPECT_EQ(c.path(), first);
    }
    EXPECT_FALSE(VyrTestDir::exists(first));
}

TEST_F(PlatUncommittedFileTest, DiscardRemovesAtOnce)
{
    const std::string name = made("f", "x");
    platUncommittedFile g(name);
    g.discard();
    EXPECT_FALSE(g.pending());
    EXPECT_FALSE(VyrTestDir::exists(name));
    // The path is filled again to show that the guard gave up the name, and did not just find the
    // file missing.
    made("f", "again");
    g.discard(); /* nothing pending: the new file is not ours */
    EXPECT_TRUE(VyrTestDir::exists(name));
}

} // namespace
