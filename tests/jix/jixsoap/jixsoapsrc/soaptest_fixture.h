/*
** The serializer's tests: the core in C.UTF-8, the object library's load
** rows, then the serializer's. The serializer's mutexes hold the thread
** library's base reference until the process ends, so the core is not
** required to be torn down after each test.
*/
#pragma once

#include <gtest/gtest.h>

#include "basictk/rtlcore/qmortlcore.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapload.h"
#include "jix/jixstd/services/xnamedcont.h"
#include "tests/support/qmochars_testutil.h"

namespace soaptest {

class SoapCore : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(guard_.ok());
        ASSERT_EQ(qmoRtlCoreSetup(), E_OK);
        jix_objmodel_load();
        jix_soap_load();
    }
    void TearDown() override
    {
        jix_soap_exit();
        qmoRtlCoreCleanup();
    }
    charstest::CodeSetGuard guard_{"C.UTF-8"};
};

} // namespace soaptest
