#include "coretools/vyrworkers.h"

#include <gtest/gtest.h>

#include "tests/support/vyrtestenv.h"

namespace {

TEST(VyrWorkerCount, FollowsTheProcessorCount)
{
    for (const char *value : {"4", "1", "abc"}) {
        SCOPED_TRACE(value);
        VyrTestEnv env("NUMBER_OF_PROCESSORS", value);
        EXPECT_EQ(vyr_worker_count(), value[0] == 'a' ? 1 : value[0] - '0');
    }
}

} // namespace
