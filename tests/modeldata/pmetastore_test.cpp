/*
 * Checks a process-wide switch: it starts at 0, and its setter hands back the value it replaces.
 */
#include "modeldata/pmetastore.h"

#include <gtest/gtest.h>

namespace {

TEST(PmetaStore, SwitchStartsOffAndSettingGivesThePreviousValue)
{
    EXPECT_EQ(pmeta_get_store_p_obj(), 0);
    EXPECT_EQ(pmeta_set_store_p_obj(1), 0);
    EXPECT_EQ(pmeta_get_store_p_obj(), 1);
    EXPECT_EQ(pmeta_set_store_p_obj(0), 1);
    EXPECT_EQ(pmeta_get_store_p_obj(), 0);
}

} // namespace
