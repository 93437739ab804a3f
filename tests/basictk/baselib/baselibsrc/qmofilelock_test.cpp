#include "basictk/baselib/baselibsrc/qmofilelock.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>

#include "tests/support/vyrtestcmd.h"
#include "tests/support/vyrtestdir.h"

namespace {

std::string contents(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

/* A Python process that takes a classic POSIX lock on the first bytes of
** the file (the kernel checks it against ours), says "held", and lets go
** only once /proc/locks shows someone blocked on the file: "releasing" is
** then printed before the lock goes. It gives up after about a minute with
** "nowaiter", so a lock that does not wait fails the test instead of
** hanging it. */
const char kHolder[] = R"(import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDWR)
fcntl.lockf(fd, fcntl.LOCK_EX, int(sys.argv[2]), 0)
print("held", flush=True)
tag = ":%d " % os.fstat(fd).st_ino
for i in range(6000):
    with open("/proc/locks") as f:
        if any("->" in l and tag in l for l in f):
            print("releasing", flush=True)
            os.close(fd)
            sys.exit(0)
    time.sleep(0.01)
print("nowaiter", flush=True)
)";

class FileLocks : public ::testing::Test {
protected:
    VyrTestDir dir;
    std::string path(const char *name) { return dir / name; }
};

TEST_F(FileLocks, ANewLockFileHoldsLockAndANonEmptyOneKeepsItsBytes)
{
    const std::string fresh = path("fresh");
    {
        qmoFileLockImpl lock(fresh.c_str());
        EXPECT_EQ(lock.Lock(), 1);
        EXPECT_EQ(lock.Unlock(), 1);
    }
    EXPECT_EQ(contents(fresh), "lock");

    const std::string kept = path("kept");
    std::ofstream(kept, std::ios::binary) << "not a lock\n";
    {
        qmoFileLockHelper held(kept.c_str());
        /* The recorded size decides the range: its first 11 bytes. */
        EXPECT_EQ(testCommandOutput("python3 -c 'import fcntl,os,sys\nfd=os.open(sys.argv[1],os.O_RDWR)\n"
                                    "for s in (10, 11):\n try:\n  fcntl.lockf(fd,fcntl.LOCK_EX|fcntl.LOCK_NB,1,s)\n"
                                    "  print(s,\"free\")\n except OSError:\n  print(s,\"taken\")' '" +
                                    kept + "'"),
                  "10 taken\n11 free");
    }
    EXPECT_EQ(contents(kept), "not a lock\n");
}

TEST_F(FileLocks, TryLockFailsAtOnceAndLockWaitsWhileAnotherProcessHoldsIt)
{
    const std::string file = path("shared");
    std::ofstream(file, std::ios::binary) << "lock";
    const std::string script = path("holder.py");
    std::ofstream(script) << kHolder;
    FILE *holder = popen(("python3 '" + script + "' '" + file + "' 4").c_str(), "r");
    ASSERT_NE(holder, nullptr);
    char line[64] = "";
    ASSERT_TRUE(fgets(line, sizeof line, holder));
    ASSERT_STREQ(line, "held\n");

    qmoFileLockImpl lock(file.c_str());
    EXPECT_EQ(lock.TryLock(), 23); /* Record Locked */
    EXPECT_EQ(lock.Lock(), 1);
    /* The holder wrote this before it let go, and only once we waited. */
    ASSERT_TRUE(fgets(line, sizeof line, holder));
    EXPECT_STREQ(line, "releasing\n");
    EXPECT_EQ(pclose(holder), 0);
    EXPECT_EQ(lock.Unlock(), 1);
}

TEST_F(FileLocks, TwoObjectsOfOneProcessExcludeEachOther)
{
    const std::string file = path("inproc");
    qmoFileLockImpl first(file.c_str()), second(file.c_str());
    EXPECT_EQ(first.TryLock(), 1);
    EXPECT_EQ(second.TryLock(), 23);
    EXPECT_EQ(first.Lock(), 23); /* already held by this object: no self-deadlock */
    EXPECT_EQ(first.Unlock(), 1);
    EXPECT_EQ(second.TryLock(), 1);
    EXPECT_EQ(second.Unlock(), 1);
}

TEST_F(FileLocks, FailuresAnswerAStatusAtOnce)
{
    qmoFileLockImpl never(path("never").c_str());
    EXPECT_EQ(never.Unlock(), 26); /* No Lock */
    EXPECT_EQ(access(path("never").c_str(), F_OK), -1);

    /* A missing folder cannot pass by itself: no retry, no hang. */
    qmoFileLockImpl nowhere(path("no/such/dir/f").c_str());
    EXPECT_EQ(nowhere.TryLock(), 34); /* Cannot Find the Path Specified */
    EXPECT_EQ(nowhere.Lock(), 34);
    EXPECT_EQ(nowhere.Unlock(), 26);
}

} // namespace
