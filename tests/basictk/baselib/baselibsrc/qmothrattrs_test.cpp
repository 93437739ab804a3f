/*
** Thread creation attributes: the value object, its flat family and the
** thread handle's conversions.
*/
#include "basictk/baselib/baselibsrc/qmothrattrs.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Checks how an attribute set keeps stack size, priority and name apart when they are changed in
// turn, and how values out of range are cut or refused. The edge cases form a table whose rows
// each apply a small function to a new set and then pass through the same checks. The flat
// functions are tested with a real set and with null, and the thread handle's conversions on their
// own.
TEST(ThrAttrs, FreshSetIsUsableAndEmpty)
{
    qmoThrAttrs *a = nullptr;
    ASSERT_EQ(qmoThrAttrs_InitNew(&a), E_OK);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(static_cast<bool>(*a));
    EXPECT_FALSE(!*a);
    EXPECT_EQ(a->GetStackSize(), 0u);
    EXPECT_EQ(a->GetStackAddr(), nullptr);
    EXPECT_EQ(a->GetInitialPriority(), 0);
    EXPECT_FALSE(a->IsDetached());
    EXPECT_STREQ(a->GetName(), "");
    qmoThrAttrs_Dispose(&a);
    EXPECT_EQ(a, nullptr);
    qmoThrAttrs_Dispose(&a); /* a cleared pointer is left alone */
    qmoThrAttrs_Dispose(nullptr);
    EXPECT_EQ(qmoThrAttrs_InitNew(nullptr), E_INVALID_ARG);
}

TEST(ThrAttrs, EdgeCases)
{
    struct Case {
        const char *what;
        void (*apply)(qmoThrAttrs *);
        // Only 25 bits are kept: 0x3ffffff has 26 set and reads back as 0x1ffffff.
        unsigned size;
        // Behaves as a three-bit signed value, -4 to 3: 4 is binary 100 and reads as -4, 9 is 1001
        // and keeps 001, which is 1.
        PriorityT priority;
        // Null stands for the 63-character name, which is built at the check.
        const char *name;
    };
    static const Case cases[] = {
        {"size keeps the low 25 bits", [](qmoThrAttrs *a) { a->SetStackSize(0x3ffffffu); }, 0x1ffffffu, 0, ""},
        {"size after priority keeps priority",
         [](qmoThrAttrs *a) {
             // A negative number has its high bits set, so this shows that they neither spill into
             // the size set next nor get lost by it.
             a->SetInitialPriority(-2);
             a->SetStackSize(65536);
         },
         65536, -2, ""},
        {"priority after size keeps size",
         [](qmoThrAttrs *a) {
             a->SetStackSize(0x1ffffffu);
             a->SetInitialPriority(3);
         },
         0x1ffffffu, 3, ""},
        {"priority -4 round-trips", [](qmoThrAttrs *a) { a->SetInitialPriority(-4); }, 0, -4, ""},
        {"priority 4 wraps to -4", [](qmoThrAttrs *a) { a->SetInitialPriority(4); }, 0, -4, ""},
        {"priority 9 keeps low bits", [](qmoThrAttrs *a) { a->SetInitialPriority(9); }, 0, 1, ""},
        {"priority 0 clears",
         [](qmoThrAttrs *a) {
             a->SetInitialPriority(-1);
             a->SetInitialPriority(0);
         },
         0, 0, ""},
        {"63 characters stored", [](qmoThrAttrs *a) { EXPECT_EQ(a->SetName(std::string(63, 'x').c_str()), E_OK); }, 0,
         0, nullptr},
        {"64 characters refused, old name kept",
         [](qmoThrAttrs *a) {
             a->SetName("worker");
             // A name can have at most 63 characters; a longer one is refused whole and not cut,
             // so worker remains.
             EXPECT_EQ(a->SetName(std::string(64, 'y').c_str()), E_BUFFER_OVERFLOW);
         },
         0, 0, "worker"},
        {"null name refused",
         [](qmoThrAttrs *a) {
             a->SetName("w");
             EXPECT_EQ(a->SetName(nullptr), E_INVALID_ARG);
         },
         0, 0, "w"},
        {"stack address never stored",
         [](qmoThrAttrs *a) {
             int local = 0;
             EXPECT_EQ(a->SetStackAddr(&local), E_UNSUPPORTED);
         },
         0, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        qmoThrAttrs *a = nullptr;
        ASSERT_EQ(qmoThrAttrs_InitNew(&a), E_OK);
        c.apply(a);
        EXPECT_EQ(a->GetStackSize(), c.size);
        EXPECT_EQ(a->GetInitialPriority(), c.priority);
        EXPECT_EQ(a->GetStackAddr(), nullptr);
        EXPECT_STREQ(a->GetName(), c.name ? c.name : std::string(63, 'x').c_str());
        qmoThrAttrs_Dispose(&a);
    }
}

TEST(ThrAttrs, FlatFamily)
{
    qmoThrAttrs *a = nullptr;
    ASSERT_EQ(qmoThrAttrs_InitNew(&a), E_OK);
    EXPECT_EQ(qmoThrAttrs_SetStackSize(a, 1 << 20), E_OK);
    EXPECT_EQ(qmoThrAttrs_GetStackSize(a), 1u << 20);
    EXPECT_EQ(qmoThrAttrs_SetStackAddr(a, a), E_UNSUPPORTED);
    EXPECT_EQ(qmoThrAttrs_GetStackAddr(a), nullptr);
    EXPECT_EQ(qmoThrAttrs_SetInitialPriority(a, 2), E_OK);
    EXPECT_EQ(qmoThrAttrs_GetInitialPriority(a), 2);
    // E_OK here means only that the call was accepted: 2 leaves the set not detached.
    EXPECT_EQ(qmoThrAttrs_SetDetachState(a, 2), E_OK); /* only 1 detaches */
    EXPECT_EQ(qmoThrAttrs_IsDetached(a), 0);
    EXPECT_EQ(qmoThrAttrs_SetDetachState(a, 1), E_OK);
    EXPECT_EQ(qmoThrAttrs_IsDetached(a), 1);
    EXPECT_EQ(qmoThrAttrs_SetName(a, "io"), E_OK);
    EXPECT_STREQ(qmoThrAttrs_GetName(a), "io");
    qmoThrAttrs_Dispose(&a);
}

TEST(ThrAttrs, NullToEveryFlatEntry)
{
    EXPECT_EQ(qmoThrAttrs_SetStackSize(nullptr, 1), E_INVALID_ARG);
    // A null set is reported ahead of the lack of support for stack addresses, which the same call
    // gives for a real set.
    EXPECT_EQ(qmoThrAttrs_SetStackAddr(nullptr, nullptr), E_INVALID_ARG);
    EXPECT_EQ(qmoThrAttrs_SetInitialPriority(nullptr, 1), E_INVALID_ARG);
    EXPECT_EQ(qmoThrAttrs_SetDetachState(nullptr, 1), E_INVALID_ARG);
    EXPECT_EQ(qmoThrAttrs_SetName(nullptr, "x"), E_INVALID_ARG);
    // The getters have no error code to return, so null reads like a fresh set: zeros and an empty
    // name.
    EXPECT_EQ(qmoThrAttrs_GetStackSize(nullptr), 0u);
    EXPECT_EQ(qmoThrAttrs_GetStackAddr(nullptr), nullptr);
    EXPECT_EQ(qmoThrAttrs_IsDetached(nullptr), 0);
    EXPECT_EQ(qmoThrAttrs_GetInitialPriority(nullptr), 0);
    EXPECT_STREQ(qmoThrAttrs_GetName(nullptr), "");
}

TEST(ThrAttrs, ThreadHandleConversions)
{
    // Only its address matters, as a non-null handle value; no thread is started.
    int object = 0;
    qmoThread none;
    qmoThread some(&object);
    EXPECT_FALSE(static_cast<bool>(none));
    EXPECT_TRUE(!none);
    EXPECT_TRUE(static_cast<bool>(some));
    EXPECT_FALSE(!some);
    EXPECT_EQ(static_cast<HANDLE>(some), &object);
}

} // namespace
