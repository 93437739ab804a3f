/*
 * Checks the substitution escape in both directions: UTF-16 units are written as framed text, and
 * three-letter groups are turned back into units or refused.
 */
#include <gtest/gtest.h>

#include <string>

#include "basictk/i18n/qmosubstesc.h"

TEST(SubstEsc, WritesAndDecodesEveryUnit)
{
    // U+4E00 gives groups 19, 16, 0: "I", "F", "-".
    char out[QMO_SUBSTESC_PAIR_LEN];
    const char16_t cjk = 0x4E00;
    ASSERT_EQ(qmoSubstEscWrite(out, &cjk, 1), 9);
    EXPECT_EQ(std::string(out, 9), "=%%%IF-%=");

    const char16_t pair[2] = {0xD83D, 0xDE00};
    // Six framing characters plus three letters per unit: 6 + 3 * 2 = 12.
    EXPECT_EQ(qmoSubstEscWrite(out, pair, 2), 12);

    // The 32-bit counter lets the loop end after 0xFFFF, where a char16_t would wrap to 0. The
    // letters sit after "=%%%", at out[4] to out[6].
    for (uint32_t u = 0; u <= 0xFFFF; ++u) {
        char16_t unit = static_cast<char16_t>(u), back = 0;
        ASSERT_EQ(qmoSubstEscWrite(out, &unit, 1), 9);
        ASSERT_TRUE(qmoSubstEscGroup(static_cast<unsigned char>(out[4]), static_cast<unsigned char>(out[5]),
                                     static_cast<unsigned char>(out[6]), &back));
        ASSERT_EQ(back, unit);
    }
}

TEST(SubstEsc, GroupRules)
{
    char16_t u;
    for (int c = 0; c < 256; ++c) {
        bool inAlphabet = c < 0x80 && std::string(qmoSubstEscAlphabet).find(static_cast<char>(c)) != std::string::npos;
        EXPECT_EQ(qmoSubstEscIndex(c) >= 0, inAlphabet) << c;
    }
    EXPECT_FALSE(qmoSubstEscGroup('z', 'V', '-', &u)); // second index 32
    EXPECT_FALSE(qmoSubstEscGroup('z', '-', 'a', &u)); // third index 38
    // The largest group: 63 * 1024 + 31 * 32 + 31 = 0xFFFF.
    EXPECT_TRUE(qmoSubstEscGroup('z', 'U', 'U', &u));
    EXPECT_EQ(u, 0xFFFF);
    EXPECT_FALSE(qmoSubstEscGroup(0xC1, '-', '-', &u));
}
