/*
** The serializer's tests: the core in C.UTF-8 with the base set-up the
** library's load leaves behind, the object library's load rows, then the
** serializer's. The first thread-library mutex a process builds (here one
** of the serializer's) keeps a base reference until unload; the teardown
** gives it back as unload would, so that every test leaves the core as it
** found it, whatever ran before.
*/
#pragma once

#include <gtest/gtest.h>

#include "basictk/baselib/baselibsrc/qmobasesetup.h"
#include "basictk/rtlcore/qmoloadseq.h"
#include "basictk/rtlcore/qmortlcore.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapload.h"
#include "jix/jixstd/services/xnamedcont.h"
#include "tests/support/qmochars_testutil.h"
#include "tests/support/qmoloadrow_testutil.h"

namespace soaptest {

class SoapCore : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(guard_.ok());
        ASSERT_EQ(qmoRtlCoreSetup(), E_OK);
        ASSERT_EQ(qmoBaseSetup(), E_OK);
        jix_objmodel_load();
        jix_soap_load();
    }
    void TearDown() override
    {
        jix_soap_exit();
        loadrowtest::runExit(QMO_LOAD_THR_SETUP_REF);
        EXPECT_EQ(qmoBaseCleanup(), 1); /* the last: answers the core's references left, this fixture's */
        EXPECT_EQ(qmoRtlCoreCleanup(), 0);
    }
    charstest::CodeSetGuard guard_{"C.UTF-8"};
};

} // namespace soaptest
