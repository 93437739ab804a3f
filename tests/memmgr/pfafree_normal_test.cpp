/*
** A file-access record released twice: the second release reads the slot
** the first gave back, which only the normal mode keeps mapped (a pool page
** with another record in it stays), and is refused as invalid.
*/
#include <gtest/gtest.h>

#include "fileaccess/pfafile.h"

TEST(PfaRecordRelease, SecondReleaseIsRefused)
{
    pfa_file *keep = nullptr, *f = nullptr;
    ASSERT_EQ(pfa_alloc_vyr_file(&keep), 0);
    ASSERT_EQ(pfa_alloc_vyr_file(&f), 0);
    pfa_file *again = f;
    EXPECT_EQ(pfa_free_vyr_file(&f), 0);
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(pfa_free_vyr_file(&again), 11);
    EXPECT_NE(again, nullptr); /* the variable of a refused release stays */
    EXPECT_EQ(pfa_free_vyr_file(&keep), 0);
}
