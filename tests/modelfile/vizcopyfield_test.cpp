/*
 * Checks how viz_copy_field copies one field value between two addresses under the flags of a
 * dictionary entry. The tests build the entry with field(), pass the addresses of the source and
 * destination slots and compare the outcome. Plain values and inline strings land in the
 * destination itself, while pointer strings arrive in new memory that the test must release with
 * rlsmem.
 */
#include "modelfile/viztext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "basictk/rtlcore/memmgr.h"
#include "modelfile/vizdd.h"
#include "tests/modelfile/viztext_testutil.h"

namespace {

VIZ_DD_ENTRY field(uint32_t flags, int32_t d0 = 0, int32_t d1 = 0)
{
    // Zero initialisation ends the dimension list after at most two values and leaves the field
    // offset at 0.
    VIZ_DD_ENTRY e{};
    e.name = "f";
    e.flags = flags;
    e.dims[0] = d0;
    e.dims[1] = d1;
    return e;
}

TEST(VizCopyField, PlainValuesByType)
{
    struct Case {
        uint32_t type;
        size_t size;
    } cases[] = {{VIZ_T_INT, 4},   {VIZ_T_DOUBLE, 8}, {VIZ_T_CHAR, 1}, {VIZ_T_SHORT, 2}, {VIZ_T_FLOAT, 4},
                 {VIZ_T_UCHAR, 1}, {VIZ_T_USHORT, 2}, {VIZ_T_INT9, 4}, {VIZ_T_INT11, 4}};
    for (const Case &c : cases) {
        // One byte more than the widest value, so dst[c.size] exists even for the 8-byte double.
        unsigned char src[8], dst[9];
        for (int i = 0; i < 8; ++i)
            src[i] = uint8_t(0xA0 + i);
        memset(dst, 0x11, sizeof dst);
        const VIZ_DD_ENTRY e = field(c.type);
        ASSERT_EQ(viz_copy_field(nullptr, src, &e, dst), 1) << c.type;
        EXPECT_EQ(memcmp(dst, src, c.size), 0) << c.type;
        EXPECT_EQ(dst[c.size], 0x11) << c.type; // nothing past the value
    }
}

TEST(VizCopyField, BadTypeOrNoField)
{
    // b stays 0 through the four refused calls, so the last check would catch a write by one of
    // them.
    int32_t a = 1, b = 0;
    for (uint32_t type : {0u, 12u, 15u}) {
        const VIZ_DD_ENTRY e = field(type);
        EXPECT_EQ(viz_copy_field(nullptr, &a, &e, &b), 0) << type;
    }
    EXPECT_EQ(viz_copy_field(nullptr, &a, nullptr, &b), 0);
    EXPECT_EQ(b, 0);
}

TEST(VizCopyField, InlineStringsKeepTheirCapacity)
{
    // A character array's last dimension is its capacity.
    char src[32] = "a longer text", dst[8];
    memset(dst, 'x', sizeof dst);
    // Capacity 8 leaves seven characters and the terminator.
    VIZ_DD_ENTRY e = field(uint32_t(VIZ_T_STRING) | VIZ_FIXED, 8);
    ASSERT_EQ(viz_copy_field(nullptr, src, &e, dst), 1);
    EXPECT_STREQ(dst, "a longe");

    char16_t wsrc[16] = u"wide text", wdst[5];
    // The capacity counts char16_t units: four letters and the terminator make 5.
    e = field(uint32_t(VIZ_T_WSTRING) | VIZ_FIXED, 5);
    ASSERT_EQ(viz_copy_field(nullptr, wsrc, &e, wdst), 1);
    EXPECT_EQ(std::u16string(wdst), u"wide");

    // Global storage is no pointer: the characters are copied as they are.
    char gdst[16];
    e = field(uint32_t(VIZ_T_STRING) | VIZ_FIXED | VIZ_GLOBAL, 16);
    ASSERT_EQ(viz_copy_field(nullptr, src, &e, gdst), 1);
    EXPECT_STREQ(gdst, "a longer text");
}

TEST(VizCopyField, PointerStringsGetNewMemory)
{
    VizTestHandle h;
    VIZ_FILE *f = h.write();
    const char *src = "pointer";
    char *dst = nullptr;
    VIZ_DD_ENTRY e = field(uint32_t(VIZ_T_STRING) | VIZ_POINTER);
    ASSERT_EQ(viz_copy_field(f, &src, &e, &dst), 1);
    ASSERT_NE(dst, nullptr);
    EXPECT_NE(dst, src);
    EXPECT_STREQ(dst, "pointer");
    rlsmem(dst);

    // A declared length sizes the copy and cuts a longer string.
    e = field(uint32_t(VIZ_T_STRING) | VIZ_POINTER, 4);
    ASSERT_EQ(viz_copy_field(f, &src, &e, &dst), 1);
    EXPECT_STREQ(dst, "poi");
    // The area must hold the declared 4 bytes: three characters and the terminator.
    EXPECT_GE(getmem_area_size(dst), 4u);
    rlsmem(dst);

    // An array of string pointers: its dimensions are no string length.
    e = field(uint32_t(VIZ_T_STRING) | VIZ_POINTER | VIZ_FIXED, 2);
    // Taken as a length, 2 would cut the text to "p".
    ASSERT_EQ(viz_copy_field(f, &src, &e, &dst), 1);
    EXPECT_STREQ(dst, "pointer");
    rlsmem(dst);

    const char *none = nullptr;
    // Starts non-null, so the check below proves that a null source overwrites the slot.
    dst = const_cast<char *>("x");
    e = field(uint32_t(VIZ_T_STRING) | VIZ_POINTER);
    ASSERT_EQ(viz_copy_field(f, &none, &e, &dst), 1);
    EXPECT_EQ(dst, nullptr);

    const char16_t *wsrc = u"wide";
    char16_t *wdst = nullptr;
    e = field(uint32_t(VIZ_T_WSTRING) | VIZ_POINTER);
    ASSERT_EQ(viz_copy_field(nullptr, &wsrc, &e, &wdst), 1);
    EXPECT_EQ(std::u16string(wdst), u"wide");
    EXPECT_GE(getmem_area_size(wdst), 10u);
    rlsmem(wdst);
}

TEST(VizCopyField, DynamicPointerFieldsGoOneLevelDeeper)
{
    const char *text = "deep";
    // src and dst play the storage pointers of one-element arrays; the new string is expected in
    // slot, one level below dst.
    const char **src = &text;
    char *slot = nullptr;
    char **dst = &slot;
    const VIZ_DD_ENTRY e = field(uint32_t(VIZ_T_STRING) | VIZ_POINTER | VIZ_XAR);
    ASSERT_EQ(viz_copy_field(nullptr, &src, &e, &dst), 1);
    ASSERT_NE(slot, nullptr);
    EXPECT_STREQ(slot, "deep");
    rlsmem(slot);
}

} // namespace
