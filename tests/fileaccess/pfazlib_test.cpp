/*
 * Pins the zlib switch at 0 for a process that never set it.
 */
#include "fileaccess/pfazlib.h"

#include <gtest/gtest.h>

TEST(PfaZlib, SwitchIsOffByDefault) { EXPECT_EQ(pfa_zlib_switch(), 0); }
