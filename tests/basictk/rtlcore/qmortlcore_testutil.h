/*
** Fixtures of the tests that need the run-time core: set up around each
** test, or once around a whole suite.
*/
#pragma once

#include <gtest/gtest.h>

#include "basictk/rtlcore/qmortlcore.h"

class RtlCoreEachTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(qmoRtlCoreSetup(), E_OK); }
    void TearDown() override { EXPECT_EQ(qmoRtlCoreCleanup(), 0); } /* the test gave back what it took */
};

class RtlCoreEachSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(qmoRtlCoreSetup(), E_OK); }
    static void TearDownTestSuite() { qmoRtlCoreCleanup(); }
};
