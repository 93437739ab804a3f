// The operating-system family: the platform answers as the NT family.
#include <gtest/gtest.h>

#include "coretools/vyrhostos.h"

TEST(HostOs, PlatformIsNotTheNineXFamily)
{
    EXPECT_EQ(vyr_is_win9x(), 0);
    EXPECT_EQ(vyr_is_win9x(), 0);
}
