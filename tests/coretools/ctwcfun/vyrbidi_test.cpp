/* Visual order of mixed left-to-right and Hebrew lines. */
#include "coretools/ctwcfun/vyrbidi.h"

#include <gtest/gtest.h>

#include <string>

#include "basictk/rtlcore/memmgr.h"

namespace {

TEST(BidiVisual, RunsNumbersMirrorsAndBase)
{
    struct Case {
        std::u16string line;
        int rtl;
        int result;
        std::u16string visual;
    } cases[] = {
        {u"abc 123, x.", 0, 0, u"abc 123, x."},
        {u"\x01xy\x02 ab", 0, 0, u"\x01xy\x02 ab"},
        {u"ab \u05d0\u05d1\u05d2 cd", 0, 1, u"ab \u05d2\u05d1\u05d0 cd"},
        /* A number keeps its digit order inside a reversed run. */
        {u"ab \u05d0\u05d1 12 cd", 0, 1, u"ab 12 \u05d1\u05d0 cd"},
        {u"ab \u05d0(12)\u05d1 cd", 0, 1, u"ab \u05d1(12)\u05d0 cd"},
        /* A neutral tail stays with the base. */
        {u"ab \u05d0\u05d1 !", 0, 1, u"ab \u05d1\u05d0 !"},
        /* Tabs cut a run into pieces reversed one by one. */
        {u"\u05d0\u05d1\t\u05d2\u05d3", 0, 1, u"\u05d1\u05d0\t\u05d3\u05d2"},
        /* Only the first line is reordered. */
        {u"ab \u05d0\u05d1\nxy \u05d2\u05d3", 0, 1, u"ab \u05d1\u05d0\nxy \u05d2\u05d3"},
        {u"\u05d0\u05d1 abc", 1, 1, u"abc \u05d1\u05d0"},
        {u"\u05d0\u05d1 (\u05d2\u05d3) 12", 1, 1, u"12 (\u05d3\u05d2) \u05d1\u05d0"},
        {u"1,234.5 \u05e9", 1, 1, u"\u05e9 1,234.5"},
        {u"12. \u05e9", 1, 1, u"\u05e9 .12"},
        {u"", 1, 1, u""},
    };
    for (const Case &c : cases) {
        wchar16 *out = nullptr;
        EXPECT_EQ(vyr_wstr_bidi_visual(c.line.c_str(), &out, c.rtl), c.result);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(std::u16string(out), c.visual);
        if (c.result == 1) {
            EXPECT_NE(out, c.line.c_str());
            rlsmem(out);
        } else {
            EXPECT_EQ(out, c.line.c_str());
        }
    }
    wchar16 *out = nullptr;
    EXPECT_EQ(vyr_wstr_bidi_visual(nullptr, &out, 0), -1);
    EXPECT_EQ(vyr_wstr_bidi_visual(u"x", nullptr, 0), -1);
}

} // namespace
