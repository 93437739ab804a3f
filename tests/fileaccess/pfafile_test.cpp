#include <gtest/gtest.h>

#include "fileaccess/pfafile.h"

TEST(PfaRecord, FreshDefaults)
{
    pfa_file *f = nullptr;
    ASSERT_EQ(pfa_alloc_vyr_file(&f), 0);
    EXPECT_EQ(f->type, -4);
    EXPECT_EQ(pfa_free_vyr_file(&f), 0);
}
