/*
 * Exercises a SAFEARRAY wrapper: elements are stored and read back, resizing is tried with and
 * without a data lock, and the constructor's flag decides whether the array outlives the wrapper.
 */
#include "jix/jixbase/inc/safearrayholder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SafeArrayHolder, ElementsAccessAndRedim)
{
    SafeArrayHolder holder(VT_BSTR, true, 2);
    ASSERT_NE(holder.get(), nullptr);
    BSTR text = SysAllocString(u"\u00e9t\u00e9 \U0001F30D");
    LONG at = 1;
    EXPECT_TRUE(holder.PutElement(&at, text));
    // Freed before the read below, so the comparison holds only if the array kept its own copy.
    SysFreeString(text);
    BSTR got = reinterpret_cast<BSTR>(holder.GetElement(&at));
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::u16string(got), u"\u00e9t\u00e9 \U0001F30D");
    SysFreeString(got);
    LONG past = 2;
    EXPECT_EQ(holder.GetElement(&past), 0);

    void *data = nullptr;
    EXPECT_TRUE(holder.AccessData(&data));
    EXPECT_EQ(holder.get()->cLocks, 1u);
    // The lock count is still 1, so resizing is refused; UnaccessData drops it to 0, after which a
    // second release fails and Redim(5) succeeds.
    EXPECT_FALSE(holder.Redim(5));
    EXPECT_TRUE(holder.UnaccessData());
    EXPECT_FALSE(holder.UnaccessData());
    EXPECT_TRUE(holder.Redim(5));
    EXPECT_EQ(holder.get()->rgsabound[0].cElements, 5u);
    EXPECT_TRUE(holder.Redim(1));
    EXPECT_EQ(holder.GetElement(&at), 0);
}

TEST(SafeArrayHolder, ClearFlagLeavesTheArrayToTheCaller)
{
    SAFEARRAY *handed = nullptr;
    {
        SafeArrayHolder holder(VT_I4, false, 3);
        int32_t v = 42;
        LONG at = 2;
        EXPECT_TRUE(holder.PutElement(&at, &v));
        EXPECT_FALSE(holder.destroys());
        // Stays valid past the block because the flag is false, which makes the later
        // SafeArrayDestroy this test's duty.
        handed = holder.get();
    }
    int32_t out = 0;
    LONG at = 2;
    EXPECT_EQ(SafeArrayGetElement(handed, &at, &out), S_OK);
    EXPECT_EQ(out, 42);
    EXPECT_EQ(SafeArrayDestroy(handed), S_OK);

    SafeArrayHolder failed(12, true, 1);
    EXPECT_EQ(failed.get(), nullptr);
}

} // namespace
