/*
** The memory-usage report that every serializer entry makes first: while
** logging is off it must leave no toolkit reference behind, so the last
** clean-up still tears the toolkit down. Each mode runs in a child started
** with the environment that chooses it (the mode is fixed on first use, and
** this executable runs no load rows, so the report is that first use).
*/
#include <gtest/gtest.h>

#include "basictk/baselib/baselibsrc/qmobasesetup.h"
#include "basictk/baselib/logging/qmolog.h"
#include "basictk/baselib/logging/qmologmem.h"
#include "basictk/rtlcore/qmoloadseq.h"
#include "tests/support/qmoloadrow_testutil.h"
#include "tests/support/vyrtestchild.h"
#include "tests/support/vyrtestdir.h"

TEST(SerializerMemoryReport, HoldsTheToolkitOnlyWhileLoggingIsOn)
{
    VyrTestDir dir;
    testExpectChildrenPass("SerializerMemoryReportOffChild", "env -u QVL_LOG_ACTIVATE");
    testExpectChildrenPass("SerializerMemoryReportOnChild", "QVL_LOG_ACTIVATE=t QVL_LOG_DIR='" + dir.path() + "'");
}

TEST(SerializerMemoryReportOffChild, CleanupAnswersZeroAfterAReport)
{
    ASSERT_EQ(qmoBaseSetup(), E_OK);
    qmoLogReportMemoryUsage();
    EXPECT_TRUE(qmoLogInactive);
    EXPECT_EQ(qmoLogGetMemoryUsageArea(), nullptr);
    EXPECT_EQ(qmoBaseCleanup(), 0);
}

TEST(SerializerMemoryReportOnChild, ActiveManagerKeepsItsReferenceUntilUnload)
{
    ASSERT_EQ(qmoBaseSetup(), E_OK);
    qmoLogReportMemoryUsage();
    EXPECT_FALSE(qmoLogInactive);
    EXPECT_NE(qmoLogGetMemoryUsageArea(), nullptr);
    // The manager's and the thread library's (its first mutex took one).
    EXPECT_EQ(qmoBaseCleanup(), 2);
    // Unload gives them back; the last one tears the toolkit down.
    EXPECT_TRUE(loadrowtest::runExit(QMO_LOAD_LOG_SETUP_REF));
    EXPECT_EQ(qmoBaseSetupStatus(), E_OK);
    EXPECT_TRUE(loadrowtest::runExit(QMO_LOAD_THR_SETUP_REF));
    EXPECT_EQ(qmoBaseSetupStatus(), E_NOT_INITIALIZED);
}
