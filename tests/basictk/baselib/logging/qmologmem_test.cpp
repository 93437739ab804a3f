/*
** The memory-usage report: its probe against an address-space limit, and
** its one DEBUG line. Both run in children: the limit must not bind the
** other cases, and logging is active only in a process started so.
*/
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fstream>
#include <string>
#include <vector>

#include "basictk/baselib/logging/qmologmem.h"
#include "basictk/rtlcore/qmoloadseq.h"
#include "tests/basictk/baselib/logging/qmolog_testutil.h"
#include "tests/support/vyrtestchild.h"
#include "tests/support/vyrtestdir.h"

__attribute__((constructor)) static void loadRows() { qmoRunLoadSequence(); }

namespace {

/* VmSize of this process in bytes; 0 when unknown. */
size_t mappedBytes()
{
    std::ifstream in("/proc/self/status");
    std::string key;
    size_t kib = 0;
    while (in >> key) {
        if (key == "VmSize:" && in >> kib)
            return kib * 1024;
        in.ignore(4096, '\n');
    }
    return 0;
}

constexpr size_t kMiB = 1048576;

} // namespace

TEST(LogMemoryUsage, ProbeAndReport)
{
    VyrTestDir dir;
    testExpectChildrenPass("LogMemoryLimitChild", "env -u QVL_LOG_ACTIVATE");
    testExpectChildrenPass("LogMemoryActiveChild", "QVL_LOG_ACTIVATE=t QVL_LOG_DIR='" + dir.path() + "'");
}

TEST(LogMemoryLimitChild, ProbeFindsTheRoomUnderTheLimit)
{
    EXPECT_EQ(qmoLogTryAlloc(0), 1);
    // The room left under RLIMIT_AS is what the probe must find, to within
    // the 1 MiB its bisection stops at and what this process maps meanwhile.
    // Each limit is lifted again before anything else may need memory.
    const size_t room = 512 * kMiB;
    struct rlimit limit = {mappedBytes() + room, RLIM_INFINITY}, none = {RLIM_INFINITY, RLIM_INFINITY};
    ASSERT_GT(limit.rlim_cur, room);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
    int above = qmoLogTryAlloc(room + 64 * kMiB), below = qmoLogTryAlloc(room / 2);
    size_t m = qmoLogProbeMaxBlock();
    int status = qmoLogProbeStatus();
    ASSERT_EQ(setrlimit(RLIMIT_AS, &none), 0);
    EXPECT_EQ(above, 0);
    EXPECT_EQ(below, 1);
    EXPECT_EQ(status, QMO_LOG_PROBE_OK);
    EXPECT_LE(m, room + kMiB);
    EXPECT_GE(m, room - 16 * kMiB);

    // With no room at all the probe fails as the report shows it.
    limit.rlim_cur = mappedBytes();
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
    m = qmoLogProbeMaxBlock();
    status = qmoLogProbeStatus();
    ASSERT_EQ(setrlimit(RLIMIT_AS, &none), 0);
    EXPECT_EQ(m, 0u);
    EXPECT_EQ(status, QMO_LOG_PROBE_NO_HEAP);
    // Logging being off, the report does nothing, probe included.
    qmoLogReportMemoryUsage();
    EXPECT_EQ(qmoLogGetMemoryUsageArea(), nullptr);
}

TEST(LogMemoryActiveChild, OneDebugLineOnlyWhenTheAreaAdmitsIt)
{
    ASSERT_FALSE(qmoLogInactive);
    VyrTestDir dir;
    LogTestClock clock(kLogTestTime, 0);
    qmoLogSetDateFormat("%Y-%m-%d");
    ASSERT_EQ(qmoLogTieFile("memtest", nullptr, dir.path().c_str(), "mem"), E_OK);
    qmoLogger *logger = qmoLogGetCurrentManager()->GetLogger("memtest", "Memory", nullptr);
    qmoLogArea *area = qmoLogGetMemoryUsageArea();
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(qmoLogGetArea("MemoryUsage", ""), area);
    {
        qmoLocalLogger local(logger);
        qmoLogSetAreaLevel(area, INFO);
        qmoLogReportMemoryUsage();
        qmoLogSetAreaLevel(area, DEBUG);
        qmoLogReportMemoryUsage();
        qmoLogReportMemoryUsage();
    }
    logger->Release();
    std::vector<std::string> found;
    for (const std::string &l : logTestLines(dir / "mem.1"))
        if (l.find("MemoryUsage") != std::string::npos)
            found.push_back(l);
    ASSERT_EQ(found.size(), 2u);
    const std::string head = "2009-06-30T14:05:09.000Z: D: memtest: MemoryUsage: max_block=";
    for (const std::string &l : found) {
        ASSERT_EQ(l.rfind(head, 0), 0u) << l;
        std::string number = l.substr(head.size(), l.size() - head.size() - 1);
        EXPECT_EQ(l.back(), 'M') << l;
        ASSERT_FALSE(number.empty()) << l;
        EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << l;
        EXPECT_GT(std::stoull(number), 0u) << l;
    }
}
