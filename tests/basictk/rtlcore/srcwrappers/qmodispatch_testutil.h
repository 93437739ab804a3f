/*
** The fixture of the wrapped-call tests: a set-up core whose dispatch table
** holds the default of every slot and stream record, filled again after
** each test so no record a test installed outlives it.
*/
#pragma once

#include "basictk/rtlcore/srcwrappers/qmodispatch.h"
#include "tests/basictk/rtlcore/qmortlcore_testutil.h"

class DispatchDefaults : public RtlCoreEachTest {
protected:
    void SetUp() override
    {
        RtlCoreEachTest::SetUp();
        if (!HasFatalFailure())
            qmoDispatchFill();
    }
    void TearDown() override
    {
        qmoDispatchFill();
        RtlCoreEachTest::TearDown();
    }
};
