/*
** The fixture of the wrapped-call tests: a set-up core whose dispatch table
** holds the default of every slot and stream record, filled again after
** each test so no record a test installed outlives it.
*/
#pragma once

#include <gtest/gtest.h>

#include "basictk/rtlcore/qmortlcore.h"
#include "basictk/rtlcore/srcwrappers/qmodispatch.h"

class DispatchDefaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(qmoRtlCoreSetup(), E_OK);
        qmoDispatchFill();
    }
    void TearDown() override
    {
        qmoDispatchFill();
        qmoRtlCoreCleanup();
    }
};
