/*
 * Builds converters for UTF-8 and Shift-JIS and checks that Japanese text comes out with the bytes
 * iconv gives, then survives the way back.
 */
#include "fileaccess/pfaconverter.h"

#include <gtest/gtest.h>

#include <string>

#include "basictk/i18n/qmolang.h"
#include "tests/support/vyrtestcmd.h"

namespace {

// The call moves target past the last byte it wrote, so target - out is the length; the result
// must fit in 256 bytes. A failure gives a text that matches no expected value.
std::string transcode(qmoUConverter *to, qmoUConverter *from, const std::string &text)
{
    char out[256];
    char *target = out;
    const char *source = text.data();
    if (qmoUConv_Transcode(to, &target, out + sizeof out, from, &source, text.data() + text.size(), 1, 1, 0) != 0)
        return "<failed>";
    return std::string(out, size_t(target - out));
}

TEST(PfaMakeConverter, ShiftJisBytesEqualIconv)
{
    const std::string text = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E text \xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88";
    qmoUConverter *utf8 = pfa_make_converter(ENCODING_UTF8, '?');
    qmoUConverter *sjis = pfa_make_converter(ENCODING_SJIS, '?');
    ASSERT_NE(utf8, nullptr);
    ASSERT_NE(sjis, nullptr);
    const std::string ours = transcode(sjis, utf8, text);
    // The shell's printf gets the same UTF-8 bytes in octal: \346 is 0xE6.
    const std::string ref = testCommandOutput("printf '" +
                                              std::string("\\346\\227\\245\\346\\234\\254\\350\\252\\236 text "
                                                          "\\343\\203\\206\\343\\202\\271\\343\\203\\210") +
                                              "' | iconv -f UTF-8 -t SHIFT_JIS");
    EXPECT_EQ(ours, ref);
    EXPECT_EQ(transcode(utf8, sjis, ours), text);
    qmoUConv_Dispose(&utf8);
    qmoUConv_Dispose(&sjis);
    EXPECT_EQ(pfa_make_converter(100000, '?'), nullptr);
}

} // namespace
