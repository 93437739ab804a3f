/*
** JIS and Shift_JIS pairs: every JIS X 0208 cell Python defines, against its
** iso2022_jp decoder and shift_jis encoder, and back.
*/
#include "coretools/vyrjis.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/support/vyrtestcmd.h"

namespace {

TEST(JisPairs, EveryJisX0208CellMatchesPython)
{
    /* One line per defined cell: JIS pair and Shift_JIS pair, as hex. */
    std::istringstream lines(testCommandOutput(
        "python3 -c \"\n"
        "for a in range(0x21, 0x7f):\n"
        "  for b in range(0x21, 0x7f):\n"
        "    try:\n"
        "      s = bytes([0x1b,0x24,0x42,a,b,0x1b,0x28,0x42]).decode('iso2022_jp').encode('shift_jis')\n"
        "    except UnicodeError:\n"
        "      continue\n"
        "    if len(s) == 2:\n"
        "      print('%02x%02x %s' % (a, b, s.hex()))\n"
        "\""));
    std::string jis, sjis;
    int cells = 0;
    while (lines >> jis >> sjis) {
        unsigned j = std::stoul(jis, nullptr, 16), s = std::stoul(sjis, nullptr, 16);
        unsigned char b1 = j >> 8, b2 = j & 0xff;
        jis_to_sjis(&b1, &b2);
        EXPECT_EQ((unsigned)(b1 << 8 | b2), s) << jis;
        sjis_to_jis(&b1, &b2);
        EXPECT_EQ((unsigned)(b1 << 8 | b2), j) << jis;
        cells++;
    }
    /* JIS X 0208 defines 6879 characters. */
    EXPECT_GE(cells, 6879);
}

TEST(JisPairs, ZeroFirstByteLeavesThePair)
{
    unsigned char b1 = 0x30, b2 = 0x21;
    jis_to_sjis(&b1, &b2);
    EXPECT_EQ(b1, 0x88);
    EXPECT_EQ(b2, 0x9f);
    b1 = 0;
    b2 = 0x41;
    jis_to_sjis(&b1, &b2);
    EXPECT_EQ(b1, 0);
    EXPECT_EQ(b2, 0x41);
}

} // namespace
